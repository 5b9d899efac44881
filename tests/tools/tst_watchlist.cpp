/*
 * Exercises WatchList, the panel that lists registers, register fields, bit ranges and variables
 * from the device windows and logs status bits going on and off. A Fixture builds one RegisterMap,
 * two Probe windows that register parts of it, and a WatchList given those windows. Tests add
 * names by typing, by calling addName or by dropping a control's drag data, then write the model
 * and read the table cells, the row highlight and the event history. Later tests export the
 * history to CSV through a replaceable file chooser and, with BenchFixture, watch the same fault
 * events raised by the simulated board.
 */
#include "applets/board.h"
#include "chip/registermap.h"
#include "controls/checkbox.h"
#include "controls/pushbutton.h"
#include "model/register.h"
#include "model/variable.h"
#include "testfiles.h"
#include "tools/watchlist.h"

#include "benchfixture.h"

#include <QAbstractItemModel>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A window with the chip's registers or the board's variables, as the
// device windows register them.
class Probe : public Applet
{
public:
    // Each name is looked up in the shared map and registered under that same name.
    Probe(const QString &name, RegisterMap &map, const QStringList &registers, const QStringList &variables)
    {
        setObjectName(name);
        for (const QString &r : registers)
            addRegister(r, map.reg(r));
        for (const QString &v : variables)
            addVariable(v, map.var(v));
    }
    // Nothing here asks the probe to run anything; it answers false to any request.
    QVariant run(const QString &, const QVariant &) override { return false; }
};

// Members are built in declaration order, so map exists before the probes look names up in it, and
// watch, which is given pointers to both probes, is destroyed before them.
struct Fixture
{
    // spi offers only CR0, SR0 and SR3 and board only ADC_Result1, so any other register or
    // variable is unknown to the watch list.
    Fixture() : spi("SpiController", map, {"CR0", "SR0", "SR3"}, {}), board("Board", map, {}, {"ADC_Result1"})
    {
        watch.setApplets({&spi, &board});
        watch.resize(600, 500);
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = watch.table->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // A row counts as highlighted when its first cell has any background brush set.
    bool highlighted(int row) const { return watch.table->item(row, 0)->background().style() != Qt::NoBrush; }
    // Each event becomes "name|description|came on" or "name|description|went off", the form the
    // data tables spell out.
    QStringList history() const
    {
        QStringList out;
        for (const WatchList::Event &e : watch.history())
            out.append(e.name + '|' + e.description + '|' + (e.on ? "came on" : "went off"));
        return out;
    }
    // Types as a user would and presses Return; success means exactly one row was added, so a
    // refusal reads as false.
    bool typeName(const QString &name)
    {
        watch.nameEdit->clear();
        QTest::keyClicks(watch.nameEdit, name);
        const int rows = watch.table->rowCount();
        QTest::keyClick(watch.nameEdit, Qt::Key_Return);
        return watch.table->rowCount() == rows + 1;
    }
    Register *reg(const QString &name) const { return map.reg(name); }

    RegisterMap map;
    Probe spi;
    Probe board;
    WatchList watch;
};

// Matches the hh:mm:ss.zzz text of the changed column: two digits per field and three for the
// milliseconds.
bool isTime(const QString &text)
{
    static const QRegularExpression pattern("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$");
    return pattern.match(text).hasMatch();
}

} // namespace

class tst_WatchList : public QObject
{
    Q_OBJECT

private slots:
    // The chooser is static and exportHistory installs a lambda that captures its locals by
    // reference; clearing it after every test keeps that lambda from being called once those
    // locals are gone.
    void cleanup() { WatchList::setFileChooser(nullptr); }
    void addByName_data();
    void addByName();
    void completion();
    void dropControl_data();
    void dropControl();
    void removeWithDelete();
    void valuesFollowModel_data();
    void valuesFollowModel();
    void statusBits_data();
    void statusBits();
    void exportHistory_data();
    void exportHistory();
    void overloadFromSimulatedBoard();
};

