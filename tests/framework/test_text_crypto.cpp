// Text encryption end to end through the scripted dialogs: the block and payload layout (read
// back with the engine's own stream calls), every question, the silent endings, hostile blocks,
// and the temporary files.
#include <QDir>
#include <QTemporaryDir>

#include <random>
#include <vector>

#include "support/dialog_fixture.h"
#include "text/armour.h"
#include "text/text_crypto.h"
#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/files.h"

namespace {

using namespace texttexts;

const QByteArray kPass = "correct horse";

// Adler-32 written out here, so the block's checksum is not checked against itself.
uint32_t adler32(const QByteArray& bytes) {
    uint32_t a = 1, b = 0;
    for (char c : bytes) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

QByteArray le32(uint32_t v) {
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out += char(uint8_t(v >> (8 * i)));
    return out;
}

// decryptString's secure block as bytes to compare.
std::optional<QByteArray> decryptBytes(const QByteArray& text, TextEnding* ending = nullptr) {
    const std::optional<SecureBuffer> plain = decryptString(text, ending);
    if (!plain) return std::nullopt;
    return QByteArray(plain->data(), qsizetype(plain->size()));
}

QByteArray blockOf(const QByteArray& payload) {
    return armour::wrap(payload + le32(adler32(payload)), 70);
}

// The payload of a block, checksum removed after checking it.
QByteArray payloadOf(const QByteArray& block) {
    const QByteArray all = armour::decode(armour::locate(block, false).characters);
    const QByteArray payload = all.left(all.size() - 4);
    EXPECT_EQ(all.right(4), le32(adler32(payload)));
    return payload;
}

struct Record {
    QByteArray bytes;
    bool cbc = false;
};

class TextCryptoTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        prefs().setInt(1, "sdOverwriteHD"); // one pass keeps the large cases quick
        prefs().setInt(1, "eAlgorithm");
    }
    void TearDown() override {
        EXPECT_EQ(
            QDir(m_tmp.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList())
            << "temporary files left behind";
        qputenv("TMPDIR", m_savedTmp);
        DialogTest::TearDown();
    }

    std::optional<QByteArray> encrypt(const QByteArray& rtf, TextEncryptSettings s = {},
                                      TextEnding* ending = nullptr) {
        views.passphrase(kPass);
        return encryptString(rtf, s, ending);
    }

    // A payload made with the engine's calls directly: header, check for pass, then records.
    QByteArray craft(uint8_t format, int algorithm, bool cbc, const std::vector<Record>& records,
                     const QByteArray& pass = kPass) {
        const QByteArray path = QFile::encodeName(m_work.path() + "/payload");
        InitVornexSDK();
        const int32_t fork = File_Open(path.constData(), VX_FILE_WRITE_DATA);
        EXPECT_GE(fork, 0);
        const uint8_t head[6] = {format, uint8_t(algorithm), uint8_t(cbc), 0, 0x10, 0x27};
        uint8_t salt[8], work[8], check[20];
        memrand(salt, 8);
        std::memcpy(work, salt, 8);
        EXPECT_EQ(ArchiveGenerateBase(work, check, algorithm, pass.constData(),
                                      uint32_t(pass.size()), 10000),
                  0);
        File_WritePlaintext(fork, head, 6);
        File_WritePlaintext(fork, salt, 8);
        File_WritePlaintext(fork, check, 20);
        if (!records.empty()) {
            EXPECT_EQ(FileIOWriteInit(fork, algorithm, pass.constData(), uint32_t(pass.size()), cbc,
                                      10000),
                      0);
            for (const Record& r : records)
                EXPECT_EQ(r.cbc
                              ? FileIOWriteCBC(fork, r.bytes.constData(), uint32_t(r.bytes.size()))
                              : FileIOWrite(fork, r.bytes.constData(), uint32_t(r.bytes.size())),
                          0);
            FileIOKill();
        }
        File_Close(fork);
        KillVornexSDK();
        QFile f(QFile::decodeName(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Reads a written payload back with the engine's calls: header bytes, then the records.
    struct Parsed {
        QByteArray head;
        uint32_t length = 0, flag = 0, stored = 0;
        QByteArray data;
        qsizetype streamBytes = 0;
    };
    Parsed parse(const QByteArray& payload) {
        Parsed p;
        p.head = payload.left(6);
        const QByteArray path = QFile::encodeName(m_work.path() + "/parse");
        {
            QFile f(QFile::decodeName(path));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(payload.mid(34));
        }
        p.streamBytes = payload.size() - 34;
        const int algorithm = uint8_t(payload[1]);
        const bool cbc = payload[2] != 0;
        InitVornexSDK();
        const int32_t fork = File_Open(path.constData(), VX_FILE_READ_DATA);
        EXPECT_EQ(
            FileIOReadInit(fork, algorithm, kPass.constData(), uint32_t(kPass.size()), cbc, 10000),
            0);
        uint8_t v[4];
        auto u32 = [&] {
            EXPECT_EQ(FileIORead(fork, v, 4), 0);
            return uint32_t(v[0] | v[1] << 8 | v[2] << 16 | uint32_t(v[3]) << 24);
        };
        p.length = u32();
        p.flag = u32();
        p.stored = u32();
        p.data.resize(p.stored);
        EXPECT_EQ(cbc ? FileIOReadCBC(fork, p.data.data(), p.stored)
                      : FileIORead(fork, p.data.data(), p.stored),
                  0);
        EXPECT_EQ(File_telli64(fork), File_lengthi64(fork)); // nothing after record 4
        FileIOKill();
        File_Close(fork);
        KillVornexSDK();
        return p;
    }

    QStringList alertTitles() const {
        QStringList titles;
        for (const auto& a : views.alerts())
            titles << a.title;
        return titles;
    }

    QTemporaryDir m_tmp, m_work;
    QByteArray m_savedTmp;
};

// ---- the block and the payload ---------------------------------------------------------------

TEST_F(TextCryptoTest, LargeTextRoundTripsWithEveryWritableAlgorithmAndCbcOnAndOff) {
    std::mt19937 rng(7);
    QByteArray rtf = "{\\rtf1\\ansi ";
    while (rtf.size() < 1024 * 1024)
        rtf += "word" + QByteArray::number(uint32_t(rng() % 5000)) + (rng() % 9 ? " " : "\\par\n");
    rtf += '}';
    for (int algorithm : {1, 2, 4, 5, 7, 9}) {
        for (bool cbc : {false, true}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " cbc " << cbc);
            const auto block = encrypt(rtf, {algorithm, cbc, std::nullopt});
            ASSERT_TRUE(block);
            QList<QByteArray> lines = block->split('\n');
            EXPECT_EQ(lines.front(), "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r");
            EXPECT_EQ(lines.back(), "-----END VORNEX TEXT 3.1 MESSAGE-----");
            EXPECT_EQ(lines[1].size(), 71);
            const bool streamCipher = algorithm == 9;
            const QByteArray head = payloadOf(*block).left(6);
            EXPECT_EQ(head, QByteArray("\x0e") + char(algorithm) + char(cbc && !streamCipher) +
                                QByteArray("\x00\x10\x27", 3));
            views.passphrase(kPass);
            EXPECT_EQ(decryptBytes(*block), rtf);
        }
    }
    EXPECT_TRUE(views.alerts().empty());
}

TEST_F(TextCryptoTest, FourRecordsEachPaddedOnTheirOwnAndCompressionOnlyWhenItHelps) {
    const QByteArray text(40, 'a');
    std::mt19937 rng(1);
    QByteArray noise(300, 0);
    for (char& c : noise)
        c = char(rng());
    struct Case {
        QByteArray text;
        int algorithm;
        bool cbc, compress;
        uint32_t flag;
        qsizetype streamBytes;
    } cases[] = {
        // salt (+ vector) + three 4-byte records padded to 8 + record 4 padded on its own
        {text, 1, false, false, 0, 8 + 24 + 40},
        {text, 7, true, false, 0, 16 + 24 + 40},
        {QByteArray(3, 'b'), 2, true, false, 0, 16 + 24 + 8},
        {text, 9, true, false, 0, 8 + 12 + 40}, // a stream cipher never uses CBC or padding
        {noise, 1, false, true, 0, 8 + 24 + 304},
        {noise, 9, false, true, 0, 8 + 12 + 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto block = encrypt(c.text, {c.algorithm, c.cbc, c.compress});
        ASSERT_TRUE(block);
        const Parsed p = parse(payloadOf(*block));
        EXPECT_EQ(p.length, uint32_t(c.text.size()));
        EXPECT_EQ(p.flag, c.flag);
        EXPECT_EQ(p.data, c.text);
        EXPECT_EQ(p.streamBytes, c.streamBytes);
    }
    // Text that shrinks is stored compressed, and the records say so.
    const auto packed = encrypt(QByteArray(5000, 'z'), {1, true, true});
    ASSERT_TRUE(packed);
    const Parsed p = parse(payloadOf(*packed));
    EXPECT_EQ(p.flag, 1u);
    EXPECT_EQ(p.length, 5000u);
    EXPECT_LT(p.stored, 100u);
}

TEST_F(TextCryptoTest, SettingsComeFromThePreferencesAndTheWrapWidthStaysPositive) {
    prefs().setInt(7, "eAlgorithm");
    prefs().setBool(false, "eCBCMode");
    prefs().setInt(0, "ktWrapChar");
    const auto block = encrypt("short");
    ASSERT_TRUE(block);
    EXPECT_EQ(payloadOf(*block).left(3), QByteArray("\x0e\x07\x00", 3));
    EXPECT_EQ(block->split('\n')[1], QByteArray(1, block->at(41)) + "\r"); // one per line
    prefs().setInt(20, "ktWrapChar");
    const auto wide = encrypt("short");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->split('\n')[1].size(), 21);
}

TEST_F(TextCryptoTest, AnEmptyTextRoundTrips) {
    const auto block = encrypt(QByteArray());
    ASSERT_TRUE(block);
    views.passphrase(kPass);
    const auto back = decryptBytes(*block);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEmpty());
}

TEST_F(TextCryptoTest, RewrappedAndBareLineFeedBlocksStillDecrypt) {
    const QByteArray rtf = "{\\rtf1 Meet me at noon.\\par}";
    const auto block = encrypt(rtf);
    ASSERT_TRUE(block);
    QByteArray lf = *block;
    lf.replace("\r\n", "\n");
    QByteArray body = armour::locate(*block, false).characters;
    QByteArray rewrapped = "Quoted:\n> -----BEGIN VORNEX TEXT 3.1 MESSAGE-----\n";
    for (qsizetype i = 0; i < body.size(); i += 33)
        rewrapped += body.mid(i, 33) + "\r\n";
    rewrapped += "-----END VORNEX TEXT 3.1 MESSAGE-----\n";
    for (const QByteArray& text : {lf, rewrapped}) {
        views.passphrase(kPass);
        EXPECT_EQ(decryptBytes(text), rtf);
    }
    EXPECT_TRUE(views.alerts().empty());
}

TEST_F(TextCryptoTest, BlocksStoredByTheFileStreamsStillDecrypt) {
    // Written by the stream files of the engine, before texts stayed in memory (the decoder's
    // fuzzing seeds, passphrase "fuzz").
    const QByteArray text = "{\\rtf1\\ansi Seed text, seed text, seed text.\\par}";
    const struct {
        bool holdsText;
        const char* block;
    } stored[] = {
        // blowfish, CBC, compressed
        {true,
         "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r\n"
         "/\"\"!!1H!HX\\?M/59@.'Y?X:I&D$)XU+P%W*VEX=5XJL380/.X[7VO=MI='C?DP\\+#F%!N(\r\n"
         "67R:><]P#>7#+L=$01EP>V<:>$2JN\"3'.E1U:O1P^S;'1$QA'-]X&C1-EVR;880>MXZ0X0\r\n"
         "A[*]/XU)PAU;+TWQLQ\r\n"
         "-----END VORNEX TEXT 3.1 MESSAGE-----"},
        // cast128, CBC, stored
        {true,
         "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r\n"
         "/&\"!!1H!XLM32?Y'3*]#>;_!E3%#J`Q<H4Q`$U!FV.4\\\"FN<6.58JTUC9#F!;\\YH.-.A2P\r\n"
         "#&RO-V<X4Q_';P+,-V:X*VX`8YX@\"-!+ZIY4Q?G1/J)CU1Z5)ATP)1H@%?[X9U8@H=4:Y<\r\n"
         ",_UJ'#5S<PH)_>Y157I25N(?ZG:)Z%VL>@ZY3-A\r\n"
         "-----END VORNEX TEXT 3.1 MESSAGE-----"},
        // rc4, compressed
        {true,
         "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r\n"
         "/*!!!1H!#<J\"/^6L>28)=]6^8L2.$\\CDV&MZ8E>LBX;\"#;!;QVV,%-%*8\\49SP\\_K;.85V\r\n"
         "\\E`+3-GFI30QJX$-=T)]4O1&MIBW*7@IP_6%7Q_DH&F7S_IWZ4*^CD*FN5[^9\r\n"
         "-----END VORNEX TEXT 3.1 MESSAGE-----"},
        // format 10 (no flag or stored length), blowfish, CBC
        {true,
         "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r\n"
         "+\"\"!!1H!*2,F/I/1),=A18^7$%]51HI%6H)A]8C&1I%,3'<\\(=RIEQ4H):&I?LS4VP)4.:\r\n"
         "<,=21'R8XOA(V'A0.HN+F*5C1-;J-H7@J?3H1E*)16,>F!]CNF+;@T&M>ZR[2\\&97N4V<:\r\n"
         "MI9;%Y,3)LO;PQYB@A\r\n"
         "-----END VORNEX TEXT 3.1 MESSAGE-----"},
        // an empty text
        {false,
         "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----\r\n"
         "/(!!!1H!'%OIXRJCA$;=5SH)-(RSMYAT8PF35;!=&IXW!IF;QH,X..F7]+DH%ZWTRS!\\BZ\r\n"
         "]]9'',\\&<F0:P2^59/&<06:P^%59H[CYT'\r\n"
         "-----END VORNEX TEXT 3.1 MESSAGE-----"},
    };
    for (const auto& s : stored) {
        SCOPED_TRACE(s.block);
        views.passphrase("fuzz");
        const auto back = decryptBytes(s.block);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s.holdsText ? text : QByteArray());
    }
    EXPECT_TRUE(views.alerts().empty());
}

// ---- questions and refusals ------------------------------------------------------------------

TEST_F(TextCryptoTest, MissingTagsAskWhetherToTryTheWholeText) {
    const QByteArray rtf = "{\\rtf1 x}";
    const auto block = encrypt(rtf);
    ASSERT_TRUE(block);
    const QByteArray bare = "Subject: lost tags\r\n" + armour::locate(*block, false).characters;
    views.answerAlert(0);
    TextEnding ending;
    EXPECT_FALSE(decryptBytes(bare, &ending));
    EXPECT_EQ(ending, TextEnding::Cancelled);
    views.answerAlert(1).passphrase(kPass);
    EXPECT_EQ(decryptBytes(bare), rtf); // the first line is skipped
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[0].title, kTagsTitle);
    EXPECT_EQ(views.alerts()[0].text, kTagsText);
    EXPECT_EQ(views.alerts()[0].buttons, QStringList({"Yes", "No"}));
}

