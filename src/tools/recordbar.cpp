/*
 * Builds the one-row recording bar and runs its trigger logic. Record turns the limit choice into
 * a duration or a sample count, arms or disarms the MeasurementTrigger from the settings menu and
 * asks for a recording by signal. The bar starts nothing itself: slot_recordingChanged tells it
 * when a recording begins or ends. While recording, slot_sample counts every reading and feeds the
 * trigger only while it is Armed or Fired; once the trigger is Done, the bar asks for a stop and
 * reports the span to show. A 200 ms timer refreshes the state line, which also changes at each
 * trigger transition.
 */
#include "tools/recordbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// The order matches MeasurementTrigger::Channel, so a combo index is cast straight to a channel
// and indexes both tables.
const char *const ChannelNames[] = {"Isen 1", "Isen 2", "Supply"};
const char *const ChannelUnits[] = {"A", "A", "V"};

// A spin box for the trigger's before and after times, from 0 to 600 s in steps of 0.1 s with two
// decimals; triggerSettings turns its value into rounded milliseconds.
QDoubleSpinBox *seconds(QWidget *parent, const char *name, double value, const QString &tip)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(0, 600);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setSuffix(QStringLiteral(" s"));
    spin->setValue(value);
    spin->setToolTip(tip);
    return spin;
}

} // namespace

RecordBar::RecordBar(QWidget *parent)
    : QWidget(parent), recordButton(new QPushButton(QStringLiteral("Record"), this)),
      stopButton(new QPushButton(QStringLiteral("Stop"), this)), untilCombo(new QComboBox(this)),
      limitSpin(new QDoubleSpinBox(this)), triggerCheck(new QCheckBox(QStringLiteral("Trigger on"), this)),
      channelCombo(new QComboBox(this)), edgeCombo(new QComboBox(this)), levelSpin(new QDoubleSpinBox(this)),
      beforeSpin(seconds(this, "sbTriggerBefore", 1, QStringLiteral("Time shown before the crossing"))),
      afterSpin(seconds(this, "sbTriggerAfter", 1, QStringLiteral("Time recorded after the crossing"))),
      triggerButton(new QToolButton(this)), stateLabel(new QLabel(this))
{
    recordButton->setObjectName(QStringLiteral("pbRecord"));
    recordButton->setToolTip(
        QStringLiteral("Read Isen 1, Isen 2 and the supply as fast as the board answers"));
    stopButton->setObjectName(QStringLiteral("pbStop"));
    stopButton->setToolTip(QStringLiteral("Stop recording"));
    untilCombo->setObjectName(QStringLiteral("cmUntil"));
    untilCombo->addItems(
        {QStringLiteral("until stopped"), QStringLiteral("for seconds"), QStringLiteral("for samples")});
    untilCombo->setToolTip(QStringLiteral("When the recording stops by itself"));
    limitSpin->setObjectName(QStringLiteral("sbLimit"));
    triggerCheck->setObjectName(QStringLiteral("cbTrigger"));
    triggerCheck->setToolTip(QStringLiteral("Stop a chosen time after a channel crosses a level"));
    channelCombo->setObjectName(QStringLiteral("cmTriggerChannel"));
    // Added before the currentIndexChanged connection below, so the first channel's unit suffix is
    // set by hand near the end of the constructor.
    for (const char *name : ChannelNames)
        channelCombo->addItem(QLatin1String(name));
    edgeCombo->setObjectName(QStringLiteral("cmTriggerEdge"));
    // The order matches MeasurementTrigger::Edge (Rising, then Falling), since triggerSettings
    // casts the index.
    edgeCombo->addItems({QStringLiteral("rising through"), QStringLiteral("falling through")});
    levelSpin->setObjectName(QStringLiteral("sbTriggerLevel"));
    // One range serves amperes and volts alike; only the suffix follows the channel.
    levelSpin->setRange(-100, 100);
    levelSpin->setDecimals(3);
    levelSpin->setSingleStep(0.1);
    levelSpin->setValue(0.5);
    levelSpin->setToolTip(QStringLiteral("The level the channel crosses"));
    stateLabel->setObjectName(QStringLiteral("lblRecordState"));

    // The trigger's settings open from its button, so that the bar stays
    // one row and the window as small as its plot allows.
    auto *settings = new QWidget(this);
    auto *form = new QFormLayout(settings);
    form->addRow(QStringLiteral("Channel:"), channelCombo);
    form->addRow(QStringLiteral("Crossing:"), edgeCombo);
    form->addRow(QStringLiteral("Level:"), levelSpin);
    form->addRow(QStringLiteral("Keep before:"), beforeSpin);
    form->addRow(QStringLiteral("Keep after:"), afterSpin);
    auto *menu = new QMenu(this);
    auto *holder = new QWidgetAction(menu);
    holder->setDefaultWidget(settings);
    menu->addAction(holder);
    triggerButton->setObjectName(QStringLiteral("tbTriggerSettings"));
    triggerButton->setText(QStringLiteral("Settings"));
    triggerButton->setToolTip(
        QStringLiteral("The trigger's channel, crossing, level and the time kept around it"));
    triggerButton->setMenu(menu);
    // A click opens the settings menu at once; the button has no action of its own.
    triggerButton->setPopupMode(QToolButton::InstantPopup);
    // The state is news, not layout: it may be cut rather than widen the window.
    stateLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *record = new QHBoxLayout(this);
    record->setContentsMargins(0, 0, 0, 0);
    record->addWidget(recordButton);
    record->addWidget(stopButton);
    record->addWidget(untilCombo);
    record->addWidget(limitSpin);
    record->addSpacing(8);
    record->addWidget(triggerCheck);
    record->addWidget(triggerButton);
    record->addSpacing(8);
    record->addWidget(stateLabel, 1);

    // The settings may change only when the trigger is on and no recording runs.
    // slot_recordingChanged emits toggled again so that this re-runs when the recording state
    // flips.
    const auto enableTrigger = [this] {
        const bool on = triggerCheck->isChecked() && !m_recording;
        triggerButton->setEnabled(on);
    };
    connect(triggerCheck, &QCheckBox::toggled, this, enableTrigger);
    // Each change of the limit kind puts its default back in limitSpin (10 s or 1000 samples).
    connect(untilCombo, &QComboBox::currentIndexChanged, this, &RecordBar::showLimit);
    connect(channelCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        levelSpin->setSuffix(QLatin1Char(' ') + QLatin1String(ChannelUnits[index]));
    });
    connect(recordButton, &QPushButton::clicked, this, &RecordBar::start);
    // Stop only asks; the buttons change when slot_recordingChanged(false) comes back.
    connect(stopButton, &QPushButton::clicked, this, &RecordBar::signal_stopRecording);
    m_stateTimer.setInterval(200);
    connect(&m_stateTimer, &QTimer::timeout, this, &RecordBar::showState);

    // Isen 1 is channel 0, and its item was added before the suffix connection, so its unit is set
    // here.
    levelSpin->setSuffix(QStringLiteral(" A"));
    showLimit();
    enableTrigger();
    // Sets the idle enabled states; the trigger is Idle, so no capture is reported.
    slot_recordingChanged(false);
}

