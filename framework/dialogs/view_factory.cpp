#include "dialogs/views.h"

#include <cstdio>

namespace {

// Used until a program installs its own: no window can be made, messages go to stderr.
class NoViews : public ViewFactory {
  public:
    std::unique_ptr<AlertView> makeAlertView() override { return nullptr; }
    std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup&) override {
        return nullptr;
    }
    std::unique_ptr<ProgressView> makeProgressView(const QString&) override { return nullptr; }
    std::unique_ptr<OverwriteView> makeOverwriteView(const QString&) override { return nullptr; }
    std::unique_ptr<ListView> makeListView(const QString&) override { return nullptr; }
    std::unique_ptr<ReminderView> makeReminderView(const QString&) override { return nullptr; }
    std::unique_ptr<AboutView> makeAboutView(const QString&) override { return nullptr; }
    void beep() override {}
    void openHelpPage(const QString&) override {}
    void log(const QString& message) override {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    void activateApplication() override {}
    void hideApplication() override {}
};

NoViews g_noViews;
ViewFactory* g_factory = nullptr;

} // namespace

ViewFactory& ViewFactory::current() {
    return g_factory ? *g_factory : g_noViews;
}

void ViewFactory::install(ViewFactory* factory) {
    g_factory = factory;
}
