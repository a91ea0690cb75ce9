#include "dialogs/about_dialog.h"
#include "dialogs/app_services.h"

#include "vornex/sdk.h"

std::unique_ptr<AboutDialog> AboutDialog::aboutDialog() {
    std::unique_ptr<AboutView> view =
        ViewFactory::current().makeAboutView(QStringLiteral("AboutDialog"));
    if (!view) {
        ApplicationServices::current().log(QStringLiteral("Failed to load AboutDialog.nib"));
        ApplicationServices::current().beep();
        return nullptr;
    }
    // The version text is there whether or not the engine runs, so the panel never starts or
    // stops it (an operation may be using it).
    view->setVersionText(QStringLiteral("Based on ") + QString::fromUtf8(GetSDKDate()));
    return std::unique_ptr<AboutDialog>(new AboutDialog(std::move(view)));
}

void AboutDialog::run() {
    if (m_view->isOpen()) return;
    m_view->show();
}

void AboutDialog::pressOK() {
    m_view->close();
}
