/*
 * Tests the board simulator at SIM_PATH from outside, as a child process talking over the terminal
 * device whose path it prints as its first line of output. SimBoard owns that process and a raw
 * file descriptor on the terminal. It buffers everything received in rx, so readLine, readBytes
 * and quietFor all consume the same stream in arrival order. The data-driven slots feed option
 * lists and byte scripts to a fresh SimBoard per row. Replies are checked exactly, by pattern or
 * by timing, and transcript and dump files are checked on disk. runStep turns the compact "spi ...
 * -> ..." script notation used by chip and motors into pairs of set and get lines.
 */
#include "timing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reply expected for *IDN?. replies sends *IDN? after each row and compares against it to prove
// that the reply stream stayed in step.
const QByteArray identity = "Velmora VelmoraMCU HQL3318 DemoBoard,SIM,1.0";
// A lone ENQ byte is answered by default with the single ACK byte below, outside any reply line,
// as controlBytes shows.
const char enq = 0x05;
const char ack = 0x06;
// Six CAN bytes in a row make the board restart: restart and flashDump rely on it, and transcript
// shows each byte logged separately.
const QByteArray sixCan(6, 0x18);

// The simulator as a child process and our own raw end of its terminal.
class SimBoard
{
public:
    // Closes the descriptor first, then closes the child's stdin, which the --exit-on-stdin-eof
    // option added in start turns into a normal exit. A child that has not finished within two
    // seconds is killed and then reaped for up to one more second.
    ~SimBoard()
    {
        closePort();
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(2000))
                process.kill();
            process.waitForFinished(1000);
        }
    }

    // The caller's options follow --exit-on-stdin-eof, so every board started here ends when its
    // stdin closes. Returns false if the process does not start, prints no full line, or its
    // terminal cannot be opened.
    bool start(const QStringList &args)
    {
        process.start(SIM_PATH, QStringList{"--exit-on-stdin-eof"} + args);
        if (!process.waitForStarted(2000))
            return false;
        // waitForReadyRead may deliver part of a line, so the loop keeps waiting, up to two
        // seconds each time, until a whole line with the terminal path is buffered.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(2000))
                return false;
        }
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return openPort();
    }

    bool openPort()
    {
        // O_NOCTTY keeps the terminal from becoming this test's controlling terminal, and
        // O_CLOEXEC keeps the descriptor out of any process the test starts later.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        termios tio{};
        // Raw mode turns off echo, line editing and newline translation, so bytes such as CR, NUL,
        // ENQ or 0xFF pass through unchanged in both directions. CLOCAL stops modem status lines
        // from blocking the port.
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        return tcsetattr(fd, TCSANOW, &tio) == 0;
    }

    // Clears rx as well, so bytes that arrived before a reopen are never read as answers to later
    // writes. Calling it twice is harmless because fd is reset to -1.
    void closePort()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        rx.clear();
    }

    // Loops because write may accept only part of the buffer. For example, 10 bytes accepted out
    // of 65,537 leave 65,527 for the next call. A signal interruption is retried. An error or a
    // zero-byte write gives false, and nothing tells the caller how much was sent.
    bool write(const QByteArray &bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        return true;
    }

    // Waits up to timeoutMs for more bytes; false on silence or hang-up.
    bool fill(int timeoutMs)
    {
        // poll returns 0 on timeout and a negative value on error, and both give false without
        // touching hungUp. Only a readable descriptor whose read yields nothing or fails marks the
        // board as hung up.
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return false;
        // One read takes at most 64 KiB. Callers loop on fill until they have enough bytes, so a
        // longer reply only costs extra rounds.
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            hungUp = true;
            return false;
        }
        rx.append(buffer, n);
        return true;
    }

    // The timeout covers the whole line, not each read. The line comes back without its newline,
    // but a carriage return before it stays in the line. A line left unfinished at the deadline
    // stays buffered and gives nullopt.
    std::optional<QByteArray> readLine(int timeoutMs = 2000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!rx.contains('\n')) {
            // A deadline that has already passed is checked first, so fill is never called with a
            // zero or negative remaining time.
            if (deadline.hasExpired() || !fill(int(deadline.remainingTime())))
                return std::nullopt;
        }
        const qsizetype end = rx.indexOf('\n');
        const QByteArray line = rx.left(end);
        rx.remove(0, end + 1);
        return line;
    }

    // Returns fewer than count bytes if the deadline passes or the port hangs up. Callers compare
    // the result with the full expectation, so a shortfall shows up as a mismatch. The loop has an
    // empty body because fill does all the work.
    QByteArray readBytes(int count, int timeoutMs = 2000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (rx.size() < count && !deadline.hasExpired() && fill(int(deadline.remainingTime()))) {
        }
        const QByteArray bytes = rx.left(count);
        rx.remove(0, bytes.size());
        return bytes;
    }

    // True only when nothing is buffered and nothing arrives within ms. A hang-up during the wait
    // also counts as quiet, because fill then returns false.
    bool quietFor(int ms) { return rx.isEmpty() && !fill(ms); }

    QProcess process;
    // Terminal path printed by the simulator. hangupAfter compares it with the target of the
    // --link symlink.
    QString path;
    // -1 whenever no port is open. closePort and openPort move between the two states.
    int fd = -1;
    // Bytes received but not yet consumed by readLine or readBytes.
    QByteArray rx;
    // Set once and never cleared, even by a reopen.
    bool hungUp = false;
};

// One step of a board script. "spi F1 F2 -> A1 A2" sends the frames (four
// hex digits each) in one set line and reads their answers with one get
// line; "LINE -> REPLY" expects REPLY exactly; a set line alone expects
// every word to be answered ok.
void runStep(SimBoard &sim, const QString &step)
{
    // Without " -> ", parts has one element and value(1) gives an empty expected string. For
    // example, "set DIO22=1" becomes command "set DIO22=1" with no explicit reply.
    const QStringList parts = step.split(" -> ");
    QString command = parts.at(0);
    QString expected = parts.value(1);
    if (command.startsWith("spi ")) {
        const QStringList frames = command.mid(4).split(' ');
        const QStringList answers = expected.split(' ');
        // Each frame needs exactly one answer. QCOMPARE only returns from runStep, so callers
        // check QTest::currentTestFailed to stop the script.
        QCOMPARE(answers.size(), frames.size());
        QString set = "set";
        QString oks;
        for (const QString &frame : frames) {
            // Worked example: "spi D000 0380 -> 1400 F651" sends "set SPI0CS0DATA=02D000
            // SPI0CS0DATA=020380" and expects "SPI0CS0DATA:ok SPI0CS0DATA:ok". It then sends two
            // SPI0CS0DATA gets and expects "SPI0CS0DATA=021400 SPI0CS0DATA=02F651".
            set += " SPI0CS0DATA=02" + frame;
            oks += QString(oks.isEmpty() ? "" : " ") + "SPI0CS0DATA:ok";
        }
        QVERIFY(sim.write(set.toLatin1() + '\n'));
        QCOMPARE(QString::fromLatin1(sim.readLine().value_or("<none>")), oks);
        command = "get" + QString(" SPI0CS0DATA").repeated(frames.size());
        expected.clear();
        for (const QString &answer : answers)
            expected += QString(expected.isEmpty() ? "" : " ") + "SPI0CS0DATA=02" + answer;
    } else if (parts.size() == 1) {
        // The first word, set, is skipped, and each remaining word is cut at '='. So "set
        // PWM0START PWM0DUTY=30" expects "PWM0START:ok PWM0DUTY:ok". This branch applies to any
        // line without an arrow.
        for (const QString &word : command.split(' ').mid(1))
            expected += QString(expected.isEmpty() ? "" : " ") + word.section('=', 0, 0) + ":ok";
    }
    QVERIFY(sim.write(command.toLatin1() + '\n'));
    const QString reply = QString::fromLatin1(sim.readLine().value_or("<none>"));
    QVERIFY2(reply == expected, qPrintable(step + "\n   got: " + reply));
}

