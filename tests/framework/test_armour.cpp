// The printable encoding and the armoured block around it.
#include <gtest/gtest.h>

#include <QList>

#include <random>
#include <string>
#include <vector>

#include "text/armour.h"

namespace {

std::vector<int> codes(const std::vector<uint8_t>& bytes) {
    std::vector<char> out(armour::encodedLength(bytes.size()) + 1);
    EXPECT_EQ(uuencode(bytes.data(), uint32_t(bytes.size()), out.data(), uint32_t(out.size())), 1);
    return std::vector<int>(out.begin(), out.end() - 1);
}

TEST(Uucode, EncodesGroupsOfThreeIntoFourPrintableCharacters) {
    EXPECT_EQ(codes({'a', 'b', 'c'}), (std::vector<int>{'B', 'C', 'D', '6'}));
    EXPECT_EQ(codes({0x00, 0xFF, 0x41}), (std::vector<int>{33, 96, 34, 46}));
    EXPECT_EQ(codes({0xFF}), (std::vector<int>{96, 81}));
    EXPECT_EQ(codes({0x41, 0x42}), (std::vector<int>{34, 35, 53}));
    EXPECT_EQ(codes({}), std::vector<int>{});
}

TEST(Uucode, LengthsOfBothDirections) {
    const uint64_t encoded[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, 8}};
    for (auto [bytes, chars] : encoded)
        EXPECT_EQ(armour::encodedLength(bytes), chars);
    const uint64_t decoded[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}};
    for (auto [chars, bytes] : decoded)
        EXPECT_EQ(armour::decodedLength(chars), bytes);
}

TEST(Uucode, RefusesTooSmallOutputsWithoutWriting) {
    const uint8_t in[3] = {1, 2, 3};
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(uuencode(in, 3, out, 4), 0); // four characters need a fifth byte for the zero
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(uuencode(in, 3, out, 5), 1);
    uint8_t back[3] = {9, 9, 9};
    EXPECT_EQ(uudecode(back, 3, out, 4), 0);
    EXPECT_EQ(back[0], 9);
    uint8_t room[4];
    EXPECT_EQ(uudecode(room, 4, out, 4), 1);
    EXPECT_EQ(std::vector<uint8_t>(room, room + 3), std::vector<uint8_t>(in, in + 3));
}

TEST(Uucode, RoundTripsEveryLengthAndIgnoresALoneLastCharacter) {
    std::mt19937 rng(3);
    for (uint32_t n = 0; n < 40; ++n) {
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = uint8_t(rng());
        QByteArray payload(reinterpret_cast<const char*>(data.data()), n);
        QByteArray chars;
        for (int c : codes(data)) {
            ASSERT_GE(c, 33);
            ASSERT_LE(c, 96);
            chars += char(c);
        }
        EXPECT_EQ(armour::decode(chars), payload) << n;
        if (chars.size() % 4 == 0) {
            EXPECT_EQ(armour::decode(chars + "!"), payload);
        }
    }
}

QByteArray bodyOf(const QByteArray& block) {
    QList<QByteArray> lines = block.split('\n');
    lines.removeFirst();
    lines.removeLast();
    QByteArray body;
    for (auto& l : lines)
        body += l;
    return body;
}

TEST(ArmourBlock, WrapsTheBodyAtTheWidth) {
    // 112 bytes encode as 150 characters, 105 bytes as 140.
    const QByteArray long150(112, 'q'), exact140(105, 'q');
    QList<QByteArray> lines = armour::wrap(long150, 70).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QByteArray(armour::kBeginLine) + "\r");
    EXPECT_EQ(lines[1].size(), 71);
    EXPECT_EQ(lines[2].size(), 71);
    EXPECT_EQ(lines[3].size(), 11);
    EXPECT_EQ(lines[4], armour::kEndLine); // no line break after the end line
    EXPECT_EQ(armour::wrap(exact140, 70).split('\n').size(), 4);
    EXPECT_EQ(armour::wrap(exact140, 0).split('\n').size(), 142); // width kept at one
}

TEST(ArmourBlock, LocatesTheBodyAcrossRewrapsAndBareLineFeeds) {
    const QByteArray payload("any payload bytes \x01\x02\xff", 21);
    const QByteArray block = armour::wrap(payload, 10);
    QByteArray lf = block;
    lf.replace("\r\n", "\n");
    const QByteArray body = bodyOf(lf);
    QByteArray rewrapped = QByteArray(armour::kBeginLine) + "\n";
    for (qsizetype i = 0; i < body.size(); i += 7)
        rewrapped += body.mid(i, 7) + "\r\n";
    rewrapped += armour::kEndLine;
    const QByteArray quoted = "Dear Bob,\n\n" + block + "\n\n-- Alice\n";
    // Mail programs may end lines with spaces or tabs.
    QByteArray padded = block;
    padded.replace("\r\n", " \t \r\n");
    for (const QByteArray& text : {block, lf, rewrapped, quoted, padded}) {
        armour::Body found = armour::locate(text, false);
        ASSERT_TRUE(found.tagsFound);
        EXPECT_EQ(armour::decode(found.characters), payload);
    }
}

