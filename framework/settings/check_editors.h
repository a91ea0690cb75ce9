// The editors of the preference window's lists: the check editor (one security check's name,
// when it runs and what follows it), the actions editor (what the check does) and the
// extensions dialog (the file extensions stored without compression). Each edits its object in
// place and runs modally; the preference window saves afterwards.
#pragma once

#include "framework_export.h"

#include "checks/extension_array.h"
#include "checks/sentry_check.h"
#include "settings/settings_views.h"

#include <memory>

class VXF_API SelectTimeDialog {
  public:
    SelectTimeDialog(SentryCheck& check, SettingsViewFactory& factory);

    // 0 for OK, 1 for Cancel; 1 also when the window cannot be loaded (it is logged, with a
    // beep, and nothing appears).
    int run();

    // ---- actions of the window ----
    // The event pop-up: shows the chosen kind's own stored day and time.
    void selectEventToInvoke();
    // Opens the actions editor on the check's own options; its changes stay even when this
    // editor is cancelled afterwards.
    void clickOptions();
    void pressOKButton();
    void pressCancelButton();
    void pressHelpButton();

    // The pop-ups' items, title first.
    static QStringList eventItems();
    static QStringList amPmItems();
    static QStringList closingActionItems();
    // The day menu for a kind of check (0 at log-out ... 3 monthly); empty for other kinds.
    static QStringList dayMenu(int checkTime);

    static const QString kLayout;
    static const QString kHelpPage;

    SelectTimeView* view() const { return m_view.get(); }

  private:
    void initializeUI();
    void setPreferenceFromUI();

    SentryCheck& m_check;
    SettingsViewFactory& m_factory;
    std::unique_ptr<SelectTimeView> m_view;
    int m_result = 1;
};

class VXF_API WipeOptionsDialog {
  public:
    WipeOptionsDialog(WipeOptions& options, SettingsViewFactory& factory);

    // 0 when the options were stored (OK, or the window closed), 1 for Cancel or a window that
    // cannot be loaded.
    int run();

    // ---- actions of the window ----
    // The radio cells: only the chosen kind's volume menu can be used.
    void selectDiskWiping();
    // A volume chosen in a menu (index among its volumes) toggles its mark.
    void pressStdButton(VolumeMenu menu, int volume);
    void selectClearHistory();
    void pressDetailButton();
    void pressAddButton();
    void pressEditButton();
    void pressDeleteButton();
    void selectFileTable();
    void pressOKButton();
    void pressCancelButton();
    // The window's close button: stores, like OK.
    void windowWillClose();
    void pressHelpButton();
    void clearHistoryPressHelpButton();

    // The menu's items: the stored volumes marked (mounted or not), then the mounted ones not
    // stored.
    static QList<VolumeItem> volumeMenu(const QStringList& stored, const QStringList& mounted);

    static const QString kLayout;
    static const QString kHelpPage;
    static const QString kClearHistoryHelpPage;

    WipeOptionsView* view() const { return m_view.get(); }

  private:
    void initializeUI();
    void setPreferenceFromUI();
    void showVolumes(VolumeMenu menu);
    void showFiles(int select);
    void updateFileButtons();
    void end(int result);

    WipeOptions& m_options;
    SettingsViewFactory& m_factory;
    std::unique_ptr<WipeOptionsView> m_view;
    QList<VolumeItem> m_volumes[2];
    // Worked on here and stored with the rest, so that Cancel leaves the list as it was.
    QStringList m_files;
    int m_result = 1;
};

class VXF_API ExtensionsDialog {
  public:
    ExtensionsDialog(ExtensionArray& extensions, SettingsViewFactory& factory);

    // Every change applies to the list at once; answers 1 when the window closes.
    int run();

    // ---- actions of the window ----
    void pressAdd();
    void pressDelete();
    void itemSelect();
    // The table's edits: the checkbox of a row, and a name typed in place.
    void setEnabled(int row, bool enabled);
    void setName(int row, const QString& name);
    void pressClose();

    static const QString kLayout;
    static const QString kNewName; // "???"

    ExtensionsView* view() const { return m_view.get(); }

  private:
    ExtensionArray& m_extensions;
    SettingsViewFactory& m_factory;
    std::unique_ptr<ExtensionsView> m_view;
};
