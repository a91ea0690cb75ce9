// The window of Vornex Encrypt, Decrypt and Secure Delete started without paths: the program's
// icon, what may be dropped on it and an Open button, and the menus (Open, Preferences, Help,
// About, Quit). Dropped items go to the controller.
#pragma once

#include "programs/front_end.h"

#include <QMainWindow>

class QMimeData;
class QtViewFactory;

class FrontEndWindow : public QMainWindow {
  public:
    FrontEndWindow(Controller& controller, QtViewFactory& views);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    static QString dropHint(FrontEndKind kind);
    static PathList droppedItems(const QMimeData* data);
    void buildMenus();

    Controller& m_controller;
    QtViewFactory& m_views;
};
