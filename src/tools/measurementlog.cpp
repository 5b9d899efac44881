/*
 * Keeps timestamped readings of two currents and a supply voltage in a ring of fixed capacity, and
 * answers queries over it by logical index, where 0 is the oldest sample kept. append fills the
 * vector in order until the capacity is reached, then overwrites the slot at m_first and advances
 * it, so at() maps a logical index through (m_first + index) % capacity. lowerBound, upperBound
 * and nearest binary-search on the stamps, so they rely on samples being appended in time order.
 * points and statistics clamp their index ranges and read through at(), and writeCsv streams the
 * samples oldest first into a SafeFile.
 */
#include "tools/measurementlog.h"

#include "util/safefile.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

// The capacity is clamped to at least 1, so the modulo in at() and append never divides by zero;
// the vector itself starts empty and grows as samples arrive.
MeasurementLog::MeasurementLog(int capacity) : m_capacity(qMax(1, capacity)) {}

void MeasurementLog::append(const MeasurementSample &sample)
{
    const int size = capacity();
    // While the ring is not full the sample goes to logical index m_count, written in place if the
    // vector already has that slot and appended otherwise.
    if (m_count < size) {
        // Until the ring is full the oldest sample sits at 0.
        if (m_count < m_ring.size())
            m_ring[m_count] = sample;
        else
            m_ring.append(sample);
        ++m_count;
        return;
    }
    // Full: the newest takes the place of the oldest.
    m_ring[m_first] = sample;
    // Example with capacity 3 holding stamps 1, 2, 3 and m_first 0: appending 4 overwrites slot 0
    // and m_first becomes 1, so at(0) is 2 and at(2) is 4.
    m_first = (m_first + 1) % size;
}

void MeasurementLog::clear()
{
    m_first = 0;
    m_count = 0;
    // Assigning an empty vector drops the storage as well as the size, and append grows it again
    // from nothing.
    m_ring = QVector<MeasurementSample>();
}

const MeasurementSample &MeasurementLog::at(int index) const
{
    // The index must lie in [0, size()); the check exists only in debug builds.
    Q_ASSERT(index >= 0 && index < m_count);
    return m_ring.at((m_first + index) % capacity());
}

MeasurementLog::Points MeasurementLog::window(qint64 from, int maxPoints) const
{
    // Covers the first sample stamped at or after from through the newest.
    return points(lowerBound(from), m_count, maxPoints);
}

