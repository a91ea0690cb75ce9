// The Qt widgets of Vornex Preferences: its window and the three editors, drawn from the
// layouts PreferencesWindow, SelectTimeDialog, WipeOptionsDialog and ExtensionsDialog. They show
// what the rules of framework/settings tell them and report what the user does.
#pragma once

#include "settings/prefs_controller.h"
#include "settings/settings_views.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QListWidget;
class StepperField;

namespace Ui {
class PreferencesWindow;
}

class QtPrefsWindow : public QWidget, public PrefsWindowView {
    Q_OBJECT

  public:
    explicit QtPrefsWindow(QWidget* parent = nullptr);
    ~QtPrefsWindow() override;

    // The controller the window reports to; the window never outlives it.
    void attach(VornexPrefsController* controller);

    void selectTab(int index) override;
    int currentTab() const override;
    void setAlgorithmTag(int tag) override;
    int algorithmTag() const override;
    void setChecked(const QString& key, bool on) override;
    bool isChecked(const QString& key) const override;
    void setText(const QString& key, const QString& text) override;
    QString text(const QString& key) const override;
    void setPlaceholder(const QString& key, const QString& hint) override;
    void setStepperRange(const QString& key, int least, int most) override;
    void setStepperValue(const QString& key, int value) override;
    int stepperValue(const QString& key) const override;
    void setChecks(const QStringList& names) override;
    void selectCheck(int row) override;
    int selectedCheck() const override;
    void setAutoCryptRows(const QStringList& rows) override;
    void selectAutoCrypt(int row) override;
    int selectedAutoCrypt() const override;
    void setEnabled(PrefsControl control, bool enabled) override;
    void bringToFront() override;

  signals:
    // The window was closed; the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void wire();
    StepperField* stepper(const QString& key) const;
    QAbstractButton* algorithmCell(int tag) const;

    std::unique_ptr<Ui::PreferencesWindow> m_ui;
    VornexPrefsController* m_controller = nullptr;
};

// Makes the editors' windows (on top of the window given, or the dialog in front), the open and
// save panels, and lists the volumes a check may wipe.
class QtSettingsFactory : public SettingsViewFactory, public SettingsPanels {
  public:
    explicit QtSettingsFactory(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }

    std::unique_ptr<SelectTimeView> makeSelectTimeView() override;
    std::unique_ptr<WipeOptionsView> makeWipeOptionsView() override;
    std::unique_ptr<ExtensionsView> makeExtensionsView() override;
    SettingsPanels& panels() override { return *this; }
    QStringList volumes() override;

    std::optional<QStringList> chooseItems(const ItemChoice& choice) override;
    std::optional<QString> chooseSaveFile(const QString& folder, const QString& name,
                                          const QString& type) override;

    // The window new windows belong to.
    QWidget* owner() const;
    // The volumes offered, instead of the mounted ones (tests, screenshots).
    void setVolumes(std::function<QStringList()> volumes) { m_volumes = std::move(volumes); }

  private:
    QPointer<QWidget> m_window;
    std::function<QStringList()> m_volumes;
};
