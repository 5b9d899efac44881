/*
 * Gives one applet a helper window with two tabs: its registers and variables, and its functions.
 * The first tab reads, writes and fills a parameter named in the box. It searches the listing,
 * saves and loads register files, and applies a configuration picked from a list. It also compares
 * the registers with power-on defaults, a file or a snapshot, in a table where each differing
 * writable field is given a side and Apply writes the chosen ones. renderNodes rebuilds the
 * listing and the box from the model, and the comparison table when it is on show. applied is the
 * common tail after a load or apply: re-render, refresh other windows, then write to the chip.
 * File dialogs pass through one chooser held for the whole process.
 */
#include "applet/applethelper.h"

#include "applet/applet.h"
#include "applet/refreshbatcher.h"
#include "applet/registerfile.h"
#include "controls/dialogcheckboxes.h"
#include "controls/lineedit.h"
#include "controls/realedit.h"
#include "controls/universalcontrol.h"
#include "model/register.h"
#include "model/registerexport.h"
#include "model/variable.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Put at the head of the HTML of both pages before the body.
const char *const PageStyle =
    "<style type=\"text/css\">p {font-family: Verdana;font-size:12px;margin-top:1px;color:#585858;}"
    "body {font-family: Calibri;}strong {font-weight: bold; background-color:#DAE3DC;}"
    "em {font-size:12px;font-style: italic;color:#BDBDBD;}"
    "h1 {font-weight: bold;background-color:#A8E39F;text-align:left;}div {font-size:12px;}"
    "ul {list-style-type: disc;}fu {font-style: italic;font-weight: bold;}</style>";

// Used as the save filter; the open filter adds the applet's own suffixed files.
const char *const FileFilter = "Files (*.101)";

// The last search left its highlighting as the newest edit block of the
// listing, to be undone by the next search.
bool s_searchFresh = true;

// Held at namespace scope, so one chooser serves every helper window; while it is empty the Qt
// file dialogs are used.
AppletHelper::FileChooser s_fileChooser;

// Column indices of compareTable; CompareColumns is the count (five) and sets the table width.
enum CompareColumn
{
    ColRegister,
    ColBits,
    ColField,
    ColCurrent,
    ColOther,
    CompareColumns
};

// Names a field by register and lowest bit, e.g. "CR5A:8", so a choice can be found again after
// the rows are rebuilt in a new order.
QString fieldKey(const RegisterComparison::Field &field)
{
    return field.registerName + QLatin1Char(':') + QString::number(field.lo);
}

QPushButton *addButton(QHBoxLayout *row, const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text));
    row->addWidget(button);
    return button;
}

QFrame *raisedPanel()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// A wheel turned over a box without focus is passed on (the page scrolls):
// for the configurations list, a turn would write a file to the chip.
class FocusedWheelOnly : public QObject
{
public:
    using QObject::QObject;

protected:
    // Events other than a wheel over an unfocused widget reach the watched widget as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Wheel && widget && !widget->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QTextEdit *readOnlyView()
{
    auto *view = new QTextEdit;
    view->setReadOnly(true);
    view->setAcceptRichText(true);
    return view;
}

} // namespace

// The pages are built before the connections because the buttons, boxes and table they connect are
// created inside the build functions.
AppletHelper::AppletHelper(Applet *applet, const QString &title)
    : QWidget(nullptr), applet(applet), m_files(*applet)
{
    setWindowTitle(title);
    resize(400, 400);
    setStyleSheet(QStringLiteral("QTextEdit{background: rgb(255,255,240)}"));

    tabs = new QTabWidget;
    tabs->addTab(buildParameterPage(), QStringLiteral("Registers/Variables"));
    tabs->addTab(buildFunctionPage(), QStringLiteral("Functions"));
    tabs->setCurrentIndex(0);
    auto *grid = new QGridLayout(this);
    grid->addWidget(tabs, 0, 0);

    connect(pbUpdateAll, &QPushButton::clicked, this, &AppletHelper::slot_pbUpdateAll_clicked);
    connect(pbGet, &QPushButton::clicked, this, &AppletHelper::slot_pbGet_clicked);
    connect(pbSet, &QPushButton::clicked, this, &AppletHelper::slot_pbSet_clicked);
    connect(pbFill0, &QPushButton::clicked, this, &AppletHelper::slot_pbFill0_clicked);
    connect(pbFill1, &QPushButton::clicked, this, &AppletHelper::slot_pbFill1_clicked);
    connect(pbRun, &QPushButton::clicked, this, &AppletHelper::slot_pbRun_clicked);
    connect(pbExport, &QPushButton::clicked, this, &AppletHelper::slot_exportRegistersTo101);
    connect(pbImport, &QPushButton::clicked, this, &AppletHelper::slot_importRegistersFrom101);
    connect(searchEdit, &QLineEdit::textChanged, this, &AppletHelper::slot_FindInNodes);
    connect(configurationsCombo, &QComboBox::currentIndexChanged, this, &AppletHelper::slot_ApplyFile);
    connect(pbExportHeader, &QPushButton::clicked, this, &AppletHelper::slot_exportHeader);
    connect(pbExportJson, &QPushButton::clicked, this, &AppletHelper::slot_exportJson);
    connect(pbSnapshot, &QPushButton::clicked, this, &AppletHelper::slot_takeSnapshot);
    connect(pbAllCurrent, &QPushButton::clicked, this, [this] { chooseAll(false); });
    connect(pbAllOther, &QPushButton::clicked, this, [this] { chooseAll(true); });
    connect(pbApplyChosen, &QPushButton::clicked, this, &AppletHelper::slot_applyComparison);
    connect(pbCompareBack, &QPushButton::clicked, this, &AppletHelper::slot_leaveComparison);
    // A click anywhere on a value picks that side for the chip.
    const auto pick = [this](int row, int column) {
        if (column == ColCurrent || column == ColOther)
            choose(row, column == ColOther);
    };
    connect(compareTable, &QTableWidget::cellClicked, this, pick);
    connect(compareTable, &QTableWidget::cellActivated, this, pick);
    // Writing the chip takes a deliberate pick: a wheel does not give the
    // list focus, and without focus it ignores the wheel.
    configurationsCombo->setFocusPolicy(Qt::StrongFocus);
    // The filter is parented to the box, so it is deleted with it.
    configurationsCombo->installEventFilter(new FocusedWheelOnly(configurationsCombo));

    // Fills the list without applying a file, since refreshConfigurations blocks the box's
    // signals.
    refreshConfigurations();
}

