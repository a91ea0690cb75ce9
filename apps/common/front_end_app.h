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

// The whole program: parses the command line, runs until the work is done.
int runFrontEnd(int argc, char** argv, FrontEndKind kind);
