/*
 * Runs the demo board's panel and its named functions (PWM, operating modes, motors, ADC reads,
 * configuration transfers), found by wildcard name. Board reads go out as "get NAME" link commands
 * batched into one transaction; readingsOf pairs each name with its reply, and the take methods
 * scale the values into the ADC_Result variables, with a complete set emitted through
 * signal_measured. A recording chains asynchronous transactions, at most two in flight, each
 * tagged with m_recordingRun so that replies of an ended run are dropped. wait and record spin a
 * nested event loop bracketed by enterWait and leaveWait. The refresh and status timers defer
 * their work through runInTurn behind a running action.
 */
#include "applets/board.h"

#include "applet/appletcontext.h"
#include "applet/boardactions.h"
#include "applets/motordrive.h"
#include "chip/chipservice.h"
#include "link/controlboard.h"
#include "model/register.h"
#include "model/variable.h"
#include "ui_board.h"

#include <QEventLoop>
#include <QLoggingCategory>

// With QtInfoMsg as the default level, the qCDebug lines below stay silent unless a logging rule
// enables debug output for "hql.board".
Q_LOGGING_CATEGORY(lcBoard, "hql.board", QtInfoMsg)

Board::Board(QWidget *parent) : Applet(parent), ui(new Ui::Board)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Board"));
    setWindowTitle(QStringLiteral("Board"));
    setWindowIcon(QIcon(QStringLiteral(":/board/board.png")));
    ui->csPWM1OnOff->setType(CustomControls::MySwitch::Button);
    ui->csPWM2OnOff->setType(CustomControls::MySwitch::Button);
    fixedWidth = true;
    fixedHeight = true;
}

Board::~Board()
{
    // ui is created in the constructor and owned only by the Board.
    delete ui;
}

bool Board::init()
{
    addRegister(sharedRegister(QStringLiteral("DIO")));
    for (const char *name : {"PWM1OnOff", "PWM1_FREQ", "PWM1_DUTY", "PWM1_DIO", "PWM2OnOff", "PWM2_FREQ",
                             "PWM2_DUTY", "PWM2_DIO"})
        addVariable(sharedVariable(QLatin1String(name)));
    for (const char *name : {"CR0", "CR1", "SR0", "SR3", "NM", "FSM", "UCR5A", "UCR5B", "UCR6A", "UCR6B",
                             "UCR7A", "UCR7B", "UCR8A", "UCR8B"})
        addRegister(sharedRegister(QLatin1String(name)));
    for (const char *name : {"ADC_Result1", "ADC_Result2", "ADC_Result4"})
        addVariable(sharedVariable(QLatin1String(name)));
    // A subset of the registers added above: CR0, CR1, SR0, SR3 and NM are used but not owned.
    setOwnedRegisters({"DIO", "FSM", "UCR5A", "UCR5B", "UCR6A", "UCR6B", "UCR7A", "UCR7B", "UCR8A", "UCR8B"});

    // Taken once at init; onDisconnected writes it back into DIO, so the model returns to this
    // value after each session.
    m_dioSnapshot = regValue(QStringLiteral("DIO[]"));
    // Only a starting value: turning auto refresh on replaces it with the period typed in
    // lePeriod.
    m_refreshTimer.setInterval(1000);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Board::slot_Timer_timeout);
    // onConnected starts it once, 10 ms after a connect, for the first status update.
    m_statusTimer.setSingleShot(true);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        // Like a refresh, it waits for a running action to end.
        runInTurn(QStringLiteral("Board.status"), [this] {
            // completePendingWork or a disconnect may already have cleared the flag, so the status
            // update never runs twice for one connect.
            if (m_statusOwed)
                update_status();
        });
    });
    // Parented to this, so Qt deletes it with the Board.
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early.
    m_delayTimer->setTimerType(Qt::PreciseTimer);
    // Delay_end clears m_delayPending, which ends wait's predicate and lets refresh ticks run
    // again.
    connect(m_delayTimer, &QTimer::timeout, this, &Board::Delay_end);
    return true;
}

bool Board::command(const QByteArray &text)
{
    ControlBoard *board = link();
    // False without a link; otherwise whatever the transaction reports.
    return board && board->transact(text);
}

