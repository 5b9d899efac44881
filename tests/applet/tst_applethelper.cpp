/*
 * Drives the help window of a small test applet through its widgets and checks the register model,
 * the board transfers and the log. HelperApplet holds three registers and one variable, records
 * every transfer and run argument, and answers functions with each kind of result. Most tests
 * build a Fixture, which initializes and activates the applet and opens its help. They then click,
 * type or trigger menu actions and compare registers, recorded transfers and signal_log emissions.
 * Modal selection dialogs are answered by a zero-delay timer. The static file chooser is replaced
 * where a dialog would ask for a path, and cleanup resets it after each test.
 */
#include "applet/applet.h"
#include "applet/applethelper.h"
#include "applet/registerfile.h"
#include "controls/combobox.h"
#include "controls/dialogcheckboxes.h"
#include "controls/lineedit.h"
#include "controls/realedit.h"
#include "fulldisk.h"
#include "model/register.h"
#include "model/variable.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace {

// Fields take bits from bit 0 in the order given: T_PC1 bits 0–1, I_PCR1 2–4, I_PCF1 5–7, BLANK1
// 8–9 and D10 bit 10, eleven bits in all. The listing test expects exactly these ranges as "{0:1
// }", "{8:9 }" and "CR5A[10..0]".
const char *const CR5A =
    "T_PC1[1:0]#HB1 R/F slope pre-charge time;I_PCR1[2:0]#HB1 Rising slope pre-charge current;"
    "I_PCF1[2:0]#HB1 Falling slope pre-charge current;BLANK1[1:0]#HB1 Cross-conduction "
    "blanking time;D10=0#;";
// HB_EN1..HB_EN4 take bits 0–3, the unnamed "_" gap bits 4–6, SRA bits 7–9 and SRA_MODE bit 10.
// For example, 0x481 in compareAndApply sets HB_EN1, SRA = 1 and SRA_MODE.
const char *const CR0 = "HB_EN1=0#HB1 output enable;HB_EN2=0#HB2 output enable;HB_EN3=0#HB3 output enable;"
                        "HB_EN4=0#HB4 output enable;_[2:0]#;SRA[2:0]#Status register read select;"
                        "SRA_MODE=0#Continuos reading of selected SRx;";
// "@readonly=1" makes the whole register read-only, so imports and comparisons never write it. D0
// is bit 0, HB_QSB bit 1, the gap bits 2–3 and OVF bit 4, up to TM at bit 11, twelve bits in all.
const char *const SR0 =
    "@readonly=1;D0=0#;HB_QSB=0#VDS fail - Overload;_[1:0]#;OVF=0#Over-voltage;"
    "UVF=0#Under-voltage;CPF=0#Charge pump fail;CPL=0#Charge pump low;SPIF=0#SPI transmission "
    "fail;FSM=0#Fail-safe input;RCF=0#Registers cleared;TM=0#Test mode active;";

// An applet with the chip's CR5A, CR0 and SR0, one variable, and functions
// that answer with every kind of result. It documents its functions, in an
// order that is not sorted, only when run.
class HelperApplet : public Applet
{
    Q_OBJECT

public:
    // The tests expect the ".Helper" suffix on register files and the "HELP:Helper window" title
    // on the help window.
    HelperApplet()
    {
        setObjectName("Helper");
        setWindowTitle("Helper window");
    }

    // Registration order is CR5A, CR0, SR0, then Freq. The listing is expected sorted regardless.
    bool init() override
    {
        addRegister(&cr5a);
        addRegister(&cr0);
        addRegister(&sr0);
        addVariable(&freq);
        return true;
    }

    // Returns a bool, a double, a byte array, a string or an invalid QVariant, so runResult can
    // check which result field the window shows for each type.
    QVariant run(const QString &function, const QVariant &argument) override
    {
        // The six names are inserted out of alphabetical order. The sorted combo and page checked
        // in f1OpensHelpWithAllFunctions therefore show that the window does the sorting.
        if (documents) {
            for (const char *name : {"text", "ok", "real", "bytes", "fail", "none"})
                functions.insert(name, QStringLiteral("Answers %1").arg(name));
        }
        // Every call is recorded, including calls the window makes while rendering. runResult
        // clears the list just before clicking Run.
        arguments.append(argument);
        if (function == "ok")
            return true;
        if (function == "fail")
            return false;
        if (function == "real")
            return 2.5;
        // The two bytes are expected to appear as "01ab" in the text result field.
        if (function == "bytes")
            return QByteArray("\x01\xab", 2);
        if (function == "text")
            return QStringLiteral("hi");
        if (function == "none")
            return QVariant();
        // Any other name, such as "nothing" in runResult, answers like a failure and shows "0".
        return false;
    }

    // Every read and write is recorded in call order and always succeeds. Tests can then tell
    // which registers went to or came from the board without any hardware.
    bool transfer(TransferOp op, const QString &name) override
    {
        transfers.append({op, name});
        return true;
    }

    // Tests compare this pointer across F1 presses to check that the window is reused rather than
    // recreated.
    AppletHelper *help() const { return helpWindow; }

    Register cr5a{CR5A, "CR5A"};
    Register cr0{CR0, "CR0"};
    Register sr0{SR0, "SR0"};
    Variable freq{
        "@variable=Freq @type=real @value=1000 @min=0 @max=100000 @readonly @descr=Generator frequency"};
    // Each entry is the TransferOp as an int plus the register name. Tests clear the list after
    // setting values so that setup does not count.
    QList<QPair<int, QString>> transfers;
    QVariantList arguments;
    // Off, it runs its functions without naming them, as some applets do.
    bool documents = true;
};

// Construction order matters: the applet must be initialized and activated before slot_showHelp,
// and only then does help() return the window.
struct Fixture
{
    HelperApplet applet;
    AppletHelper *help = nullptr;

    Fixture()
    {
        applet.initialize();
        applet.activate();
        applet.slot_showHelp();
        help = applet.help();
    }

