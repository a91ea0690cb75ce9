// Data forks read ahead by the helper threads (see the header).
#include "archive/prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive_state.h"
#include "archive/format.h"
#include "archive/piece_codec.h"
#include "archive/pieces.h"
#include "platform/after_fork.h"
#include "platform/catalog.h"
#include "platform/work_pool.h"
#include "vornex/archive.h"
#include "vornex/sdk.h"
#include "vornex/thread_safety.h"

namespace vx {

namespace {

// Pieces in flight: one the caller's thread is storing, the others being read and compressed.
// Each holds up to two secure buffers of a piece. Full-size pieces use the first few slots
// only, so locked memory stays within a few MB; small pieces (small files) may use them all,
// which keeps enough of them ready when a helper is busy with a batch of key schedules.
constexpr size_t kSlots = 16;
constexpr size_t kLargeSlots = 3;
constexpr uint32_t kSmallPiece = 16 * 1024;
// Files are opened in batches: one helper job opens a run of files and reads each small one
// whole into the batch's buffers, so that small files are handed between threads once per
// batch, not once per file. A batch ends at the first file it cannot read whole (that one
// stays open, its pieces read as usual) and gives the rest back to be batched again.
constexpr size_t kBatchFiles = 32;
constexpr uint32_t kBatchBytes = 64 * 1024;
constexpr size_t kBatches = 6;
// Files looked at ahead of the one being added.
constexpr size_t kOpenAhead = kBatches * kBatchFiles;

enum class Stage { Waiting, Opening, Open };

struct Batch;

struct FileJob {
    std::string path;
    uint64_t seq = 0; // its place among all files announced
    Stage stage = Stage::Waiting;
    OpenedFork opened;
    int fd = -1;
    bool sparse = false; // fewer blocks than bytes: holes are looked for, not read
    uint64_t pieces = 0, assigned = 0;
    uint32_t pieceSize = 0, rest = 0;
    int running = 0;                      // jobs of this file on the helpers
    std::atomic<bool> openClaimed{false}; // whoever opens it: a helper or the caller's thread
    bool dropped = false;
    bool inBatch = false;   // its opening is part of a batch job (counted once in flight)
    Batch* batch = nullptr; // holds its one piece, read with its opening, until it ends
    uint8_t inBatchAt = 0;  // where among the batch's pieces (every announced file has a
                            // FileJob: what only a batch needs is kept there)
};
using File = std::shared_ptr<FileJob>;

// Buffers of one batch job: the plain bytes of its small files one after the other, and
// their compressed forms. Secure blocks, sized and released on the caller's thread.
struct Batch {
    uint8_t* plain = nullptr;
    uint8_t* packed = nullptr;
    uint32_t packedRoom = 0;
    // The job while it runs, and each file whose piece it holds, until that file ends.
    size_t users = 0;
    std::vector<File> files;        // the job's files, in order (the job's own copy)
    ReadyPiece pieces[kBatchFiles]; // of files read whole, by their place in files
    bool compress = false;
    // Set by the helper that starts the job, or by the caller's thread calling it off.
    std::shared_ptr<std::atomic<bool>> claimed;
};

// Looks for the index at a run of announced files, by one helper job; the job's own copy of
// their paths and their results. Entries are claimed one by one (the caller's thread takes
// one no helper has reached rather than wait); done is set under the lock.
constexpr size_t kLookFiles = 32;
constexpr size_t kLookJobs = 8; // runs looked at ahead of the index
struct LookJob {
    uint64_t firstSeq = 0;
    std::vector<std::string> paths;
    std::unique_ptr<std::atomic<bool>[]> claimed;
    std::vector<LookedFile> results;
    std::vector<char> done;
    std::atomic<bool> started{false}; // by a helper, or called off
};

enum class SlotState { Free, Busy, Ready, Taken };

struct Slot {
    uint8_t* plain = nullptr; // secure blocks, sized and released on the caller's thread
    uint8_t* packed = nullptr;
    SlotState state = SlotState::Free;
    // Set by whoever runs the slot's job: a helper, or the caller's thread when it would
    // otherwise wait for a job no helper has started.
    std::shared_ptr<std::atomic<bool>> claimed;
    bool compress = false;
    File file;
    uint64_t piece = 0;
    uint32_t n = 0;
    ReadyPiece result;
};

struct Prefetch {
    Mutex mutex;
    std::condition_variable changed;
    std::deque<File> files VX_GUARDED_BY(mutex); // announced and not yet begun, in order
    // How often each path is among files: an add asks, and a walk of thousands of announced
    // files per add would cost more than the files.
    std::unordered_map<std::string, size_t> announced VX_GUARDED_BY(mutex);
    File current VX_GUARDED_BY(mutex); // the fork being added
    Slot slots[kSlots] VX_GUARDED_BY(mutex);
    Batch batches[kBatches] VX_GUARDED_BY(mutex);
    size_t inFlight VX_GUARDED_BY(mutex) = 0; // jobs posted and not finished
    bool compress VX_GUARDED_BY(mutex) = false;
    // Where plan starts looking among the announced files (by seq): before openFrom none is
    // waiting to be opened, before pieceFrom every one is open with all its pieces handed out.
    // plan runs on every take and release; walking every file in reach each time cost more
    // than a small file's own work.
    uint64_t nextSeq VX_GUARDED_BY(mutex) = 0;
    // The index's looks: jobs posted, oldest first; the next file to look at (by seq), and the
    // first not yet given to a job.
    std::deque<std::shared_ptr<LookJob>> looks VX_GUARDED_BY(mutex);
    uint64_t lookNext VX_GUARDED_BY(mutex) = 0;
    bool holdReading VX_GUARDED_BY(mutex) = false; // until the index is written
    uint64_t lookPosted VX_GUARDED_BY(mutex) = 0;
    uint64_t openFrom VX_GUARDED_BY(mutex) = 0;
    uint64_t pieceFrom VX_GUARDED_BY(mutex) = 0;
};

void forgetAfterFork();

Prefetch& state() {
    static auto* p = [] {
        resetAfterFork(forgetAfterFork);
        return new Prefetch; // helpers may still hold it at exit
    }();
    return *p;
}

// A child of fork() has none of the helpers: work they had in hand will never end there. Its
// buffers stay, ready for reuse. The child has one thread: no lock is taken.
void forgetAfterFork() VX_NO_THREAD_SAFETY_ANALYSIS {
    Prefetch& p = state();
    new (&p.mutex) Mutex;
    new (&p.changed) std::condition_variable;
    for (const File& f : p.files)
        if (f->fd >= 0) close(f->fd);
    p.files.clear();
    p.announced.clear();
    if (p.current && p.current->fd >= 0) close(p.current->fd);
    p.current.reset();
    for (Slot& s : p.slots) {
        s.state = SlotState::Free;
        s.file.reset();
    }
    for (Batch& b : p.batches) {
        b.users = 0;
        b.files.clear();
    }
    p.looks.clear();
    p.inFlight = 0;
}

// Takes the first n announced files off the list (they have been begun or dropped).
void forget(Prefetch& p, size_t n) VX_REQUIRES(p.mutex) {
    for (size_t i = 0; i < n; ++i) {
        auto it = p.announced.find(p.files[i]->path);
        if (it != p.announced.end() && --it->second == 0) p.announced.erase(it);
    }
    p.files.erase(p.files.begin(), p.files.begin() + ptrdiff_t(n));
}

void closeIfIdle(FileJob& f) {
    if (f.running == 0 && f.fd >= 0) {
        close(f.fd);
        f.fd = -1;
    }
}

// Opens a file: what File_Open checks, and the facts the record needs. fd: -1 when it failed.
OpenedFork openFile(const std::string& path, int& fd, bool& sparse) {
    OpenedFork o;
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    sparse = false;
    if (fd < 0) {
        o.error = errno;
    } else {
        struct statx sx;
        if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                  &sx) != 0) {
            o.error = errno;
        } else if (S_ISDIR(sx.stx_mode)) {
            o.error = EISDIR;
            o.folder = true;
        } else if (!S_ISREG(sx.stx_mode)) {
            o.error = ENXIO;
        } else if (fcntl(fd, F_SETFL, 0) != 0) { // no longer non-blocking: it is a file
            o.error = errno;
        } else {
            o.length = sx.stx_size;
            o.identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            o.identity.inode = sx.stx_ino;
            o.identity.size = int64_t(sx.stx_size);
            o.identity.mtimeNs = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
            o.identity.ctimeNs = int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
            o.atime = dateField(sx.stx_atime.tv_sec);
            o.mtime = dateField(sx.stx_mtime.tv_sec);
            catalogFromStatx(sx, o.catalog);
            o.haveCatalog = true;
            const ssize_t res = fgetxattr(fd, VX_RESOURCE_FORK_XATTR, nullptr, 0);
            o.resourceLength = res > 0 ? uint32_t(res) : 0;
            sparse = (sx.stx_mask & STATX_BLOCKS) && sx.stx_blocks * 512 < sx.stx_size;
        }
        if (o.error != 0) {
            close(fd);
            fd = -1;
        }
    }
    return o;
}

