#include "operations/wipe.h"

#include "dialogs/progress_dialog.h"
#include "files/walker.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "wipe/wipe_limits.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

namespace {

int32_t progressThunk(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t continueThunk(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

// The engine with the passes of the preferences and a progress window turned by its callbacks,
// for the length of one wipe.
class WipeSession {
  public:
    explicit WipeSession(const QString& title)
        : m_window(ProgressDialog::progressDialogWithTitle(title, QStringLiteral("Wiping"))) {
        m_window->initRun();
        SetProgressCallback(progressThunk, m_window.get());
        SetContinueCallback(continueThunk, m_window.get());
    }
    ~WipeSession() { m_window->stopRun(); }
    WipeSession(const WipeSession&) = delete;
    WipeSession& operator=(const WipeSession&) = delete;

    ProgressDialog& window() { return *m_window; }

  private:
    ops::EngineSession m_engine; // up before the window, down after it
    std::unique_ptr<ProgressDialog> m_window;
};

// Another operation holds the engine: this one is refused, not nested.
template <class Report> bool refusedBusy(const EngineGuard& guard, Report& report) {
    if (guard.held()) return false;
    EngineGuard::refuseBusy();
    report.outcome = failedOutcome();
    return true;
}

void trim(VolumeWipeReport& volume) {
    if (!discardSupported(volume.mountPoint)) return;
    const int fd = open(volume.mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        volume.trim = TrimResult::Failed;
        return;
    }
    fstrim_range range{0, UINT64_MAX, 0};
    if (ioctl(fd, FITRIM, &range) == 0) {
        volume.trim = TrimResult::Ran;
        volume.trimmedBytes = range.len;
    } else if (errno == EPERM || errno == EACCES) {
        volume.trim = TrimResult::NotPermitted;
    } else if (errno == EOPNOTSUPP || errno == ENOTTY) {
        volume.trim = TrimResult::NotSupported;
    } else {
        volume.trim = TrimResult::Failed;
    }
    close(fd);
}

void noteFailure(SlackWipeReport& report, const QByteArray& path, int32_t code) {
    if (report.failed.isEmpty()) report.outcome = outcomeOfCode(code);
    report.failed << SlackFailure{path, code, QString::fromUtf8(GetErrorText(code))};
}

// The slack walk below the named items, on folder descriptors as the one walk goes: links never
// followed, folders entered through the folder above them, other volumes never entered (left
// out, named). onFile(folder, name, path) gets each regular file once; the rest is counted.
class SlackTree {
  public:
    using OnFile = std::function<void(const WalkFolder&, const QByteArray&, const QByteArray&)>;
    SlackTree(SlackWipeReport& report, OnFile onFile)
        : m_report(report), m_onFile(std::move(onFile)) {}

    void named(const QByteArray& path) {
        struct stat st;
        if (lstat(path.constData(), &st) != 0) return noteFailure(m_report, path, 6);
        if (!S_ISDIR(st.st_mode)) {
            const qsizetype slash = path.lastIndexOf('/');
            const QByteArray folderPath = slash <= 0 ? QByteArray("/") : path.left(slash);
            const int fd = open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return noteFailure(m_report, path, 6);
            const WalkFolder parent(fd, folderPath);
            return entry(parent, path.mid(slash + 1), path, MountIdentity(), false);
        }
        const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now;
        if (fd < 0) return noteFailure(m_report, path, 1);
        const WalkFolder folder(fd, path);
        MountIdentity mount;
        if (fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
            !mountIdentityOf(fd, "", AT_EMPTY_PATH, mount))
            return noteFailure(m_report, path, 1);
        below(folder, mount);
    }

  private:
    void below(const WalkFolder& folder, const MountIdentity& mount) {
        const int fd = dup(folder.fd());
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            if (fd >= 0) close(fd);
            return noteFailure(m_report, folder.path(), 1);
        }
        QList<QByteArray> names;
        while (const dirent* e = readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names)
            entry(folder, name, folder.pathOf(name), mount, true);
    }

    void entry(const WalkFolder& folder, const QByteArray& name, const QByteArray& path,
               const MountIdentity& mount, bool checkMount) {
        struct stat st;
        if (fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return noteFailure(m_report, path, 6);
        if (S_ISREG(st.st_mode)) {
            if (m_seen.contains(path)) return;
            m_seen.insert(path);
            return m_onFile(folder, name, path);
        }
        if (S_ISLNK(st.st_mode)) return void(++m_report.links);
        if (!S_ISDIR(st.st_mode)) return void(++m_report.specialFiles);
        std::unique_ptr<WalkFolder> sub = folder.openFolder(name);
        MountIdentity id;
        bool mountRoot = false;
        if (!sub || !mountIdentityOf(sub->fd(), "", AT_EMPTY_PATH, id, nullptr, &mountRoot))
            return noteFailure(m_report, path, 1);
        if (checkMount && (!id.sameMountAs(mount) || mountRoot)) {
            m_report.outcome.leftOut
                << LeftOutItem{path, QStringLiteral("another volume is mounted here")};
            ++m_otherVolumes;
            return;
        }
        below(*sub, id);
    }

    SlackWipeReport& m_report;
    OnFile m_onFile;
    QSet<QByteArray> m_seen;

  public:
    int m_otherVolumes = 0;
};

// ---- wipes beside a program's window ----

int32_t monitorProgress(int64_t done, int64_t total, const char* text, void* monitor) {
    static_cast<WipeMonitor*>(monitor)->engineProgress(done, total, text);
    return 1;
}

int32_t monitorContinue(void* monitor) {
    return static_cast<WipeMonitor*>(monitor)->shouldContinue() ? 1 : 0;
}

// The engine for the length of one wipe, its callbacks turned to a monitor. The engine's own
// reports reach it only where they are the wipe's progress (free space, memory); during a walk
// the walk reports its items itself.
class MonitorSession {
  public:
    MonitorSession(WipeMonitor& monitor, bool engineReports) {
        if (engineReports) SetProgressCallback(monitorProgress, &monitor);
        SetContinueCallback(monitorContinue, &monitor);
    }

  private:
    ops::EngineSession m_engine;
};

// The free space of the volume holding path, in the session open() gives for its mount point.
template <class Open>
VolumeWipeReport wipeVolume(const QByteArray& path, const char* name, Open open) {
    VolumeWipeReport volume;
    volume.path = path;
    int16_t ref = 0;
    char root[VX_MAX_PATH];
    if (GetVolumeRefNum(path.constData(), &ref) != 0 ||
        GetVolumeInfo(ref, nullptr, nullptr, root) != kVxOK) {
        volume.code = kVxErrVolume;
    } else {
        volume.mountPoint = root;
        const auto session = open(volume.mountPoint);
        volume.code = WipeFreeSpaceVolEx(ref, name, &volume.space);
    }
    if (volume.code == kVxOK) trim(volume);
    return volume;
}

// ---- walks of whole volumes ----

// The walk's folders, mounts and identities are those of the one walk (files/walker.h): folders
// entered only through the folder above them, never through a link, never onto another mount.
QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return joinedPath(folder, name);
}

bool identityOf(int dirfd, const char* name, int flags, MountIdentity& id, mode_t* mode,
                bool* mountRoot) {
    return mountIdentityOf(dirfd, name, flags, id, mode, mountRoot);
}

using FolderPtr = std::unique_ptr<WalkFolder>;

class VolumeWalker {
  public:
    VolumeWalker(WipeMonitor& monitor, VolumeWalk walk) : m_monitor(monitor), m_walk(walk) {}

    uint32_t count(const QByteArray& mountPoint) {
        const FolderPtr root = openRoot(mountPoint);
        if (!root) return 0;
        bool removable = false;
        return m_walk == VolumeWalk::Slack ? countSlack(*root)
                                           : countComplete(*root, true, true, removable);
    }

    VolumeWalkReport act(const QByteArray& mountPoint) {
        const FolderPtr root = openRoot(mountPoint);
        if (!root) {
            m_report.whole = false;
            m_report.failed << SlackFailure{mountPoint, kVxErrFilename, ops::systemReason(errno)};
        } else if (m_walk == VolumeWalk::Slack) {
            m_report.whole = slack(*root);
        } else {
            m_report.whole = remove(*root, true);
        }
        m_report.cancelled = m_cancelled;
        return m_report;
    }

  private:
    static constexpr int kFetch = 20;

    enum class Kind { Folder, File, Link, OtherMount, Other };
    struct Entry {
        QByteArray name;
        Kind kind;
        struct stat st; // as listed: what is acted on must be this very file
    };
    enum class Trash { No, Part, Unreachable };

    bool sameMount(const MountIdentity& id) const { return id.sameMountAs(m_root); }

    FolderPtr openRoot(const QByteArray& mountPoint) {
        const int fd = open(mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto root = std::make_unique<WalkFolder>(fd, mountPoint);
        if (!identityOf(fd, "", AT_EMPTY_PATH, m_root, nullptr, nullptr)) return nullptr;
        return root;
    }

    // The folder name inside parent, when it is a folder of this mount still.
    FolderPtr openFolder(const WalkFolder& parent, const QByteArray& name) const {
        FolderPtr folder = parent.openFolder(name);
        if (!folder) return nullptr;
        MountIdentity id;
        bool mountRoot = false;
        if (!identityOf(folder->fd(), "", AT_EMPTY_PATH, id, nullptr, &mountRoot) ||
            !sameMount(id) || mountRoot)
            return nullptr;
        return folder;
    }

    // Every entry of a folder, read whole before any of them is acted on, so that removing
    // entries does not disturb the reading.
    QList<Entry> entries(const WalkFolder& folder) const {
        QList<Entry> found;
        const int fd = dup(folder.fd());
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            if (fd >= 0) close(fd);
            return found;
        }
        while (const dirent* entry = readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0) continue;
            Entry e{QByteArray(entry->d_name), kindOf(folder, entry->d_name), {}};
            if (fstatat(folder.fd(), entry->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0)
                e.kind = Kind::Other;
            found << e;
        }
        closedir(dir);
        return found;
    }

    Kind kindOf(const WalkFolder& folder, const char* name) const {
        MountIdentity id;
        mode_t mode = 0;
        bool mountRoot = false;
        if (!identityOf(folder.fd(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, id, &mode,
                        &mountRoot))
            return Kind::Other;
        if (S_ISLNK(mode)) return Kind::Link;
        if (!S_ISDIR(mode) && !S_ISREG(mode)) return Kind::Other;
        // Something mounted here (a file bind-mounted too) belongs to another mount.
        if (!sameMount(id) || mountRoot) return Kind::OtherMount;
        return S_ISDIR(mode) ? Kind::Folder : Kind::File;
    }

    // Asked after every fetch of entries, and wherever a walk may stop.
    bool stopping() {
        if (!m_cancelled && !m_monitor.shouldContinue()) m_cancelled = true;
        return m_cancelled;
    }

    // Runs visit on each entry of folder, asking the monitor after every kFetch of them.
    template <class Visit> void forEach(const WalkFolder& folder, Visit visit) {
        const QList<Entry> all = entries(folder);
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (i > 0 && i % kFetch == 0 && stopping()) return;
            visit(all[i]);
            if (m_cancelled) return;
        }
        if (!all.isEmpty()) stopping();
    }

    // The user's own part of a trash folder (".Trash/<uid>", ".Trashes/<uid>") when folder is
    // one of those, opened into part.
    Trash userTrashPart(const WalkFolder& folder, FolderPtr& part) const {
        char found[VX_MAX_PATH];
        if (!FindUserTrasheDir(folder.path().constData(), found)) return Trash::No;
        const QByteArray path(found);
        const QByteArray prefix = joined(folder.path(), QByteArray());
        // ".Trash-<uid>" is the user's own already.
        if (!path.startsWith(prefix) || path.size() == prefix.size()) return Trash::No;
        part = openFolder(folder, path.mid(prefix.size()));
        return part ? Trash::Part : Trash::Unreachable;
    }

    void fail(const QByteArray& path, int32_t code, const QString& reason) {
        m_report.failed << SlackFailure{path, code, reason};
    }
    void fail(const QByteArray& path, int32_t code) {
        fail(path, code, QString::fromUtf8(GetErrorText(code)));
    }

    static bool slackTarget(const WalkFolder& folder, const Entry& e) {
        return e.kind == Kind::File && !e.name.startsWith('.') && folder.writable(e.name);
    }

    uint32_t countSlack(const WalkFolder& folder) {
        if (stopping()) return 0;
        FolderPtr part;
        switch (userTrashPart(folder, part)) {
        case Trash::Part:
            return countSlack(*part);
        case Trash::Unreachable:
            return 0;
        case Trash::No:
            break;
        }
        uint32_t n = 0;
        forEach(folder, [&](const Entry& e) {
            if (e.kind == Kind::Folder) {
                if (const FolderPtr sub = openFolder(folder, e.name)) n += countSlack(*sub);
            } else if (slackTarget(folder, e)) {
                ++n;
            }
        });
        return n;
    }

    bool slack(const WalkFolder& folder) {
        if (stopping()) return true;
        FolderPtr part;
        switch (userTrashPart(folder, part)) {
        case Trash::Part:
            return slack(*part);
        case Trash::Unreachable:
            return true;
        case Trash::No:
            break;
        }
        bool whole = true;
        forEach(folder, [&](const Entry& e) {
            if (e.kind == Kind::Folder) {
                if (const FolderPtr sub = openFolder(folder, e.name)) whole = slack(*sub) && whole;
                return;
            }
            if (!slackTarget(folder, e)) return;
            const QByteArray path = folder.pathOf(e.name);
            m_monitor.walkStep(VolumeWalkStep::WipeSlack, path, m_report.processed);
            const int32_t code = WipeFileSlackAt(folder.fd(), e.name.constData(), path.constData());
            if (code == kVxErrCancelled) {
                m_cancelled = true;
                return;
            }
            if (code != kVxOK) {
                whole = false;
                fail(path, code);
            }
            ++m_report.processed;
        });
        return whole;
    }

    // The folder the file system keeps at its root for what its check recovers: emptied, kept.
    static bool keptFolder(const Entry& e, bool inRoot) {
        return inRoot && e.kind == Kind::Folder && e.name == "lost+found";
    }

    // Counts what remove() takes below folder, and whether folder itself can go (parentWritable:
    // its name can be removed from the folder above).
    uint32_t countComplete(const WalkFolder& folder, bool isRoot, bool parentWritable,
                           bool& removable) {
        removable = false;
        FolderPtr part;
        switch (userTrashPart(folder, part)) {
        case Trash::Part: {
            bool partRemovable = false;
            return countComplete(*part, false, folder.writable(), partRemovable);
        }
        case Trash::Unreachable:
            return 0;
        case Trash::No:
            break;
        }
        if (stopping()) return 0;
        const bool writable = folder.writable();
        bool all = true;
        uint32_t n = 0;
        forEach(folder, [&](const Entry& e) {
            switch (e.kind) {
            case Kind::Folder: {
                bool sub = false;
                if (const FolderPtr f = openFolder(folder, e.name))
                    n += countComplete(*f, keptFolder(e, isRoot), writable, sub);
                all = all && (sub || keptFolder(e, isRoot));
                break;
            }
            case Kind::File:
                if (writable && folder.writable(e.name))
                    ++n;
                else
                    all = false;
                break;
            case Kind::Link:
                if (writable)
                    ++n;
                else
                    all = false;
                break;
            case Kind::OtherMount:
            case Kind::Other:
                all = false;
                break;
            }
        });
        if (m_cancelled || isRoot || !all || !writable || !parentWritable) return n;
        removable = true;
        return n + 1;
    }

    // Removes everything below folder (its own name stays); true when nothing is left.
    bool remove(const WalkFolder& folder, bool isRoot) {
        FolderPtr part;
        switch (userTrashPart(folder, part)) {
        case Trash::Part: {
            bool whole = remove(*part, false);
            if (m_cancelled) return true;
            const QByteArray name = part->path().mid(joined(folder.path(), {}).size());
            part.reset();
            if (unlinkat(folder.fd(), name.constData(), AT_REMOVEDIR) == 0) {
                ++m_report.processed;
            } else if (whole) {
                whole = false;
                fail(folder.pathOf(name), 0, ops::systemReason(errno));
            }
            return whole;
        }
        case Trash::Unreachable:
            fail(folder.path(), 0, QStringLiteral("the trash folder's own part cannot be opened"));
            return false;
        case Trash::No:
            break;
        }
        if (stopping()) return true;
        const bool writable = folder.writable();
        bool whole = true;
        forEach(folder, [&](const Entry& e) {
            const QByteArray path = folder.pathOf(e.name);
            switch (e.kind) {
            case Kind::Folder: {
                FolderPtr sub = openFolder(folder, e.name);
                const bool opened = sub != nullptr;
                const bool emptied = opened && remove(*sub, false);
                sub.reset();
                if (m_cancelled) return;
                if (keptFolder(e, isRoot)) {
                    // Kept on purpose; one the user may not open (root's) is no failure.
                    whole = whole && (emptied || !opened);
                } else if (unlinkat(folder.fd(), e.name.constData(), AT_REMOVEDIR) == 0) {
                    ++m_report.processed;
                } else {
                    // A folder left because something in it stayed is not named again.
                    if (emptied || !opened) fail(path, 0, ops::systemReason(errno));
                    whole = false;
                }
                break;
            }
            case Kind::File: {
                if (!writable || !folder.writable(e.name)) {
                    whole = false;
                    fail(path, 0, QStringLiteral("you may not write to it or to its folder"));
                    break;
                }
                m_monitor.walkStep(VolumeWalkStep::WipeFile, path, m_report.processed);
                const VxFileIdentity listed = fileIdentityOf(e.st);
                const int32_t code = WipeFileAt(folder.fd(), e.name.constData(), &listed,
                                                VX_SAME_NODE, path.constData());
                if (code == kVxErrCancelled) {
                    m_cancelled = true;
                    return;
                }
                ++m_report.processed;
                if (code != kVxOK) {
                    whole = false;
                    const int error = errno;
                    if (code == kVxErrOpen && error == ESTALE)
                        fail(path, code, QStringLiteral("it was replaced while the wipe ran"));
                    else if (code == kVxErrOpen)
                        fail(path, code, ops::systemReason(error));
                    else
                        fail(path, code);
                }
                break;
            }
            case Kind::Link:
                m_monitor.walkStep(VolumeWalkStep::DeleteLink, path, m_report.processed);
                ++m_report.processed;
                if (unlinkat(folder.fd(), e.name.constData(), 0) != 0) {
                    whole = false;
                    fail(path, 0, ops::systemReason(errno));
                }
                break;
            case Kind::OtherMount:
                whole = false;
                fail(path, 0, QStringLiteral("another volume is mounted here"));
                break;
            case Kind::Other:
                whole = false;
                fail(path, 0, QStringLiteral("not a file, folder or link: left as it is"));
                break;
            }
        });
        return m_cancelled || whole;
    }

    WipeMonitor& m_monitor;
    VolumeWalk m_walk;
    MountIdentity m_root;
    bool m_cancelled = false;
    VolumeWalkReport m_report;
};

} // namespace

uint64_t FreeSpaceWipeReport::outOfReach() const {
    uint64_t sum = 0;
    for (const VolumeWipeReport& v : volumes)
        sum += v.outOfReach();
    return sum;
}

FreeSpaceWipeReport wipeFreeSpace(const QList<QByteArray>& paths, const char* recoveryName) {
    FreeSpaceWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    installWipeRecordHandlers();
    report.leftover = FindOldFile(recoveryName);
    if (!confirmFreeSpaceWipeLimits(paths)) {
        report.outcome = cancelledOutcome();
        return report;
    }
    for (const QByteArray& path : paths) {
        const VolumeWipeReport volume =
            wipeVolume(path, recoveryName, [](const QByteArray& mountPoint) {
                return std::make_unique<WipeSession>(
                    QStringLiteral("Wiping free space on volume \"%1\"")
                        .arg(QFile::decodeName(mountPoint)));
            });
        report.volumes << volume;
        if (volume.code != kVxOK) {
            report.outcome = outcomeOfCode(volume.code);
            break;
        }
    }
    return report;
}

SlackWipeReport wipeSlack(const QList<QByteArray>& paths) {
    SlackWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    // First the files, for the question; then the walk again, acting on what it finds.
    QList<QByteArray> files;
    SlackWipeReport listing;
    SlackTree lister(listing, [&](const WalkFolder&, const QByteArray&, const QByteArray& path) {
        files << path;
    });
    for (const QByteArray& path : paths)
        lister.named(path);
    // The files themselves: a folder may hold the mount point of another volume.
    if (!confirmWipeLimits(files)) {
        report.outcome = cancelledOutcome();
        return report;
    }

    WipeSession session(QStringLiteral("Wiping file slack"));
    int done = 0;
    bool cancelled = false;
    SlackTree wiper(report,
                    [&](const WalkFolder& folder, const QByteArray& name, const QByteArray& path) {
                        if (cancelled) return;
                        session.window().progressCallback(done++, files.size(), path.constData());
                        const int32_t code =
                            WipeFileSlackAt(folder.fd(), name.constData(), path.constData());
                        if (code == kVxErrCancelled) {
                            cancelled = true;
                            report.outcome = outcomeOfCode(code);
                        } else if (code != kVxOK) {
                            noteFailure(report, path, code);
                        } else {
                            ++report.files;
                        }
                    });
    for (const QByteArray& path : paths) {
        if (cancelled) break;
        wiper.named(path);
    }
    report.outcome.skipped = report.links + report.specialFiles + wiper.m_otherVolumes;
    return report;
}

MemoryWipeReport wipeMemory() {
    MemoryWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    WipeSession session(QStringLiteral("Wiping free memory and swap"));
    const int32_t code = WipeAllMemoryEx(&report.overwrittenBytes);
    if (code != kVxOK) report.outcome = outcomeOfCode(code);
    return report;
}

VolumeWipeReport wipeVolumeFreeSpace(const QByteArray& path, const char* recoveryName,
                                     WipeMonitor& monitor) {
    return wipeVolume(path, recoveryName, [&monitor](const QByteArray&) {
        return std::make_unique<MonitorSession>(monitor, true);
    });
}

MemoryWipeReport wipeMemory(WipeMonitor& monitor) {
    MemoryWipeReport report;
    MonitorSession session(monitor, true);
    const int32_t code = WipeAllMemoryEx(&report.overwrittenBytes);
    if (code != kVxOK) report.outcome = outcomeOfCode(code);
    return report;
}

uint32_t countVolumeItems(const QByteArray& mountPoint, VolumeWalk walk, WipeMonitor& monitor) {
    return VolumeWalker(monitor, walk).count(mountPoint);
}

VolumeWalkReport wipeVolumeSlack(const QByteArray& mountPoint, WipeMonitor& monitor) {
    MonitorSession session(monitor, false);
    return VolumeWalker(monitor, VolumeWalk::Slack).act(mountPoint);
}

VolumeWalkReport deleteVolumeContents(const QByteArray& mountPoint, WipeMonitor& monitor) {
    MonitorSession session(monitor, false);
    return VolumeWalker(monitor, VolumeWalk::Complete).act(mountPoint);
}