    // Only writes are kept, and they are sorted so that comparisons ignore write order. A register
    // written twice would appear twice.
    QStringList written() const
    {
        QStringList names;
        for (const auto &t : applet.transfers) {
            if (t.first == Applet::WriteToBoard)
                names.append(t.second);
        }
        names.sort();
        return names;
    }
};

// The texts of the listing that carry the search highlighting.
QStringList highlighted(QTextEdit *view)
{
    // A QTextFragment is a run of one character format. A highlighted match therefore comes back
    // as its own fragment with the blue background that is compared here.
    QStringList marked;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().background() == QBrush(Qt::blue))
                marked.append(it.fragment().text());
        }
    }
    return marked;
}

// Answers the next register selection dialog: checks the named entries and
// confirms, or cancels when the list is empty. Records what it offered.
void answerSelection(const QStringList &check, QStringList *offered)
{
    // Clicking the button that opens the dialog blocks in its event loop, so this must be
    // scheduled before the click. A zero-delay timer fires inside that loop once the dialog is the
    // active modal widget. The caller's list must outlive the dialog. If no DialogCheckBoxes is
    // modal, nothing is recorded or answered.
    QTimer::singleShot(0, [check, offered] {
        auto *dialog = qobject_cast<DialogCheckBoxes *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The title goes first, so offered[0] is the dialog title and the entries follow.
        // exportThroughDialogs expects "REGISTER".
        offered->append(dialog->windowTitle());
        QListWidget *list = dialog->listWidget();
        for (int row = 0; row < list->count(); ++row) {
            // Each row's widget is taken to be a QCheckBox. Every box not in the list is
            // unchecked, so only the named entries are confirmed.
            auto *box = qobject_cast<QCheckBox *>(list->itemWidget(list->item(row)));
            offered->append(box->text());
            box->setChecked(check.contains(box->text()));
        }
        // An empty list cancels the dialog, which the export tests use to check that nothing is
        // written.
        if (check.isEmpty())
            dialog->reject();
        else
            dialog->accept();
    });
}

// The current directory is where the configurations list looks.
struct InDirectory
{
    // Restoring the previous directory in the destructor keeps later tests from listing files in a
    // deleted temporary directory.
    explicit InDirectory(const QString &path) : previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~InDirectory() { QDir::setCurrent(previous); }
    QString previous;
};

// The comparison's rows as "register|bits|field|current|other", with "|ro"
// for a row that offers no choice.
QStringList comparedRows(QTableWidget *table)
{
    // Columns 0–4 are taken as text. A current-value cell without a check-state role offers no
    // choice, which is marked "ro". Read-only OVF, for example, becomes "SR0|4|OVF|1|0|ro".
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 5; ++column)
            cells.append(table->item(row, column)->text());
        if (!table->item(row, 3)->data(Qt::CheckStateRole).isValid())
            cells.append("ro");
        rows.append(cells.join('|'));
    }
    return rows;
}

// The click goes to the viewport at the centre of the item's visual rectangle, so the table must
// be shown and the row visible.
void clickCell(QTableWidget *table, int row, int column)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, column)).center());
}

