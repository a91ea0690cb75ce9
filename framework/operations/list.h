// Listing an archive's members as decryption would restore them, without writing anything
// beside the archive.
#pragma once

#include "framework_export.h"

#include "outcome/outcome.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct VXF_API ArchiveMember {
    QByteArray name; // relative to the folder it would be extracted into, in host form
    bool folder = false;
    int64_t size = 0;
    int64_t modified = 0; // seconds since 1970, UTC
};

// path: the archive's absolute path. Opens it as decryptFile does (the same questions about a
// missing marker or another version), asks for its passphrase with the decrypt-text dialog,
// and fills members. Reports every failure to the user, like the other operations.
VXF_API OperationOutcome listArchive(const QByteArray& path, QList<ArchiveMember>& members);
