// The Qt Designer layouts of the dialogs, by the dialogs' layout names.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>

QStringList layoutNames();
// Builds the layout of that name into dialog; false when there is no such layout.
bool loadLayout(const QString& name, QDialog* dialog);

// Makes the icons built into the library available (":/vornex/icons/...").
void loadSuiteResources();

// The suite's icon (the program's own when it set one).
QIcon suiteIcon();
// Puts icon into the layout's "icon" label, sharp at the screen's pixel ratio.
void setDialogIcon(QDialog* dialog, const QIcon& icon);
