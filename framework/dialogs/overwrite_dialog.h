// The question asked when a file to be written exists: 0 Cancel, 1 Yes, 2 Yes to all. The user
// may edit the path, or choose another one with Browse.
#pragma once

#include "framework_export.h"

#include "dialogs/app_services.h"
#include "dialogs/views.h"

#include <memory>

class VXF_API OverwriteDialog {
  public:
    // The question and the window's title of the two forms.
    static const QString kQuestionText;
    static const QString kEncryptTitle;
    static const QString kDecryptQuestionText;
    static const QString kDecryptTitle;

    // nullptr when the layout cannot be loaded.
    static std::unique_ptr<OverwriteDialog> overwriteEncryptDialog();
    static std::unique_ptr<OverwriteDialog> overwriteDecryptDialog();
    virtual ~OverwriteDialog();
    OverwriteDialog(const OverwriteDialog&) = delete;
    OverwriteDialog& operator=(const OverwriteDialog&) = delete;

    // The path in its file-system form; it is shown escaped where it is not plain text.
    void setFilename(const char* path);
    // The field's path in its file-system form, NUL-terminated, into a buffer of kPathBuffer
    // bytes. A path that does not fit gives an empty string and false, never a shortened path.
    bool getFilename(char* buffer) const;
    static constexpr std::size_t kPathBuffer = 4096;
    virtual int run();
    bool isDecryptDialog() const { return m_isDecryptDialog; }
    OverwriteView* window() const { return m_view.get(); }

    virtual void pressYes();
    virtual void pressYesToAll();
    virtual void pressCancel();
    void pressBrowse();
    void pressHelp();

  protected:
    explicit OverwriteDialog(std::unique_ptr<OverwriteView> view);
    template <class Dialog> static std::unique_ptr<Dialog> make(bool decrypt);
    void endModal(int code);

    std::unique_ptr<OverwriteView> m_view;
    bool m_isDecryptDialog = false;
    QByteArray m_path; // as given
    QString m_shown;   // as shown
    bool m_ended = false;
    int m_code = 0;
};

template <class Dialog> std::unique_ptr<Dialog> OverwriteDialog::make(bool decrypt) {
    std::unique_ptr<OverwriteView> view =
        ViewFactory::current().makeOverwriteView(QStringLiteral("OverwriteDialog"));
    if (!view) {
        ApplicationServices::current().log(QStringLiteral("Failed to load OverwriteDialog.nib"));
        ApplicationServices::current().beep();
        return nullptr;
    }
    std::unique_ptr<Dialog> dialog(new Dialog(std::move(view)));
    dialog->m_isDecryptDialog = decrypt;
    dialog->m_view->setText(decrypt ? kDecryptQuestionText : kQuestionText);
    dialog->m_view->setTitle(decrypt ? kDecryptTitle : kEncryptTitle);
    return dialog;
}
