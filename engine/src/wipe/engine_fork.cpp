// A fork reference of the engine's file primitives, seen as a wipe target.
#include <cerrno>

#include "archive/forks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

// Does not close on destruction: a fork the caller opened stays the caller's unless a wipe
// ends it.
class EngineFork final : public Fork {
  public:
    explicit EngineFork(int32_t ref) : m_ref(ref) {}

    bool length(int64_t* out) override {
        *out = File_lengthi64(m_ref);
        return *out >= 0;
    }

    bool writeAt(int64_t offset, const uint8_t* data, size_t n) override {
        if (File_lseeki64(m_ref, offset, 0) != offset) return false;
        while (n > 0) {
            const uint32_t piece = n > 0x40000000u ? 0x40000000u : uint32_t(n);
            errno = 0;
            const int32_t done = File_WritePlaintext(m_ref, data, piece);
            if (done <= 0) {
                if (errno == 0) errno = ENOSPC;
                return false;
            }
            data += done;
            n -= size_t(done);
        }
        return true;
    }

    bool flush() override { return File_commit(m_ref) == 0; }
    bool setLength(int64_t n) override { return File_chsize(m_ref, n) == 0; }

    bool close() override {
        if (m_closed) return true;
        m_closed = true;
        return File_Close(m_ref) == 0;
    }

  private:
    int32_t m_ref;
    bool m_closed = false;
};

} // namespace

std::unique_ptr<Fork> adoptEngineFork(int32_t ref) {
    if (File_lengthi64(ref) < 0) return nullptr;
    return std::make_unique<EngineFork>(ref);
}

} // namespace vx::wipe

extern "C" {

int32_t WipeFileHandle(int32_t fork, const char* name, uint32_t blockSize) {
    auto handle = vx::wipe::adoptEngineFork(fork);
    if (!handle) return kVxErrOpen;
    return vx::wipe::overwriteFork(*handle, name, blockSize);
}

int32_t WipeFileSlackHandle(int32_t fork, const char* path, uint32_t blockSize) {
    auto handle = vx::wipe::adoptEngineFork(fork);
    if (!handle) return kVxErrOpen;
    return vx::wipe::overwriteSlackLeased(vx::forkDescriptor(fork), *handle, path ? path : "",
                                          blockSize);
}
}
