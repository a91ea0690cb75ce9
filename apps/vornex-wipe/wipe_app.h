// Vornex Wipe as a program: its application object, the suite's dialogs and services, the
// window, and the requests to end from outside.
#pragma once

#include "wipe_window.h"

// The session bus name the running Vornex Wipe owns; a later start hands over to it.
inline constexpr char kWipeBusName[] = "com.vornexsoft.Wipe";

// The whole program: parses the command line and runs until the window is closed.
int runWipeApp(int argc, char** argv);

// Places the window on the screen and shows it, then starts its controller on mountTable: the
// question about a fill file an interrupted wipe left behind is asked over the shown window
// (the parent installed for the run).
void openWipeWindow(WipeWindow& window, const QByteArray& mountTable = kMountTable);
