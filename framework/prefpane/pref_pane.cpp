#include "prefpane/pref_pane.h"

namespace {

class InertPrefPane : public PrefPane {
  public:
    void openPreferencesWithTab(const QString&) override {}
    bool findProcess(const QString&) const override { return false; }
};

InertPrefPane g_inert;
PrefPane* g_installed = nullptr;

} // namespace

const QString PrefPane::kObservedObject = QStringLiteral("com.vornexsoft");
const QString PrefPane::kDefaultsChanged = QStringLiteral("Defaults Changed");
const QString PrefPane::kPreferencesLoaded = QStringLiteral("Preferences Loaded");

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
}