QList<Board::Reading> Board::readBoardValues(const QStringList &names)
{
    QList<LinkCommand> commands;
    for (const QString &name : names)
        commands.append(LinkCommand{"get " + name.toLatin1()});
    QList<LinkReply> replies;
    // Without a link no reply arrives, and readingsOf then marks every reading as failed.
    if (ControlBoard *board = link())
        board->transact(commands, &replies);
    return readingsOf(names, replies);
}

QList<Board::Reading> Board::readingsOf(const QStringList &names, const QList<LinkReply> &replies)
{
    QList<Reading> readings;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // value(i) gives a default-constructed reply past the end, so a short reply list cannot
        // index out of range.
        const LinkReply reply = replies.value(i);
        QByteArray text;
        const bool ok =
            reply.ok &&
            ControlBoard::parseValue(QByteArray(reply.text).replace('\n', QByteArray()), names.at(i), &text);
        // A failed read leaves the text empty, which reads as 0.
        readings.append({ok, ok ? text.toDouble() : 0.0});
    }
    return readings;
}

double Board::variableValue(const char *name) const
{
    Variable *var = sharedVariable(QLatin1String(name));
    // A missing variable reads as 0.
    return var ? var->value() : 0.0;
}

uint Board::regValue(const QString &ref) const
{
    // The register is looked up by the name parameterNameOf takes from ref; a missing register
    // reads as 0.
    Register *reg = sharedRegister(parameterNameOf(ref));
    return reg ? reg->get(ref) : 0;
}

void Board::withGenerators(const std::function<void(PwmGenerators &)> &action)
{
    // The half-bridge controller may be missing from this build.
    if (PwmGenerators *generators = window<PwmGenerators>())
        action(*generators);
}