void tst_WatchList::addByName_data()
{
    QTest::addColumn<QStringList>("before"); // added first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("row");     // the name listed, empty when refused
    QTest::addColumn<QString>("message"); // part of the refusal
    QTest::addColumn<QString>("value");

    QTest::newRow("variable") << QStringList() << "Board.ADC_Result1"
                              << "Board.ADC_Result1"
                              << ""
                              << "0";
    QTest::newRow("field") << QStringList() << "SpiController.SR3[VDS_L1]"
                           << "SpiController.SR3[VDS_L1]"
                           << ""
                           << "0";
    // Spaces around the name are dropped and a bit range keeps its high:low form.
    QTest::newRow("bit range") << QStringList() << " SpiController.CR0[9:7] "
                               << "SpiController.CR0[9:7]"
                               << ""
                               << "0";
    // A register named without brackets is listed as the whole register, with empty brackets.
    QTest::newRow("bare register is all of it") << QStringList() << "SpiController.SR3"
                                                << "SpiController.SR3[]"
                                                << ""
                                                << "0";
    QTest::newRow("no window") << QStringList() << "Nobody.SR3"
                               << ""
                               << "no window \"Nobody\""
                               << "";
    QTest::newRow("no register") << QStringList() << "SpiController.SR9"
                                 << ""
                                 << "no register or variable"
                                 << "";
    QTest::newRow("no such field") << QStringList() << "SpiController.SR3[VDS_X9]"
                                   << ""
                                   << "no field \"VDS_X9\""
                                   << "";
    // An underscore, the name of unnamed bits, is not accepted as a field.
    QTest::newRow("a gap is no field") << QStringList() << "SpiController.SR3[_]"
                                       << ""
                                       << "no field"
                                       << "";
    // SR3 has twelve bits, 0 to 11, so bit 12 is refused with the valid range in the message.
    QTest::newRow("bit beyond the register") << QStringList() << "SpiController.SR3[12]"
                                             << ""
                                             << "bits 0 to 11"
                                             << "";
    QTest::newRow("bits of a variable") << QStringList() << "Board.ADC_Result1[0]"
                                        << ""
                                        << "has no bits"
                                        << "";
    // A name without a dot is refused with a hint of the expected Applet.member form.
    QTest::newRow("no window named") << QStringList() << "SR3"
                                     << ""
                                     << "Applet.member"
                                     << "";
    // The bare register name and its bracketed form are the same entry, so the second add counts
    // as a duplicate.
    QTest::newRow("twice") << QStringList{"SpiController.SR3[]"} << "SpiController.SR3"
                           << ""
                           << "watched already"
                           << "";
}

void tst_WatchList::addByName()
{
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QString, row);
    QFETCH(QString, message);
    QFETCH(QString, value);

    Fixture f;
    f.watch.show();
    for (const QString &name : before)
        QVERIFY(f.watch.addName(name));
    // Taken before typing, so an accepted name must appear as exactly one new row at the end.
    const QStringList names = f.watch.names();
    const bool added = f.typeName(typed);
    QCOMPARE(added, !row.isEmpty());
    if (added) {
        QCOMPARE(f.watch.names(), names + QStringList{row});
        const int last = f.watch.table->rowCount() - 1;
        QCOMPARE(f.cell(last, WatchList::NameColumn), row);
        QCOMPARE(f.cell(last, WatchList::ValueColumn), value);
        // A new row has no previous value yet; the item must exist with empty text.
        QCOMPARE(f.cell(last, WatchList::PreviousColumn), QString());
        QVERIFY(f.watch.nameEdit->text().isEmpty());
        QVERIFY(f.watch.messageLabel->isHidden());
    } else {
        // Nothing added, and what was typed stays to be mended.
        QCOMPARE(f.watch.names(), names);
        QCOMPARE(f.watch.nameEdit->text(), typed);
        QVERIFY(f.watch.messageLabel->isVisible());
        QVERIFY2(f.watch.messageLabel->text().contains(message), qPrintable(f.watch.messageLabel->text()));
    }
}

void tst_WatchList::completion()
{
    Fixture f;
    f.watch.show();
    // The candidates hold every register as a whole, each named field and each variable, but no
    // unnamed gap, and each name only once.
    const QStringList names = f.watch.candidateNames();
    for (const char *name :
         {"SpiController.SR3[]", "SpiController.SR3[VDS_L1]", "SpiController.CR0[SRA]", "Board.ADC_Result1"})
        QVERIFY2(names.contains(name), name);
    QVERIFY(!names.contains("SpiController.SR3[_]"));
    QCOMPARE(names.filter("SpiController.SR3[VDS_H4]").size(), 1);

    // A part of the name, in any case, offers the names that contain it.
    QTest::keyClicks(f.watch.nameEdit, "vds_h4");
    QCompleter *completer = f.watch.nameEdit->completer();
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QString("SpiController.SR3[VDS_H4]"));
}

