// Vornex Wipe as a program: its application object, the suite's dialogs and services, the
// window, and the requests to end from outside.
#pragma once

// The session bus name the running Vornex Wipe owns; a later start hands over to it.
inline constexpr char kWipeBusName[] = "com.vornexsoft.Wipe";

// The whole program: parses the command line and runs until the window is closed.
int runWipeApp(int argc, char** argv);
