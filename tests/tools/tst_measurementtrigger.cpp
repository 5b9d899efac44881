/*
 * Feeds a MeasurementTrigger one synthetic sample per 10 ms and checks which sample fires it and
 * which one ends its 25 ms after-time. Each data row picks the watched channel, the sample field
 * that carries the values, the edge, the level and the trace; the test arms once, feeds the
 * samples in order and records the first Fired and the first Done state.
 */
#include "tools/measurementtrigger.h"

#include <QTest>

// The trigger on a stream of readings: which sample fires it, and when the
// time after it is over.
class tst_MeasurementTrigger : public QObject
{
    Q_OBJECT

private slots:
    void crossing_data();
    void crossing();
};

using Trace = QList<double>;

void tst_MeasurementTrigger::crossing_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("driven");
    QTest::addColumn<int>("edge");
    QTest::addColumn<double>("level");
    QTest::addColumn<Trace>("values");
    // The index of the sample that fires, -1 for none; samples are 10 ms
    // apart and the time after is 25 ms, so the third one after it ends.
    QTest::addColumn<int>("fires");

    QTest::newRow("rising") << 0 << 0 << 0 << 0.5 << Trace{0.0, 0.2, 0.6, 0.7, 0.8, 0.9} << 2;
    // Reaching the level exactly counts as crossing it.
    QTest::newRow("rising, exactly the level") << 0 << 0 << 0 << 0.5 << Trace{0.4, 0.5, 0.6, 0.6, 0.6} << 1;
    QTest::newRow("falling") << 2 << 2 << 1 << 10.0 << Trace{12.0, 11.0, 9.5, 9.0, 9.0, 9.0} << 2;
    // A trace already past the level never fires; it must first be on the near side.
    QTest::newRow("already beyond when armed") << 0 << 0 << 0 << 0.5 << Trace{0.7, 0.8, 0.9, 1.0} << -1;
    QTest::newRow("beyond, back, then across")
        << 1 << 1 << 0 << 0.5 << Trace{0.7, 0.1, 0.6, 0.6, 0.6, 0.6} << 2;
    QTest::newRow("falling is not rising") << 0 << 0 << 0 << 0.5 << Trace{0.9, 0.1, 0.2, 0.3} << -1;
    // The watched channel is not the driven one, so nothing fires.
    QTest::newRow("other channel") << 1 << 0 << 0 << 0.5 << Trace{0.0, 1.0, 0.0, 1.0} << -1;
}

void tst_MeasurementTrigger::crossing()
{
    QFETCH(int, channel);
    QFETCH(int, driven);
    QFETCH(int, edge);
    QFETCH(double, level);
    QFETCH(Trace, values);
    QFETCH(int, fires);

    MeasurementTrigger trigger;
    MeasurementTrigger::Settings settings;
    settings.channel = MeasurementTrigger::Channel(channel);
    settings.edge = MeasurementTrigger::Edge(edge);
    settings.level = level;
    settings.afterMs = 25;
    trigger.arm(settings);
    int firedAt = -1;
    int doneAt = -1;
    for (int i = 0; i < values.size(); ++i) {
        MeasurementSample sample;
        // A fire at index 2 is at 1020 ms; index 5, at 1050 ms, is the first sample 25 ms or more
        // later, hence doneAt of fires + 3.
        sample.msecs = 1000 + 10 * i;
        double *const channels[] = {&sample.isen1, &sample.isen2, &sample.supply};
        *channels[driven] = values.at(i);
        const MeasurementTrigger::State state = trigger.feed(sample);
        if (state == MeasurementTrigger::Fired && firedAt < 0)
            firedAt = i;
        if (state == MeasurementTrigger::Done && doneAt < 0) {
            doneAt = i;
            // A feed that goes straight to Done still marks the firing sample.
            if (firedAt < 0)
                firedAt = i;
        }
    }
    QCOMPARE(firedAt, fires);
    if (fires >= 0) {
        QCOMPARE(trigger.firedAt(), qint64(1000 + 10 * fires));
        QCOMPARE(doneAt, fires + 3);
    } else {
        QCOMPARE(trigger.state(), MeasurementTrigger::Armed);
    }
}

QTEST_APPLESS_MAIN(tst_MeasurementTrigger)
#include "tst_measurementtrigger.moc"
