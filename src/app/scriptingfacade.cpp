/*
 * Turns scripting requests into actions on the device applets and the host. A name made of exactly
 * two dot-separated parts, such as "Board.x", goes to that applet's set, get or run once target()
 * has found the applet and a connected board. Any other name is global: get answers a few fixed
 * names, and run looks it up, lower-cased, in a table of lambdas that addCommands fills once from
 * the constructor. set, get and run each first refuse everything after a shutdown request, and
 * failures come back as false plus a "Error SET/GET/RUN" line on signal_log.
 */
#include "app/scriptingfacade.h"

#include "app/scriptrecorder.h"
#include "app/windowgrabber.h"
#include "applet/applet.h"
#include "applets/board.h"
#include "link/controlboard.h"
#include "model/registerexport.h"
#include "tools/measurements.h"

namespace {

// Text travels up to its first NUL byte, as names do.
void cutAtNul(QVariant &value)
{
    // Strings are cut and lists are walked item by item, recursing into nested lists; other types
    // pass unchanged. For example "COM3\0x" becomes "COM3", and the list ["a\0b", 5] becomes ["a",
    // 5].
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0)
            value = text.left(nul);
    } else if (value.typeId() == QMetaType::QVariantList) {
        // toList hands back a copy, so the items are cut in that copy and the whole list is stored
        // back into value.
        QVariantList list = value.toList();
        for (QVariant &item : list)
            cutAtNul(item);
        value = list;
    }
}

// Only a top-level string counts here; a list whose items hold a NUL gives false.
bool holdsNul(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && value.toString().contains(QChar(0));
}

} // namespace

ScriptingFacade::ScriptingFacade(ScriptingHost *host, QObject *parent) : QObject(parent), m_host(host)
{
    addCommands();
}

