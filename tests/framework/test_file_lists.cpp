#include "files/file_utils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileListTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& rel) const { return m_dir.path() + "/" + rel; }
    void makeFile(const QString& rel) {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void makeDir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(path(rel))); }
    void makeLink(const QString& target, const QString& rel) {
        ASSERT_EQ(symlink(QFile::encodeName(target).constData(),
                          QFile::encodeName(path(rel)).constData()),
                  0);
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
        QStringList list;
        QString common;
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
    QStringList list = {path("D/inner/f"), path("D"), path("X"),    path("D"),
                        path("D/inner"),   path("X"), path("gone"), path("gone/x")};
    DeleteSubFiles(list);
    // A folder selected twice remains once; a file selected twice stays twice; a path that is
    // no existing folder contains nothing.
    EXPECT_EQ(list, (QStringList{path("X"), path("D"), path("X"), path("gone"), path("gone/x")}));

    DeleteNotExistFiles(list);
    EXPECT_EQ(list, (QStringList{path("X"), path("D"), path("X")}));
}

TEST_F(FileListTest, AddSubFilesListsFoldersBeforeContentsAndHiddenItemsWithoutFollowingLinks) {
    makeFile("D/.hidden");
    makeFile("D/b/.dot/f");
    makeFile("D/a");
    makeDir("Other/deep");
    makeLink(path("Other"), "D/link");
    makeFile("F");
    QStringList list = {path("F"), path("D")};
    AddSubFiles(list);
    EXPECT_EQ(list, (QStringList{path("F"), path("D"), path("D/.hidden"), path("D/a"), path("D/b"),
                                 path("D/b/.dot"), path("D/b/.dot/f"), path("D/link")}));
}

TEST_F(FileListTest, UnixFileTypeLooksAtThePathItself) {
    makeFile("file");
    makeDir("dir");
    makeLink(path("dir"), "link");
    makeLink(path("missing"), "dangling");
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    struct Case {
        const char* rel;
        int32_t type;
    } const cases[] = {{"file", 0},     {"dir", 1},  {"link", 2},
                       {"dangling", 2}, {"fifo", 3}, {"missing", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(GetUnixFileType(QFile::encodeName(path(c.rel)).constData()), c.type) << c.rel;
}

TEST_F(FileListTest, GenerateIndexFileNeverNamesAnExistingObject) {
    const QByteArray folder = QFile::encodeName(path(""));
    char out[kItemPathBuffer];
    ASSERT_EQ(GenerateIndexFile(folder.constData(), "_INDEX#%016llX.txt", out), out);
    const QString name = QFile::decodeName(out).mid(folder.size());
    EXPECT_TRUE(QRegularExpression("^_INDEX#[0-9A-F]{16}\\.txt$").match(name).hasMatch()) << out;
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(out)));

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
