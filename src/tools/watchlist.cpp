/*
 * Keeps a table of watched applet variables, whole registers, bit ranges and register fields,
 * checked for changes by a poll while shown and by the update signal of each watched register or
 * variable. A typed or dropped name goes through resolve, which turns "Applet.member[ref]" into a
 * Watch with its bits, and then through addName, which reads its first value and connects its
 * signals. m_watches and the table's rows stay index for index, so every add and removal touches
 * both. For registers named SR and digits, each named field is tracked; slot_check logs to a
 * capped history, which can be written out as CSV.
 */
#include "tools/watchlist.h"

#include "applet/applet.h"
#include "model/register.h"
#include "model/variable.h"
#include "util/safefile.h"

#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One chooser for every WatchList; when it is empty, slot_exportHistory falls back to the file
// dialog.
WatchList::FileChooser s_fileChooser;

const QString TimeFormat = QStringLiteral("hh:mm:ss.zzz");

bool isStatusRegister(const QString &name)
{
    // Only the whole name matches: "SR3" does, "SR3A" and "XSR3" do not.
    static const QRegularExpression pattern(QStringLiteral("^SR\\d+$"));
    return pattern.match(name).hasMatch();
}

// Unnamed gaps ("_[3:0]") are no fields.
bool isField(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("_");
}

// Selectable but not editable, for both the watch table and the history.
QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Quotes a field only when it holds a comma, a quote or a newline, doubling inner quotes: a"b
// becomes "a""b"; plain text passes as UTF-8 bytes.
QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

const QColor OnColour(255, 200, 200);

} // namespace

