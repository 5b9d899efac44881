/*
 * Runs the board applets against a simulated board and checks what reaches it as text command
 * lines such as "set SPI0CS0DATA=02XXXX ..." or "get AIN5". Each test builds a Bench, whose
 * constructor waits for the start-up status update and then marks the transcript. As a result,
 * sent() holds only the lines the test itself caused, with the watchdog bit of every frame
 * cleared. The helpers framesIn and bridgeWrites reduce those lines to 16-bit SPI frames and to
 * "address:bits" pairs for CR0..CR3, so that a motor sequence can be compared as a short list.
 * Tests drive the applets through run(), through widgets found by object name, or through the
 * local server, and then compare the lines, the register model and the widget states.
 */
#include "app/localserver.h"
#include "applet/boardactions.h"
#include "applets/basic.h"
#include "applets/board.h"
#include "applets/chipid.h"
#include "applets/spicontroller.h"
#include "applets/spiraw.h"
#include "applets/watchdog.h"
#include "asyncclient.h"
#include "benchfixture.h"
#include "boardwait.h"
#include "chip/registermap.h"
#include "controls/realedit.h"
#include "model/register.h"
#include "model/variable.h"
#include "tools/measurements.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// Builds a fresh list of applet objects on each call; Bench hands the function itself to
// BenchFixture, which calls it to create the application's applets.
QList<Applet *> boardApplets()
{
    return {new Basic, new Board, nullptr, new SpiController, new SpiRaw, new WatchDog, new ChipID};
}

// Lines with the watchdog bit (11) of every frame cleared: the raw SPI
// window toggles it frame by frame, so it depends on the history.
QStringList withoutWatchdogBit(const QStringList &lines)
{
    // Non-SPI lines pass through unchanged, so "get" and pin lines keep their place in the list.
    QStringList out;
    for (const QString &line : lines) {
        if (!line.startsWith("set SPI0CS0DATA=")) {
            out.append(line);
            continue;
        }
        QStringList words = line.split(' ');
        for (QString &word : words) {
            if (word.startsWith("SPI0CS0DATA=02")) {
                // The prefix "SPI0CS0DATA=02" is 14 characters, so mid(14) is the four hex digits
                // of the frame; for example 0x1E00 & 0xF7FF gives 0x1600.
                const uint frame = word.mid(14).toUInt(nullptr, 16) & 0xF7FF;
                // Padded back to four digits with leading zeros, so that a cleaned line compares
                // equal to a literal such as defaultChain.
                word = QStringLiteral("SPI0CS0DATA=02%1").arg(frame, 4, 16, QLatin1Char('0'));
            }
        }
        out.append(words.join(' '));
    }
    return out;
}

// The application with the board applets, connected, after the board
// applet's start-up status update has gone out.
struct Bench : BenchFixture
{
    // ok is left false if the fixture failed to connect, or if no "get AINREF" shows up within
    // 3000 ms. That read marks the board applet's start-up status update.
    explicit Bench(const QStringList &simOptions = {}) : BenchFixture(simOptions, QString(), &boardApplets)
    {
        if (ok)
            ok = QTest::qWaitFor([this] { return sim.transcript().contains("get AINREF"); }, 3000);
        // From here on, sent() starts empty, so each test sees only its own traffic.
        markSent();
        // Both lookups go by applet name and yield null if the applet is missing; startUp checks
        // them.
        board = applet<Board>("Board");
        basic = applet<Basic>("Basic");
    }
    // Hides the base version so that every comparison in these tests ignores the watchdog bit.
    QStringList sent() const { return withoutWatchdogBit(BenchFixture::sent()); }
    uint reg(const QString &ref) const
    {
        // Finds the register through the parameter name that Applet::parameterNameOf takes from
        // ref, then reads the part of it that ref selects; for example "CR5A[]" and "DIO[EN]".
        return app->registers()->reg(Applet::parameterNameOf(ref))->get(ref);
    }
    double var(const QString &name) const { return app->registers()->var(name)->value(); }
    Board *board = nullptr;
    Basic *basic = nullptr;
};

// Frames in the lines as they travelled ("set SPI0CS0DATA=02XXXX ...").
QList<quint16> framesIn(const QString &line)
{
    QList<quint16> frames;
    // Only "set" lines carry frames; a "get" line or a pin line gives an empty list.
    if (!line.startsWith("set "))
        return frames;
    // mid(4) drops "set ", and words without the SPI prefix, such as "DIO25=1", are skipped.
    for (const QString &word : line.mid(4).split(' ')) {
        if (word.startsWith("SPI0CS0DATA=02"))
            frames.append(quint16(word.mid(14).toUInt(nullptr, 16)));
    }
    return frames;
}

// Writes to CR0..CR3 as "address:bits", with the half-bridge bits of
// CR0..CR2 and the PWM input selects of CR3.
QStringList bridgeWrites(const QStringList &lines)
{
    QStringList writes;
    for (const QString &line : lines) {
        for (quint16 frame : framesIn(line)) {
            // The top four bits are the register address, so frame 0x2001 is address 2.
            const int address = frame >> 12;
            // Frames for CR4 and above are left out, so the lists compare only bridge and
            // PWM-select writes.
            if (address > 3)
                continue;
            // For example 0x2001 & 0xF gives "2:1", and address 3 with bits 0x044 gives 0x44 &
            // 0x55, shown as "3:44".
            const uint mask = address == 3 ? 0x55 : 0xF;
            // Bits are printed in lower-case hex without padding, which is why the test tables
            // hold "0:a" and "3:44".
            writes.append(QStringLiteral("%1:%2").arg(address).arg(frame & mask, 0, 16));
        }
    }
    return writes;
}