void tst_WatchList::dropControl_data()
{
    QTest::addColumn<QString>("control"); // "check box", "button" or a plain text to drop
    QTest::addColumn<QString>("added");   // empty when the drop is refused

    QTest::newRow("check box of a status bit") << "check box"
                                               << "SpiController.SR3[0]";
    QTest::newRow("button names a function") << "button"
                                             << "";
    QTest::newRow("plain text") << "SpiController.SR3[1]"
                                << "";
}

void tst_WatchList::dropControl()
{
    QFETCH(QString, control);
    QFETCH(QString, added);

    Fixture f;
    // The drag carries what a Ctrl drag from the device window carries.
    auto *box = new CustomControls::CheckBox(&f.spi);
    // The check box's name ties it to SR3 bit 0, which the drop turns into SpiController.SR3[0]
    // with the window's name in front.
    box->setObjectName("cbSR3_0");
    auto *button = new CustomControls::PushButton(&f.spi);
    button->setObjectName("pbSpiController_ReadSR3");
    QMimeData mime;
    if (control == "check box" || control == "button") {
        CustomControls::UniversalControl *source = box;
        // A check box offers get and set script code, a button only run code; the watch list takes
        // the first and turns away the second.
        int flags = CustomControls::UniversalControl::ScriptGet | CustomControls::UniversalControl::ScriptSet;
        if (control == "button") {
            source = button;
            flags = CustomControls::UniversalControl::ScriptRun;
        }
        // Every custom format of the snippet goes into the mime data beside its text, as a real
        // drag would carry it.
        const auto snippet = source->scriptSnippet(flags);
        for (const auto &format : snippet.formats)
            mime.setData(format.first, format.second);
        mime.setText(snippet.text);
    } else {
        // Text alone is refused even though it names a real bit, so acceptance rests on what the
        // mime data carries beyond its text.
        mime.setText(control);
    }
    f.watch.show();
    // Waiting until the window is exposed lets the table lay out, so the viewport centre used
    // below lies inside it.
    QVERIFY(QTest::qWaitForWindowExposed(&f.watch));

    const QPoint at = f.watch.table->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&f.watch, &enter);
    // The decision is made at drag enter; a drop is sent only when that was accepted, as in a real
    // drag.
    QCOMPARE(enter.isAccepted(), !added.isEmpty());
    if (enter.isAccepted()) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(&f.watch, &drop);
    }
    QCOMPARE(f.watch.names(), added.isEmpty() ? QStringList() : QStringList{added});
}

void tst_WatchList::removeWithDelete()
{
    Fixture f;
    f.watch.show();
    for (const char *name : {"SpiController.SR3[VDS_L1]", "Board.ADC_Result1", "SpiController.SR0[]"})
        QVERIFY(f.watch.addName(name));
    // Row 1 is Board.ADC_Result1, the middle entry; deleting it moves SpiController.SR0[] up to
    // row 1.
    f.watch.table->selectRow(1);
    f.watch.table->setFocus();
    QTest::keyClick(f.watch.table, Qt::Key_Delete);
    QCOMPARE(f.watch.names(), (QStringList{"SpiController.SR3[VDS_L1]", "SpiController.SR0[]"}));
    // The rows left go on following their own values.
    f.reg("SR0")->set(QStringLiteral("SR0[UVF]"), 1u);
    // UVF is bit 5 of SR0, so the whole register reads 32 in the row that moved, while the SR3
    // field in row 0 stays 0.
    QCOMPARE(f.cell(1, WatchList::ValueColumn), QString::number(1u << 5));
    QCOMPARE(f.cell(0, WatchList::ValueColumn), "0");
}

void tst_WatchList::valuesFollowModel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("write");     // reference=value, or a variable's name=value
    QTest::addColumn<bool>("announced");    // written as the model announces it
    QTest::addColumn<QStringList>("cells"); // value, previous; empty: no change seen

    QTest::newRow("variable") << "Board.ADC_Result1"
                              << "ADC_Result1=0.75" << true << QStringList{"0.75", "0"};
    // SRA occupies CR0 bits 9 to 7, so writing 5 to that range reads back as 5 in the field row.
    QTest::newRow("field of a register") << "SpiController.CR0[SRA]"
                                         << "CR0[9:7]=5" << true << QStringList{"5", "0"};
    QTest::newRow("other bits of the register") << "SpiController.CR0[SRA]"
                                                << "CR0[0]=1" << true << QStringList();
    // Only the timer finds a write the model does not announce.
    QTest::newRow("unannounced bit") << "SpiController.SR3[]"
                                     << "SR3[4]=1" << false << QStringList{"16", "0"};
}

