// What the settings programs (Vornex Preferences, Vornex Setup) ask of a user interface. As with
// the operations' dialogs (dialogs/views.h), the controllers and dialog classes beside this file
// hold every rule; a view only shows what it is told and reports what the user did by calling
// the action methods of its controller or dialog.
//
// Pop-up menus are given as item lists whose item 0 is the menu's title: it is what the button
// shows before a choice (often nothing) and cannot be chosen from the menu. Indexes count from
// that title item, so the first real choice is 1.
#pragma once

#include "framework_export.h"

#include "checks/extension_array.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class SelectTimeDialog;
class WipeOptionsDialog;
class ExtensionsDialog;

// ---- panels -----------------------------------------------------------------------------------

// An open panel for files and folders, with the button "Choose".
struct VXF_API ItemChoice {
    bool severalItems = true;
    QString folder; // where it starts (empty: the home folder)
    QString name;   // the item proposed there, if any
};

class VXF_API SettingsPanels {
  public:
    virtual ~SettingsPanels() = default;
    // The chosen items (absolute paths), or nullopt when the user cancelled.
    virtual std::optional<QStringList> chooseItems(const ItemChoice& choice) = 0;
    // A save panel for a file of that type (extension without the dot), starting in folder and
    // proposing name; nullopt when cancelled.
    virtual std::optional<QString> chooseSaveFile(const QString& folder, const QString& name,
                                                  const QString& type) = 0;
};

// ---- the check editor ---------------------------------------------------------------------------

enum class TimePopUp { Event, Day, AmPm, ClosingAction };
enum class TimeControl { Day, Time, AmPm, ClosingAction };

class VXF_API SelectTimeView {
  public:
    virtual ~SelectTimeView() = default;
    virtual void setName(const QString& name) = 0;
    virtual QString name() const = 0;
    virtual void setTime(const QString& text) = 0;
    virtual QString time() const = 0;
    // Item 0 is the title (see above).
    virtual void setItems(TimePopUp popUp, const QStringList& items) = 0;
    virtual void select(TimePopUp popUp, int index) = 0;
    virtual int selected(TimePopUp popUp) const = 0;
    virtual void setEnabled(TimeControl control, bool enabled) = 0;
    // The modal session: shows the window and reports to dialog until close().
    virtual void run(SelectTimeDialog& dialog) = 0;
    virtual void close() = 0;
};

// ---- the actions editor -------------------------------------------------------------------------

enum class VolumeMenu { Standard, Thorough };
enum class WipeBox { ClearHistory, WipeMemory };
enum class WipeControl { StandardVolumes, ThoroughVolumes, HistoryCells, EditFile, DeleteFile };

struct VXF_API VolumeItem {
    QString name;
    bool marked = false;
    bool operator==(const VolumeItem& o) const { return name == o.name && marked == o.marked; }
};

class VXF_API WipeOptionsView {
  public:
    virtual ~WipeOptionsView() = default;
    // The menu's volumes, after its title item.
    virtual void setVolumes(VolumeMenu menu, const QList<VolumeItem>& volumes) = 0;
    // Selects the radio cell whose tag is kind; none when no cell has it.
    virtual void setWipeKind(int kind) = 0;
    // The selected cell's tag, nullopt when none is selected.
    virtual std::optional<int> wipeKind() const = 0;
    virtual void setChecked(WipeBox box, bool on) = 0;
    virtual bool isChecked(WipeBox box) const = 0;
    // The six history cells; cell i is bit i.
    virtual void setHistory(int bits) = 0;
    virtual int history() const = 0;
    virtual void setEnabled(WipeControl control, bool enabled) = 0;
    // The Details button's state, and the history area shown or hidden.
    virtual bool detailsOn() const = 0;
    virtual void setDetailsShown(bool shown) = 0;
    // The items to delete, as rows; -1 selects none.
    virtual void setFiles(const QStringList& rows) = 0;
    virtual void selectFile(int row) = 0;
    virtual int selectedFile() const = 0;
    virtual void run(WipeOptionsDialog& dialog) = 0;
    virtual void close() = 0;
};

// ---- the extensions dialog ----------------------------------------------------------------------

class VXF_API ExtensionsView {
  public:
    virtual ~ExtensionsView() = default;
    // Reloads the table.
    virtual void setRows(const QList<Extension>& rows) = 0;
    // Selects the row (-1: none) and scrolls to it.
    virtual void selectRow(int row) = 0;
    virtual int selectedRow() const = 0;
    // Starts editing the row's name in place.
    virtual void editName(int row) = 0;
    virtual bool isEditing() const = 0;
    virtual void setDeleteEnabled(bool enabled) = 0;
    virtual void run(ExtensionsDialog& dialog) = 0;
    virtual void close() = 0;
};

// ---- the factory --------------------------------------------------------------------------------

// Makes the editors' windows (nullptr when the layout cannot be loaded) and gives what the
// platform offers them: panels and the mounted volumes.
class VXF_API SettingsViewFactory {
  public:
    virtual ~SettingsViewFactory() = default;
    virtual std::unique_ptr<SelectTimeView> makeSelectTimeView() = 0;
    virtual std::unique_ptr<WipeOptionsView> makeWipeOptionsView() = 0;
    virtual std::unique_ptr<ExtensionsView> makeExtensionsView() = 0;
    virtual SettingsPanels& panels() = 0;
    // The names of the volumes a check may wipe (see volumes.h), in the system's order.
    virtual QStringList volumes() = 0;
};
