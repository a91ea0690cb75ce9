#include "files/walker.h"

#include "files/item_path.h"
#include "vornex/sdk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

bool MountIdentity::sameMountAs(const MountIdentity& other) const {
    if (device != other.device) return false;
    return !(hasMountId && other.hasMountId) || mountId == other.mountId;
}

bool mountIdentityOf(int dirfd, const char* name, int flags, MountIdentity& id, mode_t* mode,
                     bool* mountRoot) {
    struct statx stx {};
    if (statx(dirfd, name, flags | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_MNT_ID,
              &stx) != 0)
        return false;
    id.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.hasMountId = (stx.stx_mask & STATX_MNT_ID) != 0;
    id.mountId = stx.stx_mnt_id;
    if (mode) *mode = stx.stx_mode;
    if (mountRoot)
        *mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                     (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

VxFileIdentity fileIdentityOf(const struct stat& st) {
    VxFileIdentity id{};
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

QByteArray joinedPath(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

WalkFolder::~WalkFolder() {
    ::close(m_fd);
}

QByteArray WalkFolder::engineName(const QByteArray& name) const {
    static const bool procUsable = ::access("/proc/self/fd", X_OK) == 0;
    return procUsable ? "/proc/self/fd/" + QByteArray::number(m_fd) + '/' + name : pathOf(name);
}

bool WalkFolder::writable(const QByteArray& name) const {
    return ::faccessat(m_fd, name.constData(), W_OK, AT_EACCESS) == 0;
}

std::unique_ptr<WalkFolder> WalkFolder::openFolder(const QByteArray& name) const {
    const int fd =
        ::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<WalkFolder>(fd, pathOf(name));
}

namespace {

const QString kReplaced = QStringLiteral("it was replaced while the deletion ran");
const QString kMounted = QStringLiteral("another volume is mounted here");

// Whether a file of folder is the mount point of something else (a file bind-mounted over it):
// overwriting it would destroy what is mounted there, which lies outside what was named. A file
// mounted after this check is another file, which the engine's comparison turns away.
bool mountedOver(const WalkFolder& folder, const QByteArray& name, const MountIdentity& mount) {
    MountIdentity id;
    bool mountRoot = false;
    if (!mountIdentityOf(folder.fd(), name.constData(), AT_SYMLINK_NOFOLLOW, id, nullptr,
                         &mountRoot))
        return false; // gone or unreadable: the wipe itself tells
    return mountRoot || !id.sameMountAs(mount);
}

bool sameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

struct Listed {
    QByteArray name;
    struct stat st;
};

// Small files of one folder are overwritten in groups, so that their flushes overlap; a bigger
// file goes alone, as does any file once a group holds this much.
constexpr qsizetype kGroupFiles = VX_WIPE_GROUP_MAX;
constexpr off_t kGroupFileBytes = 1 << 20;
constexpr off_t kGroupBytes = 4 << 20;

// A file listed and checked, waiting for its group to be overwritten.
struct Pending {
    QByteArray name, path;
    struct stat st;
    VxFileIdentity expected;
    uint32_t compare;
};
struct Group {
    QList<Pending> files;
    off_t bytes = 0;
};

class Destroyer {
  public:
    Destroyer(const DestroyOptions& options, DestroyReport& report)
        : m_options(options), m_report(report) {}

    // False once the walk is to end.
    bool named(QByteArray path) {
        // "folder/" names the folder.
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        if (isRefusedItemName(path) || !path.startsWith('/')) {
            leaveOut(path, QStringLiteral("\".\", \"..\" and \"/\" are never deleted"));
            return true;
        }
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folderPath = slash == 0 ? QByteArray("/") : path.left(slash);
        const QByteArray name = path.mid(slash + 1);
        const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return true; // gone already
            return fail(path, 0, reasonOf(errno));
        }
        const WalkFolder parent(fd, folderPath);
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            return fail(path, 0, reasonOf(errno));
        }
        if (const VxFileIdentity* id = m_options.namedIdentity;
            id && (uint64_t(st.st_dev) != id->device || uint64_t(st.st_ino) != id->inode)) {
            leaveOut(path, QStringLiteral("it is no longer the item that was checked"));
            return true;
        }
        MountIdentity mount;
        if (!mountIdentityOf(fd, "", AT_EMPTY_PATH, mount)) return fail(path, 0, reasonOf(errno));
        bool gone = false;
        return entry(parent, name, st, mount, true, gone);
    }

  private:
    void leaveOut(const QByteArray& path, const QString& why) {
        m_report.leftOut << LeftOutItem{path, why};
    }

    // False when the walk is to end.
    bool fail(const QByteArray& path, int32_t code, const QString& why) {
        ++m_report.failures;
        if (!m_report.failed) {
            m_report.failed = true;
            m_report.failedPath = path;
            m_report.code = code;
            m_report.reason = why;
        }
        return m_options.goOnAfterFailure;
    }

    void acting(WalkReporter::Step step, const QByteArray& path) {
        if (m_options.reporter) m_options.reporter->acting(step, path);
    }
    void acted(WalkReporter::Step step, const QByteArray& path, bool done, int32_t code,
               int error) {
        if (m_options.reporter) m_options.reporter->acted(step, path, done, code, error);
    }

    // The entries of an open folder with their status, the last in byte order first (as the
    // items of a list are destroyed from the last); read whole before any is acted on.
    static bool entries(const WalkFolder& folder, QList<Listed>& out) {
        const int fd = ::dup(folder.fd());
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            errno = error;
            return false;
        }
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            Listed item{QByteArray(e->d_name), {}};
            if (::fstatat(folder.fd(), e->d_name, &item.st, AT_SYMLINK_NOFOLLOW) == 0) out << item;
        }
        ::closedir(dir);
        std::sort(out.begin(), out.end(),
                  [](const Listed& a, const Listed& b) { return b.name < a.name; });
        return true;
    }

    // One entry of parent, listed as st; gone says whether it no longer exists afterwards.
    bool entry(const WalkFolder& parent, const QByteArray& name, const struct stat& st,
               const MountIdentity& mount, bool isNamed, bool& gone) {
        const QByteArray path = parent.pathOf(name);
        if (m_options.observer) m_options.observer->listed(path);
        if (S_ISLNK(st.st_mode)) return link(parent, name, path, st, gone);
        if (S_ISREG(st.st_mode) && !isNamed && mountedOver(parent, name, mount))
            return leaveOut(path, kMounted), true;
        if (S_ISREG(st.st_mode)) return file(parent, name, path, st, gone);
        if (S_ISDIR(st.st_mode)) return folder(parent, name, path, st, mount, isNamed, gone);
        leaveOut(path, QStringLiteral("not a file, folder or link: left as it is"));
        return true;
    }

    bool link(const WalkFolder& parent, const QByteArray& name, const QByteArray& path,
              const struct stat& st, bool& gone) {
        struct stat now;
        if (::fstatat(parent.fd(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            gone = errno == ENOENT;
            return gone || fail(path, 0, reasonOf(errno));
        }
        if (!sameNode(now, st)) return leaveOut(path, kReplaced), true;
        acting(WalkReporter::Step::RemoveLink, path);
        if (::unlinkat(parent.fd(), name.constData(), 0) != 0) {
            const int error = errno;
            acted(WalkReporter::Step::RemoveLink, path, false, 0, error);
            return fail(path, 0, reasonOf(error));
        }
        acted(WalkReporter::Step::RemoveLink, path, true, 0, 0);
        ++m_report.destroyed;
        gone = true;
        return true;
    }

    // What is to be compared before the file at path is overwritten; false when it is left out
    // (the archive does not hold it).
    bool expectation(const QByteArray& path, const struct stat& st, VxFileIdentity& expected,
                     uint32_t& compare) {
        expected = fileIdentityOf(st);
        compare = VX_SAME_NODE;
        if (!m_options.readAs) return true;
        const auto found = m_options.readAs->constFind(path);
        if (found == m_options.readAs->cend()) {
            leaveOut(path, QStringLiteral("it is not in the archive (it appeared after the "
                                          "archive was written)"));
            return false;
        }
        expected = *found;
        compare |= VX_SAME_CONTENT;
        return true;
    }

    bool file(const WalkFolder& parent, const QByteArray& name, const QByteArray& path,
              const struct stat& st, bool& gone) {
        VxFileIdentity expected;
        uint32_t compare;
        if (!expectation(path, st, expected, compare)) return true;
        acting(WalkReporter::Step::WipeFile, path);
        const int32_t code =
            WipeFileAt(parent.fd(), name.constData(), &expected, compare, path.constData());
        const int error = errno;
        acted(WalkReporter::Step::WipeFile, path, code == kVxOK, code, error);
        return wiped(path, st, code, error, gone);
    }

    // A small file of folder, listed: it joins the group, which is overwritten once full.
    bool join(const WalkFolder& folder, const MountIdentity& mount, const Listed& item,
              Group& group, bool& emptied) {
        Pending p{item.name, folder.pathOf(item.name), item.st, {}, 0};
        if (m_options.observer) m_options.observer->listed(p.path);
        const bool mounted = mountedOver(folder, item.name, mount);
        // What is left out is told in the walk's order: the files before it first.
        const bool leftOut = mounted || (m_options.readAs && !m_options.readAs->contains(p.path));
        if ((leftOut || group.bytes + p.st.st_size > kGroupBytes) &&
            !wipeGroup(folder, group, emptied))
            return false;
        if (mounted) return leaveOut(p.path, kMounted), emptied = false, true;
        if (!expectation(p.path, p.st, p.expected, p.compare)) return emptied = false, true;
        group.bytes += p.st.st_size;
        group.files << std::move(p);
        return group.files.size() < kGroupFiles || wipeGroup(folder, group, emptied);
    }

    // The files of a group, overwritten together; then each told and counted in the walk's
    // order as if it had gone alone. The walk ends after the group when one of them ends it.
    bool wipeGroup(const WalkFolder& folder, Group& group, bool& emptied) {
        if (group.files.isEmpty()) return true;
        std::vector<VxWipeItem> items;
        items.reserve(size_t(group.files.size()));
        for (const Pending& p : group.files)
            items.push_back(VxWipeItem{folder.fd(), p.name.constData(), &p.expected, p.compare,
                                       p.path.constData(), 0, 0});
        WipeFilesAt(items.data(), uint32_t(items.size()));
        bool goOn = true;
        for (qsizetype i = 0; i < group.files.size(); ++i) {
            const Pending& p = group.files[i];
            const VxWipeItem& item = items[size_t(i)];
            acting(WalkReporter::Step::WipeFile, p.path);
            acted(WalkReporter::Step::WipeFile, p.path, item.result == kVxOK, item.result,
                  item.error);
            bool gone = false;
            goOn = wiped(p.path, p.st, item.result, item.error, gone) && goOn;
            emptied = emptied && gone;
        }
        group = Group();
        return goOn;
    }

    // The outcome of one file's wipe, code and error as the engine gave them.
    bool wiped(const QByteArray& path, const struct stat& st, int32_t code, int error, bool& gone) {
        switch (code) {
        case kVxOK:
            ++m_report.destroyed;
            if (st.st_nlink > 1) m_report.otherLinks << path;
            gone = true;
            return true;
        case kVxErrCancelled:
            m_report.cancelled = true;
            ++m_report.failures;
            return m_options.goOnAfterFailure;
        case kVxErrFilename:
            gone = true; // removed by someone else meanwhile
            return true;
        case kVxErrOpen:
            if (error == ESTALE) {
                leaveOut(path, m_options.readAs ? QStringLiteral("it changed after it was "
                                                                 "stored in the archive; kept")
                                                : kReplaced);
                return true;
            }
            if (error == EINVAL) return leaveOut(path, kReplaced), true;
            return fail(path, code, reasonOf(error));
        default:
            return fail(path, code, QString::fromUtf8(GetErrorText(code)));
        }
    }

    bool folder(const WalkFolder& parent, const QByteArray& name, const QByteArray& path,
                const struct stat& st, const MountIdentity& mount, bool isNamed, bool& gone) {
        std::unique_ptr<WalkFolder> opened = parent.openFolder(name);
        if (!opened) {
            if (errno == ENOENT) return gone = true, true;
            if (errno == ELOOP || errno == ENOTDIR) return leaveOut(path, kReplaced), true;
            return fail(path, 0, reasonOf(errno));
        }
        // A volume mounted here, before or after the listing, is said as such.
        MountIdentity id;
        bool mountRoot = false;
        if (!mountIdentityOf(opened->fd(), "", AT_EMPTY_PATH, id, nullptr, &mountRoot))
            return fail(path, 0, reasonOf(errno));
        const bool otherVolume = !id.sameMountAs(mount) || mountRoot;
        if (otherVolume && !(isNamed && m_options.enterNamedMountPoints)) {
            leaveOut(path, kMounted);
            return true;
        }
        struct stat now;
        if (::fstat(opened->fd(), &now) != 0) return fail(path, 0, reasonOf(errno));
        if (!sameNode(now, st)) return leaveOut(path, kReplaced), true;
        QList<Listed> below;
        if (!entries(*opened, below)) return fail(path, 0, reasonOf(errno));
        bool emptied = true;
        // Small files wait in a group; anything else is acted on once the files before it are.
        Group group;
        for (const Listed& item : below) {
            if (S_ISREG(item.st.st_mode) && item.st.st_size <= kGroupFileBytes) {
                if (!join(*opened, id, item, group, emptied)) return false;
                continue;
            }
            if (!wipeGroup(*opened, group, emptied)) return false;
            bool itemGone = false;
            if (!entry(*opened, item.name, item.st, otherVolume ? id : mount, false, itemGone))
                return false;
            emptied = emptied && itemGone;
        }
        if (!wipeGroup(*opened, group, emptied)) return false;
        opened.reset();
        // Something kept inside was named already; the folder holding it stays unnamed.
        if (!emptied) return true;
        if (otherVolume) {
            leaveOut(path, QStringLiteral("another volume is mounted here: what it held was "
                                          "deleted, the folder it is mounted on stays"));
            return true;
        }
        if (::fstatat(parent.fd(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameNode(now, st))
            return leaveOut(path, kReplaced), true;
        acting(WalkReporter::Step::RemoveFolder, path);
        if (::unlinkat(parent.fd(), name.constData(), AT_REMOVEDIR) != 0) {
            const int error = errno;
            acted(WalkReporter::Step::RemoveFolder, path, false, 0, error);
            return fail(path, 0, reasonOf(error));
        }
        acted(WalkReporter::Step::RemoveFolder, path, true, 0, 0);
        ++m_report.destroyed;
        gone = true;
        return true;
    }

    const DestroyOptions& m_options;
    DestroyReport& m_report;
};

} // namespace

DestroyReport destroyItems(const PathList& items, const DestroyOptions& options) {
    DestroyReport report;
    Destroyer walk(options, report);
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (!walk.named(items[i])) break;
    return report;
}
