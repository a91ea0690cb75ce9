#include "settings_widgets.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <limits>

StepperField::StepperField(QWidget* parent) : QSpinBox(parent) {
    // valueChanged only for committed entries and steps, not for every key typed.
    setKeyboardTracking(false);
    // As wide as the numbers it takes, not as the window.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        if (fieldText() == m_committed) return;
        m_committed = fieldText();
        emit committed();
    });
}

QString StepperField::fieldText() const {
    return lineEdit()->text();
}

void StepperField::setFieldText(const QString& text) {
    lineEdit()->setText(text);
    m_committed = text;
}

void StepperField::stepBy(int steps) {
    QSpinBox::stepBy(steps);
    m_committed = fieldText();
    emit stepped();
}

QValidator::State StepperField::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) return state;
    // Any number may be typed; fixup brings it into the range.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?\\d{1,9}\\s*$"));
    return number.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void StepperField::fixup(QString& input) const {
    bool ok = false;
    const long long typed = input.trimmed().toLongLong(&ok);
    if (ok) input = QString::number(std::clamp<long long>(typed, minimum(), maximum()));
}

void setListRows(QListWidget* list, const QStringList& rows) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(rows);
}

void selectListRow(QListWidget* list, int row) {
    const QSignalBlocker quiet(list);
    if (row < 0 || row >= list->count()) {
        list->clearSelection();
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
}

int selectedListRow(const QListWidget* list) {
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    return chosen.isEmpty() ? -1 : list->row(chosen.first());
}
