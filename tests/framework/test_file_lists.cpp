#include "files/file_utils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileListTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QByteArray path(const QByteArray& rel) const {
        return QFile::encodeName(m_dir.path()) + "/" + rel;
    }
    void makeFile(const QByteArray& rel) {
        QDir().mkpath(QFileInfo(QFile::decodeName(path(rel))).path());
        const int fd = ::open(path(rel).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void makeDir(const QByteArray& rel) {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path(rel))));
    }
    void makeLink(const QByteArray& target, const QByteArray& rel) {
        ASSERT_EQ(symlink(target.constData(), path(rel).constData()), 0);
    }

  private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(IsSubPath, ComparesWholeComponents) {
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    } const cases[] = {
        {"/a", "/a/b", true},  {"/a/", "/a/b/", true},  {"/", "/a", true},
        {"/a", "/ab", false},  {"/a/b", "/a/b", false}, {"/a/b/", "/a/b", false},
        {"/a/b", "/a", false}, {"/A", "/a/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSubPath(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST(GetCommonPath, CutsAtTheFirstDifferentComponent) {
    struct Case {
        PathList list;
        QByteArray common;
    } const cases[] = {
        {{"/Users/ann/doc.txt"}, "/Users/ann/"},
        {{"/a/b/c"}, "/a/b/"},
        {{"/"}, "/"},
        {{"/Users/ann/x", "/Volumes/Disk/y"}, "/"},
        {{"/a/b/x", "/a/b/y/z"}, "/a/b/"},
        {{"/a/bc/x", "/a/b/y"}, "/a/"},
        {{"/a/b/c", "/a/b"}, "/a/b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCommonPath(c.list), c.common) << c.list.join(" ").toStdString();
}

TEST_F(FileListTest, DeleteSubFilesKeepsOnlyTheOutermostFolders) {
    makeFile("D/inner/f");
    makeFile("X");
    makeLink(path("D"), "L");
    PathList list = {path("D/inner/f"), path("D"),    path("X"),      path("D"), path("D/inner"),
                     path("X"),         path("gone"), path("gone/x"), path("L"), path("L/inner")};
    DeleteSubFiles(list);
    // A folder selected twice remains once; a file selected twice stays twice; a path that is
    // no existing folder contains nothing, and neither does a link to a folder.
    EXPECT_EQ(list, (PathList{path("X"), path("D"), path("X"), path("gone"), path("gone/x"),
                              path("L"), path("L/inner")}));

    DeleteNotExistFiles(list);
    EXPECT_EQ(list, (PathList{path("X"), path("D"), path("X"), path("L"), path("L/inner")}));
}

TEST_F(FileListTest, AddSubFilesListsFoldersBeforeContentsAndHiddenItemsWithoutFollowingLinks) {
    makeFile("D/.hidden");
    makeFile("D/b/.dot/f");
    makeFile("D/a");
    makeDir("Other/deep");
    makeLink(path("Other"), "D/link");
    makeFile("F");
    // A name that is not UTF-8 is listed byte for byte.
    makeFile("D/caf\xe9");
    // A link given as an item is not expanded either: it stands for itself.
    PathList list = {path("F"), path("D"), path("D/link")};
    AddSubFiles(list);
    EXPECT_EQ(list, (PathList{path("F"), path("D"), path("D/link"), path("D/.hidden"), path("D/a"),
                              path("D/b"), path("D/b/.dot"), path("D/b/.dot/f"), path("D/caf\xe9"),
                              path("D/link")}));
}

TEST_F(FileListTest, UnixFileTypeLooksAtThePathItself) {
    makeFile("file");
    makeDir("dir");
    makeLink(path("dir"), "link");
    makeLink(path("missing"), "dangling");
    ASSERT_EQ(mkfifo(path("fifo").constData(), 0600), 0);
    struct Case {
        const char* rel;
        int32_t type;
    } const cases[] = {{"file", 0},     {"dir", 1},  {"link", 2},
                       {"dangling", 2}, {"fifo", 3}, {"missing", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(GetUnixFileType(path(c.rel).constData()), c.type) << c.rel;
}

TEST_F(FileListTest, GenerateIndexFileNeverNamesAnExistingObject) {
    const QByteArray folder = path("");
    char out[kItemPathBuffer];
    ASSERT_EQ(GenerateIndexFile(folder.constData(), "_INDEX#%016llX.txt", out), out);
    const QString name = QString::fromUtf8(out + folder.size());
    EXPECT_TRUE(QRegularExpression("^_INDEX#[0-9A-F]{16}\\.txt$").match(name).hasMatch()) << out;
    EXPECT_NE(::access(out, F_OK), 0);

    // A format that always gives the same name shows what happens once every try is taken.
    ASSERT_NE(GenerateIndexFile(folder.constData(), "fixed", out), nullptr);
    makeLink(path("nowhere"), "fixed"); // a dangling link exists too
    EXPECT_EQ(GenerateIndexFile(folder.constData(), "fixed", out), nullptr);
    const std::string longFolder(kItemPathBuffer, 'x');
    EXPECT_EQ(GenerateIndexFile(longFolder.c_str(), "_INDEX#%016llX.txt", out), nullptr);

    char text[] = "a/b/c";
    ReplaceChar(text, '/', '\\');
    EXPECT_STREQ(text, "a\\b\\c");
}
