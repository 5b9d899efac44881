/*
 * Checks a built Debian package end to end. initTestCase takes the package from HQL_DEB or builds
 * one with cpack into a temporary directory. It then checks the file name against the version and
 * dpkg's architecture and unpacks the package into m_work/root. The later tests read either m_deb
 * (control fields, lintian) or m_root (file list, running the programs, importing the Python
 * package), so each of them relies on initTestCase having passed. The helper run starts a process
 * with merged output and turns a hang or crash into status -1.
 */
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The Debian package as a user gets it: its control fields, every file in
// its place and nothing else, the programs and the Python package running
// from it, and lintian's verdict. scripts/package hands over the package it
// built (HQL_DEB); otherwise this builds one from the build with cpack.
class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields();
    void files();
    void programsRun_data();
    void programsRun();
    void pythonPackage();
    void lintian();

private:
    // Owns the temporary directory that holds the cpack output, if any, and the unpacked tree;
    // both go away with the test object.
    QTemporaryDir m_work;
    // Path of the package under test, either from HQL_DEB or the single package cpack wrote.
    QString m_deb;
    // Where dpkg-deb -x unpacked the package; files() lists paths relative to it.
    QString m_root;
};

namespace {

// Result of one program run: the exit code or -1, and stdout and stderr merged in the order they
// were written.
struct Output
{
    // -1 stands for a run that timed out, crashed or never started, so it can never pass a check
    // for status 0.
    int status = -1;
    QByteArray out;
};

// An empty env leaves the child with the parent's environment, while a non-empty one replaces it
// whole, which is why callers start from systemEnvironment() and add to it. The default limit is
// two minutes.
Output run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {},
           int timeoutMs = 120000)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    // Merged channels make a failure message carry both streams in order.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {-1, "did not finish: " + p.readAll()};
    // A crash counts as -1 even though exitCode() would still report some number.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// Relative path of the Python package in the unpacked tree, ending in a slash so file names can be
// appended directly.
const QString Site = QStringLiteral("usr/lib/python3/dist-packages/hql3318/");

} // namespace

void tst_Package::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_deb = qEnvironmentVariable("HQL_DEB");
    if (m_deb.isEmpty()) {
        // Without both tools cpack's DEB generator cannot build the package and work out its
        // library dependencies, so the whole test case is skipped rather than failed.
        for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed: no package to test "
                                                "(scripts/package installs it)")
                                     .arg(tool)));
        }
        // cpack gets five minutes and writes into the temporary directory, so no older package
        // lying in the build tree can be picked up.
        const Output cpack = run(
            QStringLiteral(HQL_CPACK),
            {"-G", "DEB", "--config", HQL_BUILD_DIR "/CPackConfig.cmake", "-B", m_work.path()}, {}, 300000);
        QVERIFY2(cpack.status == 0, cpack.out.constData());
        const QStringList made = QDir(m_work.path()).entryList({"hql3318_*.deb"}, QDir::Files);
        // Exactly one package must come out; with two it would be unclear which one to test.
        QCOMPARE(made.size(), 1);
        m_deb = m_work.filePath(made.first());
    }
    const Output arch = run("dpkg", {"--print-architecture"});
    // The name must be name_version_arch.deb, for example ending in _amd64.deb on an amd64
    // machine, with the architecture asked of dpkg itself.
    QCOMPARE(QFileInfo(m_deb).fileName(),
             QStringLiteral("hql3318_%1_%2.deb").arg(HQL_VERSION, QString::fromLatin1(arch.out.trimmed())));
    m_root = m_work.filePath("root");
    const Output unpack = run("dpkg-deb", {"-x", m_deb, m_root});
    QVERIFY2(unpack.status == 0, unpack.out.constData());
}

void tst_Package::controlFields()
{
    // Runs dpkg-deb -f for one field; trimming drops the trailing newline.
    const auto field = [this](const char *name) {
        return QString::fromUtf8(run("dpkg-deb", {"-f", m_deb, name}).out.trimmed());
    };
    QCOMPARE(field("Package"), QString("hql3318"));
    QCOMPARE(field("Version"), QString(HQL_VERSION));
    QCOMPARE(field("Section"), QString("electronics"));
    // Depends come from the libraries the programs link; the SVG library's
    // package also brings the plugin that draws the pictures.
    const QString depends = field("Depends");
    // These are substring checks, so a library also matches when a version constraint follows its
    // name.
    for (const char *library : {"libqt6core6", "libqt6widgets6", "libqt6serialport6", "libqt6charts6",
                                "libasound2", "libc6", "libqt6svg6"})
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
    // Keeps each entry's first word, the package name before any constraint, so the check below
    // catches the same library listed twice even with different constraints.
    QStringList names;
    for (const QString &entry : depends.split(QLatin1Char(',')))
        names << entry.trimmed().section(QLatin1Char(' '), 0, 0);
    // A set shrinks on duplicates, so equal sizes mean each package appears once.
    QVERIFY2(names.size() == QSet<QString>(names.begin(), names.end()).size(), qPrintable(depends));
}