WatchList::WatchList(QWidget *parent)
    : QWidget(parent), nameEdit(new QLineEdit), addButton(new QPushButton(QStringLiteral("Add"))),
      table(new QTableWidget(0, 4)), historyTable(new QTableWidget(0, 4)),
      exportButton(new QPushButton(QStringLiteral("Export CSV"))),
      clearButton(new QPushButton(QStringLiteral("Clear history"))), messageLabel(new QLabel),
      m_completions(new QStringListModel(this)), m_completer(new QCompleter(m_completions, this))
{
    setObjectName(QStringLiteral("WatchList"));
    setWindowTitle(QStringLiteral("Watch"));
    setAcceptDrops(true);

    nameEdit->setObjectName(QStringLiteral("watchNameEdit"));
    nameEdit->setPlaceholderText(QStringLiteral("Applet.member, or drag a control here with Ctrl"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    nameEdit->setCompleter(m_completer);
    connect(nameEdit, &QLineEdit::returnPressed, this, &WatchList::slot_addTyped);
    connect(addButton, &QPushButton::clicked, this, &WatchList::slot_addTyped);

    table->setObjectName(QStringLiteral("watchTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"),
                                      QStringLiteral("Previous"), QStringLiteral("Changed")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Names are long ("SpiController.SR3[VDS_H1]"): shown whole.
    table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::ResizeToContents);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter handles Delete and Backspace on the selected rows.
    table->installEventFilter(this);
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const int row = table->rowAt(pos.y());
        if (row < 0)
            return;
        QMenu menu;
        QAction *remove = menu.addAction(QStringLiteral("Remove"));
        // Both are taken before exec, since the table may change or the window be destroyed while
        // the menu is open; a name gone by then gives −1, which removeRow ignores.
        const QPointer<WatchList> alive(this);
        const QString name = table->item(row, NameColumn)->text();
        // The menu runs the event loop: the row is found again by its name.
        if (menu.exec(table->viewport()->mapToGlobal(pos)) == remove && alive)
            removeRow(int(names().indexOf(name)));
    });

    historyTable->setObjectName(QStringLiteral("watchHistory"));
    historyTable->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Name"),
                                             QStringLiteral("Description"), QStringLiteral("Event")});
    historyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    historyTable->verticalHeader()->hide();
    historyTable->horizontalHeader()->setStretchLastSection(true);
    // Time, name and description fit their contents; the event column takes the remaining width.
    for (int column = 0; column < 3; ++column)
        historyTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    connect(exportButton, &QPushButton::clicked, this, &WatchList::slot_exportHistory);
    connect(clearButton, &QPushButton::clicked, this, &WatchList::clearHistory);

    messageLabel->setObjectName(QStringLiteral("watchMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->hide();

    auto *addRow = new QHBoxLayout;
    addRow->addWidget(nameEdit, 1);
    addRow->addWidget(addButton);
    auto *top = new QWidget;
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addLayout(addRow);
    topLayout->addWidget(messageLabel);
    topLayout->addWidget(table, 1);

    auto *historyButtons = new QHBoxLayout;
    historyButtons->addWidget(new QLabel(QStringLiteral("Fault history")), 1);
    historyButtons->addWidget(exportButton);
    historyButtons->addWidget(clearButton);
    auto *bottom = new QWidget;
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(historyButtons);
    bottomLayout->addWidget(historyTable, 1);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Polling starts in showEvent and stops in hideEvent.
    m_pollTimer.setInterval(PollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &WatchList::slot_check);
}

WatchList::~WatchList() = default;

void WatchList::setFileChooser(FileChooser chooser)
{
    s_fileChooser = std::move(chooser);
}

// Null applets are dropped; the others are held by QPointer, so an applet destroyed later is
// skipped at each use.
void WatchList::setApplets(const QList<Applet *> &applets)
{
    m_applets.clear();
    for (Applet *applet : applets) {
        if (applet)
            m_applets.append(applet);
    }
    rebuildCompleter();
}

// Lists the names the completer offers: "Applet.var" for a variable, and for a register
// "Applet.reg[]" plus "Applet.reg[field]" for each named field.
QStringList WatchList::candidateNames() const
{
    QStringList out;
    for (const QPointer<Applet> &applet : m_applets) {
        if (!applet)
            continue;
        const QString prefix = applet->objectName() + QLatin1Char('.');
        for (const QString &name : applet->parameterNames()) {
            const ParameterEntry *entry = applet->parameter(name);
            if (!entry)
                continue;
            if (!entry->reg) {
                out.append(prefix + name);
                continue;
            }
            out.append(prefix + name + QLatin1String("[]"));
            QString last;
            for (int i = 0; i < entry->reg->size(); ++i) {
                const QString field = entry->reg->bitAt(i)->name;
                // A field spanning several adjacent bits is listed once by comparing with the
                // previous bit; the contains check also drops a field name met again further on.
                if (isField(field) && field != last && !out.contains(prefix + name + '[' + field + ']'))
                    out.append(prefix + name + QLatin1Char('[') + field + QLatin1Char(']'));
                last = field;
            }
        }
    }
    return out;
}

void WatchList::rebuildCompleter()
{
    m_completions->setStringList(candidateNames());
}

// Fills watch from "Applet.member", "Applet.member[]", "Applet.member[hi:lo]", "Applet.member[n]"
// or "Applet.member[field]"; on failure it returns false with a message in error and watch may be
// partly filled.
bool WatchList::resolve(const QString &text, Watch &watch, QString &error) const
{
    const QString name = text.trimmed();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // A name with no dot or with the dot first has no applet part.
    if (name.isEmpty() || dot <= 0) {
        error = QStringLiteral("\"%1\" is no name of the form Applet.member").arg(name);
        return false;
    }
    const QString appletName = name.left(dot);
    Applet *applet = nullptr;
    // With no break, the last applet of that name wins when several share it.
    for (const QPointer<Applet> &candidate : m_applets) {
        if (candidate && candidate->objectName() == appletName)
            applet = candidate;
    }
    if (!applet) {
        error = QStringLiteral("\"%1\": there is no window \"%2\"").arg(name, appletName);
        return false;
    }
    // A word, then optionally anything but a closing bracket inside brackets; "Ctl.SR3[VDS_H1]"
    // gives member "SR3" and ref "VDS_H1".
    static const QRegularExpression memberPattern(QStringLiteral("^(\\w+)(?:\\[([^\\]]*)\\])?$"));
    const QRegularExpressionMatch member = memberPattern.match(name.mid(dot + 1));
    const ParameterEntry *entry = member.hasMatch() ? applet->parameter(member.captured(1)) : nullptr;
    if (!entry) {
        error = QStringLiteral("\"%1\": %2 has no register or variable of that name").arg(name, appletName);
        return false;
    }
    const QString parameter = member.captured(1);
    watch.applet = applet;
    if (entry->var) {
        // Even empty brackets count as captured, so "App.var[]" is refused too.
        if (member.hasCaptured(2)) {
            error = QStringLiteral("\"%1\": the variable %2 has no bits").arg(name, parameter);
            return false;
        }
        watch.name = appletName + QLatin1Char('.') + parameter;
        watch.var = entry->var;
        return true;
    }

    // A bare register name is the whole register.
    Register *reg = entry->reg;
    // An empty ref also comes from a name without brackets, so "App.R" and "App.R[]" both become
    // "App.R[]" and the duplicate check in addName catches either form.
    const QString ref = member.captured(2).trimmed();
    static const QRegularExpression rangePattern(QStringLiteral("^(\\d+)(?::(\\d+))?$"));
    const QRegularExpressionMatch range = rangePattern.match(ref);
    QList<int> bits;
    if (ref.isEmpty()) {
        for (int i = 0; i < reg->size(); ++i)
            bits.append(i);
    } else if (range.hasMatch()) {
        // Digits only, so a failed conversion is a number too large.
        bool okLo = false;
        bool okHi = true;
        int lo = range.captured(1).toInt(&okLo);
        int hi = range.hasCaptured(2) ? range.captured(2).toInt(&okHi) : lo;
        // Either order is taken: "3:0" and "0:3" both give bits 0 to 3, and "5" alone gives bit 5.
        if (lo > hi)
            std::swap(lo, hi);
        // At most 32 bits, since readValue packs them into a quint32: "31:0" passes, "32:0" fails,
        // as does any bit beyond the register's size.
        if (!okLo || !okHi || hi >= reg->size() || hi - lo >= 32) {
            error = QStringLiteral("\"%1\": %2 has bits 0 to %3, at most 32 at a time")
                        .arg(name, parameter)
                        .arg(reg->size() - 1);
            return false;
        }
        for (int i = lo; i <= hi; ++i)
            bits.append(i);
    } else {
        // A field's bits need not be adjacent; every bit with that name is taken.
        for (int i = 0; i < reg->size(); ++i) {
            if (reg->bitAt(i)->name == ref)
                bits.append(i);
        }
        // "_" names unnamed gaps, so it is refused even when bits carry that name.
        if (bits.isEmpty() || !isField(ref)) {
            error = QStringLiteral("\"%1\": %2 has no field \"%3\"").arg(name, parameter, ref);
            return false;
        }
    }
    // The name keeps ref as typed after trimming, so "[0:3]" and "[3:0]" are different names for
    // the same bits.
    watch.name = appletName + QLatin1Char('.') + parameter + QLatin1Char('[') + ref + QLatin1Char(']');
    watch.reg = reg;
    watch.bits = bits;
    // Only such registers get fields, and only they write history; bits of the same name that
    // follow each other form one field, described by the bit's description or else its name.
    if (isStatusRegister(reg->name())) {
        for (int i : std::as_const(bits)) {
            const RegisterBit *bit = reg->bitAt(i);
            if (!isField(bit->name))
                continue;
            if (watch.fields.isEmpty() || watch.fields.last().name != bit->name)
                watch.fields.append(
                    {bit->name, bit->description.isEmpty() ? bit->name : bit->description, {}});
            watch.fields.last().bits.append(i);
        }
    }
    return true;
}

// Variables show as text or a number with six significant digits; a register shows the chosen bits
// packed from bit 0 up: bits 4 to 7 with bits 5 and 7 set read 0b1010, that is 10.
QString WatchList::readValue(const Watch &watch)
{
    // Straight from the bits and values: a read through the register would
    // announce itself and could ask its window for the board.
    if (watch.var) {
        if (watch.var->type() == Variable::String)
            return QString::fromLatin1(watch.var->text());
        return QString::number(watch.var->value(), 'g', 6);
    }
    if (!watch.reg)
        return QString();
    quint32 value = 0;
    for (int k = 0; k < watch.bits.size() && k < 32; ++k) {
        const RegisterBit *bit = watch.reg->bitAt(watch.bits.at(k));
        if (bit && bit->value)
            value |= 1u << k;
    }
    return QString::number(value);
}

bool WatchList::addName(const QString &name, QString *error)
{
    Watch watch;
    QString reason;
    // resolve leaves reason empty on success, so one non-empty reason covers both failures.
    if (resolve(name, watch, reason) && names().contains(watch.name))
        reason = QStringLiteral("\"%1\" is watched already").arg(watch.name);
    if (!reason.isEmpty()) {
        showMessage(reason, true);
        if (error)
            *error = reason;
        return false;
    }
    watch.shown = readValue(watch);
    // What is on when it is added is shown, but nobody saw it come on.
    for (Field &field : watch.fields) {
        for (int i : std::as_const(field.bits))
            field.on = field.on || watch.reg->bit(i);
    }
    // UniqueConnection keeps one connection when several watches share a register or variable.
    if (watch.reg)
        connect(watch.reg, &Register::signal_updateSet, this, &WatchList::slot_check, Qt::UniqueConnection);
    if (watch.var)
        connect(watch.var, &Variable::signal_updateSet, this, &WatchList::slot_check, Qt::UniqueConnection);
    m_watches.append(watch);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, NameColumn, readOnlyItem(watch.name));
    table->setItem(row, ValueColumn, readOnlyItem(watch.shown));
    table->setItem(row, PreviousColumn, readOnlyItem(QString()));
    table->setItem(row, ChangedColumn, readOnlyItem(QString()));
    updateRowColour(row);
    // A successful add hides any earlier error.
    showMessage(QString(), false);
    emit signal_namesChanged();
    return true;
}