// Picks the entry of the "Compare with…" menu that starts with the text.
bool compareWith(AppletHelper *help, const QString &entry)
{
    // The first enabled action whose text starts with the entry is triggered. A prefix is enough
    // to pick "Register file", while a full snapshot name picks that snapshot. Returning false
    // lets the caller's QVERIFY fail when no entry matches.
    for (QAction *action : help->compareMenu->actions()) {
        if (action->isEnabled() && action->text().startsWith(entry)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

class tst_AppletHelper : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs cleanup after every test function, so a chooser installed by one test never
    // answers dialogs in the next.
    void cleanup() { AppletHelper::setFileChooser(nullptr); }
    void f1OpensHelpWithAllFunctions();
    void listing();
    void comboEntries();
    void getSetFill_data();
    void getSetFill();
    void typedReferenceStays();
    void search();
    void runResult_data();
    void runResult();
    void noDocumentedFunctions();
    void exportAndImport();
    void loadLines_data();
    void loadLines();
    void badFiles();
    void exportThroughDialogs();
    void exportOnFullDisk_data();
    void exportOnFullDisk();
    void registerFileName_data();
    void registerFileName();
    void configurationsApplyOnlyWhenPicked();
    void compareAndApply_data();
    void compareAndApply();
};

void tst_AppletHelper::f1OpensHelpWithAllFunctions()
{
    // A bare applet is used here instead of the Fixture, so help has not been opened and run has
    // not yet filled the function table.
    HelperApplet applet;
    applet.initialize();
    applet.show();
    QVERIFY(applet.functionNames().isEmpty());
    QTest::keyClick(&applet, Qt::Key_F1);
    AppletHelper *help = applet.help();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    // The help window has no parent, so it is a top-level window of its own.
    QVERIFY(!help->parentWidget());
    QCOMPARE(help->windowTitle(), QString("HELP:Helper window"));
    QCOMPARE(help->tabs->currentIndex(), 0);
    QCOMPARE(help->tabs->tabText(0), QString("Registers/Variables"));

    // Rendering ran the applet with the empty name, which filled its table.
    const QStringList sorted{"bytes", "fail", "none", "ok", "real", "text"};
    QStringList combo;
    for (int i = 0; i < help->functionCombo->count(); ++i)
        combo.append(help->functionCombo->itemText(i));
    QCOMPARE(combo, sorted);
    const QString page = help->functionView->toPlainText();
    QVERIFY2(page.contains("FUNCTION bytes\nAnswers bytes"), qPrintable(page));
    // The function page follows the same alphabetical order as the combo: "real" before "text".
    QVERIFY(page.indexOf("FUNCTION real") < page.indexOf("FUNCTION text"));

    // A modified F1 is no help request; the window is reused.
    help->hide();
    // Shift+F1 must leave the hidden window hidden, while a plain F1 shows the same window again.
    QTest::keyClick(&applet, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(!help->isVisible());
    QTest::keyClick(&applet, Qt::Key_F1);
    QCOMPARE(applet.help(), help);
    QVERIFY(help->isVisible());
}

void tst_AppletHelper::listing()
{
    Fixture f;
    // 0x100 sets only bit 8, so BLANK1 (bits 8–9) reads 1 and every other CR5A field reads 0. The
    // number in brackets after a field name is its width in bits: T_PC1[2], BLANK1[2], SRA[3].
    f.applet.cr5a.set(0x100u);
    f.applet.transfers.clear();
    f.help->render("nodes");
    const QString text = f.help->parameterView->toPlainText();
    // The plain text shows the non-breaking spaces as spaces.
    QVERIFY2(text.contains("REG  CR5A[10..0]\n{0:1 }  T_PC1[2] = 0\nHB1 R/F slope pre-charge time\n"),
             qPrintable(text));
    QVERIFY(text.contains("{8:9 }  BLANK1[2] = 1\nHB1 Cross-conduction blanking time"));
    // The variable line is expected with a space after the name, then its value and description on
    // their own lines.
    QVERIFY2(text.contains("VARIABLE  Freq \n=1000\nGenerator frequency"), qPrintable(text));
    // Sorted: CR0, CR5A, Freq, SR0.
    QVERIFY(text.indexOf("CR0[10..0]") < text.indexOf("CR5A[10..0]"));
    QVERIFY(text.indexOf("Freq") < text.indexOf("SR0[11..0]"));
    // Rendering reads the model only.
    QVERIFY(f.applet.transfers.isEmpty());

    // A render keeps the place the user scrolled to.
    QScrollBar *scroll = f.help->parameterView->verticalScrollBar();
    // A maximum above 20 ensures the middle position differs from both ends, so a reset to the top
    // after the render would be caught.
    QVERIFY(scroll->maximum() > 20);
    scroll->setValue(scroll->maximum() / 2);
    // The value is read back rather than computed, since the scroll bar may round the requested
    // position.
    const int place = scroll->value();
    f.help->render("nodes");
    QCOMPARE(scroll->value(), place);
}

void tst_AppletHelper::comboEntries()
{
    Fixture f;
    QStringList entries;
    for (int i = 0; i < f.help->parameterCombo->count(); ++i)
        entries.append(f.help->parameterCombo->itemText(i));
    const QStringList cr5a{"CR5A[T_PC1]",  "CR5A[I_PCR1]", "CR5A[I_PCF1]",
                           "CR5A[BLANK1]", "CR5A[D10]",    "CR5A[]"};
    // Each register lists its named fields in bit order, followed by the whole-register entry
    // "NAME[]". Six entries from T_PC1 therefore end with "CR5A[]".
    QCOMPARE(entries.mid(entries.indexOf("CR5A[T_PC1]"), 6), cr5a);
    // The unnamed gap of CR0 adds no second whole-register entry.
    QCOMPARE(entries.count("CR0[]"), 1);
    // The whole-register entry comes straight after the last named field, so the gap gets no entry
    // of its own.
    QCOMPARE(entries.at(entries.indexOf("CR0[SRA_MODE]") + 1), QString("CR0[]"));
    QVERIFY(entries.contains("Freq"));

    // A render keeps the chosen entry.
    f.help->parameterCombo->setCurrentIndex(entries.indexOf("CR5A[BLANK1]"));
    f.help->render("nodes");
    QCOMPARE(f.help->parameterCombo->currentText(), QString("CR5A[BLANK1]"));
}

void tst_AppletHelper::getSetFill_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<uint>("cr5a");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, QString button, QString entry, QString typed, uint cr5a,
                        QString shown) { QTest::newRow(name) << button << entry << typed << cr5a << shown; };

    // CR5A starts at 0x31F: BLANK1 = 3, T_PC1 = 3, I_PCR1 = 7.
    row("get field", "Get", "CR5A[BLANK1]", "", 0x31F, "3");
    // 799 is 0x31F in decimal, so Get on a whole register shows the value in decimal.
    row("get whole", "Get", "CR5A[]", "", 0x31F, "799");
    // After Set of the whole register the edit is expected to show "2AB", and the register holds
    // 0x2AB.
    row("set whole", "Set", "CR5A[]", "0x2AB", 0x2AB, "2AB");
    // Replacing bits 8–9 of 0x31F with 01 leaves 0x11F.
    row("set field", "Set", "CR5A[BLANK1]", "1", 0x11F, "1");
    // A value that does not parse leaves the register and the typed text as they were and is
    // logged.
    row("set a typo", "Set", "CR5A[]", "12z", 0x31F, "12z");
    // Fill 1 sets the whole register even though a field is chosen: all eleven CR5A bits give
    // 0x7FF.
    row("fill 1 from a field", "Fill 1", "CR5A[BLANK1]", "", 0x7FF, "");
    row("fill 0 from a field", "Fill 0", "CR5A[T_PC1]", "", 0, "");
    // CR9 is not a register of this applet, so nothing changes, nothing is written and nothing is
    // logged.
    row("unknown name", "Fill 1", "CR9[]", "", 0x31F, "");
}

void tst_AppletHelper::getSetFill()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(uint, cr5a);
    QFETCH(QString, shown);

    Fixture f;
    // The start value is set and transfers are cleared before the click, so only the button's own
    // transfers are compared.
    f.applet.cr5a.set(0x31Fu);
    f.applet.transfers.clear();
    QSignalSpy log(&f.applet, &Applet::signal_log);
    // Setting the edit text selects the entry the same way typing it would, without choosing from
    // the list.
    f.help->parameterCombo->setEditText(entry);
    f.help->valueEdit->setText(typed);
    const QHash<QString, QPushButton *> buttons{{"Get", f.help->pbGet},
                                                {"Set", f.help->pbSet},
                                                {"Fill 0", f.help->pbFill0},
                                                {"Fill 1", f.help->pbFill1}};
    QTest::mouseClick(buttons.value(button), Qt::LeftButton);
    QCOMPARE(f.applet.cr5a.get("CR5A[]"), cr5a);
    QCOMPARE(f.help->valueEdit->text(), shown);
    // Get reads the board first; a write reaches the board (fill always does).
    if (button == "Get")
        QCOMPARE(f.applet.transfers, (QList<QPair<int, QString>>{{Applet::ReadFromBoard, "CR5A"}}));
    else
        QCOMPARE(f.written(), cr5a != 0x31Fu ? QStringList{"CR5A"} : QStringList());
    // After a successful Set the listing shows the new BLANK1. For 0x2AB, (0x2AB >> 8) & 3 is 2,
    // and for 0x11F it is 1.
    if (button == "Set" && log.isEmpty())
        QVERIFY(f.help->parameterView->toPlainText().contains(
            QString(" BLANK1[2] = %1\nHB1").arg((cr5a >> 8) & 3)));
    // Only the typo is reported.
    QCOMPARE(log.size(), typed == "12z" ? 1 : 0);
}

