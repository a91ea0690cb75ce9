// A one-line field for a passphrase. What is typed goes straight into an engine secure block:
// the field never holds it in a QString or QByteArray (a key event's own text is the only copy,
// and it lives as long as the event). It draws bullets, or the text when typing is shown. It
// edits like a password line edit: a cursor and a selection, arrows, Home/End, Delete and paste
// (a password manager fills it); Alt+letter and the window's shortcuts go to the dialog. It
// never copies to the clipboard or the selection, offers no context menu or drag, and tells
// accessibility tools only that it is a protected field, never what it holds.
#pragma once

#include "secure/secure_buffer.h"

#include <QWidget>

class PasswordField : public QWidget {
    Q_OBJECT

  public:
    explicit PasswordField(QWidget* parent = nullptr);
    ~PasswordField() override;

    // Hide what is typed (bullets), or show it.
    void setObscure(bool obscure);
    bool obscure() const { return m_obscure; }
    // The field takes no more than this many bytes of UTF-8; a character that would not fit is
    // refused whole and limitReached() says so.
    void setMaxBytes(int bytes) { m_maxBytes = bytes; }
    int maxBytes() const { return m_maxBytes; }

    // A copy of the contents (UTF-8).
    SecureBuffer text() const;
    // Characters typed (what the bullets count).
    int characterCount() const;
    // Where the cursor is and how many characters are selected, counted in characters.
    int cursorPosition() const;
    int selectedCount() const;
    // Scrubs the contents.
    void clear();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  signals:
    void edited();
    void limitReached();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // Puts typed or pasted text in place of the selection, at the cursor; false when it did
    // not fit (nothing changes then).
    bool insert(const QString& typed);
    // Removes the bytes [from, to) and puts the cursor at from.
    void erase(std::size_t from, std::size_t to);
    bool eraseSelection();
    // The byte offset of the character before or after offset.
    std::size_t previousCharacter(std::size_t offset) const;
    std::size_t nextCharacter(std::size_t offset) const;
    int charactersBefore(std::size_t offset) const;
    std::size_t offsetOfCharacter(int index) const;
    // Moves the cursor; with select the anchor stays and the selection grows or shrinks.
    void moveTo(std::size_t offset, bool select);
    bool handleEditingKey(QKeyEvent* event);
    void paste();
    std::size_t offsetAt(int x) const;
    QString shownText() const;
    QRect contentsArea() const;

    SecureBuffer m_text;
    std::size_t m_cursor = 0; // byte offsets, always at a character's start
    std::size_t m_anchor = 0;
    int m_scroll = 0; // pixels of the text left of the visible area
    bool m_obscure = true;
    int m_maxBytes = 255;
};
