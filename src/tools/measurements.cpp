/*
 * Records readings into a MeasurementLog and plots them as three line series against a time axis,
 * with current on the left axis and voltage on the right, plus cursor and statistics tables below
 * the plot. Each incoming sample goes to the log and to the record bar, and a single-shot timer
 * folds bursts into one call of slot_redraw. slot_redraw takes the view either live from the span
 * combo or from a range held by holdView, thins the points to the plot width, rescales the axes
 * and refreshes the statistics and cursors. An event filter on the chart viewport turns wheel,
 * drag and click into zoom, pan and cursor placement. While paused, m_heldBack hides the newest
 * readings, so plotting and cursor lookups stop at shownCount().
 */
#include "tools/measurements.h"

#include "util/safefile.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <cmath>

namespace {

struct Span
{
    const char *text;
    int seconds;
};

// A seconds value of 0 is All, where the live view starts at the oldest reading kept.
const Span Spans[] = {{"10 s", 10},   {"30 s", 30},    {"1 min", 60}, {"2 min", 120},
                      {"5 min", 300}, {"10 min", 600}, {"All", 0}};

// One notch of the wheel narrows the view to this part of it.
constexpr double ZoomStep = 0.8;

// Shown in every readout cell that has no value.
const QString None = QStringLiteral("\u2014");

// Starts from 0, so an empty list gives 0 and the axes scaled from it never go below zero.
double highest(const QList<QPointF> &points)
{
    double top = 0;
    for (const QPointF &p : points)
        top = qMax(top, p.y());
    return top;
}

QString value(double v)
{
    return QString::number(v, 'f', 4);
}

// Every cell is pre-filled with None and the height is fixed to the header plus all rows, so the
// table never scrolls and later updates only set text.
QTableWidget *readoutTable(QWidget *parent, const QStringList &rows, const QStringList &columns)
{
    auto *table = new QTableWidget(int(rows.size()), int(columns.size()), parent);
    table->setVerticalHeaderLabels(rows);
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            auto *item = new QTableWidgetItem(None);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    }
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          int(rows.size()) * table->verticalHeader()->defaultSectionSize() +
                          2 * table->frameWidth());
    return table;
}

} // namespace

