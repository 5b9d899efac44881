/*
 * Tests MeasurementLog, the Measurements window, and the paths that feed and export them. Plot
 * tests build a Measurements widget on its own, mostly through ShownPlot, which converts between
 * parts of the plot width, viewport pixels and times and sends wheel and drag events. addRamp
 * fills the plot with readings whose values follow from their index, so every figure checked can
 * be worked out from that index. Tests that need the application use BenchFixture with the
 * simulated board. They drive requests through the local server, which answers "i1" on success and
 * "err\n" on failure, and read message boxes through the fixture's answerer.
 */
#include "app/localserver.h"
#include "app/mdiarea.h"
#include "app/scriptrecorder.h"
#include "applets/board.h"
#include "chip/registermap.h"
#include "dialogdriver.h"
#include "fulldisk.h"
#include "messageboxanswerer.h"
#include "model/variable.h"
#include "specialfiles.h"
#include "tools/measurementlog.h"
#include "tools/measurements.h"

#include "benchfixture.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

using Samples = QList<MeasurementSample>;

// A file that cannot be opened gives an empty list, which then fails any size or content
// comparison.
QList<QByteArray> csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // The last line ends with a line feed too.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Answers the file dialog of "Export CSV" with a path.
std::unique_ptr<DialogDriver> answerFileDialog(const QString &path)
{
    // The lambda captures the path by value because it runs later, when the dialog appears. The
    // caller scopes the returned driver around the click that opens the dialog and then checks
    // hasRun().
    return std::make_unique<DialogDriver>("QFileDialog", [path](QDialog *dialog) {
        auto *files = static_cast<QFileDialog *>(dialog);
        files->setDirectory(QFileInfo(path).absolutePath());
        files->selectFile(QFileInfo(path).fileName());
        dialog->accept();
    });
}

// The plot shown at a fixed size, for mouse and key events on its chart.
struct ShownPlot
{
    // A fixed 900 by 600 size keeps the plot area and the pixel positions the same from run to
    // run. Tests check ok before sending any event.
    ShownPlot()
    {
        plot.resize(900, 600);
        plot.show();
        ok = QTest::qWaitForWindowExposed(&plot);
    }
    QWidget *viewport() const { return plot.chartView()->viewport(); }
    QRect area() const
    {
        QChartView *view = plot.chartView();
        // Maps the chart's plot area through the scene into viewport pixels.
        return view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea())).boundingRect();
    }
    // The viewport pixel at a part of the plot's width, halfway up.
    QPoint at(double part) const
    {
        const QRectF plotArea = plot.chartView()->chart()->plotArea();
        // A part of 0 is the plot area's left edge and 1 is its right edge; a part of 1.2 lands
        // right of the plot area.
        const QPointF chart(plotArea.left() + part * plotArea.width(), plotArea.center().y());
        return plot.chartView()->mapFromScene(plot.chartView()->chart()->mapToScene(chart));
    }
    // The time under a viewport pixel, as the plot's axis has it.
    double timeAt(const QPoint &pixel) const
    {
        const QRectF plotArea = plot.chartView()->chart()->plotArea();
        const QPointF chart = plot.chartView()->chart()->mapFromScene(plot.chartView()->mapToScene(pixel));
        // Linear in the x pixel. In a view of t0..t0+10000, a pixel a quarter of the way across
        // gives t0+2500, as a double that is not rounded to a reading.
        return plot.viewBegin() +
               (chart.x() - plotArea.left()) / plotArea.width() * double(plot.viewEnd() - plot.viewBegin());
    }
    void wheel(const QPoint &pixel, int delta) const
    {
        // The delta goes in the vertical angle delta, where 120 is one wheel notch. The event is
        // sent straight to the viewport, so it is handled before the call returns.
        QWheelEvent event(pixel, viewport()->mapToGlobal(pixel), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    }
    void drag(const QPoint &from, const QPoint &to) const
    {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        // Two steps, as a hand moves, the first beyond the drag distance.
        QTest::mouseMove(viewport(), (from + to) / 2);
        QTest::mouseMove(viewport(), to);
        // The release happens at the target, so the drag ends exactly where the expected shift was
        // measured.
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    }

    Measurements plot;
    bool ok = false;
};

// Readings over 10 s, each of its own values.
qint64 addRamp(Measurements &plot, int stepMs = 100)
{
    // Starts a minute before now, so all readings lie in the past. With stepMs 100 there are 101
    // readings; reading 50 at t0+5000 holds 0.5, 0.45 and 12.05. With stepMs 1 there are 10,001
    // readings.
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 60000;
    for (int i = 0; i <= 10000 / stepMs; ++i)
        plot.slot_addSampleAt({t0 + i * stepMs, i * 0.01, 0.5 - i * 0.001, 12 + i * 0.001});
    return t0;
}

} // namespace

// The measurement log (ring, plot window, CSV) and the Measurements window
// fed by the board window's readings from the simulated board.
class tst_Measurements : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot that has a _data twin once per row the twin adds; the slot reads the
    // row's columns with QFETCH.
    void csvFormat_data();
    void csvFormat();
    void csvReplacesWholeFileOrNothing();
    void sampleCap_data();
    void sampleCap();
    void plotWindowKeepsPeaks();
    void singleReadingIsDrawn();
    void axisTitlesWholeOrHidden_data();
    void axisTitlesWholeOrHidden();
    void statistics_data();
    void statistics();
    void zoomAndPan_data();
    void zoomAndPan();
    void cursorReadouts_data();
    void cursorReadouts();
    void savePicture_data();
    void savePicture();
    void readingsFromBoard_data();
    void readingsFromBoard();
    void failedReadingIsNotRecorded();
    void windowPlacesAndShortcut();
    void exportThroughDialogAndSocket();
    void exportOnFullDisk_data();
    void exportOnFullDisk();
    void writersLeaveNodesAlone_data();
    void writersLeaveNodesAlone();
};