// views holds the listing at index 0 and the comparison panel at index 1; isComparing depends on
// that order.
QWidget *AppletHelper::buildParameterPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(1);

    QFrame *frame = raisedPanel();
    frame->setStyleSheet(QStringLiteral("font: 12pt \"Consolas\";"));
    auto *row = new QHBoxLayout(frame);
    parameterCombo = new QComboBox;
    parameterCombo->setEditable(true);
    parameterCombo->setMinimumWidth(200);
    row->addWidget(parameterCombo);
    row->addWidget(new QLabel(QStringLiteral("=")));
    valueEdit = new CustomControls::LineEdit;
    // Wide enough to read a 16-bit value in hex, however narrow the window.
    valueEdit->setMinimumWidth(90);
    valueEdit->setMaximumWidth(120);
    row->addWidget(valueEdit);
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pbSet = addButton(row, "Set");
    pbGet = addButton(row, "Get");
    pbFill0 = addButton(row, "Fill 0");
    pbFill1 = addButton(row, "Fill 1");
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addWidget(frame, 0, 0, 1, 10);

    searchEdit = new QLineEdit;
    grid->addWidget(searchEdit, 1, 0, 1, 10);
    parameterView = readOnlyView();
    views = new QStackedWidget;
    views->addWidget(parameterView);
    views->addWidget(buildComparePanel());
    grid->addWidget(views, 2, 0, 1, 10);

    pbExport = new QPushButton(QStringLiteral("Export"));
    pbImport = new QPushButton(QStringLiteral("Import"));
    configurationsCombo = new QComboBox;
    pbUpdateAll = new QPushButton(QStringLiteral("Update all"));
    grid->addWidget(pbExport, 3, 0);
    grid->addWidget(pbImport, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Configurations")), 3, 2);
    grid->addWidget(configurationsCombo, 3, 3, 1, 6);
    grid->addWidget(pbUpdateAll, 3, 9);

    pbExportHeader = new QPushButton(QStringLiteral("Export C header\u2026"));
    pbExportJson = new QPushButton(QStringLiteral("Export JSON\u2026"));
    pbExportHeader->setToolTip(
        QStringLiteral("Values, field masks and shifts of this window's registers for firmware"));
    pbExportJson->setToolTip(QStringLiteral("The register map of this window with its current values"));
    pbSnapshot = new QPushButton(QStringLiteral("Take snapshot"));
    pbSnapshot->setToolTip(
        QStringLiteral("Keeps the values of this window's registers, to compare with later"));
    snapshotNote = new QLabel;
    pbCompare = new QPushButton(QStringLiteral("Compare with\u2026"));
    compareMenu = new QMenu(pbCompare);
    pbCompare->setMenu(compareMenu);
    fillCompareMenu();
    auto *exports = new QHBoxLayout;
    exports->addWidget(pbExportHeader);
    exports->addWidget(pbExportJson);
    exports->addStretch();
    exports->addWidget(snapshotNote);
    exports->addWidget(pbSnapshot);
    exports->addWidget(pbCompare);
    grid->addLayout(exports, 4, 0, 1, 10);
    // The C header and JSON exports are shown only when the applet owns registers.
    const bool owns = !applet->ownedRegisters().isEmpty();
    pbExportHeader->setVisible(owns);
    pbExportJson->setVisible(owns);
    // Variables are not compared: a window of variables only has nothing to compare.
    const QStringList names = applet->parameterNames();
    // A parameter counts as a register when its entry has a Register, as elsewhere in this window.
    const bool hasRegisters = std::any_of(names.cbegin(), names.cend(), [this](const QString &name) {
        const ParameterEntry *entry = applet->parameter(name);
        return entry && entry->reg;
    });
    pbSnapshot->setVisible(hasRegisters);
    pbCompare->setVisible(hasRegisters);
    return page;
}

