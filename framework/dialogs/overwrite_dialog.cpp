#include "dialogs/overwrite_dialog.h"
#include "dialogs/app_services.h"

#include "files/path_text.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

const QString OverwriteDialog::kQuestionText = QStringLiteral(
    "This file already exists. Do you want to replace it with the result of the encryption?");
const QString OverwriteDialog::kEncryptTitle = QStringLiteral("Vornex Encrypt");
const QString OverwriteDialog::kDecryptQuestionText = QStringLiteral(
    "This file already exists. Do you want to replace it with the result of the decryption?");
const QString OverwriteDialog::kDecryptTitle = QStringLiteral("Vornex Decrypt");

OverwriteDialog::OverwriteDialog(std::unique_ptr<OverwriteView> view) : m_view(std::move(view)) {}

OverwriteDialog::~OverwriteDialog() = default;

std::unique_ptr<OverwriteDialog> OverwriteDialog::overwriteEncryptDialog() {
    return make<OverwriteDialog>(false);
}

std::unique_ptr<OverwriteDialog> OverwriteDialog::overwriteDecryptDialog() {
    return make<OverwriteDialog>(true);
}

void OverwriteDialog::setFilename(const char* path) {
    m_path = path ? QByteArray(path) : QByteArray();
    m_shown = displayPath(m_path);
    m_view->setFilename(m_shown);
}

bool OverwriteDialog::getFilename(char* buffer) const {
    if (buffer == nullptr) return false;
    // The path as it was given, byte for byte, unless the user changed the text.
    const QString text = m_view->filename();
    const QByteArray path = text == m_shown ? m_path : pathFromText(text);
    if (std::size_t(path.size()) >= kPathBuffer || path.contains('\0')) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, path.constData(), std::size_t(path.size()) + 1);
    return true;
}

int OverwriteDialog::run() {
    m_ended = false;
    m_code = 0;
    while (!m_ended) {
        switch (m_view->nextAction()) {
        case OverwriteAction::Yes:
            pressYes();
            break;
        case OverwriteAction::YesToAll:
            pressYesToAll();
            break;
        case OverwriteAction::Cancel:
        case OverwriteAction::Closed:
            pressCancel();
            break;
        case OverwriteAction::Browse:
            pressBrowse();
            break;
        case OverwriteAction::Help:
            pressHelp();
            break;
        }
    }
    return m_code;
}

void OverwriteDialog::endModal(int code) {
    m_view->close();
    m_code = code;
    m_ended = true;
}

void OverwriteDialog::pressYes() {
    endModal(1);
}
void OverwriteDialog::pressYesToAll() {
    endModal(2);
}
void OverwriteDialog::pressCancel() {
    endModal(0);
}

void OverwriteDialog::pressBrowse() {
    const QFileInfo current(m_view->filename());
    const std::optional<QString> chosen =
        m_view->chooseSavePath(current.path(), current.fileName());
    if (chosen) m_view->setFilename(*chosen);
}

void OverwriteDialog::pressHelp() {
    ApplicationServices::current().openHelpPage(QStringLiteral("html/overwritedlg.html"));
}