Measurements::Measurements(QWidget *parent, int capacity)
    : QWidget(parent), pauseButton(new QPushButton(QStringLiteral("Pause"), this)),
      clearButton(new QPushButton(QStringLiteral("Clear"), this)), spanCombo(new QComboBox(this)),
      fitButton(new QPushButton(QStringLiteral("Fit"), this)),
      cursorsButton(new QPushButton(QStringLiteral("Cursors"), this)),
      savePictureButton(new QPushButton(QStringLiteral("Save picture\u2026"), this)),
      exportButton(
          new QPushButton(QIcon(QStringLiteral(":/buttons/export")), QStringLiteral("Export CSV"), this)),
      countLabel(new QLabel(this)), recordBar(new RecordBar(this)),
      cursorTable(readoutTable(this, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B \u2212 A")},
                               {QStringLiteral("Time"), QStringLiteral("Isen 1 [A]"),
                                QStringLiteral("Isen 2 [A]"), QStringLiteral("Supply [V]")})),
      statisticsLabel(new QLabel(this)),
      statisticsTable(readoutTable(
          this, {QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Mean"), QStringLiteral("RMS")},
          {QStringLiteral("Isen 1 [A]"), QStringLiteral("Isen 2 [A]"), QStringLiteral("Supply [V]")})),
      m_log(capacity), m_chart(new QChart), m_view(new QChartView(m_chart, this)),
      m_timeAxis(new QDateTimeAxis), m_currentAxis(new QValueAxis), m_voltageAxis(new QValueAxis)
{
    setObjectName(QStringLiteral("Measurements"));
    setWindowTitle(QStringLiteral("Measurements"));
    setWindowIcon(QIcon(QStringLiteral(":/board/board.png")));

    pauseButton->setObjectName(QStringLiteral("pbPause"));
    pauseButton->setCheckable(true);
    pauseButton->setToolTip(QStringLiteral("Freeze the plot; readings are still recorded"));
    clearButton->setObjectName(QStringLiteral("pbClear"));
    clearButton->setToolTip(QStringLiteral("Forget every recorded reading"));
    spanCombo->setObjectName(QStringLiteral("cmSpan"));
    spanCombo->setToolTip(QStringLiteral("Time span of the live view"));
    for (const Span &span : Spans)
        spanCombo->addItem(QLatin1String(span.text), span.seconds);
    // Index 2 of Spans is the 1 min entry.
    spanCombo->setCurrentIndex(2);
    fitButton->setObjectName(QStringLiteral("pbFit"));
    fitButton->setToolTip(
        QStringLiteral("Back to the live view of the chosen span after zooming or panning (F or Home)"));
    // Stays disabled while the view is live; holdView enables it.
    fitButton->setEnabled(false);
    cursorsButton->setObjectName(QStringLiteral("pbCursors"));
    cursorsButton->setCheckable(true);
    cursorsButton->setToolTip(QStringLiteral(
        "Show cursors A and B; a click in the plot places A, Shift+click B, a drag moves them"));
    savePictureButton->setObjectName(QStringLiteral("pbSavePicture"));
    savePictureButton->setToolTip(QStringLiteral("Save the plot as a PNG or SVG picture"));
    exportButton->setObjectName(QStringLiteral("pbExportCsv"));
    exportButton->setToolTip(QStringLiteral("Save every recorded reading to a CSV file"));
    countLabel->setObjectName(QStringLiteral("lblSamples"));
    cursorTable->setObjectName(QStringLiteral("twCursors"));
    cursorTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    cursorTable->setToolTip(QStringLiteral("The recorded reading nearest to each cursor"));
    statisticsLabel->setObjectName(QStringLiteral("lblStatistics"));
    statisticsTable->setObjectName(QStringLiteral("twStatistics"));
    statisticsTable->setToolTip(QStringLiteral("Over every recorded reading in view"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(pauseButton);
    bar->addWidget(clearButton);
    bar->addWidget(new QLabel(QStringLiteral("Span:"), this));
    bar->addWidget(spanCombo);
    bar->addWidget(fitButton);
    bar->addStretch(1);
    bar->addWidget(countLabel);
    bar->addWidget(savePictureButton);
    bar->addWidget(exportButton);

    auto *cursorTitle = new QHBoxLayout;
    cursorTitle->addWidget(cursorsButton);
    cursorTitle->addWidget(new QLabel(QStringLiteral("at the nearest reading"), this), 1);
    auto *cursorBox = new QVBoxLayout;
    cursorBox->addLayout(cursorTitle);
    cursorBox->addWidget(cursorTable);
    auto *statisticsBox = new QVBoxLayout;
    statisticsLabel->setMinimumHeight(cursorsButton->sizeHint().height());
    statisticsBox->addWidget(statisticsLabel);
    statisticsBox->addWidget(statisticsTable);
    cursorBox->addStretch(1);
    statisticsBox->addStretch(1);
    auto *readouts = new QHBoxLayout;
    readouts->addLayout(cursorBox, 4);
    readouts->addLayout(statisticsBox, 3);

    const char *names[] = {"Isen 1 [A]", "Isen 2 [A]", "Supply [V]"};
    for (int i = 0; i < 3; ++i) {
        m_series[i] = new QLineSeries;
        m_series[i]->setName(QLatin1String(names[i]));
        m_chart->addSeries(m_series[i]);
    }
    m_timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    m_timeAxis->setTitleText(QStringLiteral("Time"));
    m_currentAxis->setTitleText(QStringLiteral("Current [A]"));
    m_currentAxis->setLabelFormat(QStringLiteral("%.2f"));
    m_voltageAxis->setTitleText(QStringLiteral("Voltage [V]"));
    m_voltageAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_currentAxis, Qt::AlignLeft);
    m_chart->addAxis(m_voltageAxis, Qt::AlignRight);
    for (int i = 0; i < 3; ++i) {
        m_series[i]->attachAxis(m_timeAxis);
        // Series 0 and 1 are currents on the left axis, series 2 is the supply on the right.
        m_series[i]->attachAxis(i < 2 ? m_currentAxis : m_voltageAxis);
    }
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_view->setRenderHint(QPainter::Antialiasing);
    // The readouts below take room a small screen would have given the plot.
    m_view->setMinimumSize(480, 176);
    // Wheel and mouse events on the plot reach eventFilter before QChartView sees them.
    m_view->viewport()->installEventFilter(this);

    const QColor cursorColors[] = {QColor(0x20, 0x20, 0x20), QColor(0xb0, 0x13, 0x9c)};
    const char *cursorNames[] = {"A", "B"};
    for (int k = 0; k < 2; ++k) {
        QPen pen(cursorColors[k], 1, Qt::DashLine);
        pen.setCosmetic(true);
        // Line and label are chart children in chart coordinates, the space of plotArea(), hidden
        // until placeCursorItems positions them; z 10 keeps them above the series.
        m_cursorLine[k] = new QGraphicsLineItem(m_chart);
        m_cursorLine[k]->setPen(pen);
        m_cursorLine[k]->setZValue(10);
        m_cursorLine[k]->hide();
        m_cursorLabel[k] = new QGraphicsSimpleTextItem(QLatin1String(cursorNames[k]), m_chart);
        m_cursorLabel[k]->setBrush(cursorColors[k]);
        m_cursorLabel[k]->setZValue(10);
        m_cursorLabel[k]->hide();
    }
    // The thinning follows the plot's width.
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF &area) {
        // A title longer than its axis would be cut to "Curre..."; the
        // legend names the units then. The vertical titles take width
        // only, so hiding them leaves the height alone.
        for (QValueAxis *axis : {m_currentAxis, m_voltageAxis})
            axis->setTitleVisible(QFontMetricsF(axis->titleFont()).horizontalAdvance(axis->titleText()) <=
                                  area.height());
        // Cursor x positions and the number of thinned points both depend on the plot area, so
        // both are redone when it changes.
        placeCursorItems();
        scheduleRedraw();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(recordBar);
    // A trigger's capture: the span around the crossing, cursor A on it.
    connect(recordBar, &RecordBar::signal_captured, this, [this](qint64 from, qint64 to, qint64 at) {
        setView(from, to);
        setCursorTime(CursorA, at);
    });
    layout->addWidget(m_view, 1);
    layout->addLayout(readouts);

    // Single-shot, so a burst of readings within RedrawMs leads to one redraw.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(RedrawMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &Measurements::slot_redraw);
    connect(pauseButton, &QPushButton::toggled, this, [this](bool on) {
        pauseButton->setText(on ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        // Both pausing and resuming reset the held-back count; resuming redraws at once so the
        // readings recorded while paused appear.
        m_heldBack = 0;
        if (!on)
            slot_redraw();
    });
    connect(clearButton, &QPushButton::clicked, this, &Measurements::slot_clear);
    // A span asks for the live view, also the one already chosen.
    connect(spanCombo, &QComboBox::currentIndexChanged, this, &Measurements::slot_fit);
    // Only while the view is held, so choosing an entry while already live adds no redraw.
    connect(spanCombo, &QComboBox::activated, this, [this] {
        if (m_held)
            slot_fit();
    });
    connect(fitButton, &QPushButton::clicked, this, &Measurements::slot_fit);
    connect(cursorsButton, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            // Cursors out of view come back at a third and two thirds of it.
            for (int k = 0; k < 2; ++k) {
                // Example: a view from 0 to 30000 ms puts A near 10000 and B near 20000, each
                // snapped to the nearest shown reading in view.
                if (m_cursorTime[k] < m_viewBegin || m_cursorTime[k] > m_viewEnd)
                    m_cursorTime[k] = snapped(m_viewBegin + (m_viewEnd - m_viewBegin) * (k + 1) / 3);
            }
        }
        placeCursorItems();
        updateCursorTable();
    });
    connect(savePictureButton, &QPushButton::clicked, this, &Measurements::slot_savePicture);
    connect(exportButton, &QPushButton::clicked, this, &Measurements::slot_exportCsv);

    updateCount();
    // While the widget is still hidden this returns early; showEvent draws again.
    slot_redraw();
}

bool Measurements::isPaused() const
{
    return pauseButton->isChecked();
}

void Measurements::setPaused(bool on)
{
    pauseButton->setChecked(on);
}

int Measurements::spanSeconds() const
{
    return spanCombo->currentData().toInt();
}

void Measurements::setSpanSeconds(int seconds)
{
    const int index = spanCombo->findData(seconds);
    if (index >= 0)
        spanCombo->setCurrentIndex(index);
}

QLineSeries *Measurements::series(int index) const
{
    // Any index outside 0 to 2 gives null.
    return index >= 0 && index < 3 ? m_series[index] : nullptr;
}

void Measurements::slot_addSample(double isen1, double isen2, double supply)
{
    // Stamped with the current wall-clock time.
    slot_addSampleAt({QDateTime::currentMSecsSinceEpoch(), isen1, isen2, supply});
}

void Measurements::slot_addSampleAt(const MeasurementSample &sample)
{
    m_log.append(sample);
    recordBar->slot_sample(sample);
    updateCount();
    if (isPaused())
        m_heldBack = qMin(m_heldBack + 1, m_log.size());
    else
        scheduleRedraw();
}

void Measurements::slot_clear()
{
    m_log.clear();
    m_heldBack = 0;
    // Clearing also hides the cursors and returns the plot to the live view.
    cursorsButton->setChecked(false);
    m_held = false;
    fitButton->setEnabled(false);
    updateCount();
    slot_redraw();
}

void Measurements::scheduleRedraw()
{
    // Readings arriving faster than the redraw period share one redraw.
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start();
}

void Measurements::updateCount()
{
    countLabel->setText(m_log.size() == 1 ? QStringLiteral("1 reading")
                                          : QStringLiteral("%1 readings").arg(m_log.size()));
}

int Measurements::shownCount() const
{
    // The newest m_heldBack readings wait for resume; the rest are plotted.
    return qMax(0, m_log.size() - m_heldBack);
}

void Measurements::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    slot_redraw();
}