QWidget *AppletHelper::buildFunctionPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);

    QFrame *frame = raisedPanel();
    auto *row = new QHBoxLayout(frame);
    functionCombo = new QComboBox;
    functionCombo->setEditable(true);
    functionCombo->setMinimumWidth(150);
    row->addWidget(functionCombo);
    row->addWidget(new QLabel(QStringLiteral("(")));
    argumentEdit = new CustomControls::LineEdit;
    row->addWidget(argumentEdit);
    row->addWidget(new QLabel(QStringLiteral(")=")));
    intResult = new CustomControls::LineEdit;
    realResult = new CustomControls::RealEdit;
    textResult = new QLineEdit;
    // All three result fields sit in the row; showResult keeps exactly one visible.
    for (QWidget *field : {static_cast<QWidget *>(intResult), static_cast<QWidget *>(realResult),
                           static_cast<QWidget *>(textResult)})
        row->addWidget(field);
    // Before any run, the text field is the one shown.
    showResult(textResult);
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pbRun = addButton(row, "Run");
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addWidget(frame, 0, 0);

    functionView = readOnlyView();
    grid->addWidget(functionView, 1, 0);
    return page;
}

// A chooser replaces the file dialogs for every helper window from then on.
void AppletHelper::setFileChooser(FileChooser chooser)
{
    s_fileChooser = std::move(chooser);
}

// For an applet named "Scope", opening offers "Files (*.101.Scope *.101)", while saving offers
// only "*.101".
QString AppletHelper::chooseFile(const QString &caption, bool save)
{
    // Files of this applet carry its name after ".101"; show those too.
    const QString filter = save ? QString::fromLatin1(FileFilter)
                                : QStringLiteral("Files (*.101.%1 *.101)").arg(applet->objectName());
    return chooseFile(caption, filter, save);
}

QString AppletHelper::chooseFile(const QString &caption, const QString &filter, bool save)
{
    // A set chooser gets the caption, filter and save flag and its answer is used as is; an empty
    // answer means nothing was chosen.
    if (s_fileChooser)
        return s_fileChooser(caption, filter, save);
    if (save)
        return QFileDialog::getSaveFileName(nullptr, caption, QString(), filter);
    return QFileDialog::getOpenFileName(nullptr, caption, QString(), filter);
}

// Errors go to the applet's log signal at level -1 rather than to a dialog.
void AppletHelper::reportError(const QString &text)
{
    emit applet->signal_log(-1, text);
}

// Matching is by substring, so "nodes functions" renders both pages.
void AppletHelper::render(const QString &sections)
{
    if (sections.contains(QLatin1String("nodes")))
        renderNodes();
    if (sections.contains(QLatin1String("functions")))
        renderFunctions();
}

// The scroll position is read before setHtml and restored after, so a rebuild keeps the reader's
// place; html is a member reused by both pages.
void AppletHelper::renderFunctions()
{
    const int scroll = functionView->verticalScrollBar()->value();
    html.clear();
    functionCombo->clear();
    html += QLatin1String(PageStyle);
    html += QLatin1String("<body>");
    // Documenting applets fill their table on any call, even this empty one.
    applet->run(QString(), QVariant(0));
    // Names and descriptions are read only after the run above, so a table filled by that call is
    // shown.
    const QStringList names = applet->functionNames();
    const QMap<QString, QString> &descriptions = applet->functionDescriptions();
    for (const QString &name : names) {
        html += QStringLiteral("<p><strong><em>FUNCTION</em> %1</strong></p>").arg(name);
        html += QStringLiteral("<p>%1</p>").arg(descriptions.value(name));
    }
    // An empty page would read as if the help had failed to load. Its
    // functions still run when named in the box.
    if (names.isEmpty())
        html += QLatin1String("<p>This window documents no functions.</p>");
    html += QLatin1String("</body>");
    // The box offers only documented names, yet stays editable for names typed by hand.
    functionCombo->addItems(names);
    functionView->setHtml(html);
    functionView->verticalScrollBar()->setValue(scroll);
}