TEST_F(TextCryptoTest, ASpaceInTheBodyFailsTheChecksumAndTheUserMayGoOn) {
    const QByteArray rtf(24, 'k'); // 90 payload bytes: the checksum begins a group of its own
    const auto block = encrypt(rtf, {1, false, false});
    ASSERT_TRUE(block);
    QByteArray body = armour::locate(*block, false).characters;
    ASSERT_EQ(body.size(), 126);
    body.insert(body.size() - 3, ' '); // changes only the characters of the checksum
    const QByteArray spaced =
        QByteArray(armour::kBeginLine) + "\r\n" + body + "\r\n" + armour::kEndLine;
    views.answerAlert(0);
    EXPECT_FALSE(decryptBytes(spaced));
    views.answerAlert(1).passphrase(kPass);
    EXPECT_EQ(decryptBytes(spaced), rtf);
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[1].title, kChecksumTitle);
    EXPECT_EQ(views.alerts()[1].text, kChecksumText);
    EXPECT_EQ(views.alerts()[1].buttons, QStringList({"Yes", "No"}));
}

TEST_F(TextCryptoTest, WrongPassphraseIsCaughtByTheCheckBeforeAnyStreamData) {
    // No stream at all after the check: only the right passphrase gets as far as the records.
    const QByteArray block = blockOf(craft(14, 5, true, {}));
    views.passphrase("wrong");
    EXPECT_FALSE(decryptBytes(block));
    views.passphrase(kPass);
    EXPECT_FALSE(decryptBytes(block));
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[0].title, kPassphraseTitle);
    EXPECT_EQ(views.alerts()[0].text, QString());
    EXPECT_EQ(views.alerts()[0].buttons, QStringList({"Cancel"}));
    EXPECT_EQ(views.alerts()[1].title, kCorruptTitle);
    EXPECT_EQ(views.alerts()[1].style, AlertStyle::Critical);
}

