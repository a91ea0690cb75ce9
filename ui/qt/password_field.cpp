#include "password_field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// What accessibility tools learn: an editable text that is protected, with a name (from its
// label) and nothing else. No text interface, no value.
class PasswordFieldAccessible : public QAccessibleWidget {
  public:
    explicit PasswordFieldAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.passwordEdit = true;
        s.editable = true;
        return s;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("PasswordField") && object && object->isWidgetType())
        return new PasswordFieldAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Typed text worth keeping: no control characters (Ctrl+letter, Delete, ...).
bool printable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

// Text typed with these modifiers is the field's; Alt, Ctrl and Meta make a shortcut or a
// mnemonic of the dialog (AltGr is not Alt: it types characters).
bool typingModifiers(Qt::KeyboardModifiers modifiers) {
    return !(modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
}

// Copy and cut would hand the secret to every program: swallowed, they do nothing here.
bool leakKey(QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut);
}

bool clearKey(QKeyEvent* event) {
    return event->matches(QKeySequence::DeleteStartOfWord) ||
           (event->key() == Qt::Key_U && event->modifiers() == Qt::ControlModifier);
}

// The standard editing keys the field answers itself.
const QKeySequence::StandardKey kEditingKeys[] = {QKeySequence::Paste,
                                                  QKeySequence::SelectAll,
                                                  QKeySequence::MoveToPreviousChar,
                                                  QKeySequence::MoveToNextChar,
                                                  QKeySequence::MoveToPreviousWord,
                                                  QKeySequence::MoveToNextWord,
                                                  QKeySequence::MoveToStartOfLine,
                                                  QKeySequence::MoveToEndOfLine,
                                                  QKeySequence::MoveToStartOfBlock,
                                                  QKeySequence::MoveToEndOfBlock,
                                                  QKeySequence::MoveToStartOfDocument,
                                                  QKeySequence::MoveToEndOfDocument,
                                                  QKeySequence::SelectPreviousChar,
                                                  QKeySequence::SelectNextChar,
                                                  QKeySequence::SelectPreviousWord,
                                                  QKeySequence::SelectNextWord,
                                                  QKeySequence::SelectStartOfLine,
                                                  QKeySequence::SelectEndOfLine,
                                                  QKeySequence::SelectStartOfBlock,
                                                  QKeySequence::SelectEndOfBlock,
                                                  QKeySequence::SelectStartOfDocument,
                                                  QKeySequence::SelectEndOfDocument,
                                                  QKeySequence::Delete,
                                                  QKeySequence::DeleteEndOfWord,
                                                  QKeySequence::DeleteEndOfLine,
                                                  QKeySequence::Backspace};

bool editingKey(QKeyEvent* event) {
    for (QKeySequence::StandardKey key : kEditingKeys)
        if (event->matches(key)) return true;
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
           event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
}

} // namespace

PasswordField::PasswordField(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_KeyCompression, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObscure(true);
    // The secure block is made before the first key, so typing never waits for it.
    m_text.allocate(0);
}

PasswordField::~PasswordField() = default; // the secure block scrubs itself

void PasswordField::setObscure(bool obscure) {
    m_obscure = obscure;
    setInputMethodHints(
        obscure ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                   Qt::ImhNoAutoUppercase)
                : (Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase));
    update();
}

SecureBuffer PasswordField::text() const {
    return SecureBuffer(m_text.data(), m_text.size());
}

int PasswordField::characterCount() const {
    return charactersBefore(m_text.size());
}

int PasswordField::cursorPosition() const {
    return charactersBefore(m_cursor);
}

int PasswordField::selectedCount() const {
    return std::abs(charactersBefore(m_cursor) - charactersBefore(m_anchor));
}

int PasswordField::charactersBefore(std::size_t offset) const {
    int n = 0;
    for (std::size_t i = 0; i < offset && i < m_text.size(); ++i)
        if (!isContinuationByte(m_text.data()[i])) ++n;
    return n;
}

std::size_t PasswordField::offsetOfCharacter(int index) const {
    std::size_t offset = 0;
    for (int i = 0; i < index && offset < m_text.size(); ++i)
        offset = nextCharacter(offset);
    return offset;
}

std::size_t PasswordField::previousCharacter(std::size_t offset) const {
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && isContinuationByte(m_text.data()[offset]))
        --offset;
    return offset;
}

std::size_t PasswordField::nextCharacter(std::size_t offset) const {
    if (offset >= m_text.size()) return m_text.size();
    ++offset;
    while (offset < m_text.size() && isContinuationByte(m_text.data()[offset]))
        ++offset;
    return offset;
}

void PasswordField::clear() {
    m_text.clear();
    m_cursor = m_anchor = 0;
    m_scroll = 0;
    update();
}

void PasswordField::moveTo(std::size_t offset, bool select) {
    m_cursor = std::min(offset, m_text.size());
    if (!select) m_anchor = m_cursor;
    update();
}