// Both motor currents; false when the reply is malformed.
bool readCurrents(SimBoard &sim, int &isen1, int &isen2)
{
    if (!sim.write("get Isen1 Isen2\n"))
        return false;
    // The reply must be exactly the two readings. A missing or malformed line leaves the captures
    // empty, and they convert to 0, so callers must check the return value rather than the zeros.
    const QRegularExpressionMatch m = QRegularExpression("^Isen1=(\\d+) Isen2=(\\d+)$")
                                          .match(QString::fromLatin1(sim.readLine().value_or("")));
    isen1 = m.captured(1).toInt();
    isen2 = m.captured(2).toInt();
    return m.hasMatch();
}

} // namespace

// Each slot named X_data fills a table, and QTest runs X once per row with that row's values
// fetched by QFETCH.
class tst_Sim : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void chip_data();
    void chip();
    void motors_data();
    void motors();
    void analogInputs();
    void controlBytes_data();
    void controlBytes();
    void versionFormat_data();
    void versionFormat();
    void restart();
    void flashDump();
    void delay();
    void modelledLine_data();
    void modelledLine();
    void roundTrips_data();
    void roundTrips();
    void silentAfter();
    void hangupAfter();
    void garbageAfter();
    void binaryInput();
    void transcript();
    void portReopened();
    void stops_data();
    void stops();
    void commandLine_data();
    void commandLine();
};