TEST_F(TextCryptoTest, FormatTenHasNoFlagOrStoredLengthAndFifteenIsRefused) {
    const QByteArray text = "{\\rtf1 from an old editor}";
    for (bool cbc : {false, true}) {
        const QByteArray old =
            blockOf(craft(10, 1, cbc, {{le32(uint32_t(text.size()))}, {text, cbc}}));
        views.passphrase(kPass);
        EXPECT_EQ(decryptBytes(old), text);
    }
    // A future format is refused before the passphrase is asked.
    TextEnding ending;
    EXPECT_FALSE(decryptBytes(blockOf(craft(15, 1, false, {{le32(0)}})), &ending));
    EXPECT_EQ(ending, TextEnding::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, kFutureTitle);
    EXPECT_TRUE(views.alerts()[0].text.contains("https://"));
    EXPECT_EQ(views.alerts()[0].buttons, QStringList({"OK"}));
    EXPECT_EQ(views.alerts()[0].style, AlertStyle::Critical);
}

TEST_F(TextCryptoTest, HostileLengthsAreRefusedAsCorruptWithoutAllocatingThem) {
    const QByteArray small = "tiny";
    const QByteArray packed(64, 0);
    const std::vector<Record> hostile[] = {
        {{le32(0xFFFFFFF0)}, {le32(0)}, {le32(0)}, {small}}, // length beyond the data
        {{le32(0xFFFFFFF0)}, {le32(1)}, {le32(4)}, {small}}, // expands past deflate
        {{le32(4)}, {le32(1)}, {le32(0xFFFFFF00)}, {small}}, // stored length too long
        {{le32(4)}, {le32(2)}, {le32(4)}, {small}},          // unknown flag
        {{le32(1000)}, {le32(1)}, {le32(64)}, {packed}},     // not deflate data
        {{le32(4)}, {le32(0)}},                              // records missing
    };
    for (const auto& records : hostile) {
        views.passphrase(kPass);
        EXPECT_FALSE(decryptBytes(blockOf(craft(14, 1, false, records))));
        ASSERT_FALSE(views.alerts().empty());
        EXPECT_EQ(views.alerts().back().title, kCorruptTitle);
    }
    EXPECT_EQ(views.alerts().size(), std::size(hostile));
}

