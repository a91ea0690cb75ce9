#include "action_dialog.h"

#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

ActionDialog::ActionDialog(QWidget* parent, int rejectAction)
    : QDialog(parent), m_rejectAction(rejectAction) {}

void ActionDialog::post(int action) {
    m_actions.push_back(action);
    if (m_loop) m_loop->quit();
}

std::optional<int> ActionDialog::waitAction(int timeoutMs) {
    if (m_actions.empty() && timeoutMs != 0) {
        QEventLoop loop;
        QTimer timer;
        bool timedOut = false;
        if (timeoutMs > 0) {
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                loop.quit();
            });
            timer.start(timeoutMs);
        }
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
        // Ended by neither the user nor the time: the program is going away.
        if (m_actions.empty() && !timedOut) return m_rejectAction;
    }
    if (m_actions.empty()) return std::nullopt;
    const int action = m_actions.front();
    m_actions.pop_front();
    return action;
}

void ActionDialog::reject() {
    post(m_rejectAction);
}

void ActionDialog::showOnScreen() {
    placeOnScreen(this);
    show();
    raise();
    activateWindow();
}

QString windowTitleFor(const QString& title) {
    const QString program = QGuiApplication::applicationDisplayName();
    // The window manager shows "title — program": a title that begins with the program's name
    // ("Vornex Encrypt Progress") would name it twice.
    if (!program.isEmpty() && title.startsWith(program + QLatin1Char(' ')) && title != program) {
        QString rest = title.mid(program.size() + 1);
        if (!rest.isEmpty()) rest[0] = rest[0].toUpper();
        return rest;
    }
    return title;
}

int widthForTitle(const QWidget* window) {
    const QString program = QGuiApplication::applicationDisplayName();
    QString shown = window->windowTitle();
    if (!program.isEmpty() && !shown.endsWith(program))
        shown += (shown.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + program;
    QFont bold = window->font();
    bold.setBold(true);
    // Room for the title bar's buttons and margins, a few lines' height.
    return QFontMetrics(bold).horizontalAdvance(shown) + window->fontMetrics().height() * 8;
}

void placeOnScreen(QWidget* window) {
    // A window at least as wide as its title, so that the title is never cut.
    window->setMinimumWidth(std::max(window->minimumWidth(), widthForTitle(window)));
    window->adjustSize();
    QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = nullptr;
    if (parent && parent->isVisible()) screen = parent->screen();
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    QSize size = window->size().boundedTo(room.size());
    window->resize(size);
    // The frame the window manager adds is not known before the window is shown; leave room
    // for a title bar of a few lines' height.
    const QSize frame = window->frameGeometry().size().expandedTo(
        size + QSize(0, window->fontMetrics().height() * 2));
    const QPoint centre =
        parent && parent->isVisible() ? parent->frameGeometry().center() : room.center();
    QPoint topLeft = centre - QPoint(frame.width() / 2, frame.height() / 2);
    topLeft.setX(std::clamp(topLeft.x(), room.left(),
                            std::max(room.left(), room.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), room.top(),
                            std::max(room.top(), room.bottom() - frame.height() + 1)));
    window->move(topLeft);
}
