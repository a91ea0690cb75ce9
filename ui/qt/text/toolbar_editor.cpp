#include "toolbar_editor.h"

#include "editor/text_document.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace vxtext;

namespace {

QListWidgetItem* makeItem(const QString& id) {
    auto* item = new QListWidgetItem(toolbar::item(id).label);
    item->setData(Qt::UserRole, id);
    item->setToolTip(toolbar::item(id).toolTip);
    return item;
}

} // namespace

ToolbarEditor::ToolbarEditor(const QStringList& items, QWidget* parent)
    : QDialog(parent), m_available(new QListWidget(this)), m_shown(new QListWidget(this)) {
    setObjectName(QStringLiteral("ToolbarEditor"));
    setWindowTitle(QStringLiteral("Customize Toolbar"));
    for (const QString& id : toolbar::allowedItems())
        m_available->addItem(makeItem(id));
    m_available->setObjectName(QStringLiteral("available"));
    m_shown->setObjectName(QStringLiteral("shown"));
    setItems(items);

    auto* add = new QPushButton(QStringLiteral("&Add →"), this);
    auto* remove = new QPushButton(QStringLiteral("← &Remove"), this);
    auto* up = new QPushButton(QStringLiteral("Move &Up"), this);
    auto* down = new QPushButton(QStringLiteral("Move &Down"), this);
    auto* defaults = new QPushButton(QStringLiteral("Default &Set"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(add, &QPushButton::clicked, this, [this] {
        QListWidgetItem* chosen = m_available->currentItem();
        if (!chosen) return;
        QStringList now = this->items();
        const int at = m_shown->currentRow() < 0 ? int(now.size()) : m_shown->currentRow() + 1;
        now.insert(at, chosen->data(Qt::UserRole).toString());
        setItems(toolbar::sanitized(now));
        m_shown->setCurrentRow(std::min(at, m_shown->count() - 1));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_shown->currentRow();
        if (row < 0) return;
        delete m_shown->takeItem(row);
        m_shown->setCurrentRow(std::min(row, m_shown->count() - 1));
    });
    auto move = [this](int by) {
        const int row = m_shown->currentRow();
        const int to = row + by;
        if (row < 0 || to < 0 || to >= m_shown->count()) return;
        m_shown->insertItem(to, m_shown->takeItem(row));
        m_shown->setCurrentRow(to);
    };
    connect(up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(down, &QPushButton::clicked, this, [move] { move(1); });
    connect(defaults, &QPushButton::clicked, this, [this] { setItems(toolbar::defaultItems()); });

    auto* grid = new QGridLayout(this);
    auto* availableLabel = new QLabel(QStringLiteral("Items you can add:"), this);
    auto* shownLabel = new QLabel(QStringLiteral("The toolbar, from left to right:"), this);
    availableLabel->setBuddy(m_available);
    shownLabel->setBuddy(m_shown);
    m_available->setAccessibleName(QStringLiteral("Items you can add"));
    m_shown->setAccessibleName(QStringLiteral("The toolbar, from left to right"));
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(shownLabel, 0, 2);
    grid->addWidget(m_available, 1, 0, 6, 1);
    grid->addWidget(add, 1, 1);
    grid->addWidget(remove, 2, 1);
    grid->addWidget(up, 3, 1);
    grid->addWidget(down, 4, 1);
    grid->addWidget(defaults, 5, 1);
    grid->addWidget(m_shown, 1, 2, 6, 1);
    grid->addWidget(buttons, 7, 0, 1, 3);
}

void ToolbarEditor::setItems(const QStringList& items) {
    m_shown->clear();
    for (const QString& id : items)
        m_shown->addItem(makeItem(id));
}

QStringList ToolbarEditor::items() const {
    QStringList ids;
    for (int i = 0; i < m_shown->count(); ++i)
        ids << m_shown->item(i)->data(Qt::UserRole).toString();
    return ids;
}
