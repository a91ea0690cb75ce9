// The decoding side of armoured text blocks: any text in, through the tags, the 3-to-4 decoding,
// the checksum, the temporary payload file, the header, the passphrase check and the records of
// the encrypted stream. The user is taken to answer "Yes" to every question, and the records are
// read whether or not the fixed passphrase matched, so that mutated streams get exercised too.
// Seeds made with that passphrase (make_text_seeds) let the fuzzer start past the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/armour.h"
#include "text/text_payload.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

using namespace textpayload;

namespace {
const char kPassphrase[] = "fuzz";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Temporary files on a memory file system, one overwrite pass: the path is the same.
    setenv("TMPDIR", "/dev/shm", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    InitVornexSDK();
    SetDiskPasses(1);
    {
        TempFiles temp;
        if (!temp.create()) std::abort();
        armour::Body body = armour::locate(text, false);
        if (!body.tagsFound) body = armour::locate(text, true);
        const QByteArray payload = armour::decode(body.characters);
        if (payload.size() >= 5) {
            const uint32_t n = uint32_t(payload.size()) - kChecksumSize;
            const auto* bytes = reinterpret_cast<const uint8_t*>(payload.constData());
            volatile bool checksumMatches = memcrc(bytes, n) == uint32_t(bytes[n]);
            (void)checksumMatches;
            Fork in;
            if (writeFile(temp.payload(), bytes, n) && in.open(temp.payload(), VX_FILE_READ_DATA)) {
                Header header;
                if (readFormat(in.ref(), header) == 0 && header.format <= kFormatWritten &&
                    readCheck(in.ref(), header) == 0) {
                    const uint32_t length = sizeof kPassphrase - 1;
                    const int32_t rc = checkPassphrase(header, kPassphrase, length);
                    if ((rc == 0 || rc == kVxErrPassphrase) &&
                        openStream(in.ref(), header, kPassphrase, length) == 0) {
                        Records records;
                        SecureBuffer plain;
                        if (readRecords(in.ref(), header, records) == 0)
                            expandRecords(records, plain);
                    }
                }
            }
        }
    }
    KillVornexSDK();
    return 0;
}
