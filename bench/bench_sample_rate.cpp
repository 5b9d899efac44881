// Recording at the line's rate: samples per second that the Measurements
// window's recording takes through the application, against a client that
// does the same reads (Isen1, Isen2 and AIN5 in one write, then their three
// replies) on a board of its own, on a modelled USB serial line at 115200
// baud with an adapter latency of 1 ms and of 16 ms. The sides take turns.
#include "applets/board.h"
#include "directclient.h"
#include "wireapp.h"
#include "wirereplay.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr qint64 RecordMs = 2000;

// Samples per second of the direct client over the same time.
double directRate(DirectClient &client)
{
    const QByteArray reads("get Isen1\nget Isen2\nget AIN5\n");
    QElapsedTimer clock;
    clock.start();
    qint64 samples = 0;
    while (clock.elapsed() < RecordMs) {
        if (!client.exchange(reads))
            return -1;
        ++samples;
    }
    return double(samples) * 1000 / double(clock.elapsed());
}

double recordedRate(Board *board)
{
    QElapsedTimer clock;
    clock.start();
    if (!board->record(RecordMs))
        return -1;
    return double(board->recordedSamples()) * 1000 / double(clock.elapsed());
}

// One latency: the median ratio, or a negative number after a failure.
double measure(MainApp *app, Board *board, const QTemporaryDir &work, int latencyMs)
{
    QProcess appSim;
    QProcess directSim;
    const QString appPort = startWireSim(appSim, latencyMs, work.filePath(QStringLiteral("app.transcript")));
    const QString directPort =
        startWireSim(directSim, latencyMs, work.filePath(QStringLiteral("direct.transcript")));
    double ratio = -1;
    [&] {
        DirectClient client(directPort);
        if (appPort.isEmpty() || !client.isOpen() || !openBoard(app, appPort)) {
            std::fprintf(stderr, "bench_sample_rate: no board at %d ms\n", latencyMs);
            return;
        }
        std::vector<double> direct;
        std::vector<double> recorded;
        for (int round = 0; round < 3; ++round) {
            direct.push_back(directRate(client));
            recorded.push_back(recordedRate(board));
            if (direct.back() <= 0 || recorded.back() <= 0) {
                std::fprintf(stderr, "bench_sample_rate: reads failed at %d ms\n", latencyMs);
                return;
            }
        }
        std::printf("# %d ms latency, 3 rounds of %lld ms: direct %.1f samples/s, recording %.1f samples/s\n",
                    latencyMs, qlonglong(RecordMs), median(direct), median(recorded));
        ratio = median(recorded) / median(direct);
    }();
    closeBoard(app);
    stopSim(appSim);
    stopSim(directSim);
    return ratio;
}

} // namespace

int main(int argc, char *argv[])
{
    return runAtBothLatencies(argc, argv, "bench_sample_rate", "sample_rate_ratio", ">= 0.8",
                              [](MainApp *app, const QTemporaryDir &work, int latencyMs) {
                                  auto *board = qobject_cast<Board *>(
                                      app->findApplet(QStringLiteral("Board"), MainApp::ByObjectName));
                                  return board ? measure(app, board, work, latencyMs) : -1.0;
                              });
}
