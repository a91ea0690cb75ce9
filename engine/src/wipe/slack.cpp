// Slack wiping: the bytes between the end of a file and the end of its last block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_state.h"
#include "platform/volume.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {

int32_t overwriteSlack(Fork& fork, const char* path, uint32_t blockSize) {
    struct timespec before[2];
    const bool haveTimes = fork.times(path, before);

    int64_t length = 0;
    if (!fork.length(&length)) {
        fork.close();
        return kVxErrWrite;
    }
    const uint32_t slack = blockSize == 0 || !fork.occupiesBlocks()
                               ? 0
                               : uint32_t((blockSize - length % blockSize) % blockSize);
    if (slack == 0) {
        fork.close();
        return kVxOK;
    }

    auto* grown = static_cast<uint8_t*>(srealloc(Wipe_buffer, slack));
    if (grown == nullptr) return kVxErrMemory;
    Wipe_buffer = grown;

    bool written = true;
    for (int32_t pass = 0; pass < Wipe_nDiskPasses && written; ++pass) {
        fillPattern(Wipe_buffer, slack, pass);
        written = fork.writeAt(length, Wipe_buffer, slack) && fork.flush();
    }
    if (!fork.setLength(length)) return kVxErrResize;
    if (haveTimes) fork.setTimes(path, before);
    fork.close();
    // Slack that could not be overwritten is not reported as wiped.
    return written ? kVxOK : kVxErrWrite;
}

} // namespace vx::wipe

extern "C" {

int32_t WipeFileSlack(const char* path) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    // Only a regular file reached without a link is opened; anything else is left as it is.
    struct stat st;
    int32_t status = kVxOK;
    const int fd = vx::wipe::openRegularFile(path, &st, &status);
    if (fd < 0) return status;
    auto data = vx::wipe::dataForkOf(fd);
    const uint32_t blockSize = vx::volume::blockSizeOfOpen(fd, &status);
    if (status != kVxOK) return status;
    // Only the file's bytes have slack: the resource-fork attribute has no block tail.
    return vx::wipe::overwriteSlack(*data, path, blockSize);
}
}
