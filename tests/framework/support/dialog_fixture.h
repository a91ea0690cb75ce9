// A test with its own preference folder, scripted views and fake clock, a recording preference
// launcher and a passphrase buffer in a secure block.
#pragma once

#include "../test_support.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "testing/scripted_views.h"
#include "vornex/sdk.h"

#include <cstring>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class RecordingPrefPane : public PrefPane {
  public:
    void openPreferencesWithTab(const QString& tab) override {
        tabs << tab;
        if (loadsAtOnce) callbackForPreferences(kPreferencesLoaded);
    }
    bool findProcess(const QString&) const override { return false; }
    QStringList tabs;
    bool loadsAtOnce = false;
};

class DialogTest : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        Preferences::initWithDomain(kVornexDomain);
        PrefPane::install(&pane);
        buffer = static_cast<char*>(smalloc(256));
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, 'x', 256);
    }
    void TearDown() override {
        sfree(buffer);
        PrefPane::install(nullptr);
        EXPECT_TRUE(views.problems().isEmpty()) << views.problems().join('\n').toStdString();
        EXPECT_EQ(views.pendingSteps(), 0u);
        ConfigHomeTest::TearDown();
    }
    Preferences& prefs() { return *Preferences::preferencesWithDomainName(kVornexDomain); }
    // True while the caller's buffer still holds the filler put there by SetUp.
    bool bufferUntouched() const {
        for (int i = 0; i < 256; ++i)
            if (buffer[i] != 'x') return false;
        return true;
    }
    QStringList eventsStartingWith(const QString& prefix) const {
        QStringList found;
        for (const QString& e : views.events())
            if (e.startsWith(prefix)) found << e;
        return found;
    }

    ScriptedViewFactory views;
    RecordingPrefPane pane;
    char* buffer = nullptr;
};
