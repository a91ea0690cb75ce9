// Files that appear whole or not at all: the bytes go to a hidden temporary file in the
// destination's own folder, which replaces the final name only once it is complete and synced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vx {

// The process's file-creation mask, read without changing it. When it cannot be read, 077:
// a file is then left no more open than its temporary form.
mode_t currentUmask();

class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Anything not published is removed.
    ~TempFile();

    // Creates ".<leaf>.<random>.vxtmp" in the folder dirfd (mode 0600, exclusive, never
    // through a link) and opens it as a fork for writing. The folder descriptor is duplicated;
    // the caller keeps its own. plain: it will hold decrypted data, which is overwritten before
    // the file is removed unpublished. Returns false with errno set.
    bool create(int dirfd, const std::string& leaf, bool plain = false);

    bool active() const { return m_dirfd >= 0; }
    int32_t fork() const { return m_fork; }
    int descriptor() const;
    int folder() const { return m_dirfd; }
    const std::string& name() const { return m_temp; }

    // Syncs the file, closes it, renames it over the final name and syncs the folder. False
    // with errno set when any step fails; the temporary file is then gone, and the final
    // name untouched unless only the folder's sync failed.
    bool commit();

    // Closes and removes the temporary file; the final name is untouched.
    void discard();

  private:
    int m_dirfd = -1;
    int32_t m_fork = -1;
    bool m_plain = false;
    std::string m_leaf, m_temp;
};

} // namespace vx
