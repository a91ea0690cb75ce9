// Writes seed blocks for the text decoder into the folder given: every writable algorithm with
// CBC on and off, compressed and stored, the old format without flag and stored length, and an
// empty text, all under the decoder's fixed passphrase.
#include <QFile>

#include <cstdio>

#include "text/armour.h"
#include "text/text_payload.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

using namespace textpayload;

namespace {

const char kPassphrase[] = "fuzz";

// format 10 leaves out records 2 and 3; anything else writes all four.
QByteArray payload(int algorithm, bool cbc, bool compress, int format, const QByteArray& text) {
    TempFiles temp;
    if (!temp.create()) return {};
    QByteArray stored = text;
    if (compress) {
        uint32_t n = uint32_t(text.size()) * 2 + 64;
        stored.resize(n);
        SDK_compress(stored.data(), &n, text.constData(), uint32_t(text.size()));
        stored.resize(n);
    }
    {
        Fork out;
        if (!out.open(temp.payload(), VX_FILE_WRITE_DATA)) return {};
        writeHeaderAndOpenStream(out.ref(), algorithm, cbc, kPassphrase, 4);
        if (format == 10) {
            const uint32_t n = uint32_t(text.size());
            FileIOWrite(out.ref(), &n, 4);
            cbc ? FileIOWriteCBC(out.ref(), text.constData(), n)
                : FileIOWrite(out.ref(), text.constData(), n);
        } else {
            writeRecords(out.ref(), cbc, uint32_t(text.size()), compress,
                         reinterpret_cast<const uint8_t*>(stored.constData()),
                         uint32_t(stored.size()));
        }
        FileIOKill();
    }
    QFile f(QFile::decodeName(temp.payload()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (format == 10) bytes[0] = 10;
    const uint32_t crc = memcrc(bytes.constData(), uint32_t(bytes.size()));
    for (int i = 0; i < 4; ++i)
        bytes += char(uint8_t(crc >> (8 * i)));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_text_seeds FOLDER\n");
        return 2;
    }
    InitVornexSDK();
    SetDiskPasses(1);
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
