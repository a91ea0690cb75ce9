// The passphrase dialogs of the framework's operations and of the text editor. Each writes the
// passphrase into the caller's 256-byte secure block (NUL-terminated) and answers 0 for OK and 1
// for Cancel. A passphrase longer than 255 bytes, or holding a zero byte, is refused with a
// message, never cut.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"

#include <memory>

// The passphrase fields of a dialog's window: whether they hide what is typed (the dialog's
// preference, read when the dialog is made and handed to its view) and how much they take.
class VXF_API PasswordTextField {
  public:
    static bool obscureFor(const QString& preferenceKey);
    static constexpr int kMaxBytes = 255;
};

// The Options button's wait for the preference editor: the button stays disabled until the
// editor reports that it is up, at most about 15 one-second turns.
class VXF_API OptionsButtonTimer {
  public:
    // Opens the editor on tab and disables the button.
    void start(PassphraseView& view, const QString& tab);
    // Milliseconds until the timer fires; negative when it is not running.
    int pendingMs() const;
    // The timer action: runs when the time has come.
    void fireIfDue(PassphraseView& view);
    int preferencesTimeOut() const { return m_timeOut; }
    bool isRunning() const { return m_running; }

  private:
    bool m_running = false;
    uint64_t m_fireAt = 0;
    int m_timeOut = 0;
};

// What every passphrase dialog shares: the window, the caller's buffer, the modal run.
class VXF_API PassphraseDialog {
  public:
    virtual ~PassphraseDialog();
    PassphraseDialog(const PassphraseDialog&) = delete;
    PassphraseDialog& operator=(const PassphraseDialog&) = delete;

    // The window, made on first use; nullptr when its layout cannot be loaded.
    PassphraseView* dialogPanel();
    // The set-up of a window with its fields hidden or not as the preference obscureKey says.
    static PassphraseViewSetup windowSetup(const QString& layout, const QString& obscureKey,
                                           int fields, bool encrypting);

    // 0: OK (passphrase stored), 1: Cancel. A dialog whose window cannot be made answers 1.
    virtual int run();

    virtual void pressOkButton() = 0;
    virtual void pressCancelButton();
    virtual void pressHelpButton();
    virtual void pressOptionsButton();
    // The Options button's timer action.
    void enableOptionsButton();
    int preferencesTimeOut() const { return m_options.preferencesTimeOut(); }

  protected:
    PassphraseDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                     QString optionsTab = QString());

    // Called once the window is made, before it is shown.
    virtual void windowLoaded(PassphraseView&) {}
    // Runs the action the user took.
    virtual void dispatch(DialogAction action);
    void endModal(int code);
    // The passphrase in field 0 goes into the caller's buffer.
    void storePassphrase(const SecureBuffer& text);
    // False, after telling the user, for a passphrase that cannot be stored whole: longer than
    // 255 bytes, or holding a zero byte. asSheet: told in a sheet on the dialog.
    bool usable(const SecureBuffer& text, bool asSheet = false);

    char* m_passwdPtr;
    PassphraseViewSetup m_setup;
    QString m_helpPage;
    QString m_optionsTab;
    std::unique_ptr<PassphraseView> m_view;
    OptionsButtonTimer m_options;
    bool m_ended = false;
    int m_code = 1;
};

class VXF_API EncryptTextDialog : public PassphraseDialog {
  public:
    static std::unique_ptr<EncryptTextDialog> encryptTextDialogWithPswd(char* buffer);
    void pressOkButton() override;

  protected:
    EncryptTextDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                      QString optionsTab = QString());
};

class VXF_API EncryptFileDialog : public EncryptTextDialog {
  public:
    static std::unique_ptr<EncryptFileDialog> encryptFileDialogWithPswd(char* buffer);
    bool isDeleteFiles() const;

  protected:
    EncryptFileDialog(char* buffer, PassphraseViewSetup setup);
    void windowLoaded(PassphraseView& view) override;
};

class VXF_API DecryptTextDialog : public PassphraseDialog {
  public:
    static std::unique_ptr<DecryptTextDialog> decryptTextDialogWithPswd(char* buffer);
    void pressOkButton() override;

  protected:
    DecryptTextDialog(char* buffer, PassphraseViewSetup setup, QString helpPage,
                      QString optionsTab = QString());
};

class VXF_API DecryptFileDialog : public DecryptTextDialog {
  public:
    static std::unique_ptr<DecryptFileDialog> decryptFileDialogWithPswd(char* buffer);
    bool isDeleteFiles() const;
    bool isAllFiles() const;

  protected:
    DecryptFileDialog(char* buffer, PassphraseViewSetup setup);
    void windowLoaded(PassphraseView& view) override;
};

// The messages of the passphrase checks.
namespace passphrasetexts {
VXF_API extern const QString kEnterEncryption; // "Please enter an encryption passphrase."
VXF_API extern const QString kEnterDecryption; // "Please enter a decryption passphrase."
VXF_API extern const QString kMismatchTitle;   // "Passphrases do not match"
VXF_API extern const QString kMismatchText;    // "Passphrases are case sensitive, ..."
VXF_API extern const QString kTooLongTitle;    // longer than 255 bytes
VXF_API extern const QString kZeroByteTitle;   // holds a zero byte
} // namespace passphrasetexts
