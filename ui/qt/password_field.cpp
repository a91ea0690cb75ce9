#include "password_field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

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

// The key presses that would copy, cut, paste or select: swallowed, they do nothing here.
bool clipboardKey(QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll);
}

bool clearKey(QKeyEvent* event) {
    return event->matches(QKeySequence::DeleteStartOfWord) ||
           (event->key() == Qt::Key_U && event->modifiers() == Qt::ControlModifier);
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
    int n = 0;
    for (std::size_t i = 0; i < m_text.size(); ++i)
        if (!isContinuationByte(m_text.data()[i])) ++n;
    return n;
}

void PasswordField::clear() {
    m_text.clear();
    update();
}

bool PasswordField::insert(const QString& typed) {
    QByteArray utf8 = typed.toUtf8();
    const bool fits = m_text.size() + std::size_t(utf8.size()) <= std::size_t(m_maxBytes);
    if (fits) m_text.append(utf8.constData(), std::size_t(utf8.size()));
    scrubMemory(utf8.data(), std::size_t(utf8.size()));
    if (!fits) {
        emit limitReached();
        return false;
    }
    update();
    emit edited();
    return true;
}

void PasswordField::eraseLastCharacter() {
    if (m_text.empty()) return;
    while (m_text.size() > 1 && isContinuationByte(m_text.data()[m_text.size() - 1]))
        m_text.chop();
    m_text.chop();
    update();
    emit edited();
}

bool PasswordField::event(QEvent* event) {
    // Keys this field uses are not taken by the window's shortcuts first.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (clipboardKey(key) || clearKey(key) || key->key() == Qt::Key_Backspace ||
            (printable(key->text()) &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PasswordField::keyPressEvent(QKeyEvent* event) {
    if (clipboardKey(event)) {
        event->accept();
        return;
    }
    if (clearKey(event)) {
        if (!m_text.empty()) {
            clear();
            emit edited();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        eraseLastCharacter();
        event->accept();
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command && printable(event->text())) {
        insert(event->text());
        event->accept();
        return;
    }
    // Enter, Escape, Tab and the rest belong to the dialog.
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
    event->accept();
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
    QString shown;
    if (m_obscure) {
        const QChar bullet(
            style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this));
        shown = QString(characterCount(), bullet);
    } else {
        shown = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
    }
    const QFontMetrics fm = fontMetrics();
    const int width = fm.horizontalAdvance(shown);
    // Like a line edit scrolled to its end: the last characters stay in view.
    const int x = width > area.width() ? area.right() - width : area.left();
    const int baseline = area.top() + (area.height() - fm.height()) / 2 + fm.ascent();
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(QPoint(x, baseline), shown);
    if (hasFocus()) {
        const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this);
        const int cx = std::min(x + width, area.right());
        painter.fillRect(QRect(cx, baseline - fm.ascent(), std::max(1, cursorWidth), fm.height()),
                         palette().color(QPalette::Text));
    }
    // The shown text is ours alone (never shared), so it can be scrubbed in place.
    if (!m_obscure && !shown.isEmpty()) shown.fill(QChar(0));
}