// Records an opening done outside the lock (its job's own count in flight is the caller's).
void opened(FileJob& file, const OpenedFork& o, int fd, bool sparse) {
    file.opened = o;
    file.fd = fd;
    file.sparse = sparse;
    const PieceCut cut = cutPieces(o.length);
    file.pieceSize = cut.size;
    file.rest = cut.rest;
    file.pieces = cut.count + (cut.rest > 0 ? 1 : 0);
    file.stage = Stage::Open;
    --file.running;
    if (file.dropped) closeIfIdle(file);
}

// Opens one file on its own, on a helper or on the caller's thread.
void openJob(const File& file) {
    int fd;
    bool sparse;
    const OpenedFork o = openFile(file->path, fd, sparse);
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    opened(*file, o, fd, sparse);
    if (!file->inBatch) --p.inFlight;
    p.changed.notify_all();
}

// True when [offset, offset + n) of a sparse file is one hole.
bool wholeHole(int fd, uint64_t offset, uint32_t n) {
    const off_t data = lseek(fd, off_t(offset), SEEK_DATA);
    if (data < 0) return errno == ENXIO; // no data after offset
    return uint64_t(data) >= offset + n;
}

// Reads piece k (n bytes at offset) into plain and, when compressing or for a hole, its
// compressed form into packed (packRoom(n) bytes), with their checksums.
ReadyPiece fillPiece(int fd, bool sparse, uint64_t offset, uint32_t n, bool compress,
                     uint8_t* plain, uint8_t* packedOut) {
    ReadyPiece r;
    const bool hole = sparse && wholeHole(fd, offset, n);
    if (hole) {
        std::memset(plain, 0, n);
    } else {
        uint32_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd, plain + done, n - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += uint32_t(got);
        }
        if (done < n) r.status = kVxErrCorrupt; // the file shrank while being read
    }
    r.plain = plain;
    if ((compress || hole) && r.status == 0) {
        int64_t packed = 0;
        const uint8_t* zeros = nullptr;
        uint32_t zerosLength = 0;
        if (hole && packedZeros(n, &zeros, &zerosLength)) {
            std::memcpy(packedOut, zeros, zerosLength);
            packed = zerosLength;
            r.hole = zerosLength > 0;
        } else if (compress) {
            packed = packPiece(plain, n, packedOut);
        }
        if (packed < 0) r.status = kVxErrMemory;
        if (packed > 0) {
            r.packed = packedOut;
            r.packedLength = uint32_t(packed);
            r.packedSum = memcrc(r.packed, r.packedLength);
        }
    }
    if (r.status == 0 && r.packed == nullptr) r.plainSum = memcrc(r.plain, n);
    return r;
}