// The single line in which the default configuration goes out as eight frames; the tests look for
// it verbatim among the cleaned lines.
const QString defaultChain =
    "set SPI0CS0DATA=025290 SPI0CS0DATA=0255b9 SPI0CS0DATA=026290 SPI0CS0DATA=0265b9 "
    "SPI0CS0DATA=027290 SPI0CS0DATA=0275b9 SPI0CS0DATA=028290 SPI0CS0DATA=0285b9";

} // namespace

// Each private slot is one QTest case, and a slot ending in _data supplies the rows for the slot
// of the same name without it.
class tst_Board : public QObject
{
    Q_OBJECT

private slots:
    void startUp();
    void functionTable();
    void motorSequences_data();
    void motorSequences();
    void basicRunSequences_data();
    void basicRunSequences();
    void configurations();
    void setLoadedWithoutWorkspace();
    void setFSM_data();
    void setFSM();
    void measurements_data();
    void measurements();
    void currentsFollowMotor();
    void userRunsMotorFromBasicWindow();
    void deviceEnable();
    void automaticRefresh_data();
    void automaticRefresh();
    void clickedActionRunsWhole();
    void readsInFewRoundTrips_data();
    void readsInFewRoundTrips();
    void disconnectRestores();
    void pwmPinState_data();
    void pwmPinState();
    void recording_data();
    void recording();
    void recordingLetsActionsIn();
    void triggerCapturesCrossing();
};

void tst_Board::startUp()
{
    Bench b;
    QVERIFY(b.ok);
    QVERIFY(b.board && b.basic);
    QVERIFY(b.board->windowTitle().endsWith("Board"));
    QVERIFY(b.basic->windowTitle().endsWith("Basic"));
    // The status update: remote mode, default configuration, reference.
    const QStringList lines = withoutWatchdogBit(b.sim.transcript());
    // The last remote-mode line is used, and the default chain must follow it, which checks the
    // order inside the status update.
    const int remote = lines.lastIndexOf("set q913rem=1");
    QVERIFY(remote >= 0);
    QVERIFY(lines.indexOf(defaultChain, remote) > remote);
    QCOMPARE(b.board->adcReference(), quint16(3000));
    // The DIO snapshot taken at start-up; disconnectRestores puts the DIO register back to this
    // value.
    QCOMPARE(b.board->dioSnapshot(), 1u);
    // The basic window shows itself, and its slider drives the duty.
    QVERIFY(b.basic->windowAction()->isChecked());
    auto *slider = b.basic->findChild<QSlider *>("hsPWM1_Duty");
    QVERIFY(slider);
    slider->setValue(30);
    // The slider writes the variable directly; no board round trip is needed for the model to
    // follow.
    QCOMPARE(b.var("PWM1_DUTY"), 30.0);
}

void tst_Board::functionTable()
{
    Bench b;
    QVERIFY(b.ok);
    // An empty function name is rejected with false rather than matched.
    QCOMPARE(b.board->run("", QVariant()).toBool(), false);
    QCOMPARE(b.board->functionNames().size(), 27);
    const auto &descriptions = b.board->functionDescriptions();
    // The descriptions are compared as they are stored in the function table.
    QCOMPARE(descriptions.value("setPWM1_Duty"), QString("Sets PWM1 Frequency"));
    QCOMPARE(descriptions.value("setPWM2_Duty"), QString("Sets PWM2 Frequency"));
    QCOMPARE(descriptions.value("setLoaded"), QString("Sets Loaded Configuration saved in UCR reg Values"));
    QCOMPARE(b.basic->run("", QVariant()).toBool(), false);
    QCOMPARE(b.basic->functionNames(), (QStringList{"setBackward1", "setBackward2", "setForward1",
                                                    "setForward2", "setStop1", "setStop2"}));
    QCOMPARE(b.basic->run("nosuch", QVariant()).toBool(), false);

    // Wildcards pick the first match in table order: setStop1.
    QCOMPARE(b.board->run("setStop?", QVariant()).toBool(), true);
    // setStop1 writes CR0 and then CR2, both with cleared bridge bits; these are the same writes
    // as the "stop 1" row of motorSequences.
    QCOMPARE(bridgeWrites(b.sent()), (QStringList{"0:0", "2:0"}));

    // Parameters and unknown names move nothing; only the three names act.
    b.markSent();
    // The first three calls must succeed yet send nothing; only Q913_REMOTE produces traffic.
    QVERIFY(b.board->transfer(Applet::WriteToBoard, "CR0"));
    QVERIFY(b.board->transfer(Applet::WriteToBoard, "nosuch"));
    QVERIFY(b.board->transfer(Applet::ReadFromBoard, "HBConf_Def"));
    QVERIFY(b.sent().isEmpty());
    QVERIFY(b.board->transfer(Applet::WriteToBoard, "Q913_REMOTE"));
    // Writing Q913_REMOTE repeats the start-up pair: remote mode first, then the default chain.
    QCOMPARE(b.sent().value(0), QString("set q913rem=1"));
    QVERIFY(b.sent().contains(defaultChain));
}

void tst_Board::motorSequences_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("framesInOneLine");
    QTest::addColumn<int>("waitMs");

    QTest::newRow("forward 1") << "setForward1" << QStringList{"0:0", "2:1", "1:1", "0:5"} << 1 << 100;
    QTest::newRow("backward 1") << "setBackward1" << QStringList{"0:0", "2:4", "1:4", "0:5"} << 1 << 100;
    QTest::newRow("stop 1") << "setStop1" << QStringList{"0:0", "2:0"} << 1 << 0;
    // Brake rows expect two frames on one "set" line, while the others send one frame per line;
    // the waitMs column is the least time run() may take.
    QTest::newRow("brake 1") << "setBrake1" << QStringList{"2:0", "1:0", "0:0"} << 2 << 50;
    QTest::newRow("forward 2") << "setForward2" << QStringList{"0:0", "2:2", "1:2", "0:a"} << 1 << 100;
    QTest::newRow("backward 2") << "setBackward2" << QStringList{"0:0", "2:8", "1:8", "0:a"} << 1 << 100;
    QTest::newRow("stop 2") << "setStop2" << QStringList{"0:0", "2:0"} << 1 << 0;
    QTest::newRow("brake 2") << "setBrake2" << QStringList{"2:0", "1:0", "0:0"} << 2 << 20;
}

