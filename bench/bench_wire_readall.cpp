// "ReadAll" of the SPI controller on a modelled USB serial line (115200
// baud, an adapter latency of 1 ms and of 16 ms) against a client that
// writes exactly what the application wrote, write for write, on a board of
// its own on the same line. The two sides take turns round by round.
#include "applet/applet.h"
#include "directclient.h"
#include "wireapp.h"
#include "wirereplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

// One latency: the median ratio, or a negative number after a failure.
double measure(MainApp *app, Applet *spi, const QTemporaryDir &work, int latencyMs)
{
    // Each side gets a simulated board of its own with its own transcript file, so what the
    // application's board heard and what the direct client's board heard can be compared line for
    // line.
    QProcess appSim;
    QProcess directSim;
    const QString appHeard = work.filePath(QStringLiteral("app-%1.transcript").arg(latencyMs));
    const QString directHeard = work.filePath(QStringLiteral("direct-%1.transcript").arg(latencyMs));
    const QString appPort = startWireSim(appSim, latencyMs, appHeard);
    const QString directPort = startWireSim(directSim, latencyMs, directHeard);
    ReplayClient client;
    // The ratio stays -1 unless every check below passes; the lambda, called at once, lets each
    // failure return early while the cleanup after it still runs.
    double ratio = -1;
    [&] {
        if (appPort.isEmpty() || directPort.isEmpty()) {
            std::fprintf(stderr, "bench_wire_readall: the simulated board did not start\n");
            return;
        }
        if (!openBoard(app, appPort)) {
            std::fprintf(stderr, "bench_wire_readall: cannot connect to %s\n", qPrintable(appPort));
            return;
        }
        // Lines heard so far come from the connect; counting them first leaves in heard only what
        // ReadAll sent.
        const int before = int(transcriptLines(appHeard).size());
        bool ran = false;
        // The first ReadAll is not timed: it yields both the writes the link logged and the lines
        // the board received, and planReplay turns the pair into steps for the direct client, with
        // why holding the reason when it cannot.
        const QList<QByteArray> sent =
            sentDuring(app->link(), [&] { ran = spi->run(QStringLiteral("ReadAll"), QVariant()).toBool(); });
        const QStringList heard = transcriptLines(appHeard, before);
        QList<WireStep> steps;
        QString why;
        if (!ran || !planReplay(heard, sent, &steps, &why)) {
            std::fprintf(stderr, "bench_wire_readall: ReadAll did not run as expected: %s\n",
                         qPrintable(why));
            return;
        }
        // The replay must make the direct board hear exactly the same lines before any timing, or
        // the two series would not measure the same traffic.
        const int directBefore = int(transcriptLines(directHeard).size());
        if (!client.open(directPort) || !client.play(steps) ||
            transcriptLines(directHeard, directBefore) != heard) {
            std::fprintf(stderr,
                         "bench_wire_readall: the direct client did not repeat the application's lines\n");
            return;
        }

        const int rounds = roundsFor(latencyMs, 40, 100);
        std::vector<double> direct;
        std::vector<double> full;
        // Each round times the direct replay and then the application's ReadAll, so both series
        // are taken over the same stretch of time; the client connection opened above is reused.
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (!client.play(steps))
                break;
            direct.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            if (!spi->run(QStringLiteral("ReadAll"), QVariant()).toBool())
                break;
            full.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        // A break leaves one or both series short, and a short series counts as a failure rather
        // than giving a median over fewer rounds.
        if (direct.size() < size_t(rounds) || full.size() < size_t(rounds)) {
            std::fprintf(stderr, "bench_wire_readall: exchanges failed at %d ms (%zu direct, %zu ReadAll)\n",
                         latencyMs, direct.size(), full.size());
            return;
        }
        // Since before, the board must have heard the first ReadAll's lines rounds + 1 times over,
        // checked block by block: with 12 lines and 40 rounds that is 492 lines in 41 blocks.
        const QStringList all = transcriptLines(appHeard, before);
        bool same = all.size() == heard.size() * (rounds + 1);
        for (qsizetype at = 0; same && at < all.size(); at += heard.size())
            same = all.mid(at, heard.size()) == heard;
        if (!same) {
            std::fprintf(stderr,
                         "bench_wire_readall: the application sent other lines than it did at first\n");
            return;
        }
        std::printf("# ReadAll at %d ms latency, %d rounds, %lld writes: direct p50 %.2f ms p90 %.2f ms; "
                    "application p50 %.2f ms p90 %.2f ms\n",
                    latencyMs, rounds, qlonglong(steps.size()), median(direct), percentile(direct, 0.9),
                    median(full), percentile(full, 0.9));
        // Above 1 means the application's median ReadAll took longer than the bare replay of its
        // writes; the target printed by main is 1.05.
        ratio = median(full) / median(direct);
    }();
    // This runs whether the lambda returned early or not; the board is closed before the
    // simulators are stopped.
    closeBoard(app);
    client.close();
    stopSim(appSim);
    stopSim(directSim);
    return ratio;
}

} // namespace

int main(int argc, char *argv[])
{
    return runAtBothLatencies(argc, argv, "bench_wire_readall", "wire_readall_ratio", "<= 1.05",
                              [](MainApp *app, const QTemporaryDir &work, int latencyMs) {
                                  // Without a SpiController applet the run yields -1, which ends
                                  // it as a failure.
                                  Applet *spi =
                                      app->findApplet(QStringLiteral("SpiController"), MainApp::ByObjectName);
                                  return spi ? measure(app, spi, work, latencyMs) : -1.0;
                              });
}
