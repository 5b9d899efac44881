/*
 * Runs the three built programs and outside checkers as child processes and checks what they
 * print. Each program must report the build's version, and both documents' install commands must
 * name this version's package. Each manual page must hold every option its program's --help lists
 * and render under groff without a warning. The AppStream and desktop files must pass their
 * validators, and the bash completion must offer the expected words. Every process goes through
 * run(), whose status stays -1 unless the process exits normally within a minute. The completion
 * rows that need a live application start one AppProcess on m_pipe and keep it for the later rows.
 */
#include "appprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// What the programs bring besides themselves: one version, manual pages that
// know every option, the AppStream file and desktop entry as their checkers
// see them, and the completion of hql3318-ctl.
class tst_Distribution : public QObject
{
    Q_OBJECT

private slots:
    void oneVersion_data();
    void oneVersion();
    void documentsInstallThisVersion_data();
    void documentsInstallThisVersion();
    void manPageHasEveryOption_data();
    void manPageHasEveryOption();
    void metadataValidates_data();
    void metadataValidates();
    void completion_data();
    void completion();

private:
    // The name put in place of PIPE in the completion rows, and the pipe m_app serves once
    // started.
    QString m_pipe = uniquePipe("completion");
    // Empty until the first row that names PIPE; later rows reuse the same process, which lives as
    // long as the test object.
    std::unique_ptr<AppProcess> m_app;
};

namespace {

// status keeps -1 when the process times out or crashes, so any QCOMPARE of status against 0 fails
// in both cases.
struct Output
{
    int status = -1;
    QString out;
    QString err;
};

// An empty env leaves QProcess with the environment this test runs in.
Output run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    // A process still running after 60 seconds yields the default Output: status -1 and no text.
    if (!p.waitForFinished(60000))
        return {};
    // A crash gives -1 rather than the exit code QProcess happens to hold.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QString program(const QString &name)
{
    return QStringLiteral(HQL_BUILD_DIR "/") + name;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // offscreen lets the GUI program answer --version and --help without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void programRows()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"hql3318", "hql3318-ctl", "hql3318-sim"})
        QTest::newRow(name) << QString(name);
}

} // namespace

void tst_Distribution::oneVersion_data()
{
    programRows();
}

// Each program says the project's version, and the same text after it.
void tst_Distribution::oneVersion()
{
    QFETCH(QString, name);
    const Output version = run(program(name), {"--version"}, offscreen());
    QCOMPARE(version.status, 0);
    QVERIFY2(version.out.startsWith(name + ' ' + HQL_VERSION), qPrintable(version.out));
    const Output app = run(program("hql3318"), {"--version"}, offscreen());
    // With each name cut off, the rest of the line must match hql3318's: "hql3318-ctl V ..." and
    // "hql3318 V ..." both leave " V ...", so all three print the same text after their names.
    QCOMPARE(version.out.mid(name.size()), app.out.mid(QString("hql3318").size()));
}

void tst_Distribution::documentsInstallThisVersion_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("README") << "README.md";
    QTest::newRow("user guide") << "docs/user-guide.md";
}

// The install command of the documents names the package scripts/package makes.
void tst_Distribution::documentsInstallThisVersion()
{
    QFETCH(QString, document);
    QFile file(QStringLiteral(HQL_SOURCE_DIR "/") + document);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The package name is built at compile time by joining the literals around HQL_VERSION.
    QVERIFY(file.readAll().contains("sudo apt install ./build/hql3318_" HQL_VERSION "_amd64.deb"));
}

void tst_Distribution::manPageHasEveryOption_data()
{
    programRows();
}

// Every option the program's --help lists is in its page, and groff reads
// the page without a warning.
void tst_Distribution::manPageHasEveryOption()
{
    QFETCH(QString, name);
    const Output help = run(program(name), {"--help"}, offscreen());
    QCOMPARE(help.status, 0);
    QFile file(QStringLiteral(HQL_BUILD_DIR "/dist/man/") + name + ".1");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // Manual pages write hyphens as \-, so they are turned back into plain hyphens before options
    // are looked for.
    const QString page = QString::fromUtf8(file.readAll()).replace("\\-", "-");

    // An option is one or two hyphens and a lowercase name, not preceded by a word character,
    // slash or hyphen: --count-round-trips and -h match, while the "-in" of "built-in" or a hyphen
    // inside a path does not.
    static const QRegularExpression option(QStringLiteral("(?<![\\w/-])--?[a-z][a-z-]*"));
    QStringList options;
    for (auto it = option.globalMatch(help.out); it.hasNext();)
        options.append(it.next().captured());
    options.removeDuplicates();
    // With at least four distinct options required, a help text that yields few or no matches
    // cannot pass just by giving the loop nothing to check.
    QVERIFY2(options.size() >= 4, qPrintable(help.out));
    for (const QString &o : options) {
        // The option must stand alone in the page, so --time is not found inside --timeout.
        const QRegularExpression exact(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(o) +
                                       QStringLiteral("(?![\\w-])"));
        QVERIFY2(page.contains(exact), qPrintable(name + " page lacks " + o));
    }

    const QString groff = QStandardPaths::findExecutable("groff");
    if (groff.isEmpty())
        QSKIP("groff is not installed: the page's rendering is not checked");
    // -ww turns on every warning and -z throws the output away, so only the warnings on stderr are
    // left to check.
    const Output rendered = run(groff, {"-man", "-ww", "-z", "-Tutf8", file.fileName()});
    QCOMPARE(rendered.status, 0);
    QVERIFY2(rendered.err.isEmpty(), qPrintable(rendered.err));
}

