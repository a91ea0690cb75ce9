// When work started from a window ends, the desktop says so: a notification
// (org.freedesktop.Notifications) naming what was made or destroyed, with a "Show in folder"
// action that opens the file manager on it (org.freedesktop.FileManager1).
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "outcome/outcome.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <optional>

struct VXF_API WorkNotice {
    QString summary;         // "Encrypted into Reports.vxa"
    QString body;            // where, in the user's words
    QByteArray showItem;     // what Show in folder selects; empty: no action
    bool showFolder = false; // showItem is a folder to open rather than an item to select
};

// The notice of each kind of work; nullopt when it did not end with something made or
// destroyed (cancelled, or failed: the user was told in an alert already).
VXF_API std::optional<WorkNotice> encryptNotice(const PathList& items,
                                                const OperationOutcome& outcome);
VXF_API std::optional<WorkNotice> decryptNotice(const QByteArray& archive,
                                                const OperationOutcome& outcome);
VXF_API std::optional<WorkNotice> deleteNotice(const PathList& items,
                                               const OperationOutcome& outcome);

// Sends notices on the session bus and answers their action. One per program.
class VXF_API DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    explicit DesktopNotifier(const QString& applicationName, QObject* parent = nullptr);
    // Nothing is sent where no notification server runs.
    void notify(const WorkNotice& notice);
    // Notices whose action may still be chosen (at most kActionWaitMs after each was sent).
    bool pending() const { return !m_open.isEmpty() || m_sending > 0; }
    static constexpr int kActionWaitMs = 30000;

  signals:
    // Nothing is pending any more.
    void settled();

  private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

  private:
    void forget(uint id);
    QString m_application;
    QHash<uint, WorkNotice> m_open;
    int m_sending = 0;
};