void tst_WatchList::valuesFollowModel()
{
    QFETCH(QString, name);
    QFETCH(QString, write);
    QFETCH(bool, announced);
    QFETCH(QStringList, cells);

    Fixture f;
    f.watch.show();
    QVERIFY(f.watch.addName(name));
    // The write is split at '=' into a target, such as CR0[9:7] or ADC_Result1, and the value
    // text.
    const QString target = write.section('=', 0, 0);
    const QString value = write.section('=', 1);
    const QTime before = QTime::currentTime();
    // A variable name is tried first; anything else is a register reference whose register name
    // comes from parameterNameOf.
    if (Variable *var = f.map.var(target)) {
        QVERIFY(var->setValue(value.toDouble(), ORIGIN_FORCED));
    } else if (announced) {
        QVERIFY(f.reg(Applet::parameterNameOf(target))->set(target, value.toUInt()));
    } else {
        // From SR3[4] this takes "4]" after the bracket and drops the closing one, giving bit 4;
        // setBit is the write the model does not announce.
        const int bit = target.section('[', 1).chopped(1).toInt();
        f.reg(Applet::parameterNameOf(target))->setBit(bit, value.toUInt() != 0);
    }
    // Writing bits outside the watched field must leave the row alone: no change time and the
    // value still 0, even after pending events have run.
    if (cells.isEmpty()) {
        QCoreApplication::processEvents();
        QCOMPARE(f.cell(0, WatchList::ChangedColumn), QString());
        QCOMPARE(f.cell(0, WatchList::ValueColumn), "0");
        return;
    }
    // An announced write shows at once, without an event loop turn; the retried compare after it
    // also covers the unannounced write, which waits for the timer.
    if (announced)
        QCOMPARE(f.cell(0, WatchList::ValueColumn), cells.at(0));
    QTRY_COMPARE(f.cell(0, WatchList::ValueColumn), cells.at(0));
    QCOMPARE(f.cell(0, WatchList::PreviousColumn), cells.at(1));
    const QString changed = f.cell(0, WatchList::ChangedColumn);
    QVERIFY2(isTime(changed), qPrintable(changed));
    const QTime at = QTime::fromString(changed, "hh:mm:ss.zzz");
    // The change time must fall between the moment before the write and now.
    QVERIFY2(at >= before && at <= QTime::currentTime(), qPrintable(changed));

    // A second change moves the first to the previous value.
    if (Variable *var = f.map.var(target))
        QVERIFY(var->setValue(0.5, ORIGIN_FORCED));
    else
        f.reg(Applet::parameterNameOf(target))->set(target, 0u);
    QTRY_COMPARE(f.cell(0, WatchList::PreviousColumn), cells.at(0));
}

void tst_WatchList::statusBits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("writes"); // reference=value, in order
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("highlighted"); // at the end

    // VDS_L1 is SR3 bit 0; each event carries the bit's description from the map.
    QTest::newRow("bit comes on") << "SpiController.SR3[VDS_L1]" << QStringList{"SR3[0]=1"}
                                  << QStringList{"SpiController.SR3[VDS_L1]|LS1 fail - Overload|came on"}
                                  << true;
    QTest::newRow("on and off again") << "SpiController.SR3[VDS_L1]" << QStringList{"SR3[0]=1", "SR3[0]=0"}
                                      << QStringList{"SpiController.SR3[VDS_L1]|LS1 fail - Overload|came on",
                                                     "SpiController.SR3[VDS_L1]|LS1 fail - Overload|went off"}
                                      << false;
    // 9 written to bits 4 to 1 sets register bits 1 and 4, VDS_H1 and VDS_L3, and the events come
    // lower bit first.
    QTest::newRow("two bits of a watched register at once")
        << "SpiController.SR3[]" << QStringList{"SR3[4:1]=9"}
        << QStringList{"SpiController.SR3[VDS_H1]|HS1 fail - Overload|came on",
                       "SpiController.SR3[VDS_L3]|LS3 fail - Overload|came on"}
        << true;
    // The row stays highlighted because VDS_L3 is still on.
    QTest::newRow("one of two on bits goes off")
        << "SpiController.SR3[]" << QStringList{"SR3[4:1]=9", "SR3[1]=0"}
        << QStringList{"SpiController.SR3[VDS_H1]|HS1 fail - Overload|came on",
                       "SpiController.SR3[VDS_L3]|LS3 fail - Overload|came on",
                       "SpiController.SR3[VDS_H1]|HS1 fail - Overload|went off"}
        << true;
    // A write to SR3 raises nothing for a row watching a field of SR0.
    QTest::newRow("another register's bit")
        << "SpiController.SR0[UVF]" << QStringList{"SR3[0]=1"} << QStringList() << false;
    // A bit of CR0 going on raises no event and no highlight.
    QTest::newRow("control register is no status")
        << "SpiController.CR0[HB_EN1]" << QStringList{"CR0[0]=1"} << QStringList() << false;
    // Setting all of SR3's top bits, 11 to 8, raises nothing, as none of them has a name.
    QTest::newRow("gap bits are no fault")
        << "SpiController.SR3[]" << QStringList{"SR3[11:8]=15"} << QStringList() << false;
}

