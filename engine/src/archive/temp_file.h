// Files that appear whole or not at all: the bytes go to a hidden temporary file in the
// destination's own folder, which replaces the final name only once it is complete and synced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The process's file-creation mask, read without changing it. When it cannot be read, 077:
// a file is then left no more open than its temporary form.
mode_t currentUmask();

// An open folder, shared by the entries landing in it and the files waiting there for their
// names; closed when the last holder lets it go.
class FolderHandle {
  public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return m_fd; }
    // The file system the folder is on; false when it cannot be told.
    bool device(dev_t* out);

  private:
    int m_fd;
    bool m_known = false;
    dev_t m_device = 0;
};
using Folder = std::shared_ptr<FolderHandle>;

// A complete temporary file, closed, waiting to be synced and renamed over its final name.
struct FinishedFile {
    Folder folder;
    std::string temp, leaf;
    bool plain = false;   // holds decrypted data: overwritten if it has to be removed
    int fd = -1;          // still open when asked for (closed by whoever ends its wait)
    bool replace = false; // may replace what stands at its name
    std::string shown;    // the final name as the user knows it (questions, messages)
};

// Gives a finished file its final name. Without replace the name is taken only while free
// (renameat2 RENAME_NOREPLACE; where the file system lacks it, a hard link then the temporary
// name's removal; where it has no hard links either, a check just before a plain rename, which
// leaves a moment open). A name taken meanwhile brings the overwrite question again: declined,
// false with ECANCELED; agreed, the file replaces it or goes to the other name chosen. Without
// an overwrite callback, false with EEXIST. The file taken is never lost: on failure the
// temporary file is still there. False with errno set.
bool takeFinalName(FinishedFile& file);

class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Anything not published is removed.
    ~TempFile();

    // Creates ".<leaf>.<random>.vxtmp" in the folder (mode 0600, exclusive, never through a
    // link) and opens it as a fork for writing. The first form duplicates dirfd; the caller
    // keeps its own. plain: it will hold decrypted data, which is overwritten before the file
    // is removed unpublished. Returns false with errno set.
    bool create(int dirfd, const std::string& leaf, bool plain = false);
    bool create(const Folder& folder, const std::string& leaf, bool plain = false);
    // The same, with the final name's replacement settled by the caller (allowReplace): the
    // name is not looked up.
    bool createSettled(const Folder& folder, const std::string& leaf, bool plain, bool replace);

    // Whether the final name may be replaced: by default only when something stood there when
    // the temporary file was created (the caller has dealt with it: asked, or chosen to).
    void allowReplace(bool replace) { m_replace = replace; }
    // The final name as the user knows it, for the question and the messages.
    void setShownName(const std::string& shown) { m_shown = shown; }

    bool active() const { return m_folder != nullptr; }
    int32_t fork() const { return m_fork; }
    int descriptor() const;
    int folder() const { return m_folder ? m_folder->fd() : -1; }
    const std::string& name() const { return m_temp; }

    // Syncs the file, closes it, gives it its final name (takeFinalName) and syncs the
    // folder. False with errno set when any step fails (ECANCELED: the user declined to
    // replace a name taken meanwhile); the temporary file is then gone, and the final name
    // untouched unless only the folder's sync failed.
    bool commit();

    // Hands the complete file over without syncing or renaming it, closed or (keepOpen) with
    // its descriptor; false (and the file removed) when its last bytes cannot be written.
    bool finishLater(FinishedFile* out, bool keepOpen);

    // Closes and removes the temporary file; the final name is untouched.
    void discard();

  private:
    Folder m_folder;
    int32_t m_fork = -1;
    bool m_plain = false;
    bool m_replace = false;
    std::string m_leaf, m_temp, m_shown;
};

// Removes a finished file that will not be published (its data overwritten first when plain),
// and closes its descriptor.
void removeFinished(FinishedFile& file);

} // namespace vx
