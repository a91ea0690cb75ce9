// Drives Qt windows from a test on the offscreen platform: each step's body runs once its window
// is up (and its condition holds), from the event loop of the window that waits for the user.
// Steps run in order. A body runs inside that window's wait, so the window reacts to what a body
// did only after the body has returned: what follows from it is checked in the conditions of
// later steps. Header only: the tests that use it link Qt Widgets, the testing library does not.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace vxtest {

// The visible window with that object name (a layout's name), or null.
inline QWidget* shownWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
}

// Chooses path in a shown panel. selectFile leaves a name field that has the focus as it was
// (so that typing is not overwritten), and what it chose would hang on where the focus is: the
// field gives the focus up first.
inline void chooseInPanel(QFileDialog& panel, const QString& path) {
    if (auto* field = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        field->clearFocus();
    panel.selectFile(path);
}

template <class W> W* shownOf() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
    return nullptr;
}

inline QMessageBox* shownAlert() {
    return shownOf<QMessageBox>();
}
inline QFileDialog* shownPanel() {
    return shownOf<QFileDialog>();
}

class Script : public QObject {
  public:
    // Step window names for the windows without a layout name of their own.
    static constexpr const char* kAlert = "";
    static constexpr const char* kPanel = "panel";

    Script() {
        connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
        m_tick.start(5);
    }
    Script& on(const QString& window, std::function<void(QWidget*)> body) {
        return when(
            window, [] { return true; }, std::move(body));
    }
    Script& when(const QString& window, std::function<bool()> ready,
                 std::function<void(QWidget*)> body) {
        m_steps.push_back({window, std::move(ready), std::move(body)});
        return *this;
    }
    Script& onAlert(std::function<void(QMessageBox*)> body) {
        return on(QLatin1String(kAlert),
                  [body](QWidget* w) { body(static_cast<QMessageBox*>(w)); });
    }
    bool done() const { return m_steps.empty(); }

  private:
    struct Step {
        QString window;
        std::function<bool()> ready;
        std::function<void(QWidget*)> body;
    };
    static QWidget* windowFor(const QString& name) {
        if (name == QLatin1String(kAlert)) return shownAlert();
        if (name == QLatin1String(kPanel)) return shownPanel();
        return shownWindow(name);
    }
    // A body that opens a modal window must let that window's loop start after the body (a
    // single-shot timer): the tick does not run again until the body returns.
    void step() {
        if (m_steps.empty() || m_running) return;
        QWidget* w = windowFor(m_steps.front().window);
        if (w == nullptr || !m_steps.front().ready()) return;
        const Step s = m_steps.front();
        m_steps.pop_front();
        m_running = true;
        s.body(w);
        m_running = false;
    }
    QTimer m_tick;
    std::deque<Step> m_steps;
    bool m_running = false;
};

} // namespace vxtest