void tst_Measurements::csvFormat_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<QStringList>("values");

    // The 7 ms part checks that milliseconds are written as three digits, which the pattern below
    // requires.
    const qint64 t = QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 7)).toMSecsSinceEpoch();
    QTest::newRow("no readings") << Samples{} << QStringList{};
    // Values are written with six decimals, so 12.01171875 becomes 12.011719.
    QTest::newRow("one reading") << Samples{{t, 0.75, 0.0, 12.01171875}}
                                 << QStringList{"0.750000,0.000000,12.011719"};
    // Rows that are 1 ms and one hour apart must keep their order and their exact instants; 49.999
    // is written as 49.999000.
    QTest::newRow("milliseconds and order")
        << Samples{{t, 1.5, 0.001, 11.9}, {t + 1, 0, 0, 0}, {t + 3600000, 0.123456, 49.999, 12}}
        << QStringList{"1.500000,0.001000,11.900000", "0.000000,0.000000,0.000000",
                       "0.123456,49.999000,12.000000"};
}

void tst_Measurements::csvFormat()
{
    QFETCH(Samples, samples);
    QFETCH(QStringList, values);

    MeasurementLog log;
    for (const MeasurementSample &s : samples)
        log.append(s);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    QString error;
    QVERIFY2(log.writeCsv(path, &error), qPrintable(error));

    const QList<QByteArray> lines = csvLines(path);
    // One header line plus one line per sample; the "no readings" row gives the header alone.
    QCOMPARE(lines.size(), samples.size() + 1);
    QCOMPARE(lines.at(0), QByteArray("time,Isen1 [A],Isen2 [A],Supply [V]"));
    // The stamp is a date, a T, a time with milliseconds, and either Z or a ±hh:mm offset.
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"));
    for (int i = 0; i < samples.size(); ++i) {
        const QString line = QString::fromLatin1(lines.at(i + 1));
        const QString stamp = line.section(',', 0, 0);
        QVERIFY2(iso.match(stamp).hasMatch(), qPrintable(stamp));
        // The stamp names the instant of the reading to the millisecond.
        QCOMPARE(QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch(), samples.at(i).msecs);
        // section(',', 1) keeps everything after the stamp, so all three values are compared as
        // one string.
        QCOMPARE(line.section(',', 1), values.at(i));
    }
}

void tst_Measurements::csvReplacesWholeFileOrNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.csv");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 10,000 bytes of 'x' are much longer than the new file. Any leftover tail would show up as an
    // x after the rewrite.
    old.write(QByteArray(10000, 'x'));
    old.close();

    MeasurementLog log;
    log.append({1000, 1, 2, 3});
    QString error;
    QVERIFY(log.writeCsv(path, &error));
    QCOMPARE(csvLines(path).size(), 2);
    QVERIFY(!csvLines(path).join().contains('x'));

    // A directory in the way: an error, and nothing left behind.
    QVERIFY(QDir(dir.path()).mkdir("taken.csv"));
    // A path that names a directory must fail with an error text rather than be replaced.
    QVERIFY(!log.writeCsv(dir.filePath("taken.csv"), &error));
    QVERIFY(!error.isEmpty());
    // A path whose parent folder does not exist must also fail.
    QVERIFY(!log.writeCsv(dir.filePath("missing/out.csv"), &error));
    // Only regular files are listed, so taken.csv is ignored here. Any temporary file left by the
    // failed writes would appear next to old.csv.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
}

void tst_Measurements::sampleCap_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");

    QTest::newRow("below the cap") << 3 << 2;
    QTest::newRow("at the cap") << 3 << 3;
    // With a cap of 3 and 8 appends, the ring wraps twice and keeps msecs 5, 6 and 7.
    QTest::newRow("wrapped twice") << 3 << 8;
    QTest::newRow("default cap") << int(MeasurementLog::DefaultCapacity)
                                 << MeasurementLog::DefaultCapacity + 5;
}

void tst_Measurements::sampleCap()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);

    MeasurementLog log(capacity);
    for (int i = 0; i < appended; ++i)
        log.append({qint64(i), double(i), 0, 0});
    // kept is the smaller of the cap and the count, for example min(3, 8) = 3.
    const int kept = qMin(capacity, appended);
    QCOMPARE(log.size(), kept);
    // The newest are kept, oldest first.
    for (int i : {0, kept / 2, kept - 1})
        QCOMPARE(log.at(i).msecs, qint64(appended - kept + i));

    QTemporaryDir dir;
    QString error;
    QVERIFY(log.writeCsv(dir.filePath("cap.csv"), &error));
    const QList<QByteArray> lines = csvLines(dir.filePath("cap.csv"));
    QCOMPARE(lines.size(), kept + 1);
    // The oldest kept sample's Isen 1 equals its index, written as for example "5.000000," after
    // its stamp.
    QVERIFY(lines.at(1).contains(QByteArray::number(appended - kept) + ".000000,"));

    // After clear, an append must start from an empty ring, so last() is the new sample.
    log.clear();
    QCOMPARE(log.size(), 0);
    log.append({7, 0, 0, 0});
    QCOMPARE(log.last().msecs, qint64(7));
}

