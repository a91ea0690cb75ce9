#include "eliding_label.h"

#include <QResizeEvent>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    elide();
}

void ElidingLabel::setLineCount(int lines) {
    m_lines = std::max(1, lines);
    updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.averageCharWidth() * 10, fm.lineSpacing() * m_lines);
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.averageCharWidth() * 50, fm.lineSpacing() * m_lines);
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const QFontMetrics fm = fontMetrics();
    QStringList lines = m_full.split('\n');
    for (QString& line : lines)
        line = fm.elidedText(line, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    setText(lines.join('\n'));
}
