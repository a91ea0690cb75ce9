#include "operations/archive_pending.h"
extern "C" {
int32_t ArchiveAbandon(void) {
    return 0;
}
int32_t ArchiveVerify(void) {
    return 0;
}
}