void tst_Measurements::plotWindowKeepsPeaks()
{
    MeasurementLog log;
    // Samples at msecs 0..19999 all hold 1.0, except a single 9.0 at 15001.
    for (int i = 0; i < 20000; ++i)
        log.append({qint64(i), i == 15001 ? 9.0 : 1.0, 0, 12});
    // Only the samples from the window's start are plotted.
    QCOMPARE(log.window(19990, 100).isen1.size(), 10);
    // About 10,000 samples from 10000 on must come back as at most 100 points. The lone peak has
    // to survive, and the x values must stay increasing.
    const MeasurementLog::Points points = log.window(10000, 100);
    QVERIFY(points.isen1.size() <= 100);
    double top = 0;
    for (int i = 0; i < points.isen1.size(); ++i) {
        top = qMax(top, points.isen1.at(i).y());
        if (i > 0)
            QVERIFY(points.isen1.at(i).x() > points.isen1.at(i - 1).x());
    }
    QCOMPARE(top, 9.0);
    // The thinning keeps both ends, the first sample at 10000 and the last at 19999.
    QCOMPARE(points.isen1.first().x(), 10000.0);
    QCOMPARE(points.isen1.last().x(), 19999.0);
}

void tst_Measurements::axisTitlesWholeOrHidden_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("titles");

    QTest::newRow("tall") << 640 << true;
    // A height of 0 stands for the minimum size hint's height, chosen at the resize below.
    QTest::newRow("least height") << 0 << false;
}

// A vertical axis's title is shown whole or not at all, never cut short.
void tst_Measurements::axisTitlesWholeOrHidden()
{
    QFETCH(int, height);
    QFETCH(bool, titles);

    Measurements plot;
    plot.resize(plot.sizeHint().width(), height ? height : plot.minimumSizeHint().height());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QChart *chart = plot.chartView()->chart();
    for (const QAbstractAxis *axis : chart->axes(Qt::Vertical)) {
        // QTRY waits, because the titles may be shown or hidden only after the layout settles.
        QTRY_COMPARE(axis->isTitleVisible(), titles);
        if (titles)
            QVERIFY(QFontMetricsF(axis->titleFont()).horizontalAdvance(axis->titleText()) <=
                    chart->plotArea().height());
    }
}

// A line through one point draws nothing; one reading must still show,
// whole, away from the plot's edges; from two readings on it is a line.
void tst_Measurements::singleReadingIsDrawn()
{
    Measurements plot;
    plot.resize(720, 420);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    plot.slot_addSampleAt({now, 1.0, 0.5, 12});
    // Waits until the series holds the one point before taking the picture.
    QTRY_COMPARE(plot.series(0)->count(), 1);
    auto *view = plot.findChild<QChartView *>();
    QVERIFY(view);
    const QImage image = view->grab().toImage();
    const QRect area =
        view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea())).boundingRect();
    for (int i = 0; i < 3; ++i) {
        const QColor color = plot.series(i)->color();
        QList<int> xs;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A pixel counts as the series colour when the three channel differences add up to
                // less than 30. This lets slightly blended marker pixels count.
                if (qAbs(pixel.red() - color.red()) + qAbs(pixel.green() - color.green()) +
                        qAbs(pixel.blue() - color.blue()) <
                    30)
                    xs.append(x);
            }
        }
        // More than 10 matching pixels means a visible mark, not a stray pixel.
        QVERIFY2(xs.size() > 10, qPrintable(plot.series(i)->name()));
        const int middle =
            (*std::min_element(xs.cbegin(), xs.cend()) + *std::max_element(xs.cbegin(), xs.cend())) / 2;
        // The mark's horizontal centre must lie within a quarter of the plot width from the
        // middle. For a 600 px wide area that is within 150 px.
        QVERIFY2(qAbs(middle - area.center().x()) < area.width() / 4, qPrintable(plot.series(i)->name()));
    }

    // A few readings show a dot each, many are a line; zoomed in to a few,
    // the dots come back.
    plot.slot_addSampleAt({now + 500, 1.2, 0.5, 12});
    QTRY_COMPARE(plot.series(0)->count(), 2);
    QVERIFY(plot.series(0)->pointsVisible());
    // Readings 0 and 1 already exist, so this brings the total to FewPoints, each 500 ms apart.
    for (int i = 2; i < Measurements::FewPoints; ++i)
        plot.slot_addSampleAt({now + i * 500, 1.2, 0.5, 12});
    QTRY_COMPARE(plot.series(0)->count(), Measurements::FewPoints);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!plot.series(i)->pointsVisible());
    // A 2 s view at 500 ms steps holds at most five of these readings.
    plot.setView(now + 1000, now + 3000);
    QVERIFY(plot.series(0)->pointsVisible());
}

void tst_Measurements::statistics_data()
{
    // Each row gives Isen 1's figures. Isen 2 is fed -2 times the value and the supply a constant
    // 12, so their figures follow from the row.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("rms");

    QTest::newRow("constant") << "constant" << 0.75 << 0.75 << 0.75 << 0.75;
    // i / 1000 for i = 0..999: RMS² = (N-1)(2N-1) / 6 / 1000².
    QTest::newRow("ramp") << "ramp" << 0.0 << 0.999 << 0.4995 << std::sqrt(999.0 * 1999.0 / 6.0) / 1000;
    // 1 + 0.5 sin over ten whole periods: RMS² = 1 + 0.5² / 2.
    QTest::newRow("sine") << "sine" << 0.5 << 1.5 << 1.0 << std::sqrt(1.125);
}