// The block as it was made before it was made in one piece: encoded whole, then cut.
QByteArray wrapInPieces(const QByteArray& payload, int width) {
    QByteArray encoded(qsizetype(armour::encodedLength(uint64_t(payload.size())) + 1), '\0');
    uuencode(reinterpret_cast<const uint8_t*>(payload.constData()), uint32_t(payload.size()),
             encoded.data(), uint32_t(encoded.size()));
    encoded.chop(1);
    QByteArray block = QByteArray(armour::kBeginLine) + "\r\n";
    for (qsizetype at = 0; at < encoded.size(); at += width)
        block += encoded.mid(at, width) + "\r\n";
    return block + armour::kEndLine;
}

TEST(ArmourBlock, WrapsLargePayloadsAsWhenEncodedWhole) {
    std::mt19937 rng(3);
    QByteArray payload(20000, '\0');
    for (char& c : payload)
        c = char(rng());
    for (int width : {1, 7, 64, 70, 71, 998})
        for (qsizetype n : {0, 1, 4095, 4096, 4097, 20000})
            EXPECT_EQ(armour::wrap(payload.left(n), width), wrapInPieces(payload.left(n), width))
                << "width " << width << ", " << n << " bytes";
}

TEST(ArmourBlock, AQuotedBlockLosesOneQuotePrefixFromEveryLine) {
    const QByteArray payload("a payload quoted in a reply \x01\xfe", 29);
    const QByteArray block = armour::wrap(payload, 12);
    auto quote = [](QByteArray text, const QByteArray& prefix) {
        QByteArray out;
        for (const QByteArray& line : text.split('\n'))
            out += prefix + line + '\n';
        return out;
    };
    struct Case {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"once", "On Monday Alice wrote:\n" + quote(block, "> ") + "\nThanks!\n"},
        {"twice", quote(quote(block, "> "), ">")},
        {"twice, spaced", quote(quote(block, "> "), "> ")},
        {"line feeds only", quote(QByteArray(block).replace("\r\n", "\n"), ">> ")},
        // Mail programs drop the blank after a quote mark when they trim lines.
        {"trimmed", QByteArray(quote(block, "> ")).replace("> \r\n", ">\r\n")},
    };
    for (const Case& c : cases) {
        armour::Body found = armour::locate(c.text, false);
        ASSERT_TRUE(found.tagsFound) << c.what;
        EXPECT_EQ(armour::decode(found.characters), payload) << c.what;
    }
    // Only the begin line quoted: the body lines keep every character (a body may begin a line
    // with '>').
    const QByteArray body = armour::locate(block, false).characters;
    const QByteArray partly = QByteArray("> ") + armour::kBeginLine + "\n>" + body.left(30) +
                              "\n" + body.mid(30) + "\n" + armour::kEndLine;
    EXPECT_EQ(armour::locate(partly, false).characters, ">" + body);
}

TEST(ArmourBlock, MissingTagsAndTheWholeTextFallback) {
    armour::Body none = armour::locate("no block here\nB#$%\n", false);
    EXPECT_FALSE(none.tagsFound);
    EXPECT_TRUE(none.characters.isEmpty());
    // Trying anyway skips the first line and keeps every other character but line breaks.
    armour::Body anyway = armour::locate("first line\nAB C\r\nDE", true);
    EXPECT_FALSE(anyway.tagsFound);
    EXPECT_EQ(anyway.characters, "AB CDE");
    // An end tag before the begin tag does not end the block.
    const QByteArray block = armour::wrap("xyz", 70);
    EXPECT_EQ(armour::decode(armour::locate("-----END VORNEX TEXT\n" + block, false).characters),
              "xyz");
}

TEST(ArmourBlock, CountsTheBlocksOfAText) {
    const QByteArray block = armour::wrap("xyz", 70);
    EXPECT_EQ(armour::countBlocks("nothing"), 0);
    EXPECT_EQ(armour::countBlocks(block), 1);
    EXPECT_EQ(armour::countBlocks(block + "\n> quoted:\n" + block), 2);
    EXPECT_EQ(armour::countBlocks(block + "\n" + armour::kBeginLine), 1); // no end: not a block
}

TEST(ArmourBlock, AnInsertedSpaceChangesTheDecodedBytes) {
    const QByteArray payload(60, 'z');
    QByteArray block = armour::wrap(payload, 70);
    block.insert(block.indexOf("\r\n") + 10, ' ');
    EXPECT_NE(armour::decode(armour::locate(block, false).characters), payload);
}

} // namespace