void tst_Distribution::metadataValidates_data()
{
    QTest::addColumn<QString>("checker");
    QTest::addColumn<QStringList>("args");
    const QString id = QStringLiteral("com.velmora.hql3318");
    QTest::newRow("AppStream") << "appstreamcli"
                               << QStringList{"validate", "--no-net", "--pedantic",
                                              HQL_BUILD_DIR "/dist/" + id + ".metainfo.xml"};
    QTest::newRow("desktop entry") << "desktop-file-validate"
                                   << QStringList{HQL_SOURCE_DIR "/dist/" + id + ".desktop"};
}

void tst_Distribution::metadataValidates()
{
    QFETCH(QString, checker);
    QFETCH(QStringList, args);
    const QString path = QStandardPaths::findExecutable(checker);
    // A missing validator skips the row instead of failing it.
    if (path.isEmpty())
        QSKIP(qPrintable(checker + " is not installed (scripts/bootstrap --package installs it)"));
    const Output check = run(path, args);
    QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
    // Warnings fail too; AppStream's pedantic notes are told, not failed.
    QVERIFY2(!check.out.contains(QLatin1String("W:")) && !check.out.contains(QLatin1String("E:")) &&
                 !check.err.contains(QLatin1String("warning")),
             qPrintable(check.out + check.err));
}

void tst_Distribution::completion_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    // An exact row must match the offered list in order; any other row needs each expected name
    // offered and every offer to start with the line's last word.
    QTest::addColumn<bool>("exact");

    QTest::newRow("request") << "hql3318-ctl " << QStringList{"set", "get", "run", "-"} << true;
    QTest::newRow("option") << "hql3318-ctl --t" << QStringList{"--timeout"} << true;
    QTest::newRow("after options") << "hql3318-ctl --timeout 5 r" << QStringList{"run"} << true;
    QTest::newRow("global run") << "hql3318-ctl run sh" << QStringList{"shutdown"} << true;
    QTest::newRow("global get") << "hql3318-ctl get l" << QStringList{"last_error"} << true;
    QTest::newRow("window") << "hql3318-ctl run Spi" << QStringList{"SpiController.", "SpiRaw."} << true;
    QTest::newRow("window as value") << "hql3318-ctl run functions sW" << QStringList{"sWatchDog"} << true;
    QTest::newRow("port") << "hql3318-ctl run open sm" << QStringList{"smockup"} << true;
    QTest::newRow("trigger edge") << "hql3318-ctl run trigger sIsen1 sr" << QStringList{"srising"} << true;
    // From the running application's listing.
    QTest::newRow("functions") << "hql3318-ctl --pipe PIPE run Board.getA"
                               << QStringList{"Board.getADC", "Board.getADC1", "Board.getADC2"} << false;
    QTest::newRow("parameters") << "hql3318-ctl --pipe PIPE get SpiController.CR5"
                                << QStringList{"SpiController.CR5A", "SpiController.CR5B"} << false;
    // With no application serving the pipe, the completion must offer nothing and still exit 0.
    QTest::newRow("no application") << "hql3318-ctl --pipe nobody-serves-this run Board.get" << QStringList{}
                                    << true;
}

// The completion as bash runs it: the words of a line, the function called.
void tst_Distribution::completion()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QFETCH(bool, exact);
    // Only rows that name PIPE start the application, and it starts only once.
    if (line.contains("PIPE")) {
        if (!m_app)
            m_app = std::make_unique<AppProcess>(m_pipe);
        QVERIFY(m_app->waitReady());
        line.replace("PIPE", m_pipe);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The completion asks the hql3318-ctl of this build.
    env.insert("PATH", QFileInfo(QStringLiteral(HQL_CTL_PATH)).absolutePath() + ':' + env.value("PATH"));
    // $1 is the completion file and $2 the line. read -ra splits the line into COMP_WORDS, and a
    // trailing space adds an empty word, so "hql3318-ctl " completes a new word instead of the
    // program's name. COMP_CWORD points at the last word, as bash sets it before calling
    // _hql3318_ctl.
    const QString script = QStringLiteral(
        "source \"$1\"; read -ra COMP_WORDS <<< \"$2\"; [[ $2 == *' ' ]] && COMP_WORDS+=('');"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _hql3318_ctl; printf '%s\\n' \"${COMPREPLY[@]}\"");
    // "bash" fills $0, so the completion file and the line arrive as $1 and $2.
    const Output bash = run(QStringLiteral("/bin/bash"),
                            {"-c", script, "bash", HQL_SOURCE_DIR "/dist/completion/hql3318-ctl", line}, env);
    QCOMPARE(bash.status, 0);
    // SkipEmptyParts drops the trailing newline's empty piece, and the whole output when nothing
    // was offered.
    QStringList got = bash.out.split('\n', Qt::SkipEmptyParts);
    if (exact) {
        QCOMPARE(got, expected);
    } else {
        for (const QString &name : expected)
            QVERIFY2(got.contains(name), qPrintable(got.join(' ')));
        // The last word of the line, e.g. "Board.getA", which every offer must extend.
        const QString prefix = line.section(' ', -1);
        for (const QString &name : got)
            QVERIFY2(name.startsWith(prefix), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(tst_Distribution)
#include "tst_distribution.moc"
