#include "sentry/sentry_progress.h"

#include "dialogs/alert.h"
#include "dialogs/app_services.h"
#include "files/path_text.h"
#include "sentry/main_thread.h"

const QString kSentryAlertHeader = QStringLiteral("Vornex Sentry");

std::unique_ptr<SentryProgress> SentryProgress::sentryProgress() {
    std::unique_ptr<SentryProgress> progress(new SentryProgress());
    SentryViewFactory* factory = SentryViewFactory::current();
    if (factory == nullptr) return progress;
    SentryProgress* self = progress.get();
    progress->m_view = factory->makeSentryProgressView([self] { self->pressCancel(); });
    if (!progress->m_view) {
        ApplicationServices::current().log(
            QStringLiteral("Failed to load the window layout SentryProgress"));
        beep();
    }
    return progress;
}

SentryProgress::~SentryProgress() = default;

void SentryProgress::toView(std::function<void(SentryProgressView&)> call) {
    if (!m_view) return;
    mainthread::post([this, call = std::move(call)] {
        if (m_view) call(*m_view);
    });
}

void SentryProgress::run() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_text.clear();
        m_value = 0;
    }
    m_aboveAll = true;
    m_scale = 1.0;
    if (m_view) {
        m_view->setText(QString());
        m_view->setIndeterminate(false);
        m_view->setProgress(0);
        m_view->setAboveAll(true);
        ApplicationServices::current().activateApplication();
        m_view->show();
    }
    m_isRunning = true;
}

void SentryProgress::runProgress() {
    mainthread::run([this] { run(); });
}

void SentryProgress::pressCancel() {
    m_isRunning = false;
    toView([](SentryProgressView& v) { v.close(); });
}

void SentryProgress::setText(const std::optional<QString>& text, double value) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (text) m_text = *text;
        m_value = value;
    }
    scheduleDraw();
}

// The worker may report far more often than a window can be drawn: one drawing is queued at a
// time, and it shows whatever is current when it runs.
void SentryProgress::scheduleDraw() {
    if (!m_view) return;
    if (mainthread::isMainThread()) {
        draw();
        return;
    }
    if (m_drawPending.exchange(true)) return;
    mainthread::post([this] {
        m_drawPending = false;
        draw();
    });
}

void SentryProgress::draw() {
    QString text;
    double value;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        text = m_text;
        value = m_value;
    }
    if (!m_view) return;
    m_view->setText(text);
    m_view->setProgress(value);
}

void SentryProgress::setValue(double value) {
    setText(std::nullopt, value);
}

void SentryProgress::setErrorPanelVisable(bool visible) {
    m_aboveAll = !visible;
    toView([visible](SentryProgressView& v) { v.setAboveAll(!visible); });
}

void SentryProgress::startIndeterminateProgress() {
    toView([](SentryProgressView& v) { v.setIndeterminate(true); });
}

void SentryProgress::stopIndeterminateProgress() {
    toView([](SentryProgressView& v) { v.setIndeterminate(false); });
}

QString SentryProgress::text() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_text;
}

double SentryProgress::value() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_value;
}

// ---- alerts ---------------------------------------------------------------------------------

namespace {

int postAlert(SentryProgress* progress, const Alert& alert) {
    if (progress) progress->setErrorPanelVisable(true);
    beep();
    const int answer = runAlert(alert);
    if (progress) progress->setErrorPanelVisable(false);
    return answer;
}

} // namespace

void PostErrorUserNotification(SentryProgress* progress, const QString& message) {
    postAlert(progress, Alert{kSentryAlertHeader, message, QStringLiteral("OK"), QString(),
                              QString(), AlertStyle::Critical});
}

int PostErrorRequestUserNotification(SentryProgress* progress, const QString& message) {
    return postAlert(progress, Alert{kSentryAlertHeader, message, QStringLiteral("OK"),
                                     QStringLiteral("Cancel"), QString(), AlertStyle::Critical}) ==
                   1
               ? 1
               : 0;
}

// ---- engine callbacks -----------------------------------------------------------------------

namespace {

SentryProgress& of(void* cookie) {
    return *static_cast<SentryProgress*>(cookie);
}

double share(int64_t done, int64_t total, double whole) {
    return total == 0 ? 0.0 : double(done) * whole / double(total);
}

int32_t showItem(void* cookie, const QString& prefix, const char* name, double value) {
    SentryProgress& p = of(cookie);
    if (!p.isRunning()) return 1;
    p.setText(name ? std::optional<QString>(prefix + displayPath(QByteArray(name))) : std::nullopt,
              value);
    return 1;
}

} // namespace

int32_t ContinueCallback(void* progress) {
    return of(progress).isRunning() ? 1 : 0;
}

int32_t SentryDeleteProgressCallback(int64_t done, int64_t total, const char* name,
                                     void* progress) {
    if (name == nullptr) return 1;
    return showItem(progress, QStringLiteral("Secure deleting:\n"), name,
                    total == 0 ? 100.0 : share(done, total, 100.0));
}