// The keys are lower-case because run() lower-cases a global name before the lookup. Each lambda
// captures the host pointer, so the host has to outlive this object.
void ScriptingFacade::addCommands()
{
    ScriptingHost *app = m_host;
    // Shared success path: it writes true into result when the caller asked for one. Commands that
    // answer with data set result themselves instead.
    const auto done = [](QVariant *result) {
        if (result)
            *result = true;
        return true;
    };
    m_commands.insert(QStringLiteral("shutdown"), [app, done](QVariant &, QVariant *result, QString *) {
        // The event loop ends first and shutdown() runs after it, when no
        // wait, box or request is left on the stack to find its applets gone.
        app->requestShutdown();
        return done(result);
    });
    m_commands.insert(QStringLiteral("close"), [app, done](QVariant &, QVariant *result, QString *) {
        app->disconnectFromBoard();
        return done(result);
    });
    m_commands.insert(QStringLiteral("open"), [app, done](QVariant &value, QVariant *result, QString *) {
        // The connect's own result is not reported; what it deferred (the
        // board window's first status update) is done before the answer, so
        // that the script's next request finds the board set up.
        if (app->connectToBoard(value.toString())) {
            // Only reached when the connect succeeded; every non-null applet finishes its deferred
            // work before the script gets its answer.
            for (Applet *applet : app->applets()) {
                if (applet)
                    applet->completePendingWork();
            }
        }
        return done(result);
    });
    m_commands.insert(QStringLiteral("set_timeout"),
                      [app, done](QVariant &value, QVariant *result, QString *) {
                          // A value that is not a number gives toInt() == 0. Without a link
                          // nothing is set, and the command still succeeds.
                          if (ControlBoard *board = app->link())
                              board->setDefaultTimeout(value.toInt());
                          return done(result);
                      });
    m_commands.insert(QStringLiteral("log"), [app, done](QVariant &value, QVariant *result, QString *) {
        // The "Log" switch of the main window shows the truth.
        app->setLogSwitch(value.toInt() != 0);
        return done(result);
    });
    m_commands.insert(QStringLiteral("export_measurements"),
                      [app, done](QVariant &value, QVariant *result, QString *error) {
                          Measurements *plot = app->measurements();
                          // Fails when there is no plot or when exportCsv fails, keeping the
                          // reason exportCsv wrote into error.
                          if (!plot || !plot->exportCsv(value.toString(), error))
                              return false;
                          return done(result);
                      });
    m_commands.insert(QStringLiteral("clear_measurements"),
                      [app, done](QVariant &, QVariant *result, QString *) {
                          if (Measurements *plot = app->measurements())
                              plot->slot_clear();
                          return done(result);
                      });
    m_commands.insert(QStringLiteral("record_measurements"), [app](QVariant &value, QVariant *result,
                                                                   QString *error) {
        // Answers when the recording is over, with the number of samples.
        bool number = false;
        const double seconds = value.toDouble(&number);
        // Written as !(seconds > 0) so a NaN is rejected too. For example "2.5" passes and becomes
        // 2500 ms, while "0", "-1" and "3601" fail.
        if (!number || !(seconds > 0) || seconds > 3600) {
            *error =
                QStringLiteral("record_measurements needs a duration in seconds, above 0 and at most 3600");
            return false;
        }
        auto *board = qobject_cast<Board *>(app->applet(QStringLiteral("Board")));
        if (!board || !app->isBoardConnected()) {
            *error = QStringLiteral("no board is connected");
            return false;
        }
        // Only the number of samples is answered, once record() has returned.
        if (!board->record(qRound64(seconds * 1000))) {
            *error = QStringLiteral("the recording did not start");
            return false;
        }
        // The sample count is clamped to INT_MAX so that it fits the int the script receives.
        if (result)
            *result = int(qMin<qint64>(board->recordedSamples(), INT_MAX));
        return true;
    });
    // The Record button's recording from a script: it answers at once, and
    // the window's trigger (run trigger) stops it as it would a click's.
    m_commands.insert(QStringLiteral("start_recording"), [app](QVariant &value, QVariant *result,
                                                               QString *error) {
        // A null value means no duration was given: number starts as true and seconds as 0, which
        // the error text calls "until stopped". Any other value has to parse as a number, so "1.5"
        // gives 1500 ms.
        bool number = value.isNull();
        const double seconds = number ? 0 : value.toDouble(&number);
        if (!number || seconds < 0 || seconds > 3600) {
            *error =
                QStringLiteral("start_recording takes a duration in seconds, 0 to 3600 (0: until stopped)");
            return false;
        }
        Measurements *plot = app->measurements();
        if (!plot || !app->isBoardConnected()) {
            *error = QStringLiteral("no board is connected");
            return false;
        }
        plot->recordBar->startRecording(qRound64(seconds * 1000));
        if (result)
            *result = plot->recordBar->isRecording();
        // Both the answer and the return value reflect whether the bar is actually recording after
        // the start call. They are false when the bar did not start, and the caller then logs an
        // empty reason.
        return plot->recordBar->isRecording();
    });
    m_commands.insert(QStringLiteral("stop_recording"), [app, done](QVariant &, QVariant *result, QString *) {
        if (Measurements *plot = app->measurements())
            emit plot->recordBar->signal_stopRecording();
        return done(result);
    });
    m_commands.insert(QStringLiteral("trigger"), [app, done](QVariant &value, QVariant *result,
                                                             QString *error) {
        // "trigger" alone turns it off; with channel, "rising" or "falling",
        // level, seconds before and after it sets and turns it on.
        Measurements *plot = app->measurements();
        if (!plot) {
            *error = QStringLiteral("there is no measurements window");
            return false;
        }
        if (value.isNull()) {
            plot->recordBar->setTriggerOn(false);
            return done(result);
        }
        const QVariantList args = value.toList();
        static const QStringList channels{QStringLiteral("isen1"), QStringLiteral("isen2"),
                                          QStringLiteral("supply")};
        static const QStringList edges{QStringLiteral("rising"), QStringLiteral("falling")};
        // Channel and edge are looked up only when exactly five arguments arrive, and they match
        // case-insensitively. The position in the list is cast straight to the enum value: isen1
        // is 0, isen2 is 1, supply is 2, rising is 0 and falling is 1.
        const int channel = args.size() == 5 ? int(channels.indexOf(args.at(0).toString().toLower())) : -1;
        const int edge = args.size() == 5 ? int(edges.indexOf(args.at(1).toString().toLower())) : -1;
        bool level = false;
        bool before = false;
        bool after = false;
        MeasurementTrigger::Settings settings;
        if (channel >= 0 && edge >= 0) {
            settings.channel = MeasurementTrigger::Channel(channel);
            settings.edge = MeasurementTrigger::Edge(edge);
            settings.level = args.at(2).toDouble(&level);
            // Seconds become whole milliseconds, so 0.25 gives 250. The check below allows 0 to
            // 600000 ms, that is 0 to 600 s.
            settings.beforeMs = qRound64(args.at(3).toDouble(&before) * 1000);
            settings.afterMs = qRound64(args.at(4).toDouble(&after) * 1000);
        }
        // One check covers every bad argument: an unknown channel or edge, a non-number, or a time
        // out of range. Any of them gives the same usage message.
        if (channel < 0 || edge < 0 || !level || !before || !after || settings.beforeMs < 0 ||
            settings.afterMs < 0 || settings.beforeMs > 600000 || settings.afterMs > 600000) {
            *error = QStringLiteral("trigger takes Isen1, Isen2 or Supply; rising or falling; the level; "
                                    "seconds before and after (0 to 600)");
            return false;
        }
        // The settings are rejected while the bar records, and neither the settings nor the on
        // switch changes.
        if (plot->recordBar->isRecording()) {
            *error = QStringLiteral("the trigger cannot change while recording");
            return false;
        }
        plot->recordBar->setTriggerSettings(settings);
        plot->recordBar->setTriggerOn(true);
        return done(result);
    });
    m_commands.insert(QStringLiteral("measurements"), [app](QVariant &, QVariant *result, QString *error) {
        // Every kept reading, oldest first: "msecs,isen1,isen2,supply" joined by ";".
        const Measurements *plot = app->measurements();
        if (!plot) {
            *error = QStringLiteral("there is no measurements window");
            return false;
        }
        const MeasurementLog &log = plot->log();
        QString text;
        // Reserves room for about 40 characters per sample, which avoids most reallocations while
        // the text grows.
        text.reserve(log.size() * 40);
        for (int i = 0; i < log.size(); ++i) {
            const MeasurementSample &s = log.at(i);
            if (i)
                text += QLatin1Char(';');
            // Uses 12 significant digits. A sample at 1500 ms with the values 0.5, 0 and 12
            // becomes "1500,0.5,0,12".
            text += QString::number(s.msecs) + QLatin1Char(',') + QString::number(s.isen1, 'g', 12) +
                    QLatin1Char(',') + QString::number(s.isen2, 'g', 12) + QLatin1Char(',') +
                    QString::number(s.supply, 'g', 12);
        }
        if (result)
            *result = text;
        return true;
    });
    m_commands.insert(QStringLiteral("export_registers"),
                      [app, done](QVariant &value, QVariant *result, QString *error) {
                          // The SPI controller's registers for firmware: ".h" or ".json".
                          Applet *spi = app->applet(QStringLiteral("SpiController"));
                          if (!spi) {
                              *error = QStringLiteral("there is no SPI controller");
                              return false;
                          }
                          RegisterExport out(QStringLiteral("SpiController"));
                          // The applet fills the exporter with its registers, and write() then
                          // produces the file named by the value, failing with its own error text.
                          spi->describeExport(out);
                          if (!out.write(value.toString(), error))
                              return false;
                          return done(result);
                      });
    m_commands.insert(QStringLiteral("record"),
                      [app, done](QVariant &value, QVariant *result, QString *error) {
                          // "record s<path>" starts recording what a person does in the
                          // windows (requests are never recorded); "record" alone stops it.
                          const QString path = value.toString();
                          // An empty path only stops a recording that is running; when nothing
                          // records, it still answers success. toggleRecording stops in this case
                          // because the recorder is running.
                          if (path.isEmpty()) {
                              if (app->recorder()->isRecording())
                                  app->toggleRecording(QString());
                              return done(result);
                          }
                          // Refused up front, because toggleRecording would otherwise stop the
                          // running recording instead of starting a new file.
                          if (app->recorder()->isRecording()) {
                              *error = QStringLiteral("already recording to %1").arg(app->recorder()->path());
                              return false;
                          }
                          // The path is not empty, so toggleRecording opens no dialog here; it
                          // fails only when the recorder cannot start on that file.
                          if (!app->toggleRecording(path)) {
                              *error = QStringLiteral("cannot record to %1").arg(path);
                              return false;
                          }
                          return done(result);
                      });
    m_commands.insert(QStringLiteral("grab"), [app, done](QVariant &value, QVariant *result, QString *error) {
        const QVariantList args = value.toList();
        // Needs exactly two items, the window name and the file; any other count fails before
        // grab() is called.
        if (args.size() != 2) {
            *error = QStringLiteral("a window name and a file are needed");
            return false;
        }
        if (!app->grabber()->grab(args.at(0).toString(), args.at(1).toString(), error))
            return false;
        return done(result);
    });
    // The names an applet answers to, for clients that check names before
    // they call; they do not depend on the board.
    const auto applet = [app](const QVariant &value, QString *error) -> Applet * {
        const QString name = value.toString();
        // An empty name is never looked up; both the empty and the unknown case leave their own
        // message in error.
        Applet *found = name.isEmpty() ? nullptr : app->applet(name);
        if (!found)
            *error = name.isEmpty() ? QStringLiteral("a window name is needed")
                                    : QStringLiteral("there is no window named %1").arg(name);
        return found;
    };
    m_commands.insert(QStringLiteral("functions"),
                      [applet](QVariant &value, QVariant *result, QString *error) {
                          Applet *found = applet(value, error);
                          // The names are joined with ';'. The lookup does not check the
                          // connection, so this works without a board.
                          if (found && result)
                              *result = found->functionTableNames().join(QLatin1Char(';'));
                          return found != nullptr;
                      });
    m_commands.insert(QStringLiteral("parameters"),
                      [applet](QVariant &value, QVariant *result, QString *error) {
                          Applet *found = applet(value, error);
                          if (found && result)
                              *result = found->parameterNames().join(QLatin1Char(';'));
                          return found != nullptr;
                      });
    m_commands.insert(QStringLiteral("write"), [app](QVariant &value, QVariant *result, QString *) {
        // Only while connected; otherwise nothing happens and nothing is answered.
        ControlBoard *board = app->link();
        // With no link or no connection the command returns true and leaves result untouched.
        if (board && board->isConnected()) {
            QByteArray reply;
            // Text is 8-bit: its bytes go out as they came.
            const QByteArray bytes =
                value.typeId() == QMetaType::QString ? value.toString().toLatin1() : value.toByteArray();
            board->transact(bytes, &reply);
            if (result)
                *result = reply;
        }
        return true;
    });
}

