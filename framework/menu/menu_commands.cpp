#include "menu/menu_commands.h"

#include "preferences/preferences.h"
#include "prefpane/suite_program.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct ItemFacts {
    bool readable = false;
    bool volumeRoot = false;
    bool plainFile = false;
};

// The process's own root, which is a volume's root for it even where it is only a folder of
// one (a chroot or a container whose root is no mount point of its own).
bool isProcessRoot(const QByteArray& path) {
    struct stat self {};
    struct stat root {};
    return stat(path.constData(), &self) == 0 && stat("/", &root) == 0 &&
           self.st_dev == root.st_dev && self.st_ino == root.st_ino;
}

// The root of a mounted file system, a bind mount included. Kernels before 5.8 do not say, so
// there a folder whose parent is on another device (or is itself) counts.
bool isMountRoot(const QByteArray& path, const struct statx& st) {
    if (S_ISDIR(st.stx_mode) && isProcessRoot(path)) return true;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (!S_ISDIR(st.stx_mode)) return false;
    struct stat self {};
    struct stat parent {};
    if (stat(path.constData(), &self) != 0 || stat((path + "/..").constData(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

ItemFacts factsOf(const QByteArray& path) {
    ItemFacts facts;
    struct statx st {};
    if (path.isEmpty() || path.contains('\0') ||
        statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0)
        return facts;
    facts.readable = true;
    facts.volumeRoot = isMountRoot(path, st);
    facts.plainFile = S_ISREG(st.stx_mode);
    return facts;
}

// As the MIME type's glob "*.vxa" sees it.
bool hasArchiveName(const QByteArray& path) {
    return path.right(4).toLower() == ".vxa";
}

} // namespace

MenuContext currentMenuContext(const QString& programsDir) {
    MenuContext context;
    const auto exists = [&](MenuCommand c) {
        return !suiteProgramPath(menuCommandProgram(c), programsDir).isEmpty();
    };
    context.encryptProgram = exists(MenuCommand::Encrypt);
    context.decryptProgram = exists(MenuCommand::Decrypt);
    context.secureDeleteProgram = exists(MenuCommand::SecureDelete);
    context.secureDeleteRemoved =
        Preferences::preferencesWithDomainName(kVornexDomain)->getInt("sdRemoveMenu", 0) != 0;
    return context;
}

MenuOffer menuCommandsFor(const PathList& items, const MenuContext& context) {
    MenuOffer offer;
    if (items.isEmpty()) return offer;
    bool allArchives = true;
    for (const QByteArray& item : items) {
        const ItemFacts facts = factsOf(item);
        if (!facts.readable || facts.volumeRoot) return offer;
        allArchives = allArchives && facts.plainFile && hasArchiveName(item);
    }
    if (context.encryptProgram) offer.commands.append(MenuCommand::Encrypt);
    if (context.decryptProgram && allArchives) offer.commands.append(MenuCommand::Decrypt);
    if (context.secureDeleteProgram && !context.secureDeleteRemoved)
        offer.commands.append(MenuCommand::SecureDelete);
    offer.separator = !offer.commands.isEmpty();
    return offer;
}

QString menuCommandProgram(MenuCommand command) {
    switch (command) {
    case MenuCommand::Encrypt:
        return QStringLiteral("vornex-encrypt");
    case MenuCommand::Decrypt:
        return QStringLiteral("vornex-decrypt");
    case MenuCommand::SecureDelete:
        return QStringLiteral("vornex-secure-delete");
    }
    return QString();
}

QString menuCommandTitle(MenuCommand command) {
    switch (command) {
    case MenuCommand::Encrypt:
        return QStringLiteral("Vornex Encrypt");
    case MenuCommand::Decrypt:
        return QStringLiteral("Vornex Decrypt");
    case MenuCommand::SecureDelete:
        return QStringLiteral("Vornex Secure Delete");
    }
    return QString();
}
