#include "dialogs/passphrase_dialogs.h"
#include "dialogs/app_services.h"

#include "dialogs/alert.h"
#include "dialogs/clock.h"
#include "dialogs/dialog_prefs.h"
#include "prefpane/pref_pane.h"

#include <algorithm>
#include <cstring>

namespace passphrasetexts {
const QString kEnterEncryption = QStringLiteral("Please enter an encryption passphrase.");
const QString kEnterDecryption = QStringLiteral("Please enter a decryption passphrase.");
const QString kMismatchTitle = QStringLiteral("Passphrases do not match");
const QString kMismatchText =
    QStringLiteral("Passphrases are case sensitive, i.e. 'vornex' is not the same as 'VORNEX'");
const QString kTooLongTitle = QStringLiteral("The passphrase is too long.");
const QString kTooLongText =
    QStringLiteral("A passphrase can be at most 255 bytes long (fewer characters when they are "
                   "not plain letters and digits). Nothing was cut off; please type a shorter "
                   "one.");
const QString kZeroByteTitle = QStringLiteral("The passphrase holds a zero byte.");
const QString kZeroByteText =
    QStringLiteral("A zero byte cannot be part of a passphrase; please type it again.");
} // namespace passphrasetexts

using namespace passphrasetexts;

namespace {

constexpr uint64_t kTimerPeriod = 1000000; // microseconds

} // namespace

bool PasswordTextField::obscureFor(const QString& preferenceKey) {
    return dialogprefs::getBool(preferenceKey, true);
}

// ---- Options button -------------------------------------------------------------------------

void OptionsButtonTimer::start(PassphraseView& view, const QString& tab) {
    PrefPane::prefPane()->openPreferencesWithTab(tab);
    view.setOptionsEnabled(false);
    m_timeOut = 15;
    m_running = true;
    m_fireAt = DialogClock::current().microseconds() + kTimerPeriod;
}

int OptionsButtonTimer::pendingMs() const {
    if (!m_running) return -1;
    const uint64_t now = DialogClock::current().microseconds();
    if (now >= m_fireAt) return 0;
    return int((m_fireAt - now + 999) / 1000);
}

void OptionsButtonTimer::fireIfDue(PassphraseView& view) {
    if (!m_running) return;
    const uint64_t now = DialogClock::current().microseconds();
    if (now < m_fireAt) return;
    --m_timeOut;
    if (m_timeOut != 0 && !PrefPane::prefPane()->preferencesLoaded()) {
        m_fireAt = now + kTimerPeriod;
        return;
    }
    m_running = false;
    view.setOptionsEnabled(true);
}

// ---- shared dialog --------------------------------------------------------------------------

PassphraseDialog::PassphraseDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                                   QString optionsTab)
    : m_passwdPtr(buffer), m_setup(std::move(setup)), m_helpPage(std::move(helpPage)),
      m_optionsTab(std::move(optionsTab)) {
    m_setup.optionsButton = !m_optionsTab.isEmpty();
}

PassphraseDialog::~PassphraseDialog() = default;

PassphraseViewSetup PassphraseDialog::windowSetup(const QString& layout, const QString& obscureKey,
                                                  int fields, bool encrypting) {
    PassphraseViewSetup setup;
    setup.layout = layout;
    setup.fields = fields;
    setup.encrypting = encrypting;
    setup.obscure = PasswordTextField::obscureFor(obscureKey);
    setup.maxBytes = PasswordTextField::kMaxBytes;
    setup.subject = RequestSubjectScope::current();
    return setup;
}

PassphraseView* PassphraseDialog::dialogPanel() {
    if (!m_view) {
        m_view = ViewFactory::current().makePassphraseView(m_setup);
        if (!m_view) {
            ApplicationServices::current().log(
                QStringLiteral("Failed to load %1.nib").arg(m_setup.layout));
            beep();
            return nullptr;
        }
        windowLoaded(*m_view);
    }
    return m_view.get();
}

int PassphraseDialog::run() {
    PassphraseView* view = dialogPanel();
    if (view == nullptr) return 1;
    m_ended = false;
    m_code = 1;
    view->open();
    while (!m_ended) {
        const DialogAction action = view->nextAction(m_options.pendingMs());
        m_options.fireIfDue(*view);
        dispatch(action);
    }
    return m_code;
}

void PassphraseDialog::dispatch(DialogAction action) {
    switch (action) {
    case DialogAction::Ok:
        pressOkButton();
        break;
    case DialogAction::Cancel:
    case DialogAction::Closed:
        pressCancelButton();
        break;
    case DialogAction::Help:
        pressHelpButton();
        break;
    case DialogAction::Options:
        if (!m_optionsTab.isEmpty()) pressOptionsButton();
        break;
    case DialogAction::None:
    case DialogAction::TextChanged:
        break;
    }
}

void PassphraseDialog::pressCancelButton() {
    endModal(1);
}

void PassphraseDialog::pressHelpButton() {
    ApplicationServices::current().openHelpPage(m_helpPage);
}

void PassphraseDialog::pressOptionsButton() {
    if (m_view && !m_optionsTab.isEmpty()) m_options.start(*m_view, m_optionsTab);
}

void PassphraseDialog::enableOptionsButton() {
    if (m_view) m_options.fireIfDue(*m_view);
}

void PassphraseDialog::endModal(int code) {
    if (m_view) m_view->close();
    m_code = code;
    m_ended = true;
}

