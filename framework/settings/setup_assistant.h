// Vornex Setup: six pages leading a new user to the first settings of the suite (the algorithm,
// the auto-crypt list, two ready-made security checks). Starting it resets every setting to its
// default, whether or not the user finishes; the settings it replaces are first kept aside in a
// domain of their own, and its first page offers to put them back.
#pragma once

#include "framework_export.h"

#include "settings/settings_views.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace setup {

// The radio pairs and their groups: the daily check at midnight, the check at log-out.
enum class Group { Midnight, Shutdown };
// Check boxes of the groups.
enum class Box { MidnightWipeMemory, MidnightClearHistory, ShutdownClearHistory };

class Controller;

class VXF_API SetupView {
  public:
    virtual ~SetupView() = default;
    virtual void showPage(int index) = 0;
    virtual void setPageNumber(const QString& text) = 0;
    virtual void setBackEnabled(bool enabled) = 0;
    virtual void setNextTitle(const QString& title) = 0;

    // The algorithm cell selected (tag 0 to 5).
    virtual int algorithmTag() const = 0;
    // The radio pair of a group: true when its run button is on.
    virtual bool runs(Group group) const = 0;
    virtual void setRuns(Group group, bool run) = 0;
    // The group's wipe choice (its selected radio cell's tag), its boxes.
    virtual int wipeChoice(Group group) const = 0;
    virtual bool isChecked(Box box) const = 0;
    // The wipe choice, the boxes and the other controls of the group.
    virtual void setGroupEnabled(Group group, bool enabled) = 0;

    // The auto-crypt list (rows of itemRowText); -1 selects none.
    virtual void setItems(const QStringList& rows) = 0;
    virtual void selectItem(int row) = 0;
    virtual int selectedItem() const = 0;
    virtual void setItemButtonsEnabled(bool enabled) = 0;

    // The first page's note on the settings kept aside, with the button that puts them back;
    // an empty note hides both (nothing was kept).
    virtual void showKeptSettings(const QString& note) = 0;
    // Brings the window to the front, centred, even when the program is not active.
    virtual void bringToFront() = 0;
    // Closes the window; the program ends.
    virtual void quit() = 0;
};

class VXF_API Controller {
  public:
    static constexpr int kPages = 6;
    // Where the settings that the start replaces are kept.
    static const QString kKeptDomain;

    // volumes: the names of the volumes a check may wipe (volumes.h's writableVolumes).
    Controller(SetupView& view, SettingsPanels& panels, std::function<QStringList()> volumes);

    // The start: shows the first page and resets the shared domain to the defaults, having
    // kept the settings it replaces aside.
    void awakeFromNib();

    // ---- actions of the window ----
    void pressNext();
    void pressBack();
    // Cancel and the window's close button: ends without saving.
    void pressCancel();
    void pressHelp();
    void autoAdd();
    void autoDelete();
    void autoProperties();
    void autoSelect();
    void changeMnight();
    void changeSdown();
    // Puts the kept settings back as the shared domain, and ends.
    void restoreKeptSettings();

    int curPage() const { return m_curPage; }
    const QStringList& autoFiles() const { return m_autoFiles; }
    const QVariantMap& curValues() const { return m_curValues; }
    QStringList getVolumes() const { return m_volumes(); }
    // Writes the domain from the choices made.
    void savePreferences();

    static const QStringList& helpPages();

  private:
    void showCurrentPage();
    void showItems(int select);
    void updateItemButtons();
    void keepSettingsAside();

    SetupView& m_view;
    SettingsPanels& m_panels;
    std::function<QStringList()> m_volumes;
    int m_curPage = 0;
    QStringList m_autoFiles;
    QVariantMap m_curValues;
};

} // namespace setup