// Over the readings in view only, each quantity on its own.
void tst_Measurements::statistics()
{
    QFETCH(QString, shape);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);
    QFETCH(double, rms);

    ShownPlot shown;
    QVERIFY(shown.ok);
    Measurements &plot = shown.plot;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 60000;
    const int n = 1000;
    // Wild readings just outside the view must not count.
    plot.slot_addSampleAt({t0 - 10, 100, 100, 100});
    for (int i = 0; i < n; ++i) {
        double v = 0.75;
        if (shape == "ramp")
            v = i / 1000.0;
        else if (shape == "sine")
            v = 1 + 0.5 * std::sin(2 * M_PI * i / 100);
        plot.slot_addSampleAt({t0 + i * 10, v, -2 * v, 12});
    }
    plot.slot_addSampleAt({t0 + n * 10, 100, 100, 100});
    // The view ends exactly at the last reading, t0+9990. Both ends are inclusive, so exactly 1000
    // readings count.
    plot.setView(t0, t0 + (n - 1) * 10);

    const MeasurementLog::Statistics s = plot.visibleStatistics();
    QCOMPARE(s.count, n);
    const double expected[3][4] = {
        {min, max, mean, rms}, {-2 * max, -2 * min, -2 * mean, 2 * rms}, {12, 12, 12, 12}};
    for (int k = 0; k < 3; ++k) {
        const double got[4] = {s.min[k], s.max[k], s.mean[k], s.rms[k]};
        for (int j = 0; j < 4; ++j) {
            QVERIFY2(qAbs(got[j] - expected[k][j]) < 1e-9,
                     qPrintable(QString("quantity %1, figure %2: %3").arg(k).arg(j).arg(got[j])));
            // The table has a row per figure (min, max, mean, RMS) and a column per quantity, each
            // shown with four decimals.
            QCOMPARE(plot.statisticsTable->item(j, k)->text(), QString::number(expected[k][j], 'f', 4));
        }
    }
    QCOMPARE(plot.statisticsLabel->text(), QString("In view: 1000 readings"));

    // Nothing in view: no figures.
    plot.setView(t0 - 5000, t0 - 1000);
    QCOMPARE(plot.visibleStatistics().count, 0);
    // Row 2, column 0 is Isen 1's mean, shown as an em dash when no readings are in view.
    QCOMPARE(plot.statisticsTable->item(2, 0)->text(), QString("\u2014"));
}

void tst_Measurements::zoomAndPan_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("part");
    QTest::addColumn<int>("amount");
    QTest::addColumn<QString>("fit");

    QTest::newRow("wheel in, middle") << "wheel" << 0.5 << 120 << "F";
    QTest::newRow("wheel in twice, left quarter") << "wheel" << 0.25 << 240 << "Home";
    QTest::newRow("wheel out, right edge") << "wheel" << 0.95 << -120 << "button";
    QTest::newRow("drag right") << "drag" << 0.5 << 150 << "F";
    QTest::newRow("drag left, new span") << "drag" << 0.7 << -300 << "span";
}

// The wheel zooms around the mouse, a drag pans; either holds the view
// against new readings until fit brings back the live view.
void tst_Measurements::zoomAndPan()
{
    QFETCH(QString, action);
    QFETCH(double, part);
    QFETCH(int, amount);
    QFETCH(QString, fit);

    ShownPlot shown;
    QVERIFY(shown.ok);
    Measurements &plot = shown.plot;
    // The ramp covers exactly 10 s, so the live view spans t0..t0+10000.
    plot.setSpanSeconds(10);
    const qint64 t0 = addRamp(plot);
    // Redraws now, so the view reflects the ramp before the first checks.
    plot.slot_redraw();
    QVERIFY(!plot.isViewHeld());
    QCOMPARE(plot.viewBegin(), t0);
    QCOMPARE(plot.viewEnd(), t0 + 10000);
    QVERIFY(!plot.fitButton->isEnabled());

    const QPoint pixel = shown.at(part);
    double begin = 0;
    double end = 0;
    if (action == "wheel") {
        const double anchor = shown.timeAt(pixel);
        // Each notch scales the span by 0.8: 120 gives 0.8, 240 gives 0.64, and -120 gives 1.25.
        const double scale = std::pow(0.8, amount / 120.0);
        // The time under the mouse stays put. With the anchor at t0+5000 and a scale of 0.8, the
        // view becomes t0+1000..t0+9000.
        begin = anchor - (anchor - t0) * scale;
        end = anchor + (t0 + 10000 - anchor) * scale;
        shown.wheel(pixel, amount);
    } else {
        const QPoint to = pixel + QPoint(amount, 0);
        // Dragging right moves the view to earlier times by the time the drag covered, so both
        // ends shift by -shift.
        const double shift = shown.timeAt(to) - shown.timeAt(pixel);
        begin = t0 - shift;
        end = t0 + 10000 - shift;
        shown.drag(pixel, to);
    }
    QVERIFY(plot.isViewHeld());
    QVERIFY(plot.fitButton->isEnabled());
    // A 2 ms tolerance allows for pixel rounding in the anchor and the shift.
    QVERIFY2(qAbs(plot.viewBegin() - begin) <= 2 && qAbs(plot.viewEnd() - end) <= 2,
             qPrintable(QString("%1..%2, expected %3..%4")
                            .arg(plot.viewBegin() - t0)
                            .arg(plot.viewEnd() - t0)
                            .arg(begin - t0)
                            .arg(end - t0)));
    // The axis shows what the view holds.
    auto *axis = qobject_cast<QDateTimeAxis *>(plot.chartView()->chart()->axes(Qt::Horizontal).at(0));
    QCOMPARE(axis->min().toMSecsSinceEpoch(), plot.viewBegin());
    QCOMPARE(axis->max().toMSecsSinceEpoch(), plot.viewEnd());

    // New readings do not move a held view.
    const qint64 heldBegin = plot.viewBegin();
    // This reading at t0+12000 lies beyond the held view; the redraw must not follow it.
    plot.slot_addSampleAt({t0 + 12000, 1, 1, 12});
    plot.slot_redraw();
    QCOMPARE(plot.viewBegin(), heldBegin);

    if (fit == "button")
        QTest::mouseClick(plot.fitButton, Qt::LeftButton);
    else if (fit == "span")
        QTest::keyClick(plot.spanCombo, Qt::Key_Down);
    else
        QTest::keyClick(plot.chartView(), fit == "F" ? Qt::Key_F : Qt::Key_Home);
    QVERIFY(!plot.isViewHeld());
    QVERIFY(!plot.fitButton->isEnabled());
    QCOMPARE(plot.viewEnd(), t0 + 12000);
    // 12 s of readings: the last 10 s, or all of them in 30 s.
    QCOMPARE(plot.viewBegin(), fit == "span" ? t0 : t0 + 2000);

    // A paused plot zooms and fits over the readings it froze.
    plot.setPaused(true);
    plot.slot_addSampleAt({t0 + 15000, 1, 1, 12});
    shown.wheel(shown.at(0.5), 120);
    QVERIFY(plot.isViewHeld());
    QTest::keyClick(plot.chartView(), Qt::Key_F);
    // The t0+15000 reading came after the pause, so the fitted view still ends at t0+12000.
    QCOMPARE(plot.viewEnd(), t0 + 12000);
}