// Rebuilds the parameter box and the listing from the model, in sorted name order. The box lists
// variables by name, and registers as "NAME[field]" for each distinct named field plus "NAME[]"
// for the whole register. The text chosen before the rebuild is chosen again afterwards.
void AppletHelper::renderNodes()
{
    const int scroll = parameterView->verticalScrollBar()->value();
    const QString chosen = parameterCombo->currentText();
    parameterCombo->clear();

    QStringList names = applet->parameterNames();
    names.sort();

    QStringList entries;
    for (const QString &name : std::as_const(names)) {
        const ParameterEntry *entry = applet->parameter(name);
        if (!entry)
            continue;
        if (!entry->reg) {
            entries.append(name);
            continue;
        }
        // Unnamed gaps and fields sharing a name would repeat an entry.
        QStringList fields;
        const QStringList pieces =
            entry->reg->format(QStringLiteral("@purename;"), true).split(QLatin1Char(';'));
        for (const QString &field : pieces) {
            if (!field.isEmpty() && !fields.contains(field))
                fields.append(field);
        }
        // The empty field gives the "NAME[]" entry, which stands for the whole register.
        fields.append(QString());
        for (const QString &field : std::as_const(fields))
            entries.append(QStringLiteral("%1[%2]").arg(name, field));
    }
    parameterCombo->addItems(entries);

    html.clear();
    html += QLatin1String(PageStyle);
    html += QLatin1String("<body>");
    for (const QString &name : std::as_const(names)) {
        const ParameterEntry *entry = applet->parameter(name);
        if (!entry)
            continue;
        if (entry->reg) {
            Register *reg = entry->reg;
            // The header shows the bit span from the size: a 16-bit register reads "[15..0]".
            html += QStringLiteral("<p><strong><em>REG &nbsp;</em>%1[%2..0]</strong></p>")
                        .arg(name)
                        .arg(reg->size() - 1);
            html += QLatin1String("<ul>");
            const QStringList pieces =
                reg->format(QStringLiteral("@bitn;@name;@value;@descr;"), true).split(QLatin1Char(';'));
            // Each field yields four pieces; the empty piece after the last ';' is left out by the
            // i + 3 test. Two fields give nine pieces, read at i = 0 and i = 4.
            for (int i = 0; i + 3 < pieces.size(); i += 4) {
                html += QStringLiteral("<p><li><b>{%1}&nbsp; %2</b> = %3</li>%4</p>")
                            .arg(pieces.at(i), pieces.at(i + 1), pieces.at(i + 2), pieces.at(i + 3));
            }
            html += QLatin1String("</ul><br>");
        } else {
            Variable *var = entry->var;
            // The arguments fill %1 name, %2 description and %3 value, so the value appears before
            // the description.
            html += QStringLiteral("<p><strong><em>VARIABLE  &nbsp;</em>%1 </strong><br>=%3<br>%2<p>")
                        .arg(name, var->description(), QString::number(var->value(), 'g', 6));
        }
    }
    html += QLatin1String("</body>");
    parameterView->setHtml(html);
    parameterView->verticalScrollBar()->setValue(scroll);
    // A comparison on show follows the model as the listing does.
    if (isComparing())
        renderComparison();

    // The earlier text is looked up in the rebuilt list; text that is no entry is put back as
    // typed.
    const int index = parameterCombo->findText(chosen);
    if (index >= 0)
        parameterCombo->setCurrentIndex(index);
    else if (!chosen.isEmpty())
        // A reference typed by hand ("CR5A[9:8]") is no entry of the list.
        parameterCombo->setEditText(chosen);
}

void AppletHelper::slot_pbUpdateAll_clicked()
{
    // The configuration list is read again as well, so files that have appeared show up.
    emit signal_update();
    refreshConfigurations();
}

void AppletHelper::slot_pbGet_clicked()
{
    // The value is read as forced and shown as a double; a reply that is no number shows as 0.
    valueEdit->setValue(applet->get(parameterCombo->currentText(), ORIGIN_FORCED).toDouble());
}

void AppletHelper::slot_pbSet_clicked()
{
    // A typo must not write 0.
    bool ok = false;
    const double value = valueEdit->value(&ok);
    if (!ok) {
        reportError(
            QStringLiteral("%1: \"%2\" is no number").arg(parameterCombo->currentText(), valueEdit->text()));
        return;
    }
    // Only a set that succeeds is reported as a user write; the listing is re-rendered either way.
    if (applet->set(parameterCombo->currentText(), QVariant(value), ORIGIN_FORCED))
        emit applet->signal_userWrite(parameterCombo->currentText(), value);
    render(QStringLiteral("nodes"));
}

// Cuts off any field part, so "CR5A[9:8]" fills the whole of CR5A. The write is reported as
// "NAME[]" with the value read back after the fill. A variable is set to the fixed value for ones,
// or 0. A name that is no parameter does nothing.
void AppletHelper::fill(bool ones)
{
    const QString text = parameterCombo->currentText();
    const int bracket = text.indexOf(QLatin1Char('['));
    const ParameterEntry *entry = applet->parameter(bracket < 0 ? text : text.left(bracket));
    if (!entry)
        return;
    if (entry->reg) {
        entry->reg->fill(ones);
        emit applet->signal_userWrite(entry->reg->name() + QStringLiteral("[]"),
                                      applet->binding().read(entry->reg->name() + QStringLiteral("[]")));
    } else {
        entry->var->setValue(ones ? 268435455.0 : 0.0, ORIGIN_FORCED);
        emit applet->signal_userWrite(entry->var->name(), entry->var->value());
    }
}

