// The context menu's rule: which commands a selection gets, on real files.
#include "menu/menu_commands.h"
#include "preferences/preferences.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using C = MenuCommand;

class MenuCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"a.VXA", "b.vxa", "notes.txt", "archive.vxa.txt"})
            file(name);
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.vxa"));
        ASSERT_EQ(symlink(path("b.vxa").constData(), path("link.vxa").constData()), 0);
        file("caf\xe9.vxa"); // not UTF-8: names are bytes
    }
    QByteArray path(const char* name) const { return QFile::encodeName(m_dir.path()) + "/" + name; }
    void file(const char* name) {
        const int fd = open(path(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }

    QTemporaryDir m_dir;
};

MenuContext allPrograms() {
    MenuContext c;
    c.encryptProgram = c.decryptProgram = c.secureDeleteProgram = true;
    return c;
}

TEST_F(MenuCommandsTest, OfferFollowsTheSelectionTheProgramsAndTheSetting) {
    MenuContext noDecrypt = allPrograms();
    noDecrypt.decryptProgram = false;
    MenuContext removed = allPrograms();
    removed.secureDeleteRemoved = true;
    MenuContext onlyDelete;
    onlyDelete.secureDeleteProgram = true;

    const QList<C> all = {C::Encrypt, C::Decrypt, C::SecureDelete};
    const QList<C> noArchive = {C::Encrypt, C::SecureDelete};
    struct Case {
        const char* what;
        QList<QByteArray> items;
        MenuContext context;
        QList<C> expected;
    };
    const Case cases[] = {
        {"one archive, upper case", {path("a.VXA")}, allPrograms(), all},
        {"archives only", {path("a.VXA"), path("b.vxa"), path("caf\xe9.vxa")}, allPrograms(), all},
        {"archive and text", {path("b.vxa"), path("notes.txt")}, allPrograms(), noArchive},
        {"text first", {path("notes.txt"), path("b.vxa")}, allPrograms(), noArchive},
        {"name only containing .vxa", {path("archive.vxa.txt")}, allPrograms(), noArchive},
        {"folder named like an archive", {path("folder.vxa")}, allPrograms(), noArchive},
        {"link to an archive", {path("link.vxa")}, allPrograms(), noArchive},
        {"setting removes Secure Delete", {path("a.VXA")}, removed, {C::Encrypt, C::Decrypt}},
        {"decrypt program missing", {path("a.VXA")}, noDecrypt, noArchive},
        {"only the delete program", {path("notes.txt")}, onlyDelete, {C::SecureDelete}},
        {"no programs", {path("a.VXA")}, MenuContext(), {}},
        {"the root volume", {path("notes.txt"), "/"}, allPrograms(), {}},
        {"a mounted volume", {"/proc", path("notes.txt")}, allPrograms(), {}},
        {"an item that is gone", {path("b.vxa"), path("gone.vxa")}, allPrograms(), {}},
        {"nothing selected", {}, allPrograms(), {}},
    };
    for (const Case& c : cases) {
        const MenuOffer offer = menuCommandsFor(c.items, c.context);
        EXPECT_EQ(offer.commands, c.expected) << c.what;
        EXPECT_EQ(offer.separator, !c.expected.isEmpty()) << c.what;
    }
}

// In a chroot or a container, "/" is the root of a volume for the process even when it is no
// mount point of its own.
TEST_F(MenuCommandsTest, TheProcessRootIsAVolumeRootWhereverItLies) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may chroot; another user may in a user namespace of its own.
        if (chroot(m_dir.path().toLocal8Bit().constData()) != 0 &&
            (unshare(CLONE_NEWUSER) != 0 || chroot(m_dir.path().toLocal8Bit().constData()) != 0))
            _exit(77);
        if (chdir("/") != 0) _exit(2);
        const MenuOffer root = menuCommandsFor({"/notes.txt", "/"}, allPrograms());
        const MenuOffer file = menuCommandsFor({"/notes.txt"}, allPrograms());
        _exit(root.commands.isEmpty() && file.commands.size() == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot chroot here (neither root nor user namespaces)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "\"/\" of a chroot was offered the commands";
}

class MenuContextTest : public ConfigHomeTest {};

TEST_F(MenuContextTest, ProgramsBesideTheCallerAndTheSettingReadNow) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    for (const char* name : {"vornex-encrypt", "vornex-secure-delete"}) {
        QFile f(bin.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    Preferences::dispose();
    MenuContext c = currentMenuContext(bin.path());
    EXPECT_TRUE(c.encryptProgram);
    EXPECT_FALSE(c.decryptProgram);
    EXPECT_TRUE(c.secureDeleteProgram);
    EXPECT_FALSE(c.secureDeleteRemoved);

    ASSERT_TRUE(
        Preferences::preferencesWithDomainName(kVornexDomain)->setBool(true, "sdRemoveMenu"));
    EXPECT_TRUE(currentMenuContext(bin.path()).secureDeleteRemoved);
    Preferences::dispose();
}

} // namespace
