#pragma once

#include "tools/measurementtrigger.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QToolButton;

// The Measurements window's controls for recording at the line's rate:
// Record and Stop, a limit in time or samples, and a trigger that stops the
// recording a chosen time after a channel crosses a level. It asks for the
// recording and is told of its samples; the board is someone else's.
class RecordBar : public QWidget
{
    Q_OBJECT

public:
    enum Until
    {
        UntilStopped,
        UntilSeconds,
        UntilSamples
    };

    explicit RecordBar(QWidget *parent = nullptr);

    bool isRecording() const { return m_recording; }
    const MeasurementTrigger &trigger() const { return m_trigger; }
    void setTriggerSettings(const MeasurementTrigger::Settings &settings);
    bool isTriggerOn() const;
    void setTriggerOn(bool on);
    MeasurementTrigger::Settings triggerSettings() const;
    QString stateText() const;
    // What Record does, with the trigger as set: asks for a recording of
    // durationMs (0: until stopped or the trigger's end).
    void startRecording(qint64 durationMs, qint64 samples = 0);

    QPushButton *recordButton;
    QPushButton *stopButton;
    QComboBox *untilCombo;
    QDoubleSpinBox *limitSpin;
    QCheckBox *triggerCheck;
    QComboBox *channelCombo;
    QComboBox *edgeCombo;
    QDoubleSpinBox *levelSpin;
    QDoubleSpinBox *beforeSpin;
    QDoubleSpinBox *afterSpin;
    QToolButton *triggerButton;
    QLabel *stateLabel;

signals:
    // Limits of 0 mean none.
    void signal_startRecording(qint64 durationMs, qint64 samples);
    void signal_stopRecording();
    // The trigger's capture: the span to show and the crossing's time.
    void signal_captured(qint64 fromMs, qint64 toMs, qint64 atMs);

public slots:
    void slot_recordingChanged(bool on);
    void slot_sample(const MeasurementSample &sample);

private:
    void start();
    void showLimit();
    void showState();
    void captured();

    MeasurementTrigger m_trigger;
    QElapsedTimer m_clock;
    QTimer m_stateTimer;
    qint64 m_samples = 0;
    // The crossing of the last capture, shown until the next recording.
    qint64 m_lastCapture = 0;
    bool m_recording = false;
};