void PasswordField::erase(std::size_t from, std::size_t to) {
    to = std::min(to, m_text.size());
    if (from >= to) return;
    char* data = m_text.data();
    const std::size_t size = m_text.size();
    std::memmove(data + from, data + to, size - to);
    // The bytes moved down leave a copy at the end: scrubbed before the size hides them.
    scrubMemory(data + size - (to - from), to - from);
    m_text.setSize(size - (to - from));
    m_cursor = m_anchor = from;
    update();
    emit edited();
}

bool PasswordField::eraseSelection() {
    if (m_cursor == m_anchor) return false;
    erase(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor));
    return true;
}

bool PasswordField::insert(const QString& typed) {
    QByteArray utf8 = typed.toUtf8();
    const std::size_t length = std::size_t(utf8.size());
    const std::size_t selected = std::max(m_cursor, m_anchor) - std::min(m_cursor, m_anchor);
    const bool fits = m_text.size() - selected + length <= std::size_t(m_maxBytes);
    bool added = false;
    if (fits) {
        const bool hadSelection = selected > 0;
        if (hadSelection) eraseSelection();
        const std::size_t at = m_cursor, before = m_text.size();
        added = m_text.append(utf8.constData(), length);
        if (added) {
            // Appended at the end, then turned into place at the cursor.
            std::rotate(m_text.data() + at, m_text.data() + before,
                        m_text.data() + before + length);
            m_cursor = m_anchor = at + length;
        }
    }
    scrubMemory(utf8.data(), length);
    if (!fits) {
        emit limitReached();
        return false;
    }
    if (!added) return false;
    update();
    emit edited();
    return true;
}

void PasswordField::paste() {
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard == nullptr) return;
    // A password manager's copy ends at the first line break, as in a line edit.
    QString pasted = clipboard->text();
    const qsizetype lineEnd = pasted.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    QString line = lineEnd >= 0 ? pasted.left(lineEnd) : pasted;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    if (!line.isEmpty()) insert(line);
    // Our copies only; the clipboard keeps its own as long as its owner offers it.
    line.fill(QChar(0));
    pasted.fill(QChar(0));
}

bool PasswordField::event(QEvent* event) {
    // Keys this field uses are not taken by the window's shortcuts first; Alt+letter is a
    // mnemonic and is left to the dialog.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (leakKey(key) || clearKey(key) || editingKey(key) ||
            (printable(key->text()) && typingModifiers(key->modifiers()))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool PasswordField::handleEditingKey(QKeyEvent* event) {
    const std::size_t end = m_text.size();
    // Words are not shown, so word moves go to the ends, as in a password line edit.
    if (event->matches(QKeySequence::MoveToPreviousChar)) {
        moveTo(m_cursor != m_anchor ? std::min(m_cursor, m_anchor) : previousCharacter(m_cursor),
               false);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        moveTo(m_cursor != m_anchor ? std::max(m_cursor, m_anchor) : nextCharacter(m_cursor),
               false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord) ||
               event->matches(QKeySequence::MoveToStartOfLine) ||
               event->matches(QKeySequence::MoveToStartOfBlock) ||
               event->matches(QKeySequence::MoveToStartOfDocument) ||
               (event->key() == Qt::Key_Home && event->modifiers() == Qt::NoModifier)) {
        moveTo(0, false);
    } else if (event->matches(QKeySequence::MoveToNextWord) ||
               event->matches(QKeySequence::MoveToEndOfLine) ||
               event->matches(QKeySequence::MoveToEndOfBlock) ||
               event->matches(QKeySequence::MoveToEndOfDocument) ||
               (event->key() == Qt::Key_End && event->modifiers() == Qt::NoModifier)) {
        moveTo(end, false);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        moveTo(previousCharacter(m_cursor), true);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        moveTo(nextCharacter(m_cursor), true);
    } else if (event->matches(QKeySequence::SelectPreviousWord) ||
               event->matches(QKeySequence::SelectStartOfLine) ||
               event->matches(QKeySequence::SelectStartOfBlock) ||
               event->matches(QKeySequence::SelectStartOfDocument)) {
        moveTo(0, true);
    } else if (event->matches(QKeySequence::SelectNextWord) ||
               event->matches(QKeySequence::SelectEndOfLine) ||
               event->matches(QKeySequence::SelectEndOfBlock) ||
               event->matches(QKeySequence::SelectEndOfDocument)) {
        moveTo(end, true);
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        moveTo(end, true);
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::DeleteEndOfWord) ||
               event->matches(QKeySequence::DeleteEndOfLine)) {
        if (!eraseSelection()) erase(m_cursor, end);
    } else if (clearKey(event)) {
        if (!eraseSelection()) erase(0, m_cursor);
    } else if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        if (!eraseSelection()) erase(m_cursor, nextCharacter(m_cursor));
    } else if (event->matches(QKeySequence::Backspace) || event->key() == Qt::Key_Backspace) {
        if (!eraseSelection()) erase(previousCharacter(m_cursor), m_cursor);
    } else {
        return false;
    }
    return true;
}

