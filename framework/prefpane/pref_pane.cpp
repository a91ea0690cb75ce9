#include "prefpane/pref_pane.h"

#include "prefpane/preferences_bus.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Without a launcher nothing can come up, so nobody waits for it.
class InertPrefPane : public PrefPane {
  public:
    void openPreferencesWithTab(const QString&) override {
        openingStarted();
        openingEnded();
    }
    bool findProcess(const QString&) const override { return false; }
};

InertPrefPane g_inert;
PrefPane* g_installed = nullptr;

} // namespace

const QString PrefPane::kObservedObject = QString::fromLatin1(kNotificationObject);
const QString PrefPane::kDefaultsChanged = QString::fromLatin1(kDefaultsChangedName);
const QString PrefPane::kPreferencesLoaded = QString::fromLatin1(kPreferencesLoadedName);

PrefPane* PrefPane::prefPane() {
    return g_installed ? g_installed : &g_inert;
}

void PrefPane::install(PrefPane* pane) {
    g_installed = pane;
}

void PrefPane::callbackForPreferences(const QString& notification) {
    if (notification == kDefaultsChanged)
        m_defaultsChanged = true;
    else if (notification == kPreferencesLoaded)
        m_preferencesLoaded = true;
    else
        return;
    wakeWaits();
}

void PrefPane::openingEnded() {
    m_openingEnded = true;
    wakeWaits();
}

void PrefPane::wakeWaits() {
    std::lock_guard<std::mutex> lock(m_waitsMutex);
    for (QEventLoop* loop : m_waits)
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool PrefPane::waitForDefaultsChanged() {
    if (QCoreApplication::instance() == nullptr) {
        while (!isDefaultsChanged() && !m_openingEnded)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return isDefaultsChanged();
    }
    // Each wake quits the loop; the flags say whether to go round again. The loop is listed
    // before the flags are read, so a wake between the two is not lost.
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(m_waitsMutex);
        m_waits.push_back(&loop);
    }
    // After a quit request (the session's end, SIGTERM) every event loop returns at once with
    // -1 until the program's own loop ends: no change can come any more, so the wait ends too.
    while (!isDefaultsChanged() && !m_openingEnded)
        if (loop.exec() != 0) break;
    {
        std::lock_guard<std::mutex> lock(m_waitsMutex);
        m_waits.erase(std::find(m_waits.begin(), m_waits.end(), &loop));
    }
    return isDefaultsChanged();
}
