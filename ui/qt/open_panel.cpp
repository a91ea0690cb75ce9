#include "open_panel.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// An open panel that also takes folders: choosing a folder and pressing the button takes the
// folder instead of going into it (a double click still goes in). The button keeps the
// program's verb, where Qt's panel would call it Open whenever a folder is chosen.
class ItemPanel : public QFileDialog {
  public:
    ItemPanel(QWidget* parent, const QString& verb, const QString& folder)
        : QFileDialog(parent, verb, folder), m_verb(verb) {}

  protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        bool allThere = !chosen.isEmpty();
        for (const QString& path : chosen)
            allThere = allThere && QFileInfo::exists(path);
        if (allThere)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->installEventFilter(this);
    }
    // The panel renames its button by many paths; whichever it took, the verb is back before
    // the button is drawn.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* button = qobject_cast<QAbstractButton*>(watched);
                button && button->text() != m_verb)
                button->setText(m_verb);
        return QFileDialog::eventFilter(watched, event);
    }

  private:
    QString m_verb;
};

} // namespace

std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelSetup& setup, QWidget* parent) {
    const QString start = QFile::decodeName(setup.startDir);
    std::unique_ptr<QFileDialog> panel;
    if (setup.foldersToo) {
        // Only Qt's own panel lets one choose files and folders together.
        panel = std::make_unique<ItemPanel>(parent, setup.title, start);
        panel->setOption(QFileDialog::DontUseNativeDialog, true);
    } else {
        panel = std::make_unique<QFileDialog>(parent, setup.title, start);
    }
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(setup.severalItems ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, setup.title);
    if (!setup.extension.isEmpty())
        panel->setNameFilter(QStringLiteral("Vornex archives (*.%1)").arg(setup.extension));
    return panel;
}

PathList chosenItems(const QFileDialog& panel) {
    PathList items;
    for (const QString& path : panel.selectedFiles())
        items << QFile::encodeName(path);
    return items;
}