void Measurements::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is ignored, so the keypad Home key counts as plain.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_F || event->key() == Qt::Key_Home)) {
        slot_fit();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Measurements::setView(qint64 begin, qint64 end)
{
    holdView(begin, end);
}

void Measurements::holdView(qint64 begin, qint64 end)
{
    // The span is clamped to [MinViewMs, MaxViewMs] and kept centred on the asked range; were
    // MinViewMs 500, asking for 1000 to 1100 would give 800 to 1300.
    const qint64 span = qBound(MinViewMs, end - begin, MaxViewMs);
    m_viewBegin = begin + (end - begin - span) / 2;
    m_viewEnd = m_viewBegin + span;
    m_held = true;
    fitButton->setEnabled(true);
    slot_redraw();
}

void Measurements::slot_fit()
{
    m_held = false;
    fitButton->setEnabled(false);
    slot_redraw();
}

void Measurements::slot_redraw()
{
    // Stopping the timer first lets a direct call replace a pending scheduled one.
    m_redrawTimer.stop();
    // A hidden plot is brought up to date when it shows again.
    if (!isVisible())
        return;
    const int count = shownCount();
    if (!m_held) {
        // The live view ends at the newest shown reading, or at the current time when nothing is
        // shown.
        const qint64 end = count > 0 ? m_log.at(count - 1).msecs : QDateTime::currentMSecsSinceEpoch();
        // A recording shorter than the span fills the width; a longer one rolls.
        const int span = spanSeconds();
        // Example: span 60 s with the newest at 100000 gives begin 40000, moved up to the oldest
        // reading if that is later but never past end - 1000, so the view stays at least a second
        // wide; All starts at the oldest reading.
        qint64 begin = end - (span > 0 ? qint64(span) * 1000 : 1000);
        if (count > 0)
            begin = qMin(span > 0 ? qMax(begin, m_log.at(0).msecs) : m_log.at(0).msecs, end - 1000);
        // A lone reading is drawn as a dot in the middle, where the plot's
        // edge does not cut it in half.
        const bool lone = count > 0 && m_log.lowerBound(begin) == count - 1;
        // Shifting by half the width moves a lone newest reading from the right edge to the
        // middle.
        const qint64 shift = lone ? (end - begin) / 2 : 0;
        m_viewBegin = begin + shift;
        m_viewEnd = end + shift;
    }
    // Both bounds are capped at shownCount, so held-back readings stay out of the plot and the
    // statistics alike.
    const int first = qMin(m_log.lowerBound(m_viewBegin), count);
    const int last = qBound(first, m_log.upperBound(m_viewEnd), count);
    // A reading on either side of the view, so the lines run to its edges.
    const MeasurementLog::Points points =
        m_log.points(qMax(0, first - 1), qMin(count, last + 1),
                     qBound(100, 2 * int(plotArea().width()) + 1, int(MaxPlotPoints)));
    m_series[0]->replace(points.isen1);
    m_series[1]->replace(points.isen2);
    m_series[2]->replace(points.supply);
    // A line needs two points, and a few far apart are hard to tell from a
    // line's bends.
    const qsizetype plotted = points.isen1.size();
    for (QLineSeries *series : m_series) {
        // A single point draws no line, so it gets a bigger marker.
        series->setMarkerSize(plotted == 1 ? 5 : 3);
        series->setPointsVisible(plotted < FewPoints);
    }
    updateTimeFormat();
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_viewBegin),
                         QDateTime::fromMSecsSinceEpoch(m_viewEnd));
    const double current = qMax(highest(points.isen1), highest(points.isen2));
    // Both axes start at zero with 15 % headroom above the highest plotted value, at least 0.5 A
    // and 5 V; applyNiceNumbers may then widen them to round ticks.
    m_currentAxis->setRange(0, qMax(0.5, current * 1.15));
    m_currentAxis->applyNiceNumbers();
    m_voltageAxis->setRange(0, qMax(5.0, highest(points.supply) * 1.15));
    m_voltageAxis->applyNiceNumbers();

    // Only the readings inside the view, not the extra neighbours drawn to the edges.
    m_statistics = m_log.statistics(first, last);
    updateStatisticsTable();
    placeCursorItems();
    updateCursorTable();
}