void tst_Measurements::cursorReadouts_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<double>("clickA");
    QTest::addColumn<double>("clickB");
    QTest::addColumn<double>("dragATo");

    // A dragATo of -1 means cursor A is not dragged.
    QTest::newRow("click and shift-click") << 100 << 0.2 << 0.7 << -1.0;
    QTest::newRow("between readings") << 100 << 0.312 << 0.887 << -1.0;
    QTest::newRow("A dragged past B") << 100 << 0.2 << 0.5 << 0.843;
    // 1.2 drags past the right edge. readingAt clamps that to t0+10000, which is reading 100.
    QTest::newRow("A dragged beyond the edge") << 100 << 0.5 << 0.1 << 1.2;
    // 10,001 readings in view, thinned on the plot.
    QTest::newRow("thinned") << 1 << 0.123 << 0.77 << 0.345;
}

// Clicks place A (Shift: B) and a drag moves A; each cursor reads the
// recorded reading nearest to it, not a plotted point.
void tst_Measurements::cursorReadouts()
{
    QFETCH(int, stepMs);
    QFETCH(double, clickA);
    QFETCH(double, clickB);
    QFETCH(double, dragATo);

    ShownPlot shown;
    QVERIFY(shown.ok);
    Measurements &plot = shown.plot;
    const qint64 t0 = addRamp(plot, stepMs);
    plot.setView(t0, t0 + 10000);
    QVERIFY(!plot.cursorsShown());
    QCOMPARE(plot.cursorTable->item(0, 1)->text(), QString("\u2014"));
    // The reading nearest to the time under a part of the plot's width.
    const auto readingAt = [&](double part) {
        // Clamps the time into the view and rounds to the nearest step. A part of 0.312 at 100 ms
        // is about t0+3120, which is reading 31.
        const double t = qBound(double(t0), shown.timeAt(shown.at(part)), double(t0 + 10000));
        return int(std::lround((t - t0) / stepMs));
    };

    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.at(clickA));
    QVERIFY(plot.cursorsShown());
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::ShiftModifier, shown.at(clickB));
    int readings[2] = {readingAt(clickA), readingAt(clickB)};
    if (dragATo >= 0) {
        // The drag starts at A's current pixel, found from its time as a part of the 10 s view.
        const QPoint from = shown.at(double(plot.cursorTime(Measurements::CursorA) - t0) / 10000);
        shown.drag(from, shown.at(dragATo));
        readings[0] = readingAt(dragATo);
    }
    // Neither click nor cursor drag moves the view.
    QCOMPARE(plot.viewBegin(), t0);
    QCOMPARE(plot.viewEnd(), t0 + 10000);
    // At most MaxPlotPoints are plotted, even with 10,001 readings. The readouts must still come
    // from the recorded readings.
    QVERIFY(plot.series(0)->count() <= Measurements::MaxPlotPoints);

    for (int k = 0; k < 2; ++k) {
        const int i = readings[k];
        const qint64 t = t0 + i * stepMs;
        QCOMPARE(plot.cursorTime(Measurements::Cursor(k)), t);
        QCOMPARE(plot.cursorTable->item(k, 0)->text(),
                 QDateTime::fromMSecsSinceEpoch(t).toString("hh:mm:ss.zzz"));
        // The expected values follow addRamp's formulas at reading i, written with four decimals.
        QCOMPARE(plot.cursorTable->item(k, 1)->text(), QString::number(i * 0.01, 'f', 4));
        QCOMPARE(plot.cursorTable->item(k, 2)->text(), QString::number(0.5 - i * 0.001, 'f', 4));
        QCOMPARE(plot.cursorTable->item(k, 3)->text(), QString::number(12 + i * 0.001, 'f', 4));
    }
    const int apart = readings[1] - readings[0];
    // Row 2 holds B minus A. In the "A dragged past B" row, A is at reading 84 and B at 50, so
    // apart is -34; the time reads "-3.400 s" and Isen 1 reads -0.3400.
    QCOMPARE(plot.cursorTable->item(2, 0)->text(), QString::number(apart * stepMs / 1000.0, 'f', 3) + " s");
    QCOMPARE(plot.cursorTable->item(2, 1)->text(), QString::number(apart * 0.01, 'f', 4));

    // Off, the cursors read nothing.
    QTest::mouseClick(plot.cursorsButton, Qt::LeftButton);
    QVERIFY(!plot.cursorsShown());
    QCOMPARE(plot.cursorTable->item(2, 0)->text(), QString("\u2014"));
}

