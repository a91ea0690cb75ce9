// The question shown before a secure deletion: 0 when the user confirmed, 1 otherwise. It names
// the items (the first few, then how many more). Its check box turns the reminder off for later
// deletions started by the user; a request from another program always asks.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"
#include "files/file_utils.h"

#include <memory>

class VXF_API SecureDeleteDialog {
  public:
    // nullptr when the layout cannot be loaded.
    static std::unique_ptr<SecureDeleteDialog> secureDeleteDialog(const PathList& items = {});
    // The items as the question lists them: kNamedItems paths, then "and N more".
    static QString itemsText(const PathList& items);
    static constexpr int kNamedItems = 5;
    int run();
    void pressOkButton();
    void pressCancelButton();
    void pressHelpButton();
    ReminderView* window() const { return m_view.get(); }

  private:
    explicit SecureDeleteDialog(std::unique_ptr<ReminderView> view) : m_view(std::move(view)) {}
    void endModal(int code);
    std::unique_ptr<ReminderView> m_view;
    bool m_ended = false;
    int m_code = 1;
};
