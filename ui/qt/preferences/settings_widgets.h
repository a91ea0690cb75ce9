// Widgets of the settings windows that Qt lacks as such.
#pragma once

#include <QListWidget>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>

// The lists of the settings windows (checks, files and folders), set without reporting it as the
// user's doing.
void setListRows(QListWidget* list, const QStringList& rows);
// Selects row (none for -1) and scrolls to it.
void selectListRow(QListWidget* list, int row);
// The selected row, -1 when none is.
int selectedListRow(const QListWidget* list);

// A number field with its stepper. The field may be typed into freely: an entry out of the
// stepper's range is taken back to the range when it is committed (Enter, or leaving the field).
// Reports the stepper's arrows and a committed entry apart, as the preference window's rules
// want them.
class StepperField : public QSpinBox {
    Q_OBJECT

  public:
    explicit StepperField(QWidget* parent = nullptr);

    QString fieldText() const;
    void setFieldText(const QString& text);

  signals:
    // The arrows (or the arrow keys, Page Up, Page Down) changed the value.
    void stepped();
    // A changed entry was committed.
    void committed();

  protected:
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  private:
    QString m_committed;
};

// The extensions table, which tells whether a name is being edited in place.
class ExtensionTable : public QTableWidget {
    Q_OBJECT

  public:
    using QTableWidget::QTableWidget;
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};