// Reads (and compresses) one piece on a helper.
void pieceJob(Slot* slot, const File& file, uint64_t k, uint32_t n, bool compress) {
    const ReadyPiece r = fillPiece(file->fd, file->sparse, k * file->pieceSize, n, compress,
                                   slot->plain, slot->packed);
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    --file->running;
    if (file->dropped) {
        slot->state = SlotState::Free;
        slot->file.reset();
        closeIfIdle(*file);
    } else {
        slot->result = r;
        slot->state = SlotState::Ready;
    }
    --p.inFlight;
    p.changed.notify_all();
}

std::atomic<BatchSeam> g_batchSeam{nullptr};

void atSeam(const std::string& path, int moment) {
    if (BatchSeam seam = g_batchSeam.load()) seam(path.c_str(), moment);
}

// A batch's job or one of its files is done with the batch: the last one frees it for reuse.
void leaveBatch(Batch& b) {
    if (--b.users == 0) b.files.clear();
}

// Opens the files of a batch in turn, and reads each small one whole into the batch's
// buffers and closes it again. Ends after the first file that is to be read in pieces (it
// stays open); the files after it go back to be batched anew. A file someone else claimed
// (the caller's thread, which did not wait, or a drop) is passed over.
void batchJob(Batch* batch) {
    Prefetch& p = state();
    uint32_t used = 0, packedUsed = 0;
    size_t i = 0;
    bool ended = false;
    while (!ended && i < batch->files.size()) {
        FileJob& f = *batch->files[i++];
        if (f.openClaimed.exchange(true)) continue;
        atSeam(f.path, 0);
        int fd;
        bool sparse;
        const OpenedFork o = openFile(f.path, fd, sparse);
        atSeam(f.path, 1);
        const uint32_t n = uint32_t(std::min<uint64_t>(o.length, kSmallPiece + 1));
        const bool whole = fd >= 0 && !sparse && o.length <= kSmallPiece &&
                           used + n <= kBatchBytes && packedUsed + packRoom(n) <= batch->packedRoom;
        ReadyPiece r;
        if (whole && n > 0)
            r = fillPiece(fd, false, 0, n, batch->compress, batch->plain + used,
                          batch->packed + packedUsed);
        if (whole) {
            close(fd);
            fd = -1;
        }
        ended = fd >= 0;
        MutexLock hold(p.mutex);
        opened(f, o, fd, sparse);
        if (whole && !f.dropped) {
            f.assigned = f.pieces;
            if (n > 0) {
                batch->pieces[i - 1] = r;
                f.inBatchAt = uint8_t(i - 1);
                f.batch = batch;
                ++batch->users;
                used += n;
                packedUsed += packRoom(n);
            }
        }
        p.changed.notify_all();
    }
    MutexLock hold(p.mutex);
    for (; i < batch->files.size(); ++i) {
        FileJob& f = *batch->files[i];
        if (f.openClaimed.load()) continue; // claimed under the lock: that claimer's now
        p.openFrom = std::min(p.openFrom, f.seq);
        f.stage = Stage::Waiting;
        f.inBatch = false;
        --f.running;
    }
    leaveBatch(*batch);
    --p.inFlight;
    p.changed.notify_all();
}

