// The find panel of Vornex Text: one panel for every window, working on the text of the window
// in front. Find next and previous wrap around the text; replace, replace and find, replace all
// (in the whole text or the selection), use the selection for find, jump to the selection. The
// find string is shared with the system's find pasteboard where there is one.
#pragma once

#include "framework_export.h"

#include "editor/editor_views.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vxtext {

struct VXF_API FindOptions {
    bool backwards = false;
    bool ignoreCase = false;
};

// Searches text for what, forward from the end of selected or backward from its start; with
// wrap, searches the rest of the text when nothing is found there. nullopt: not found.
VXF_API std::optional<Range> findString(const QString& text, const QString& what,
                                        const Range& selected, const FindOptions& options,
                                        bool wrap);

class VXF_API TextFinder {
  public:
    // The shared instance.
    static TextFinder& sharedInstance();
    // Made afresh (the tests), or dropped at the program's end.
    static void resetSharedInstance();

    // Where the searched text comes from (the window in front), and the find pasteboard.
    void setTargetProvider(std::function<FindTarget*()> provider) {
        m_target = std::move(provider);
    }
    void setPasteboard(FindPasteboard* pasteboard);

    QString findString() const { return m_findString; }
    // Sets the find string, shows it in the panel and writes it to the find pasteboard.
    void setFindString(const QString& string);
    // Takes a non-empty plain text of the find pasteboard (at start and when the application
    // becomes active); does not write back.
    void loadFindStringFromPasteboard();
    bool lastFindWasSuccessful() const { return m_lastFindWasSuccessful; }

    // The actions.
    void orderFrontFindPanel();
    bool findNext();
    bool findPrevious();
    void findNextAndOrderFindPanelOut();
    void replace();
    void replaceAndFind();
    void replaceAll();
    void takeFindStringFromSelection();
    void jumpToSelection();

    // The panel's buttons and Enter.
    void perform(FindAction action);

    FindPanelView* panel() const { return m_panel.get(); }

  private:
    TextFinder() = default;
    FindPanelView* findPanel();
    // The find field's text becomes the find string.
    void takeFindStringFromPanel();
    bool find(bool backwards);
    void setStatus(const QString& text);
    FindTarget* target() const { return m_target ? m_target() : nullptr; }
    bool ignoreCase() const { return m_panel && m_panel->ignoreCase(); }

    QString m_findString;
    std::unique_ptr<FindPanelView> m_panel;
    bool m_lastFindWasSuccessful = false;
    std::function<FindTarget*()> m_target;
    FindPasteboard* m_pasteboard = nullptr;
};

namespace findtexts {
VXF_API extern const QString kNotFound;
// "%1 replaced"
VXF_API QString replaced(int count);
} // namespace findtexts

} // namespace vxtext