// Ignores rows out of range, such as −1 from a name that is no longer watched.
void WatchList::removeRow(int row)
{
    if (row < 0 || row >= m_watches.size())
        return;
    m_watches.removeAt(row);
    table->removeRow(row);
    emit signal_namesChanged();
}

QStringList WatchList::names() const
{
    QStringList out;
    for (const Watch &watch : m_watches)
        out.append(watch.name);
    return out;
}

// Compares each watch's freshly read text with the one shown; only rows whose text changed move
// Value to Previous, get a time stamp and have their fields checked, so a field that flips and
// flips back between two checks leaves no trace.
void WatchList::slot_check()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int row = 0; row < m_watches.size(); ++row) {
        Watch &watch = m_watches[row];
        const QString value = readValue(watch);
        if (value == watch.shown)
            continue;
        table->item(row, PreviousColumn)->setText(watch.shown);
        table->item(row, ValueColumn)->setText(value);
        table->item(row, ChangedColumn)->setText(now.toString(TimeFormat));
        watch.shown = value;
        const QString appletName = watch.applet ? watch.applet->objectName() : QString();
        for (Field &field : watch.fields) {
            bool on = false;
            for (int i : std::as_const(field.bits))
                on = on || (watch.reg && watch.reg->bit(i));
            // Only a change of a field's state, on or off, adds a history row.
            if (on == field.on)
                continue;
            field.on = on;
            // The logged name is the applet, the register's own name and the field, whatever form
            // was typed.
            addEvent(now, QStringLiteral("%1.%2[%3]").arg(appletName, watch.reg->name(), field.name),
                     field.description, on);
        }
        updateRowColour(row);
    }
}

