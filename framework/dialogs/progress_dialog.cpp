#include "dialogs/progress_dialog.h"
#include "dialogs/app_services.h"

#include "files/path_text.h"

#include "dialogs/alert.h"
#include "dialogs/clock.h"

ProgressDialog::ProgressDialog() : m_t(DialogClock::current().microseconds()) {
    m_view = ViewFactory::current().makeProgressView(QStringLiteral("ProgressDialog"));
    if (!m_view) {
        ApplicationServices::current().log(QStringLiteral("Failed to load ProgressDialog.nib"));
        beep();
    }
}

ProgressDialog::~ProgressDialog() {
    // A window left open by a caller that did not stop it is closed with the dialog.
    if (m_sessionOpen && m_view) m_view->close();
}

std::unique_ptr<ProgressDialog> ProgressDialog::progressDialogWithTitle(const QString& title,
                                                                        const QString& prompt) {
    std::unique_ptr<ProgressDialog> dialog(new ProgressDialog());
    dialog->setTitle(title);
    dialog->setPrompt(prompt);
    return dialog;
}

void ProgressDialog::initRun() {
    if (m_cancelIsPressed) return;
    m_cancelIsPressed = false;
    if (m_view) {
        m_view->open();
        m_sessionOpen = true;
    }
    nextRun();
}

void ProgressDialog::nextRun() {
    if (m_cancelIsPressed || !m_view || !m_sessionOpen) return;
    if (m_view->poll()) pressCancelButton();
}

void ProgressDialog::stopRun() {
    if (m_cancelIsPressed) return;
    m_cancelIsPressed = true;
    if (m_view && m_sessionOpen) m_view->close();
    m_sessionOpen = false;
}

void ProgressDialog::pressCancelButton() {
    stopRun();
}

void ProgressDialog::setProgress(double percent) {
    if (m_view) m_view->setProgress(percent, QString::asprintf("%.1f%%", percent));
}

void ProgressDialog::setText(const QString& text) {
    if (m_view) m_view->setText(text);
}

void ProgressDialog::setTitle(const QString& title) {
    if (m_view) m_view->setTitle(title);
}

uint64_t ProgressDialog::interval() const {
    const uint64_t now = DialogClock::current().microseconds();
    return now >= m_t ? now - m_t : 0;
}

void ProgressDialog::setTime() {
    m_t = DialogClock::current().microseconds();
}

int ProgressDialog::progressCallback(int64_t done, int64_t total, const char* name,
                                     bool wholePercents) {
    if (done != 0 && interval() < kRedrawInterval) {
        nextRun();
        return 1;
    }
    // A name is bytes that may hold control characters: it is shown escaped.
    if (name != nullptr) setText(m_prompt + QStringLiteral(":\n") + displayPath(QByteArray(name)));
    if (total == 0) {
        setProgress(100.0);
    } else if (!wholePercents) {
        setProgress(double(done) * 100.0 / double(total));
    } else {
        // Whole percents; the wider product cannot overflow for any pair of 64-bit figures.
        const __int128 percent = (__int128(done) * 100) / total;
        setProgress(double(percent));
    }
    setTime();
    nextRun();
    return 1;
}

int ProgressDialog::continueCallback() {
    nextRun();
    return checkCancelButton() ? 0 : 1;
}