void Measurements::updateTimeFormat()
{
    const qint64 span = m_viewEnd - m_viewBegin;
    // Ticks less than a second apart need the fractions to tell them apart.
    QString format = QStringLiteral("hh:mm:ss");
    // Thresholds are on the view width in milliseconds; beyond a day the date is shown because the
    // clock time alone would repeat.
    if (span < 2000)
        format = QStringLiteral("hh:mm:ss.zzz");
    else if (span < 20000)
        format = QStringLiteral("hh:mm:ss.z");
    else if (span > 24LL * 3600 * 1000)
        format = QStringLiteral("MM-dd hh:mm");
    m_timeAxis->setFormat(format);
}

QRectF Measurements::plotArea() const
{
    return m_chart->plotArea();
}

QPointF Measurements::chartPoint(const QPoint &viewportPos) const
{
    // From viewport pixels through the scene into chart coordinates, the space of plotArea().
    return m_chart->mapFromScene(m_view->mapToScene(viewportPos));
}

qint64 Measurements::timeAt(qreal chartX) const
{
    const QRectF area = plotArea();
    // Linear across the plot area; a zero-width area maps every x to the view's start.
    const double part = area.width() > 0 ? (chartX - area.left()) / area.width() : 0;
    return m_viewBegin + qint64(std::llround(part * double(m_viewEnd - m_viewBegin)));
}

