#include "wipe/wipe_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dialogs/alert.h"
#include "preferences/domain_store.h"
#include "vornex/wipe.h"

namespace {

const QString kDomain = QStringLiteral("com.vornexsoft.temp");

// An entry holds one path, or a list of them while a fill file the user chose to keep waits
// beside the one of a running wipe.
QStringList pathsOf(const QVariant& entry) {
    return entry.typeId() == QMetaType::QString ? QStringList{entry.toString()}
                                                : entry.toStringList();
}

void setPaths(QVariantMap& record, const QString& key, const QStringList& paths) {
    if (paths.isEmpty())
        record.remove(key);
    else if (paths.size() == 1)
        record.insert(key, paths.first());
    else
        record.insert(key, paths);
}

void saveRecord(const char* path, const char* name) {
    const QString key = QString::fromUtf8(name);
    const QString value = QFile::decodeName(path);
    DomainStore(kDomain).update([&](QVariantMap& m) {
        QStringList paths = pathsOf(m.value(key));
        if (!paths.contains(value)) paths << value;
        setPaths(m, key, paths);
    });
}

// The engine drops the record once it removed its fill file: every path of the entry whose file
// is gone goes, and one still there stays.
void deleteRecord(const char* name) {
    DomainStore store(kDomain);
    if (!QFileInfo::exists(store.filePath())) return;
    const QString key = QString::fromUtf8(name);
    store.update([&](QVariantMap& m) {
        QStringList paths = pathsOf(m.value(key));
        paths.removeIf([](const QString& p) {
            struct stat st;
            return lstat(QFile::encodeName(p).constData(), &st) != 0 && errno == ENOENT;
        });
        setPaths(m, key, paths);
    });
}

// A record is plain text in the user's folder: whatever it says, only a fill file goes.
bool isFillFile(const QByteArray& path) {
    static const QRegularExpression pattern(QStringLiteral("^_temp[0-9a-f]{8}\\.vorx$"));
    struct stat st;
    return pattern.match(QFileInfo(QFile::decodeName(path)).fileName()).hasMatch() &&
           lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class Holder { Nobody, RunningWipe, Unknown };

// A running free-space wipe holds a write lock on its fill file (an open-file-description lock,
// which the kernel drops when the wipe's process ends). Unknown when the file cannot be opened
// to look.
Holder holderOf(const QByteArray& path, struct stat* opened) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Holder::Unknown;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool looked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && fstat(fd, opened) == 0;
    ::close(fd);
    if (!looked) return Holder::Unknown;
    return probe.l_type == F_UNLCK ? Holder::Nobody : Holder::RunningWipe;
}

// Removes the fill file only while it is still the file that was looked at and nobody holds it.
bool removeUnheld(const QByteArray& path, const struct stat& looked) {
    struct stat now;
    if (holderOf(path, &now) != Holder::Nobody) return false;
    if (now.st_dev != looked.st_dev || now.st_ino != looked.st_ino) return false;
    return unlink(path.constData()) == 0 || errno == ENOENT;
}

} // namespace

void installWipeRecordHandlers() {
    SetWipeRecordHandlers(saveRecord, deleteRecord);
}

LeftoverReport FindOldFile(const char* name) {
    DomainStore store(kDomain);
    const QString key = QString::fromUtf8(name);
    LeftoverReport report;
    QStringList gone;
    for (const QString& path : pathsOf(store.read().value(key))) {
        const QByteArray native = QFile::encodeName(path);
        if (!isFillFile(native)) {
            gone << path; // gone already, or never a fill file of ours
            continue;
        }
        struct stat looked;
        const Holder holder = holderOf(native, &looked);
        if (holder != Holder::Nobody) {
            // A wipe still running, or a file this user cannot even open: never offered.
            report.running << native;
            continue;
        }
        const int answer =
            showAlert(QStringLiteral("%1 did not close correctly.").arg(key),
                      QStringLiteral("Do you want to remove temporary file\n%1?").arg(path),
                      QStringLiteral("Yes"), QStringLiteral("No"));
        report.path = native;
        if (answer == 1 && removeUnheld(native, looked)) {
            gone << path;
            if (report.state == LeftoverFill::None) report.state = LeftoverFill::Removed;
        } else {
            report.state = LeftoverFill::Kept;
        }
    }
    if (!gone.isEmpty())
        store.update([&](QVariantMap& m) {
            QStringList paths = pathsOf(m.value(key));
            for (const QString& p : gone)
                paths.removeAll(p);
            setPaths(m, key, paths);
        });
    return report;
}