void tst_Measurements::savePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("error");

    // Each row gives the typed name, the chosen filter, a fault to inject, the file expected, and
    // the expected end of the error text.
    QTest::newRow("PNG") << "plot.png"
                         << ""
                         << ""
                         << "plot.png"
                         << "";
    QTest::newRow("SVG") << "plot.svg"
                         << ""
                         << ""
                         << "plot.svg"
                         << "";
    // A name without a suffix takes the suffix of the selected filter.
    QTest::newRow("SVG by the filter") << "plot"
                                       << "SVG pictures (*.svg)"
                                       << ""
                                       << "plot.svg"
                                       << "";
    QTest::newRow("PNG by the filter") << "plot"
                                       << "PNG pictures (*.png)"
                                       << ""
                                       << "plot.png"
                                       << "";
    QTest::newRow("PNG, file size limit") << "plot.png"
                                          << ""
                                          << "limit"
                                          << ""
                                          << "File too large";
    QTest::newRow("SVG, file size limit") << "plot.svg"
                                          << ""
                                          << "limit"
                                          << ""
                                          << "File too large";
    QTest::newRow("folder gone") << "plot.svg"
                                 << ""
                                 << "gone"
                                 << ""
                                 << "No such file or directory";
    // A suffix other than .png or .svg is refused with a message, and no file is written.
    QTest::newRow("other format") << "plot.jpg"
                                  << ""
                                  << ""
                                  << ""
                                  << "a picture is saved as .png or .svg";
}

// Through the button and the file dialog: a picture of the plot as it is
// shown, or an error box and no file.
void tst_Measurements::savePicture()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, fault);
    QFETCH(QString, written);
    QFETCH(QString, error);

    ShownPlot shown;
    QVERIFY(shown.ok);
    Measurements &plot = shown.plot;
    const qint64 t0 = addRamp(plot);
    plot.setView(t0, t0 + 10000);
    plot.setCursorTime(Measurements::CursorA, t0 + 3000);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("pictures"));
    const QString folder = dir.filePath("pictures");
    const QString path = QDir(folder).filePath(name);

    MessageBoxAnswerer answerer;
    // The lambda captures by value because it runs later, inside the dialog opened by the click.
    DialogDriver driver("QFileDialog", [folder, name, filter, fault](QDialog *dialog) {
        auto *files = static_cast<QFileDialog *>(dialog);
        if (!filter.isEmpty())
            files->selectNameFilter(filter);
        files->setDirectory(folder);
        files->selectFile(name);
        // Taken away while the dialog was open.
        if (fault == "gone")
            QDir(folder).removeRecursively();
        dialog->accept();
    });
    std::unique_ptr<FileSizeLimit> limit;
    // The limit is held only around the click and reset before the files are read back.
    if (fault == "limit")
        limit = std::make_unique<FileSizeLimit>(0);
    QTest::mouseClick(plot.savePictureButton, Qt::LeftButton);
    limit.reset();
    QVERIFY(driver.hasRun());

    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (!error.isEmpty()) {
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.boxes().at(0).title, QString("Save picture"));
        const QString text = answerer.texts().at(0);
        // The box text names the full path first and ends with the reason, such as "File too
        // large".
        QVERIFY2(text.startsWith("Cannot write " + path) && text.endsWith(error), qPrintable(text));
        // The folder must hold nothing, neither a partial file nor a temporary one. In the "gone"
        // row the folder itself is missing, which also gives an empty list.
        QCOMPARE(entries, QStringList{});
        return;
    }
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(entries, QStringList{written});
    const QString file = QDir(folder).filePath(written);
    const QSize size = shown.viewport()->size();
    QImage image;
    if (written.endsWith(".svg")) {
        QSvgRenderer svg(file);
        QVERIFY(svg.isValid());
        // The SVG's view box matches the viewport in pixels, and it is rendered onto a white image
        // of that size.
        QCOMPARE(svg.viewBoxF(), QRectF(QPointF(0, 0), size));
        image = QImage(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        svg.render(&painter);
    } else {
        QVERIFY(image.load(file, "PNG"));
        // Comparing the device-independent size lets a high-DPI PNG still match the viewport.
        QCOMPARE(image.deviceIndependentSize().toSize(), size);
    }
    // The plot is in it: Isen 1's colour where its line is.
    const QColor color = plot.series(0)->color();
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += image.pixelColor(x, y) == color;
    QVERIFY2(hits > 50, qPrintable(QString::number(hits)));
}

void tst_Measurements::readingsFromBoard_data()
{
    QTest::addColumn<QString>("trigger");

    // Each row names the board widget that starts a reading: two buttons and the auto-refresh
    // check box.
    QTest::newRow("Measure") << "pbBoard_ADCget";
    QTest::newRow("Refresh") << "pbBoard_refresh";
    QTest::newRow("automatic refresh") << "cbAutoRefresh";
}

void tst_Measurements::readingsFromBoard()
{
    QFETCH(QString, trigger);

    BenchFixture bench;
    QVERIFY(bench.ok);
    Measurements *plot = bench.app->measurements();
    QVERIFY(plot);
    QCOMPARE(plot->log().size(), 0);
    auto *board = bench.applet<Board>("Board");
    // Motor 1 forward at the generator's 50 %: about 0.75 A.
    QVERIFY(bench.app->link()->transact("set PWM0START"));
    board->run("setActive", QVariant());
    board->run("setForward1", QVariant());
    bench.app->showMeasurements();

    if (trigger == "cbAutoRefresh") {
        auto *period = board->findChild<QSpinBox *>("lePeriod");
        // setValue clamps to the spin box range, so the minimum is lowered first, making sure 200
        // ms is accepted.
        period->setMinimum(100);
        period->setValue(200);
    }
    auto *button = board->findChild<QAbstractButton *>(trigger);
    QVERIFY(button);
    button->click();
    QVERIFY(QTest::qWaitFor([plot] { return plot->log().size() >= 1; }, 3000));
    if (trigger == "cbAutoRefresh") {
        // Three readings show the refresh repeats. The second click unchecks the box and stops it.
        QVERIFY(QTest::qWaitFor([plot] { return plot->log().size() >= 3; }, 3000));
        button->click();
    }

    const MeasurementSample s = plot->log().last();
    RegisterMap *model = bench.app->registers();
    // The recorded sample must equal what the register model holds for ADC_Result1, ADC_Result2
    // and ADC_Result4.
    QCOMPARE(s.isen1, model->var("ADC_Result1")->value());
    QCOMPARE(s.isen2, model->var("ADC_Result2")->value());
    QCOMPARE(s.supply, model->var("ADC_Result4")->value());
    QVERIFY2(qAbs(s.isen1 - 0.75) < 0.03, qPrintable(QString::number(s.isen1)));
    QCOMPARE(s.isen2, 0.0);
    QVERIFY2(qAbs(s.supply - 12) < 0.2, qPrintable(QString::number(s.supply)));
    // The stamp is the time of reading, within 5 s of now.
    QVERIFY(qAbs(s.msecs - QDateTime::currentMSecsSinceEpoch()) < 5000);

    // The plot catches up within one redraw period.
    const int n = plot->log().size();
    // Waits until the plotted series holds as many points as the log.
    QVERIFY(QTest::qWaitFor([plot, n] { return plot->series(0)->count() == n; }, 2000));
    QCOMPARE(plot->series(0)->at(n - 1).y(), s.isen1);
    QCOMPARE(plot->series(2)->at(n - 1).y(), s.supply);

    // Paused, the plot stands still while readings are still recorded.
    plot->setPaused(true);
    board->run("getADC", QVariant());
    // Two redraw periods let any pending redraw run. The log gains the reading, but the series
    // must not.
    QTest::qWait(2 * Measurements::RedrawMs);
    QCOMPARE(plot->log().size(), n + 1);
    QCOMPARE(plot->series(0)->count(), n);
    plot->setPaused(false);
    // Resuming adds the waiting reading at once, without a redraw wait.
    QCOMPARE(plot->series(0)->count(), n + 1);
    plot->clearButton->click();
    QCOMPARE(plot->log().size(), 0);
    QCOMPARE(plot->series(0)->count(), 0);
}

