// Extracted files appear whole or not at all. A data fork is written to a temporary file beside
// its destination and renamed over it once complete; a failed extraction never truncates or
// changes the file that stood there. A resource fork (an extended attribute, which a rename
// would leave behind on the old file) waits in memory for the data fork of its destination.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>

#include "archive/extract_path.h"
#include "archive/temp_file.h"

namespace vx {

struct EntryTimes {
    bool apply = false;
    uint32_t access = 0, modification = 0;
};

// What stands at a landed name: nothing, or a regular file (*existing). Anything else (folder,
// link, FIFO, socket, device) is a name that cannot be written: code 1, nothing is opened.
int32_t checkDestination(const Landing& at, struct stat* existing, bool* exists);

// A data fork on its way to its destination.
class ExtractedFile {
  public:
    // Creates the temporary file beside the landed name; 1 when it cannot be created.
    int32_t begin(const Landing& at, const std::string& target);
    // The same, for a name just seen free: it is not looked up again (a name taken meanwhile
    // is still never replaced: the file then only takes it while it is free).
    int32_t beginAbsent(const Landing& at, const std::string& target);
    // Appends n bytes. Whole blocks of zeros are left as holes (skipped, not written), so a
    // sparse file comes back sparse. False when a write fails.
    bool write(const uint8_t* data, uint32_t n);
    // Gives the complete file the resource fork held for its destination, a mode and owner
    // (the permissions and owner of the file it replaces, else the ordinary mode), its times
    // and catalog information, and hands it to the files waiting for their names (see
    // publishWaiting): it is synced and renamed over its destination with them. 17 when that
    // fails: the temporary file is removed and the destination left as it was.
    int32_t finish(const EntryTimes& times, const uint8_t* catalog, uint64_t length);
    void discard() { m_file.discard(); }

  private:
    TempFile m_file;
    std::string m_target;
    int32_t create(const Landing& at, const std::string& target);
    bool m_replaces = false;
    struct stat m_existing {};
    uint64_t m_length = 0;  // bytes appended so far
    uint64_t m_written = 0; // end of the last bytes actually written
};

// Complete extracted files wait, closed under their temporary names, until one sync of their
// file system makes all of them durable; then each is renamed over its destination, in the
// order they were finished. A sync per file would cost a journal commit each. This publishes
// the waiting files now: 17 when one cannot be synced or renamed (it and those after it are
// removed, their destinations left as they were).
int32_t publishWaiting();

// Takes over a resource fork's bytes (a secure block) for target until the data fork of the
// same destination takes them, or the extraction call ends.
void holdResourceFork(const std::string& target, uint8_t* bytes, uint32_t length,
                      const EntryTimes& times);
bool resourceForkHeldFor(const std::string& target);
// Stores a held resource fork that no data fork took: on the file now at its destination (one
// attribute change, atomic), or on a new empty file made there through a temporary file.
void landResourceFork();

// A resource fork that could not be stored (the data fork came back): the file is named among
// the members left out, with the reason.
void noteLostResourceFork(const std::string& target, const std::string& reason);
// The reason a resource fork of length bytes could not be stored, from the error of its write.
std::string lostForkReason(int error, uint64_t length);

// Members an extraction went on without, each named with the reason (ArchiveLeftOut...); kept
// until the next archive is opened for reading.
void leaveOut(const std::string& name, const std::string& reason);
size_t leftOutCount();
const std::pair<std::string, std::string>* leftOutAt(size_t i);
void forgetLeftOut();

// Claims target for entry (an index, or any number unique to a call without one): false when
// another entry of the open archive already took that name in this extraction.
bool claimTarget(const std::string& target, int64_t entry);

// Starts an extraction call, and ends it: the waiting files are published and their names
// synced (a failure there turns success into 17); on success a held resource fork is landed
// (one that cannot be is named among the members left out); on failure a held fork is dropped.
void beginExtraction();
int32_t endExtraction(int32_t rc);

// The end of a call that extracts without holding resource forks: the waiting files published
// and their names synced; success becomes 17 when that fails.
int32_t settleExtracted(int32_t rc);

// The mode an extracted item gets from its stored mode, as GNU tar gives it: the superuser gets
// the stored mode whole; anyone else gets it masked by the umask, without set-id or sticky bits.
mode_t extractedMode(uint16_t stored);
// Whether stored owners are restored: for the superuser only.
bool restoresOwners();

// A folder keeps its owner's read, write and search permission while the extraction may still
// put things in it; its stored mode, owner and dates are applied when the extraction ends
// (finishFolders), on a descriptor of the folder found again without following links and
// compared with the one created. catalog may be null.
void holdFolder(const Landing& at, const char* path, const EntryTimes& times,
                const uint8_t* catalog);
// Applies what holdFolder kept, deepest folders first. Needs the reader's destination rules:
// called before they are dropped.
void finishFolders();

// Forgets everything held (reader opened or closed).
void resetExtraction();

} // namespace vx