void tst_Board::motorSequences()
{
    QFETCH(QString, function);
    QFETCH(QStringList, writes);
    QFETCH(int, framesInOneLine);
    QFETCH(int, waitMs);

    Bench b;
    QVERIFY(b.ok);
    bool eventRan = false;
    // A zero-delay timer fires only if the event loop turns; if it has fired by the time run()
    // returns, the function's waits processed events rather than blocking.
    QTimer::singleShot(0, b.board, [&eventRan] { eventRan = true; });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(b.board->run(function, QVariant()).toBool(), true);
    // A lower bound on the run's duration; it checks that the sequence's pauses happen, not how
    // long they are.
    QVERIFY(clock.elapsed() >= waitMs);
    // Its waits keep the application responsive.
    if (waitMs > 0)
        QVERIFY(eventRan);

    const QStringList lines = b.sent();
    QCOMPARE(bridgeWrites(lines), writes);
    // The largest number of frames on any single line must equal the row's framesInOneLine.
    int most = 0;
    for (const QString &line : lines)
        most = qMax(most, int(framesIn(line).size()));
    QCOMPARE(most, framesInOneLine);
}

void tst_Board::basicRunSequences_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("lastWrites");
    QTest::addColumn<bool>("bringsUp");

    // Only the tail of the writes is fixed; a run that brings the driver up adds earlier writes
    // whose count is not compared.
    QTest::newRow("forward 1") << "setForward1" << QStringList{"2:1", "3:0", "1:1", "0:5"} << true;
    QTest::newRow("backward 1") << "setBackward1" << QStringList{"2:4", "3:0", "1:4", "0:5"} << true;
    QTest::newRow("forward 2") << "setForward2" << QStringList{"2:2", "3:44", "1:2", "0:a"} << true;
    QTest::newRow("backward 2") << "setBackward2" << QStringList{"2:8", "3:44", "1:8", "0:a"} << true;
    QTest::newRow("stop 1") << "setStop1" << QStringList{"0:0"} << false;
    QTest::newRow("stop 2") << "setStop2" << QStringList{"0:0"} << false;
}

void tst_Board::basicRunSequences()
{
    QFETCH(QString, function);
    QFETCH(QStringList, lastWrites);
    QFETCH(bool, bringsUp);

    Bench b;
    QVERIFY(b.ok);
    QCOMPARE(b.basic->run(function, QVariant()).toBool(), true);
    const QStringList lines = b.sent();
    const QStringList writes = bridgeWrites(lines);
    QVERIFY2(writes.size() >= lastWrites.size(), qPrintable(writes.join(' ')));
    // Compares the last lastWrites.size() entries; the size check above keeps the offset from
    // going negative.
    QCOMPARE(writes.mid(writes.size() - lastWrites.size()), lastWrites);
    if (!bringsUp) {
        // Stop rows must send exactly their writes and must not touch the enable pin.
        QCOMPARE(writes, lastWrites);
        QVERIFY(!lines.contains("set DIO25=1"));
        return;
    }
    // Drivers first, then the default configuration, then the enable pin.
    const QList<quint16> first = framesIn(lines.value(0));
    QCOMPARE(first.size(), 1);
    // The first line is a single CR1 write with bits 9 and 10 (0x600) set; currentsFollowMotor
    // reads the same field as CR1[10:9] == 3.
    QCOMPARE(first.at(0) >> 12, 1);
    QCOMPARE(first.at(0) & 0x600, 0x600);
    const int defaults = lines.indexOf(defaultChain);
    const int enable = lines.indexOf("set DIO25=1");
    QVERIFY(defaults > 0);
    // The index checks hold the order: the driver line at index 0, then the defaults, then
    // DIO25=1.
    QVERIFY2(enable > defaults, qPrintable(lines.join(" | ")));
    QCOMPARE(b.reg("DIO[EN]"), 1u);
    QCOMPARE(b.var("PWM1OnOff"), 1.0);
}

