// Which of the suite's commands a file manager's context menu offers for a selection. The rule
// is the same for every file manager; the Nautilus module applies it as it is, the action files
// of other file managers come as close as their formats allow.
#pragma once

#include "files/file_utils.h"
#include "framework_export.h"

#include <QList>
#include <QString>

#include <cstdint>

// The commands, with the identifiers the menu gives them.
enum class MenuCommand : uint32_t {
    Encrypt = 0x20001,
    Decrypt = 0x20002,
    SecureDelete = 0x20003,
};

// What the rule needs besides the selection: which programs exist, and the user's setting.
struct MenuContext {
    bool encryptProgram = false;
    bool decryptProgram = false;
    bool secureDeleteProgram = false;
    bool secureDeleteRemoved = false; // "sdRemoveMenu" is set
};

// The offer: one separator before the first command when there is any command, then the
// commands in menu order.
struct MenuOffer {
    bool separator = false;
    QList<MenuCommand> commands;
};

// The context as it is now: the programs looked for in programsDir (as suiteProgramPath does),
// the setting read afresh from the shared preferences.
VXF_API MenuContext currentMenuContext(const QString& programsDir);

// The commands for the selected paths. Nothing at all when the selection is empty, when an
// item's information cannot be read or when an item is the root of a mounted volume. Encrypt
// when its program exists; Decrypt when its program exists and every item is a plain file (not
// followed through a link) whose name ends in ".vxa" in any case; Secure Delete when its
// program exists and the setting does not remove it.
VXF_API MenuOffer menuCommandsFor(const PathList& items, const MenuContext& context);

// The program that carries out a command, and the command's title in the menu.
VXF_API QString menuCommandProgram(MenuCommand command);
VXF_API QString menuCommandTitle(MenuCommand command);
