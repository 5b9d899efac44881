/*
 * Takes a PNG picture of one application window, picked by name, and writes it to a file. A few
 * fixed names map to windows the host opens or owns. Any other name is first tried as an applet,
 * with a ".help" ending selecting that applet's help. Failing that, any top-level widget whose
 * object or class name matches is used. A short local event loop lets the shown window lay out and
 * paint before the grab. The picture then goes through SafeFile, and every failure returns false
 * with a reason in the error string.
 */
#include "app/windowgrabber.h"

#include "applet/applet.h"
#include "applet/applethelper.h"
#include "util/safefile.h"

#include <QApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

// error must point to a string, since every failure path writes to it before returning false.
bool WindowGrabber::grab(const QString &name, const QString &file, QString *error)
{
    if (file.isEmpty()) {
        *error = QStringLiteral("no file name");
        return false;
    }
    QPointer<QWidget> target;
    if (name == QLatin1String("MainWindow")) {
        target = m_host->mainWidget();
    } else if (name == QLatin1String("Logs")) {
        target = m_host->showLogWindow();
    } else if (name == QLatin1String("Measurements")) {
        target = m_host->showMeasurements();
    } else if (name == QLatin1String("Watch")) {
        // The watch list's dock, shown as its menu entry shows it.
        if (QWidget *main = m_host->mainWidget()) {
            if (auto *dock = main->findChild<QDockWidget *>(QStringLiteral("WatchDock"))) {
                dock->show();
                target = dock;
            }
        }
    } else {
        // The ".help" ending is five characters, so "Scope.help" looks up the applet "Scope" and
        // shows its help rather than its window.
        const bool help = name.endsWith(QLatin1String(".help"));
        Applet *applet = m_host->applet(help ? name.chopped(5) : name);
        // Only a known applet needs the board; an unknown name leaves applet null and falls
        // through to the searches below.
        if (applet && !m_host->isBoardConnected()) {
            *error = QStringLiteral("Connect board before window open.");
            return false;
        }
        if (applet && help) {
            applet->slot_showHelp();
            target = applet->help();
        } else if (applet) {
            target = m_host->showApplet(applet);
        }
    }
    // Opening the firmware window sets no target here, so the top-level search below is what can
    // find it.
    if (!target && name == QLatin1String("Bootloader"))
        m_host->openFirmwareWindow();
    if (!target) {
        // Other top-level windows of the application by object or class name.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            const bool named = w->objectName() == name || QLatin1String(w->metaObject()->className()) == name;
            // An empty name never matches, and the host's progress dialog is passed over even if
            // its name matches.
            if (!name.isEmpty() && named && w != m_host->progressDialog()) {
                w->show();
                target = w;
                break;
            }
        }
    }
    if (!target) {
        *error = QStringLiteral("no window named %1").arg(name);
        return false;
    }
    // A window just shown lays itself out and paints before it is taken.
    QEventLoop settle;
    QTimer::singleShot(150, &settle, &QEventLoop::quit);
    settle.exec();
    // The QPointer turns null if the widget was deleted while the event loop ran.
    if (!target || !target->isVisible()) {
        *error = QStringLiteral("the window %1 is not shown").arg(name);
        return false;
    }
    const QPixmap picture = target->grab();
    SafeFile out(file);
    // An encoding failure cancels the output with a reason, and commit gives the single outcome of
    // open, save and cancel.
    if (out.open() && !picture.save(out.device(), "PNG"))
        out.cancel(QStringLiteral("the picture could not be encoded"));
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
