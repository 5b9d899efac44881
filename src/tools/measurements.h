#pragma once

#include "tools/measurementlog.h"
#include "tools/recordbar.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <optional>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QMouseEvent;
class QPushButton;
class QTableWidget;
class QValueAxis;
class QWheelEvent;

// The live plot of the board's readings: Isen 1, Isen 2 and the supply
// voltage against time, with pause, clear, a visible time span and the
// CSV export. Samples are kept in a ring (MeasurementLog); the plot is
// redrawn from it at most a few times a second, only while it is seen.
//
// The wheel zooms the time axis around the mouse and a drag pans it; either
// holds the view where it is until Fit (F or Home) or a new span brings the
// live view back. Two cursors, A and B, read the recorded readings nearest
// to them; the statistics cover the readings in view.
class Measurements : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RedrawMs = 200;
    // A low and a high point for each pixel column of the plot, up to this
    // many; more readings in view are thinned to that.
    static constexpr int MaxPlotPoints = 2000;
    // Fewer readings in view than this are marked with a dot each.
    static constexpr int FewPoints = 50;
    // The narrowest and the widest view the wheel zooms to.
    static constexpr qint64 MinViewMs = 10;
    static constexpr qint64 MaxViewMs = 30LL * 24 * 3600 * 1000;
    // A press this close to a cursor line takes the cursor.
    static constexpr int CursorGrabPixels = 6;

    enum Cursor
    {
        CursorA,
        CursorB
    };

    explicit Measurements(QWidget *parent = nullptr, int capacity = MeasurementLog::DefaultCapacity);

    const MeasurementLog &log() const { return m_log; }
    bool isPaused() const;
    void setPaused(bool on);
    // 0 stands for every reading kept.
    int spanSeconds() const;
    // One of the offered spans (10 s to 10 min, or 0 for all); others are
    // ignored.
    void setSpanSeconds(int seconds);
    // Writes every kept sample; false with the reason in error.
    bool exportCsv(const QString &path, QString *error) const;
    // The points the plot shows now, per series (Isen 1, Isen 2, supply).
    QLineSeries *series(int index) const;
    QChartView *chartView() const { return m_view; }

    // The time range shown, in milliseconds since the epoch.
    qint64 viewBegin() const { return m_viewBegin; }
    qint64 viewEnd() const { return m_viewEnd; }
    // True while a zoom or a pan keeps the view from following the readings.
    bool isViewHeld() const { return m_held; }
    // Shows [begin, end] and holds it there.
    void setView(qint64 begin, qint64 end);

    bool cursorsShown() const;
    void setCursorsShown(bool on);
    qint64 cursorTime(Cursor which) const { return m_cursorTime[which]; }
    // Places a cursor on the reading in view nearest to msecs (at msecs
    // when none is in view) and shows the cursors.
    void setCursorTime(Cursor which, qint64 msecs);
    // The recorded reading nearest to a shown cursor.
    std::optional<MeasurementSample> cursorReading(Cursor which) const;
    // Over the readings in view, as of the last redraw.
    const MeasurementLog::Statistics &visibleStatistics() const { return m_statistics; }

    // The plot as a PNG or an SVG picture, by the name's suffix, written
    // whole or not at all; false with the reason in error.
    bool savePicture(const QString &path, QString *error);

    QPushButton *pauseButton;
    QPushButton *clearButton;
    QComboBox *spanCombo;
    QPushButton *fitButton;
    QPushButton *cursorsButton;
    QPushButton *savePictureButton;
    QPushButton *exportButton;
    QLabel *countLabel;
    RecordBar *recordBar;
    // Rows A, B and B − A; columns time, Isen 1, Isen 2, supply.
    QTableWidget *cursorTable;
    QLabel *statisticsLabel;
    // Rows min, max, mean, RMS; columns Isen 1, Isen 2, supply.
    QTableWidget *statisticsTable;

public slots:
    void slot_addSample(double isen1, double isen2, double supply);
    void slot_addSampleAt(const MeasurementSample &sample);
    void slot_clear();
    // Asks for a file name and exports to it.
    void slot_exportCsv();
    // Asks for a file name and saves the picture to it.
    void slot_savePicture();
    // Back to the live view of the chosen span.
    void slot_fit();
    void slot_redraw();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Drag
    {
        None,
        Pending,
        Pan,
        CursorA,
        CursorB
    };

    void scheduleRedraw();
    void updateCount();
    // The readings the plot may show: all, or those before a pause.
    int shownCount() const;
    void holdView(qint64 begin, qint64 end);
    void updateTimeFormat();
    QRectF plotArea() const;
    QPointF chartPoint(const QPoint &viewportPos) const;
    qint64 timeAt(qreal chartX) const;
    qreal xOf(qint64 msecs) const;
    // The time of the reading in view nearest to msecs, or msecs itself.
    qint64 snapped(qint64 msecs) const;
    void placeCursorItems();
    void updateCursorTable();
    void updateStatisticsTable();
    bool wheel(QWheelEvent *event);
    bool mousePress(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    bool mouseRelease(QMouseEvent *event);

    MeasurementLog m_log;
    QTimer m_redrawTimer;
    QChart *m_chart;
    QChartView *m_view;
    QLineSeries *m_series[3];
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_currentAxis;
    QValueAxis *m_voltageAxis;

    // Readings that came while paused, left out of the plot.
    int m_heldBack = 0;
    bool m_held = false;
    qint64 m_viewBegin = 0;
    qint64 m_viewEnd = 1;
    MeasurementLog::Statistics m_statistics;

    qint64 m_cursorTime[2] = {};
    QGraphicsLineItem *m_cursorLine[2];
    QGraphicsSimpleTextItem *m_cursorLabel[2];

    Drag m_drag = Drag::None;
    QPoint m_pressPos;
    Qt::KeyboardModifiers m_pressModifiers;
    qint64 m_pressBegin = 0;
    qint64 m_pressEnd = 0;
};