void tst_Board::configurations()
{
    // The simulator option makes it keep chip register values, which getParameter reads back
    // below.
    Bench b({"--chip-registers"});
    QVERIFY(b.ok);
    // The defaults reach the chip although the function reports false.
    QCOMPARE(b.board->run("setDefault", QVariant()), QVariant(false));
    // The defaults are read back as eight SPI reads after being written.
    QCOMPARE(b.sent(),
             (QStringList{defaultChain, "get SPI0CS0DATA SPI0CS0DATA SPI0CS0DATA SPI0CS0DATA SPI0CS0DATA "
                                        "SPI0CS0DATA SPI0CS0DATA SPI0CS0DATA"}));
    QByteArray value;
    QVERIFY(b.app->link()->getParameter("chipCR7A", &value));
    // The read-back values from the simulator are compared as the decimal strings it returns.
    QCOMPARE(value, QByteArray("656"));
    QVERIFY(b.app->link()->getParameter("chipCR8B", &value));
    QCOMPARE(value, QByteArray("1465"));
    QCOMPARE(b.reg("CR6B[]"), 0x5B9u);

    // Loaded: the user copies in loading order, bit 10 choosing the half.
    b.app->registers()->reg("UCR5A")->set("UCR5A[]", 0x7AB);
    b.app->registers()->reg("UCR6B")->set("UCR6B[]", 0x123);
    // The order of the names sets the sending order, so CR6B's frame comes first on the line
    // below.
    b.board->setLoadedNames({"CR6B", "CR5A"});
    b.markSent();
    QCOMPARE(b.board->run("setLoaded", QVariant()), QVariant(false));
    // Traced: 0x7AB has bit 10 set and becomes CR5A 0x3AB in frame 0x53AB; 0x123 becomes CR6B
    // 0x523, with bit 10 set, in frame 0x6523.
    QCOMPARE(b.sent().value(0), QString("set SPI0CS0DATA=026523 SPI0CS0DATA=0253ab"));
    QCOMPARE(b.reg("CR5A[]"), 0x3ABu);
    QCOMPARE(b.reg("CR6B[]"), 0x523u);

    // User: the model's current values, A and B of each pair.
    b.markSent();
    QCOMPARE(b.board->run("setUserConf", QVariant()), QVariant(false));
    // The user chain is the eight-frame default line with the two registers just loaded, CR5A and
    // CR6B, replaced by their new values.
    QCOMPARE(b.sent().value(0), QString("set SPI0CS0DATA=0253ab SPI0CS0DATA=0255b9 SPI0CS0DATA=026290 "
                                        "SPI0CS0DATA=026523 SPI0CS0DATA=027290 SPI0CS0DATA=0275b9 "
                                        "SPI0CS0DATA=028290 SPI0CS0DATA=0285b9"));
}

// "Set User Configuration" before any workspace was loaded sends nothing
// and says why, with no error box.
void tst_Board::setLoadedWithoutWorkspace()
{
    Bench b;
    QVERIFY(b.ok);
    QVERIFY(b.board->loadedNames().isEmpty());
    b.board->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(b.board));
    auto *send = b.board->findChild<QPushButton *>("pbBoard_setLoaded");
    QVERIFY(send && send->isVisible());
    // The answerer records message boxes instead of showing them; it is cleared so that only the
    // click's box is counted.
    b.answerer.clear();
    QTest::mouseClick(send, Qt::LeftButton);
    // QTRY_ polls because the box may come from a queued step after the click returns.
    QTRY_COMPARE(b.answerer.count(), 1);
    QCOMPARE(b.answerer.boxes().at(0).icon, QMessageBox::Information);
    QVERIFY2(b.answerer.texts().at(0).startsWith("No workspace is loaded"),
             qPrintable(b.answerer.texts().at(0)));
    QCOMPARE(b.sent(), QStringList());
}

void tst_Board::setFSM_data()
{
    QTest::addColumn<uint>("fsm");
    QTest::addColumn<uint>("enable");
    QTest::addColumn<QString>("pinCommand");
    QTest::addColumn<uint>("routine");
    QTest::addColumn<bool>("userConfiguration");

    // Fail-safe drives DIO22 high and leaves RoutineEN at 0 without a user chain; normal mode
    // drives it low, sends the user chain, and copies DIO[EN] into RoutineEN.
    QTest::newRow("fail-safe") << 1u << 1u << "set DIO22=1" << 0u << false;
    QTest::newRow("normal, enabled") << 0u << 1u << "set DIO22=0" << 1u << true;
    QTest::newRow("normal, disabled") << 0u << 0u << "set DIO22=0" << 0u << true;
}

void tst_Board::setFSM()
{
    QFETCH(uint, fsm);
    QFETCH(uint, enable);
    QFETCH(QString, pinCommand);
    QFETCH(uint, routine);
    QFETCH(bool, userConfiguration);

    Bench b;
    QVERIFY(b.ok);
    // RoutineEN is zeroed first so the comparison shows what setFSM itself set it to.
    b.app->registers()->reg("RoutineEN")->set("RoutineEN", 0);
    b.app->registers()->reg("FSM")->set("FSM[FSM]", fsm);
    b.app->registers()->reg("DIO")->set("DIO[EN]", enable);
    b.markSent();
    QCOMPARE(b.board->run("setFSM", QVariant()).toBool(), true);
    const QStringList lines = b.sent();
    QCOMPARE(lines.value(0), pinCommand);
    QCOMPARE(b.reg("RoutineEN"), routine);
    // The chip reports the pin in SR0 (read by ReadSR0 or ReadAll).
    QCOMPARE(b.reg("SR0[9]"), fsm);
    bool userChain = false;
    for (const QString &line : lines)
        userChain = userChain || framesIn(line).size() == 8;
    QCOMPARE(userChain, userConfiguration);
}

void tst_Board::measurements_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<bool>("referenceRead");
    QTest::addColumn<int>("reference");
    QTest::addColumn<double>("supply");

    QTest::newRow("reference read") << QStringList{} << true << 3000 << 12.0;
    // The simulator is told to fail AINREF, so getADC_ref reports false, the reference stays 0 and
    // the scaled supply comes out 0.
    QTest::newRow("reference fails") << QStringList{"--error", "AINREF"} << false << 0 << 0.0;
}

void tst_Board::measurements()
{
    QFETCH(QStringList, simOptions);
    QFETCH(bool, referenceRead);
    QFETCH(int, reference);
    QFETCH(double, supply);

    Bench b(simOptions);
    QVERIFY(b.ok);
    // A value of 5.0 is forced first, so the comparison proves getADC overwrote it: about 12 with
    // a reference and 0 without one.
    b.app->registers()->var("ADC_Result4")->setValue(5.0, ORIGIN_FORCED);
    QCOMPARE(b.board->run("getADC_ref", QVariant()).toBool(), referenceRead);
    QCOMPARE(b.board->run("getADC", QVariant()).toBool(), true);
    QCOMPARE(int(b.board->adcReference()), reference);
    QVERIFY2(qAbs(b.var("ADC_Result4") - supply) < 0.1, qPrintable(QString::number(b.var("ADC_Result4"))));
    QCOMPARE(b.var("ADC_Result1"), 0.0);
    QCOMPARE(b.var("ADC_Result2"), 0.0);
    QVERIFY(b.sent().contains("get AINREF"));
    // The reference is read before the supply input, both on success and on failure.
    QVERIFY(b.sent().indexOf("get AINREF") < b.sent().indexOf("get AIN5"));
}

