#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/app_services.h"

#include "files/path_text.h"

DecryptFileListDialog::DecryptFileListDialog(PathList& names, std::unique_ptr<ListView> view)
    : m_files(names), m_view(std::move(view)) {}

std::unique_ptr<DecryptFileListDialog>
DecryptFileListDialog::decryptFileListDialog(PathList& names) {
    std::unique_ptr<ListView> view =
        ViewFactory::current().makeListView(QStringLiteral("DecryptFileListDialog"));
    if (!view) {
        ApplicationServices::current().log(
            QStringLiteral("Failed to load DecryptFileListDialog.nib"));
        ApplicationServices::current().beep();
        return nullptr;
    }
    std::unique_ptr<DecryptFileListDialog> dialog(
        new DecryptFileListDialog(names, std::move(view)));
    QStringList shown;
    for (const QByteArray& name : names)
        shown << displayPath(name);
    dialog->m_view->setNames(shown);
    dialog->pressSelect();
    return dialog;
}

int DecryptFileListDialog::run() {
    m_ended = false;
    m_code = 1;
    while (!m_ended) {
        switch (m_view->nextAction()) {
        case ListAction::Ok:
            pressOK();
            break;
        case ListAction::Cancel:
        case ListAction::Closed:
            pressCancel();
            break;
        case ListAction::Select:
            pressSelect();
            break;
        case ListAction::Deselect:
            pressDeselect();
            break;
        case ListAction::Help:
            pressHelp();
            break;
        }
    }
    return m_code;
}

QString DecryptFileListDialog::objectValueForRow(int row) const {
    return row >= 0 && row < m_files.size() ? displayPath(m_files[row]) : QString();
}

void DecryptFileListDialog::removeNonSelectedFiles() {
    for (int row = int(m_files.size()) - 1; row >= 0; --row)
        if (!m_view->isSelected(row)) m_files.removeAt(row);
}

void DecryptFileListDialog::endModal(int code) {
    m_view->close();
    m_code = code;
    m_ended = true;
}

void DecryptFileListDialog::pressOK() {
    endModal(0);
}
void DecryptFileListDialog::pressCancel() {
    endModal(1);
}
void DecryptFileListDialog::pressSelect() {
    m_view->selectAll();
}
void DecryptFileListDialog::pressDeselect() {
    m_view->deselectAll();
}

void DecryptFileListDialog::pressHelp() {
    ApplicationServices::current().openHelpPage(QStringLiteral("html/file_selection.html"));
}
