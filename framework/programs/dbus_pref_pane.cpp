/*
 * Opens the preferences program on a tab without blocking the caller. An opening goes from
 * openPreferencesWithTab through the event loop to open, which asks the bus whether the service
 * name has an owner; if so, reached sends the tab, if not, startProgram launches the executable
 * and waits for the name or the deadline. Failures end in an alert and openingEnded; after
 * reached, the connections made in the constructor carry on.
 */
#include "programs/dbus_pref_pane.h"

#include "dialogs/alert.h"
#include "prefpane/preferences_bus.h"
#include "prefpane/suite_program.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {

const QString kNotInstalledTitle = QStringLiteral("File not found");
const QString kNotInstalledText = QStringLiteral("Vornex Preferences not installed.");
const QString kUnreachableTitle = QStringLiteral("Unable to open Vornex Preferences");
const QString kUnreachableText = QStringLiteral("Vornex Preferences may be damaged.");

} // namespace

DBusPrefPane::DBusPrefPane(const QString& program, std::chrono::milliseconds startTimeout,
                           QObject* parent)
    : QObject(parent), m_program(program), m_startTimeout(startTimeout), m_watcher(this) {
    connect(&m_watcher, &PreferencesWatcher::defaultsChanged, this,
            [this] { callbackForPreferences(kDefaultsChanged); });
    connect(&m_watcher, &PreferencesWatcher::preferencesLoaded, this,
            [this] { callbackForPreferences(kPreferencesLoaded); });
    // Closed without a change: a caller waiting for one waits no longer.
    connect(&m_watcher, &PreferencesWatcher::editorGone, this, [this] { openingEnded(); });
}

// openingStarted comes before the queued call, so the opening has begun by the time this returns,
// even though open has not run yet.
void DBusPrefPane::openPreferencesWithTab(const QString& tab) {
    openingStarted();
    // Queued, so that the caller goes on at once and the alerts come from this object's thread.
    QMetaObject::invokeMethod(
        this, [this, tab] { open(tab); }, Qt::QueuedConnection);
}

void DBusPrefPane::open(const QString& tab) {
    // A path given to the constructor is used or refused as it is: when it is not executable,
    // there is no fallback to the program found beside this one.
    const QString program = m_program.isEmpty()
                                ? suiteProgramPath(QString::fromLatin1(kPreferencesProgram))
                                : (isExecutableFile(m_program) ? m_program : QString());
    if (program.isEmpty()) {
        failed(kNotInstalledTitle, kNotInstalledText);
        return;
    }
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) {
        // The window can still come up; nothing can be heard from it.
        QProcess::startDetached(program, {QStringLiteral("--tab"), tab});
        openingEnded();
        return;
    }
    QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    query << QString::fromLatin1(kPreferencesService);
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(query), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, program, tab](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<bool> owned = *call;
                // An error reply counts as no owner, so the program is started then as well.
                if (owned.isValid() && owned.value())
                    reached(tab);
                else
                    startProgram(program, tab);
            });
}

void DBusPrefPane::startProgram(const QString& program, const QString& tab) {
    setPreferencesLoaded(false);
    // False only tells that the process could not be launched; one that starts and then dies early
    // is left to the deadline below.
    if (!QProcess::startDetached(program, {QStringLiteral("--tab"), tab})) {
        failed(kUnreachableTitle, kUnreachableText);
        return;
    }
    // The watcher has been listening since before the question above, so the name cannot
    // appear unnoticed between the answer and here. Whichever comes first, the name or the
    // deadline, settles this opening.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    // Both lambdas need the connection, which exists only once connect has returned, hence the
    // shared holder. It is cut by hand because deleteLater removes the timer only later, and a
    // second editorAppeared before that would call reached again.
    auto appeared = std::make_shared<QMetaObject::Connection>();
    *appeared = connect(&m_watcher, &PreferencesWatcher::editorAppeared, deadline,
                        [this, tab, deadline, appeared] {
                            disconnect(*appeared);
                            deadline->stop();
                            deadline->deleteLater();
                            reached(tab);
                        });
    connect(deadline, &QTimer::timeout, this, [this, deadline, appeared] {
        disconnect(*appeared);
        deadline->deleteLater();
        failed(kUnreachableTitle, kUnreachableText);
    });
    deadline->start(m_startTimeout);
}

void DBusPrefPane::reached(const QString& tab) {
    setPreferencesLoaded(true);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPreferencesService), QString::fromLatin1(kPreferencesPath),
        QString::fromLatin1(kPreferencesInterface), QString::fromLatin1(kSwitchToTabMethod));
    call << tab;
    // Without this, a call to a name that has just lost its owner could make the bus start the
    // service; starting is left to startProgram.
    call.setAutoStartService(false);
    // Nothing to wait for: a program that cannot switch stays on its tab.
    suiteBus().send(call);
}

void DBusPrefPane::failed(const QString& title, const QString& text) {
    showCriticalAlert(title, text);
    openingEnded();
}

bool DBusPrefPane::findProcess(const QString& name) const {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool isPid = false;
        pid.toInt(&isPid);
        // /proc also holds entries such as "self" and "sys"; only the numeric ones are processes.
        if (!isPid) continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // The link reads as empty where this user may not see it, and such a process is passed
        // over. Only the file name counts, not the folder.
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == name) return true;
    }
    return false;
}