void tst_Measurements::failedReadingIsNotRecorded()
{
    // The simulator's --error-once Isen1 option makes the first getADC fail. It must then emit no
    // signal_measured and record nothing, while the second getADC records one reading.
    BenchFixture bench({"--error-once", "Isen1"});
    QVERIFY(bench.ok);
    auto *board = bench.applet<Board>("Board");
    QSignalSpy readings(board, &Board::signal_measured);
    board->run("getADC", QVariant());
    QCOMPARE(readings.count(), 0);
    QCOMPARE(bench.app->measurements()->log().size(), 0);
    board->run("getADC", QVariant());
    QCOMPARE(readings.count(), 1);
    QCOMPARE(bench.app->measurements()->log().size(), 1);
}

void tst_Measurements::windowPlacesAndShortcut()
{
    BenchFixture bench;
    QVERIFY(bench.ok);
    MainWindow *window = bench.app->mainWindow();
    Measurements *plot = bench.app->measurements();
    QAction *entry = window->toolWindowAction(plot);
    QVERIFY(entry);
    // In "&Windows" right after the device applets.
    const QList<QAction *> actions = window->windowsMenu->actions();
    // An index equal to the number of applets puts the entry directly after them.
    QCOMPARE(actions.indexOf(entry), bench.app->applets().size());
    QCOMPARE(entry->text(), QString("(Ctrl+7) Measurements\tCtrl+7"));

    QMdiSubWindow *sub = window->toolSubWindow(plot);
    QVERIFY(!sub->isVisible());
    // Ctrl+7 is sent to the MDI area, as a user would press it with the main window focused.
    QTest::keyClick(window->mdiArea, Qt::Key_7, Qt::ControlModifier);
    QTRY_VERIFY(sub->isVisible());
    QVERIFY(entry->isChecked());
    QCOMPARE(window->activeApplet(), plot);

    // Closing hides it with its readings; the menu entry brings it back.
    plot->slot_addSample(1, 2, 3);
    sub->close();
    QVERIFY(!sub->isVisible());
    QVERIFY(!entry->isChecked());
    entry->trigger();
    QVERIFY(sub->isVisible());
    QCOMPARE(plot->log().size(), 1);

    // It outlives the connection, so the readings can still be exported.
    bench.app->disconnectFromBoard();
    QVERIFY(sub->isVisible());
    window->slot_CloseAll();
    QVERIFY(!sub->isVisible());
    // Its key opens it again without a board.
    bench.answerer.clear();
    QTest::keyClick(window->mdiArea, Qt::Key_7, Qt::ControlModifier);
    QTRY_VERIFY(sub->isVisible());
    QCOMPARE(plot->log().size(), 1);
    QCOMPARE(bench.answerer.count(), 0);
}

void tst_Measurements::exportThroughDialogAndSocket()
{
    BenchFixture bench;
    QVERIFY(bench.ok);
    Measurements *plot = bench.app->measurements();
    auto *board = bench.applet<Board>("Board");
    board->run("getADC", QVariant());
    board->run("getADC", QVariant());
    QCOMPARE(plot->log().size(), 2);
    QTemporaryDir dir;

    {
        // A name without suffix gets ".csv".
        auto driver = answerFileDialog(dir.filePath("run1"));
        plot->exportButton->click();
        QVERIFY(driver->hasRun());
    }
    // Three lines: the header and the two readings.
    QCOMPARE(csvLines(dir.filePath("run1.csv")).size(), 3);

    const QByteArray path = dir.filePath("scripted.csv").toLocal8Bit();
    // The request is "run", the command and its arguments, separated by tabs and ending with a
    // line feed; each argument's text follows an s. A reply of "i1" means success.
    QCOMPARE(bench.app->server()->processRequest("run\texport_measurements\ts" + path + "\n"),
             QByteArray("i1"));
    // The socket export must write the same lines as the dialog export.
    QCOMPARE(csvLines(QString::fromLocal8Bit(path)), csvLines(dir.filePath("run1.csv")));
    bench.answerer.clear();
    // A directory as the target must answer "err\n".
    QCOMPARE(
        bench.app->server()->processRequest("run\texport_measurements\ts" + dir.path().toLocal8Bit() + "\n"),
        QByteArray("err\n"));
    QCOMPARE(bench.app->server()->processRequest("run\tclear_measurements\n"), QByteArray("i1"));
    QCOMPARE(plot->log().size(), 0);

    // A picture of a window by name; an unknown name writes nothing.
    const QByteArray picture = dir.filePath("plot.png").toLocal8Bit();
    QCOMPARE(bench.app->server()->processRequest("run\tgrab\tsMeasurements\ts" + picture + "\n"),
             QByteArray("i1"));
    QImage image;
    QVERIFY(image.load(QString::fromLocal8Bit(picture), "PNG"));
    // The grab is of the whole sub-window, so the picture matches its size.
    QCOMPARE(image.size(), bench.app->mainWindow()->toolSubWindow(plot)->size());
    QCOMPARE(bench.app->server()->processRequest("run\tgrab\tsNoSuchWindow\ts" +
                                                 dir.filePath("none.png").toLocal8Bit() + "\n"),
             QByteArray("err\n"));
    QVERIFY(!QFile::exists(dir.filePath("none.png")));
}

