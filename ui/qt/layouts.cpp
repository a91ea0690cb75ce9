#include "layouts.h"

#include "ui_AboutDialog.h"
#include "ui_AutoDecryptDialog.h"
#include "ui_AutoEncryptDialog.h"
#include "ui_DecryptFileDialog.h"
#include "ui_DecryptFileListDialog.h"
#include "ui_DecryptTextDialog.h"
#include "ui_EncryptFileDialog.h"
#include "ui_EncryptTextDialog.h"
#include "ui_OverwriteDialog.h"
#include "ui_ProgressDialog.h"
#include "ui_SecureDeleteDialog.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QStyle>

namespace {

using Setup = void (*)(QDialog*);

template <class Form> void setupForm(QDialog* dialog) {
    Form form;
    form.setupUi(dialog);
}

const QHash<QString, Setup>& forms() {
    static const QHash<QString, Setup> table{
        {QStringLiteral("AboutDialog"), &setupForm<Ui::AboutDialog>},
        {QStringLiteral("AutoDecryptDialog"), &setupForm<Ui::AutoDecryptDialog>},
        {QStringLiteral("AutoEncryptDialog"), &setupForm<Ui::AutoEncryptDialog>},
        {QStringLiteral("DecryptFileDialog"), &setupForm<Ui::DecryptFileDialog>},
        {QStringLiteral("DecryptFileListDialog"), &setupForm<Ui::DecryptFileListDialog>},
        {QStringLiteral("DecryptTextDialog"), &setupForm<Ui::DecryptTextDialog>},
        {QStringLiteral("EncryptFileDialog"), &setupForm<Ui::EncryptFileDialog>},
        {QStringLiteral("EncryptTextDialog"), &setupForm<Ui::EncryptTextDialog>},
        {QStringLiteral("OverwriteDialog"), &setupForm<Ui::OverwriteDialog>},
        {QStringLiteral("ProgressDialog"), &setupForm<Ui::ProgressDialog>},
        {QStringLiteral("SecureDeleteDialog"), &setupForm<Ui::SecureDeleteDialog>},
    };
    return table;
}

} // namespace

QStringList layoutNames() {
    QStringList names = forms().keys();
    names.sort();
    return names;
}

bool loadLayout(const QString& name, QDialog* dialog) {
    const auto found = forms().constFind(name);
    if (found == forms().constEnd()) return false;
    (*found)(dialog);
    dialog->setObjectName(name);
    return true;
}

QIcon suiteIcon() {
    const QIcon own = QApplication::windowIcon();
    return own.isNull() ? QIcon(QStringLiteral(":/vornex/icons/vornex.svg")) : own;
}

void setDialogIcon(QDialog* dialog, const QIcon& icon) {
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("icon"));
    if (label == nullptr) return;
    // Sized by the style (in device-independent pixels) and drawn for the screen's pixel ratio.
    const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize) * 3 / 2;
    label->setPixmap(icon.pixmap(QSize(size, size), dialog->devicePixelRatioF()));
    // The icon keeps its size; the text beside it takes the rest of the width.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// Resources of a static library are registered by hand, at global scope.
static void registerIcons() {
    Q_INIT_RESOURCE(icons);
}

void loadSuiteResources() {
    static const bool done = (registerIcons(), true);
    (void)done;
}