// Each row runs on a fresh board; an *IDN? after the expected replies
// proves that no reply line was missing or extra.
void tst_Sim::replies_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("replies"); // exact, or a pattern after '~'
    // Every byte value from 0 to 255 once. Its hex text gives a 256-byte flash block with known
    // contents.
    QByteArray counting;
    for (int i = 0; i < 256; ++i)
        counting += char(i);

    // A set line answers name:ok per word, and a get answers name=value in the order asked.
    QTest::newRow("set then get") << QStringList() << QByteArray("set PWM0DUTY=75\nget PWM0DUTY\n")
                                  << QStringList{"PWM0DUTY:ok", "PWM0DUTY=75"};
    QTest::newRow("several words")
        << QStringList()
        << QByteArray("set PWM1CONF PWM1START PWM1FREQ=1000 PWM1DUTY=30\nget PWM1FREQ PWM1DUTY\n")
        << QStringList{"PWM1CONF:ok PWM1START:ok PWM1FREQ:ok PWM1DUTY:ok", "PWM1FREQ=1000 PWM1DUTY=30"};
    QTest::newRow("defaults")
        << QStringList()
        << QByteArray("get SPI0CS0SPEED SPI0CS0CPOL SPI0CS0NCPHA q913rem PWM0FREQ PWM1DUTY DIO0 DIO21 DIO22 "
                      "DIO25 DIO31 WDen WDtime baudrate\n")
        << QStringList{
               "SPI0CS0SPEED=1000000 SPI0CS0CPOL=0 SPI0CS0NCPHA=0 q913rem=0 PWM0FREQ=20000 PWM1DUTY=50 "
               "DIO0=0 DIO21=0 DIO22=0 DIO25=1 DIO31=0 WDen=0 WDtime=20 baudrate=115200"};
    // Unknown names fail one by one without stopping the rest of the line. Lower-case dio1 and
    // DIO32 are refused, while DIO25 is accepted.
    QTest::newRow("unknown names") << QStringList()
                                   << QByteArray("set FOO=1 DIO25=1\nget DIO25 FOO DIO32 dio1\n")
                                   << QStringList{"FOO:err DIO25:ok", "DIO25=1 FOO:err DIO32:err dio1:err"};
    // A refused value leaves the old value in place: PWM0DUTY stays at its default of 50, and DIO3
    // stays 0. The last PWM0FREQ=1000000 is accepted, although 1000001 and 0 are not.
    QTest::newRow("bad values")
        << QStringList()
        << QByteArray(
               "set PWM0DUTY=101 PWM0FREQ=0 PWM0FREQ=1000001 DIO3=x DIO3=-1 WDen=2 DIO4= PWM0FREQ=1000000\n"
               "get PWM0DUTY PWM0FREQ DIO3\n")
        << QStringList{
               "PWM0DUTY:err PWM0FREQ:err PWM0FREQ:err DIO3:err DIO3:err WDen:err DIO4:err PWM0FREQ:ok",
               "PWM0DUTY=50 PWM0FREQ=1000000 DIO3=0"};
    QTest::newRow("commands and readings misused")
        << QStringList() << QByteArray("set PWM0START=1 DIO3 AIN5=1 VER=1\nget PWM0CONF SPI0CS0CONF\n")
        << QStringList{"PWM0START:err DIO3:err AIN5:err VER:err", "PWM0CONF:err SPI0CS0CONF:err"};
    QTest::newRow("readings at rest") << QStringList() << QByteArray("get Isen1 Isen2 AIN5 AINREF\n")
                                      << QStringList{"~^Isen1=0 Isen2=0 AIN5=51\\d AINREF=3000$"};
    // PWM0CONF puts PWM0FREQ and PWM0DUTY back to 20000 and 50 after they were set to 1000 and 10,
    // while PWM1DUTY=7 is left alone.
    QTest::newRow("generator values")
        << QStringList()
        << QByteArray("set PWM0FREQ=1000 PWM0DUTY=10 PWM0START PWM0CONF PWM1DUTY=7\n"
                      "get PWM0FREQ PWM0DUTY PWM1FREQ PWM1DUTY\n")
        << QStringList{"PWM0FREQ:ok PWM0DUTY:ok PWM0START:ok PWM0CONF:ok PWM1DUTY:ok",
                       "PWM0FREQ=20000 PWM0DUTY=50 PWM1FREQ=20000 PWM1DUTY=7"};
    QTest::newRow("identity and version") << QStringList() << QByteArray("*IDN?\nget VER\n")
                                          << QStringList{identity, "VER=0104 Thu Dec 10 05:17:31 2026"};
    // CR, LF and CR LF all end a line, and empty lines get no reply: five line ends around three
    // gets give three replies.
    QTest::newRow("line ends") << QStringList() << QByteArray("\r\n\nget DIO1\r\nget DIO2\rget DIO3\n\n")
                               << QStringList{"DIO1=0", "DIO2=0", "DIO3=0"};
    QTest::newRow("not a command") << QStringList() << QByteArray("hello\nset\nget\nSET DIO1=1\n")
                                   << QStringList{"err", "err", "err", "err"};
    // Check values written out: 256 zero bytes 0, 00 01 .. FF 38cc25cd, and
    // up to four bytes the bytes themselves.
    QTest::newRow("flash lines") << QStringList()
                                 << QByteArray("set flash=8007fffc1234abcd000000041234abcd\r\n"
                                               "set flash=800500000000000000000100" +
                                               QByteArray(512, '0') +
                                               "\r\n"
                                               "set flash=8005010038CC25CD00000100" +
                                               counting.toHex().toUpper() +
                                               "\r\n"
                                               "set flash=8005020038cc25ce00000100" +
                                               counting.toHex() +
                                               "\n"
                                               "set flash=800500100000000000000100" +
                                               QByteArray(512, '0') +
                                               "\n"
                                               "set flash=8004ff000000000000000100" +
                                               QByteArray(512, '0') +
                                               "\n"
                                               "set flash=80080d000000000000000100" +
                                               QByteArray(512, '0') +
                                               "\n"
                                               "set flash=80080c000000000000000100" +
                                               QByteArray(512, '0') +
                                               "\n"
                                               "set flash=800500000000000000000101" +
                                               QByteArray(514, '0') +
                                               "\n"
                                               "set flash=80050000000000000000000200000000\n"
                                               "set flash=800500000000000000000000\n"
                                               "set flash=80050000000000000000000100\n"
                                               "set flash=80050000000000gg0000000100\n"
                                               "set flash\n"
                                               "set flash=8007fffc00000001000000040000000100\n"
                                               "set flash=8007fffc000000010000000400000001\n"
                                               "set flash=8007fffC1234abcd000000041234abcd\r\n")
                                 << QStringList{"flash:err", "flash:ok",  "flash:ok",  "flash:err",
                                                "flash:err", "flash:err", "flash:err", "flash:ok",
                                                "flash:err", "flash:err", "flash:err", "flash:ok",
                                                "flash:err", "flash:err", "flash:err", "flash:err",
                                                "flash:ok"};
    // The first answer after power-up reports RCF (1400), later ones do not (1000). Reading more
    // SPI0CS0DATA than were sent repeats the last answer.
    QTest::newRow("spi frames") << QStringList()
                                << QByteArray("get SPI0CS0DATA\nset SPI0CS0DATA=021234 SPI0CS0DATA=02abcd\n"
                                              "get SPI0CS0DATA SPI0CS0DATA SPI0CS0DATA\n")
                                << QStringList{"SPI0CS0DATA=020000", "SPI0CS0DATA:ok SPI0CS0DATA:ok",
                                               "SPI0CS0DATA=021400 SPI0CS0DATA=021000 SPI0CS0DATA=021000"};
    QTest::newRow("spi malformed")
        << QStringList()
        << QByteArray("set SPI0CS0DATA=031234 SPI0CS0DATA=0212 SPI0CS0DATA=0212345 SPI0CS0DATA=02GHIJ "
                      "SPI0CS0DATA\n")
        << QStringList{"SPI0CS0DATA:err SPI0CS0DATA:err SPI0CS0DATA:err SPI0CS0DATA:err SPI0CS0DATA:err"};
    // A valid baudrate set writes no reply line, so only the two gets answer. An unsupported speed
    // then reads back as invalid.
    QTest::newRow("speed change unanswered")
        << QStringList() << QByteArray("set baudrate=9600\nget baudrate\nset baudrate=12345\nget baudrate\n")
        << QStringList{"baudrate=9600", "baudrate=invalid"};
    QTest::newRow("binary name echoed printable")
        << QStringList() << QByteArray("get \x01\x7f\xff\n") << QStringList{"???:err"};
    // "get " plus 65,532 letters is 65,536 bytes before the newline. The board still parses it and
    // echoes the name cut to 64 characters. One letter more, in the next row, gives a bare err.
    QTest::newRow("line at the bound") << QStringList() << QByteArray("get " + QByteArray(65532, 'A') + "\n")
                                       << QStringList{QString(64, 'A') + ":err"};
    QTest::newRow("line over the bound")
        << QStringList()
        << QByteArray("get " + QByteArray(65533, 'A') + "\nget " + QByteArray(200000, 'B') + "\n")
        << QStringList{"err", "err"};
    // --error makes the named word fail on every use, while PWM1DUTY on the same lines still
    // works.
    QTest::newRow("injected errors")
        << QStringList{"--error", "PWM0DUTY", "--error", "VER", "--error", "*IDN?"}
        << QByteArray("set PWM0DUTY=5 PWM1DUTY=5\nget PWM0DUTY PWM1DUTY VER\n*IDN?\n")
        << QStringList{"PWM0DUTY:err PWM1DUTY:ok", "PWM0DUTY:err PWM1DUTY=5 VER:err", "*IDN?:err"};
    // --error-once fails only the first use: the second PWM0DUTY=6 is stored and the second *IDN?
    // answers normally. DIO1, given with --error, keeps failing.
    QTest::newRow("injected errors once")
        << QStringList{"--error-once", "PWM0DUTY", "--error-once", "*IDN?", "--error", "DIO1"}
        << QByteArray("set PWM0DUTY=5 PWM0DUTY=6 DIO1=1\nget PWM0DUTY DIO1\n*IDN?\n*IDN?\n")
        << QStringList{"PWM0DUTY:err PWM0DUTY:ok DIO1:err", "PWM0DUTY=6 DIO1:err", "*IDN?:err", identity};
    // The refused frame never reaches the chip: RCF is still to be reported.
    QTest::newRow("refused frame")
        << QStringList{"--error-once", "SPI0CS0DATA"}
        << QByteArray("set SPI0CS0DATA=020380\nset SPI0CS0DATA=020380 SPI0CS0DATA=02D000\n"
                      "get SPI0CS0DATA SPI0CS0DATA\n")
        << QStringList{"SPI0CS0DATA:err", "SPI0CS0DATA:ok SPI0CS0DATA:ok",
                       "SPI0CS0DATA=021400 SPI0CS0DATA=02F651"};
    // The option gives the whole reply length: "BIG=" is 4 characters, leaving 5,996 x for a
    // 6000-byte line.
    QTest::newRow("big reply") << QStringList{"--big-reply", "6000"} << QByteArray("get BIG\n")
                               << QStringList{"~^BIG=x{5996}$"};
    QTest::newRow("no big reply by default")
        << QStringList() << QByteArray("get BIG\n") << QStringList{"BIG:err"};
}

// Each row gets a new board, so state from one row never reaches the next.
void tst_Sim::replies()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, replies);

    SimBoard sim;
    QVERIFY(sim.start(args));
    QVERIFY(sim.write(input));
    // Replies are read one line at a time, in order. A line starting with '~' is matched as a
    // regular expression, and failures show at most 200 bytes of the line.
    for (const QString &expected : replies) {
        const std::optional<QByteArray> line = sim.readLine();
        QVERIFY2(line, qPrintable("no reply, expected " + expected));
        if (expected.startsWith('~'))
            QVERIFY2(QRegularExpression(expected.mid(1)).match(QString::fromLatin1(*line)).hasMatch(),
                     line->left(200).constData());
        else
            QCOMPARE(QString::fromLatin1(*line), expected);
    }
    // Rows whose options name *IDN? as an error target skip the final check, which would otherwise
    // answer with an error.
    if (!args.contains("*IDN?")) {
        QVERIFY(sim.write("*IDN?\n"));
        QCOMPARE(sim.readLine().value_or("<none>"), identity);
    }
}

