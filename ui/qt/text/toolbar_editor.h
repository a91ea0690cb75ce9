// The toolbar's customisation: the items a window may show beside the ones it shows, in order;
// add, remove, move, or go back to the default set.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

class ToolbarEditor : public QDialog {
    Q_OBJECT

  public:
    ToolbarEditor(const QStringList& items, QWidget* parent = nullptr);
    // The arrangement chosen, as identifiers.
    QStringList items() const;

    QListWidget* available() const { return m_available; }
    QListWidget* shown() const { return m_shown; }

  private:
    void setItems(const QStringList& items);
    QListWidget* m_available;
    QListWidget* m_shown;
};
