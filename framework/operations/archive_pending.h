// TEMPORARY until the engine branch lands.
#pragma once
#include <cstdint>
extern "C" {
int32_t ArchiveAbandon(void);
int32_t ArchiveVerify(void);
}
