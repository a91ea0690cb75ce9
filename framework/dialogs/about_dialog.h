// The About panel: "Based on " and the engine's version text.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"

#include <memory>

class VXF_API AboutDialog {
  public:
    // nullptr when the layout cannot be loaded.
    static std::unique_ptr<AboutDialog> aboutDialog();
    // Shows the panel; does nothing while it is open.
    void run();
    void pressOK();
    AboutView* window() const { return m_view.get(); }

  private:
    explicit AboutDialog(std::unique_ptr<AboutView> view) : m_view(std::move(view)) {}
    std::unique_ptr<AboutView> m_view;
};