void tst_Board::currentsFollowMotor()
{
    Bench b;
    QVERIFY(b.ok);
    // Starts the simulated PWM generator directly over the link; without it the motor draws no
    // current.
    QVERIFY(b.app->link()->transact("set PWM0START"));
    QVERIFY(b.board->run("setActive", QVariant()).toBool());
    QCOMPARE(b.reg("CR1[10:9]"), 3u);
    QVERIFY(b.board->run("setForward1", QVariant()).toBool());
    QVERIFY(b.board->run("refresh", QVariant()).toBool());
    // 1500 mA at the generator's 50 %.
    QVERIFY2(qAbs(b.var("ADC_Result1") - 0.75) < 0.03, qPrintable(QString::number(b.var("ADC_Result1"))));
    QCOMPARE(b.var("ADC_Result2"), 0.0);
    QVERIFY(b.board->run("setBrake1", QVariant()).toBool());
    QVERIFY(b.board->run("refresh", QVariant()).toBool());
    // After braking, the refreshed Isen 1 reading falls back to exactly zero.
    QCOMPARE(b.var("ADC_Result1"), 0.0);
}

void tst_Board::userRunsMotorFromBasicWindow()
{
    // All seven windows, as a user has them: the slider reaches the board
    // through the half-bridge controller.
    BenchFixture b;
    QVERIFY(b.ok);
    QVERIFY(QTest::qWaitFor([&] { return b.sim.transcript().contains("get AINREF"); }, 3000));
    auto *basic = b.applet<Basic>("Basic");
    auto *board = b.applet<Board>("Board");
    QVERIFY(basic && board);
    basic->show();
    board->show();
    auto *current1 = board->findChild<CustomControls::RealEdit *>("leT10ACM_3");
    QVERIFY(current1);
    // Clicks the window's refresh button and returns the model value, so each reading goes through
    // the same path a user would take.
    const auto isen1 = [&] {
        QTest::mouseClick(board->findChild<QPushButton *>("pbBoard_refresh"), Qt::LeftButton);
        return b.app->registers()->var("ADC_Result1")->value();
    };

    QTest::mouseClick(basic->findChild<QPushButton *>("pbBasic_setForward1"), Qt::LeftButton);
    const double atHalf = isen1();
    QVERIFY2(atHalf > 0.5, qPrintable(QString::number(atHalf)));
    // The line edit shows exactly the model's value after a refresh.
    QCOMPARE(current1->value(), atHalf);

    // Drag the speed slider's handle from the middle to four fifths.
    auto *slider = basic->findChild<QSlider *>("hsPWM1_Duty");
    QVERIFY(QTest::qWaitForWindowExposed(slider));
    b.markSent();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, y));
    // Moves in 8-pixel steps so that the slider gets a stream of drag events rather than a single
    // jump.
    for (int x = slider->width() / 2; x <= slider->width() * 4 / 5; x += 8)
        QTest::mouseMove(slider, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() * 4 / 5, y));
    // More than 65 allows for the handle width and the step size; four fifths of the track is
    // nominally 80.
    QVERIFY2(slider->value() > 65, qPrintable(QString::number(slider->value())));
    QCOMPARE(b.app->registers()->var("PWM1_DUTY")->value(), double(slider->value()));
    bool dutySent = false;
    for (const QString &line : b.sent())
        dutySent = dutySent || (line.startsWith("set PWM") && line.contains("DUTY="));
    QVERIFY2(dutySent, qPrintable(b.sent().join(" | ")));
    const double faster = isen1();
    // Comparing against the earlier reading shows that the higher duty reached the simulated
    // motor.
    QVERIFY2(faster > atHalf + 0.2, qPrintable(QString("%1 -> %2").arg(atHalf).arg(faster)));

    QTest::mouseClick(basic->findChild<QPushButton *>("pbBasic_setStop1"), Qt::LeftButton);
    QCOMPARE(isen1(), 0.0);
    QCOMPARE(current1->value(), 0.0);
    // A zero must still be shown as text, not as a blank field.
    QVERIFY(!current1->text().isEmpty());
}

void tst_Board::deviceEnable()
{
    Bench b;
    QVERIFY(b.ok);
    auto *enable = b.board->findChild<QCheckBox *>("cbEN");
    QVERIFY(enable && enable->isChecked());
    const QStringList greyed = {"pbBoard_setActive", "pbBoard_setStandby", "pbBoard_setDefault",
                                "grMotor1",          "grMotor2",           "grStatus"};
    // The box starts checked, so the first click turns the device off and the second turns it back
    // on.
    for (bool on : {false, true}) {
        b.markSent();
        enable->click();
        QCOMPARE(enable->isChecked(), on);
        QCOMPARE(b.reg("DIO[EN]"), uint(on));
        QCOMPARE(b.sent().value(0), QString(on ? "set DIO25=1" : "set DIO25=0"));
        for (const QString &name : greyed)
            QVERIFY2(b.board->findChild<QWidget *>(name)->isEnabled() == on, qPrintable(name));
        // The loaded-configuration button stays usable in both states, unlike the widgets in the
        // greyed list.
        QVERIFY(b.board->findChild<QWidget *>("pbBoard_setLoaded")->isEnabled());
        QCOMPARE(b.reg("RoutineEN"), uint(on));
        // Enabling reads the status and writes the user configuration again.
        bool userChain = false;
        for (const QString &line : b.sent())
            userChain = userChain || framesIn(line).size() == 8;
        QCOMPARE(userChain, on);
    }
}