// Every file where Debian puts it, nothing outside /usr, nothing compiled
// beside the Python sources.
void tst_Package::files()
{
    QStringList found;
    // Hidden files are listed too, so a stray dot file in the package fails the test.
    QDirIterator it(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(m_root).relativeFilePath(it.next()));
    found.sort();

    const QStringList expected = {
        "usr/bin/hql3318",
        "usr/bin/hql3318-ctl",
        "usr/bin/hql3318-sim",
        Site + "__init__.py",
        Site + "_version.py",
        Site + "client.py",
        Site + "protocol.py",
        Site + "simulation.py",
        "usr/share/applications/com.velmora.hql3318.desktop",
        "usr/share/bash-completion/completions/hql3318-ctl",
        "usr/share/doc/hql3318/NEWS.md",
        "usr/share/doc/hql3318/README.md",
        "usr/share/doc/hql3318/changelog.gz",
        "usr/share/doc/hql3318/connecting.md",
        "usr/share/doc/hql3318/copyright",
        "usr/share/doc/hql3318/scripting.md",
        "usr/share/doc/hql3318/user-guide.md",
        "usr/share/icons/hicolor/scalable/apps/hql3318.svg",
        "usr/share/man/man1/hql3318-ctl.1.gz",
        "usr/share/man/man1/hql3318-sim.1.gz",
        "usr/share/man/man1/hql3318.1.gz",
        "usr/share/metainfo/com.velmora.hql3318.metainfo.xml",
    };
    // removeOne takes one occurrence out of the copy and fails if the path is absent; whatever is
    // left afterwards must be the guide's pictures.
    QStringList rest = found;
    for (const QString &path : expected) {
        QVERIFY2(rest.removeOne(path), qPrintable("missing " + path));
    }
    // The user guide's pictures, and nothing else.
    for (const QString &path : rest)
        QVERIFY2(path.startsWith("usr/share/doc/hql3318/images/") && path.endsWith(".png"), qPrintable(path));
    // At least one picture must be left, so a package shipped without the guide's images fails.
    QVERIFY(!rest.isEmpty());

    // dpkg-deb -x keeps the modes stored in the package, so this checks what the package itself
    // carries.
    for (const char *program : {"hql3318", "hql3318-ctl", "hql3318-sim"}) {
        const QFileInfo info(m_root + "/usr/bin/" + program);
        QVERIFY2(info.isExecutable(), program);
    }
}

// Each row runs one packaged program with one option and compares the start of its merged output;
// the version row expects the program name, a space and HQL_VERSION.
void tst_Package::programsRun_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("starts");
    QTest::newRow("hql3318 --version") << "hql3318"
                                       << "--version" << QString("hql3318 " HQL_VERSION);
    QTest::newRow("hql3318-ctl --help") << "hql3318-ctl"
                                        << "--help"
                                        << "usage: hql3318-ctl";
    QTest::newRow("hql3318-sim --help") << "hql3318-sim"
                                        << "--help"
                                        << "Usage: hql3318-sim";
}

void tst_Package::programsRun()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, starts);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Runs from the unpacked tree rather than the build, so the programs run as packaged.
    const Output out = run(m_root + "/usr/bin/" + program, {option}, env);
    QCOMPARE(out.status, 0);
    QVERIFY2(out.out.startsWith(starts.toUtf8()), out.out.constData());
}

void tst_Package::pythonPackage()
{
    if (QString(HQL_PYTHON3).isEmpty())
        QSKIP("python3 is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points Python at the unpacked dist-packages so that the import finds the packaged copy.
    env.insert("PYTHONPATH", m_root + "/usr/lib/python3/dist-packages");
    // Stops Python from writing __pycache__ into the unpacked tree, which would otherwise change
    // what files() finds there.
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    const Output out = run(QStringLiteral(HQL_PYTHON3),
                           {"-c", "import hql3318; print(hql3318.__version__, hql3318.__file__)"}, env);
    QCOMPARE(out.status, 0);
    // The path is checked as well as the version: it proves the import came from m_root and not
    // from another installed copy.
    QCOMPARE(QString::fromUtf8(out.out.trimmed()),
             QString(HQL_VERSION " ") + m_root + '/' + Site + "__init__.py");
}

// Lintian takes its time: scripts/package installs it, the test command
// does not.
void tst_Package::lintian()
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        QSKIP("lintian is not installed: skipped (scripts/package installs and runs it)");
    // --fail-on error,warning makes lintian exit non-zero on warnings too; it gets ten minutes.
    const Output out = run(lintian, {"--fail-on", "error,warning", m_deb}, {}, 600000);
    QVERIFY2(out.status == 0, out.out.constData());
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