TEST_F(TextCryptoTest, SilentEndings) {
    TextEnding ending;
    // A body that decodes to fewer than five bytes.
    EXPECT_FALSE(decryptBytes(armour::wrap("abcd", 70), &ending));
    EXPECT_EQ(ending, TextEnding::Cancelled);
    // Cancel in either passphrase dialog.
    views.press(DialogAction::Cancel);
    EXPECT_FALSE(encryptString("x", {}, &ending));
    EXPECT_EQ(ending, TextEnding::Cancelled);
    const auto block = encrypt("x");
    ASSERT_TRUE(block);
    views.press(DialogAction::Cancel);
    EXPECT_FALSE(decryptBytes(*block, &ending));
    EXPECT_EQ(ending, TextEnding::Cancelled);
    EXPECT_TRUE(views.alerts().empty());
}

TEST_F(TextCryptoTest, WithoutAnAlgorithmTheEditorOpensUntilOneIsChosen) {
    class ChoosingPane : public RecordingPrefPane {
      public:
        void openPreferencesWithTab(const QString& tab) override {
            RecordingPrefPane::openPreferencesWithTab(tab);
            if (++opened == chooseAt) Preferences::preferences()->setInt(4, "eAlgorithm");
            callbackForPreferences(kDefaultsChanged);
        }
        int opened = 0, chooseAt = 2;
    } chooser;
    PrefPane::install(&chooser);
    prefs().setInt(-1, "eAlgorithm");
    // The cipher is chosen before the passphrase is asked.
    views.answerAlert(1).passphrase(kPass); // "OK" to the second question
    const auto block = encryptString("text");
    ASSERT_TRUE(block);
    EXPECT_EQ(uint8_t(payloadOf(*block)[1]), 4);
    EXPECT_EQ(chooser.tabs, QStringList({"Encrypt", "Encrypt"}));
    EXPECT_EQ(alertTitles(), QStringList({kNoAlgorithmTitle, kMustSpecifyTitle}));
    EXPECT_EQ(views.alerts()[0].text, kNoAlgorithmText);
    EXPECT_EQ(views.alerts()[1].text, kMustSpecifyText);
    EXPECT_EQ(views.alerts()[1].buttons, QStringList({"OK", "Cancel"}));

    prefs().setInt(-1, "eAlgorithm");
    chooser.chooseAt = 0;
    views.answerAlert(0); // Cancel: no passphrase is asked at all
    TextEnding ending;
    EXPECT_FALSE(encryptString("text", {}, &ending));
    EXPECT_EQ(ending, TextEnding::Cancelled);
    PrefPane::install(&pane);
}