// Answers are 16-bit frames: status address << 13 | NM << 12 | data. SR0 is
// 0x1000 at rest and 0x1400 while it reports RCF; SR7 answers 0xF651.
void tst_Sim::chip_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("steps");

    // D000 reads SR0, and D800 sets the watchdog bit beside it. Only the first answer carries RCF.
    QTest::newRow("RCF once after power-up")
        << QStringList() << QStringList{"spi D000 D000 D800 -> 1400 1000 1000"};
    QTest::newRow("selection falls back to SR0")
        << QStringList() << QStringList{"spi 0380 D000 D000 -> 1400 F651 1000"};
    QTest::newRow("continuous selection")
        << QStringList()
        << QStringList{"spi 0780 D000 2000 D800 -> 1400 F651 F651 F651", "spi 0000 D000 -> F651 1000"};
    // Selecting SR2 (0500) or SR6 (0700) gives an answer of just the address and NM bit, 5000 and
    // D000, with no data.
    QTest::newRow("no SR2 and no SR6")
        << QStringList() << QStringList{"spi 0500 D000 0700 D000 -> 1400 5000 5000 D000"};
    QTest::newRow("watchdog bit beside the address")
        << QStringList() << QStringList{"spi 0B80 D800 -> 1400 F651"};
    QTest::newRow("read request data ignored") << QStringList() << QStringList{"spi D780 D000 -> 1400 1000"};
    QTest::newRow("calibration ready")
        << QStringList() << QStringList{"spi 4001 0200 D000 4000 0200 D000 -> 1400 1000 9100 1000 1000 9000"};
    // ReadAll: each CR0 frame selects the status register of the next answer.
    QTest::newRow("chain of seven")
        << QStringList()
        << QStringList{"spi 1401 4002 -> 1400 1000",
                       "spi 0001 0081 0181 0201 0281 0381 0001 -> 1000 1000 3002 7000 9100 B001 F651",
                       "get SPI0CS0DATA -> SPI0CS0DATA=02F651"};
    // With DIO22 high the chip answers 0600 and then 0200 instead of its usual status. Lowering
    // the pin brings back 1000.
    QTest::newRow("fail-safe pin") << QStringList()
                                   << QStringList{"set DIO22=1", "spi D000 D000 -> 0600 0200", "set DIO22=0",
                                                  "spi D000 -> 1000"};
    // With DIO25 low every frame is answered by 0000. Raising it again makes the chip report RCF
    // as after power-up, and the selection of SR7 made before is gone.
    QTest::newRow("enable pin low") << QStringList()
                                    << QStringList{"spi 0780 -> 1400", "set DIO25=0",
                                                   "spi D000 0380 D000 -> 0000 0000 0000", "set DIO25=1",
                                                   "spi D000 D000 -> 1400 1000"};
    QTest::newRow("enable pin pulsed in one line")
        << QStringList() << QStringList{"spi D000 -> 1400", "set DIO25=0 DIO25=1", "spi D000 -> 1400"};
    // --chip-registers exposes the register halves as chipCR names. Dropping DIO25 clears them,
    // and raising it restores their reset values, such as chipCR5B=1024.
    QTest::newRow("halves and power cycle")
        << QStringList{"--chip-registers"}
        << QStringList{"get chipCR5A chipCR5B chipCR0 -> chipCR5A=0 chipCR5B=1024 chipCR0=0",
                       "spi 1E01 55FF 5290 87FF 2FFF -> 1400 1000 1000 1000 1000",
                       "get chipCR1 chipCR5A chipCR5B chipCR8B chipCR8A chipCR2 -> "
                       "chipCR1=1537 chipCR5A=656 chipCR5B=1535 chipCR8B=2047 chipCR8A=0 chipCR2=2047",
                       "set DIO25=0",
                       "spi 1401 -> 0000",
                       "get chipCR1 chipCR5B -> chipCR1=0 chipCR5B=0",
                       "set DIO25=1",
                       "get chipCR1 chipCR5B chipCR8B -> chipCR1=0 chipCR5B=1024 chipCR8B=1024"};
    // Register names must be a plain decimal index with an optional A or B half. Leading zeros,
    // unknown halves, missing numbers and numbers that do not fit are all refused.
    QTest::newRow("chip register names")
        << QStringList{"--chip-registers"}
        << QStringList{"get chipCR5 chipCR9 chipCR13 chipCR05A chipCR1A chipCR chipCR4294967297 -> "
                       "chipCR5:err chipCR9:err chipCR13:err chipCR05A:err chipCR1A:err chipCR:err "
                       "chipCR4294967297:err",
                       "get chipCR12 chipCR14 -> chipCR12=0 chipCR14=0"};
    QTest::newRow("chip registers hidden") << QStringList() << QStringList{"get chipCR1 -> chipCR1:err"};
    // CR0 0185 drives motor 1 (HB1, HB3) and selects SR3 for the next answer.
    QTest::newRow("no overload by default")
        << QStringList() << QStringList{"spi 1401 0185 D000 -> 1400 1000 7000"};
    // The overload bits stay in SR3 while the drive lasts. After motor 1 is switched off by 1400,
    // SR3 still reports the overload once and then reads 7000.
    QTest::newRow("overload of 1 forward, latched while it lasts")
        << QStringList{"--overload-above", "1000"}
        << QStringList{"spi 1401 0185 D000 -> 1400 1000 7012", "spi 0185 D000 -> 1000 7012",
                       "spi 1400 0185 D000 0185 D000 -> 1000 1000 7012 1000 7000"};
    QTest::newRow("overload of 1 backward")
        << QStringList{"--overload-above=1000"} << QStringList{"spi 1404 0185 D000 -> 1400 1000 7021"};
    QTest::newRow("ended overload read once")
        << QStringList{"--overload-above", "1000"}
        << QStringList{"spi 1401 0185 1400 0185 D000 0185 D000 -> 1400 1000 7012 1000 7012 1000 7000"};
    // A current equal to the limit is not an overload: 1500 mA against --overload-above 1500
    // leaves SR3 at 7000.
    QTest::newRow("current at the limit")
        << QStringList{"--overload-above", "1500"} << QStringList{"spi 1401 0185 D000 -> 1400 1000 7000"};
    // With PWM0 at its default 50 % duty, motor 1 draws 750 mA. That is above a 700 limit and
    // below an 800 one, which decides between these two rows.
    QTest::newRow("PWM current over the limit")
        << QStringList{"--overload-above", "700"}
        << QStringList{"set PWM0START", "spi 1401 2001 0185 D000 -> 1400 1000 1000 7012"};
    QTest::newRow("PWM current under the limit")
        << QStringList{"--overload-above", "800"}
        << QStringList{"set PWM0START", "spi 1401 2001 0185 D000 -> 1400 1000 1000 7000"};
    QTest::newRow("overload gone with the supply")
        << QStringList{"--overload-above", "1000"}
        << QStringList{"spi 1401 0185 -> 1400 1000", "set DIO25=0", "set DIO25=1",
                       "spi 0180 D000 -> 1400 7000"};
}

