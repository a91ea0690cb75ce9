// A one-line field for a passphrase. What is typed goes straight into an engine secure block:
// the field never holds it in a QString or QByteArray (a key event's own text is the only copy,
// and it lives as long as the event). It draws bullets, or the text when typing is shown;
// it never copies to the clipboard or the selection, offers no context menu or drag, and tells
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
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // Appends typed text; false when it did not fit.
    bool insert(const QString& typed);
    void eraseLastCharacter();
    QRect contentsArea() const;

    SecureBuffer m_text;
    bool m_obscure = true;
    int m_maxBytes = 255;
};