// A batch with nothing in it, its buffers grown; null when none is free or memory is refused.
Batch* freeBatch(Prefetch& p) VX_REQUIRES(p.mutex) {
    for (Batch& b : p.batches) {
        if (b.users != 0) continue;
        const uint32_t room = packRoom(kBatchBytes) + uint32_t(kBatchFiles) * packRoom(0);
        // Secure blocks come and go on the caller's thread only.
        if (!secureGrow(b.plain, kBatchBytes) || !secureGrow(b.packed, room)) return nullptr;
        b.packedRoom = room;
        return &b;
    }
    return nullptr;
}

void postAll(std::vector<std::function<void()>>& jobs);

// The index's look at one file: opened, looked at and closed.
LookedFile lookAtPath(const char* path) {
    LookedFile l;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return l;
    l.opened = true;
    l.looked = statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                     &l.sx) == 0;
    l.resourceFork =
        l.looked && S_ISREG(l.sx.stx_mode) && fgetxattr(fd, VX_RESOURCE_FORK_XATTR, nullptr, 0) > 0;
    close(fd);
    return l;
}

void lookJob(const std::shared_ptr<LookJob>& job) {
    Prefetch& p = state();
    for (size_t i = 0; i < job->paths.size(); ++i) {
        if (job->claimed[i].exchange(true)) continue;
        const LookedFile l = lookAtPath(job->paths[i].c_str());
        MutexLock hold(p.mutex);
        job->results[i] = l;
        job->done[i] = 1;
        p.changed.notify_all();
    }
    MutexLock hold(p.mutex);
    --p.inFlight;
    p.changed.notify_all();
}

