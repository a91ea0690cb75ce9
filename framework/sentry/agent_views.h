// The views the framework's dialogs and operations get inside the agent. The agent runs its
// work on a worker thread, while windows live on the main thread, and nobody need be at the
// screen: so every window is made and shown on the main thread, every alert closes by itself
// (60 seconds, a question 120, a time-out counting as Cancel), the questions no one is there to
// answer are answered by the agent itself and written to its log, and an operation's progress
// window is the agent's own.
#pragma once

#include "framework_export.h"

#include "dialogs/app_services.h"
#include "dialogs/views.h"

class SentryProgress;

class VXF_API AgentViews : public ViewFactory, public ApplicationServices {
  public:
    static constexpr int kAlertSeconds = 60;
    static constexpr int kQuestionSeconds = 120;

    // inner and services: the program's (null: no windows, messages go to the console).
    AgentViews(ViewFactory* inner, ApplicationServices* services, SentryProgress& progress);

    std::unique_ptr<AlertView> makeAlertView() override;
    std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup& setup) override;
    std::unique_ptr<ProgressView> makeProgressView(const QString& layout) override;
    std::unique_ptr<OverwriteView> makeOverwriteView(const QString& layout) override;
    std::unique_ptr<ListView> makeListView(const QString& layout) override;
    std::unique_ptr<ReminderView> makeReminderView(const QString& layout) override;
    std::unique_ptr<AboutView> makeAboutView(const QString& layout) override;

    void beep() override;
    void openHelpPage(const QString& page) override;
    void log(const QString& message) override;
    void activateApplication() override;
    void hideApplication() override;

    // The answer the agent gives itself to a question of that title, if it is one of those.
    static std::optional<int> answerInAdvance(const Alert& alert);

    // While this lives, an operation's progress window opened with the agent's window down
    // shows text first (the opening step, such as "Encrypting...").
    class VXF_API OpeningText {
      public:
        OpeningText(AgentViews* views, const QString& text);
        ~OpeningText();

      private:
        AgentViews* m_views;
    };
    QString openingText() const { return m_openingText; }

  private:
    ViewFactory* m_inner;
    ApplicationServices* m_services;
    SentryProgress& m_progress;
    QString m_openingText;
};