void PasswordField::keyPressEvent(QKeyEvent* event) {
    if (leakKey(event) || handleEditingKey(event)) {
        event->accept();
        return;
    }
    if (typingModifiers(event->modifiers()) && printable(event->text())) {
        insert(event->text());
        event->accept();
        return;
    }
    // Enter, Escape, Tab, Alt+letter and the rest belong to the dialog.
    QWidget::keyPressEvent(event);
}

void PasswordField::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text counts; a composition in progress is not drawn, as it would show what
    // the bullets hide.
    if (!event->commitString().isEmpty()) insert(event->commitString());
    event->accept();
}

QVariant PasswordField::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle: {
        const QRect area = contentsArea();
        return QRect(area.right(), area.top(), 1, area.height());
    }
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImAbsolutePosition:
        return 0;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void PasswordField::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        moveTo(offsetAt(int(event->position().x())), event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

// Dragging selects; the selection is never dragged out.
void PasswordField::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) moveTo(offsetAt(int(event->position().x())), true);
    event->accept();
}

void PasswordField::mouseDoubleClickEvent(QMouseEvent* event) {
    m_anchor = 0;
    moveTo(m_text.size(), true);
    event->accept();
}

QString PasswordField::shownText() const {
    if (m_obscure) {
        QStyleOptionFrame option;
        option.initFrom(this);
        return QString(
            characterCount(),
            QChar(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this)));
    }
    return QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
}

std::size_t PasswordField::offsetAt(int x) const {
    QString shown = shownText();
    const QFontMetrics fm = fontMetrics();
    const int target = x - contentsArea().left() + m_scroll;
    int index = 0;
    for (; index < shown.size(); ++index) {
        const int left = fm.horizontalAdvance(shown.left(index));
        const int right = fm.horizontalAdvance(shown.left(index + 1));
        if (target < (left + right) / 2) break;
    }
    if (!m_obscure) shown.fill(QChar(0));
    return offsetOfCharacter(index);
}

void PasswordField::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void PasswordField::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

namespace {

QStyleOptionFrame frameOption(const QWidget* w) {
    QStyleOptionFrame option;
    option.initFrom(w);
    option.rect = w->contentsRect();
    option.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, w);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return option;
}

// Room between the frame and the text, as a line edit has.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

} // namespace

QRect PasswordField::contentsArea() const {
    const QStyleOptionFrame option = frameOption(this);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

QSize PasswordField::sizeHint() const {
    ensurePolished();
    const QFontMetrics fm = fontMetrics();
    const int height = fm.height() + 2 * kVerticalMargin;
    const int width = fm.horizontalAdvance(QLatin1Char('x')) * 24 + 2 * kHorizontalMargin;
    QStyleOptionFrame option = frameOption(this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize PasswordField::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return QSize(hint.width() / 3, hint.height());
}

void PasswordField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option = frameOption(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRect area = contentsArea();
    painter.setClipRect(area);
    QString shown = shownText();
    const QFontMetrics fm = fontMetrics();
    const int width = fm.horizontalAdvance(shown);
    const int cursorX = fm.horizontalAdvance(shown.left(charactersBefore(m_cursor)));
    // Like a line edit: scrolled so that the cursor stays in view, no room wasted at the end.
    if (cursorX - m_scroll > area.width()) m_scroll = cursorX - area.width();
    if (cursorX < m_scroll) m_scroll = cursorX;
    m_scroll = std::clamp(m_scroll, 0, std::max(0, width - area.width()));
    const int x = area.left() - m_scroll;
    const int baseline = area.top() + (area.height() - fm.height()) / 2 + fm.ascent();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::Text));
    painter.drawText(QPoint(x, baseline), shown);
    if (m_cursor != m_anchor) {
        const int from = charactersBefore(std::min(m_cursor, m_anchor));
        const int to = charactersBefore(std::max(m_cursor, m_anchor));
        const int left = x + fm.horizontalAdvance(shown.left(from));
        const int right = x + fm.horizontalAdvance(shown.left(to));
        const QRect band(left, baseline - fm.ascent(), right - left, fm.height());
        painter.fillRect(band, palette().color(group, QPalette::Highlight));
        painter.save();
        painter.setClipRect(band.intersected(area));
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(QPoint(x, baseline), shown);
        painter.restore();
    }
    if (hasFocus()) {
        const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this);
        const int cx = std::min(x + cursorX, area.right());
        painter.fillRect(QRect(cx, baseline - fm.ascent(), std::max(1, cursorWidth), fm.height()),
                         palette().color(QPalette::Text));
    }
    // The shown text is ours alone (never shared), so it can be scrubbed in place.
    if (!m_obscure && !shown.isEmpty()) shown.fill(QChar(0));
}