// The row is coloured while any of its fields is on; watches without fields never are.
void WatchList::updateRowColour(int row)
{
    bool on = false;
    for (const Field &field : std::as_const(m_watches.at(row).fields))
        on = on || field.on;
    for (int column = 0; column < table->columnCount(); ++column)
        table->item(row, column)->setBackground(on ? QBrush(OnColour) : QBrush());
}

void WatchList::addEvent(const QDateTime &time, const QString &name, const QString &description, bool on)
{
    m_history.append({time, name, description, on});
    const int row = historyTable->rowCount();
    historyTable->insertRow(row);
    const QStringList texts = {time.toString(TimeFormat), name, description,
                               on ? QStringLiteral("came on") : QStringLiteral("went off")};
    for (int column = 0; column < texts.size(); ++column) {
        QTableWidgetItem *item = readOnlyItem(texts.at(column));
        if (on)
            item->setBackground(OnColour);
        historyTable->setItem(row, column, item);
    }
    // Appending one row at a time keeps at most MaxHistory rows, dropping the oldest from both the
    // list and the table.
    if (m_history.size() > MaxHistory) {
        m_history.removeFirst();
        historyTable->removeRow(0);
    }
    historyTable->scrollToBottom();
}

void WatchList::clearHistory()
{
    m_history.clear();
    historyTable->setRowCount(0);
}

