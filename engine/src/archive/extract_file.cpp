// Extracted files through temporary files, and resource forks held until their data fork
// (see the header).
#include "archive/extract_file.h"

#include "engine_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_state.h"
#include "archive/piece_codec.h"
#include "platform/catalog.h"
#include "platform/work_pool.h"
#include "platform/xattr.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

struct HeldFork {
    bool held = false;
    std::string target;
    uint8_t* bytes = nullptr; // secure block
    uint32_t length = 0;
    EntryTimes times;
};

HeldFork g_held;
std::vector<std::pair<std::string, std::string>> g_leftOut;
std::unordered_map<std::string, int64_t> g_claimed;

// Files waiting for their names, at most this many or this many bytes at a time.
constexpr size_t kWaitingFiles = 4096;
constexpr uint64_t kWaitingBytes = 256ull << 20;
// Up to this many, each file keeps its descriptor and is synced on its own: a sync of the
// whole file system also writes what other programs left unwritten, which only pays for many.
constexpr size_t kSyncedOneByOne = 16;
// A finished file at least this long starts its way to the disk at once.
constexpr uint64_t kEarlyWriteback = 256ull << 10;

// A closed file's file system, told on the extracting thread (the folder caches it).
struct Device {
    bool known = false;
    dev_t id = 0;
};

// A batch whose data is synced on a helper while the next one is extracted.
struct SyncingBatch {
    std::vector<FinishedFile> files;
    std::vector<Device> devices;
    std::vector<int> errors; // per file: 0 once synced
    size_t named = 0;        // the first files, named on the helper once synced
    std::atomic<bool> finished{false};
    JobGroup job;
};

// Names synced files in order on a helper, while each name is simply free (or the file may
// replace what is there); stops at the first that is not, which the extracting thread then
// names with its questions and fallbacks. Returns how many were named.
size_t nameWhileFree(std::vector<FinishedFile>& files, const std::vector<int>& errors) {
    size_t i = 0;
    for (; i < files.size(); ++i) {
        FinishedFile& f = files[i];
        if (errors[i] != 0 || f.fd >= 0) break;
        const int dirfd = f.folder->fd();
        const int rc =
            f.replace ? renameat(dirfd, f.temp.c_str(), dirfd, f.leaf.c_str())
                      : renameat2(dirfd, f.temp.c_str(), dirfd, f.leaf.c_str(), RENAME_NOREPLACE);
        if (rc != 0) break;
    }
    return i;
}

class Waiting {
  public:
    bool keepsDescriptors() const { return m_files.size() < kSyncedOneByOne; }

    int32_t add(FinishedFile&& file, uint64_t bytes) {
        m_files.push_back(std::move(file));
        m_bytes += bytes;
        if (m_files.size() == kSyncedOneByOne) closeDescriptors(); // the whole system then
        if (m_syncing && m_syncing->finished.load(std::memory_order_acquire)) {
            const int32_t rc = nameSynced();
            if (rc != kVxOK) return dropCurrent(rc);
        }
        if (m_files.size() >= kWaitingFiles || m_bytes >= kWaitingBytes) return syncAhead();
        return kVxOK;
    }

    // Every waiting file synced and named, the batch on its way first.
    int32_t publish() {
        int32_t rc = nameSynced();
        if (rc != kVxOK) return dropCurrent(rc);
        if (m_files.empty()) return kVxOK;
        const std::vector<Device> devices = devicesOf(m_files);
        const std::vector<int> errors = syncFiles(m_files, devices);
        rc = takeNames(m_files, errors);
        m_files.clear();
        m_bytes = 0;
        return rc;
    }

    // Publishes, then makes the new names durable: each folder synced, or with many folders
    // each file system once.
    int32_t settle() {
        int32_t rc = publish();
        const bool few = m_renamedIn.size() <= kSyncedOneByOne;
        std::vector<dev_t> systems;
        for (const Folder& folder : m_renamedIn) {
            dev_t device;
            const bool known = folder->device(&device);
            if (!few && known) {
                if (std::find(systems.begin(), systems.end(), device) != systems.end()) continue;
                systems.push_back(device);
            }
            // File systems that cannot sync a folder say so with EINVAL; that is no failure of
            // a file.
            const bool ok = few || !known ? fsync(folder->fd()) == 0 || errno == EINVAL
                                          : syncfs(folder->fd()) == 0;
            if (!ok && rc == kVxOK) rc = kVxErrWrite;
        }
        m_renamedIn.clear();
        return rc;
    }

