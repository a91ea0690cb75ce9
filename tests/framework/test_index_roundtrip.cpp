// Names with backslashes through a real archive: the tree and index file on the way in, the
// name map and its callbacks on the way out, as the encrypt and decrypt operations use them.
#include "files/file_utils.h"
#include "files/ftree.h"

#include "vornex/archive.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char kPass[] = "correct horse";

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList tree(const QString& root) {
    PathList list{QFile::encodeName(root)};
    AddSubFiles(list);
    list.removeFirst();
    QStringList names;
    for (const QByteArray& p : list)
        names << QFile::decodeName(p).mid(root.size());
    return names;
}

// Encrypts the selection into archive; returns the engine's first non-zero code.
int32_t encryptSelection(const QStringList& selection, const QString& archive, bool compress,
                         bool* indexWritten) {
    PathList list;
    for (const QString& p : selection)
        list << QFile::encodeName(p);
    DeleteSubFiles(list);
    const QByteArray commonFs = GetCommonPath(list);
    AddSubFiles(list);

    FTreeNode* root = CreateFileTree(list);
    FTreeNode* commonNode = Path2Node(root, commonFs.constData());
    char index[kItemPathBuffer];
    EXPECT_NE(GenerateIndexFile(commonFs.constData(), "_INDEX#%016llX.txt", index), nullptr);
    AddPath2FTree(root, index);
    *indexWritten = FindAndRenameBackSlash(root, commonNode) > 0 &&
                    WriteFTreeToFile(root, commonNode, index) == 0;

    int32_t rc = ArchiveWriteInit(
        QFile::encodeName(archive).constData(), kPass, uint32_t(strlen(kPass)), kVxBlowfish, 1, 1,
        1, 1, 1, 1, 1, commonFs.constData(), uint32_t(commonFs.size()), 10000, compress ? 1 : 0, 1);
    SetInFilenameCallback(EncryptInFnCallback, commonNode);
    auto isFolder = [](const QByteArray& p) { return QFileInfo(QFile::decodeName(p)).isDir(); };
    if (rc == 0 && ArchiveRandomAccess()) {
        for (const QByteArray& p : list)
            if (rc == 0 && !isFolder(p)) rc = ArchiveAddIndexFilename(p.constData());
        ArchiveAddIndexAux(index);
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (rc == 0 && isFolder(list[i])) rc = ArchiveAddIndexFilename(list[i].constData());
    }
    for (const QByteArray& p : list)
        if (rc == 0 && !isFolder(p)) rc = ArchiveAddFile(p.constData());
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (rc == 0 && isFolder(list[i])) rc = ArchiveAddFile(list[i].constData());
    if (rc == 0) ArchiveAddAux(index);
    const int32_t killed = ArchiveKill();
    if (*indexWritten) unlink(index);
    DisposeFTree(root);
    return rc ? rc : killed;
}

int32_t decryptArchive(const QString& archive, const QString& destination) {
    const QByteArray dest = QFile::encodeName(destination);
    int32_t rc = ArchiveReadInit(QFile::encodeName(archive).constData(), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, dest.constData(), uint32_t(dest.size()), 0, 1);
    if (rc == 0) rc = ArchiveKeyIsValid(kPass, uint32_t(strlen(kPass)));
    if (rc == 0) rc = ArchiveSetPasskey(kPass, uint32_t(strlen(kPass)));
    dict map;
    dict_init(&map, 1);
    DecryptAuxCookie cookie{&map, dest.constData()};
    if (rc == 0) {
        SetAuxFileCallback(DecryptAuxFnCallback, &cookie);
        rc = ArchiveExtractAllAux();
    }
    if (rc == 0) {
        SetOutFilenameCallback(DecryptOutFnCallback, &map);
        rc = ArchiveRefreshFilenames();
    }
    if (rc == 0) rc = ArchiveExtractAll();
    dict_free(&map);
    ArchiveKill();
    return rc;
}

class IndexRoundTrip : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("out")));
        ASSERT_EQ(InitVornexSDK(), 0);
    }
    void TearDown() override { KillVornexSDK(); }
    QString path(const QString& rel) const { return m_dir.path() + "/" + rel; }

  private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_P(IndexRoundTrip, BackslashNamesComeBackAsTheyWere) {
    writeFile(path("src/Docs/a\\b"), "inside a folder");
    writeFile(path("src/Docs/x\\1"), "one");
    writeFile(path("src/Docs/x\\2"), "two");
    writeFile(path("src/Docs/dir\\name/deep\\er/file"), "deep");
    writeFile(path("src/Docs/plain.txt"), "plain");
    writeFile(path("src/top\\level"), "next to the index file");
    bool indexWritten = false;
    ASSERT_EQ(
        encryptSelection({path("src/Docs"), path("src/top\\level"), path("src/Docs/plain.txt")},
                         path("out/Docs.vxa"), GetParam(), &indexWritten),
        0);
    EXPECT_TRUE(indexWritten);
    EXPECT_EQ(tree(path("src/")).filter("_INDEX#"), QStringList()); // deleted after use

    ASSERT_EQ(decryptArchive(path("out/Docs.vxa"), path("out/")), 0);
    const QStringList expected = {"Docs",
                                  "Docs/a\\b",
                                  "Docs/dir\\name",
                                  "Docs/dir\\name/deep\\er",
                                  "Docs/dir\\name/deep\\er/file",
                                  "Docs/plain.txt",
                                  "Docs/x\\1",
                                  "Docs/x\\2",
                                  "Docs.vxa",
                                  "top\\level"};
    EXPECT_EQ(tree(path("out/")).join(" | ").toStdString(), expected.join(" | ").toStdString());
    EXPECT_EQ(readFile(path("out/Docs/a\\b")), "inside a folder");
    EXPECT_EQ(readFile(path("out/Docs/x\\2")), "two");
    EXPECT_EQ(readFile(path("out/Docs/dir\\name/deep\\er/file")), "deep");
    EXPECT_EQ(readFile(path("out/top\\level")), "next to the index file");
}

TEST_P(IndexRoundTrip, WithoutBackslashNamesNoIndexIsStored) {
    writeFile(path("src/doc.txt"), "text");
    bool indexWritten = true;
    ASSERT_EQ(
        encryptSelection({path("src/doc.txt")}, path("out/doc.txt.vxa"), GetParam(), &indexWritten),
        0);
    EXPECT_FALSE(indexWritten);
    const QByteArray dest = QFile::encodeName(path("out/"));
    ASSERT_EQ(ArchiveReadInit(QFile::encodeName(path("out/doc.txt.vxa")).constData(), 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, dest.constData(), uint32_t(dest.size()), 0, 1),
              0);
    ASSERT_EQ(ArchiveSetPasskey(kPass, uint32_t(strlen(kPass))), 0);
    ASSERT_EQ(ArchiveNumFiles(), 1);
    EXPECT_STREQ(ArchiveFilename(0), "doc.txt");
    ArchiveKill();
}

INSTANTIATE_TEST_SUITE_P(Compression, IndexRoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Indexed"; });
