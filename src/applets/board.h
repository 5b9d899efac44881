#pragma once

#include "applet/applet.h"
#include "applet/windowroles.h"
#include "link/linkcommand.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace Ui {
class Board;
}

class ChipService;
class QEventLoop;

// The demo board as a whole: PWM generators, the chip's enable and
// fail-safe pins, operating modes, the half-bridge configuration (default,
// user and loaded), two simple motor controls, measurements and status.
class Board : public Applet, public PwmPinView, public MotorBoard, public UserConfiguration
{
    Q_OBJECT

public:
    explicit Board(QWidget *parent = nullptr);
    ~Board() override;

    bool init() override;
    QVariant run(const QString &function, const QVariant &argument) override;
    bool transfer(TransferOp op, const QString &name) override;
    void onConnected() override;
    void completePendingWork() override;
    void onDisconnected() override;

    // Waits ms milliseconds while the application keeps processing events.
    void wait(int ms) override;
    void enableDriver() override;
    void startGenerator(int n) override;
    void showPinState(int n) override;
    void sendUserConfiguration() override;

    uint dioSnapshot() const { return m_dioSnapshot; }
    quint16 adcReference() const { return m_adcReference; }
    // The configuration registers ("CR5A".."CR8B") whose user copies the
    // workspace loader last filled, in loading order.
    QStringList loadedNames() const { return m_loadedNames; }
    void setLoadedNames(const QStringList &names) { m_loadedNames = names; }
    bool isAutoRefreshing() const { return m_refreshTimer.isActive(); }

    // Reads Isen 1, Isen 2 and the supply continuously, as fast as the board
    // answers, each sample one command, until stopRecording or a limit
    // (0: none). Never waits: each sample's reads take their place in the
    // port's line, so other board actions get theirs between samples.
    bool startRecording(qint64 durationMs = 0, qint64 samples = 0);
    void stopRecording();
    bool isRecording() const { return m_recording; }
    // A recording of durationMs that returns when it is over, the windows
    // live meanwhile and held back from starting board actions, as in wait.
    bool record(qint64 durationMs);
    qint64 recordedSamples() const { return m_recorded; }

signals:
    // A complete reading of Measure, refresh or a recording: currents in
    // A, supply in V.
    void signal_measured(double isen1, double isen2, double supply);
    void signal_recordingChanged(bool on);

public slots:
    void on_cbEN_clicked(bool checked);
    void update_status();
    void slot_Timer_timeout();
    void Delay_end();

private slots:
    void on_cbAutoRefresh_toggled(bool checked);
    void on_hsPWM1_Duty_sliderMoved(int position);
    void on_hsPWM2_Duty_sliderMoved(int position);
    void on_cbPWM1_DIO_clicked();
    void on_cbPWM2_DIO_clicked();
    void on_cbFSM_clicked();

private:
    struct Reading
    {
        bool ok = false;
        // 0 when the read failed.
        double value = 0;
    };

    bool command(const QByteArray &text);
    // Runs loop unless pending() is false by then, held back like the waits
    // for the board.
    void waitHeld(QEventLoop &loop, const std::function<bool()> &pending);
    // One command for all: no read waits for another's answer.
    QList<Reading> readBoardValues(const QStringList &names);
    static QList<Reading> readingsOf(const QStringList &names, const QList<LinkReply> &replies);
    void requestSamples();
    void requestSample();
    void takeSample(bool ok, const QStringList &names, const QList<LinkReply> &replies);
    uint regValue(const QString &ref) const;
    double variableValue(const char *name) const;
    void withGenerators(const std::function<void(PwmGenerators &)> &action);
    void switchFailSafe();
    bool readReference();
    // n 1 or 2.
    bool readCurrent(int n);
    bool readSupply();
    bool takeReference(const Reading &reading);
    bool takeCurrent(int n, const Reading &reading);
    bool takeSupply(const Reading &reading);
    // All four readings; a complete one is emitted.
    void measure();
    void readStatus();
    void refreshReadings();
    void runMotor(int first, int second, bool forward, bool waitBeforeModes);
    void stopMotor(int first, int second);
    void brakeMotor(int first, int second, int ms);
    void setPwmPinState(int n);
    void enableControls(bool on);

    Ui::Board *ui;
    uint m_dioSnapshot = 0;
    quint16 m_adcReference = 0;
    QStringList m_loadedNames;
    QTimer m_refreshTimer;
    // The first status update, 10 ms after connecting.
    QTimer m_statusTimer;
    QTimer *m_delayTimer = nullptr;
    bool m_delayPending = false;
    // The status update after a connect has not run yet.
    bool m_statusOwed = false;
    bool m_recording = false;
    // Ends a recording's chain: a reply of an earlier one is not taken.
    quint64 m_recordingRun = 0;
    QElapsedTimer m_recordClock;
    qint64 m_recordLimitMs = 0;
    qint64 m_recordLimitSamples = 0;
    qint64 m_recorded = 0;
    qint64 m_requested = 0;
    int m_inFlight = 0;
    bool m_recordWaiting = false;
    bool m_recordInTurn = false;

protected:
    QList<Function> buildFunctions() override;
    // Names are wildcard patterns: "set*" runs the first match.
    FunctionMatch functionMatch() const override { return MatchWildcard; }
};
