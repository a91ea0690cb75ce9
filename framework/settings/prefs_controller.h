// Vornex Preferences: the window that edits every setting of the suite, in six tabs. It loads
// the shared domain when it opens, saves the whole set after every change (there is no Apply),
// and reloads when another program (the command line, the setup assistant, the agent) changes
// the domain while it shows.
#pragma once

#include "framework_export.h"

#include "checks/extension_array.h"
#include "checks/sentry_check_array.h"
#include "settings/settings_views.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Controls that the rules enable and disable.
enum class PrefsControl {
    ExtensionsButton,
    LogFileField,
    BrowseLogButton,
    CheckProperties,
    CheckDelete,
    FileChange,
    FileDelete,
};

class VornexPrefsController;

// The window. Controls are known by the preference key they edit: checkboxes ("eCompress"),
// text fields ("ktUserName", "ksLogFile") and the fields with steppers ("sdOverwriteHD"), whose
// field and stepper are read and set apart.
class VXF_API PrefsWindowView {
  public:
    virtual ~PrefsWindowView() = default;

    virtual void selectTab(int index) = 0;
    virtual int currentTab() const = 0;

    // The algorithm cell tagged tag (0 to 5); -1 selects none.
    virtual void setAlgorithmTag(int tag) = 0;
    virtual int algorithmTag() const = 0;

    virtual void setChecked(const QString& key, bool on) = 0;
    virtual bool isChecked(const QString& key) const = 0;
    // Text fields, and the field part of a field with stepper.
    virtual void setText(const QString& key, const QString& text) = 0;
    virtual QString text(const QString& key) const = 0;
    // The grey hint an empty text field shows; never a value.
    virtual void setPlaceholder(const QString& key, const QString& hint) = 0;
    // The stepper part, which keeps its value within its range.
    virtual void setStepperRange(const QString& key, int least, int most) = 0;
    virtual void setStepperValue(const QString& key, int value) = 0;
    virtual int stepperValue(const QString& key) const = 0;

    // The check table (the checks' names) and the auto-crypt table (rows of itemRowText); -1
    // selects none. Selecting a row scrolls to it.
    virtual void setChecks(const QStringList& names) = 0;
    virtual void selectCheck(int row) = 0;
    virtual int selectedCheck() const = 0;
    virtual void setAutoCryptRows(const QStringList& rows) = 0;
    virtual void selectAutoCrypt(int row) = 0;
    virtual int selectedAutoCrypt() const = 0;

    virtual void setEnabled(PrefsControl control, bool enabled) = 0;
    // Shows the window in front of the others.
    virtual void bringToFront() = 0;
};

class VXF_API VornexPrefsController {
  public:
    VornexPrefsController(PrefsWindowView& view, SettingsViewFactory& factory);

    // The tabs in order, and the help page of each.
    static const QStringList& tabLabels();
    static const QStringList& helpPages();

    // Loads every setting (completing missing ones with the defaults) and shows them, on the
    // tab stored under "tabViewItem". The program then publishes the window and posts
    // "Preferences Loaded".
    void didSelect();

    // The launcher's request: selects the first tab with that label (an unknown label changes
    // nothing) and brings the window to the front. True when a tab has that label.
    bool switchToTab(const QString& label);
    QString currentTabLabel() const;

    // The shared domain changed (some program stored it): shows what is stored now, unless it
    // is what this window shows already. While an editor is open the reload waits for it.
    void domainChanged();
    // The window is closing: an edit still in a text field is saved.
    void windowWillClose();

    // ---- actions of the window ----
    // Every checkbox, text field and algorithm cell.
    void changeDefaults();
    // The stepper of a field with stepper, and that field.
    void changeStepperValue(const QString& key);
    void changeTextValue(const QString& key);
    // The log file field, while the user types in it.
    void controlTextDidChange();
    void browseLogFile();
    void addSecureCheck();
    void openChecksProperties();
    void deleteCheck();
    void ksTaskSelect();
    void addFile();
    void openFileProperties();
    void deleteFile();
    void acSelectItem();
    void pressExtensionsButton();
    void pressHelpButton();
    // The user chose another tab.
    void tabDidSelect();

    // What the window works on, for those who look (the program, tests).
    const QVariantMap& curValues() const { return m_curValues; }
    const SentryCheckArray& sentry() const { return m_sentry; }
    const QStringList& autoCryptFiles() const { return m_autoCryptFiles; }
    const ExtensionArray& extensions() const { return m_extensions; }

  private:
    void takeValues(const QVariantMap& values);
    void initializeUIWithDefaults(bool selectStoredTab);
    void setPreferenceFromUI();
    void save();
    void updateEncryptRules();
    void updateSentryRules();
    void updateCheckButtons();
    void updateFileButtons();
    void showChecks(int select);
    void showAutoCrypt(int select);
    // Runs an editor; a reload that comes meanwhile waits for it.
    template <class Edit> void editing(Edit&& edit);
    // A reload that waited for the editor comes now.
    void finishEditing();

    PrefsWindowView& m_view;
    SettingsViewFactory& m_factory;
    QVariantMap m_curValues;
    // What was loaded or stored last: the values a save compares against.
    QVariantMap m_base;
    SentryCheckArray m_sentry;
    QStringList m_autoCryptFiles;
    ExtensionArray m_extensions;
    bool m_loaded = false;
    bool m_editing = false;
    bool m_reloadPending = false;
    // While the log file field is typed in, the save that follows leaves it enabled.
    bool m_typingLogFile = false;
};