// Every step talks to the same board, so each step sees the state left by the ones before it. The
// loop stops at the first failed step, because a failure inside runStep only leaves runStep.
void tst_Sim::chip()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, steps);

    SimBoard sim;
    QVERIFY(sim.start(args));
    for (const QString &step : steps) {
        runStep(sim, step);
        if (QTest::currentTestFailed())
            return;
    }
}

// The control registers are written, CR0 last (with SR1 and then SR5
// selected), so the answers show the gates before the currents are read.
void tst_Sim::motors_data()
{
    QTest::addColumn<QString>("before"); // board line before the frames
    // Each frame's fixed bits are added in motors(), so these columns hold only the data bits.
    QTest::addColumn<uint>("cr0");
    QTest::addColumn<uint>("cr1");
    QTest::addColumn<uint>("cr2");
    QTest::addColumn<uint>("cr3");
    QTest::addColumn<QString>("after"); // board line after them
    // Expected data bits of SR1 and SR5, read back through the answers to the last two frames.
    QTest::addColumn<uint>("sr1");
    QTest::addColumn<uint>("sr5");
    QTest::addColumn<int>("isen1"); // mA; 0 exactly
    QTest::addColumn<int>("isen2");

    // Worked current: a full static drive gives 1500 mA, and PWM scales it by duty. So 50 % gives
    // 750, 30 % gives 450, 20 % on PWM1 gives 300, and 80 % gives 1200.
    QTest::newRow("drivers off") << "" << 0x005u << 0x001u << 0u << 0u << "" << 0u << 0u << 0 << 0;
    QTest::newRow("outputs disabled") << "" << 0x000u << 0x401u << 0u << 0u << "" << 0u << 0u << 0 << 0;
    QTest::newRow("1 forward, static")
        << "" << 0x005u << 0x401u << 0u << 0u << "" << 0x012u << 0x1u << 1500 << 0;
    QTest::newRow("1 backward, static")
        << "" << 0x005u << 0x404u << 0u << 0u << "" << 0x021u << 0x4u << 1500 << 0;
    QTest::newRow("1 forward, PWM0 at 50 %")
        << "set PWM0START" << 0x005u << 0x401u << 0x001u << 0u << "" << 0x012u << 0x1u << 750 << 0;
    QTest::newRow("1 backward, PWM0 at 30 %") << "set PWM0DUTY=30 PWM0START" << 0x005u << 0x404u << 0x004u
                                              << 0u << "" << 0x021u << 0x4u << 450 << 0;
    QTest::newRow("1 from PWM1") << "set PWM0START PWM1START PWM1DUTY=20" << 0x005u << 0x401u << 0x001u
                                 << 0x001u << "" << 0x012u << 0x1u << 300 << 0;
    QTest::newRow("generator stopped")
        << "" << 0x005u << 0x401u << 0x001u << 0u << "" << 0x011u << 0u << 0 << 0;
    QTest::newRow("other generator selected")
        << "set PWM0START" << 0x005u << 0x401u << 0x001u << 0x001u << "" << 0x011u << 0u << 0 << 0;
    QTest::newRow("duty 0") << "set PWM0START PWM0DUTY=0" << 0x005u << 0x401u << 0x001u << 0u << "" << 0x011u
                            << 0u << 0 << 0;
    QTest::newRow("duty 100") << "set PWM0START PWM0DUTY=100" << 0x005u << 0x401u << 0x001u << 0u << ""
                              << 0x012u << 0x1u << 1500 << 0;
    QTest::newRow("stopped") << "set PWM0START PWM0STOP" << 0x005u << 0x401u << 0x001u << 0u << "" << 0x011u
                             << 0u << 0 << 0;
    // PWM0CONF resets the duty from 90 to the default 50, so after the restart motor 1 draws 750
    // mA, not 1350.
    QTest::newRow("restarted after CONF at 50 %")
        << "set PWM0DUTY=90 PWM0START PWM0CONF PWM0START" << 0x005u << 0x401u << 0x001u << 0u << "" << 0x012u
        << 0x1u << 750 << 0;
    QTest::newRow("brake, both low") << "" << 0x005u << 0x400u << 0u << 0u << "" << 0x011u << 0u << 0 << 0;
    QTest::newRow("both high") << "" << 0x005u << 0x405u << 0u << 0u << "" << 0x022u << 0x5u << 0 << 0;
    QTest::newRow("one side disabled")
        << "" << 0x001u << 0x401u << 0u << 0u << "" << 0x002u << 0x1u << 0 << 0;
    QTest::newRow("2 forward, PWM1 at 80 %") << "set PWM1START PWM1DUTY=80" << 0x00Au << 0x402u << 0x002u
                                             << 0x004u << "" << 0x048u << 0x2u << 0 << 1200;
    QTest::newRow("both motors") << "" << 0x00Fu << 0x403u << 0u << 0u << "" << 0x05Au << 0x3u << 1500
                                 << 1500;
    // Here the after line changes the board once the gates are set, so the gates read from SR1
    // still show a drive while the currents read 0.
    QTest::newRow("generator stopped while running")
        << "set PWM0START" << 0x005u << 0x401u << 0x001u << 0u << "set PWM0STOP" << 0x012u << 0x1u << 0 << 0;
    QTest::newRow("enable pin low while running")
        << "" << 0x00Fu << 0x403u << 0u << 0u << "set DIO25=0" << 0x05Au << 0x3u << 0 << 0;
}

// Each row gets a fresh board, and only the default options are used.
void tst_Sim::motors()
{
    QFETCH(QString, before);
    QFETCH(uint, cr0);
    QFETCH(uint, cr1);
    QFETCH(uint, cr2);
    QFETCH(uint, cr3);
    QFETCH(QString, after);
    QFETCH(uint, sr1);
    QFETCH(uint, sr5);
    QFETCH(int, isen1);
    QFETCH(int, isen2);

    SimBoard sim;
    QVERIFY(sim.start({}));
    if (!before.isEmpty())
        runStep(sim, before);
    // Four upper-case hex digits, zero-padded, as runStep expects. For example, 0x405 becomes
    // "0405".
    const auto hex = [](uint v) { return QString("%1").arg(v, 4, 16, QChar('0')).toUpper(); };
    // Bits 7 to 9 of a CR0 frame name the status register for the next answer: 0x080 >> 7 is SR1
    // and 0x280 >> 7 is SR5. Their answers are address << 13 | 0x1000 | data, so 0x3000 | sr1 and
    // 0xB000 | sr5.
    runStep(sim, QString("spi %1 %2 %3 %4 %5 D000 -> 1400 1000 1000 1000 %6 %7")
                     .arg(hex(0x1000 | cr1), hex(0x2000 | cr2), hex(0x3000 | cr3), hex(cr0 | 0x080),
                          hex(cr0 | 0x280), hex(0x3000 | sr1), hex(0xB000 | sr5)));
    if (!after.isEmpty())
        runStep(sim, after);
    // runStep only returns on a failure, so a failed script must not go on to read currents from a
    // board in an unknown state.
    if (QTest::currentTestFailed())
        return;
    // Five readings each give the noise several chances to leave the band.
    for (int i = 0; i < 5; ++i) {
        int got1 = -1;
        int got2 = -1;
        QVERIFY(readCurrents(sim, got1, got2));
        for (const auto &[got, expected] : {std::pair{got1, isen1}, std::pair{got2, isen2}}) {
            // A current flows with 1 % of noise; none reads exactly 0.
            QVERIFY2(expected == 0 ? got == 0 : qAbs(got - expected) <= expected / 50 + 1,
                     qPrintable(QString("read %1 mA, expected %2").arg(got).arg(expected)));
        }
    }
}

