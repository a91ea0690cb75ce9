#include "dialogs/secure_delete_dialog.h"
#include "dialogs/app_services.h"

#include "dialogs/dialog_prefs.h"
#include "files/path_text.h"

QString SecureDeleteDialog::itemsText(const PathList& items) {
    QStringList lines;
    for (qsizetype i = 0; i < items.size() && i < kNamedItems; ++i)
        lines << displayPath(items[i]);
    // Never "and 1 more": the one left takes the line that phrase would.
    if (items.size() == kNamedItems + 1)
        lines << displayPath(items.last());
    else if (items.size() > kNamedItems)
        lines << QStringLiteral("and %1 more").arg(items.size() - kNamedItems);
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<SecureDeleteDialog> SecureDeleteDialog::secureDeleteDialog(const PathList& items) {
    std::unique_ptr<ReminderView> view =
        ViewFactory::current().makeReminderView(QStringLiteral("SecureDeleteDialog"));
    if (!view) {
        ApplicationServices::current().log(QStringLiteral("Failed to load SecureDeleteDialog.nib"));
        ApplicationServices::current().beep();
        return nullptr;
    }
    view->setDontRemindChecked(false);
    view->setItemsText(itemsText(items));
    return std::unique_ptr<SecureDeleteDialog>(new SecureDeleteDialog(std::move(view)));
}

int SecureDeleteDialog::run() {
    m_ended = false;
    m_code = 1;
    while (!m_ended) {
        switch (m_view->nextAction()) {
        case ReminderAction::Ok:
            pressOkButton();
            break;
        case ReminderAction::Cancel:
        case ReminderAction::Closed:
            pressCancelButton();
            break;
        case ReminderAction::Help:
            pressHelpButton();
            break;
        }
    }
    return m_code;
}

void SecureDeleteDialog::endModal(int code) {
    m_view->close();
    m_code = code;
    m_ended = true;
}

void SecureDeleteDialog::pressOkButton() {
    if (m_view->isDontRemindChecked())
        dialogprefs::setBool(false, QStringLiteral("sdRemindDelete"));
    endModal(0);
}

void SecureDeleteDialog::pressCancelButton() {
    endModal(1);
}

void SecureDeleteDialog::pressHelpButton() {
    ApplicationServices::current().openHelpPage(QStringLiteral("html/secure_del_reminder.html"));
}