// Keeps kLookJobs runs of announced files being looked at ahead of the index.
void planLooks(Prefetch& p, std::vector<std::function<void()>>& jobs) VX_REQUIRES(p.mutex) {
    const uint64_t front = p.files.empty() ? p.nextSeq : p.files.front()->seq;
    p.lookPosted = std::max(p.lookPosted, front);
    while (p.looks.size() < kLookJobs && p.lookPosted < p.nextSeq) {
        auto job = std::make_shared<LookJob>();
        job->firstSeq = p.lookPosted;
        const size_t from = size_t(p.lookPosted - front);
        const size_t n = std::min(kLookFiles, p.files.size() - from);
        for (size_t i = 0; i < n; ++i)
            job->paths.push_back(p.files[from + i]->path);
        job->claimed.reset(new std::atomic<bool>[n]);
        for (size_t i = 0; i < n; ++i)
            job->claimed[i] = false;
        job->results.resize(n);
        job->done.assign(n, 0);
        p.lookPosted += n;
        p.looks.push_back(job);
        ++p.inFlight;
        jobs.emplace_back([job] {
            if (!job->started.exchange(true)) lookJob(job);
        });
    }
}

// Calls off the looks: entries no helper has reached are claimed, jobs none has started are
// no longer in flight.
void dropLooks(Prefetch& p) VX_REQUIRES(p.mutex) {
    for (const auto& job : p.looks) {
        for (size_t i = 0; i < job->paths.size(); ++i)
            job->claimed[i] = true;
        if (!job->started.exchange(true)) --p.inFlight;
    }
    p.looks.clear();
}

// lookAhead, with the lock held (released while looking here or posting).
bool takeLook(Prefetch& p, const char* path, LookedFile* out) VX_REQUIRES(p.mutex) {
    const uint64_t front = p.files.empty() ? p.nextSeq : p.files.front()->seq;
    p.lookNext = std::max(p.lookNext, front);
    if (p.lookNext >= p.nextSeq || p.files[size_t(p.lookNext - front)]->path != path) return false;
    while (!p.looks.empty() &&
           p.looks.front()->firstSeq + p.looks.front()->paths.size() <= p.lookNext)
        p.looks.pop_front();
    if (p.looks.empty()) p.lookPosted = std::max(p.lookPosted, p.lookNext);
    std::vector<std::function<void()>> jobs;
    planLooks(p, jobs);
    if (!jobs.empty()) {
        p.mutex.unlock();
        postAll(jobs);
        p.mutex.lock();
    }
    const uint64_t seq = p.lookNext++;
    std::shared_ptr<LookJob> job;
    for (const auto& j : p.looks)
        if (j->firstSeq <= seq && seq < j->firstSeq + j->paths.size()) job = j;
    const size_t i = job ? size_t(seq - job->firstSeq) : 0;
    if (!job || !job->claimed[i].exchange(true)) { // no helper has reached it: looked here
        p.mutex.unlock();
        *out = lookAtPath(path);
        p.mutex.lock();
        return true;
    }
    while (!job->done[i])
        p.mutex.wait(p.changed);
    *out = job->results[i];
    return true;
}