// Hides the limit for "until stopped"; for seconds or samples it sets range, decimals, suffix and
// a default, so any earlier value is lost.
void RecordBar::showLimit()
{
    const int until = untilCombo->currentIndex();
    limitSpin->setVisible(until != UntilStopped);
    if (until == UntilSeconds) {
        limitSpin->setRange(0.1, 3600);
        limitSpin->setDecimals(1);
        limitSpin->setSuffix(QStringLiteral(" s"));
        limitSpin->setValue(10);
    } else if (until == UntilSamples) {
        limitSpin->setRange(1, 1000000);
        limitSpin->setDecimals(0);
        limitSpin->setSuffix(QString());
        limitSpin->setValue(1000);
    }
}

// Milliseconds become seconds for the spin boxes, which clamp to 0–600 s; a crossing level is
// clamped to −100..100.
void RecordBar::setTriggerSettings(const MeasurementTrigger::Settings &settings)
{
    channelCombo->setCurrentIndex(settings.channel);
    edgeCombo->setCurrentIndex(settings.edge);
    levelSpin->setValue(settings.level);
    beforeSpin->setValue(double(settings.beforeMs) / 1000);
    afterSpin->setValue(double(settings.afterMs) / 1000);
}

bool RecordBar::isTriggerOn() const
{
    return triggerCheck->isChecked();
}

void RecordBar::setTriggerOn(bool on)
{
    triggerCheck->setChecked(on);
}

// The inverse of setTriggerSettings: for example, 1.25 s in beforeSpin becomes beforeMs 1250.
MeasurementTrigger::Settings RecordBar::triggerSettings() const
{
    MeasurementTrigger::Settings s;
    s.channel = MeasurementTrigger::Channel(channelCombo->currentIndex());
    s.edge = MeasurementTrigger::Edge(edgeCombo->currentIndex());
    s.level = levelSpin->value();
    s.beforeMs = qRound64(beforeSpin->value() * 1000);
    s.afterMs = qRound64(afterSpin->value() * 1000);
    return s;
}

void RecordBar::start()
{
    const int until = untilCombo->currentIndex();
    // Only the chosen kind gets a limit: "for seconds" with 2.5 gives (2500, 0), "for samples"
    // with 1000 gives (0, 1000), "until stopped" gives (0, 0).
    startRecording(until == UntilSeconds ? qRound64(limitSpin->value() * 1000) : 0,
                   until == UntilSamples ? qRound64(limitSpin->value()) : 0);
}

