// The one walk every destructive path takes: from a named item down, on open folder
// descriptors. Each folder is opened relative to the one above it (O_DIRECTORY|O_NOFOLLOW), each
// entry's status taken without following a link, each name removed relative to its folder; what
// is opened is compared (device, inode) with what was listed, and the walk never enters another
// mounted volume. A folder swapped for a link, a volume mounted meanwhile or a file written
// meanwhile therefore never leads the walk away from what was named and checked: such an item
// is left out and named.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "outcome/outcome.h"
#include "vornex/wipe.h"

#include <QHash>

#include <sys/stat.h>

// The volume an open item lies on: its device and, where the kernel tells it, its mount (a
// bind mount of the same file system has the same device but another mount).
struct VXF_API MountIdentity {
    dev_t device = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;
    bool sameMountAs(const MountIdentity& other) const;
};

// The mount identity of name in dirfd (flags as statx takes them), its mode and whether it is
// the root of a mount; false when it cannot be looked at.
VXF_API bool mountIdentityOf(int dirfd, const char* name, int flags, MountIdentity& id,
                             mode_t* mode = nullptr, bool* mountRoot = nullptr);

// The identity of a file as a status shows it.
VXF_API VxFileIdentity fileIdentityOf(const struct stat& st);

VXF_API QByteArray joinedPath(const QByteArray& folder, const QByteArray& name);

// A folder held open; its descriptor goes with it.
class VXF_API WalkFolder {
  public:
    WalkFolder(int fd, QByteArray path) : m_fd(fd), m_path(std::move(path)) {}
    ~WalkFolder();
    WalkFolder(const WalkFolder&) = delete;
    WalkFolder& operator=(const WalkFolder&) = delete;

    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    QByteArray pathOf(const QByteArray& name) const { return joinedPath(m_path, name); }
    // The entry's name for the engine's calls that only take a path: through /proc/self/fd,
    // so the name is resolved in this very folder.
    QByteArray engineName(const QByteArray& name) const;
    bool writable(const QByteArray& name = QByteArrayLiteral(".")) const;

    // The folder name inside this one, never through a link; null (errno set) when it cannot be.
    std::unique_ptr<WalkFolder> openFolder(const QByteArray& name) const;

  private:
    int m_fd;
    QByteArray m_path;
};

// What a test sees of a walk: called after an item was listed and before it is acted on, so a
// test can change the item at that exact moment. The product never sets one.
class VXF_API WalkObserver {
  public:
    virtual ~WalkObserver() = default;
    virtual void listed(const QByteArray& path) { (void)path; }
};

// What the walk does, step by step, for a caller that keeps a log of it. Small files of a folder
// are overwritten in groups (WipeFilesAt): each file of a group is told once the group is done,
// its acting and acted together, in the walk's order.
class VXF_API WalkReporter {
  public:
    enum class Step { WipeFile, RemoveLink, RemoveFolder };
    virtual ~WalkReporter() = default;
    virtual void acting(Step step, const QByteArray& path) { (void)step, (void)path; }
    // code: 0 when done, else the engine's code (0 too for a refusal of the system, with its
    // errno in error).
    virtual void acted(Step step, const QByteArray& path, bool done, int32_t code, int error) {
        (void)step, (void)path, (void)done, (void)code, (void)error;
    }
};

struct VXF_API DestroyOptions {
    // When set, a file is destroyed only when it is here and still as it was read (device,
    // inode, length and both times): the files an archive was made of, as the writer read them.
    // Any other file is left out.
    const QHash<QByteArray, VxFileIdentity>* readAs = nullptr;
    // A named item that is itself the mount point of another volume is entered (the user was
    // asked about it by name); volumes mounted further down never are.
    bool enterNamedMountPoints = false;
    // When set, the named item must still be this file or folder (device and inode).
    const VxFileIdentity* namedIdentity = nullptr;
    WalkObserver* observer = nullptr;
    WalkReporter* reporter = nullptr;
    // A failure (or a cancel) does not end the walk: every other item is still tried, and fails
    // at once after a cancel (the agent, which logs each item).
    bool goOnAfterFailure = false;
};

struct VXF_API DestroyReport {
    QList<LeftOutItem> leftOut;   // kept on purpose, each with why
    QList<QByteArray> otherLinks; // files destroyed that had other names (hard links)
    int destroyed = 0;            // files, links and folders removed
    bool cancelled = false;
    // The (first) failure: the item, the engine's code (0 for the system's refusal) and the
    // reason; failures counts them all.
    bool failed = false;
    QByteArray failedPath;
    int32_t code = 0;
    QString reason;
    int failures = 0;
};

// Destroys each named item (absolute paths, as absoluteItemPath makes them) with everything
// below it: files are overwritten (WipeFileAt, small files of one folder a group at a time with
// WipeFilesAt) and removed, links removed as links, folders removed once empty, from the last
// item to the first. "/" and names ending in "." or ".." are refused. Items already gone are
// passed over. A failure or a cancel ends the walk, once the group it came in is told.
VXF_API DestroyReport destroyItems(const PathList& items, const DestroyOptions& options = {});