void AppletHelper::slot_pbFill0_clicked()
{
    fill(false);
}

void AppletHelper::slot_pbFill1_clicked()
{
    fill(true);
}

void AppletHelper::showResult(QWidget *field)
{
    // Exactly one of the three result fields stays visible: the one given.
    intResult->setVisible(field == intResult);
    realResult->setVisible(field == realResult);
    textResult->setVisible(field == textResult);
}

void AppletHelper::slot_pbRun_clicked()
{
    // The argument goes as typed: the function decides how to read it.
    emit applet->signal_userRun(functionCombo->currentText(), QVariant(argumentEdit->text()));
    // The run comes after the signal, and the result's type picks the field. A byte array shows as
    // lowercase hex, so the bytes 0x01 0xAB read "01ab".
    const QVariant result = applet->run(functionCombo->currentText(), QVariant(argumentEdit->text()));
    switch (result.typeId()) {
    case QMetaType::QByteArray:
        textResult->setText(QString::fromLatin1(result.toByteArray().toHex()));
        showResult(textResult);
        break;
    case QMetaType::Double:
        realResult->setValue(result.toDouble());
        showResult(realResult);
        break;
    // Only these three types use the integer field; any other type, such as a 64-bit integer or a
    // string, is shown as text.
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
        intResult->setValue(result.toDouble());
        showResult(intResult);
        break;
    default:
        textResult->setText(result.toString());
        showResult(textResult);
        break;
    }
}

// Marks every hit of the text in the listing inside one edit block, so the next call can undo them
// all in one step. The flag is shared by every helper window because it lives at namespace scope.
// The view scrolls to the first hit; an empty text clears the marks and marks nothing.
void AppletHelper::slot_FindInNodes(const QString &text)
{
    QTextDocument *document = parameterView->document();
    if (!s_searchFresh)
        document->undo();
    if (text.isEmpty()) {
        s_searchFresh = false;
        return;
    }
    QTextCharFormat marked;
    marked.setBackground(QBrush(Qt::blue, Qt::SolidPattern));
    QTextCursor edit(document);
    edit.beginEditBlock();
    int first = -1;
    QTextCursor found = document->find(text);
    while (!found.isNull()) {
        if (first < 0)
            first = found.selectionStart();
        // The mark runs from the hit to the start of the next word, so part of a name marks the
        // rest of that name.
        found.movePosition(QTextCursor::WordRight, QTextCursor::KeepAnchor);
        found.mergeCharFormat(marked);
        // The next search starts where the widened mark ends.
        found = document->find(text, found);
    }
    edit.endEditBlock();
    if (first >= 0) {
        QTextCursor at(document);
        at.setPosition(first);
        parameterView->setTextCursor(at);
        parameterView->ensureCursorVisible();
    }
    s_searchFresh = false;
}

// Returns an empty list when there is no register, the dialog is cancelled, or nothing is checked.
// All three cases mean that nothing is to be saved.
QStringList AppletHelper::selectParameters()
{
    // Register files hold registers only: variables are not offered.
    QStringList registers;
    const QStringList names = applet->parameterNames();
    for (const QString &name : names) {
        const ParameterEntry *entry = applet->parameter(name);
        if (entry && entry->reg)
            registers.append(name);
    }
    if (registers.isEmpty())
        return {};
    DialogCheckBoxes dialog(DialogCheckBoxes::CheckBoxes);
    dialog.setWindowTitle(QStringLiteral("REGISTER"));
    dialog.addChoices(registers);
    QStringList chosen;
    if (dialog.exec() != QDialog::Accepted || dialog.checkedChoices(chosen) == 0)
        return {};
    return chosen;
}

bool AppletHelper::exportRegisters(const QStringList &names, const QString &fileName)
{
    QString error;
    if (!m_files.save(names, fileName, &error)) {
        reportError(error);
        return false;
    }
    return true;
}

// The save dialog opens even when no register was chosen, and then nothing is written. The
// configuration list is refreshed either way, so a new file shows up in it.
void AppletHelper::slot_exportRegistersTo101()
{
    const QStringList names = selectParameters();
    const QString fileName = chooseFile(QStringLiteral("Save file"), true);
    if (!fileName.isEmpty() && !names.isEmpty())
        exportRegisters(names, RegisterFile::fileName(fileName, applet->objectName()));
    refreshConfigurations();
}

bool AppletHelper::exportOwnedRegisters(const QString &fileName, int format)
{
    QString error;
    if (!m_files.exportOwned(fileName, format, &error)) {
        reportError(error);
        return false;
    }
    return true;
}

