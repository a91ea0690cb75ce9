// Whether a browser is using a profile. A browser's databases are edited only while it is not
// running: it keeps them open, holds copies of their rows in memory and would write them back.
#pragma once

#include <QByteArray>

#include <set>
#include <utility>

#include <sys/types.h>

namespace history {

// The regular files other processes have open, gathered from /proc when first asked, once per
// clearing. Processes of other users are seen only when this process may look at them.
class OpenFiles {
  public:
    bool isOpen(const QByteArray& path);

  private:
    void scan();
    bool m_scanned = false;
    std::set<std::pair<dev_t, ino_t>> m_files;
};

// Firefox's profile lock: the link "lock" to "address:+pid" while Firefox runs, and the fcntl
// lock it holds on ".parentlock" (a file that stays after Firefox ends).
bool firefoxLocked(const QByteArray& profile);

// The lock of a Chromium-family browser in its user-data folder: the link "SingletonLock" to
// "host-pid". A link left by a process of this host that no longer exists is stale.
bool chromiumLocked(const QByteArray& userData);

} // namespace history