// One header line, then one line per event in order; time, quoted fields as csvField makes them,
// and "came on" or "went off".
QByteArray WatchList::historyCsv(const QList<Event> &events)
{
    QByteArray out = QByteArrayLiteral("time,name,description,event\n");
    for (const Event &event : events) {
        // With its offset the stamp names one instant, also across a change
        // of daylight saving time.
        const QDateTime stamped = event.time.toOffsetFromUtc(event.time.offsetFromUtc());
        out += stamped.toString(Qt::ISODateWithMs).toLatin1() + ',' + csvField(event.name) + ',' +
               csvField(event.description) + ',' + (event.on ? "came on" : "went off") + '\n';
    }
    return out;
}

bool WatchList::exportHistory(const QString &path, QString *error) const
{
    return SafeFile::save(path, historyCsv(m_history), error);
}

void WatchList::slot_exportHistory()
{
    const QString caption = QStringLiteral("Export fault history");
    const QString filter = QStringLiteral("CSV files (*.csv)");
    const QPointer<WatchList> alive(this);
    // The default name carries the current date and time, so each export suggests a new file.
    QString path =
        s_fileChooser
            ? s_fileChooser(caption, filter)
            : QFileDialog::getSaveFileName(
                  this, caption,
                  QStringLiteral("fault-history-%1.csv")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
                  filter);
    // The dialog ran the event loop: the window may be gone.
    if (!alive || path.isEmpty())
        return;
    // A name without a suffix gets ".csv"; one with any suffix is kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".csv");
    QString error;
    if (exportHistory(path, &error))
        showMessage(QStringLiteral("Fault history written to %1").arg(path), false);
    else
        showMessage(error, true);
}

void WatchList::slot_addTyped()
{
    // The text stays for correction when it is refused.
    if (addName(nameEdit->text()))
        nameEdit->clear();
}

void WatchList::showMessage(const QString &text, bool error)
{
    messageLabel->setText(text);
    messageLabel->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
    messageLabel->setVisible(!text.isEmpty());
}

// Takes the text before " #" as the name; text without " #", or whose part from " #" ends in
// ":run", gives an empty string, which the drag handlers refuse.
QString WatchList::nameFromMime(const QMimeData *mime)
{
    if (!mime || !mime->hasText())
        return QString();
    const QString text = mime->text();
    const qsizetype mark = text.indexOf(QLatin1String(" #"));
    // A button's drag names a function, which has no value to watch.
    if (mark < 0 || text.mid(mark).endsWith(QLatin1String(":run")))
        return QString();
    return text.left(mark).trimmed();
}

void WatchList::dragEnterEvent(QDragEnterEvent *event)
{
    // Only a drag that yields a name is accepted, so others show no drop cursor.
    if (!nameFromMime(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void WatchList::dropEvent(QDropEvent *event)
{
    const QString name = nameFromMime(event->mimeData());
    if (name.isEmpty())
        return;
    event->acceptProposedAction();
    addName(name);
}

bool WatchList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            QList<int> rows;
            for (const QModelIndex &index : table->selectionModel()->selectedRows())
                rows.append(index.row());
            // Rows go from the highest down, so each removal leaves the lower indices still to
            // remove in place: rows 1 and 3 are removed as 3, then 1.
            std::sort(rows.begin(), rows.end(), std::greater<int>());
            for (int row : std::as_const(rows))
                removeRow(row);
            // The key is used up even with nothing selected.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WatchList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches changes made while hidden that no update signal reported, before the poll's first
    // tick.
    slot_check();
    m_pollTimer.start();
}

void WatchList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The update signals of the watched registers and variables still call slot_check while
    // hidden.
    m_pollTimer.stop();
}
