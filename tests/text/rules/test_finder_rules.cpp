// The find panel's rules: the wrapping search, every action on a scripted text, the shared find
// string and the find pasteboard.
#include "editor/text_finder.h"
#include "rules/scripted_editor.h"

using namespace vxtext;

namespace {

TEST(FindString, SearchesFromTheSelectionAndWrapsAround) {
    const QString text = QStringLiteral("one Two one two");
    struct Case {
        Range selected;
        const char* what;
        bool backwards, ignoreCase, wrap;
        std::optional<Range> found;
    };
    const Case cases[] = {
        {{0, 0}, "one", false, false, true, Range{0, 3}},
        {{0, 3}, "one", false, false, true, Range{8, 3}},    // from the selection's end
        {{15, 0}, "one", false, false, true, Range{0, 3}},   // at the end: wraps to the start
        {{15, 0}, "one", false, false, false, std::nullopt}, // unless told not to
        {{8, 3}, "one", true, false, true, Range{0, 3}},     // backward from the start
        {{0, 3}, "one", true, false, true, Range{8, 3}},     // backward wraps to the end
        {{0, 0}, "two", false, false, true, Range{12, 3}},   // case matters
        {{0, 0}, "two", false, true, true, Range{4, 3}},     // unless ignored
        {{13, 0}, "two", true, true, true, Range{4, 3}},     // a match overlapping the caret is not
        {{0, 0}, "", false, false, true, std::nullopt},
        {{0, 0}, "absent", false, false, true, std::nullopt},
        {{99, 5}, "one", false, false, true, Range{0, 3}}, // a selection beyond the text
    };
    for (const Case& c : cases) {
        FindOptions o;
        o.backwards = c.backwards;
        o.ignoreCase = c.ignoreCase;
        EXPECT_EQ(findString(text, c.what, c.selected, o, c.wrap), c.found)
            << c.what << " from " << c.selected.location;
    }
}

class FinderTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        TextFinder::resetSharedInstance();
        finder().setTargetProvider([this] { return target.get(); });
    }
    void TearDown() override {
        TextFinder::resetSharedInstance();
        DialogTest::TearDown();
    }
    TextFinder& finder() { return TextFinder::sharedInstance(); }
    ScriptedFindPanel& panel() {
        finder().orderFrontFindPanel();
        return *editor.lastPanel;
    }
    ScriptedEditorViews editor;
    std::unique_ptr<ScriptedTarget> target =
        std::make_unique<ScriptedTarget>(QStringLiteral("cat dog cat bird CAT"));
};

TEST_F(FinderTest, FindNextAndPreviousWrapAndReport) {
    ScriptedFindPanel& p = panel();
    EXPECT_TRUE(p.shown);
    p.find = "cat";
    target->selection = {20, 0}; // the end of the text
    EXPECT_TRUE(finder().findNext());
    EXPECT_EQ(target->selection, (Range{0, 3})) << "wrapped to the start";
    EXPECT_EQ(p.status, QString());
    EXPECT_TRUE(finder().findNext());
    EXPECT_EQ(target->selection, (Range{8, 3}));
    EXPECT_TRUE(finder().findPrevious());
    EXPECT_EQ(target->selection, (Range{0, 3}));
    p.ignore = true;
    EXPECT_TRUE(finder().findPrevious());
    EXPECT_EQ(target->selection, (Range{17, 3})) << "backward wraps, case ignored";
    EXPECT_TRUE(finder().lastFindWasSuccessful());

    p.find = "cow";
    EXPECT_FALSE(finder().findNext());
    EXPECT_EQ(p.status, "Not found");
    EXPECT_EQ(views.beeps(), 1);
    EXPECT_FALSE(finder().lastFindWasSuccessful());

    // Enter in the find field: found, the panel goes; not found, its text is selected.
    p.find = "bird";
    finder().perform(FindAction::NextAndClose);
    EXPECT_FALSE(p.shown);
    EXPECT_EQ(target->selection, (Range{12, 4}));
    p.find = "cow";
    EXPECT_FALSE(finder().findNext());
    p.events.clear();
    finder().perform(FindAction::NextAndClose);
    EXPECT_EQ(p.events, QStringList{"select find text"});
    EXPECT_EQ(views.beeps(), 3);

    // No text to search in: find fails, replace beeps.
    target.reset();
    EXPECT_FALSE(finder().findNext());
    finder().replace();
    EXPECT_EQ(views.beeps(), 5);
}