// The application's formula turns AIN5 and AINREF into volts.
void tst_Sim::analogInputs()
{
    // Seed 7 runs twice and must give identical reading sequences, while seed 8 must give a
    // different one. The first run's replies are kept for the comparison.
    QStringList first;
    for (const char *seed : {"7", "7", "8"}) {
        SimBoard sim;
        QVERIFY(sim.start({"--seed", seed}));
        QStringList replies;
        QSet<int> seen;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(sim.write("get AIN5 AINREF\n"));
            const QString line = QString::fromLatin1(sim.readLine().value_or(""));
            const QRegularExpressionMatch m = QRegularExpression("^AIN5=(\\d+) AINREF=(\\d+)$").match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            // Worked example: AIN5=510 and AINREF=3000 give 510 × 3000 × 16 / 2048000 = 11.95 V.
            // The highest rest reading, 519, gives 12.16 V, and both lie inside 11 to 13.
            const double volts = m.captured(1).toDouble() * m.captured(2).toDouble() * 16 / 2048000;
            QVERIFY2(volts > 11 && volts < 13, qPrintable(line));
            QCOMPARE(m.captured(2), QString("3000"));
            seen.insert(m.captured(1).toInt());
            replies << line;
        }
        // Twenty equal readings would mean no noise, so at least two distinct values are required.
        QVERIFY2(seen.size() > 1, "the supply reading should carry noise");
        if (first.isEmpty())
            first = replies;
        else if (QByteArray(seed) == "7")
            QCOMPARE(replies, first);
        else
            QVERIFY(replies != first);
    }
}

// Exact bytes out for bytes in, and silence after them.
void tst_Sim::controlBytes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("ENQ") << QStringList() << QByteArray(1, enq) << QByteArray(1, ack);
    // ACK goes out at once, ahead of the reply. The ENQ is taken out of the line, so the rest
    // still reads as get DIO1.
    QTest::newRow("ENQ inside a line") << QStringList() << QByteArray("get DI\x05O1\n")
                                       << QByteArray("\x06"
                                                     "DIO1=0\n");
    // A CAN byte inside a line is dropped without a reply of its own, and the line is still
    // answered.
    QTest::newRow("CAN inside a line")
        << QStringList() << QByteArray("get DI\x18O1\n") << QByteArray("DIO1=0\n");
    // Five CAN bytes, a newline and one more CAN never make six in a row, so there is no restart
    // and the final ENQ is answered.
    QTest::newRow("broken CAN run") << QStringList() << QByteArray("\x18\x18\x18\x18\x18\n\x18\x05")
                                    << QByteArray(1, ack);
    QTest::newRow("other device") << QStringList{"--enq-reply", "0x15"} << QByteArray(1, enq)
                                  << QByteArray(1, 0x15);
    // With silence from the start, neither ENQ nor the line gets any byte back.
    QTest::newRow("silent from the start")
        << QStringList{"--silent-after", "0"} << QByteArray("\x05get DIO1\n\x05") << QByteArray();
}

void tst_Sim::controlBytes()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    SimBoard sim;
    QVERIFY(sim.start(args));
    QVERIFY(sim.write(input));
    // readBytes waits only for the expected number of bytes. quietFor then proves that nothing
    // more follows within 150 ms.
    QCOMPARE(sim.readBytes(output.size()), output);
    QVERIFY(sim.quietFor(150));
}

void tst_Sim::versionFormat_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("version");
    QTest::addColumn<QDateTime>("built");

    QTest::newRow("default") << QStringList() << 0x0104 << QDateTime(QDate(2026, 12, 10), QTime(5, 17, 31));
    QTest::newRow("given") << QStringList{"--version", "0A1F", "--build-date", "Mon Feb 03 23:59:00 2025"}
                           << 0x0A1F << QDateTime(QDate(2025, 2, 3), QTime(23, 59, 0));
    QTest::newRow("firmware version") << QStringList{"--firmware-version=0203"} << 0x0203
                                      << QDateTime(QDate(2026, 12, 10), QTime(5, 17, 31));
}

// The application reads the version with this pattern and date format.
void tst_Sim::versionFormat()
{
    QFETCH(QStringList, args);
    QFETCH(int, version);
    QFETCH(QDateTime, built);

    SimBoard sim;
    QVERIFY(sim.start(args));
    QVERIFY(sim.write("get VER\n"));
    const QString line = QString::fromLatin1(sim.readLine().value_or(""));
    const QRegularExpressionMatch m =
        QRegularExpression("\\w+=([\\w\\d]+) (\\w+) (\\w+) (\\d+) (\\d+):(\\d+):(\\d+) (\\d+)").match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    // The version is hex, so "0A1F" must read as 0x0A1F and not be taken as decimal.
    QCOMPARE(m.captured(1).toInt(nullptr, 16), version);
    const QString date = QString("%1 %2 %3 %4:%5:%6 %7")
                             .arg(m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(6),
                                  m.captured(7), m.captured(8));
    QCOMPARE(QDateTime::fromString(date, "ddd MMM dd hh:mm:ss yyyy"), built);
}

