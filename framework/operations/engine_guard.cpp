#include "operations/engine_guard.h"

#include "dialogs/alert.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>

#include "vornex/thread_safety.h"

namespace {

vx::Mutex g_lock;
bool g_busy VX_GUARDED_BY(g_lock) = false;
std::deque<std::function<void()>> g_waiting VX_GUARDED_BY(g_lock);

// Starts the next waiting request, if the engine is still free.
void startNext() {
    std::function<void()> next;
    {
        vx::MutexLock hold(g_lock);
        if (g_busy || g_waiting.empty()) return;
        next = std::move(g_waiting.front());
        g_waiting.pop_front();
    }
    next();
    startNext();
}

} // namespace

EngineGuard::EngineGuard() {
    vx::MutexLock hold(g_lock);
    if (!g_busy) m_held = g_busy = true;
}

EngineGuard::~EngineGuard() {
    if (!m_held) return;
    {
        vx::MutexLock hold(g_lock);
        g_busy = false;
        if (g_waiting.empty()) return;
    }
    // Waiting requests start from the main thread's event loop, after the operation that held
    // the engine has returned; without one they start here, the engine being free already.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &startNext, Qt::QueuedConnection);
    else
        startNext();
}

bool EngineGuard::busy() {
    vx::MutexLock hold(g_lock);
    return g_busy;
}

void EngineGuard::whenFree(std::function<void()> request) {
    {
        vx::MutexLock hold(g_lock);
        g_waiting.push_back(std::move(request));
        if (g_busy) return;
    }
    startNext();
}

const QString& EngineGuard::busyTitle() {
    static const QString title = QStringLiteral("Another Vornex operation is running.");
    return title;
}

bool EngineGuard::refuseBusy() {
    showAlert(busyTitle(),
              QStringLiteral("Wait until it has finished, then try again. Nothing was changed."));
    return false;
}