// A reference typed into the selector stays chosen after Set, so the next
// Set writes it again.
void tst_AppletHelper::typedReferenceStays()
{
    Fixture f;
    f.applet.cr5a.set(0x31Fu);
    // CR0 is captured so the last check can show that Set on a CR5A bit range leaves other
    // registers alone.
    const uint cr0 = f.applet.cr0.get("CR0[]");
    QLineEdit *reference = f.help->parameterCombo->lineEdit();
    reference->selectAll();
    // A bit range that is not a combo entry is typed key by key into the combo's line edit,
    // replacing the current text.
    QTest::keyClicks(reference, "CR5A[9:8]");
    // Writing 2 and then 1 to bits 8–9 checks that the second Set still targets the typed
    // reference.
    for (uint value : {2u, 1u}) {
        f.help->valueEdit->setText(QString::number(value));
        QTest::mouseClick(f.help->pbSet, Qt::LeftButton);
        QCOMPARE(f.applet.cr5a.get("CR5A[9:8]"), value);
        QCOMPARE(f.help->parameterCombo->currentText(), QString("CR5A[9:8]"));
    }
    QCOMPARE(f.applet.cr0.get("CR0[]"), cr0);
}

void tst_AppletHelper::search()
{
    Fixture f;
    QTextEdit *view = f.help->parameterView;
    // The count is checked again after clearing, to show that highlighting never changes the text.
    const int occurrences = view->toPlainText().count("HB1");
    QVERIFY(occurrences >= 5);

    // "HB" and "1" are typed separately, so the search updates on every keystroke and ends at
    // "HB1".
    QTest::keyClicks(f.help->searchEdit, "HB");
    QTest::keyClick(f.help->searchEdit, Qt::Key_1);
    QStringList marked = highlighted(view);
    QCOMPARE(marked.size(), occurrences);
    // Each match reaches to the start of the next word.
    QVERIFY2(marked.contains("HB1 "), qPrintable(marked.join('|')));
    QCOMPARE(marked.count("HB1"), 0);
    // The search moves the cursor to the first match.
    QVERIFY(view->textCursor().position() == view->toPlainText().indexOf("HB1"));

    // A narrower search replaces the highlighting; a cleared field removes it.
    QTest::keyClicks(f.help->searchEdit, " R");
    marked = highlighted(view);
    QCOMPARE(marked.size(), view->toPlainText().count("HB1 R"));
    f.help->searchEdit->clear();
    QVERIFY(highlighted(view).isEmpty());
    QCOMPARE(view->toPlainText().count("HB1"), occurrences);
}

void tst_AppletHelper::runResult_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("shown");

    // Fields: 0 integer, 1 real, 2 text.
    QTest::newRow("succeeds") << "ok" << 0 << "1";
    QTest::newRow("fails") << "fail" << 0 << "0";
    QTest::newRow("does not exist") << "nothing" << 0 << "0";
    // A real result is shown with two decimals.
    QTest::newRow("real") << "real" << 1 << "2.50";
    // Bytes are shown in hex, with two digits per byte.
    QTest::newRow("bytes") << "bytes" << 2 << "01ab";
    QTest::newRow("string") << "text" << 2 << "hi";
    // An invalid result empties the text field.
    QTest::newRow("invalid") << "none" << 2 << "";
}

void tst_AppletHelper::runResult()
{
    QFETCH(QString, function);
    QFETCH(int, field);
    QFETCH(QString, shown);

    Fixture f;
    // The window must be shown for isVisible to report which result field is displayed.
    f.help->show();
    f.help->tabs->setCurrentIndex(1);
    // "stale" is pre-filled so the invalid row proves that Run clears the text field.
    f.help->textResult->setText("stale");
    f.help->functionCombo->setEditText(function);
    f.help->argumentEdit->setText("42");
    // Arguments recorded while the fixture rendered are dropped, so only the Run click is
    // compared.
    f.applet.arguments.clear();
    QTest::mouseClick(f.help->pbRun, Qt::LeftButton);

    // The argument goes as the typed text.
    QCOMPARE(f.applet.arguments, QVariantList{QVariant(QString("42"))});
    const QList<QLineEdit *> fields{f.help->intResult, f.help->realResult, f.help->textResult};
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(fields.at(i)->isVisible(), i == field);
    QCOMPARE(fields.at(field)->text(), shown);
}