void tst_Sim::restart()
{
    // The board's restart window and the waits around it scale together.
    const int scale = TestTiming::factor();
    SimBoard sim;
    QVERIFY(sim.start({"--restart-ms", QString::number(400 * scale)}));
    QVERIFY(sim.write("set DIO22=1 PWM0DUTY=10\nset SPI0CS0DATA=021234\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO22:ok PWM0DUTY:ok");
    QCOMPARE(sim.readLine().value_or(""), "SPI0CS0DATA:ok");

    QElapsedTimer since;
    since.start();
    // Six CAN bytes start the restart. The gets and ENQs sent during the window must all be lost,
    // which quietFor checks.
    QVERIFY(sim.write(sixCan + "get DIO22\n\x05"));
    QVERIFY(sim.write("get DIO22\n\x05"));
    QVERIFY(sim.quietFor(200 * scale));
    // Silence only means something if it was seen inside the window. Finishing the quiet check
    // after 380 × scale would leave that unproven.
    QVERIFY2(since.elapsed() < 380 * scale, "too slow to see the restart window");

    // Waits until 420 × scale after the CAN bytes, just past the end of the window. The earlier
    // check makes the wait at least 40 × scale.
    QTest::qWait(int(420 * scale - since.elapsed()));
    QVERIFY(sim.write(QByteArray(1, enq)));
    QCOMPARE(sim.readBytes(1), QByteArray(1, ack));
    QVERIFY(sim.write("get DIO22 PWM0DUTY SPI0CS0DATA\n"));
    // A restart brings back defaults: DIO22 low, duty 50, and an SPI answer of 0000.
    QCOMPARE(sim.readLine().value_or(""), "DIO22=0 PWM0DUTY=50 SPI0CS0DATA=020000");
    // The chip lost its supply with the restart and says so again.
    QVERIFY(sim.write("set SPI0CS0DATA=02D000\nget SPI0CS0DATA\n"));
    QCOMPARE(sim.readLine().value_or(""), "SPI0CS0DATA:ok");
    QCOMPARE(sim.readLine().value_or(""), "SPI0CS0DATA=021400");
}

// The image lands in the dump file on the marker and on every restart, and
// a new image erases the old one.
void tst_Sim::flashDump()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath("flash.bin");
    auto readDump = [&dump] {
        QFile file(dump);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    SimBoard sim;
    QVERIFY(sim.start({"--flash-dump", dump, "--restart-ms", "50"}));
    QVERIFY(sim.write("set flash=800500001234abcd000000041234abcd\r\n"
                      "set flash=800501000000000000000100" +
                      QByteArray(512, '0') + "\r\n"));
    QCOMPARE(sim.readLine().value_or(""), "flash:ok");
    QCOMPARE(sim.readLine().value_or(""), "flash:ok");
    // Writing blocks alone does not produce a dump. Only the marker line does.
    QVERIFY(!QFile::exists(dump));

    QVERIFY(sim.write("set flash=8007fffC1234abcd000000041234abcd\r\n"));
    QCOMPARE(sim.readLine().value_or(""), "flash:ok");
    // Erased between the first four bytes and the block at 0x100.
    QCOMPARE(readDump(), QByteArray::fromHex("1234abcd") + QByteArray(252, char(0xFF)) + QByteArray(256, 0));

    QVERIFY(QFile::remove(dump));
    // A restart also writes the dump. QTRY polls for up to two seconds because the file appears
    // asynchronously.
    QVERIFY(sim.write(sixCan));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dump), 2000);
    QCOMPARE(readDump().size(), 512);
    // Lets the 50 ms restart window pass, so the next lines are not lost.
    QTest::qWait(100);

    QVERIFY(sim.write("set flash=800500000000000c000000010c\r\n"
                      "set flash=8007fffC1234abcd000000041234abcd\r\n"));
    QCOMPARE(sim.readLine().value_or(""), "flash:ok");
    QCOMPARE(sim.readLine().value_or(""), "flash:ok");
    // The new one-byte image replaces the old 512 bytes entirely.
    QCOMPARE(readDump(), QByteArray(1, 0x0C));
}

void tst_Sim::delay()
{
    SimBoard sim;
    const int delayMs = 150 * TestTiming::factor();
    QVERIFY(sim.start({"--delay", QString::number(delayMs)}));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.write("get DIO1\nget DIO2\nget DIO3\n\x05"));
    QCOMPARE(sim.readBytes(1), QByteArray(1, ack));
    // The ENQ sits behind three delayed lines, yet its ACK must come back in under two thirds of
    // one delay.
    QVERIFY2(clock.elapsed() < delayMs * 2 / 3, "ENQ must not wait for the delay");

    // Line k is due k delays after the command came; counted from the
    // start, a late read of one line cannot make the next look early.
    qint64 previous = 0;
    int k = 0;
    for (const char *expected : {"DIO1=0", "DIO2=0", "DIO3=0"}) {
        QCOMPARE(sim.readLine().value_or(""), expected);
        previous = clock.elapsed();
        ++k;
        // With 150 ms delays, the lines are due at 150, 300 and 450 ms after the write, with 10 ms
        // of slack for timer rounding.
        QVERIFY2(previous >= k * delayMs - 10,
                 qPrintable(QString("reply %1 after %2 ms").arg(k).arg(previous)));
    }
    // With 150 ms delays, the last line must come in under 900 ms, twice its due time.
    QVERIFY2(previous < delayMs * 6, "replies must not wait much longer than asked");
}

// The program keeps the line model's time: no byte comes before the
// arithmetic says it can (the model's own table checks the exact times).
void tst_Sim::modelledLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("atLeastMs");

    // 8 bytes out, 101 back, at 1.04 ms a byte.
    QTest::newRow("9600 baud") << QStringList{"--baud", "9600", "--big-reply", "100"}
                               << QByteArray("get BIG\n") << QByteArray("BIG=" + QByteArray(96, 'x') + "\n")
                               << 113;
    // One ENQ byte out and one ACK back, each held 16 ms by the latency, gives 32 ms in all.
    QTest::newRow("16 ms each way") << QStringList{"--latency", "16"} << QByteArray("\x05")
                                    << QByteArray("\x06") << 32;
    // 9 bytes out and 7 back at 115200 baud take about 1.4 ms. Adding 1 ms of latency each way
    // gives about 3.4 ms, rounded down to 3.
    QTest::newRow("both") << QStringList{"--baud", "115200", "--latency", "1"} << QByteArray("get DIO1\n")
                          << QByteArray("DIO1=0\n") << 3;
}

void tst_Sim::modelledLine()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QFETCH(int, atLeastMs);

    SimBoard sim;
    QVERIFY(sim.start(options));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.write(sent));
    QCOMPARE(sim.readBytes(int(expected.size())), expected);
    // Only a lower bound is checked. Scheduling may make bytes late, but never early.
    QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
}

// A write that follows an answer begins a round trip; lines written
// together are one, however the modelled line paces their bytes.
void tst_Sim::roundTrips_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("bare terminal") << QStringList();
    QTest::newRow("modelled line") << QStringList{"--baud", "115200", "--latency", "1"};
}

