#include "dialogs/auto_dialogs.h"
#include "dialogs/app_services.h"

#include "dialogs/alert.h"
#include "dialogs/clock.h"
#include "dialogs/dialog_prefs.h"

#include <algorithm>

using namespace passphrasetexts;

namespace {

PassphraseViewSetup autoSetup(const QString& layout, const QString& obscureKey, int fields,
                              bool encrypting) {
    PassphraseViewSetup setup =
        PassphraseDialog::windowSetup(layout, obscureKey, fields, encrypting);
    setup.floating = true;
    return setup;
}

// How long one pass may wait while the countdown shows: short enough to redraw every second.
constexpr int kCountdownPassMs = 250;

} // namespace

// ---- automatic encryption -------------------------------------------------------------------

AutoEncryptDialog::AutoEncryptDialog(PassphraseViewSetup setup)
    : PassphraseDialog(nullptr, std::move(setup), QStringLiteral("html/auto_encrypt.html"),
                       QStringLiteral("AutoCrypt")),
      m_cancelAt(DialogClock::current().seconds() + kTimeLimit) {}

std::unique_ptr<AutoEncryptDialog> AutoEncryptDialog::autoEncryptDialog() {
    return std::unique_ptr<AutoEncryptDialog>(new AutoEncryptDialog(
        autoSetup(QStringLiteral("AutoEncryptDialog"), QStringLiteral("eObscure"), 2, true)));
}

int AutoEncryptDialog::run() {
    PassphraseView* view = dialogPanel();
    if (view == nullptr) return 1;
    ApplicationServices& app = ApplicationServices::current();
    m_isRunning = true;
    m_ended = false;
    app.activateApplication();
    view->open();
    while (!m_ended) {
        int limit = m_options.pendingMs();
        if (m_cancelAt != 0) {
            const int64_t now = DialogClock::current().seconds();
            if (m_cancelAt <= now) {
                app.hideApplication();
                view->close();
                return -1;
            }
            const int64_t left = m_cancelAt - now;
            view->setCancelTitle(
                QString::asprintf("Cancel (%i:%02i)", int(left / 60), int(left % 60)));
            limit = limit < 0 ? kCountdownPassMs : std::min(limit, kCountdownPassMs);
        } else {
            view->setCancelTitle(QStringLiteral("Cancel"));
        }
        const DialogAction action = view->nextAction(limit);
        m_options.fireIfDue(*view);
        dispatch(action);
    }
    app.hideApplication();
    return m_code;
}

void AutoEncryptDialog::dispatch(DialogAction action) {
    if (action == DialogAction::TextChanged)
        controlTextDidChange();
    else
        PassphraseDialog::dispatch(action);
}

void AutoEncryptDialog::controlTextDidChange() {
    m_cancelAt = 0;
}

void AutoEncryptDialog::pressOkButton() {
    m_cancelAt = 0;
    if (!m_view) return;
    const SecureBuffer first = m_view->fieldText(0);
    if (first.empty()) {
        beep();
        m_view->clearField(1);
        m_view->focusField(0);
        showSheet(kEnterEncryption, QStringLiteral("OK"));
        return;
    }
    if (!first.equals(m_view->fieldText(1))) {
        beep();
        m_view->clearField(0);
        m_view->clearField(1);
        m_view->focusField(0);
        showSheet(kMismatchTitle + QStringLiteral("\n\n") + kMismatchText, QStringLiteral("OK"));
        return;
    }
    if (!usable(first, true)) return;
    m_result = 0;
    m_isRunning = false;
    storePassphrase(first);
    endModal(0);
}

void AutoEncryptDialog::pressCancelButton() {
    m_cancelAt = 0;
    m_result = 1;
    m_isRunning = false;
    endModal(1);
}

void AutoEncryptDialog::pressHelpButton() {
    m_cancelAt = 0;
    PassphraseDialog::pressHelpButton();
}

void AutoEncryptDialog::pressOptionsButton() {
    m_cancelAt = 0;
    PassphraseDialog::pressOptionsButton();
}

// ---- automatic decryption -------------------------------------------------------------------

AutoDecryptDialog::AutoDecryptDialog(PassphraseViewSetup setup)
    : PassphraseDialog(nullptr, std::move(setup), QStringLiteral("html/auto_decrypt.html"),
                       QStringLiteral("AutoCrypt")) {}

std::unique_ptr<AutoDecryptDialog> AutoDecryptDialog::autoDecryptDialog() {
    return std::unique_ptr<AutoDecryptDialog>(new AutoDecryptDialog(
        autoSetup(QStringLiteral("AutoDecryptDialog"), QStringLiteral("dObscure"), 1, false)));
}

int AutoDecryptDialog::run() {
    PassphraseView* view = dialogPanel();
    if (view == nullptr) return 1;
    ApplicationServices& app = ApplicationServices::current();
    m_isRunning = true;
    app.activateApplication();
    const int code = PassphraseDialog::run();
    app.hideApplication();
    return code;
}

void AutoDecryptDialog::pressOkButton() {
    if (!m_view) return;
    const SecureBuffer text = m_view->fieldText(0);
    if (text.empty()) {
        beep();
        return;
    }
    if (!usable(text, true)) return;
    m_result = 0;
    m_isRunning = false;
    storePassphrase(text);
    endModal(0);
}

void AutoDecryptDialog::pressCancelButton() {
    m_result = 1;
    m_isRunning = false;
    endModal(1);
}

// ---- automatic overwrite question -----------------------------------------------------------

std::unique_ptr<AutoOverwriteDialog> AutoOverwriteDialog::autoOverwriteEncryptDialog() {
    return make<AutoOverwriteDialog>(false);
}

std::unique_ptr<AutoOverwriteDialog> AutoOverwriteDialog::autoOverwriteDecryptDialog() {
    return make<AutoOverwriteDialog>(true);
}

int AutoOverwriteDialog::run() {
    m_isRunning = true;
    ApplicationServices::current().activateApplication();
    return OverwriteDialog::run();
}

void AutoOverwriteDialog::answer(int value) {
    m_result = value;
    m_isRunning = false;
    endModal(value);
}

void AutoOverwriteDialog::pressYes() {
    answer(1);
}
void AutoOverwriteDialog::pressYesToAll() {
    answer(2);
}
void AutoOverwriteDialog::pressCancel() {
    answer(0);
}