qreal Measurements::xOf(qint64 msecs) const
{
    const QRectF area = plotArea();
    // Inverse of timeAt, giving chart x coordinates that can lie outside the plot area.
    return area.left() + area.width() * double(msecs - m_viewBegin) / double(m_viewEnd - m_viewBegin);
}

bool Measurements::cursorsShown() const
{
    return cursorsButton->isChecked();
}

void Measurements::setCursorsShown(bool on)
{
    cursorsButton->setChecked(on);
}

void Measurements::setCursorTime(Cursor which, qint64 msecs)
{
    // Turning the cursors on runs the toggle handler, which may move both cursors into view before
    // this one is set.
    if (!cursorsShown())
        setCursorsShown(true);
    m_cursorTime[which] = snapped(msecs);
    placeCursorItems();
    updateCursorTable();
}

qint64 Measurements::snapped(qint64 msecs) const
{
    // On a reading, so that a cursor stands where its values were taken.
    const int count = shownCount();
    // Snaps only to shown readings inside the view; with none there the time is kept as given.
    const int index = m_log.nearest(msecs, qMin(m_log.lowerBound(m_viewBegin), count),
                                    qMin(m_log.upperBound(m_viewEnd), count));
    return index >= 0 ? m_log.at(index).msecs : msecs;
}

