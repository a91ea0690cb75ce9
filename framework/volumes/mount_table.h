// The mounts of this process (/proc/self/mountinfo), and a watch on them: the kernel marks the
// table with a priority event (POLLPRI) whenever a file system is mounted or unmounted, so a
// program learns of it at once without looking again and again.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

inline constexpr char kMountTable[] = "/proc/self/mountinfo";

struct VXF_API MountRecord {
    QByteArray mountPoint;
    QByteArray root; // the folder of the file system mounted there: "/" for all of it
    QString fileSystem;
    QByteArray source; // the device, or what stands for one ("server:/export", "tmpfs")
    unsigned major = 0;
    unsigned minor = 0;
    bool readOnly = false; // the mount, or the whole file system
    QList<QByteArray> options; // the mount's, then the file system's
};

// One line: "id parent major:minor root mountpoint options [optional...] - type source
// superoptions", with space, tab, newline and backslash written as \ooo.
VXF_API std::optional<MountRecord> parseMountInfoLine(const QByteArray& line);
// Every line of a table, in the kernel's order (later mounts after earlier ones).
VXF_API QList<MountRecord> parseMountInfo(const QByteArray& table);
// The table's text; empty when it cannot be read.
VXF_API QByteArray readMountTable(const QByteArray& path = kMountTable);

class VXF_API MountTableWatcher : public QObject {
    Q_OBJECT

  public:
    // Watches table from the event loop of the thread that makes the watcher.
    explicit MountTableWatcher(const QByteArray& table = kMountTable, QObject* parent = nullptr);
    ~MountTableWatcher() override;
    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

    // False when the table could not be opened: nothing will be reported.
    bool watching() const { return m_notifier != nullptr; }

  signals:
    // Something was mounted or unmounted.
    void changed();

  private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