void Board::wait(int ms)
{
    // Set before flushRefreshes, so a refresh tick arriving from here on sees the wait and skips
    // its reads.
    m_delayPending = true;
    m_delayTimer->start(ms);
    flushRefreshes();
    QEventLoop loop;
    // If the timer already fired during flushRefreshes, m_delayPending is false and waitHeld skips
    // exec; without that check the loop would wait for a quit that never comes.
    connect(m_delayTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    waitHeld(loop, [this] { return m_delayPending; });
    // Reset whatever ended the loop, including an application quit before the timer fired.
    m_delayPending = false;
}

void Board::waitHeld(QEventLoop &loop, const std::function<bool()> &pending)
{
    // A loop of its own, so that a scripting request arriving meanwhile
    // waits until the running function has returned instead of running
    // inside it; held back like the waits for the board. It also returns
    // at once when the application quits.
    BoardActions *actions = this->actions();
    // enterWait and leaveWait are paired on the same pointer, so a missing actions object skips
    // both.
    if (actions)
        actions->enterWait();
    // Checked only after enterWait, so an end that came before it does not leave the loop running.
    if (pending())
        loop.exec();
    if (actions)
        actions->leaveWait();
}

void Board::Delay_end()
{
    m_delayPending = false;
}

void Board::runMotor(int first, int second, bool forward, bool waitBeforeModes)
{
    if (ChipService *chip = this->chip())
        MotorDrive(*chip, this).run(first, second, forward, waitBeforeModes);
    // Logged even when there is no chip and nothing was sent.
    qCDebug(lcBoard) << (forward ? "Run forward" : "Run backward");
}

void Board::stopMotor(int first, int second)
{
    if (ChipService *chip = this->chip())
        MotorDrive(*chip, this).stop(first, second);
    qCDebug(lcBoard) << "Stop";
}

void Board::brakeMotor(int first, int second, int ms)
{
    if (ChipService *chip = this->chip())
        MotorDrive(*chip, this).brake(first, second, ms);
    qCDebug(lcBoard) << "Stop with brake";
}

void Board::setPwmPinState(int n)
{
    // Any n other than 1 picks the PWM2 widgets.
    QLabel *clock = n == 1 ? ui->lblCLK1 : ui->lblCLK2;
    QWidget *pin = n == 1 ? static_cast<QWidget *>(ui->cbPWM1_DIO) : static_cast<QWidget *>(ui->cbPWM2_DIO);
    const ParameterEntry *onOff = parameter(QStringLiteral("PWM%1OnOff").arg(n));
    // A missing entry or variable counts as stopped.
    const bool running = onOff && onOff->var && onOff->var->value() != 0;
    clock->setStyleSheet(running ? QStringLiteral("image: url(:/board/img_signal_clock.png)") : QString());
    // The pin choice is locked while the generator runs.
    pin->setEnabled(!running);
}

void Board::switchFailSafe()
{
    ChipService *chip = this->chip();
    // Fail-safe set: only DIO22 and a status read; the watchdog and the bridge configuration are
    // left as they are.
    if (regValue(QStringLiteral("FSM[FSM]")) == 1) {
        command("set DIO22=1");
        if (chip)
            chip->readStatus(0);
        qCDebug(lcBoard) << "Fail-safe mode set ";
        return;
    }
    command("set DIO22=0");
    // Leaving fail-safe turns the watchdog back on only while the driver is enabled.
    if (regValue(QStringLiteral("DIO[EN]")) == 1) {
        if (WatchdogRoutine *watchdog = window<WatchdogRoutine>())
            watchdog->setRoutineEnabled(true);
    }
    if (chip) {
        chip->readAll();
        // After readAll, the bridge configuration is written from the model's values.
        chip->writeBridgeConfiguration(ChipService::ModelValues);
    }
}

bool Board::readReference()
{
    // readingsOf gives one reading per name, so at(0) always exists.
    return takeReference(readBoardValues({QStringLiteral("AINREF")}).at(0));
}

bool Board::readCurrent(int n)
{
    // Any n other than 1 reads Isen2.
    return takeCurrent(n,
                       readBoardValues({n == 1 ? QStringLiteral("Isen1") : QStringLiteral("Isen2")}).at(0));
}

bool Board::readSupply()
{
    return takeSupply(readBoardValues({QStringLiteral("AIN5")}).at(0));
}

bool Board::takeReference(const Reading &reading)
{
    // The fraction is dropped and the value wraps modulo 65536: 2500.7 gives 2500, 70000 gives
    // 4464; a failed read sets the reference to 0.
    m_adcReference = quint16(qint64(reading.value));
    return reading.ok;
}

bool Board::takeCurrent(int n, const Reading &reading)
{
    set(n == 1 ? QStringLiteral("ADC_Result1") : QStringLiteral("ADC_Result2"), reading.value / 1000,
        ORIGIN_FORCED);
    return reading.ok;
}

bool Board::takeSupply(const Reading &reading)
{
    set(QStringLiteral("ADC_Result4"), reading.value * m_adcReference * 16 / 2048000, ORIGIN_FORCED);
    return reading.ok;
}

void Board::measure()
{
    // All four reads in one transaction; the reference comes first because takeSupply scales by
    // it.
    const QList<Reading> r = readBoardValues(
        {QStringLiteral("AINREF"), QStringLiteral("Isen1"), QStringLiteral("Isen2"), QStringLiteral("AIN5")});
    // Each reading is taken as a function of its own, as when run by name.
    bool all = asFunction([&] { return takeReference(r.at(0)); });
    // The call comes before "&& all", so each reading is still taken after an earlier one failed.
    all = asFunction([&] { return takeCurrent(1, r.at(1)); }) && all;
    all = asFunction([&] { return takeCurrent(2, r.at(2)); }) && all;
    all = asFunction([&] { return takeSupply(r.at(3)); }) && all;
    // A failed read leaves a 0 that was never measured: only complete
    // readings are recorded.
    if (all)
        emit signal_measured(variableValue("ADC_Result1"), variableValue("ADC_Result2"),
                             variableValue("ADC_Result4"));
}

bool Board::startRecording(qint64 durationMs, qint64 samples)
{
    ControlBoard *board = link();
    // Negative limits and a missing or disconnected link refuse to start; 0 means no limit.
    if (!board || !board->isConnected() || durationMs < 0 || samples < 0)
        return false;
    if (m_recording)
        stopRecording();
    m_recording = true;
    // Each recording gets a new run number that its replies must match.
    ++m_recordingRun;
    m_recordLimitMs = durationMs;
    m_recordLimitSamples = samples;
    m_recorded = 0;
    m_requested = 0;
    m_inFlight = 0;
    // The duration limit is measured from here.
    m_recordClock.start();
    emit signal_recordingChanged(true);
    requestSamples();
    return true;
}

bool Board::record(qint64 durationMs)
{
    // A duration of 0 is refused here, since a recording without a limit would never let this call
    // return.
    if (durationMs <= 0 || !startRecording(durationMs))
        return false;
    QEventLoop loop;
    // The loop ends on any stop: a limit, a failed reading, stopRecording or a disconnect.
    connect(this, &Board::signal_recordingChanged, &loop, [&loop](bool on) {
        if (!on)
            loop.quit();
    });
    // This wait holds back every other board action, so the samples need
    // not wait for their turn.
    const bool waiting = std::exchange(m_recordWaiting, true);
    // The call inside startRecording may have been deferred through runInTurn while the flag was
    // still false; with the flag set, samples are sent directly now.
    requestSamples();
    // A recording that already ended skips the loop.
    waitHeld(loop, [this] { return m_recording; });
    m_recordWaiting = waiting;
    // True even when the recording ended early on a failed reading.
    return true;
}

void Board::stopRecording()
{
    // A second stop does nothing and emits nothing.
    if (!m_recording)
        return;
    m_recording = false;
    // Replies still on their way now carry an old run number and are dropped.
    ++m_recordingRun;
    emit signal_recordingChanged(false);
}

void Board::requestSamples()
{
    if (!m_recording)
        return;
    // A board action runs whole: samples wait their turn behind it, unless
    // it is this recording's own wait.
    BoardActions *actions = this->actions();
    // Inside its own turn m_recordInTurn is set, so the nested call sends instead of deferring
    // again.
    if (actions && actions->isBusy() && !m_recordWaiting && !m_recordInTurn) {
        runInTurn(QStringLiteral("record"), [this] {
            // Saved and restored, so the flag holds only during this turn's call.
            const bool inTurn = std::exchange(m_recordInTurn, true);
            requestSamples();
            m_recordInTurn = inTurn;
        });
        return;
    }
    // Two samples in the port's line: the link starts the next one while
    // this thread takes the last, so the line never waits for a thread to
    // wake.
    while (m_recording && m_inFlight < 2 && (m_recordLimitSamples == 0 || m_requested < m_recordLimitSamples))
        requestSample();
}

void Board::requestSample()
{
    ControlBoard *board = link();
    // A lost link ends the recording instead of failing each sample.
    if (!board || !board->isConnected()) {
        stopRecording();
        return;
    }
    // Both counters rise before sending; m_inFlight falls only when this run's reply arrives.
    ++m_requested;
    ++m_inFlight;
    QStringList names{QStringLiteral("Isen1"), QStringLiteral("Isen2"), QStringLiteral("AIN5")};
    // The supply's scale needs the reference: read once, with the first sample.
    if (m_requested == 1)
        names.prepend(QStringLiteral("AINREF"));
    QList<LinkCommand> commands;
    for (const QString &name : names)
        commands.append(LinkCommand{"get " + name.toLatin1()});
    // Captured so that a reply arriving after a stop or restart is ignored.
    const quint64 run = m_recordingRun;
    board->transactAsync(commands, this, [this, run, names](bool ok, const QList<LinkReply> &replies) {
        // A stale reply leaves m_inFlight alone; startRecording resets it for the new run.
        if (run != m_recordingRun)
            return;
        --m_inFlight;
        takeSample(ok, names, replies);
    });
}

void Board::takeSample(bool ok, const QStringList &names, const QList<LinkReply> &replies)
{
    const QList<Reading> r = readingsOf(names, replies);
    if (!ok) {
        // A board that stops answering, or one reserved by a firmware
        // download, ends the recording; the log has the failed read.
        stopRecording();
        // A disconnected link ends the recording without an error message.
        if (link() && link()->isConnected())
            boardError(QStringLiteral("The recording stopped: the board did not answer a reading."));
        return;
    }
    qsizetype i = 0;
    // The first sample has AINREF in front, which shifts the other three by one.
    if (names.size() == 4)
        takeReference(r.at(i++));
    takeCurrent(1, r.at(i++));
    takeCurrent(2, r.at(i++));
    takeSupply(r.at(i));
    // m_recorded counts samples taken, m_requested those sent.
    ++m_recorded;
    emit signal_measured(variableValue("ADC_Result1"), variableValue("ADC_Result2"),
                         variableValue("ADC_Result4"));
    // A receiver may have stopped it.
    if (!m_recording)
        return;
    // Limits are checked only as replies arrive, so the duration can be overshot by up to one
    // sample's time.
    if ((m_recordLimitSamples > 0 && m_recorded >= m_recordLimitSamples) ||
        (m_recordLimitMs > 0 && m_recordClock.elapsed() >= m_recordLimitMs)) {
        stopRecording();
        return;
    }
    // Refills the line to two samples in flight.
    requestSamples();
}

void Board::readStatus()
{
    if (ChipService *chip = this->chip())
        chip->readAll();
    qCDebug(lcBoard) << "Get device status";
}

void Board::refreshReadings()
{
    // Both steps return true, so a refresh does not fail on a failed read.
    asFunction([this] {
        measure();
        return true;
    });
    asFunction([this] {
        readStatus();
        return true;
    });
    qCDebug(lcBoard) << "Current and Status refreshed";
}

QList<Applet::Function> Board::buildFunctions()
{
    // Wraps a void body into a function that ignores its argument and always reports success.
    const auto always = [](std::function<void()> body) {
        return [body](const QVariant &) {
            body();
            return true;
        };
    };
    // Names are matched as wildcards and the first match runs, so the order of entries decides
    // which function a pattern reaches.
    QList<Function> table = {
        {"setPWM1_DIO", "Sets PWM1 pin state", always([this] { setPwmPinState(1); })},
        {"setPWM2_DIO", "Sets PWM2 pin state", always([this] { setPwmPinState(2); })},
        {"setPWM1_Freq", "Sets PWM1 Frequency",
         always([this] { withGenerators([](PwmGenerators &g) { g.sendFrequency(1); }); })},
        {"setPWM1_Duty", "Sets PWM1 Frequency",
         always([this] { withGenerators([](PwmGenerators &g) { g.sendDuty(1); }); })},
        {"setPWM2_Freq", "Sets PWM2 Frequency",
         always([this] { withGenerators([](PwmGenerators &g) { g.sendFrequency(2); }); })},
        {"setPWM2_Duty", "Sets PWM2 Frequency",
         always([this] { withGenerators([](PwmGenerators &g) { g.sendDuty(2); }); })},
        {"setActive", "Sets device to Active mode", always([this] {
             ChipService *chip = this->chip();
             if (!chip)
                 return;
             chip->writeBridgeConfiguration(ChipService::ModelValues);
             // Bits 9 and 10 of CR1 are both set for active mode; standby clears only bit 10.
             chip->setBit(SpiFrame::CR1, 10, 1);
             chip->setBit(SpiFrame::CR1, 9, 1);
             chip->writeControl(SpiFrame::CR1);
             chip->setBits(SpiFrame::CR3, 0, 6, 0x44);
             // CR2 is written as the model holds it; only CR3 was changed just above.
             chip->writeControl(SpiFrame::CR2);
             chip->writeControl(SpiFrame::CR3);
             // A status read follows each mode change, as in standby and fail-safe.
             chip->readStatus(0);
             qCDebug(lcBoard) << "Active mode set ";
         })},
        {"setStandby", "Sets device to Standby mode", always([this] {
             ChipService *chip = this->chip();
             if (!chip)
                 return;
             chip->setBit(SpiFrame::CR1, 10, 0);
             chip->writeControl(SpiFrame::CR1);
             chip->readStatus(0);
             qCDebug(lcBoard) << "Reduced power mode set ";
         })},
        {"setFSM", "Sets device to Fail-safe mode", always([this] { switchFailSafe(); })},
        {"setForward1", "Sets device to run forward", always([this] { runMotor(0, 2, true, true); })},
        {"setBackward1", "Sets device to run backward", always([this] { runMotor(0, 2, false, true); })},
        {"setStop1", "Sets device to stop", always([this] { stopMotor(0, 2); })},
        {"setBrake1", "Sets device to stop", always([this] { brakeMotor(0, 2, 50); })},
        {"setForward2", "Sets device to run forward", always([this] { runMotor(1, 3, true, false); })},
        {"setBackward2", "Sets device to run backward", always([this] { runMotor(1, 3, false, false); })},
        {"setStop2", "Sets device to stop", always([this] { stopMotor(1, 3); })},
        {"setBrake2", "Sets device to stop", always([this] { brakeMotor(1, 3, 20); })},
        {"getSTATUS", "Gets device status", always([this] { readStatus(); })},
        {"getADC", "Get all ADC data", always([this] { measure(); })},
        {"getADC1", "Get ADC 1 data", [this](const QVariant &) { return readCurrent(1); }},
        {"getADC2", "Get ADC 2 data", [this](const QVariant &) { return readCurrent(2); }},
        {"getVS", "Get VS Value", [this](const QVariant &) { return readSupply(); }},
        {"getADC_ref", "Get ADC reference Value", [this](const QVariant &) { return readReference(); }},
        {"refresh", "Current and Status refreshed", always([this] { refreshReadings(); })},
        {"setDefault", "Sets Default Configuration Values",
         [this](const QVariant &) {
             // transfer writes the chip defaults for "HBConf_Def" and the model values for
             // "HBConf_User".
             transfer(WriteToBoard, QStringLiteral("HBConf_Def"));
             return false;
         }},
        {"setUserConf", "Sets User Configuration Values",
         [this](const QVariant &) {
             transfer(WriteToBoard, QStringLiteral("HBConf_User"));
             return false;
         }},
        {"setLoaded", "Sets Loaded Configuration saved in UCR reg Values",
         [this](const QVariant &) {
             if (m_loadedNames.isEmpty()) {
                 // A bare "set" line would only come back as an error. The
                 // notice waits until the caller (a click, a script) is done.
                 if (AppletContext *app = context())
                     app->notice(
                         QStringLiteral("No workspace is loaded, so there is no user configuration to send.\n"
                                        "Load one with Config > Load config first."));
                 return false;
             }
             ChipService *chip = this->chip();
             for (const QString &name : std::as_const(m_loadedNames)) {
                 // Reads the user copy: "CR5A" is read from "UCR5A[]".
                 uint v = get(QStringLiteral("U") + name + QStringLiteral("[]"), ORIGIN_FORCED).toUInt();
                 // Bit 10 selects the A or B half of the register pair.
                 if (name.contains(QLatin1Char('A')))
                     v &= ~(1u << 10);
                 else
                     v |= 1u << 10;
                 SpiFrame::Control control;
                 // A name that controlNamed does not know is skipped; the others are gathered into
                 // one chain.
                 if (chip && SpiFrame::controlNamed(name, &control)) {
                     chip->setBits(control, 0, 10, v);
                     chip->chainAdd(control);
                 }
             }
             // The gathered controls are sent together, once after the loop.
             if (chip)
                 chip->chainTransfer();
             return false;
         }},
    };
    return table;
}

QVariant Board::run(const QString &function, const QVariant &argument)
{
    return runFunction(functionTable(), function, argument, functionMatch(), true);
}

bool Board::transfer(TransferOp op, const QString &name)
{
    // Only writes do anything; any other operation reports success.
    if (op != WriteToBoard)
        return true;
    if (name == QLatin1String("Q913_REMOTE")) {
        const bool ok = command("set q913rem=1");
        if (ChipService *chip = this->chip())
            chip->writeBridgeConfiguration(ChipService::ChipDefaults);
        // The result is the command's; the chip defaults are written either way when there is a
        // chip.
        return ok;
    }
    const bool defaults = name == QLatin1String("HBConf_Def");
    // Any other name succeeds without sending anything.
    if (!defaults && name != QLatin1String("HBConf_User"))
        return true;
    if (ChipService *chip = this->chip())
        chip->writeBridgeConfiguration(defaults ? ChipService::ChipDefaults : ChipService::ModelValues);
    return true;
}

void Board::onConnected()
{
    // The status update is owed until the timer fires or completePendingWork runs it at once.
    m_statusOwed = true;
    m_statusTimer.start(10);
}

void Board::completePendingWork()
{
    if (!m_statusOwed)
        return;
    // Stopped so that the timer does not run the status update a second time.
    m_statusTimer.stop();
    update_status();
}

void Board::onDisconnected()
{
    // A recording needs the link, so it ends first.
    stopRecording();
    if (m_refreshTimer.isActive())
        m_refreshTimer.stop();
    m_statusTimer.stop();
    m_statusOwed = false;
    if (Register *dio = sharedRegister(QStringLiteral("DIO")))
        dio->set(QStringLiteral("DIO[]"), m_dioSnapshot);
    // If the box was checked this emits toggled(false), which stops the refresh timer again.
    ui->cbAutoRefresh->setChecked(false);
    transfer(WriteToBoard, QStringLiteral("Q913_REMOTE"));
    slot_updateAllControls();
}

void Board::update_status()
{
    // Cleared first, so a status timer still pending skips its run.
    m_statusOwed = false;
    // Order: remote mode, controls, chip defaults, generators, then the ADC reference before the
    // full status read.
    transfer(WriteToBoard, QStringLiteral("Q913_REMOTE"));
    slot_updateAllControls();
    transfer(WriteToBoard, QStringLiteral("HBConf_Def"));
    withGenerators([](PwmGenerators &g) { g.sendAll(); });
    asFunction([this] { return readReference(); });
    if (ChipService *chip = this->chip())
        chip->readAll();
    qCDebug(lcBoard) << "Status registers updated";
}

void Board::enableControls(bool on)
{
    // Only these six controls follow the enable pin.
    for (QWidget *widget :
         {static_cast<QWidget *>(ui->pbBoard_setActive), static_cast<QWidget *>(ui->pbBoard_setStandby),
          static_cast<QWidget *>(ui->pbBoard_setDefault), static_cast<QWidget *>(ui->grMotor1),
          static_cast<QWidget *>(ui->grMotor2), static_cast<QWidget *>(ui->grStatus)})
        widget->setEnabled(on);
}

void Board::on_cbEN_clicked(bool checked)
{
    WatchdogRoutine *watchdog = window<WatchdogRoutine>();
    // Disabling drops the pin, locks the controls and stops the watchdog routine.
    if (!checked) {
        command("set DIO25=0");
        enableControls(false);
        if (watchdog)
            watchdog->setRoutineEnabled(false);
        return;
    }
    command("set DIO25=1");
    enableControls(true);
    // The watchdog is turned on only outside fail-safe (FSM[FSM] 0).
    if (watchdog && regValue(QStringLiteral("FSM[FSM]")) == 0)
        watchdog->setRoutineEnabled(true);
    if (ChipService *chip = this->chip()) {
        chip->readAll();
        chip->writeBridgeConfiguration(ChipService::ModelValues);
    }
}

void Board::enableDriver()
{
    set(QStringLiteral("DIO[EN]"), 1, ORIGIN_FORCED);
    on_cbEN_clicked(true);
}

void Board::startGenerator(int n)
{
    set(QStringLiteral("PWM%1OnOff").arg(n), 1, ORIGIN_FORCED);
}

void Board::sendUserConfiguration()
{
    if (ChipService *chip = this->chip())
        chip->writeBridgeConfiguration(ChipService::ModelValues);
}

void Board::showPinState(int n)
{
    asFunction([this, n] {
        setPwmPinState(n);
        return true;
    });
}

void Board::on_cbAutoRefresh_toggled(bool checked)
{
    if (!checked) {
        m_refreshTimer.stop();
        return;
    }
    // Text that does not parse gives 0, which unchecks the box and leaves the timer stopped.
    const int period = ui->lePeriod->text().toInt();
    if (period == 0) {
        ui->cbAutoRefresh->setChecked(false);
        return;
    }
    // The period is taken in milliseconds.
    m_refreshTimer.setInterval(period);
    m_refreshTimer.start();
}

void Board::slot_Timer_timeout()
{
    // A refresh must not put its reads between the commands of a function
    // that waits.
    if (m_delayPending)
        return;
    // Nor between the lines of a firmware download: the next tick reads.
    if (ControlBoard *link = this->link(); link && link->isReserved())
        return;
    // While another action runs, one refresh waits for its turn.
    runInTurn(QStringLiteral("Board.refresh"), [this] {
        // Its turn may come after the refresh was switched off.
        if (!m_refreshTimer.isActive())
            return;
        // The same reads as the "refresh" function.
        asFunction([this] {
            refreshReadings();
            return true;
        });
    });
}

void Board::on_hsPWM1_Duty_sliderMoved(int position)
{
    set(QStringLiteral("PWM1_DUTY"), position, ORIGIN_FORCED);
    // The model is updated before the generator sends the new duty.
    withGenerators([](PwmGenerators &g) { g.sendDuty(1); });
}

void Board::on_hsPWM2_Duty_sliderMoved(int position)
{
    set(QStringLiteral("PWM2_DUTY"), position, ORIGIN_FORCED);
    withGenerators([](PwmGenerators &g) { g.sendDuty(2); });
}

void Board::on_cbPWM1_DIO_clicked()
{
    withGenerators([](PwmGenerators &g) { g.sendPin(1); });
}

void Board::on_cbPWM2_DIO_clicked()
{
    withGenerators([](PwmGenerators &g) { g.sendPin(2); });
}

void Board::on_cbFSM_clicked()
{
    asFunction([this] {
        switchFailSafe();
        return true;
    });
    // Logs the whole FSM register after the switch.
    qCDebug(lcBoard).noquote()
        << QStringLiteral("FSM pin set to: \"%1\"").arg(regValue(QStringLiteral("FSM[]")));
}