// The window is checked before the connection, so a wrong name is reported as such even when no
// board is connected.
Applet *ScriptingFacade::target(const QString &applet, QString *error) const
{
    Applet *found = m_host->applet(applet);
    if (!found)
        *error = QStringLiteral("there is no window named %1").arg(applet);
    else if (!m_host->isBoardConnected())
        *error = QStringLiteral("no board is connected");
    else
        return found;
    return nullptr;
}

// Logs only when the member names no parameter at all. A set or get that failed for another reason
// adds nothing here.
void ScriptingFacade::reportMissingParameter(Applet *applet, const QString &member)
{
    const QString parameter = Applet::parameterNameOf(member);
    if (!applet->parameter(parameter))
        emit signal_log(-1, QStringLiteral("%1 has no parameter %2").arg(applet->objectName(), parameter));
}

bool ScriptingFacade::set(const QString &name, QVariant &value)
{
    // Once a shutdown is asked for, nothing more runs.
    if (m_host->isShutDown())
        return false;
    // "Board.level" splits into two parts and reaches the applet. "level" or "a.b.c" do not, and
    // set() treats them as succeeding while doing nothing.
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return true;
    QString error;
    Applet *applet = target(parts.at(0), &error);
    if (!applet) {
        emit signal_log(-1, QStringLiteral("Error SET:%1: %2").arg(name, error));
        return false;
    }
    // The value is cut only after the target is known, just before it reaches the applet.
    cutAtNul(value);
    if (applet->set(parts.at(1), value, Origin))
        return true;
    reportMissingParameter(applet, parts.at(1));
    return false;
}

