// The agent's one progress window, with a Cancel button, shown while a run or an automatic
// encryption or decryption works; and the engine callbacks that turn it. The worker sets its
// text and bar and reads isRunning directly; the window itself is drawn on the main thread.
#pragma once

#include "framework_export.h"

#include "sentry/sentry_views.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VXF_API SentryProgress {
  public:
    // Made on the main thread. Without a SentryViewFactory the agent has no windows and the
    // progress only keeps its state; when the factory cannot load the layout, "Failed to load the
    // window layout SentryProgress" goes to the console with a beep, and the same holds.
    static std::unique_ptr<SentryProgress> sentryProgress();
    ~SentryProgress();
    SentryProgress(const SentryProgress&) = delete;
    SentryProgress& operator=(const SentryProgress&) = delete;

    bool hasWindow() const { return m_view != nullptr; }
    // Main thread: shows the window with an empty text and the bar at 0, in front of everything,
    // and sets isRunning.
    void run();
    // Any thread: run() on the main thread, waiting until the window is up.
    void runProgress();
    bool isRunning() const { return m_isRunning.load(); }
    // The Cancel button, and every caller that ends a run: clears isRunning, closes the window.
    void pressCancel();
    // A text (none keeps the shown one) and the bar's value, 0 to 100.
    void setText(const std::optional<QString>& text, double value);
    void setValue(double value);
    // True lowers the window below alerts; false raises it above everything again.
    void setErrorPanelVisable(bool visible);
    void startIndeterminateProgress();
    void stopIndeterminateProgress();

    // The framework's operations report 0 to 100; inside a larger step the bar shows them
    // scaled (the free-space part of a thorough wipe fills 0 to 70).
    void setPartScale(double scale) { m_scale = scale; }
    double partScale() const { return m_scale.load(); }

    // What the window shows now.
    QString text() const;
    double value() const;
    bool aboveAll() const { return m_aboveAll.load(); }

  private:
    SentryProgress() = default;
    void toView(std::function<void(SentryProgressView&)> call);
    void scheduleDraw();
    void draw();

    std::unique_ptr<SentryProgressView> m_view;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_aboveAll{true};
    std::atomic<double> m_scale{1.0};
    std::atomic<bool> m_drawPending{false};
    mutable std::mutex m_mutex;
    QString m_text;
    double m_value = 0;
};

// The alerts of the agent, with the header "Vornex Sentry": they close by themselves (60 and 120
// seconds), lowering the progress window while they are up. The question answers 1 for OK, 0
// for Cancel or the time-out.
VXF_API void PostErrorUserNotification(SentryProgress* progress, const QString& message);
VXF_API int PostErrorRequestUserNotification(SentryProgress* progress, const QString& message);
VXF_API extern const QString kSentryAlertHeader; // "Vornex Sentry"

extern "C" {
// The cookie of each is the SentryProgress. Continue: 1 while the window runs.
VXF_API int32_t ContinueCallback(void* progress);
// "Secure deleting:\n<name>"; 100 when total is 0; nothing at all without a name.
VXF_API int32_t SentryDeleteProgressCallback(int64_t done, int64_t total, const char* name,
                                             void* progress);
}