// The i-th of the files in reach: the one being added first, then the announced ones.
const File& fileInReach(const Prefetch& p, size_t i) VX_REQUIRES(p.mutex) {
    return p.current ? (i == 0 ? p.current : p.files[i - 1]) : p.files[i];
}

// Hands out the pieces of f as slots free up; false when some are left (for lack of a slot or
// of memory, or f is not open yet), so that no later file gets one first.
bool planPieces(Prefetch& p, const File& f, std::vector<std::function<void()>>& jobs)
    VX_REQUIRES(p.mutex) {
    if (f->stage != Stage::Open) return false;
    if (f->opened.error != 0) return true;
    while (f->assigned < f->pieces) {
        const uint64_t k = f->assigned;
        const uint32_t n = k + 1 == f->pieces && f->rest > 0 ? f->rest : f->pieceSize;
        Slot* slot = nullptr;
        const size_t usable = n <= kSmallPiece ? kSlots : kLargeSlots;
        for (size_t s = 0; s < usable && slot == nullptr; ++s)
            if (p.slots[s].state == SlotState::Free) slot = &p.slots[s];
        if (slot == nullptr) return false;
        // Secure blocks come and go on the caller's thread only.
        if (!secureGrow(slot->plain, n) ||
            ((p.compress || f->sparse) && !secureGrow(slot->packed, packRoom(n))))
            return false; // refused: the caller's take finds it unassigned and says so
        slot->state = SlotState::Busy;
        slot->file = f;
        slot->piece = k;
        slot->n = n;
        ++f->assigned;
        ++f->running;
        ++p.inFlight;
        const bool compress = p.compress;
        auto claimed = std::make_shared<std::atomic<bool>>(false);
        slot->claimed = claimed;
        slot->compress = compress;
        jobs.emplace_back([slot, f, k, n, compress, claimed] {
            if (!claimed->exchange(true)) pieceJob(slot, f, k, n, compress);
        });
    }
    return true;
}

// Hands out work in archive order: openings a few files ahead, then pieces as slots free up,
// never a piece of a later file before every piece of an earlier one. Called with the mutex
// held; the jobs go to the helpers after it is released (without helpers they run at once).
void plan(Prefetch& p, std::vector<std::function<void()>>& jobs) VX_REQUIRES(p.mutex) {
    if (p.holdReading) return; // the caller's thread opens what it needs itself
    // Only files within reach: none further on is opened, so none has pieces to hand out.
    // Walked in place: plan runs on every take and release, and copying the shared pointers
    // of the files in reach cost more than a small file's own work.
    const size_t reach = std::min(p.files.size(), kOpenAhead - (p.current ? 1 : 0));
    const size_t first = p.current ? 1 : 0; // where the announced files start
    const size_t inReach = reach + first;
    const uint64_t front = p.files.empty() ? p.nextSeq : p.files.front()->seq;
    const size_t openSkip =
        size_t(std::min<uint64_t>(p.openFrom - std::min(p.openFrom, front), reach));
    const bool currentWaits = p.current && p.current->stage == Stage::Waiting;
    for (size_t i = currentWaits ? 0 : first + openSkip; i < inReach; ++i) {
        if (fileInReach(p, i)->stage != Stage::Waiting) continue;
        Batch* batch = freeBatch(p);
        if (batch == nullptr) break; // the caller's thread opens what it needs itself
        batch->compress = p.compress;
        batch->users = 1; // the job
        for (; i < inReach && batch->files.size() < kBatchFiles; ++i) {
            const File& f = fileInReach(p, i);
            if (f->stage != Stage::Waiting) break;
            f->stage = Stage::Opening;
            f->inBatch = true;
            ++f->running;
            batch->files.push_back(f);
        }
        --i;
        ++p.inFlight;
        auto claimed = std::make_shared<std::atomic<bool>>(false);
        batch->claimed = claimed;
        jobs.emplace_back([batch, claimed] {
            if (!claimed->exchange(true)) batchJob(batch);
        });
    }
    size_t k = openSkip;
    while (k < reach && p.files[k]->stage != Stage::Waiting)
        ++k;
    p.openFrom = front + k;
    // Pieces: the one being added first, then the announced files from where every one
    // before has all of its own.
    if (p.current && !planPieces(p, p.current, jobs)) return;
    k = size_t(std::min<uint64_t>(p.pieceFrom - std::min(p.pieceFrom, front), reach));
    while (k < reach && planPieces(p, p.files[k], jobs))
        ++k;
    p.pieceFrom = front + k;
}