bool ScriptingFacade::get(const QString &name, QVariant *result)
{
    if (m_host->isShutDown())
        return false;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2) {
        // Only "version", "last_error" and "recording" fill result. Any other global name succeeds
        // and leaves result untouched.
        const QString global = name.toLower();
        if (global == QLatin1String("version") && result)
            *result = true;
        else if (global == QLatin1String("last_error") && result)
            *result = m_host->lastError();
        else if (global == QLatin1String("recording") && result)
            *result = m_host->measurements() && m_host->measurements()->recordBar->isRecording();
        return true;
    }
    QString error;
    Applet *applet = target(parts.at(0), &error);
    if (!applet) {
        emit signal_log(-1, QStringLiteral("Error GET %1: %2").arg(name, error));
        return false;
    }
    const QVariant value = applet->get(parts.at(1), Origin);
    if (result)
        *result = value;
    // A null value from the applet counts as failure, and reportMissingParameter logs it when the
    // parameter does not exist.
    if (value.isNull())
        reportMissingParameter(applet, parts.at(1));
    return !value.isNull();
}

bool ScriptingFacade::run(const QString &name, QVariant &value, QVariant *result)
{
    if (m_host->isShutDown())
        return false;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2) {
        // Unknown global names do nothing and still succeed.
        const QString global = name.toLower();
        // Unknown names return before the NUL handling, so their value is never touched.
        const auto command = m_commands.constFind(global);
        if (command == m_commands.cend())
            return true;
        QString error;
        // A port name is a path: cut at a NUL it would name another file.
        if (global == QLatin1String("open") && holdsNul(value)) {
            error = QStringLiteral("the port name holds a NUL byte; nothing was opened");
        } else {
            cutAtNul(value);
            // A command that returns false falls through to the error line below, carrying the
            // text it put into error.
            if ((*command)(value, result, &error))
                return true;
        }
        emit signal_log(-1, QStringLiteral("Error RUN:%1: %2").arg(name, error));
        return false;
    }
    QString error;
    Applet *applet = target(parts.at(0), &error);
    if (!applet) {
        emit signal_log(-1, QStringLiteral("Error RUN:%1: %2").arg(name, error));
        return false;
    }
    // A misspelt name fails like a function that failed, but says so.
    if (!applet->hasFunction(parts.at(1))) {
        emit signal_log(-1, QStringLiteral("%1 has no function %2").arg(parts.at(0), parts.at(1)));
        // The script sees false as the function's result, while the call itself still returns
        // true.
        if (result)
            *result = false;
        return true;
    }
    cutAtNul(value);
    // Once the function exists, run() always returns true; whether the function succeeded is
    // carried only in the result the applet gave back.
    const QVariant r = applet->run(parts.at(1), value);
    if (result)
        *result = r;
    return true;
}
