// The window of Vornex Wipe: the modes, the volume table, the label and bar of a running wipe,
// and its buttons and menus. It shows what its controller tells it and hands every action of
// the user to it.
#pragma once

#include "diskwipe/wipe_controller.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class ElidingLabel;

class WipeWindow : public QMainWindow, public WipeWindowView {
    Q_OBJECT

  public:
    explicit WipeWindow(QWidget* parent = nullptr);
    ~WipeWindow() override;

    WipeController& controller() { return *m_controller; }
    // The icon a volume of that kind is shown with.
    static QIcon volumeIcon(VolumeKind kind);

    // ---- WipeWindowView ----
    void setVolumes(const QList<WipeVolume>& volumes) override;
    QList<int> selectedRows() const override;
    WipeMode mode() const override;
    void setStartEnabled(bool enabled) override;
    void setControlsEnabled(bool enabled) override;
    void setCloseTitle(const QString& title) override;
    void setOptionsEnabled(bool enabled) override;
    void setMenuItemEnabled(bool enabled) override;
    void setLabel(const QString& text) override;
    void setProgress(int percent) override;
    void setIndeterminate(bool indeterminate) override;
    void closeWindow() override;

  signals:
    // The window closed for good: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void showTitle();

    std::unique_ptr<WipeController> m_controller;
    QButtonGroup* m_modes = nullptr;
    QTreeWidget* m_volumes = nullptr;
    ElidingLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_options = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_preferences = nullptr; // the menu item with tag 1000
    bool m_running = false;
    int m_percent = 0;
};