void postAll(std::vector<std::function<void()>>& jobs) {
    for (auto& job : jobs)
        workPool().post(std::move(job));
    jobs.clear();
}

// Plans with the mutex held, posts without it, and takes it again.
void replan(Prefetch& p) VX_REQUIRES(p.mutex) {
    std::vector<std::function<void()>> jobs;
    plan(p, jobs);
    if (jobs.empty()) return;
    p.mutex.unlock();
    postAll(jobs);
    p.mutex.lock();
}

// Waits until f is open, opening it on this thread when no helper has started to.
void awaitOpening(Prefetch& p, const File& f) VX_REQUIRES(p.mutex) {
    for (;;) {
        replan(p);
        if (f->stage == Stage::Open) return;
        if (f->stage == Stage::Waiting) { // no batch could be had for it
            f->stage = Stage::Opening;
            f->inBatch = false;
            ++f->running;
            ++p.inFlight;
        }
        if (f->stage == Stage::Opening && !f->openClaimed.exchange(true)) {
            p.mutex.unlock();
            openJob(f);
            p.mutex.lock();
            continue;
        }
        p.mutex.wait(p.changed);
    }
}

// Its jobs no helper has started are called off; those running finish and find it dropped.
void drop(Prefetch& p, const File& f) VX_REQUIRES(p.mutex) {
    f->dropped = true;
    if (f->stage == Stage::Opening && !f->openClaimed.exchange(true)) {
        --f->running;
        if (!f->inBatch) --p.inFlight;
    }
    if (f->batch != nullptr) {
        leaveBatch(*f->batch);
        f->batch = nullptr;
    }
    for (Slot& s : p.slots) {
        if (s.file != f) continue;
        const bool unstarted = s.state == SlotState::Busy && !s.claimed->exchange(true);
        if (unstarted) {
            --f->running;
            --p.inFlight;
        }
        if (unstarted || s.state == SlotState::Ready || s.state == SlotState::Taken) {
            s.state = SlotState::Free;
            s.file.reset();
        }
    }
    closeIfIdle(*f);
}

} // namespace

void expectFiles(const char* const* paths, size_t n, bool compress, bool indexFirst) {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    p.compress = compress;
    p.holdReading = indexFirst;
    for (size_t i = 0; i < n; ++i) {
        if (paths[i] == nullptr) continue;
        auto f = std::make_shared<FileJob>();
        f->path = paths[i];
        f->seq = p.nextSeq++;
        ++p.announced[f->path];
        p.files.push_back(std::move(f));
    }
    replan(p);
}

void setBatchSeam(BatchSeam seam) {
    g_batchSeam = seam;
}

LookedFile lookAt(const char* path) {
    return lookAtPath(path);
}

bool lookAhead(const char* path, LookedFile* out) {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    return takeLook(p, path, out);
}

void readAhead() {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    if (!p.holdReading) return;
    p.holdReading = false;
    replan(p);
}

bool isExpected(const char* path) {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    return p.announced.count(path) > 0;
}

