// The open panel of Vornex Encrypt, Decrypt and Secure Delete, and of the preferences' lists.
#pragma once

#include "programs/front_end.h"

#include <memory>

class QFileDialog;
class QWidget;

// The open panel of the program's kind: several items, starting in the home folder; files and
// folders for Encrypt and Secure Delete, only archives for Decrypt. Not shown; the caller runs
// it (exec) and reads chosenItems.
std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelSetup& setup, QWidget* parent);
PathList chosenItems(const QFileDialog& panel);