TEST_F(FinderTest, ReplaceAndReplaceAndFind) {
    ScriptedFindPanel& p = panel();
    p.find = "cat";
    p.replacement = "emu";
    target->selection = {0, 3};
    finder().perform(FindAction::Replace);
    EXPECT_EQ(target->text, "emu dog cat bird CAT");
    finder().perform(FindAction::ReplaceAndFind);
    EXPECT_EQ(target->text, "emu dog cat bird CAT") << "the selection was the new text";
    EXPECT_EQ(target->selection, (Range{8, 3}));
    finder().perform(FindAction::ReplaceAndFind);
    EXPECT_EQ(target->text, "emu dog emu bird CAT");
    // Nothing selected, or a text that may not change: a beep.
    target->selection = {2, 0};
    finder().replace();
    target->selection = {0, 3};
    target->editable = false;
    finder().replace();
    EXPECT_EQ(target->text, "emu dog emu bird CAT");
    EXPECT_GE(views.beeps(), 2);
}

TEST_F(FinderTest, ReplaceAllInTheTextOrTheSelection) {
    ScriptedFindPanel& p = panel();
    p.find = "cat";
    p.replacement = "cow";
    struct Case {
        std::optional<int> scope;
        bool ignore;
        Range selection;
        const char* after;
        const char* status;
    };
    const Case cases[] = {
        {std::nullopt, false, {0, 0}, "cow dog cow bird CAT", "2 replaced"},
        {kScopeWholeText, true, {0, 0}, "cow dog cow bird cow", "3 replaced"},
        // Only occurrences wholly inside the selection.
        {kScopeSelection, false, {2, 10}, "cat dog cow bird CAT", "1 replaced"},
        {kScopeSelection, true, {4, 4}, "cat dog cat bird CAT", "Not found"},
    };
    for (const Case& c : cases) {
        target = std::make_unique<ScriptedTarget>(QStringLiteral("cat dog cat bird CAT"));
        target->selection = c.selection;
        p.scope = c.scope;
        p.ignore = c.ignore;
        finder().replaceAll();
        EXPECT_EQ(target->text, c.after);
        EXPECT_EQ(p.status, c.status);
        EXPECT_LE(target->changes, 1) << "one change for all";
    }
}

TEST_F(FinderTest, TheFindStringIsSharedWithThePasteboard) {
    ScriptedPasteboard pasteboard;
    pasteboard.contents = "bird";
    finder().setPasteboard(&pasteboard);
    EXPECT_EQ(finder().findString(), "bird");
    EXPECT_EQ(pasteboard.writes, 0) << "loading does not write back";
    ScriptedFindPanel& p = panel();
    EXPECT_EQ(p.find, "bird");
    EXPECT_TRUE(finder().findNext());
    EXPECT_EQ(pasteboard.writes, 0);

    // Use the selection for find: the panel and the pasteboard take it.
    target->selection = {4, 3};
    finder().takeFindStringFromSelection();
    EXPECT_EQ(p.find, "dog");
    EXPECT_EQ(pasteboard.contents, "dog");
    // A string typed into the panel goes to the pasteboard with the next search.
    p.find = "CAT";
    finder().findNext();
    EXPECT_EQ(pasteboard.contents, "CAT");
    // Another program's string arrives when the application becomes active; empty is ignored.
    pasteboard.contents = "";
    finder().loadFindStringFromPasteboard();
    EXPECT_EQ(finder().findString(), "CAT");
    pasteboard.contents = "dog";
    finder().loadFindStringFromPasteboard();
    EXPECT_EQ(p.find, "dog");

    target->selection = {8, 3};
    target->revealed.clear();
    finder().jumpToSelection();
    EXPECT_EQ(target->revealed, QList<Range>{(Range{8, 3})});
}

TEST_F(FinderTest, APanelThatCannotBeMadeIsReported) {
    editor.failing = true;
    finder().orderFrontFindPanel();
    EXPECT_EQ(eventsStartingWith("log"), QStringList{"log Failed to load FindPanel.nib"});
    EXPECT_EQ(views.beeps(), 1);
}

} // namespace
