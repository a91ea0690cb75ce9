// The Qt views of the framework's dialogs; the factory hands them out. Each returns null when its
// layout is missing or lacks a control the dialog needs.
#pragma once

#include "dialogs/views.h"

class QtViewFactory;

std::unique_ptr<AlertView> makeQtAlertView();
std::unique_ptr<PassphraseView> makeQtPassphraseView(const PassphraseViewSetup& setup,
                                                     const QtViewFactory& factory);
std::unique_ptr<ProgressView> makeQtProgressView(const QString& layout,
                                                 const QtViewFactory& factory);
std::unique_ptr<OverwriteView> makeQtOverwriteView(const QString& layout,
                                                   const QtViewFactory& factory);
std::unique_ptr<ListView> makeQtListView(const QString& layout, const QtViewFactory& factory);
std::unique_ptr<ReminderView> makeQtReminderView(const QString& layout,
                                                 const QtViewFactory& factory);
std::unique_ptr<AboutView> makeQtAboutView(const QString& layout, QtViewFactory& factory);
