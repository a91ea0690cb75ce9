#include "wipe_window.h"

#include "ui_WipeWindow.h"

#include "eliding_label.h"
#include "files/path_text.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>

namespace {

enum Column { kVolume, kName, kFileSystem, kSize };

} // namespace

WipeWindow::WipeWindow(QWidget* parent) : QMainWindow(parent) {
    auto* body = new QWidget(this);
    Ui::WipeWindow form;
    form.setupUi(body);
    setCentralWidget(body);
    setWindowTitle(QStringLiteral("Vornex Wipe"));

    m_modes = new QButtonGroup(this);
    m_modes->addButton(form.modeStandard, int(WipeMode::Standard));
    m_modes->addButton(form.modeMemory, int(WipeMode::Memory));
    m_modes->addButton(form.modeThorough, int(WipeMode::Thorough));
    m_modes->addButton(form.modeComplete, int(WipeMode::Complete));
    m_volumes = form.volumes;
    m_text = form.text;
    m_bar = form.bar;
    m_start = form.startButton;
    m_close = form.closeButton;
    m_options = form.optionsButton;

    // A table's name is its own: the label's buddy link is not read as one.
    m_volumes->setAccessibleName(QStringLiteral("Volumes"));
    m_bar->setAccessibleName(QStringLiteral("Wipe progress"));
    // An idle empty bar looks like a text field: shown only while a wipe runs, its place kept.
    QSizePolicy keep = m_bar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_bar->setSizePolicy(keep);
    m_bar->hide();

    m_volumes->setIconSize(QSize(16, 16));
    m_volumes->header()->setStretchLastSection(false);
    // The mount point whole; the name (a label, or a device or image path that can be long)
    // takes the rest.
    m_volumes->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (int column : {kVolume, kFileSystem, kSize})
        m_volumes->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_volumes->setTextElideMode(Qt::ElideMiddle);
    const int chars = fontMetrics().averageCharWidth();
    m_volumes->setMinimumSize(chars * 96, fontMetrics().height() * 8);

    m_controller = std::make_unique<WipeController>(*this);
    WipeController* c = m_controller.get();
    connect(m_modes, &QButtonGroup::idClicked, this, [c] { c->typeSelect(); });
    connect(m_volumes, &QTreeWidget::itemSelectionChanged, this, [c] { c->itemSelect(); });
    connect(m_start, &QPushButton::clicked, this, [c] { c->pressStart(); });
    connect(m_close, &QPushButton::clicked, this, [c] { c->pressClose(); });
    connect(form.helpButton, &QPushButton::clicked, this, [c] { c->pressHelp(); });
    connect(m_options, &QPushButton::clicked, this, [c] { c->pressOptions(); });
    buildMenus();
}

WipeWindow::~WipeWindow() {
    // A wipe still running ends before the window's parts go.
    m_controller.reset();
}

void WipeWindow::buildMenus() {
    WipeController* c = m_controller.get();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Start in the menu goes with the button.
    m_startAction = file->addAction(QStringLiteral("&Start"), this, [this] { m_start->click(); });
    m_startAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_preferences =
        file->addAction(QStringLiteral("&Preferences…"), this, [c] { c->pressOptions(); });
    m_preferences->setData(1000);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* page =
        help->addAction(QStringLiteral("Vornex Wipe &Help"), this, [c] { c->pressHelp(); });
    page->setShortcut(QKeySequence::HelpContents);
    help->addAction(QStringLiteral("&About Vornex"), this, [c] { c->openAboutPanel(); });
}

QIcon WipeWindow::volumeIcon(VolumeKind kind) {
    const QStyle* style = QApplication::style();
    switch (kind) {
    case VolumeKind::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                style->standardIcon(QStyle::SP_DriveFDIcon));
    case VolumeKind::Optical:
        return QIcon::fromTheme(QStringLiteral("media-optical"),
                                style->standardIcon(QStyle::SP_DriveCDIcon));
    case VolumeKind::Network:
        return QIcon::fromTheme(QStringLiteral("folder-remote"),
                                style->standardIcon(QStyle::SP_DriveNetIcon));
    case VolumeKind::DiskImage:
        return QIcon::fromTheme(QStringLiteral("application-x-raw-disk-image"),
                                style->standardIcon(QStyle::SP_DriveHDIcon));
    case VolumeKind::HardDisk:
        break;
    }
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                            style->standardIcon(QStyle::SP_DriveHDIcon));
}

void WipeWindow::setVolumes(const QList<WipeVolume>& volumes) {
    const QSignalBlocker quiet(m_volumes);
    m_volumes->clear();
    for (const WipeVolume& v : volumes) {
        auto* item = new QTreeWidgetItem(m_volumes);
        item->setIcon(kVolume, volumeIcon(v.kind));
        item->setText(kVolume, v.name());
        item->setToolTip(kVolume, v.name());
        item->setText(kName, v.label);
        item->setToolTip(kName, v.label);
        item->setText(kFileSystem, v.fileSystem);
        item->setText(
            kSize, QLocale().formattedDataSize(qint64(v.totalBytes), 1, QLocale::DataSizeSIFormat));
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    }
}

QList<int> WipeWindow::selectedRows() const {
    QList<int> rows;
    for (int i = 0; i < m_volumes->topLevelItemCount(); ++i)
        if (m_volumes->topLevelItem(i)->isSelected()) rows << i;
    return rows;
}

WipeMode WipeWindow::mode() const {
    return WipeMode(m_modes->checkedId());
}

void WipeWindow::setStartEnabled(bool enabled) {
    m_start->setEnabled(enabled);
    m_startAction->setEnabled(enabled);
}

void WipeWindow::setControlsEnabled(bool enabled) {
    for (QAbstractButton* button : m_modes->buttons())
        button->setEnabled(enabled);
    m_volumes->setEnabled(enabled);
    m_running = !enabled;
    m_bar->setVisible(m_running);
    showTitle();
}

void WipeWindow::setCloseTitle(const QString& title) {
    m_close->setText(title);
}

void WipeWindow::setOptionsEnabled(bool enabled) {
    m_options->setEnabled(enabled);
}

void WipeWindow::setMenuItemEnabled(bool enabled) {
    m_preferences->setEnabled(enabled);
}

void WipeWindow::setLabel(const QString& text) {
    m_text->setFullText(text);
    m_text->repaint();
}

void WipeWindow::setProgress(int percent) {
    m_bar->setValue(percent);
    m_percent = percent;
    showTitle();
}

void WipeWindow::setIndeterminate(bool indeterminate) {
    m_bar->setRange(0, indeterminate ? 0 : 100);
}

void WipeWindow::showTitle() {
    // The progress is in the title too, so that it shows in the task bar (Qt adds the
    // program's name).
    setWindowTitle(m_running ? QStringLiteral("Wiping %1%").arg(m_percent)
                             : QStringLiteral("Vornex Wipe"));
}

void WipeWindow::closeWindow() {
    close();
}

void WipeWindow::closeEvent(QCloseEvent* event) {
    if (!m_controller->applicationShouldTerminate()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}