// An applet that names none of its functions gets a page that says so,
// not an empty one, and nothing to run; once it names them they are listed.
void tst_AppletHelper::noDocumentedFunctions()
{
    HelperApplet applet;
    applet.documents = false;
    applet.initialize();
    // slot_showHelp opens the help without F1; the applet was initialized but not activated.
    applet.slot_showHelp();
    AppletHelper *help = applet.help();
    QVERIFY(help);
    help->tabs->setCurrentIndex(1);
    QCOMPARE(help->functionView->toPlainText(), QString("This window documents no functions."));
    // With no documented functions the combo stays empty.
    QCOMPARE(help->functionCombo->count(), 0);
    // A function named by the user still runs.
    help->functionCombo->setEditText("ok");
    QTest::mouseClick(help->pbRun, Qt::LeftButton);
    QCOMPARE(help->intResult->text(), QString("1"));

    applet.documents = true;
    // Update all renders again, which runs the applet and now fills the function table.
    QTest::mouseClick(help->pbUpdateAll, Qt::LeftButton);
    QVERIFY(help->functionView->toPlainText().startsWith("FUNCTION bytes\nAnswers bytes"));
    QCOMPARE(help->functionCombo->count(), 6);
}

void tst_AppletHelper::exportAndImport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("both.101.Helper");
    Fixture f;
    // 0x81 sets bits 0 and 7: HB_EN1 and SRA = 1.
    f.applet.cr0.set(0x81u);
    // The bit string is read from bit 0, so "000011" sets bits 4 and 5, which is 0x30.
    f.applet.sr0.fromBitString("000011");
    f.applet.transfers.clear();

    // Freq is among the names but yields no line. Each line writes bits from bit 0 up to the
    // register's width: twelve for SR0, eleven for CR0.
    QVERIFY(f.help->exportRegisters({"SR0", "CR0", "Freq"}, path));
    // Selection order, bit 0 first; the variable has no line.
    QCOMPARE(readFile(path), QByteArray("SR0::000011000000\nCR0::10000001000\n"));
    // Reading asked the board for fresh values.
    QCOMPARE(f.applet.transfers.size(), 2);

    f.applet.cr0.set(0u);
    f.applet.sr0.fromBitString("000000");
    f.applet.transfers.clear();
    QVERIFY(f.help->loadFile(path));
    QCOMPARE(f.applet.cr0.get("CR0[]"), 0x81u);
    QCOMPARE(f.applet.sr0.get("SR0[]"), 0x30u);
    // Every writable parameter goes to the board; read-only SR0 and Freq do not.
    QCOMPARE(f.written(), (QStringList{"CR0", "CR5A"}));
    // SRA back at 1 shows the listing was redrawn from the imported values.
    QVERIFY(f.help->parameterView->toPlainText().contains("{7:9 }  SRA[3] = 1"));
}

void tst_AppletHelper::loadLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<uint>("cr0");

    // CR0 starts at 0x010.
    QTest::newRow("one bit") << QByteArray("CR0::1\n") << true << 0x011u;
    // "01" clears bit 0 and sets bit 1: 0x010 becomes 0x012.
    QTest::newRow("no line end") << QByteArray("CR0::01") << true << 0x012u;
    // A malformed line rejects the whole file. CR0 stays 0x010 and the failure is logged.
    QTest::newRow("single colon") << QByteArray("CR0:1\n") << false << 0x010u;
    QTest::newRow("two separators") << QByteArray("CR0::1::0\n") << false << 0x010u;
    // A full eleven-bit line sets bits 0, 1 and 10 and clears the rest, including bit 4, giving
    // 0x403. The trailing CR is ignored.
    QTest::newRow("full line with CR") << QByteArray("CR0::11000000001\r\n") << true << 0x403u;
    QTest::newRow("short line with CR") << QByteArray("CR0::1\r\n") << true << 0x011u;
    // Thirteen characters for eleven bits: the first eleven, all zero, are applied, and the extra
    // two are dropped.
    QTest::newRow("longer than the register") << QByteArray("CR0::0000000000011\n") << true << 0x000u;
    // Junk, an unknown register, the variable and the empty line are skipped. "001" then sets bit
    // 2 and clears bits 0–1: 0x014.
    QTest::newRow("skipped lines") << QByteArray("junk\nCR9::1\nFreq::1\n\nCR0::001\n") << true << 0x014u;
    // The explicit length keeps the NUL in the data. Text after it is ignored, so only the first
    // line applies, giving 0x011.
    QTest::newRow("text ends at NUL") << QByteArray("CR0::1\n\0CR0::01\n", 17) << true << 0x011u;
    // A file whose lines all name other things applies nothing and counts as a failure.
    QTest::newRow("nothing for this applet") << QByteArray("Freq::1\nCR9::1\n") << false << 0x010u;
}

void tst_AppletHelper::loadLines()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    QFETCH(uint, cr0);

    QTemporaryDir dir;
    const QString path = dir.filePath("lines.101.Helper");
    QVERIFY(writeFile(path, content));
    Fixture f;
    f.applet.cr0.set(0x010u);
    f.applet.transfers.clear();
    QSignalSpy log(&f.applet, &Applet::signal_log);
    // loadFile returns whether anything was applied, and that is compared with the row's
    // expectation.
    QCOMPARE(f.help->loadFile(path), loaded);
    QCOMPARE(f.applet.cr0.get("CR0[]"), cr0);
    // A file with nothing to apply says so and writes nothing to the board.
    QCOMPARE(f.written().isEmpty(), !loaded);
    QCOMPARE(log.size(), loaded ? 0 : 1);
}