  private:
    void closeDescriptors() {
        for (FinishedFile& f : m_files) {
            if (f.fd >= 0) close(f.fd);
            f.fd = -1;
        }
    }

    // A sync stalls the extraction for as long as the disk takes: the full batch is synced
    // on a helper while the next one is extracted, and takes its names once that is done.
    int32_t syncAhead() {
        const int32_t rc = nameSynced();
        if (rc != kVxOK) return dropCurrent(rc);
        auto batch = std::make_shared<SyncingBatch>();
        batch->files = std::move(m_files);
        m_files.clear();
        m_bytes = 0;
        batch->devices = devicesOf(batch->files);
        batch->job.add();
        m_syncing = batch;
        workPool().post([batch] {
            batch->errors = syncFiles(batch->files, batch->devices);
            batch->named = nameWhileFree(batch->files, batch->errors);
            batch->finished.store(true, std::memory_order_release);
            batch->job.done();
        });
        return kVxOK;
    }

    // Waits for the batch being synced, if any, and gives its files their names.
    int32_t nameSynced() {
        if (!m_syncing) return kVxOK;
        const std::shared_ptr<SyncingBatch> batch = std::move(m_syncing);
        m_syncing.reset();
        batch->job.wait();
        const int32_t rc = takeNames(batch->files, batch->errors, batch->named);
        batch->files.clear();
        return rc;
    }

    // After a batch failed: the files not yet named are removed.
    int32_t dropCurrent(int32_t rc) {
        for (FinishedFile& f : m_files)
            removeFinished(f);
        m_files.clear();
        m_bytes = 0;
        return rc;
    }

    // Names the synced files in order, after the first named ones (already renamed); at the
    // first failure, the rest are removed.
    int32_t takeNames(std::vector<FinishedFile>& files, const std::vector<int>& errors,
                      size_t named = 0) {
        int32_t rc = kVxOK;
        size_t i = 0;
        for (; i < named; ++i)
            remember(files[i].folder);
        for (; i < files.size(); ++i) {
            FinishedFile& f = files[i];
            int err = errors[i];
            if (err == 0 && !takeFinalName(f)) err = errno;
            if (err != 0) {
                const char* shown = f.shown.empty() ? f.leaf.c_str() : f.shown.c_str();
                if (err == EEXIST)
                    noteFailure(shown, "a file of this name appeared meanwhile; it was kept");
                else if (err == ECANCELED)
                    noteFailure(shown, "a file of this name appeared meanwhile; it was kept, "
                                       "and the extracted one was not written");
                else
                    noteFailure(shown, err);
                rc = err == ECANCELED ? kVxErrCancelled : kVxErrWrite;
                break;
            }
            remember(f.folder);
        }
        for (; i < files.size(); ++i)
            removeFinished(files[i]);
        return rc;
    }

