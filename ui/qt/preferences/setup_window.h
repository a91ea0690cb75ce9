// The window of Vornex Setup, drawn from the layout SetupAssistant: six pages with the
// navigation below them, and a menu with About and Quit.
#pragma once

#include "settings/setup_assistant.h"

#include <QMainWindow>

#include <memory>

class QAbstractButton;

namespace Ui {
class SetupAssistant;
}

class QtSetupWindow : public QMainWindow, public setup::SetupView {
    Q_OBJECT

  public:
    explicit QtSetupWindow(QWidget* parent = nullptr);
    ~QtSetupWindow() override;

    void attach(setup::Controller* controller);

    void showPage(int index) override;
    void setPageNumber(const QString& text) override;
    void setBackEnabled(bool enabled) override;
    void setNextTitle(const QString& title) override;
    int algorithmTag() const override;
    bool runs(setup::Group group) const override;
    void setRuns(setup::Group group, bool run) override;
    int wipeChoice(setup::Group group) const override;
    bool isChecked(setup::Box box) const override;
    void setGroupEnabled(setup::Group group, bool enabled) override;
    void setItems(const QStringList& rows) override;
    void selectItem(int row) override;
    int selectedItem() const override;
    void setItemButtonsEnabled(bool enabled) override;
    void showKeptSettings(const QString& note) override;
    void bringToFront() override;
    void quit() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void wire();
    QList<QWidget*> groupControls(setup::Group group) const;

    std::unique_ptr<Ui::SetupAssistant> m_ui;
    setup::Controller* m_controller = nullptr;
    bool m_quitting = false;
};