void tst_Measurements::exportOnFullDisk_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<QByteArray>("request");
    // Every request runs once on a full tmpfs and once under a zero file size limit. FILE is
    // replaced with the target path before sending.
    for (bool tmpfs : {true, false}) {
        const char *fault = tmpfs ? "full tmpfs" : "file size limit";
        QTest::addRow("CSV, %s", fault) << tmpfs << QByteArray("run\texport_measurements\tsFILE\n");
        QTest::addRow("picture, %s", fault) << tmpfs << QByteArray("run\tgrab\tsMeasurements\tsFILE\n");
    }
}

// Over the socket: the request fails, the error is logged, the file that
// was there stays. Both used to answer success over an emptied file.
void tst_Measurements::exportOnFullDisk()
{
    QFETCH(bool, tmpfs);
    QFETCH(QByteArray, request);

    SmallDisk disk;
    // Without a mountable small disk, the tmpfs rows are skipped with the disk's stated reason.
    if (tmpfs && !disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    QTemporaryDir scratch;
    const QString path = QDir(tmpfs ? disk.path() : scratch.path()).filePath("kept");
    QFile old(path);
    // The existing file holds "old\n", 4 bytes, which must still be there afterwards.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old\n") == 4);
    old.close();

    BenchFixture bench;
    QVERIFY(bench.ok);
    // One reading, so the CSV export has data to write.
    bench.applet<Board>("Board")->run("getADC", QVariant());
    std::unique_ptr<FileSizeLimit> limit;
    // The fault is set up only after the fixture is running, so only the request meets it.
    if (tmpfs)
        QVERIFY(disk.fill());
    else
        limit = std::make_unique<FileSizeLimit>(0);
    bench.answerer.clear();
    const QByteArray reply = bench.app->server()->processRequest(request.replace("FILE", path.toLocal8Bit()));
    limit.reset();

    QCOMPARE(reply, QByteArray("err\n"));
    // csvLines drops the trailing line feed, so the old content reads as the single line "old".
    QCOMPARE(csvLines(path), QList<QByteArray>{"old"});
    QCOMPARE(bench.answerer.count(), 1);
    const QString reason = tmpfs ? "No space left on device" : "File too large";
    // The logged message ends with the path and the system's reason after ": Cannot write ".
    QVERIFY2(bench.answerer.texts().at(0).endsWith(": Cannot write " + path + ": " + reason),
             qPrintable(bench.answerer.texts().at(0)));
}

void tst_Measurements::writersLeaveNodesAlone_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("name");
    // Each row is a writer reachable from a script, with a file name that suits its output.
    QTest::newRow("CSV") << QByteArray("run\texport_measurements\tsFILE\n") << "out.csv";
    QTest::newRow("picture") << QByteArray("run\tgrab\tsMeasurements\tsFILE\n") << "out.png";
    QTest::newRow("C header") << QByteArray("run\texport_registers\tsFILE\n") << "out.h";
    QTest::newRow("script recording") << QByteArray("run\trecord\tsFILE\n") << "out.py";
}

// "run export_measurements s/dev/full" used to answer i1 with a regular
// file in the device's place. Every writer a script reaches now answers err
// and leaves a device, a pipe or what a link leads to as it was.
void tst_Measurements::writersLeaveNodesAlone()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, name);
    BenchFixture bench;
    QVERIFY(bench.ok);
    bench.applet<Board>("Board")->run("getADC", QVariant());

    // Each kind is tried in a fresh temporary folder: a device node, a FIFO, and a link to a FIFO.
    for (SpecialFiles::Kind kind : {SpecialFiles::Device, SpecialFiles::Fifo, SpecialFiles::LinkToFifo}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString whyNot;
        // A kind that cannot be made here is logged with its reason and skipped.
        if (!SpecialFiles::make(kind, path, &whyNot)) {
            qInfo("%s", qPrintable(whyNot));
            continue;
        }
        // Snapshots from before and after the request must match, so the node and what a link
        // points to are unchanged.
        const QString before = SpecialFiles::snapshot(path);
        bench.answerer.clear();
        QByteArray line = request;
        QCOMPARE(bench.app->server()->processRequest(line.replace("FILE", path.toLocal8Bit())),
                 QByteArray("err\n"));
        QCOMPARE(SpecialFiles::snapshot(path), before);
        const QString said = bench.answerer.texts().join(" | ");
        // The message must name why this kind of target was refused.
        QVERIFY2(said.contains(SpecialFiles::refusal(kind)), qPrintable(said));
        // The record request must not leave a recording running after refusing the target.
        QVERIFY(!bench.app->recorder()->isRecording());
    }
}

// QTEST_MAIN provides main(). The moc include that follows is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(tst_Measurements)
#include "tst_measurements.moc"
