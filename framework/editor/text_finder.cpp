#include "editor/text_finder.h"

#include "dialogs/alert.h"

namespace vxtext {

namespace findtexts {
const QString kNotFound = QStringLiteral("Not found");
QString replaced(int count) {
    return QStringLiteral("%1 replaced").arg(count);
}
} // namespace findtexts

using namespace findtexts;

std::optional<Range> findString(const QString& text, const QString& what, const Range& selected,
                                const FindOptions& options, bool wrap) {
    if (what.isEmpty() || what.size() > text.size()) return std::nullopt;
    const Qt::CaseSensitivity cs = options.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const qsizetype lastStart = text.size() - what.size();
    qsizetype at = -1;
    if (!options.backwards) {
        const qsizetype from = std::clamp<qsizetype>(selected.end(), 0, text.size());
        at = text.indexOf(what, from, cs);
        if (at < 0 && wrap) at = text.indexOf(what, 0, cs);
    } else {
        // A match that ends where the selection begins, at the latest.
        const qsizetype from = std::min(selected.location - what.size(), lastStart);
        if (from >= 0) at = text.lastIndexOf(what, from, cs);
        if (at < 0 && wrap) at = text.lastIndexOf(what, lastStart, cs);
    }
    if (at < 0) return std::nullopt;
    return Range{at, what.size()};
}

namespace {
std::unique_ptr<TextFinder> g_shared;
}

TextFinder& TextFinder::sharedInstance() {
    if (!g_shared) {
        g_shared.reset(new TextFinder());
    }
    return *g_shared;
}

void TextFinder::resetSharedInstance() {
    g_shared.reset();
}

void TextFinder::setPasteboard(FindPasteboard* pasteboard) {
    m_pasteboard = pasteboard;
    loadFindStringFromPasteboard();
}

FindPanelView* TextFinder::findPanel() {
    if (!m_panel) {
        m_panel = EditorViewFactory::current().makeFindPanelView(QStringLiteral("FindPanel"));
        if (!m_panel) {
            reportMissingLayout(QStringLiteral("FindPanel"));
            return nullptr;
        }
        m_panel->setFindText(m_findString);
    }
    return m_panel.get();
}

void TextFinder::setFindString(const QString& string) {
    if (string == m_findString) return;
    m_findString = string;
    if (m_panel) {
        m_panel->setFindText(string);
        m_panel->selectFindText();
    }
    if (m_pasteboard) m_pasteboard->write(string);
}

void TextFinder::loadFindStringFromPasteboard() {
    if (!m_pasteboard) return;
    const std::optional<QString> string = m_pasteboard->read();
    if (!string || string->isEmpty() || *string == m_findString) return;
    m_findString = *string;
    if (m_panel) m_panel->setFindText(m_findString);
}

void TextFinder::takeFindStringFromPanel() {
    if (m_panel) setFindString(m_panel->findText());
}

void TextFinder::setStatus(const QString& text) {
    if (m_panel) m_panel->setStatus(text);
}

void TextFinder::orderFrontFindPanel() {
    FindPanelView* panel = findPanel();
    if (!panel) return;
    panel->orderFront();
    panel->selectFindText();
}

bool TextFinder::find(bool backwards) {
    takeFindStringFromPanel();
    m_lastFindWasSuccessful = false;
    if (FindTarget* t = target()) {
        const QString text = t->string();
        if (!text.isEmpty()) {
            FindOptions options;
            options.backwards = backwards;
            options.ignoreCase = ignoreCase();
            if (const std::optional<Range> range =
                    vxtext::findString(text, m_findString, t->selectedRange(), options, true)) {
                t->selectAndReveal(*range);
                m_lastFindWasSuccessful = true;
            }
        }
    }
    if (m_lastFindWasSuccessful) {
        setStatus(QString());
    } else {
        beep();
        setStatus(kNotFound);
    }
    return m_lastFindWasSuccessful;
}

bool TextFinder::findNext() {
    return find(false);
}

bool TextFinder::findPrevious() {
    return find(true);
}

void TextFinder::findNextAndOrderFindPanelOut() {
    findNext();
    if (!m_panel) return;
    if (m_lastFindWasSuccessful)
        m_panel->orderOut();
    else
        m_panel->selectFindText();
}

void TextFinder::replace() {
    FindTarget* t = target();
    const Range selected = t ? t->selectedRange() : Range();
    if (!t || selected.length == 0 || !t->isEditable())
        beep();
    else
        t->replaceRange(selected, m_panel ? m_panel->replaceText() : QString());
    setStatus(QString());
}

void TextFinder::replaceAndFind() {
    replace();
    findNext();
}

void TextFinder::replaceAll() {
    takeFindStringFromPanel();
    FindTarget* t = target();
    if (!t) {
        beep();
        return;
    }
    const QString text = t->string();
    const std::optional<int> scope = m_panel ? m_panel->replaceAllScope() : std::nullopt;
    const Range range =
        !scope || *scope == kScopeWholeText ? Range{0, text.size()} : t->selectedRange();
    const Qt::CaseSensitivity cs = ignoreCase() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::vector<Range> matches;
    if (!m_findString.isEmpty()) {
        for (qsizetype at = text.indexOf(m_findString, range.location, cs);
             at >= 0 && at + m_findString.size() <= range.end();
             at = text.indexOf(m_findString, at + m_findString.size(), cs))
            matches.push_back(Range{at, m_findString.size()});
    }
    if (matches.empty()) {
        beep();
        setStatus(kNotFound);
        return;
    }
    if (!t->isEditable()) {
        beep();
        return;
    }
    t->replaceRanges(matches, m_panel ? m_panel->replaceText() : QString());
    setStatus(replaced(int(matches.size())));
}

void TextFinder::takeFindStringFromSelection() {
    FindTarget* t = target();
    if (!t) {
        beep();
        return;
    }
    const Range selected = t->selectedRange();
    setFindString(t->string().mid(selected.location, selected.length));
}

void TextFinder::jumpToSelection() {
    if (FindTarget* t = target())
        t->revealRange(t->selectedRange());
    else
        beep();
}

void TextFinder::perform(FindAction action) {
    switch (action) {
    case FindAction::Next:
        findNext();
        break;
    case FindAction::Previous:
        findPrevious();
        break;
    case FindAction::NextAndClose:
        findNextAndOrderFindPanelOut();
        break;
    case FindAction::Replace:
        replace();
        break;
    case FindAction::ReplaceAndFind:
        replaceAndFind();
        break;
    case FindAction::ReplaceAll:
        replaceAll();
        break;
    }
}

} // namespace vxtext
