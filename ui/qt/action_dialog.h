// The window of a view: it collects what the user does (buttons, keys, closing) as actions,
// which the dialog logic takes one at a time while a nested event loop runs. Escape and the
// window's close button give the reject action; Enter presses the default button.
#pragma once

#include <QDialog>

#include <deque>
#include <optional>

class ActionDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ActionDialog(QWidget* parent, int rejectAction);

    void post(int action);
    // The next action, waiting for it at most timeoutMs milliseconds (negative: without limit);
    // nullopt when the time ran out. A loop ended from outside (the program quitting) gives the
    // reject action.
    std::optional<int> waitAction(int timeoutMs);
    bool waiting() const { return m_loop != nullptr; }

    // Shows the window within the screen: centred on its parent or on the screen with the
    // pointer, and never reaching past the screen's edges.
    void showOnScreen();

  protected:
    void reject() override;

  private:
    std::deque<int> m_actions;
    int m_rejectAction;
    class QEventLoop* m_loop = nullptr;
};

// Moves (and if need be shrinks) a window so that it lies whole on one screen.
void placeOnScreen(QWidget* window);
// The title a window of this program is given: without the program's name in front, which the
// window manager adds at the end anyway.
QString windowTitleFor(const QString& title);
// How wide a window must be for the window manager to show its whole title.
int widthForTitle(const QWidget* window);

// The widget of that name in window, or null.
template <class W> W* child(QWidget* window, const char* name) {
    return window->findChild<W*>(QLatin1String(name));
}
