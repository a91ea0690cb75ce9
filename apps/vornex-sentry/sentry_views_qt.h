// The agent's own windows on a Qt desktop: the icon in the tray (StatusNotifierItem, or the
// XEmbed tray where that is what the desktop has) with its menu, the progress window from the
// layout "SentryProgress", and alerts that close themselves.
#pragma once

#include "sentry/sentry_views.h"

#include <QIcon>

class SentryQtViews : public SentryViewFactory {
  public:
    std::unique_ptr<SentryProgressView>
    makeSentryProgressView(std::function<void()> cancel) override;
    std::unique_ptr<StatusItemView> makeStatusItemView(std::function<void(int)> chosen) override;
    std::optional<int> runTimedAlert(const Alert& alert, int timeoutSeconds) override;
    // Through the desktop's notification service (org.freedesktop.Notifications), if any.
    void notify(const QString& summary, const QString& body) override;

    // The program is ending: alerts up now close, later ones answer as timed out at once.
    void stop() { m_stopping = true; }

    // "SentryNormal", "SentryBusy", "SentryPause", "SentryFailed".
    static QIcon statusIcon(StatusIcon icon);

  private:
    bool m_stopping = false;
};