void tst_Board::automaticRefresh_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("running");

    QTest::newRow("zero period") << 0 << false;
    QTest::newRow("short period") << 200 << true;
}

void tst_Board::automaticRefresh()
{
    QFETCH(int, period);
    QFETCH(bool, running);

    Bench b;
    QVERIFY(b.ok);
    auto *spin = b.board->findChild<QSpinBox *>("lePeriod");
    auto *box = b.board->findChild<QCheckBox *>("cbAutoRefresh");
    QVERIFY(spin && box);
    QCOMPARE(spin->value(), 2000);
    // The spin box's own minimum would reject 0, so it is lowered to let the zero-period row be
    // tested.
    spin->setMinimum(0);
    spin->setValue(period);
    box->click();
    QCOMPARE(box->isChecked(), running);
    QCOMPARE(b.board->isAutoRefreshing(), running);
    if (running) {
        QTRY_VERIFY(b.sent().count("get Isen1") >= 2);
    } else {
        // Stopped, it reads nothing of its own for several periods.
        QTest::qWait(3 * qMax(period, 100));
        QVERIFY(b.sent().count("get Isen1") < 2);
    }
    if (running) {
        // The box is clicked again to stop the timer, so that it does not run on after the test.
        box->click();
        QVERIFY(!b.board->isAutoRefreshing());
    }
}