void tst_AppletHelper::badFiles()
{
    QTemporaryDir dir;
    Fixture f;
    QSignalSpy log(&f.applet, &Applet::signal_log);

    // No name (a cancelled dialog) is quiet; a missing file is an error.
    QVERIFY(!f.help->loadFile(QString()));
    QCOMPARE(log.size(), 0);
    QVERIFY(!f.help->loadFile(dir.filePath("missing.101.Helper")));
    QCOMPARE(log.size(), 1);
    // The first argument of each error emission the tests check is -1.
    QCOMPARE(log.at(0).at(0).toInt(), -1);

    // Far too big to be a register file: refused before anything is applied.
    const QString big = dir.filePath("big.101.Helper");
    // The file begins with a valid CR0 line. CR0 still being 0 afterwards shows the size check
    // comes before any line is applied.
    QVERIFY(writeFile(big, "CR0::1\n" + QByteArray(AppletHelper::MaxFileSize, '0')));
    QVERIFY(!f.help->loadFile(big));
    QCOMPARE(f.applet.cr0.get("CR0[]"), 0u);
    QCOMPARE(log.size(), 2);

    // An export that cannot be written is reported.
    QVERIFY(!f.help->exportRegisters({"CR0"}, dir.filePath("no/such/dir/x.101.Helper")));
    QCOMPARE(log.size(), 3);
    // The second signal argument is the message text, which names the file.
    QVERIFY(log.at(2).at(1).toString().contains("x.101.Helper"));
}

void tst_AppletHelper::exportThroughDialogs()
{
    QTemporaryDir dir;
    // The configurations combo lists files in the current directory, so the temporary directory is
    // made current for this test.
    InDirectory in(dir.path());
    Fixture f;
    // 0x2AA sets bits 1, 3, 5, 7 and 9, which gives "01010101010" from bit 0 up.
    f.applet.cr5a.set(0x2AAu);
    QStringList asked;
    // Each request is recorded as caption|filter|save flag, with the flag converted to 1 or 0. The
    // chosen name lacks the ".Helper" suffix, which the export appends.
    AppletHelper::setFileChooser([&](const QString &caption, const QString &filter, bool save) {
        asked.append(QString("%1|%2|%3").arg(caption, filter).arg(save));
        return dir.filePath("motor1.101");
    });

    // Cancelled selection: nothing is written.
    QStringList offered;
    answerSelection({}, &offered);
    f.help->pbExport->click();
    // The chooser is not consulted before the selection, so cancelling writes no file at all.
    QVERIFY(!QFile::exists(dir.filePath("motor1.101.Helper")));

    offered.clear();
    answerSelection({"CR5A"}, &offered);
    f.help->pbExport->click();
    QCOMPARE(readFile(dir.filePath("motor1.101.Helper")), QByteArray("CR5A::01010101010\n"));
    // Registers only, in registry order, none checked at first.
    QCOMPARE(offered.value(0), QString("REGISTER"));
    QStringList registers = offered.mid(1);
    registers.sort();
    // The entry order is not compared here; the names are sorted first.
    QCOMPARE(registers, (QStringList{"CR0", "CR5A", "SR0"}));
    QCOMPARE(asked.value(0), QString("Save file|Files (*.101)|1"));
    // The new file is offered at once.
    QCOMPARE(f.help->configurationsCombo->findText("motor1.101.Helper"), 1);

    // A name without ".101" gets it, as a workspace gets ".bench".
    AppletHelper::setFileChooser(
        [&](const QString &, const QString &, bool) { return dir.filePath("motorregs"); });
    answerSelection({"CR0"}, &offered);
    f.help->pbExport->click();
    // CR0 is still at its fixture value of 0, so all eleven bits are written as zeros.
    QCOMPARE(readFile(dir.filePath("motorregs.101.Helper")), QByteArray("CR0::00000000000\n"));
    QVERIFY(!QFile::exists(dir.filePath("motorregs.Helper")));
    QVERIFY(f.help->configurationsCombo->findText("motorregs.101.Helper") > 0);

    // Import through the dialog applies the chosen file.
    f.applet.cr5a.set(0u);
    AppletHelper::setFileChooser([&](const QString &caption, const QString &filter, bool save) {
        asked.append(QString("%1|%2|%3").arg(caption, filter).arg(save));
        return dir.filePath("motor1.101.Helper");
    });
    f.help->pbImport->click();
    // Loading accepts both the applet's own files and bare ".101" files.
    QCOMPARE(asked.last(), QString("Load file|Files (*.101.Helper *.101)|0"));
    QCOMPARE(f.applet.cr5a.get("CR5A[]"), 0x2AAu);
}

void tst_AppletHelper::exportOnFullDisk_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("full tmpfs") << true;
    QTest::newRow("file size limit") << false;
}

// The register file that was there stays, and the error is logged.
void tst_AppletHelper::exportOnFullDisk()
{
    QFETCH(bool, tmpfs);
    // SmallDisk and FileSizeLimit come from fulldisk.h. The tmpfs row is skipped where the small
    // disk cannot be mounted.
    SmallDisk disk;
    if (tmpfs && !disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    QTemporaryDir scratch;
    const QString path = QDir(tmpfs ? disk.path() : scratch.path()).filePath("kept.101.Helper");
    // The earlier file must survive the failed export unchanged.
    QVERIFY(writeFile(path, "CR0::1\n"));
    Fixture f;
    QSignalSpy log(&f.applet, &Applet::signal_log);

    // The size limit is created only after the fixture and the first file exist, so setup is
    // unaffected. It is released right after the export, so the checks can read the file again.
    std::unique_ptr<FileSizeLimit> limit;
    if (tmpfs)
        QVERIFY(disk.fill());
    else
        limit = std::make_unique<FileSizeLimit>(0);
    const bool written = f.help->exportRegisters({"CR0", "CR5A"}, path);
    limit.reset();

    QVERIFY(!written);
    QCOMPARE(readFile(path), QByteArray("CR0::1\n"));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).at(0).toInt(), -1);
    // The message names the path and the system error for each way of failing.
    QCOMPARE(log.at(0).at(1).toString(),
             "Cannot write " + path + ": " + (tmpfs ? "No space left on device" : "File too large"));
}