void PassphraseDialog::storePassphrase(const SecureBuffer& text) {
    text.copyToPassphraseBuffer(m_passwdPtr);
}

bool PassphraseDialog::usable(const SecureBuffer& text, bool asSheet) {
    QString title, message;
    if (text.size() > SecureBuffer::kPassphraseMax) {
        title = kTooLongTitle;
        message = kTooLongText;
    } else if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        title = kZeroByteTitle;
        message = kZeroByteText;
    } else {
        return true;
    }
    // Cutting it would give a passphrase other than the one the user knows.
    beep();
    if (asSheet)
        showSheet(title + QStringLiteral("\n\n") + message, QStringLiteral("OK"));
    else
        showAlert(title, message, QStringLiteral("OK"));
    return false;
}

// ---- encrypt --------------------------------------------------------------------------------

EncryptTextDialog::EncryptTextDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                                     QString optionsTab)
    : PassphraseDialog(buffer, std::move(setup), std::move(helpPage), std::move(optionsTab)) {}

std::unique_ptr<EncryptTextDialog> EncryptTextDialog::encryptTextDialogWithPswd(char* buffer) {
    return std::unique_ptr<EncryptTextDialog>(
        new EncryptTextDialog(buffer,
                              PassphraseDialog::windowSetup(QStringLiteral("EncryptTextDialog"),
                                                            QStringLiteral("eObscure"), 2, true),
                              QStringLiteral("html/text_encrypt.html")));
}

void EncryptTextDialog::pressOkButton() {
    if (!m_view) return;
    const SecureBuffer first = m_view->fieldText(0);
    if (first.empty()) {
        beep();
        showAlert(kEnterEncryption, QString(), QStringLiteral("OK"));
        return;
    }
    if (!first.equals(m_view->fieldText(1))) {
        beep();
        showAlert(kMismatchTitle, kMismatchText, QStringLiteral("OK"));
        return;
    }
    if (!usable(first)) return;
    storePassphrase(first);
    endModal(0);
}

EncryptFileDialog::EncryptFileDialog(char* buffer, PassphraseViewSetup setup)
    : EncryptTextDialog(buffer, std::move(setup), QStringLiteral("html/encrypt.html"),
                        QStringLiteral("Encrypt")) {}

std::unique_ptr<EncryptFileDialog> EncryptFileDialog::encryptFileDialogWithPswd(char* buffer) {
    PassphraseViewSetup setup = PassphraseDialog::windowSetup(QStringLiteral("EncryptFileDialog"),
                                                              QStringLiteral("eObscure"), 2, true);
    setup.deleteBox = true;
    return std::unique_ptr<EncryptFileDialog>(new EncryptFileDialog(buffer, std::move(setup)));
}

void EncryptFileDialog::windowLoaded(PassphraseView& view) {
    view.setChecked(CheckBox::DeleteFiles, dialogprefs::getBool(QStringLiteral("eDelete"), false));
}

bool EncryptFileDialog::isDeleteFiles() const {
    return m_view && m_view->isChecked(CheckBox::DeleteFiles);
}

// ---- decrypt --------------------------------------------------------------------------------

DecryptTextDialog::DecryptTextDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                                     QString optionsTab)
    : PassphraseDialog(buffer, std::move(setup), std::move(helpPage), std::move(optionsTab)) {}

std::unique_ptr<DecryptTextDialog> DecryptTextDialog::decryptTextDialogWithPswd(char* buffer) {
    return std::unique_ptr<DecryptTextDialog>(
        new DecryptTextDialog(buffer,
                              PassphraseDialog::windowSetup(QStringLiteral("DecryptTextDialog"),
                                                            QStringLiteral("dObscure"), 1, false),
                              QStringLiteral("html/text_decrypt.html")));
}

void DecryptTextDialog::pressOkButton() {
    if (!m_view) return;
    const SecureBuffer text = m_view->fieldText(0);
    if (text.empty()) {
        beep();
        showAlert(kEnterDecryption, QString(), QStringLiteral("OK"));
        return;
    }
    if (!usable(text)) return;
    storePassphrase(text);
    endModal(0);
}

DecryptFileDialog::DecryptFileDialog(char* buffer, PassphraseViewSetup setup)
    : DecryptTextDialog(buffer, std::move(setup), QStringLiteral("html/decrypt.html"),
                        QStringLiteral("Decrypt")) {}

std::unique_ptr<DecryptFileDialog> DecryptFileDialog::decryptFileDialogWithPswd(char* buffer) {
    PassphraseViewSetup setup = PassphraseDialog::windowSetup(QStringLiteral("DecryptFileDialog"),
                                                              QStringLiteral("dObscure"), 1, false);
    setup.deleteBox = true;
    setup.allFilesBox = true;
    return std::unique_ptr<DecryptFileDialog>(new DecryptFileDialog(buffer, std::move(setup)));
}

void DecryptFileDialog::windowLoaded(PassphraseView& view) {
    view.setChecked(CheckBox::DeleteFiles, dialogprefs::getBool(QStringLiteral("dDelete"), false));
    view.setChecked(CheckBox::AllFiles, dialogprefs::getBool(QStringLiteral("dAllItems"), false));
}

bool DecryptFileDialog::isDeleteFiles() const {
    return m_view && m_view->isChecked(CheckBox::DeleteFiles);
}

bool DecryptFileDialog::isAllFiles() const {
    return m_view && m_view->isChecked(CheckBox::AllFiles);
}