void tst_Sim::roundTrips()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString file = dir.filePath("transcript.txt");
    SimBoard sim;
    // --count-round-trips adds a <ROUND TRIP> line to the transcript before each group of lines.
    QVERIFY(sim.start(options + QStringList{"--transcript", file, "--count-round-trips"}));
    QVERIFY(sim.write("get DIO1\nget DIO2\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO1=0");
    QCOMPARE(sim.readLine().value_or(""), "DIO2=0");
    QVERIFY(sim.write("get DIO3\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO3=0");

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The two lines written together form one round trip, and the write after their answers starts
    // the second. The final empty entry comes from the transcript's last newline.
    const QList<QByteArray> expected{"<ROUND TRIP>", "get DIO1", "get DIO2", "<ROUND TRIP>", "get DIO3", ""};
    QCOMPARE(f.readAll().split('\n'), expected);
}

void tst_Sim::silentAfter()
{
    SimBoard sim;
    QVERIFY(sim.start({"--silent-after", "2"}));
    QVERIFY(sim.write("\x05get DIO1\nget DIO2\n"));
    QCOMPARE(sim.readBytes(1), QByteArray(1, ack));
    QCOMPARE(sim.readLine().value_or(""), "DIO1=0");
    QCOMPARE(sim.readLine().value_or(""), "DIO2=0");
    // After the allowed replies, nothing is answered, not even an ENQ. The process must still be
    // running, so silence is not an exit.
    QVERIFY(sim.write("\x05get DIO3\n*IDN?\n\x05"));
    QVERIFY(sim.quietFor(250));
    QCOMPARE(sim.process.state(), QProcess::Running);
}

void tst_Sim::hangupAfter()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("board");
    SimBoard sim;
    QVERIFY(sim.start({"--hangup-after", "1", "--link", link}));
    // --link makes a symlink to the terminal path printed at start.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path);
    QVERIFY(sim.write("get DIO1\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO1=0");
    QVERIFY(sim.write("get DIO2\n"));
    // The reply to the second command never comes. The empty read on the terminal sets hungUp,
    // which the next check relies on.
    QVERIFY(!sim.readLine(2000));
    QVERIFY(sim.hungUp);
    QVERIFY(sim.process.waitForFinished(2000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    // The link must be gone after a normal exit with code 0.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void tst_Sim::garbageAfter()
{
    SimBoard sim;
    QVERIFY(sim.start({"--garbage-after", "1"}));
    QVERIFY(sim.write("get DIO1\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO1=0");
    QVERIFY(sim.write("*IDN?\n"));
    QByteArray junk;
    bool found = false;
    // Lines before the identity are collected as junk. If the identity never arrives, the loop
    // ends when readLine times out.
    while (const std::optional<QByteArray> line = sim.readLine()) {
        if (*line == identity) {
            found = true;
            break;
        }
        junk += *line + '\n';
    }
    QVERIFY2(found, "no identity after the junk");
    // The junk must hold NUL, 0xFF and CR, and none of ENQ, ACK, NAK or CAN, which the client
    // could take for control bytes.
    QVERIFY(junk.contains('\0'));
    QVERIFY(junk.contains('\xff'));
    QVERIFY(junk.contains('\r'));
    for (char c : {'\x05', '\x06', '\x15', '\x18'})
        QVERIFY(!junk.contains(c));
}

// Every byte value, many times over, in lines of every length: the board
// answers each line with an error and is still there afterwards.
void tst_Sim::binaryInput()
{
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A 32-bit linear congruential step. quint32 arithmetic wraps modulo 2^32, and the top
        // byte is taken because the low bits repeat quickly.
        x = x * 1103515245u + 12345u;
        const char c = char(x >> 24);
        // ENQ and CAN are left out, so the noise causes no ACK bytes and no restart. About 200000
        // / 256 ≈ 780 newlines remain to split it into lines.
        if (c != 0x05 && c != 0x18)
            noise += c;
    }
    SimBoard sim;
    QVERIFY(sim.start({}));
    QVERIFY(sim.write(noise + "\n*IDN?\n"));
    bool found = false;
    int errors = 0;
    while (const std::optional<QByteArray> line = sim.readLine()) {
        if (*line == identity) {
            found = true;
            break;
        }
        // Every noise line must be refused, whether with a bare err or a name:err, and failures
        // show the first 100 bytes in hex.
        QVERIFY2(line->contains("err"), line->left(100).toHex().constData());
        ++errors;
    }
    QVERIFY2(found, "no identity after the noise");
    QVERIFY(errors > 100);
}

void tst_Sim::transcript()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("transcript.txt");
    SimBoard sim;
    QVERIFY(sim.start({"--transcript", file, "--restart-ms", "50"}));
    // The second reply starts with ACK, which the ENQ produced just before the line ends. The 0x01
    // byte is echoed as '?' in the refused name.
    QVERIFY(sim.write("get DIO1\r\n\x05set \x01x=1\n" + sixCan + "lost while restarting\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO1=0");
    QCOMPARE(sim.readLine().value_or(""), "\x06?x:err");
    // Waits out the 50 ms restart window; the line sent during it is neither answered nor logged.
    QTest::qWait(100);
    QVERIFY(sim.write("get DIO2\n"));
    QCOMPARE(sim.readLine().value_or(""), "DIO2=0");

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The CR is dropped from the first line, ENQ and each CAN get their own marker lines, and the
    // control byte is written escaped.
    const QList<QByteArray> expected{"get DIO1", "<ENQ>", "set \\x01x=1", "<CAN>",    "<CAN>", "<CAN>",
                                     "<CAN>",    "<CAN>", "<CAN>",        "get DIO2", ""};
    QCOMPARE(f.readAll().split('\n'), expected);
}

// The application closes and reopens the port to change speed; the board
// must neither notice nor stop answering.
void tst_Sim::portReopened()
{
    SimBoard sim;
    QVERIFY(sim.start({}));
    // A valid baudrate set gives no reply line, so the port can be closed without reading
    // anything.
    QVERIFY(sim.write("set baudrate=921600\n"));
    // closePort also throws away buffered bytes, so only replies that arrive after the reopen are
    // read.
    sim.closePort();
    QVERIFY(sim.openPort());
    QVERIFY(sim.write("get baudrate\n"));
    QCOMPARE(sim.readLine().value_or(""), "baudrate=921600");
    sim.closePort();
    QVERIFY(sim.openPort());
    QVERIFY(sim.write(QByteArray(1, enq)));
    QCOMPARE(sim.readBytes(1), QByteArray(1, ack));
}

void tst_Sim::stops_data()
{
    QTest::addColumn<int>("how"); // a signal, or 0 for the end of stdin
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("end of stdin") << 0;
}

void tst_Sim::stops()
{
    QFETCH(int, how);
    QTemporaryDir dir;
    const QString link = dir.filePath("board");
    SimBoard sim;
    QVERIFY(sim.start({"--link", link}));
    // The link exists while the board runs, and every way of stopping must remove it.
    QVERIFY(QFileInfo(link).isSymLink());
    // Closing stdin stops the board only because start always adds --exit-on-stdin-eof.
    if (how == 0)
        sim.process.closeWriteChannel();
    else
        ::kill(pid_t(sim.process.processId()), how);
    // Signals are expected to end the process normally with code 0, not to kill it.
    QVERIFY(sim.process.waitForFinished(2000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_Sim::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    // Usage errors exit with 2, and only --help exits with 0.
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2;
    QTest::newRow("missing value") << QStringList{"--delay"} << 2;
    QTest::newRow("not a number") << QStringList{"--silent-after", "x"} << 2;
    QTest::newRow("byte out of range") << QStringList{"--enq-reply=256"} << 2;
    QTest::newRow("no speed") << QStringList{"--baud", "0"} << 2;
    QTest::newRow("latency beyond a second") << QStringList{"--latency", "1001"} << 2;
    QTest::newRow("negative overload limit") << QStringList{"--overload-above", "-5"} << 2;
}

void tst_Sim::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);

    QProcess p;
    // Started directly without --exit-on-stdin-eof. Each row is expected to exit within two
    // seconds by itself.
    p.start(SIM_PATH, args);
    QVERIFY(p.waitForFinished(2000));
    QCOMPARE(p.exitCode(), exitCode);
    if (exitCode == 0) {
        const QByteArray help = p.readAllStandardOutput();
        // The help text must mention every one of these options.
        for (const char *option :
             {"--link", "--exit-on-stdin-eof", "--transcript", "--idn", "--version", "--build-date",
              "--error", "--delay", "--restart-ms", "--silent-after", "--garbage-after", "--hangup-after",
              "--enq-reply", "--big-reply", "--seed", "--error-once", "--chip-registers", "--overload-above",
              "--help"})
            QVERIFY2(help.contains(option), option);
    }
}

// Runs the tests with a core application and no GUI. The moc include is needed because tst_Sim is
// a Q_OBJECT defined in this source file.
QTEST_GUILESS_MAIN(tst_Sim)
#include "tst_sim.moc"