void tst_AppletHelper::registerFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // A name ending in ".101" only gets the applet's suffix.
    QTest::newRow("with .101") << "/d/motor1.101"
                               << "/d/motor1.101.Helper";
    QTest::newRow("without") << "/d/motorregs"
                             << "/d/motorregs.101.Helper";
    // Any other suffix is kept, and ".101.Helper" is appended after it.
    QTest::newRow("other suffix") << "/d/motor.v2"
                                  << "/d/motor.v2.101.Helper";
    QTest::newRow("a file of this applet") << "/d/m.101.Helper"
                                           << "/d/m.101.Helper";
    // Another applet's file name is treated as a plain name, so it gets the full suffix too.
    QTest::newRow("a file of another applet") << "/d/m.101.Other"
                                              << "/d/m.101.Other.101.Helper";
}

void tst_AppletHelper::registerFileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(RegisterFile::fileName(chosen, "Helper"), written);
}

// Only a pick applies a configuration: refreshing the list (after an
// export, or "Update all") and a wheel turned over it without focus write
// nothing. They used to write the older file to the model and the chip.
void tst_AppletHelper::configurationsApplyOnlyWhenPicked()
{
    QTemporaryDir dir;
    InDirectory in(dir.path());
    // "0001" sets bit 3, so picking b.101.Helper gives CR0 0x8.
    QVERIFY(writeFile(dir.filePath("b.101.Helper"), "CR0::0001\n"));
    QVERIFY(writeFile(dir.filePath("A.101.Helper"), "CR0::1\n"));
    // Neither another applet's file nor a directory with a matching name is listed.
    QVERIFY(writeFile(dir.filePath("c.101.Other"), "CR0::01\n"));
    QVERIFY(QDir(dir.path()).mkdir("d.101.Helper"));
    Fixture f;
    QComboBox *list = f.help->configurationsCombo;
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->itemText(i));
    // The list starts with an empty entry, and listing it applied nothing.
    QCOMPARE(entries, (QStringList{"", "A.101.Helper", "b.101.Helper"}));
    QVERIFY(f.applet.transfers.isEmpty());

    list->setCurrentIndex(2);
    QCOMPARE(f.applet.cr0.get("CR0[]"), 0x8u);
    QVERIFY(f.written().contains("CR0"));

    // 0x155 sets bits 0, 2, 4, 6 and 8, so its eleven-bit line is "10101010100".
    f.applet.cr0.set(0x155u);
    f.applet.transfers.clear();
    QTest::mouseClick(f.help->pbUpdateAll, Qt::LeftButton);
    // Update all keeps the chosen entry without applying it again.
    QCOMPARE(list->currentText(), QString("b.101.Helper"));
    QStringList offered;
    AppletHelper::setFileChooser([&](const QString &, const QString &, bool) { return dir.filePath("new"); });
    answerSelection({"CR0"}, &offered);
    f.help->pbExport->click();
    QCOMPARE(readFile(dir.filePath("new.101.Helper")), QByteArray("CR0::10101010100\n"));
    // After the export the new file is listed, but the chosen entry and CR0 stay as they were, and
    // nothing is written.
    QCOMPARE(list->currentText(), QString("b.101.Helper"));
    QCOMPARE(f.applet.cr0.get("CR0[]"), 0x155u);
    QVERIFY(f.written().isEmpty());

    // A wheel over the list reaches it only once it has the focus.
    const auto wheel = [list] {
        const QPointF at(list->width() / 2, list->height() / 2);
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
    };
    // The window must be active for focus changes to take effect.
    f.help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.help));
    f.help->pbUpdateAll->setFocus();
    wheel();
    QCOMPARE(list->currentText(), QString("b.101.Helper"));
    QVERIFY(!list->hasFocus());
    QVERIFY(f.written().isEmpty());
    list->setFocus();
    QVERIFY(list->hasFocus());
    wheel();
    // With focus, the notch moves from b.101.Helper to new.101.Helper and applies it. That file
    // holds 0x155, so CR0 keeps its value but is still written to the board.
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(list->currentText(), QString("new.101.Helper"));
    QCOMPARE(f.applet.cr0.get("CR0[]"), 0x155u);
    QVERIFY(f.written().contains("CR0"));

    // The empty entry applies nothing.
    f.applet.transfers.clear();
    // Choosing the empty entry must send nothing.
    list->setCurrentIndex(0);
    QVERIFY(f.applet.transfers.isEmpty());
}

void tst_AppletHelper::compareAndApply_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("keep");
    QTest::addColumn<uint>("cr0");
    QTest::addColumn<uint>("cr5a");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("left");

    // Before: CR0 0x481 (HB_EN1, SRA 1, SRA_MODE), CR5A 0x300 (BLANK1 3),
    // read-only SR0 with OVF. BLANK1 has a list of choices in the window.
    const QString ovf = "SR0|4|OVF|1|0|ro";
    // Keep 2 clicks row 2 back to its current value, so only SRA_MODE (bit 10) survives: CR0
    // becomes 0x400 and CR5A 0.
    QTest::newRow("power-on defaults, one field kept")
        << "Power-on defaults" << QByteArray()
        << QStringList{"CR0|0|HB_EN1|1|0", "CR0|7:9|SRA|1|0", "CR0|10|SRA_MODE|1|0",
                       "CR5A|8:9|BLANK1|3 (4 us)|0 (1 us)", ovf}
        << 2 << 0x400u << 0u << QStringList{"CR0", "CR5A"} << QStringList{"CR0|10|SRA_MODE|1|0", ovf};
    // Other lines are skipped, a later line wins where it reaches, and bits
    // a line leaves out (SRA_MODE, CR5A's D10) are not compared.
    QTest::newRow("register file")
        << "Register file"
        << QByteArray("junk\nCR9::1\nFreq::1\nCR5A::0000000001\nSR0::00000\nCR0::1111\nCR0::0100000010\r\n")
        << QStringList{"CR0|0|HB_EN1|1|0", "CR0|1|HB_EN2|0|1", "CR0|7:9|SRA|1|2",
                       "CR5A|8:9|BLANK1|3 (4 us)|2 (3 us)", ovf}
        << -1 << 0x502u << 0x200u << QStringList{"CR0", "CR5A"} << QStringList{ovf};
    // Only CR0 changed since the snapshot: only CR0 goes to the board.
    QTest::newRow("snapshot") << "Snapshot" << QByteArray() << QStringList{"CR0|2|HB_EN3|1|0"} << -1 << 0x481u
                              << 0x300u << QStringList{"CR0"} << QStringList{};
    QTest::newRow("file with nothing for this window")
        << "Register file" << QByteArray("Freq::1\nCR9::1\n") << QStringList{} << -1 << 0x481u << 0x300u
        << QStringList{} << QStringList{};
}