void tst_WatchList::statusBits()
{
    QFETCH(QString, name);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, events);
    QFETCH(bool, highlighted);

    Fixture f;
    f.watch.show();
    QVERIFY(f.watch.addName(name));
    QVERIFY(!f.highlighted(0));
    // Taken before the writes so each event time can be bounded.
    const QDateTime before = QDateTime::currentDateTime();
    for (const QString &write : writes) {
        const QString ref = write.section('=', 0, 0);
        QVERIFY(f.reg(Applet::parameterNameOf(ref))->set(ref, write.section('=', 1).toUInt()));
    }
    // No event loop turn runs between the writes and this check, so the events must be logged as
    // the writes happen.
    QCOMPARE(f.history(), events);
    QCOMPARE(f.highlighted(0), highlighted);
    QCOMPARE(f.watch.historyTable->rowCount(), events.size());
    for (int i = 0; i < events.size(); ++i) {
        const WatchList::Event &e = f.watch.history().at(i);
        QVERIFY(e.time >= before && e.time <= QDateTime::currentDateTime());
        QCOMPARE(f.watch.historyTable->item(i, WatchList::TimeColumn)->text(),
                 e.time.toString("hh:mm:ss.zzz"));
        QCOMPARE(f.watch.historyTable->item(i, WatchList::DescriptionColumn)->text(), e.description);
        // Only what came on stands out.
        QCOMPARE(f.watch.historyTable->item(i, 0)->background().style() != Qt::NoBrush, e.on);
    }

    // What is on when it is added shows, but nobody saw it come on.
    Fixture later;
    // Here the writes happen before anything is watched, so the watch list has nothing to log yet;
    // their results are not checked.
    for (const QString &write : writes) {
        const QString ref = write.section('=', 0, 0);
        later.reg(Applet::parameterNameOf(ref))->set(ref, write.section('=', 1).toUInt());
    }
    QVERIFY(later.watch.addName(name));
    QCOMPARE(later.highlighted(0), highlighted);
    QVERIFY(later.watch.history().isEmpty());
}

void tst_WatchList::exportHistory_data()
{
    QTest::addColumn<QString>("target"); // in a temporary directory
    QTest::addColumn<bool>("written");

    QTest::newRow("new file") << "faults.csv" << true;
    QTest::newRow("suffix added") << "faults" << true;
    QTest::newRow("over an old file") << "old.csv" << true;
    QTest::newRow("missing directory") << "gone/faults.csv" << false;
    QTest::newRow("a directory") << "dir.csv" << false;
}

