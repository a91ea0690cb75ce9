#include "dialogs/work_notice.h"

#include "files/path_text.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QUrl>

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kShowAction = QStringLiteral("show-in-folder");

QString nameOf(const QByteArray& path) {
    const QByteArray trimmed = path.endsWith('/') && path.size() > 1 ? path.chopped(1) : path;
    return displayPath(trimmed.mid(trimmed.lastIndexOf('/') + 1));
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool madeSomething(const OperationOutcome& outcome) {
    return outcome.status == OperationStatus::Done;
}

QString itemsPhrase(const PathList& items) {
    return items.size() == 1 ? QStringLiteral("\"%1\"").arg(nameOf(items.first()))
                             : QStringLiteral("%1 items").arg(items.size());
}

} // namespace

std::optional<WorkNotice> encryptNotice(const PathList& items, const OperationOutcome& outcome) {
    if (!madeSomething(outcome) || outcome.archivePath.isEmpty()) return std::nullopt;
    WorkNotice notice;
    notice.summary = QStringLiteral("Encrypted into %1").arg(nameOf(outcome.archivePath));
    notice.body = QStringLiteral("%1 encrypted into %2")
                      .arg(itemsPhrase(items), displayPath(outcome.archivePath));
    notice.showItem = outcome.archivePath;
    return notice;
}

std::optional<WorkNotice> decryptNotice(const QByteArray& archive,
                                        const OperationOutcome& outcome) {
    if (!madeSomething(outcome)) return std::nullopt;
    WorkNotice notice;
    notice.summary = QStringLiteral("Decrypted %1").arg(nameOf(archive));
    notice.body = QStringLiteral("Its items are in %1").arg(displayPath(folderOf(archive)));
    notice.showItem = folderOf(archive);
    notice.showFolder = true;
    return notice;
}

std::optional<WorkNotice> deleteNotice(const PathList& items, const OperationOutcome& outcome) {
    if (!madeSomething(outcome) || items.isEmpty()) return std::nullopt;
    WorkNotice notice;
    notice.summary = QStringLiteral("Destroyed %1").arg(itemsPhrase(items));
    notice.body =
        QStringLiteral("Overwritten and removed from %1").arg(displayPath(folderOf(items.first())));
    notice.showItem = folderOf(items.first());
    notice.showFolder = true;
    return notice;
}

DesktopNotifier::DesktopNotifier(const QString& applicationName, QObject* parent)
    : QObject(parent), m_application(applicationName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"),
                this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(kNotifications, kNotificationsPath, kNotifications,
                QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::notify(const WorkNotice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kNotifications))
        return;
    QStringList actions;
    if (!notice.showItem.isEmpty()) actions << kShowAction << QStringLiteral("Show in folder");
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    call << m_application << uint(0) << m_application << notice.summary << notice.body << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), m_application}} << int(-1);
    // Without waiting: the server may be slow, and the program's windows must go on.
    ++m_sending;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](auto* w) {
        w->deleteLater();
        --m_sending;
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError() && !notice.showItem.isEmpty()) {
            const uint id = reply.value();
            m_open.insert(id, notice);
            // A notice left in the tray cannot keep the program for ever.
            QTimer::singleShot(kActionWaitMs, this, [this, id] { forget(id); });
        }
        if (!pending()) emit settled();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    const auto found = m_open.constFind(id);
    if (found == m_open.constEnd()) return;
    if (action == kShowAction) {
        const QString uri = QUrl::fromLocalFile(QFile::decodeName(found->showItem)).toString();
        QDBusMessage call = QDBusMessage::createMethodCall(
            kFileManager, kFileManagerPath, kFileManager,
            found->showFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        // The notice stays pending until the file manager has the request.
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](auto* w) {
            w->deleteLater();
            forget(id);
        });
        return;
    }
    forget(id);
}

void DesktopNotifier::onClosed(uint id, uint) {
    forget(id);
}

void DesktopNotifier::forget(uint id) {
    if (m_open.remove(id) && !pending()) emit settled();
}