std::optional<MeasurementSample> Measurements::cursorReading(Cursor which) const
{
    if (!cursorsShown())
        return std::nullopt;
    // Searches every shown reading, not only those in view, so a cursor off screen still reads the
    // reading nearest its time.
    const int index = m_log.nearest(m_cursorTime[which], 0, shownCount());
    if (index < 0)
        return std::nullopt;
    return m_log.at(index);
}

void Measurements::placeCursorItems()
{
    const QRectF area = plotArea();
    for (int k = 0; k < 2; ++k) {
        const qreal x = xOf(m_cursorTime[k]);
        const bool shown =
            cursorsShown() && area.width() > 0 && x >= area.left() - 0.5 && x <= area.right() + 0.5;
        m_cursorLine[k]->setVisible(shown);
        m_cursorLabel[k]->setVisible(shown);
        if (!shown)
            continue;
        m_cursorLine[k]->setLine(QLineF(x, area.top(), x, area.bottom()));
        m_cursorLabel[k]->setPos(x + 3, area.top() + 1);
    }
}

void Measurements::updateCursorTable()
{
    const std::optional<MeasurementSample> readings[2] = {cursorReading(CursorA), cursorReading(CursorB)};
    for (int k = 0; k < 2; ++k) {
        const std::optional<MeasurementSample> &s = readings[k];
        cursorTable->item(k, 0)->setText(
            s ? QDateTime::fromMSecsSinceEpoch(s->msecs).toString(QStringLiteral("hh:mm:ss.zzz")) : None);
        cursorTable->item(k, 1)->setText(s ? value(s->isen1) : None);
        cursorTable->item(k, 2)->setText(s ? value(s->isen2) : None);
        cursorTable->item(k, 3)->setText(s ? value(s->supply) : None);
    }
    const bool both = readings[0] && readings[1];
    // These defaults are never printed, since every difference cell checks both first.
    const MeasurementSample a = both ? *readings[0] : MeasurementSample();
    const MeasurementSample b = both ? *readings[1] : MeasurementSample();
    cursorTable->item(2, 0)->setText(
        both ? QStringLiteral("%1 s").arg((b.msecs - a.msecs) / 1000.0, 0, 'f', 3) : None);
    cursorTable->item(2, 1)->setText(both ? value(b.isen1 - a.isen1) : None);
    cursorTable->item(2, 2)->setText(both ? value(b.isen2 - a.isen2) : None);
    cursorTable->item(2, 3)->setText(both ? value(b.supply - a.supply) : None);
}