const OpenedFork& beginFork(const char* path) {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    if (p.current && p.current->path == path && !p.current->dropped) {
        // Begun already, within the same add (a look for its resource fork, or for a folder).
    } else if (p.current) {
        drop(p, p.current);
        p.current.reset();
    }
    if (p.current) {
        const File current = p.current;
        awaitOpening(p, current);
        return current->opened;
    }
    auto it = std::find_if(p.files.begin(), p.files.end(),
                           [&](const File& f) { return f->path == path; });
    if (it == p.files.end()) {
        // Not announced: the caller has left its announcement, which is dropped so that its
        // pieces do not hold the buffers this file needs.
        for (const File& f : p.files)
            drop(p, f);
        p.files.clear();
        p.announced.clear();
        dropLooks(p);
        auto f = std::make_shared<FileJob>();
        f->path = path;
        p.current = std::move(f);
    } else {
        // Files announced before it and not added are not going to be.
        for (auto skipped = p.files.begin(); skipped != it; ++skipped)
            drop(p, *skipped);
        p.current = *it;
        forget(p, size_t(it - p.files.begin()) + 1);
    }
    const File current = p.current;
    awaitOpening(p, current);
    return current->opened;
}

ReadyPiece takePiece(uint64_t k, uint32_t n) {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    const File current = p.current;
    ReadyPiece failed;
    failed.status = kVxErrMemory;
    if (!current) return failed;
    if (current->batch != nullptr) { // read whole with its opening
        ReadyPiece r = current->batch->pieces[current->inBatchAt];
        if (k != 0 || n != current->opened.length) r.status = kVxErrCorrupt;
        return r;
    }
    for (;;) {
        replan(p);
        Slot* slot = nullptr;
        bool piecesAtWork = false; // only a piece job ending frees a slot
        for (Slot& s : p.slots) {
            if (s.file == current && s.piece == k) slot = &s;
            piecesAtWork = piecesAtWork || s.state == SlotState::Busy;
        }
        if (slot == nullptr && current->assigned <= k && !piecesAtWork)
            return failed; // its buffer could not be had
        if (slot && slot->state == SlotState::Ready) {
            slot->state = SlotState::Taken;
            if (slot->n != n) slot->result.status = kVxErrCorrupt;
            return slot->result;
        }
        if (slot && slot->state == SlotState::Busy && !slot->claimed->exchange(true)) {
            // Still queued behind other work: done here rather than waited for.
            const uint32_t pieceLength = slot->n;
            const bool compress = slot->compress;
            p.mutex.unlock();
            pieceJob(slot, current, k, pieceLength, compress);
            p.mutex.lock();
            continue;
        }
        p.mutex.wait(p.changed);
    }
}

void releasePiece() {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    for (Slot& s : p.slots) {
        if (s.state == SlotState::Taken) {
            s.state = SlotState::Free;
            s.file.reset();
        }
    }
    replan(p);
}

void endFork() {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    if (!p.current) return;
    drop(p, p.current);
    p.current.reset();
    replan(p);
}

void dropExpected() {
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    if (p.current) drop(p, p.current);
    p.current.reset();
    for (const File& f : p.files)
        drop(p, f);
    p.files.clear();
    p.announced.clear();
    dropLooks(p);
    p.holdReading = false;
    // Batch jobs no helper has started are called off: their files were all dropped above.
    for (Batch& b : p.batches) {
        if (b.users == 0 || !b.claimed || b.claimed->exchange(true)) continue;
        leaveBatch(b);
        --p.inFlight;
    }
    while (p.inFlight != 0)
        p.mutex.wait(p.changed);
    for (Slot& s : p.slots) {
        s.state = SlotState::Free;
        s.file.reset();
    }
    for (Batch& b : p.batches) {
        b.users = 0;
        b.files.clear();
    }
}

void releasePrefetch() {
    dropExpected();
    Prefetch& p = state();
    MutexLock hold(p.mutex);
    for (Slot& s : p.slots) {
        sfree(s.plain);
        sfree(s.packed);
        s.plain = s.packed = nullptr;
    }
    for (Batch& b : p.batches) {
        sfree(b.plain);
        sfree(b.packed);
        b.plain = b.packed = nullptr;
    }
}

} // namespace vx
