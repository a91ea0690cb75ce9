// The decoding side of armoured text blocks: any text in, through the tags, the 3-to-4 decoding,
// the checksum, the header, the passphrase check and the records of
// the encrypted stream. The user is taken to answer "Yes" to every question, and the records are
// read whether or not the fixed passphrase matched, so that mutated streams get exercised too.
// Seeds made with that passphrase (make_text_seeds) let the fuzzer start past the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/armour.h"
#include "text/text_payload.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

using namespace textpayload;

namespace {
const char kPassphrase[] = "fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    InitVornexSDK();
    {
        armour::Body body = armour::locate(text, false);
        if (!body.tagsFound) body = armour::locate(text, true);
        SecureBuffer payload;
        if (armour::decode(body.characters, payload) && payload.size() >= 5) {
            const uint32_t n = uint32_t(payload.size()) - kChecksumSize;
            const uint8_t* bytes = payload.bytes();
            volatile bool checksumMatches = memcrc(bytes, n) == uint32_t(bytes[n]);
            (void)checksumMatches;
            Header header;
            if (readFormat(bytes, n, header) == 0 && header.format <= kFormatWritten &&
                readCheck(bytes, n, header) == 0) {
                const uint32_t length = sizeof kPassphrase - 1;
                const int32_t rc = checkPassphrase(header, kPassphrase, length);
                Records records;
                if ((rc == 0 || rc == kVxErrPassphrase) &&
                    readRecords(payload, n, header, kPassphrase, length, records) == 0) {
                    SecureBuffer plain;
                    expandRecords(payload, records, plain);
                }
            }
        }
    }
    KillVornexSDK();
    return 0;
}
