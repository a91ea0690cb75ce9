// The expansion that also tells what each entry is, as the encryption walk uses it.
#include "files/file_utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expands the same two paths with and without the type list, then compares each reported type with
// what lstat says about that entry.
TEST(FileListTypes, EachEntryGetsTheTypeItHasAndTheListIsTheUntypedOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    auto at = [&root](const char* rel) { return root + '/' + rel; };
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(at("D/sub/deeper"))));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(at("Other"))));
    for (const char* f : {"D/a", "D/sub/b", "D/sub/deeper/c", "F"}) {
        const int fd = ::open(at(f).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Other lies outside D and is not given, so the walk could reach it only by following this
    // link.
    ASSERT_EQ(symlink(at("Other").constData(), at("D/link").constData()), 0);
    // Opening a pipe for reading waits for a writer, so a walk that opened its entries would hang
    // here.
    ASSERT_EQ(mkfifo(at("D/pipe").constData(), 0600), 0);

    PathList typed = {at("F"), at("D")};
    PathList plain = typed;
    QList<uint8_t> types;
    AddSubFiles(typed, &types);
    AddSubFiles(plain);
    EXPECT_EQ(typed, plain);
    ASSERT_EQ(types.size(), typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        struct stat st;
        // lstat describes the link itself, where stat would report the directory it points to.
        ASSERT_EQ(::lstat(typed[i].constData(), &st), 0) << typed[i].constData();
        // The two given paths stay at the front of the list and have no type, although F is a file
        // and D a directory.
        const uint8_t expected = i < 2                  ? DT_UNKNOWN // given, not walked
                                 : S_ISREG(st.st_mode)  ? DT_REG
                                 : S_ISDIR(st.st_mode)  ? DT_DIR
                                 : S_ISLNK(st.st_mode)  ? DT_LNK
                                 : S_ISFIFO(st.st_mode) ? DT_FIFO
                                                        : DT_UNKNOWN;
        EXPECT_EQ(types[i], expected) << typed[i].constData();
    }
    // The link is listed, never followed: nothing below it appears.
    EXPECT_FALSE(typed.contains(at("D/link/") + "x"));
    // A file two folders below D is found, and found once.
    EXPECT_EQ(typed.count(at("D/sub/deeper/c")), 1);
}

} // namespace
