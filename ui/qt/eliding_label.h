// A label for long file paths: each line is shortened in the middle to the label's width, so a
// path never widens the window; the whole text is in the tooltip.
#pragma once

#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_full; }
    // Room for this many lines from the start, so the window does not jump as text comes.
    void setLineCount(int lines);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString m_full;
    int m_lines = 1;
};