    static std::vector<Device> devicesOf(std::vector<FinishedFile>& files) {
        std::vector<Device> devices(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            devices[i].known = files[i].fd < 0 && files[i].folder->device(&devices[i].id);
        return devices;
    }

    // Each file synced on its own while they are few, else one sync per file system (and a
    // file on its own where that fails). Touches only the files and the descriptors: it may
    // run on a helper.
    static std::vector<int> syncFiles(std::vector<FinishedFile>& files,
                                      const std::vector<Device>& devices) {
        std::vector<int> errors(files.size(), 0);
        std::vector<std::pair<dev_t, bool>> systems; // device, its sync succeeded
        for (size_t i = 0; i < files.size(); ++i) {
            bool whole = false;
            if (devices[i].known) {
                const dev_t device = devices[i].id;
                auto it = std::find_if(systems.begin(), systems.end(),
                                       [&](const auto& s) { return s.first == device; });
                if (it == systems.end())
                    it =
                        systems.insert(systems.end(), {device, syncfs(files[i].folder->fd()) == 0});
                whole = it->second;
            }
            if (!whole) errors[i] = syncOne(files[i]);
        }
        return errors;
    }

    static int syncOne(FinishedFile& f) {
        if (f.fd < 0)
            f.fd = openat(f.folder->fd(), f.temp.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (f.fd < 0) return errno ? errno : EIO;
        const int err = fsync(f.fd) == 0 ? 0 : (errno ? errno : EIO);
        close(f.fd);
        f.fd = -1;
        return err;
    }

    // The folders renamed into, once each.
    void remember(const Folder& folder) {
        for (const Folder& known : m_renamedIn)
            if (known == folder) return;
        m_renamedIn.push_back(folder);
    }

    std::vector<FinishedFile> m_files;
    uint64_t m_bytes = 0;
    std::shared_ptr<SyncingBatch> m_syncing;
    std::vector<Folder> m_renamedIn;
};

Waiting g_waiting;

void dropHeld() {
    sfree(g_held.bytes);
    g_held.bytes = nullptr;
    g_held.length = 0;
    g_held.target.clear();
    g_held.held = false;
}

// The umask as read once per archive opened for reading: reading it costs an open, a read and
// a close of the process status, which per extracted file weighed more than the file itself.
mode_t g_umask = 0;
bool g_umaskKnown = false;

// Mode of a new file: what a plain create gives it.
mode_t newFileMode() {
    if (!g_umaskKnown) {
        g_umask = currentUmask();
        g_umaskKnown = true;
    }
    return 0644 & ~g_umask;
}

struct HeldFolder {
    std::string path;
    dev_t device;
    ino_t inode;
    mode_t mode;
    bool owner = false;
    uid_t uid = 0;
    gid_t gid = 0;
    struct timespec times[2];
};

std::vector<HeldFolder> g_folders;

size_t depthOf(const std::string& path) {
    return size_t(std::count(path.begin(), path.end(), '/'));
}

// Sets the held fork on the regular file at the landed name; false when that fails.
bool setOnExisting(const Landing& at) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = openat(at.dirfd, at.leaf.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = openat(at.dirfd, at.leaf.c_str(), O_WRONLY | flags);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              writeResourceFork(fd, g_held.bytes, g_held.length) == 0;
    close(fd);
    return ok;
}

// Makes a new empty file at the landed name that carries the held fork.
bool setOnNewFile(const Landing& at) {
    TempFile file;
    if (!file.create(at.dirfd, at.leaf)) return false;
    return writeResourceFork(file.descriptor(), g_held.bytes, g_held.length) == 0 &&
           fchmod(file.descriptor(), newFileMode()) == 0 && file.commit();
}

} // namespace

mode_t extractedMode(uint16_t stored) {
    if (restoresOwners()) return stored & 07777;
    if (!g_umaskKnown) {
        g_umask = currentUmask();
        g_umaskKnown = true;
    }
    return stored & 0777 & ~g_umask;
}

bool restoresOwners() {
    return geteuid() == 0;
}

void holdFolder(const Landing& at, const char* path, const EntryTimes& times,
                const uint8_t* catalog) {
    const int fd = openat(at.dirfd, at.leaf.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    // Until the end the folder stays open to its owner, whatever its stored mode.
    if (known && (st.st_mode & S_IRWXU) != S_IRWXU)
        (void)fchmod(fd, (st.st_mode | S_IRWXU) & 07777);
    close(fd);
    if (!known) return;
    HeldFolder f;
    f.path = path;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.mode = extractedMode(uint16_t(0777));
    f.times[0] = {0, UTIME_OMIT};
    f.times[1] = {0, UTIME_OMIT};
    if (times.apply) {
        f.times[0] = {time_t(times.access), 0};
        f.times[1] = {time_t(times.modification), 0};
    }
    if (catalog) {
        if (const uint16_t stored = catalogModeOf(catalog); stored != 0)
            f.mode = extractedMode(stored);
        catalogTimes(catalog, f.times);
        f.owner = restoresOwners();
        catalogOwnerOf(catalog, &f.uid, &f.gid);
    }
    g_folders.push_back(std::move(f));
}

void finishFolders() {
    if (g_folders.empty()) return;
    (void)g_waiting.settle(); // files renamed into a folder would change its dates
    std::stable_sort(
        g_folders.begin(), g_folders.end(),
        [](const HeldFolder& a, const HeldFolder& b) { return depthOf(a.path) > depthOf(b.path); });
    for (const HeldFolder& f : g_folders) {
        Landing at;
        if (landEntry(f.path.c_str(), false, at) != kVxOK) continue;
        const int fd = openat(at.dirfd, at.leaf.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode) {
            // Before the mode: a change of owner clears set-id bits. An owner that cannot be
            // given leaves the folder the extracting user's, as tar does.
            if (f.owner && fchown(fd, f.uid, f.gid) != 0) {
            }
            (void)fchmod(fd, f.mode);
            if (f.times[0].tv_nsec != UTIME_OMIT || f.times[1].tv_nsec != UTIME_OMIT)
                (void)futimens(fd, f.times);
        }
        close(fd);
    }
    g_folders.clear();
    forgetLandings();
}

int32_t checkDestination(const Landing& at, struct stat* existing, bool* exists) {
    *exists = false;
    if (fstatat(at.dirfd, at.leaf.c_str(), existing, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kVxOK : kVxErrOpen;
    *exists = true;
    return S_ISREG(existing->st_mode) ? kVxOK : kVxErrOpen;
}

int32_t ExtractedFile::begin(const Landing& at, const std::string& target) {
    int32_t rc = checkDestination(at, &m_existing, &m_replaces);
    if (rc != 0) {
        noteFailure(target.c_str(), m_replaces ? "something other than a regular file is there"
                                               : std::strerror(errno));
        return rc;
    }
    return create(at, target);
}

int32_t ExtractedFile::beginAbsent(const Landing& at, const std::string& target) {
    m_replaces = false;
    return create(at, target);
}

int32_t ExtractedFile::create(const Landing& at, const std::string& target) {
    if (!m_file.createSettled(at.folder, at.leaf, true, m_replaces)) {
        const int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS) {
            // What cannot be written is the folder: named, with the reason.
            const size_t slash = target.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
            noteFailure(
                folder.empty() ? "/" : folder.c_str(),
                (std::string("no file can be created in this folder: ") + std::strerror(err))
                    .c_str());
        } else {
            noteFailure(target.c_str(), err);
        }
        return kVxErrOpen;
    }
    // Replacing is agreed to only for a file that stood there when the question was settled.
    m_file.allowReplace(m_replaces);
    m_file.setShownName(target);
    m_target = target;
    return kVxOK;
}

namespace {

// Holes are looked for in blocks of this size, aligned in the file.
constexpr uint64_t kHoleBlock = 4096;

bool allZero(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t w[8];
        std::memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

bool writeAllAt(int fd, const uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, off_t(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
        at += uint64_t(w);
    }
    return true;
}

} // namespace

bool ExtractedFile::write(const uint8_t* data, uint32_t n) {
    const int fd = m_file.descriptor();
    if (fd < 0) return false;
    const uint64_t start = m_length;
    m_length += n;
    if (data == zeroPiece(n)) return true; // a hole all through
    // Runs of blocks holding data are written; blocks of zeros stay holes.
    size_t run = 0, runLength = 0;
    auto flush = [&] {
        if (runLength == 0) return true;
        if (!writeAllAt(fd, data + run, runLength, start + run)) return false;
        m_written = start + run + runLength;
        runLength = 0;
        return true;
    };
    for (size_t i = 0; i < n;) {
        const uint64_t at = start + i;
        const size_t block = size_t(std::min<uint64_t>(kHoleBlock - at % kHoleBlock, n - i));
        if (allZero(data + i, block)) {
            if (!flush()) return false;
        } else {
            if (runLength == 0) run = i;
            runLength += block;
        }
        i += block;
    }
    return flush();
}

int32_t ExtractedFile::finish(const EntryTimes& times, const uint8_t* catalog, uint64_t length) {
    const int fd = m_file.descriptor();
    if (fd < 0) return kVxErrWrite;
    // A file that ends in a hole gets its length from a truncation.
    if (m_written < m_length && ftruncate(fd, off_t(m_length)) != 0) return kVxErrWrite;
    // Set first, while the file is still the extracting user's and writable.
    if (resourceForkHeldFor(m_target)) {
        if (writeResourceFork(fd, g_held.bytes, g_held.length) != 0)
            noteLostResourceFork(m_target, lostForkReason(errno, g_held.length));
        dropHeld();
    }
    mode_t mode = newFileMode();
    if (m_replaces) {
        // Refused to an ordinary user replacing another's file: the new file stays the user's.
        if (fchown(fd, m_existing.st_uid, m_existing.st_gid) != 0 && errno != EPERM)
            return kVxErrWrite;
        mode = m_existing.st_mode & 0777; // set-id bits never carry over to new content
    }
    // The catalog information's owner, mode and dates win over the others; each is set once.
    struct timespec t[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (times.apply) {
        t[0] = {time_t(times.access), 0};
        t[1] = {time_t(times.modification), 0};
    }
    if (catalog) {
        if (restoresOwners()) applyCatalogOwner(fd, catalog); // first: it may clear set-id bits
        const uint16_t catalogMode = catalogModeOf(catalog);
        if (catalogMode != 0) mode = extractedMode(catalogMode);
        catalogTimes(catalog, t);
    }
    if (fchmod(fd, mode) != 0) return kVxErrWrite;
    if (t[0].tv_nsec != UTIME_OMIT || t[1].tv_nsec != UTIME_OMIT) (void)futimens(fd, t);
    // A long file starts its way to the disk now, while the next ones are being extracted.
    if (length >= kEarlyWriteback) (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    FinishedFile done;
    if (!m_file.finishLater(&done, g_waiting.keepsDescriptors())) return kVxErrWrite;
    return g_waiting.add(std::move(done), length);
}

int32_t publishWaiting() {
    return g_waiting.publish();
}

void holdResourceFork(const std::string& target, uint8_t* bytes, uint32_t length,
                      const EntryTimes& times) {
    dropHeld();
    g_held.held = true;
    g_held.target = target;
    g_held.bytes = bytes;
    g_held.length = length;
    g_held.times = times;
}

bool resourceForkHeldFor(const std::string& target) {
    return g_held.held && g_held.target == target;
}

void landResourceFork() {
    if (!g_held.held) return;
    // The fork goes onto the file at its destination: any file waiting for that name first.
    const int32_t published = publishWaiting();
    Landing at;
    struct stat st;
    bool exists = false;
    int err = 0;
    bool ok = published == kVxOK &&
              landEntry(g_held.target.c_str(), Archive_bDirStructure != 0, at) == kVxOK &&
              checkDestination(at, &st, &exists) == kVxOK;
    if (ok && !(exists ? setOnExisting(at) : setOnNewFile(at))) {
        err = errno;
        ok = false;
    }
    if (!ok)
        noteLostResourceFork(g_held.target, err ? lostForkReason(err, g_held.length)
                                                : std::string("its file could not be reached"));
    if (ok && g_held.times.apply) {
        struct timespec t[2] = {{time_t(g_held.times.access), 0},
                                {time_t(g_held.times.modification), 0}};
        (void)utimensat(at.dirfd, at.leaf.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    dropHeld();
}

void noteLostResourceFork(const std::string& target, const std::string& reason) {
    leaveOut(target, "its resource fork could not be restored: " + reason);
}

std::string lostForkReason(int error, uint64_t length) {
    if (error == E2BIG || error == ENOSPC || error == ERANGE)
        return "at " + std::to_string(length) +
               " bytes it is larger than this file system lets an extended attribute be";
    if (error == ENOTSUP || error == EOPNOTSUPP)
        return "this file system keeps no user extended attributes";
    return std::strerror(error);
}

void leaveOut(const std::string& name, const std::string& reason) {
    noteFailure(name.c_str(), reason.c_str());
    g_leftOut.emplace_back(name, reason);
}

size_t leftOutCount() {
    return g_leftOut.size();
}

const std::pair<std::string, std::string>* leftOutAt(size_t i) {
    return i < g_leftOut.size() ? &g_leftOut[i] : nullptr;
}

void forgetLeftOut() {
    g_leftOut.clear();
    g_leftOut.shrink_to_fit();
}

bool claimTarget(const std::string& target, int64_t entry) {
    const auto [it, fresh] = g_claimed.emplace(target, entry);
    return fresh || it->second == entry;
}

void beginExtraction() {}

int32_t settleExtracted(int32_t rc) {
    // Files already complete are published even when the call failed or was cancelled.
    const int32_t settled = g_waiting.settle();
    forgetLandings();
    return rc == kVxOK ? settled : rc;
}

int32_t endExtraction(int32_t rc) {
    rc = settleExtracted(rc);
    if (rc == kVxOK)
        landResourceFork();
    else
        dropHeld();
    forgetLandings();
    return rc;
}

void resetExtraction() {
    (void)g_waiting.settle();
    g_folders.clear();
    g_claimed.clear();
    forgetLandings();
    dropHeld();
    g_umaskKnown = false;
}

} // namespace vx