void AppletHelper::exportOwned(int format)
{
    // For a name such as "regs" whose ending does not match the format, the suffix is added,
    // giving "regs.h".
    const bool header = format == RegisterExport::CHeader;
    const QString suffix = header ? QStringLiteral(".h") : QStringLiteral(".json");
    const QPointer<AppletHelper> alive(this);
    QString fileName =
        chooseFile(header ? QStringLiteral("Export C header") : QStringLiteral("Export JSON"),
                   header ? QStringLiteral("C header (*.h)") : QStringLiteral("JSON (*.json)"), true);
    // The dialog ran the event loop: a request may have closed the window.
    if (!alive || fileName.isEmpty())
        return;
    if (RegisterExport::formatFor(fileName) != format)
        fileName += suffix;
    exportOwnedRegisters(fileName, format);
}

void AppletHelper::slot_exportHeader()
{
    exportOwned(RegisterExport::CHeader);
}

void AppletHelper::slot_exportJson()
{
    exportOwned(RegisterExport::Json);
}

void AppletHelper::slot_importRegistersFrom101()
{
    loadFile(chooseFile(QStringLiteral("Load file"), false));
}

// An empty name, such as a cancelled dialog, fails without a log entry. An empty load result
// counts as failure and logs the reason. On success every parameter is written, which is the "*"
// write list.
bool AppletHelper::loadFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    QString error;
    const QStringList names = m_files.load(fileName, &error);
    if (names.isEmpty()) {
        reportError(error);
        return false;
    }
    applied(names, QStringLiteral("*"));
    return true;
}

// Used after a load and after an apply: the listing and the applet's controls are updated first,
// then other windows, and the chip writes come last.
void AppletHelper::applied(const QStringList &names, const QString &writeList)
{
    render(QStringLiteral("nodes"));
    applet->slot_updateAllControls();
    // Other windows showing these registers learn of the change here.
    for (const QString &name : names)
        applet->binding().batcher()->refreshEverywhere(name);
    // Last: the writes wait for the board with the event loop running.
    applet->writeParameters(writeList);
}

void AppletHelper::refreshConfigurations()
{
    // The list is rebuilt with a blank first entry, and the earlier pick is kept only when it
    // still exists.
    const QString current = configurationsCombo->currentText();
    const QStringList files = m_files.configurations();
    // Refreshing applies nothing: only a pick writes a file to the chip.
    const QSignalBlocker quiet(configurationsCombo);
    configurationsCombo->clear();
    configurationsCombo->addItem(QString());
    configurationsCombo->addItems(files);
    const int index = configurationsCombo->findText(current);
    // Index 0 is the blank entry, so a blank or vanished pick stays on the blank and applies
    // nothing.
    if (index > 0)
        configurationsCombo->setCurrentIndex(index);
}

void AppletHelper::slot_ApplyFile()
{
    // Picking the blank entry writes nothing to the chip.
    const QString fileName = configurationsCombo->currentText();
    if (!fileName.isEmpty())
        loadFile(fileName);
}

QWidget *AppletHelper::buildComparePanel()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    compareNote = new QLabel;
    compareNote->setWordWrap(true);
    column->addWidget(compareNote);
    // Each row of the table matches the entry of m_differences at the same index; renderComparison
    // and choose depend on this.
    compareTable = new QTableWidget(0, CompareColumns);
    compareTable->setHorizontalHeaderLabels({QStringLiteral("Register"), QStringLiteral("Bits"),
                                             QStringLiteral("Field"), QStringLiteral("Current"),
                                             QStringLiteral("Other")});
    compareTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    compareTable->setSelectionMode(QAbstractItemView::NoSelection);
    compareTable->verticalHeader()->hide();
    compareTable->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(compareTable);
    auto *row = new QHBoxLayout;
    pbAllCurrent = new QPushButton(QStringLiteral("All current"));
    pbAllOther = new QPushButton(QStringLiteral("All other"));
    pbApplyChosen = new QPushButton(QStringLiteral("Apply"));
    pbApplyChosen->setToolTip(
        QStringLiteral("Writes the fields chosen on the other side to the model and the chip"));
    pbCompareBack = new QPushButton(QStringLiteral("Back to listing"));
    row->addWidget(pbAllCurrent);
    row->addWidget(pbAllOther);
    row->addWidget(pbApplyChosen);
    row->addStretch();
    row->addWidget(pbCompareBack);
    column->addLayout(row);
    return panel;
}

// Rebuilt after each snapshot. Each snapshot action captures its index into m_snapshots, which
// only grows here, so the indices stay valid. A disabled entry stands in the list while no
// snapshot exists.
void AppletHelper::fillCompareMenu()
{
    compareMenu->clear();
    connect(compareMenu->addAction(QStringLiteral("Power-on defaults")), &QAction::triggered, this,
            &AppletHelper::compareWithDefaults);
    connect(compareMenu->addAction(QStringLiteral("Register file\u2026")), &QAction::triggered, this,
            &AppletHelper::slot_compareWithFile);
    compareMenu->addSeparator();
    if (m_snapshots.isEmpty())
        compareMenu->addAction(QStringLiteral("No snapshot taken"))->setEnabled(false);
    for (int i = 0; i < m_snapshots.size(); ++i) {
        connect(compareMenu->addAction(m_snapshots.at(i).label()), &QAction::triggered, this,
                [this, i] { compareWithSnapshot(i); });
    }
}

