#include "files/file_utils.h"
#include "files/ftree.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct TreeDeleter {
    void operator()(FTreeNode* n) const { DisposeFTree(n); }
};
using Tree = std::unique_ptr<FTreeNode, TreeDeleter>;

std::string newNameOf(FTreeNode* root, const char* path) {
    FTreeNode* n = Path2Node(root, path);
    if (!n) return "<no node>";
    return n->newName ? n->newName : "<none>";
}

// The children of one folder below the common folder /c/, renamed.
Tree renamedSiblings(const PathList& names) {
    PathList list;
    for (const QByteArray& n : names)
        list.append("/c/f/" + n);
    Tree root(CreateFileTree(list));
    FindAndRenameBackSlash(root.get(), Path2Node(root.get(), "/c/"));
    return root;
}

std::string readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<unreadable>";
}

std::string inName(FTreeNode* common, const char* relative) {
    char out[kItemPathBuffer];
    std::strcpy(out, relative);
    // The writer hands the same buffer in and out.
    const int32_t ok = EncryptInFnCallback(out, out, common);
    return (ok ? "" : "default:") + std::string(out);
}

} // namespace

TEST(FileTree, BuildsByteExactNodesWithFirstLevelParentsNull) {
    Tree root(CreateFileTree({"/Users/ann/Docs", "/Users/ann/docs/x", "/Users/ann/Docs/a\\b"}));
    EXPECT_STREQ(root->name, "/");
    ASSERT_EQ(root->childCount, 1);
    FTreeNode* users = root->children[0];
    EXPECT_EQ(users->parent, nullptr);
    FTreeNode* ann = Path2Node(root.get(), "/Users/ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->parent, users);
    ASSERT_EQ(ann->childCount, 2); // Docs and docs are different names
    EXPECT_STREQ(ann->children[0]->name, "Docs");
    EXPECT_EQ(Path2Node(ann, "Docs/a\\b")->parent, ann->children[0]);
    EXPECT_EQ(Path2Node(ann, "DOCS"), nullptr);
    EXPECT_EQ(Path2Node(ann, "/"), ann);

    AddPath2FTree(root.get(), "/tmp/_INDEX#0.txt");
    EXPECT_EQ(Path2Node(root.get(), "tmp")->parent, root.get());

    Tree relative(CreateFileTree({"rel/x", "/abs"}));
    EXPECT_STREQ(relative->name, "");
    const std::string tooLong = "/" + std::string(kItemPathBuffer, 'x');
    Tree skipped(CreateFileTree({"/a", QByteArray::fromStdString(tooLong)}));
    EXPECT_EQ(skipped->childCount, 1);
}

TEST(RenameChildren, ReplacementNames) {
    struct Case {
        const char* what;
        PathList names;
        const char* path;
        const char* replacement;
    };
    PathList thirtySeven;
    for (const char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz"))
        thirtySeven.append(QByteArray("a\\") + c);
    thirtySeven.append("b\\0");
    PathList folded = thirtySeven;
    for (const char* s :
         {"sib0", "sib1", "sib2", "sib3", "sib4", "sib5", "sib6", "sib7", "sib8", "sib9", "sibA"})
        folded.append(s);
    const Case cases[] = {
        {"first", {"x\\1", "x\\2", "x\\3"}, "/c/f/x\\1", "x_10"},
        {"second", {"x\\1", "x\\2", "x\\3"}, "/c/f/x\\2", "x_21"},
        {"third", {"x\\1", "x\\2", "x\\3"}, "/c/f/x\\3", "x_32"},
        {"36th", thirtySeven + PathList{"long"}, "/c/f/a\\z", "a_z_z"},
        {"37th moves left", thirtySeven + PathList{"long"}, "/c/f/b\\0", "b_00_"},
        // "sibA" takes "a" at position 3 as well, so the 37th gets "b".
        {"case folded", folded, "/c/f/b\\0", "b_0b_"},
        {"backslashes kept out", {"\\\\"}, "/c/f/\\\\", "__0"},
        {"no backslash", {"plain", "x\\1"}, "/c/f/plain", "<none>"},
    };
    for (const Case& c : cases) {
        Tree root = renamedSiblings(c.names);
        EXPECT_EQ(newNameOf(root.get(), c.path), c.replacement) << c.what;
    }
}

TEST(RenameVolume, TakesTheFirstFormNoMountedVolumeHas) {
    Tree root(CreateFileTree({"/a\\b/x"}));
    FTreeNode* node = root->children[0];
    EXPECT_EQ(RenameVolumeAmong(node, {"/", "/home"}), 1);
    EXPECT_STREQ(node->newName, "a_b");
    EXPECT_EQ(RenameVolumeAmong(node, {"/", "/a_b", "/a0b"}), 1);
    EXPECT_STREQ(node->newName, "a1b");
    QList<QByteArray> all;
    for (const char c : std::string("_0123456789abcdefghijklmnopqrstuvwxyz"))
        all.append(QByteArray("/a") + c + "b");
    EXPECT_EQ(RenameVolumeAmong(node, all), 0);
    EXPECT_STREQ(node->newName, "azb");

    // Met while the common node is null, a first-level name is a volume name.
    Tree other(CreateFileTree({"/v\\w\\x/y"}));
    EXPECT_EQ(FindAndRenameBackSlash(other.get(), nullptr), 1);
    EXPECT_EQ(newNameOf(other.get(), "/v\\w\\x"), "v_w_x");
}

TEST(IndexFile, RecordsEveryChangedPathAndInNamesMatchIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString index = dir.path() + "/_INDEX#00000000000000AB.txt";
    Tree root(
        CreateFileTree({"/Users/ann/Docs", "/Users/ann/Docs/a\\b", "/Users/ann/Other/Dir\\x",
                        "/Users/ann/Other/Dir\\x/file", "/Users/ann/a\\b", "/Users/ann/plain"}));
    AddPath2FTree(root.get(), "/Users/ann/_INDEX#00000000000000AB.txt");
    FTreeNode* common = Path2Node(root.get(), "/Users/ann/");
    EXPECT_EQ(FindAndRenameBackSlash(root.get(), common), 3);
    const std::string padded = "a_b" + std::string(24, '_') + "0";
    EXPECT_EQ(newNameOf(common, "a\\b"), padded);
    EXPECT_EQ(newNameOf(common, "Docs/a\\b"), "a_b0");

    ASSERT_EQ(WriteFTreeToFile(root.get(), common, QFile::encodeName(index).constData()), 0);
    EXPECT_EQ(readAll(index), "Docs\\a_b0\nDocs/a\\b\n"
                              "Other\\Dir_x0\nOther/Dir\\x\n"
                              "Other\\Dir_x0\\file\nOther/Dir\\x/file\n" +
                                  padded + "\na\\b\n");

    EXPECT_EQ(inName(common, "Docs/a\\b"), "Docs\\a_b0");
    EXPECT_EQ(inName(common, "Other/Dir\\x/file"), "Other\\Dir_x0\\file");
    EXPECT_EQ(inName(common, "/plain"), "plain");
    EXPECT_EQ(inName(common, "Docs/unknown"), "default:Docs/unknown");

    EXPECT_EQ(WriteFTreeToFile(root.get(), common, "/nonexistent/dir/index.txt"), -1);
}

TEST(IndexFile, CommonFolderRootRenamesNothingBelowIt) {
    Tree root(CreateFileTree({"/Users/a\\b/x", "/Volumes/Disk/y\\z"}));
    const QByteArray commonPath = GetCommonPath({"/Users/a\\b/x", "/Volumes/Disk/y\\z"});
    ASSERT_EQ(commonPath, "/");
    FTreeNode* common = Path2Node(root.get(), commonPath.constData());
    ASSERT_EQ(common, root.get());
    EXPECT_EQ(FindAndRenameBackSlash(root.get(), common), 0);
    EXPECT_EQ(inName(common, "Volumes/Disk/y\\z"), "\\Volumes\\Disk\\y\\z");
}

TEST(NameMap, AuxFileFillsTheMapAndOutNamesStayInsideTheDestination) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.path() + "/_INDEX#1.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Docs\\a_b0\nDocs/a\\b\n"
                "up\nsub/../../etc/x\n"
                "abs\n/etc/passwd\n"
                "dots\n..x/ok\n"
                "Docs\\a_b0\nDocs/a\\b\n" // a repeated key replaces the entry
                "last\nno line feed");
    }
    dict map;
    dict_init(&map, 1);
    const std::string dest = QFile::encodeName(dir.path()).toStdString() + "/";
    DecryptAuxCookie cookie{&map, dest.c_str()};
    // A name in archive form: its first character is the separator.
    ASSERT_EQ(DecryptAuxFnCallback("\\_INDEX#1.txt", &cookie), 1);
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(dict_lookup(&map, "last"), nullptr);
    EXPECT_EQ(DecryptAuxFnCallback("/nonexistent/_INDEX#1.txt", &cookie), 0);

    struct Case {
        const char* stored;
        const char* out; // null: the reader's default applies
    } const cases[] = {
        {"Docs/a_b0", "Docs/a\\b"}, {"Docs\\a_b0", "Docs/a\\b"}, {"up", nullptr},
        {"abs", nullptr},           {"dots", "..x/ok"},          {"missing", nullptr},
    };
    for (const Case& c : cases) {
        char out[kItemPathBuffer] = "unchanged";
        const int32_t ok = DecryptOutFnCallback(c.stored, out, &map);
        EXPECT_EQ(ok, c.out ? 1 : 0) << c.stored;
        if (c.out) {
            EXPECT_STREQ(out, c.out) << c.stored;
        }
    }
    dict_free(&map);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.entries, nullptr);

    dict borrowed;
    dict_init(&borrowed, 0);
    char k[] = "k", v1[] = "v1", v2[] = "v2";
    dict_add(&borrowed, k, v1);
    dict_add(&borrowed, k, v2);
    EXPECT_EQ(borrowed.count, 1);
    EXPECT_EQ(dict_lookup_entry(&borrowed, "k")->value, v2);
    dict_free(&borrowed);
}