void Measurements::updateStatisticsTable()
{
    const MeasurementLog::Statistics &s = m_statistics;
    statisticsLabel->setText(s.count == 1 ? QStringLiteral("In view: 1 reading")
                                          : QStringLiteral("In view: %1 readings").arg(s.count));
    for (int k = 0; k < 3; ++k) {
        const bool any = s.count > 0;
        statisticsTable->item(0, k)->setText(any ? value(s.min[k]) : None);
        statisticsTable->item(1, k)->setText(any ? value(s.max[k]) : None);
        statisticsTable->item(2, k)->setText(any ? value(s.mean[k]) : None);
        statisticsTable->item(3, k)->setText(any ? value(s.rms[k]) : None);
    }
}

bool Measurements::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        // Each handler returns true to consume the event, so QChartView does not also act on it.
        case QEvent::Wheel: return wheel(static_cast<QWheelEvent *>(event));
        // A quick second click is one more click here.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return mousePress(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove: return mouseMove(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease: return mouseRelease(static_cast<QMouseEvent *>(event));
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Measurements::wheel(QWheelEvent *event)
{
    const QPointF p = chartPoint(event->position().toPoint());
    const int delta = event->angleDelta().y();
    // A wheel outside the plot area is passed on to the view.
    if (delta == 0 || !plotArea().contains(p))
        return false;
    // The time under the mouse stays under it.
    const double span = double(m_viewEnd - m_viewBegin);
    const double wanted =
        qBound(double(MinViewMs), span * std::pow(ZoomStep, delta / 120.0), double(MaxViewMs));
    const double anchor = m_viewBegin + (p.x() - plotArea().left()) / plotArea().width() * span;
    // Example: view 0 to 10000 with the mouse at 40 % gives anchor 4000; one notch makes wanted
    // 8000 and begin 4000 - 4000 × 0.8 = 800, so 4000 is still at 40 % of the new view 800 to
    // 8800.
    const qint64 begin = std::llround(anchor - (anchor - m_viewBegin) * wanted / span);
    holdView(begin, begin + std::llround(wanted));
    event->accept();
    return true;
}

bool Measurements::mousePress(QMouseEvent *event)
{
    const QPointF p = chartPoint(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !plotArea().contains(p))
        return false;
    m_pressPos = event->position().toPoint();
    m_pressModifiers = event->modifiers();
    // The view at press time is kept so panning is measured from it rather than adding up each
    // move.
    m_pressBegin = m_viewBegin;
    m_pressEnd = m_viewEnd;
    m_drag = Drag::Pending;
    if (cursorsShown()) {
        // A press within CursorGrabPixels of a cursor grabs it; with both in reach the nearer
        // wins, and on a tie B, since the check is <=.
        qreal nearest = CursorGrabPixels + 1;
        for (int k = 0; k < 2; ++k) {
            const qreal distance = qAbs(xOf(m_cursorTime[k]) - p.x());
            if (distance <= nearest) {
                nearest = distance;
                m_drag = k == CursorA ? Drag::CursorA : Drag::CursorB;
            }
        }
    }
    event->accept();
    return true;
}

