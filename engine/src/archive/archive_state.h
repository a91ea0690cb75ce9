// Process-wide state of the archive writer and reader. Nothing here is exported.
#pragma once

#include <cstdint>
#include <cstring>

#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/sdk.h"

extern "C" {
extern int32_t Archive_Out_File;
extern int32_t Archive_In_File;
extern int32_t Archive_nAlgorithm;
extern int32_t Archive_bUseCBC;
extern int32_t Archive_bFileIndex;
extern int32_t Archive_bValidateKey;
extern int32_t Archive_bDirStructure;
extern int32_t Archive_bRelativePaths;
extern int32_t Archive_bFileDateTime;
extern int32_t Archive_bFileAttributes;
extern int32_t Archive_bHeaderExist;
extern int32_t Archive_bCompressed;
extern uint16_t Archive_nMaxKeyLen;
extern int32_t Archive_nVersion;
extern uint8_t* Archive_passkey;
extern uint32_t Archive_nKeyLen;
extern char* Archive_cSourceDir;
extern uint32_t Archive_nDirLen;
extern int32_t Archive_bFirstWrite;
extern int32_t Archive_bIsReading;
extern int32_t Archive_bIsStream;
extern uint32_t Archive_nOsTag;
extern uint32_t Archive_nFInfoVer;
extern uint8_t Archive_ValBegin[8];
extern uint8_t Archive_ValHash[20];
extern uint64_t Archive_nHeaderPos;
extern uint64_t Archive_nFNHeaderLength;
extern int32_t Archive_nNumFiles;
extern int32_t Archive_bHaveScanned;
extern int32_t Archive_bAllowAbsolute;
extern char** Archive_arrFilename;
extern uint32_t* Archive_arrFilenameLength;
extern uint64_t* Archive_arrFileLength;
extern uint32_t* Archive_arrATime;
extern uint32_t* Archive_arrMTime;
extern uint32_t* Archive_arrAttrib;
extern uint32_t* Archive_arrHeaderExtra;
extern uint32_t* Archive_arrFileExtra;
extern uint32_t* Archive_arrOptions;
extern uint8_t** Archive_arrFileInfo; // per entry: a secure block of 144 bytes, or null
extern uint64_t* Archive_arrFilePos;
}

namespace vx {

// Capacity of a secure block (0 for null).
inline uint32_t secureCapacity(const void* p) {
    if (p == nullptr) return 0;
    uint32_t n;
    std::memcpy(&n, static_cast<const uint8_t*>(p) - 4, sizeof n);
    return n;
}

// Grows a secure block to at least n bytes, keeping its content; false when refused.
template <typename T> bool secureGrow(T*& p, uint32_t n) {
    if (p != nullptr && secureCapacity(p) >= n) return true;
    void* grown = srealloc(p, n ? n : 1);
    if (grown == nullptr) return false;
    p = static_cast<T*>(grown);
    return true;
}

// Element access to tables in secure blocks, whose 4-byte prefix leaves 8-byte elements
// unaligned.
template <typename T> T tableGet(const T* table, int64_t i) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(table) + i * int64_t(sizeof(T)), sizeof v);
    return v;
}
template <typename T, typename V> void tableSet(T* table, int64_t i, V value) {
    T v = value;
    std::memcpy(reinterpret_cast<uint8_t*>(table) + i * int64_t(sizeof(T)), &v, sizeof v);
}

// A secure copy of n bytes with a terminating zero; null when refused.
char* secureString(const void* bytes, uint32_t n);

// On-disk size of a chunk of n plain bytes under the open archive's algorithm.
inline uint32_t encryptedSize(uint32_t n) {
    return GetEncryptedSize(Archive_nAlgorithm, n);
}

// e4 of the open archive: the on-disk size of a 4-byte field.
inline uint32_t e4() {
    return encryptedSize(4);
}

// The archive was written here ("MAC9"): its names and catalog information are this platform's.
inline bool isMac9() {
    return Archive_nOsTag == VX_OSTAG_MAC9;
}

// Ends the writer, committing its archive when commit is set and the writer is healthy;
// returns ArchiveKill's code for the writer side. Nothing to do when no writer is open.
int32_t closeWriter(bool commit);

// Closes the reader: the archive, the per-entry tables, the check and the extraction's state.
void closeReader();

// Releases everything an open archive holds (ArchiveKill, and a new ArchiveWriteInit with
// commit off).
int32_t releaseArchive(bool commit);

} // namespace vx
