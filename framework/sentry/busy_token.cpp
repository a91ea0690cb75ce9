#include "sentry/busy_token.h"

bool BusyToken::tryTake() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_held) return false;
    m_held = true;
    return true;
}

void BusyToken::take() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_freed.wait(guard, [this] { return !m_held; });
    m_held = true;
}

void BusyToken::release() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = false;
    }
    m_freed.notify_all();
}

bool BusyToken::isHeld() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_held;
}