void RecordBar::startRecording(qint64 durationMs, qint64 samples)
{
    // A new recording no longer shows the last capture's line.
    m_lastCapture = 0;
    // The trigger takes the settings as they are now; later edits do not reach this recording.
    if (triggerCheck->isChecked())
        m_trigger.arm(triggerSettings());
    else
        m_trigger.disarm();
    emit signal_startRecording(durationMs, samples);
}

void RecordBar::slot_recordingChanged(bool on)
{
    // Record, the limit and the trigger switch are usable only while idle, Stop only while
    // recording.
    m_recording = on;
    recordButton->setEnabled(!on);
    stopButton->setEnabled(on);
    untilCombo->setEnabled(!on);
    limitSpin->setEnabled(!on);
    triggerCheck->setEnabled(!on);
    emit triggerCheck->toggled(triggerCheck->isChecked());
    if (on) {
        // The count and the rate in stateText start again with each recording.
        m_samples = 0;
        m_clock.start();
        m_stateTimer.start();
    } else {
        m_stateTimer.stop();
        // Stopped with the crossing seen: what there is of the capture.
        if (m_trigger.state() == MeasurementTrigger::Fired)
            captured();
        else if (m_trigger.state() == MeasurementTrigger::Armed)
            m_trigger.disarm();
    }
    // Refreshes at once instead of waiting up to 200 ms for the timer.
    showState();
}

void RecordBar::slot_sample(const MeasurementSample &sample)
{
    if (!m_recording)
        return;
    // Every reading counts toward the rate, whether or not the trigger is watching.
    ++m_samples;
    const MeasurementTrigger::State before = m_trigger.state();
    // Idle and Done trigger states are not fed; after a capture the trigger is Idle, so late
    // samples before the stop arrives change nothing.
    if (before != MeasurementTrigger::Armed && before != MeasurementTrigger::Fired)
        return;
    const MeasurementTrigger::State now = m_trigger.feed(sample);
    // The label follows Armed → Fired and Fired → Done without waiting for the timer.
    if (now != before)
        showState();
    if (now == MeasurementTrigger::Done) {
        // The stop is asked for before the capture is reported; captured disarms the trigger, so
        // the later slot_recordingChanged(false) finds it Idle and does not report twice.
        emit signal_stopRecording();
        captured();
    }
}

// Reports the span around the crossing: firedAt 10000 ms with 1000 ms before and 500 ms after
// gives 9000 to 10500, at 10000.
void RecordBar::captured()
{
    const qint64 at = m_trigger.firedAt();
    const MeasurementTrigger::Settings &s = m_trigger.settings();
    // Disarmed before the signal, so receivers already see the trigger Idle.
    m_trigger.disarm();
    emit signal_captured(at - s.beforeMs, at + s.afterMs, at);
    m_lastCapture = at;
    showState();
}

// The trigger's state comes first, then a running recording, then the last capture; idle with none
// of these gives an empty line.
QString RecordBar::stateText() const
{
    const double seconds = double(m_clock.elapsed()) / 1000;
    const QString count = QStringLiteral("%1 readings").arg(m_samples);
    switch (m_trigger.state()) {
    case MeasurementTrigger::Armed: {
        const MeasurementTrigger::Settings &s = m_trigger.settings();
        // The chained arg calls fill %1 and %2, then %3, then %4 and %5; for example "Waiting for
        // Isen 1 to rise through 0.5 A (12 readings)".
        return QStringLiteral("Waiting for %1 to %2 %3 %4 (%5)")
            .arg(QLatin1String(ChannelNames[s.channel]), s.edge == MeasurementTrigger::Rising
                                                             ? QStringLiteral("rise through")
                                                             : QStringLiteral("fall through"))
            .arg(s.level)
            .arg(QLatin1String(ChannelUnits[s.channel]), count);
    }
    case MeasurementTrigger::Fired:
        return QStringLiteral("Triggered at %1, recording the time after it (%2)")
            .arg(QDateTime::fromMSecsSinceEpoch(m_trigger.firedAt()).toString(QStringLiteral("hh:mm:ss.zzz")),
                 count);
    default: break;
    }
    // The rate is readings over the time since the recording began: 300 readings in 2.0 s show as
    // "150.0 per second"; before any time has passed it shows 0.0.
    if (m_recording)
        return QStringLiteral("Recording: %1, %2 per second")
            .arg(count)
            .arg(seconds > 0 ? double(m_samples) / seconds : 0.0, 0, 'f', 1);
    if (m_lastCapture)
        return QStringLiteral("Captured: triggered at %1")
            .arg(QDateTime::fromMSecsSinceEpoch(m_lastCapture).toString(QStringLiteral("hh:mm:ss.zzz")));
    return QString();
}

void RecordBar::showState()
{
    stateLabel->setText(stateText());
    // A narrow window cuts the line; the tool tip holds it whole.
    stateLabel->setToolTip(stateLabel->text());
}
