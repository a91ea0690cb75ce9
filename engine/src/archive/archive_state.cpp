// Definitions of the archive's process-wide state and the helpers both sides share.
#include "archive/archive_state.h"

#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
int32_t Archive_Out_File = -1;
int32_t Archive_In_File = -1;
int32_t Archive_nAlgorithm = 0;
int32_t Archive_bUseCBC = 0;
int32_t Archive_bFileIndex = 0;
int32_t Archive_bValidateKey = 0;
int32_t Archive_bDirStructure = 0;
int32_t Archive_bRelativePaths = 0;
int32_t Archive_bFileDateTime = 0;
int32_t Archive_bFileAttributes = 0;
int32_t Archive_bHeaderExist = 0;
int32_t Archive_bCompressed = 0;
uint16_t Archive_nMaxKeyLen = 0;
int32_t Archive_nVersion = 0;
uint8_t* Archive_passkey = nullptr;
uint32_t Archive_nKeyLen = 0;
char* Archive_cSourceDir = nullptr;
uint32_t Archive_nDirLen = 0;
int32_t Archive_bFirstWrite = 0;
int32_t Archive_bIsReading = 0;
int32_t Archive_bIsStream = 0;
uint32_t Archive_nOsTag = 0;
uint32_t Archive_nFInfoVer = 0;
uint8_t Archive_ValBegin[8];
uint8_t Archive_ValHash[20];
uint64_t Archive_nHeaderPos = 0;
uint64_t Archive_nFNHeaderLength = 0;
int32_t Archive_nNumFiles = 0;
int32_t Archive_bHaveScanned = 0;
int32_t Archive_bAllowAbsolute = 0;
char** Archive_arrFilename = nullptr;
uint32_t* Archive_arrFilenameLength = nullptr;
uint64_t* Archive_arrFileLength = nullptr;
uint32_t* Archive_arrATime = nullptr;
uint32_t* Archive_arrMTime = nullptr;
uint32_t* Archive_arrAttrib = nullptr;
uint32_t* Archive_arrHeaderExtra = nullptr;
uint32_t* Archive_arrFileExtra = nullptr;
uint32_t* Archive_arrOptions = nullptr;
uint8_t** Archive_arrFileInfo = nullptr;
uint64_t* Archive_arrFilePos = nullptr;
}

namespace vx {

char* secureString(const void* bytes, uint32_t n) {
    if (n == UINT32_MAX) return nullptr;
    auto* s = static_cast<char*>(smalloc(n + 1));
    if (s == nullptr) return nullptr;
    if (n) std::memcpy(s, bytes, n);
    s[n] = '\0';
    return s;
}

int32_t releaseArchive(bool commit) {
    int32_t rc = closeWriter(commit);
    closeReader();
    ScrambleMemory(&Archive_nKeyLen, sizeof Archive_nKeyLen);
    Archive_nKeyLen = 0;
    sfree(Archive_passkey);
    sfree(Archive_cSourceDir);
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_passkey = nullptr;
    Archive_cSourceDir = nullptr;
    Archive_nDirLen = 0;
    Archive_buffer = Archive_newbuf = nullptr;
    Archive_bCompressed = 0;
    KillFileOverwritePermissions();
    return rc;
}

} // namespace vx

extern "C" {

int32_t ArchiveKill(void) {
    // Everything is released whatever the outcome: the passphrase copy never outlives the call.
    return vx::releaseArchive(true);
}

int32_t ArchiveAlgorithm(void) {
    return Archive_nAlgorithm;
}
int32_t ArchiveCBC(void) {
    return Archive_bUseCBC;
}
int32_t ArchiveValidateKey(void) {
    return Archive_bValidateKey;
}
int32_t ArchiveDirStructure(void) {
    return Archive_bDirStructure;
}
int32_t ArchiveRelativePaths(void) {
    return Archive_bRelativePaths;
}
int32_t ArchiveRandomAccess(void) {
    return Archive_bFileIndex;
}
int32_t ArchiveMaxKeyLen(void) {
    return int32_t(int16_t(Archive_nMaxKeyLen));
}

} // extern "C"