bool Measurements::mouseMove(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QPointF p = chartPoint(pos);
    const QRectF area = plotArea();
    if (m_drag == Drag::None) {
        // Over a cursor the mouse says it can be moved sideways.
        bool onCursor = false;
        for (int k = 0; k < 2 && cursorsShown() && area.contains(p); ++k)
            onCursor = onCursor || qAbs(xOf(m_cursorTime[k]) - p.x()) <= CursorGrabPixels;
        if (onCursor)
            m_view->viewport()->setCursor(Qt::SizeHorCursor);
        else
            m_view->viewport()->unsetCursor();
        // Hover is not consumed, so the view still gets the move.
        return false;
    }
    if (m_drag == Drag::CursorA || m_drag == Drag::CursorB) {
        // The cursor stays on the plot even when dragged past its edge.
        const qreal x = qBound(area.left(), p.x(), area.right());
        setCursorTime(m_drag == Drag::CursorA ? CursorA : CursorB, timeAt(x));
        return true;
    }
    // A press stays a possible click until the mouse has moved the platform's drag distance.
    if (m_drag == Drag::Pending && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return true;
    m_drag = Drag::Pan;
    m_view->viewport()->setCursor(Qt::ClosedHandCursor);
    // Dragging right shows earlier times; in a plot 500 px wide showing 10 s, a 50 px drag moves
    // the view back by 1 s.
    const double shift = (pos.x() - m_pressPos.x()) / area.width() * double(m_pressEnd - m_pressBegin);
    const qint64 begin = m_pressBegin - std::llround(shift);
    holdView(begin, begin + (m_pressEnd - m_pressBegin));
    return true;
}

bool Measurements::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return false;
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_view->viewport()->unsetCursor();
    // Only a press that never became a pan or a cursor drag counts as a click.
    if (drag == Drag::Pending) {
        // A click places A, with Shift B.
        const QPointF p = chartPoint(m_pressPos);
        setCursorTime(m_pressModifiers & Qt::ShiftModifier ? CursorB : CursorA, timeAt(p.x()));
    }
    return true;
}

bool Measurements::savePicture(const QString &path, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool svg = suffix == QLatin1String("svg");
    // The format follows the suffix; any other suffix is refused before a file is opened.
    if (!svg && suffix != QLatin1String("png")) {
        if (error)
            *error = QStringLiteral("Cannot write %1: a picture is saved as .png or .svg")
                         .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        return false;
    }
    // What is on the screen, also the readings of the last moment.
    if (m_redrawTimer.isActive())
        slot_redraw();
    // The whole viewport is rendered, so the cursor lines and labels are in the picture too.
    const QRect area = m_view->viewport()->rect();
    SafeFile out(path);
    if (out.open()) {
        QPainter painter;
        if (svg) {
            QSvgGenerator generator;
            generator.setOutputDevice(out.device());
            generator.setSize(area.size());
            generator.setViewBox(area);
            generator.setTitle(windowTitle());
            if (painter.begin(&generator)) {
                m_view->render(&painter, QRectF(area), area);
                painter.end();
            } else {
                out.cancel(QStringLiteral("the picture could not be drawn"));
            }
        } else {
            const qreal ratio = m_view->devicePixelRatioF();
            // The image is sized in device pixels so a high-density screen keeps its sharpness,
            // and it is filled white because the format has an alpha channel.
            QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            painter.begin(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            m_view->render(&painter, QRectF(area), area);
            painter.end();
            if (!image.save(out.device(), "PNG"))
                out.cancel(QStringLiteral("the picture could not be encoded"));
        }
    }
    // Every path ends in commit, whose result decides success, and its errorString is what the
    // caller sees.
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

void Measurements::slot_savePicture()
{
    const QString png = QStringLiteral("PNG pictures (*.png)");
    const QString svg = QStringLiteral("SVG pictures (*.svg)");
    const QString suggested =
        QStringLiteral("measurements-%1.png")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString filter = png;
    // The dialog runs its own event loop, during which this widget can be deleted; the QPointer
    // shows whether it still exists.
    QPointer<Measurements> self(this);
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), suggested,
                                                png + QStringLiteral(";;") + svg, &filter);
    if (!self || path.isEmpty())
        return;
    // A name without a suffix gets the one of the chosen filter, so savePicture accepts it.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QLatin1String(".svg") : QLatin1String(".png");
    QString error;
    if (!savePicture(path, &error))
        QMessageBox::warning(this, QStringLiteral("Save picture"), error, QMessageBox::Ok);
}

bool Measurements::exportCsv(const QString &path, QString *error) const
{
    return m_log.writeCsv(path, error);
}

void Measurements::slot_exportCsv()
{
    const QString suggested =
        QStringLiteral("measurements-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                                QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // A name without a suffix gets .csv.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".csv");
    QString error;
    if (!exportCsv(path, &error))
        QMessageBox::warning(this, QStringLiteral("Export CSV"), error, QMessageBox::Ok);
}
