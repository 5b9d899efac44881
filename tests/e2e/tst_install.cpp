#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

// cmake --install into a scratch prefix: the three programs, the desktop
// entry and the icon it names, the manual pages, the completion, and an
// installed application that runs.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void installsUnderPrefix();
};

void tst_Install::installsUnderPrefix()
{
    QTemporaryDir prefix;
    // The prefix plays the user's own base (~/.local), so the Python
    // package lands where that Python finds it.
    QProcessEnvironment userBase = QProcessEnvironment::systemEnvironment();
    userBase.insert("PYTHONUSERBASE", prefix.path());
    QProcess install;
    install.setProcessEnvironment(userBase);
    // Merged channels put cmake's errors and its progress into one buffer, which becomes the
    // failure message.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(HQL_CMAKE),
                  {"--install", QStringLiteral(HQL_BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    for (const char *program : {"hql3318", "hql3318-sim", "hql3318-ctl"}) {
        const QFileInfo info(prefix.filePath(QStringLiteral("bin/") + QLatin1String(program)));
        QVERIFY2(info.isFile() && info.isExecutable(), program);
    }

    for (const char *file :
         {"share/man/man1/hql3318.1.gz", "share/man/man1/hql3318-ctl.1.gz", "share/man/man1/hql3318-sim.1.gz",
          "share/bash-completion/completions/hql3318-ctl", "share/metainfo/com.velmora.hql3318.metainfo.xml",
          "share/doc/hql3318/copyright"})
        QVERIFY2(QFileInfo(prefix.filePath(QLatin1String(file))).isFile(), file);

    const QString entry = prefix.filePath("share/applications/com.velmora.hql3318.desktop");
    QVERIFY(QFile::exists(entry));
    // A desktop entry has INI syntax, so QSettings reads its keys under the "Desktop Entry" group.
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup("Desktop Entry");
    QCOMPARE(desktop.value("Type").toString(), QString("Application"));
    QCOMPARE(desktop.value("Exec").toString(), QString("hql3318"));
    const QString icon = desktop.value("Icon").toString();
    // The Icon key holds a bare name, which must resolve to an SVG in the scalable hicolor
    // directory.
    QSvgRenderer svg(prefix.filePath("share/icons/hicolor/scalable/apps/" + icon + ".svg"));
    QVERIFY(svg.isValid());

    QProcess version;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // offscreen lets the installed GUI program print its version without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    version.setProcessEnvironment(env);
    version.start(prefix.filePath("bin/hql3318"), {"--version"});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(version.exitCode(), 0);
    QVERIFY(version.readAllStandardOutput().startsWith("hql3318 "));

    // An empty HQL_PYTHON3 skips the Python check; every check above has already run.
    if (QString(HQL_PYTHON3).isEmpty())
        QSKIP("python3 is not installed: no Python package to check");
    QProcess python;
    python.setProcessEnvironment(userBase);
    // python -c puts the working directory on its path, so running in the prefix keeps any hql3318
    // beside the test from being imported.
    python.setWorkingDirectory(prefix.path());
    python.start(QStringLiteral(HQL_PYTHON3), {"-c", "import hql3318; print(hql3318.__file__)"});
    QVERIFY(python.waitForFinished(30000));
    const QString module = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    // Under PYTHONUSERBASE the package must load from the prefix's lib/python3... directory; a
    // path elsewhere means another copy was imported.
    QVERIFY2(python.exitCode() == 0 && module.startsWith(prefix.path() + "/lib/python3"),
             qPrintable(module + python.readAllStandardError()));
}

QTEST_MAIN(tst_Install)
#include "tst_install.moc"
