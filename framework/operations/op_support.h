// Pieces the encrypt, decrypt and delete operations share.
#pragma once

#include "operations/outcome.h"

#include <QStringList>

#include <memory>

class OverwriteDialog;
class Preferences;

namespace ops {

// The shared preference domain.
Preferences& prefs();
// Disk and memory passes from "sdOverwriteHD" and "sdOverwriteMem".
void setPasses();
// One second of the run loop (notifications arrive through it), or a plain second's sleep in a
// program without one.
void runLoopOneSecond();

// The caller's 256-byte secure block for a passphrase, scrubbed and freed by release() or when
// it goes.
class PassphraseBlock {
  public:
    PassphraseBlock();
    ~PassphraseBlock() { release(); }
    PassphraseBlock(const PassphraseBlock&) = delete;
    PassphraseBlock& operator=(const PassphraseBlock&) = delete;
    explicit operator bool() const { return m_block != nullptr; }
    char* data() const { return m_block; }
    void release();

  private:
    char* m_block = nullptr;
};

// Copies a NUL-terminated path into a callback's buffer of VX_CALLBACK_BUFFER bytes; false (and
// an empty buffer) when it does not fit.
bool copyPath(const char* path, char* buffer);
// Runs an overwrite question on path and puts the path to write into newPath: 0 Cancel, 1 Yes,
// 2 Yes to all. A question that cannot be shown answers Cancel.
int askOverwrite(std::unique_ptr<OverwriteDialog> dialog, const char* path, char* newPath);

// Securely deletes the items from the last to the first (contents before their folder): files
// are wiped, folders removed once empty, links removed as links, anything else left. The first
// failure is reported with its alert and ends the deletion.
OperationOutcome secureDeleteItems(const QStringList& items);

} // namespace ops