TEST_F(TextCryptoTest, AnAlgorithmThatCannotEncryptIsReported) {
    prefs().setInt(6, "eAlgorithm"); // the read-only RC4 variant
    TextEnding ending;
    // Said before any passphrase is asked: none is scripted.
    EXPECT_FALSE(encryptString("x", {}, &ending));
    EXPECT_EQ(ending, TextEnding::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Error");
}

TEST_F(TextCryptoTest, NoTemporaryFolderIsNeeded) {
    // The text never goes through a file: a temporary folder that does not exist changes nothing.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/missing"));
    const QByteArray rtf = "{\\rtf1 kept in memory}";
    const auto block = encrypt(rtf);
    ASSERT_TRUE(block);
    views.passphrase(kPass);
    EXPECT_EQ(decryptBytes(*block), rtf);
    EXPECT_TRUE(views.alerts().empty());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
}

TEST(TextErrorString, NamesThePathAndTheReason) {
    const QString head = "A fatal error occurred when accessing the file:\n\t /tmp/vxn.a\n\n";
    const std::pair<int, QString> cases[] = {
        {ENOENT, "File or path not found."},
        {EACCES, "Given path is a directory or file is read-only."},
        {EEXIST, "The filename already exists."},
        {EINVAL, "Invalid oflag or shflag argument."},
        {EMFILE, "No more file handles available."},
        {ENOSPC, "Unknown error.\nAborting."},
    };
    for (const auto& [error, reason] : cases)
        EXPECT_EQ(getErrorString("/tmp/vxn.a", error), head + reason);
}

} // namespace