void tst_WatchList::exportHistory()
{
    QFETCH(QString, target);
    QFETCH(bool, written);

    // The directory holds an old.csv file to overwrite and a directory named dir.csv that cannot
    // be written as a file.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(writeFile(tmp.filePath("old.csv"), "old\n"));
    QVERIFY(QDir(tmp.path()).mkdir("dir.csv"));
    Fixture f;
    f.watch.show();
    QVERIFY(f.watch.addName("SpiController.SR3[]"));
    // Bit 2 of SR3 is VDS_L2; turning it on and then off gives exactly two events to export.
    f.reg("SR3")->set(QStringLiteral("SR3[2]"), 1u);
    f.reg("SR3")->set(QStringLiteral("SR3[2]"), 0u);
    QCOMPARE(f.watch.history().size(), 2);
    const QString path = tmp.filePath(target);
    QString asked;
    // The chooser returns the row's path without a dialog and records the caption it was asked
    // with.
    WatchList::setFileChooser([&](const QString &caption, const QString &) {
        asked = caption;
        return path;
    });
    // The listing taken before the export lets a failed write be checked for leftovers.
    const QStringList before = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QTest::mouseClick(f.watch.exportButton, Qt::LeftButton);
    QCOMPARE(asked, "Export fault history");

    // A name without .csv gets the suffix, so "faults" is written as faults.csv.
    const QString file = path.endsWith(".csv") ? path : path + ".csv";
    // The label shows after a successful write as well as after a failure.
    QCOMPARE(f.watch.messageLabel->isVisible(), true);
    if (!written) {
        // Nothing is left behind, and the reason is shown.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(QFileInfo(tmp.filePath("dir.csv")).isDir());
        QVERIFY2(f.watch.messageLabel->text().contains("Cannot write"),
                 qPrintable(f.watch.messageLabel->text()));
        return;
    }
    // The header, two events and the empty piece after the final newline make four parts.
    const QList<QByteArray> lines = readFile(file).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), "time,name,description,event");
    // Each line starts with an ISO 8601 time with milliseconds and a UTC offset or Z, and that
    // time must parse back to the event's exact time.
    const QRegularExpression stamp(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z),");
    for (int i = 1; i <= 2; ++i) {
        QVERIFY2(stamp.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
        const WatchList::Event &e = f.watch.history().at(i - 1);
        QCOMPARE(QDateTime::fromString(QString::fromUtf8(lines.at(i).split(',').at(0)), Qt::ISODateWithMs),
                 e.time);
    }
    QVERIFY(lines.at(1).endsWith(",SpiController.SR3[VDS_L2],LS2 fail - Overload,came on"));
    QVERIFY(lines.at(2).endsWith(",SpiController.SR3[VDS_L2],LS2 fail - Overload,went off"));
    QCOMPARE(lines.at(3), "");

    // Clearing empties the history; what was written stays.
    QTest::mouseClick(f.watch.clearButton, Qt::LeftButton);
    QVERIFY(f.watch.history().isEmpty());
    QCOMPARE(f.watch.historyTable->rowCount(), 0);
    // The file still holds its three newline-ended lines after the history is cleared.
    QCOMPARE(readFile(file).count('\n'), 3);
}

void tst_WatchList::overloadFromSimulatedBoard()
{
    // 750 mA at the generator's 50 % is over the board's 500 mA limit.
    BenchFixture b({"--overload-above", "500"});
    QVERIFY(b.ok);
    WatchList *watch = b.app->watchList();
    QVERIFY(watch);
    QVERIFY(watch->addName("SpiController.SR3[]"));
    // Kept for the next start.
    QCOMPARE(b.app->settingValue("watch_list").toStringList(), QStringList{"SpiController.SR3[]"});
    auto *board = b.applet<Board>("Board");
    QVERIFY(board);
    // Each step must report success, since a failure here would leave no events to compare.
    QVERIFY(b.app->link()->transact("set PWM0START"));
    QVERIFY(board->run("setActive", QVariant()).toBool());
    QVERIFY(board->run("setForward1", QVariant()).toBool());
    QVERIFY(board->run("refresh", QVariant()).toBool());
    // Forward, the current flows through HS1 and LS3.
    const QStringList on = {"SpiController.SR3[VDS_H1]|HS1 fail - Overload|came on",
                            "SpiController.SR3[VDS_L3]|LS3 fail - Overload|came on"};
    QStringList seen;
    for (const WatchList::Event &e : watch->history())
        seen.append(e.name + '|' + e.description + '|' + (e.on ? "came on" : "went off"));
    QCOMPARE(seen, on);

    // Stopped, the latched bits go once a refresh has read them.
    QVERIFY(board->run("setBrake1", QVariant()).toBool());
    // Up to three refreshes are allowed for the went-off events, stopping as soon as four events
    // are in the history.
    for (int i = 0; i < 3 && watch->history().size() < 4; ++i)
        QVERIFY(board->run("refresh", QVariant()).toBool());
    QCOMPARE(watch->history().size(), 4);
    // Events 2 and 3 are the two bits going off; the order between them is not checked.
    QVERIFY(!watch->history().at(2).on && !watch->history().at(3).on);
}

QTEST_MAIN(tst_WatchList)
#include "tst_watchlist.moc"