// When "Snapshot 10:15:02" is taken, the next name tried is "Snapshot 10:15:02 (2)", then "(3)",
// until one is free.
QString AppletHelper::uniqueSnapshotName(const QString &name) const
{
    const QStringList taken = snapshotNames();
    QString unique = name;
    for (int n = 2; taken.contains(unique); ++n)
        unique = QStringLiteral("%1 (%2)").arg(name).arg(n);
    return unique;
}

QString AppletHelper::takeSnapshot()
{
    const QString name = uniqueSnapshotName(
        QStringLiteral("Snapshot %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    // The snapshot holds the applet's values at this moment, and is then offered in the compare
    // menu.
    m_snapshots.append(RegisterComparison::snapshot(*applet, name));
    fillCompareMenu();
    snapshotNote->setText(QStringLiteral("%1 taken").arg(name));
    return name;
}

void AppletHelper::slot_takeSnapshot()
{
    takeSnapshot();
}

QStringList AppletHelper::snapshotNames() const
{
    QStringList names;
    for (const RegisterComparison &snapshot : m_snapshots)
        names.append(snapshot.label());
    return names;
}

bool AppletHelper::isComparing() const
{
    return views->currentIndex() == 1;
}

void AppletHelper::compareWithDefaults()
{
    // The side to compare with is named for the table header and the note.
    showComparison(RegisterComparison::defaults(*applet, QStringLiteral("Power-on defaults")));
}

void AppletHelper::compareWithSnapshot(int index)
{
    if (index >= 0 && index < m_snapshots.size())
        showComparison(m_snapshots.at(index));
}

void AppletHelper::slot_compareWithFile()
{
    const QPointer<AppletHelper> alive(this);
    const QString fileName = chooseFile(QStringLiteral("Compare with file"), false);
    // The dialog ran the event loop: a request may have closed the window.
    if (alive && !fileName.isEmpty())
        compareWithFile(fileName);
}

bool AppletHelper::compareWithFile(const QString &fileName)
{
    QString error;
    // An empty read counts as failure; the table header then shows the bare file name.
    const QList<RegisterFile::Line> lines = m_files.read(fileName, &error);
    if (lines.isEmpty()) {
        reportError(error);
        return false;
    }
    showComparison(RegisterComparison::fromLines(*applet, lines, QFileInfo(fileName).fileName()));
    return true;
}

// Shows the panel for a new other side. m_differences is cleared first, so renderComparison
// carries no choice made against an earlier side. The search box is disabled while the listing is
// hidden.
void AppletHelper::showComparison(const RegisterComparison &other)
{
    m_other = other;
    // Choices made against another side mean nothing here.
    m_differences.clear();
    compareTable->setRowCount(0);
    views->setCurrentIndex(1);
    searchEdit->setEnabled(false);
    renderComparison();
}

void AppletHelper::slot_leaveComparison()
{
    views->setCurrentIndex(0);
    searchEdit->setEnabled(true);
    m_differences.clear();
    compareTable->setRowCount(0);
    render(QStringLiteral("nodes"));
}

// A field whose span matches a combo box control of its register shows the box's text for that
// value: value 2 with item 2 "Fast" reads "2 (Fast)". A value past the end of the list, or with no
// such control, shows as a bare number.
QString AppletHelper::fieldText(const RegisterComparison::Field &field, const QByteArray &bits) const
{
    const quint32 value = RegisterComparison::Field::value(bits);
    // A field that the window offers as a list of choices reads as the
    // window names the value.
    if (const ParameterEntry *entry = applet->parameter(field.registerName)) {
        for (qsizetype i = 0; i < entry->controls.size() && i < entry->ranges.size(); ++i) {
            const QPair<qint64, qint64> range = entry->ranges.at(i);
            auto *box = dynamic_cast<QComboBox *>(entry->controls.at(i));
            if (box && range.first == field.lo && range.second == field.hi && value < uint(box->count()))
                return QStringLiteral("%1 (%2)").arg(value).arg(box->itemText(int(value)).trimmed());
        }
    }
    return QString::number(value);
}

// Collects the keys of the rows checked "other" before recomputing the differences. The table is
// then rebuilt from the new list, and each writable field that still differs is checked on its old
// side. A read-only field gets no check box and is greyed.
void AppletHelper::renderComparison()
{
    // What was chosen stays chosen where the field still differs.
    QSet<QString> chosenOther;
    for (int row = 0; row < compareTable->rowCount() && row < m_differences.size(); ++row) {
        if (compareTable->item(row, ColOther)->checkState() == Qt::Checked)
            chosenOther.insert(fieldKey(m_differences.at(row)));
    }
    m_differences = m_other.differences(*applet);
    compareTable->setHorizontalHeaderItem(ColOther, new QTableWidgetItem(m_other.label()));
    // The rows match m_differences one to one, which later reads of item(row, column) rely on.
    compareTable->setRowCount(int(m_differences.size()));
    for (int row = 0; row < m_differences.size(); ++row) {
        const RegisterComparison::Field &field = m_differences.at(row);
        const QString bits = field.lo == field.hi ? QString::number(field.lo)
                                                  : QStringLiteral("%1:%2").arg(field.lo).arg(field.hi);
        const QStringList texts{field.registerName, bits, field.name, fieldText(field, field.current),
                                fieldText(field, field.other)};
        for (int column = 0; column < CompareColumns; ++column) {
            auto *item = new QTableWidgetItem(texts.at(column));
            // Only the clicks of this page switch a side.
            item->setFlags(Qt::ItemIsEnabled);
            if (!field.writable) {
                item->setToolTip(QStringLiteral("Read-only: the chip sets this field"));
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            }
            compareTable->setItem(row, column, item);
        }
        if (field.writable) {
            const bool other = chosenOther.contains(fieldKey(field));
            compareTable->item(row, ColCurrent)->setCheckState(other ? Qt::Unchecked : Qt::Checked);
            compareTable->item(row, ColOther)->setCheckState(other ? Qt::Checked : Qt::Unchecked);
        }
    }
    compareTable->resizeColumnsToContents();
    const int count = int(m_differences.size());
    // Counts give "nothing differs.", "1 field differs." or e.g. "3 fields differ.".
    const QString what = count == 0   ? QStringLiteral("nothing differs.")
                         : count == 1 ? QStringLiteral("1 field differs.")
                                      : QStringLiteral("%1 fields differ.").arg(count);
    compareNote->setText(
        QStringLiteral("Compared with %1: %2").arg(m_other.label(), what) +
        (count > 0 ? QStringLiteral(" Choose for each the side the chip gets, then Apply.") : QString()));
    pbAllCurrent->setEnabled(count > 0);
    pbAllOther->setEnabled(count > 0);
    // With no row given, choose only updates whether Apply is enabled.
    choose(-1, false);
}

void AppletHelper::choose(int row, bool other)
{
    // A row out of range or read-only keeps its state, so chooseAll passes over read-only fields.
    if (row >= 0 && row < m_differences.size() && m_differences.at(row).writable) {
        compareTable->item(row, ColCurrent)->setCheckState(other ? Qt::Unchecked : Qt::Checked);
        compareTable->item(row, ColOther)->setCheckState(other ? Qt::Checked : Qt::Unchecked);
    }
    bool any = false;
    // Read-only rows have no check state, so they never enable Apply.
    for (int r = 0; r < compareTable->rowCount() && !any; ++r)
        any = compareTable->item(r, ColOther)->checkState() == Qt::Checked;
    pbApplyChosen->setEnabled(any);
}

void AppletHelper::chooseAll(bool other)
{
    for (int row = 0; row < m_differences.size(); ++row)
        choose(row, other);
}

// Collects the writable rows checked "other" and first keeps the present values as a snapshot, so
// they can be compared with and applied back. It then copies the chosen fields into the model.
// takeOther returns the names of the registers that changed, and only those are written to the
// chip. With no change the listing is simply re-rendered.
void AppletHelper::slot_applyComparison()
{
    QList<RegisterComparison::Field> chosen;
    for (int row = 0; row < m_differences.size(); ++row) {
        if (m_differences.at(row).writable && compareTable->item(row, ColOther)->checkState() == Qt::Checked)
            chosen.append(m_differences.at(row));
    }
    if (chosen.isEmpty())
        return;
    // The values given up stay at hand, to compare with and apply back.
    const QString kept = uniqueSnapshotName(
        QStringLiteral("Before applying, %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    m_snapshots.append(RegisterComparison::snapshot(*applet, kept));
    fillCompareMenu();
    snapshotNote->setText(QStringLiteral("%1 taken").arg(kept));

    const QStringList names = RegisterComparison::takeOther(*applet, chosen);
    // Each changed register is reported as a whole, as "NAME[]" with its value read back after the
    // copy.
    for (const QString &name : names) {
        const QString all = name + QStringLiteral("[]");
        // A recording gets the values applied.
        emit applet->signal_userWrite(all, applet->binding().read(all));
    }
    if (names.isEmpty()) {
        render(QStringLiteral("nodes"));
        return;
    }
    const QPointer<AppletHelper> alive(this);
    // The write list joins the names with ';', e.g. "CR5A;CR5B"; alive is checked afterwards
    // because applied runs the event loop.
    applied(names, names.join(QLatin1Char(';')));
    // The chip's answers to the writes may have changed status registers.
    if (alive && isComparing())
        renderComparison();
}