MeasurementLog::Points MeasurementLog::points(int begin, int end, int maxPoints) const
{
    begin = qBound(0, begin, m_count);
    end = qBound(begin, end, m_count);
    Points points;
    QList<QPointF> *lists[3] = {&points.isen1, &points.isen2, &points.supply};
    const int n = end - begin;
    // A maxPoints of zero or less means no thinning.
    if (maxPoints <= 0 || n <= maxPoints) {
        for (QList<QPointF> *list : lists)
            list->reserve(n);
        for (int i = begin; i < end; ++i) {
            const MeasurementSample &s = at(i);
            for (int k = 0; k < 3; ++k)
                lists[k]->append(QPointF(qreal(s.msecs), s.quantity(k)));
        }
        return points;
    }
    // Thinned straight from the ring: the lowest and the highest sample of
    // each stretch, in time order, and the newest, so the line reaches the
    // right edge.
    const int buckets = qMax(1, (maxPoints - 1) / 2);
    for (QList<QPointF> *list : lists)
        list->reserve(buckets * 2 + 1);
    for (int b = 0; b < buckets; ++b) {
        // Integer division spreads the n samples evenly; with n 250 and 100 stretches the bounds
        // run 0, 2, 5, 7, so each stretch holds 2 or 3 samples.
        const int from = begin + int(qint64(n) * b / buckets);
        const int to = begin + int(qint64(n) * (b + 1) / buckets);
        if (from >= to)
            continue;
        int low[3] = {from, from, from};
        int high[3] = {from, from, from};
        double lowValue[3];
        double highValue[3];
        for (int k = 0; k < 3; ++k)
            lowValue[k] = highValue[k] = at(from).quantity(k);
        for (int i = from + 1; i < to; ++i) {
            const MeasurementSample &s = at(i);
            for (int k = 0; k < 3; ++k) {
                const double v = s.quantity(k);
                if (v < lowValue[k]) {
                    lowValue[k] = v;
                    low[k] = i;
                }
                if (v > highValue[k]) {
                    highValue[k] = v;
                    high[k] = i;
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            // Low and high are emitted in time order so the line never steps backwards; a flat
            // stretch, where both stay at from, gives a single point.
            const int first = qMin(low[k], high[k]);
            const int second = qMax(low[k], high[k]);
            lists[k]->append(QPointF(qreal(at(first).msecs), at(first).quantity(k)));
            if (first != second)
                lists[k]->append(QPointF(qreal(at(second).msecs), at(second).quantity(k)));
        }
    }
    // end - 1 is valid here because this branch needs n > maxPoints > 0; the newest is added
    // unless the last stretch already ended on it.
    const MeasurementSample &newest = at(end - 1);
    for (int k = 0; k < 3; ++k) {
        const QPointF last(qreal(newest.msecs), newest.quantity(k));
        if (lists[k]->last() != last)
            lists[k]->append(last);
    }
    return points;
}

// Returns size() when every stamp is earlier than msecs and 0 when none is.
int MeasurementLog::lowerBound(qint64 msecs) const
{
    int low = 0;
    int high = m_count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (at(middle).msecs < msecs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int MeasurementLog::upperBound(qint64 msecs) const
{
    // msecs + 1 would overflow at the largest qint64, so that case returns size() directly.
    return msecs == std::numeric_limits<qint64>::max() ? m_count : lowerBound(msecs + 1);
}

int MeasurementLog::nearest(qint64 msecs, int begin, int end) const
{
    begin = qBound(0, begin, m_count);
    end = qBound(begin, end, m_count);
    if (begin == end)
        return -1;
    // The first at or after msecs, or the one before it.
    const int after = qBound(begin, lowerBound(msecs), end);
    if (after == end)
        return end - 1;
    if (after == begin)
        return begin;
    return msecs - at(after - 1).msecs <= at(after).msecs - msecs ? after - 1 : after;
}

MeasurementLog::Statistics MeasurementLog::statistics(int begin, int end) const
{
    begin = qBound(0, begin, m_count);
    end = qBound(begin, end, m_count);
    Statistics stats;
    stats.count = end - begin;
    if (stats.count == 0)
        return stats;
    // rms is the square root of the mean of squares, not a standard deviation; values 3 and 4 give
    // mean 3.5 and rms sqrt(12.5), about 3.54.
    double sum[3] = {};
    double squares[3] = {};
    for (int k = 0; k < 3; ++k) {
        stats.min[k] = std::numeric_limits<double>::infinity();
        stats.max[k] = -std::numeric_limits<double>::infinity();
    }
    for (int i = begin; i < end; ++i) {
        const MeasurementSample &s = at(i);
        const double values[3] = {s.isen1, s.isen2, s.supply};
        for (int k = 0; k < 3; ++k) {
            const double v = values[k];
            stats.min[k] = qMin(stats.min[k], v);
            stats.max[k] = qMax(stats.max[k], v);
            sum[k] += v;
            squares[k] += v * v;
        }
    }
    for (int k = 0; k < 3; ++k) {
        stats.mean[k] = sum[k] / stats.count;
        stats.rms[k] = std::sqrt(squares[k] / stats.count);
    }
    return stats;
}

QByteArray MeasurementLog::csvHeader()
{
    return QByteArrayLiteral("time,Isen1 [A],Isen2 [A],Supply [V]\n");
}

QByteArray MeasurementLog::csvLine(const MeasurementSample &sample)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(sample.msecs);
    // With its offset the stamp names one instant, also across a change
    // of daylight saving time.
    const QDateTime stamped = local.toOffsetFromUtc(local.offsetFromUtc());
    // With an offset-from-UTC date, ISODateWithMs appends the offset after the milliseconds; each
    // value follows with six decimals.
    QByteArray line = stamped.toString(Qt::ISODateWithMs).toLatin1();
    for (double value : {sample.isen1, sample.isen2, sample.supply}) {
        line += ',';
        line += QByteArray::number(value, 'f', 6);
    }
    line += '\n';
    return line;
}

bool MeasurementLog::writeCsv(const QString &path, QString *error) const
{
    SafeFile file(path);
    QByteArray chunk = csvHeader();
    bool ok = file.open();
    for (int i = 0; i < m_count && ok; ++i) {
        chunk += csvLine(at(i));
        // Lines are buffered and written in chunks of at least 64 KiB, so a full log is never
        // built as one array; the loop stops at the first failed write.
        if (chunk.size() >= (1 << 16)) {
            ok = file.write(chunk);
            chunk.clear();
        }
    }
    if (ok && !chunk.isEmpty())
        ok = file.write(chunk);
    // commit is only tried when every write succeeded; on any failure the SafeFile's error text
    // goes to error, which may be null.
    if (!ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