// A person's board action runs whole while the board takes its time: the
// refresh ticks and a script's request that come meanwhile run after it,
// and the refreshes do not pile up.
void tst_Board::clickedActionRunsWhole()
{
    Bench b({"--delay", "20"});
    QVERIFY(b.ok);
    b.board->showWindow();
    auto *spin = b.board->findChild<QSpinBox *>("lePeriod");
    auto *box = b.board->findChild<QCheckBox *>("cbAutoRefresh");
    auto *button = b.board->findChild<QPushButton *>("pbBoard_setActive");
    QVERIFY(spin && box && button);
    spin->setMinimum(0);
    // A 10 ms period with a 20 ms simulator delay means ticks keep arriving while the click's
    // action runs.
    spin->setValue(10);
    box->click();
    QTRY_VERIFY(b.sent().count("get AIN5") >= 1);
    // No refresh runs now: they run from the event loop.
    b.markSent();

    // Serve depth is set to 0 while the click runs and restored to 1 after the request completes.
    b.app->server()->setServeDepth(0);
    std::unique_ptr<AsyncClient> request;
    // The callback runs when the board action starts waiting for the board, so the script's
    // request arrives while the click is in progress.
    whenBoardWaits(*b.app->boardActions(), b.board, [&] {
        request = std::make_unique<AsyncClient>(b.app->server()->serverPath(), "run\tBoard.getADC\n");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // Taken right after the click returns; these are the lines of the click alone.
    const QStringList action = b.sent();
    QVERIFY(request && request->sent);
    QTRY_VERIFY_WITH_TIMEOUT(request->done(), 5000);
    b.app->server()->setServeDepth(1);
    // The server's reply to a successful run is the text "i1".
    QCOMPARE(request->reply, QByteArray("i1"));
    box->click();
    QTRY_VERIFY(!b.app->boardActions()->isBusy());
    b.settle();

    // The click's lines, and nothing read in between.
    QVERIFY(action.size() > 4);
    QCOMPARE(action.count("get AINREF"), 0);
    // After it, the ticks that came meanwhile gave one refresh, and the
    // request ran after the refresh: reads by fours, never mixed.
    const QStringList reads =
        b.sent().mid(action.size()).filter(QRegularExpression("^get (AINREF|Isen|AIN5)"));
    QVERIFY(reads.size() >= 8);
    QCOMPARE(reads.size() % 4, 0);
    // Each group of four must be one complete refresh or request read, never interleaved with
    // another.
    for (qsizetype i = 0; i < reads.size(); i += 4)
        QCOMPARE(reads.mid(i, 4), QStringList({"get AINREF", "get Isen1", "get Isen2", "get AIN5"}));
}

// Reads that do not wait for each other's answers share a round trip (the
// board marks each in its transcript); the lines and their order stay those
// of the reads one by one: the four readings, then ReadAll's two lines.
void tst_Board::readsInFewRoundTrips_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("withStatus");
    QTest::addColumn<int>("roundTrips");

    // getADC's four reads share one round trip; refresh adds ReadAll's two status lines in a
    // second trip.
    QTest::newRow("getADC") << "getADC" << false << 1;
    QTest::newRow("refresh") << "refresh" << true << 2;
}

void tst_Board::readsInFewRoundTrips()
{
    QFETCH(QString, function);
    QFETCH(bool, withStatus);
    QFETCH(int, roundTrips);

    Bench b({"--count-round-trips"});
    QVERIFY(b.ok);
    // A presence check of the link may come in between: it is no read.
    const auto split = [](const QStringList &lines, int *trips) {
        *trips = 0;
        // commandLines returns the command lines without link presence checks and counts round
        // trips into trips; trips is reset first because both calls share it.
        return SimBoard::commandLines(lines, trips);
    };
    int trips = 0;
    Applet *spi = b.applet<Applet>("SpiController");
    QVERIFY(spi && spi->run("ReadAll", QVariant()).toBool());
    const QStringList readAll = split(b.sent(), &trips);
    // The two lines of ReadAll form the status part that refresh is expected to append.
    QCOMPARE(readAll.size(), 2);
    b.markSent();

    QVERIFY(b.board->run(function, QVariant()).toBool());
    QStringList expected{"get AINREF", "get Isen1", "get Isen2", "get AIN5"};
    if (withStatus)
        expected += readAll;
    QCOMPARE(split(b.sent(), &trips), expected);
    QCOMPARE(trips, roundTrips);
}

void tst_Board::disconnectRestores()
{
    Bench b;
    QVERIFY(b.ok);
    auto *box = b.board->findChild<QCheckBox *>("cbAutoRefresh");
    box->click();
    QVERIFY(b.board->isAutoRefreshing());
    // The DIO register is changed so that the restore on disconnect can be seen.
    b.app->registers()->reg("DIO")->set("DIO[EN]", 0);
    b.app->registers()->reg("DIO")->set("DIO[PWM1]", 1);
    b.app->disconnectFromBoard();
    QVERIFY(!b.board->isAutoRefreshing());
    QVERIFY(!box->isChecked());
    QCOMPARE(b.reg("DIO[]"), b.board->dioSnapshot());
    // The enable box is shown checked again after the disconnect.
    QCOMPARE(b.board->findChild<QCheckBox *>("cbEN")->isChecked(), true);
}

void tst_Board::pwmPinState_data()
{
    QTest::addColumn<int>("generator");
    QTest::addColumn<double>("onOff");

    QTest::newRow("PWM1 on") << 1 << 1.0;
    QTest::newRow("PWM1 off") << 1 << 0.0;
    QTest::newRow("PWM2 on") << 2 << 1.0;
    QTest::newRow("PWM2 off") << 2 << 0.0;
}

void tst_Board::pwmPinState()
{
    QFETCH(int, generator);
    QFETCH(double, onOff);

    Bench b;
    QVERIFY(b.ok);
    const QString n = QString::number(generator);
    // The other generator's number: 1 gives 2, and 2 gives 1.
    const QString other = QString::number(3 - generator);
    b.app->registers()->var("PWM" + n + "OnOff")->setValue(onOff, ORIGIN_FORCED);
    // The other generator gets the opposite state, so widgets that changed with it would show in
    // the checks below.
    b.app->registers()->var("PWM" + other + "OnOff")->setValue(1.0 - onOff, ORIGIN_FORCED);
    QCOMPARE(b.board->run("setPWM" + n + "_DIO", QVariant()).toBool(), true);
    auto *clock = b.board->findChild<QLabel *>("lblCLK" + n);
    auto *pin = b.board->findChild<QWidget *>("cbPWM" + n + "_DIO");
    QVERIFY(clock && pin);
    QCOMPARE(clock->styleSheet(),
             onOff != 0 ? QString("image: url(:/board/img_signal_clock.png)") : QString());
    // The pin selector can be changed only while its generator is off.
    QCOMPARE(pin->isEnabled(), onOff == 0);
    // The other generator's widgets wait for their own function.
    QVERIFY(b.board->findChild<QLabel *>("lblCLK" + other)->styleSheet().isEmpty());
    QVERIFY(b.board->findChild<QWidget *>("cbPWM" + other + "_DIO")->isEnabled());
}

void tst_Board::recording_data()
{
    QTest::addColumn<QString>("end");
    // Each row names how the recording ends; the test passes a limit only for the row that uses
    // it.
    QTest::newRow("after 25 samples") << "samples";
    QTest::newRow("after 300 ms") << "time";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("board disconnected") << "disconnect";
}

// A recording reads as fast as the board answers, one round trip a sample,
// and ends by its limit, by Stop or with the board; every sample reaches
// the plot and nothing is taken after the end.
void tst_Board::recording()
{
    QFETCH(QString, end);
    Bench b({"--count-round-trips"});
    QVERIFY(b.ok);
    // Each signal_measured emission is one sample; signal_recordingChanged fires once at start and
    // once at the end.
    QSignalSpy measured(b.board, &Board::signal_measured);
    QSignalSpy changed(b.board, &Board::signal_recordingChanged);
    // Counted before the start, so that the log's growth equals the number of samples taken.
    const int plotted = b.app->measurements()->log().size();
    // The first argument is a time limit in milliseconds and the second a sample count; 0 is
    // passed for a limit the row does not use.
    QVERIFY(b.board->startRecording(end == "time" ? 300 : 0, end == "samples" ? 25 : 0));
    if (end == "stop" || end == "disconnect") {
        QTRY_VERIFY(measured.size() >= 10);
        if (end == "stop")
            b.board->stopRecording();
        else
            b.app->disconnectFromBoard();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!b.board->isRecording(), 10000);
    const qsizetype taken = measured.size();
    // After the end, settle gives pending events a chance to run, and the count must stay the
    // same.
    b.settle();
    QCOMPARE(measured.size(), taken);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(b.board->recordedSamples(), qint64(taken));
    QCOMPARE(b.app->measurements()->log().size(), plotted + int(taken));
    if (end == "samples")
        QCOMPARE(taken, qsizetype(25));
    QVERIFY(taken >= 10);
    // The reference once, then three reads a round trip; at most the two
    // samples already in the port's line go out after a stop.
    const QStringList reads = b.sent().filter(QRegularExpression("^(get (AINREF|Isen|AIN5)|<ROUND TRIP>)"));
    QCOMPARE(reads.count("get AINREF"), 1);
    const qsizetype groups = reads.count("get Isen1");
    // Up to two more Isen1 reads than samples are allowed for reads already sent when the
    // recording stopped.
    QVERIFY2(groups >= taken && groups <= taken + 2, qPrintable(QString::number(groups)));
    if (end == "samples")
        QCOMPARE(groups, taken);
    // Walks in steps of four from the first sample: three reads, then either a round-trip marker
    // or the next sample's first read.
    for (qsizetype at = reads.indexOf("get Isen1"); at >= 0 && at + 3 < reads.size(); at += 4) {
        QCOMPARE(reads.mid(at, 3), QStringList({"get Isen1", "get Isen2", "get AIN5"}));
        QVERIFY(reads.at(at + 3) == "<ROUND TRIP>" || reads.at(at + 3) == "get Isen1");
    }
    // The supply is scaled by the reference read with the first sample.
    QVERIFY(qAbs(measured.first().at(2).toDouble() - 12) < 1);
}

// While a recording runs, a click and a script's request run whole between
// samples, and the recording goes on after them.
void tst_Board::recordingLetsActionsIn()
{
    Bench b;
    QVERIFY(b.ok);
    b.board->showWindow();
    auto *button = b.board->findChild<QPushButton *>("pbBoard_setActive");
    QVERIFY(button);
    QSignalSpy measured(b.board, &Board::signal_measured);
    QVERIFY(b.board->startRecording());
    // Five samples first, so the click lands in the middle of the recording.
    QTRY_VERIFY(measured.size() >= 5);
    b.markSent();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!b.app->boardActions()->isBusy());
    const QStringList click = b.sent();
    const qsizetype afterClick = measured.size();
    // Five more samples after the click show that the recording carries on.
    QTRY_VERIFY(measured.size() >= afterClick + 5);
    AsyncClient request(b.app->server()->serverPath(), "run\tBoard.getADC\n");
    QTRY_VERIFY_WITH_TIMEOUT(request.done(), 5000);
    QCOMPARE(request.reply, QByteArray("i1"));
    const qsizetype afterRequest = measured.size();
    QTRY_VERIFY(measured.size() >= afterRequest + 5);
    b.board->stopRecording();

    // The click's lines: no sample read among them.
    const QRegularExpression sample("^get (Isen|AIN5)");
    qsizetype first = -1;
    qsizetype last = -1;
    // first and last are the outermost non-sample lines, marking the span of the click's own
    // commands.
    for (qsizetype i = 0; i < click.size(); ++i) {
        if (!sample.match(click.at(i)).hasMatch()) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    QVERIFY(first >= 0 && last > first);
    // Samples may come before or after the click's lines, but none may appear inside their span.
    QCOMPARE(click.mid(first, last - first + 1).filter(sample), QStringList());
    // The request's reads came as its four, not mixed with samples.
    const QStringList all = b.sent();
    // The last reference read belongs to the request's getADC, because the recording read its
    // reference only once, at its start.
    const qsizetype ref = all.lastIndexOf("get AINREF");
    QVERIFY(ref > 0);
    QCOMPARE(all.mid(ref, 4), QStringList({"get AINREF", "get Isen1", "get Isen2", "get AIN5"}));
}

// Record with a trigger on Isen 1 rising through 0.5 A, then start the
// motor (0.75 A at the generator's 50 %): the recording stops by itself the
// time after the crossing later, and the capture spans the crossing.
void tst_Board::triggerCapturesCrossing()
{
    Bench b;
    QVERIFY(b.ok);
    Measurements *plot = b.app->measurements();
    RecordBar *bar = plot->recordBar;
    bar->triggerCheck->setChecked(true);
    MeasurementTrigger::Settings settings;
    settings.channel = MeasurementTrigger::Isen1;
    settings.edge = MeasurementTrigger::Rising;
    settings.level = 0.5;
    // A 200 ms pre-trigger and a 300 ms post-trigger window; the captured range is checked against
    // these below.
    settings.beforeMs = 200;
    settings.afterMs = 300;
    bar->setTriggerSettings(settings);
    QSignalSpy captured(bar, &RecordBar::signal_captured);
    QTest::mouseClick(bar->recordButton, Qt::LeftButton);
    QTRY_VERIFY(b.board->isRecording());
    QTRY_VERIFY(bar->stateText().startsWith("Waiting for Isen 1 to rise through 0.5 A"));
    // After 100 ms without current the recording must still be waiting for the trigger, not
    // finished.
    QTest::qWait(100);
    QVERIFY(b.board->isRecording());

    QVERIFY(b.app->link()->transact("set PWM0START"));
    QVERIFY(b.board->run("setActive", QVariant()).toBool());
    QVERIFY(b.board->run("setForward1", QVariant()).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!b.board->isRecording(), 10000);
    QCOMPARE(captured.size(), 1);
    // The signal carries the capture start, its end and the trigger time, all in milliseconds.
    const qint64 from = captured.at(0).at(0).toLongLong();
    const qint64 to = captured.at(0).at(1).toLongLong();
    const qint64 at = captured.at(0).at(2).toLongLong();
    QCOMPARE(from, at - 200);
    QCOMPARE(to, at + 300);
    QVERIFY(bar->stateText().startsWith("Captured: triggered at"));
    // The plot holds the capture, cursor A on the crossing.
    QVERIFY(plot->isViewHeld());
    QCOMPARE(plot->viewBegin(), from);
    QCOMPARE(plot->viewEnd(), to);
    QCOMPARE(plot->cursorTime(Measurements::CursorA), at);
    // The first reading at or above the level is the crossing; the ones
    // before it are below, and the recording ran the time after it.
    const MeasurementLog &log = plot->log();
    int crossing = -1;
    // Finds the log entry whose time equals the trigger time; the test expects exactly that sample
    // to be the crossing.
    for (int i = 0; i < log.size() && crossing < 0; ++i) {
        if (log.at(i).msecs == at)
            crossing = i;
    }
    // Index 0 would leave no earlier sample below the level, so the crossing must come later.
    QVERIFY(crossing > 0);
    QVERIFY(log.at(crossing).isen1 >= 0.5);
    QVERIFY(log.at(crossing - 1).isen1 < 0.5);
    QVERIFY(log.last().msecs >= at + 300);
    QVERIFY(bar->recordButton->isEnabled());
}

// Creates the application object and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_Board)
#include "tst_board.moc"
