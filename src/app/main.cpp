/*
 * Starts the evaluation application. Help and version requests are answered by a bare
 * QCoreApplication so they need no display. Every other run builds the QApplication, parses the
 * same options again, applies the font and style sheet, and passes the ports, socket name and
 * headless flag to the MainApp singleton before initialising it. With --screenshot a timer grabs
 * the main window, saves it and leaves the event loop with a status. After exec() returns, the
 * socket stops serving, MainApp shuts down and the instance is destroyed, in that order.
 */
#include "app/buildinfo.h"
#include "app/localserver.h"
#include "app/mainapp.h"
#include "app/mainwindow.h"
#include "app/portwatcher.h"
#include "buildstamp.h"
#include "hqlversion.h"
#include "util/bytes.h"
#include "util/safefile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// Option objects shared by both parser passes, so the help text and the real parse describe the
// same options.
struct Options
{
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the main window to <file> and quit."),
                                  QStringLiteral("file")};
    QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral(
            "Offer the serial device <path> (a /dev/serial/by-id name, a pseudo-terminal, ...) as a board "
            "port; repeatable."),
        QStringLiteral("path")};
    QCommandLineOption pipe{QStringLiteral("pipe"),
                            QStringLiteral("Serve the scripting socket under <name> instead of HQL3318."),
                            QStringLiteral("name")};
    QCommandLineOption headless{
        QStringLiteral("headless"),
        QStringLiteral(
            "Run without a window: message boxes go to standard error, errors to the daily log file.")};
};

void describe(QCommandLineParser &parser, const Options &options)
{
    parser.setApplicationDescription(
        QStringLiteral("Evaluation application for the HQL3318 half-bridge pre-driver"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({options.screenshot, options.port, options.pipe, options.headless});
}

// --help and --version print and exit; they must not need a display.
bool asksForTextOnly(int argc, char *argv[])
{
    // Exact matches only, anywhere among the arguments.
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (qstrcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("hql3318"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HQL_VERSION_TEXT));
    const Options options;
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication text(argc, argv);
        QCommandLineParser parser;
        describe(parser, options);
        // For these options process() prints the text and ends the process itself.
        parser.process(text);
        return 0;
    }

    // Headless runs need no display: pick the offscreen platform unless the
    // user chose one.
    for (int i = 1; i < argc; ++i) {
        // The platform is read when QApplication is constructed, so it must be set before that; a
        // QT_QPA_PLATFORM the user already set is kept.
        if (qstrcmp(argv[i], "--headless") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    BuildInfo::set(HQL_BUILD_DATE, HQL_BUILD_TIME);

    QCommandLineParser parser;
    describe(parser, options);
    // Unknown or malformed options make process() print an error and end the program here.
    parser.process(application);

    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);
    // Closing the last window does not end exec(); the run must be ended by an explicit quit or
    // exit.
    QApplication::setQuitOnLastWindowClosed(false);

    QFile styleSheet(QStringLiteral(":/stylesheet/stylesheet"));
    if (styleSheet.open(QIODevice::ReadOnly)) {
        application.setStyleSheet(QString::fromLatin1(upToNul(styleSheet.readAll())));
        styleSheet.close();
    }

    MainApp *app = MainApp::instance();
    app->ports()->setExtraPorts(parser.values(options.port));
    if (parser.isSet(options.pipe))
        app->setServerName(parser.value(options.pipe), false);
    app->setHeadless(parser.isSet(options.headless));
    // A false return ends the program with status 0 before any window is started.
    if (!app->initialise())
        return 0;
    app->startMainWindow();
    if (parser.isSet(options.screenshot)) {
        const QString file = parser.value(options.screenshot);
        // Let the window lay itself out and paint once before it is grabbed.
        QTimer::singleShot(300, app, [app, file] {
            // Written whole or not at all, in the format its suffix names.
            SafeFile out(file);
            // The suffix names the image format: "shot.jpg" gives jpg, and a file without a suffix
            // gets PNG.
            const QByteArray format = QFileInfo(file).suffix().toLatin1();
            // save() runs only after open() succeeds. A failed encode cancels the file with a
            // reason, and commit()'s result decides the exit status.
            if (out.open() &&
                !app->mainWindow()->grab().save(out.device(), format.isEmpty() ? "PNG" : format))
                out.cancel(QStringLiteral("the picture could not be encoded"));
            const bool saved = out.commit();
            if (!saved)
                qCritical("%s", qPrintable(out.errorString()));
            // Makes exec() return this status, which main returns after shutdown.
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    const int code = QApplication::exec();
    // Requests from now on are answered "err" while the rest shuts down.
    if (LocalServer *server = app->server())
        server->stopServing();
    app->shutdown();
    // Closes the scripting socket, which removes its file.
    MainApp::destroyInstance();
    return code;
}