void tst_AppletHelper::compareAndApply()
{
    QFETCH(QString, side);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, rows);
    QFETCH(int, keep);
    QFETCH(uint, cr0);
    QFETCH(uint, cr5a);
    QFETCH(QStringList, written);
    QFETCH(QStringList, left);

    QTemporaryDir dir;
    const QString path = dir.filePath("motor.101.Helper");
    QVERIFY(writeFile(path, file));
    QStringList asked;
    AppletHelper::setFileChooser([&](const QString &caption, const QString &filter, bool save) {
        asked.append(QString("%1|%2|%3").arg(caption, filter).arg(save));
        return path;
    });
    Fixture f;
    // Binding a combo box named for CR5A bits 9:8 gives BLANK1 its labels. The rows expect "3 (4
    // us)", without the item's trailing space.
    auto *blank = new CustomControls::ComboBox(&f.applet);
    blank->setObjectName("cmCR5A_9_8");
    blank->addItems({"1 us", "2 us", "3 us", "4 us "});
    f.applet.bindControl(blank);
    f.applet.cr0.set(0x481u);
    f.applet.cr5a.set(0x300u);
    // "00001" sets bit 4 only: OVF, or 0x10.
    f.applet.sr0.fromBitString("00001");
    f.help->show();
    // The window must be exposed before cells can be clicked at their on-screen positions.
    QVERIFY(QTest::qWaitForWindowExposed(f.help));
    QTableWidget *table = f.help->compareTable;

    if (side == "Snapshot") {
        QTest::mouseClick(f.help->pbSnapshot, Qt::LeftButton);
        QCOMPARE(f.help->snapshotNames().size(), 1);
        // CR0 is changed after the snapshot so that the snapshot differs in HB_EN3 alone.
        f.applet.cr0.set(0x485u);
    }
    f.applet.transfers.clear();
    QSignalSpy log(&f.applet, &Applet::signal_log);
    QVERIFY(compareWith(f.help, side));
    if (side == "Register file")
        QCOMPARE(asked, QStringList{"Compare with file|Files (*.101.Helper *.101)|0"});
    if (rows.isEmpty()) {
        // Said why; nothing shown, changed or sent.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.at(0).at(0).toInt(), -1);
        QVERIFY(!f.help->isComparing());
        QCOMPARE(f.applet.cr0.get("CR0[]"), cr0);
        QVERIFY(f.applet.transfers.isEmpty());
        return;
    }
    QVERIFY(f.help->isComparing());
    QCOMPARE(comparedRows(table), rows);
    // The note counts the differing fields, including the read-only row.
    QVERIFY2(f.help->compareNote->text().contains(QString("%1 field").arg(rows.size())),
             qPrintable(f.help->compareNote->text()));
    // Comparing reads the model only.
    QVERIFY(f.applet.transfers.isEmpty());
    // Apply stays disabled until something other than the current values is chosen.
    QVERIFY(!f.help->pbApplyChosen->isEnabled());

    // All other picks the other column in every row that offers a choice. Clicking the current
    // cell of the keep row then takes that row back.
    QTest::mouseClick(f.help->pbAllOther, Qt::LeftButton);
    if (keep >= 0)
        clickCell(table, keep, 3);
    QVERIFY(f.help->pbApplyChosen->isEnabled());
    QTest::mouseClick(f.help->pbApplyChosen, Qt::LeftButton);
    QCOMPARE(f.applet.cr0.get("CR0[]"), cr0);
    QCOMPARE(f.applet.cr5a.get("CR5A[]"), cr5a);
    // Read-only SR0 keeps OVF set whatever was chosen.
    QCOMPARE(f.applet.sr0.get("SR0[]"), 0x10u);
    QCOMPARE(f.written(), written);
    // Only rows that still differ after applying remain in the table.
    QCOMPARE(comparedRows(table), left);
    QCOMPARE(f.help->compareNote->text().contains("nothing differs"), left.isEmpty());

    // What was given up was kept: applied back, the registers are as before.
    const QStringList snapshots = f.help->snapshotNames();
    QVERIFY(!snapshots.isEmpty());
    const QString before = snapshots.last();
    QVERIFY2(before.startsWith("Before applying"), qPrintable(before));
    QVERIFY(compareWith(f.help, before));
    QTest::mouseClick(f.help->pbAllOther, Qt::LeftButton);
    QTest::mouseClick(f.help->pbApplyChosen, Qt::LeftButton);
    QCOMPARE(f.applet.cr5a.get("CR5A[]"), 0x300u);
    // Applying that snapshot restores the values from just before the first apply: 0x485 in the
    // snapshot row, 0x481 in the others.
    QCOMPARE(f.applet.cr0.get("CR0[]"), side == "Snapshot" ? 0x485u : 0x481u);
    QVERIFY(log.isEmpty());

    QTest::mouseClick(f.help->pbCompareBack, Qt::LeftButton);
    QVERIFY(!f.help->isComparing());
    QVERIFY(f.help->parameterView->isVisible());
    // Going back shows the listing again, redrawn with CR5A restored to 0x300.
    QVERIFY(f.help->parameterView->toPlainText().contains(" BLANK1[2] = 3\nHB1"));
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc include is required because
// Q_OBJECT classes are declared in this file.
QTEST_MAIN(tst_AppletHelper)
#include "tst_applethelper.moc"
