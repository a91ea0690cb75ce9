// The dialogs of the background agent's automatic encryption and decryption. Made once and run
// again whenever needed, on the main thread; other threads may read isRunning() and result().
#pragma once

#include "framework_export.h"

#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Gives up by itself (run answers -1) 180 seconds after it was made, unless the user acts first.
class VXF_API AutoEncryptDialog : public PassphraseDialog {
  public:
    static std::unique_ptr<AutoEncryptDialog> autoEncryptDialog();
    static constexpr int64_t kTimeLimit = 180;

    void setPswdPtr(char* buffer) { m_passwdPtr = buffer; }
    // 0 OK, 1 Cancel, -1 the time ran out (the buffer is untouched).
    int run() override;
    bool isRunning() const { return m_isRunning.load(); }
    int result() const { return m_result.load(); }
    // The deadline in seconds since the epoch; 0 once the countdown is stopped.
    int64_t cancelAt() const { return m_cancelAt; }

    void pressOkButton() override;
    void pressCancelButton() override;
    void pressHelpButton() override;
    void pressOptionsButton() override;
    void controlTextDidChange();

  private:
    explicit AutoEncryptDialog(PassphraseViewSetup setup);
    void dispatch(DialogAction action) override;

    std::atomic<bool> m_isRunning{false};
    std::atomic<int> m_result{0};
    int64_t m_cancelAt = 0;
};

class VXF_API AutoDecryptDialog : public PassphraseDialog {
  public:
    static std::unique_ptr<AutoDecryptDialog> autoDecryptDialog();

    void setPswdPtr(char* buffer) { m_passwdPtr = buffer; }
    int run() override;
    bool isRunning() const { return m_isRunning.load(); }
    int result() const { return m_result.load(); }

    void pressOkButton() override;
    void pressCancelButton() override;

  private:
    explicit AutoDecryptDialog(PassphraseViewSetup setup);

    std::atomic<bool> m_isRunning{false};
    std::atomic<int> m_result{0};
};

class VXF_API AutoOverwriteDialog : public OverwriteDialog {
  public:
    static std::unique_ptr<AutoOverwriteDialog> autoOverwriteEncryptDialog();
    static std::unique_ptr<AutoOverwriteDialog> autoOverwriteDecryptDialog();

    int run() override;
    bool isRunning() const { return m_isRunning.load(); }
    int result() const { return m_result.load(); }

    void pressYes() override;
    void pressYesToAll() override;
    void pressCancel() override;

  private:
    friend class OverwriteDialog;
    explicit AutoOverwriteDialog(std::unique_ptr<OverwriteView> view)
        : OverwriteDialog(std::move(view)) {}
    void answer(int value);

    std::atomic<bool> m_isRunning{false};
    std::atomic<int> m_result{0};
};
