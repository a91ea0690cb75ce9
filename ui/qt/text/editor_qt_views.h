// The editor's windows as Qt widgets: the send dialog (layout "SendDialog") and the shared find
// panel (layout "FindPanel"), made by the factory the program installs.
#pragma once

#include "editor/editor_views.h"

#include <QStringList>

class QtEditorViewFactory : public vxtext::EditorViewFactory {
  public:
    std::unique_ptr<vxtext::SendDialogView> makeSendDialogView(const QString& layout) override;
    std::unique_ptr<vxtext::FindPanelView> makeFindPanelView(const QString& layout) override;
    static QStringList layouts();
};

// The find panel's window, once made (for the program's menus and the tests).
class QWidget;
QWidget* findPanelWindow();
