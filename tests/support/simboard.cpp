/*
 * Runs the simulator program as a child process and exposes the terminal path it prints first. The
 * constructor adds a transcript file in the object's own temporary directory and passes
 * --exit-on-stdin-eof. If any startup step fails, the path stays empty and a reason is kept
 * instead. stop() closes the child's stdin and waits; it kills the child only after two seconds
 * without an exit.
 */
#include "simboard.h"

#include <QFile>

SimBoard::SimBoard(const QStringList &options)
{
    QStringList args = options;
    args << "--transcript" << m_dir.filePath("transcript.txt") << "--exit-on-stdin-eof";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), args);
    // If the start fails, m_path stays empty, so isRunning() is false and errorString() holds Qt's
    // reason.
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return;
    }
    // The first line is the terminal's path.
    while (!m_process.canReadLine()) {
        // Each wait allows 5 s for more output, so the first line may arrive in several pieces.
        if (!m_process.waitForReadyRead(5000)) {
            m_error = "the simulated board printed no path";
            return;
        }
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

SimBoard::~SimBoard()
{
    stop();
}

QString SimBoard::program()
{
    return QStringLiteral(HQL_SIM_PATH);
}

QStringList SimBoard::transcript() const
{
    QFile file(m_dir.filePath("transcript.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A trailing line feed leaves an empty last entry, which is dropped so "a\nb\n" gives two
    // lines.
    QStringList lines = QString::fromLatin1(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// ENQ lines are dropped from the result. A marker counts only when the next line is not an ENQ, so
// markers before "set X" and before "<ENQ>" add one trip.
QStringList SimBoard::commandLines(const QStringList &lines, int *trips)
{
    QStringList wire;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String("<ROUND TRIP>")) {
            if (trips && lines.value(i + 1) != QLatin1String("<ENQ>"))
                ++*trips;
        } else if (lines.at(i) != QLatin1String("<ENQ>")) {
            wire.append(lines.at(i));
        }
    }
    return wire;
}

void SimBoard::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The simulator was told to exit at stdin EOF, so closing stdin is the normal way to end it.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}
