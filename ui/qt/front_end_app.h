// The desktop programs Vornex Encrypt, Vornex Decrypt and Vornex Secure Delete.
//
// Started with paths (what a file manager passes), a program has no window of its own: it
// hands the paths to its operation, whose dialogs are all there is to see, and ends when the
// work is done. Started without paths (from the applications menu), it shows a small window
// that holds its menus (Open, Preferences, Help, About, Quit) and takes dropped items, and
// opens the open panel at once. One instance runs per session: a later start hands its paths
// to it and ends.
#pragma once

#include "programs/front_end.h"

class QFileDialog;
class QWidget;

// After QApplication took its own options out of the command line: an option left over is
// unknown. Prints "PROGRAM: unknown option ..." and the usage to stderr and answers 2; -1 when
// nothing is left over.
int refuseUnknownOptions(int argc, char** argv, const QString& usage);

// The whole program: parses the command line, runs until the work is done.
int runFrontEnd(int argc, char** argv, FrontEndKind kind);

// The open panel of the program's kind: several items, starting in the home folder; files and
// folders for Encrypt and Secure Delete, only archives for Decrypt. Not shown; the caller runs
// it (exec) and reads chosenItems.
std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelSetup& setup, QWidget* parent);
PathList chosenItems(const QFileDialog& panel);
