// Writes seed blocks for the text decoder into the folder given: every writable algorithm with
// CBC on and off, compressed and stored, the old format without flag and stored length, and an
// empty text, all under the decoder's fixed passphrase.
#include <QFile>

#include <cstring>

#include <cstdio>

#include "text/armour.h"
#include "text/text_payload.h"
#include "vornex/fileio.h"
#include "vornex/buffer.h"
#include "vornex/memory_stream.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

using namespace textpayload;

namespace {

const char kPassphrase[] = "fuzz";

// format 10 leaves out records 2 and 3; anything else writes all four.
QByteArray payload(int algorithm, bool cbc, bool compress, int format, const QByteArray& text) {
    QByteArray bytes;
    if (format == 10) {
        // Header and check as written today, then record 1 and the text straight after.
        SecureBuffer head;
        PayloadSettings s{algorithm, cbc, false};
        if (writePayload(nullptr, 0, s, kPassphrase, 4, head) != 0) return {};
        bytes = QByteArray(head.data(), kHeaderSize);
        bytes[0] = 10;
        QByteArray stream(int(MemIOHeadSize(cbc)), 0);
        MemIOWriteInit(stream.data(), algorithm, kPassphrase, 4, cbc, kMaxKeyBits);
        const uint32_t n = uint32_t(text.size());
        QByteArray length(int(GetEncryptedSize(algorithm, 4)), 0);
        std::memcpy(length.data(), &n, 4);
        MemIOWrite(length.data(), 4, uint32_t(length.size()));
        QByteArray data = text;
        data.resize(int(GetEncryptedSize(algorithm, n)));
        cbc ? MemIOWriteCBC(data.data(), n, uint32_t(data.size()))
            : MemIOWrite(data.data(), n, uint32_t(data.size()));
        FileIOKill();
        bytes += stream + length + data;
        const uint32_t crc = memcrc(bytes.constData(), uint32_t(bytes.size()));
        for (int i = 0; i < 4; ++i)
            bytes += char(uint8_t(crc >> (8 * i)));
        return bytes;
    }
    SecureBuffer out;
    PayloadSettings s{algorithm, cbc, compress};
    if (writePayload(reinterpret_cast<const uint8_t*>(text.constData()), uint32_t(text.size()), s,
                     kPassphrase, 4, out) != 0)
        return {};
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_text_seeds FOLDER\n");
        return 2;
    }
    InitVornexSDK();
    const QByteArray text = "{\\rtf1\\ansi Seed text, seed text, seed text.\\par}";
    int count = 0;
    auto save = [&](const QByteArray& bytes) {
        QFile f(QString::fromLocal8Bit(argv[1]) + QString("/seed%1.txt").arg(count++));
        if (f.open(QIODevice::WriteOnly)) f.write(armour::wrap(bytes, 70));
    };
    for (int algorithm : {1, 2, 4, 5, 7, 9})
        for (bool cbc : {false, true})
            for (bool compress : {false, true})
                save(payload(algorithm, cbc && algorithm != 9, compress, 14, text));
    save(payload(1, true, false, 10, text));
    save(payload(7, false, false, 14, QByteArray()));
    KillVornexSDK();
    std::printf("%d seeds\n", count);
    return 0;
}
