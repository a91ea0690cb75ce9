// What a program offers its dialogs besides windows: the beep, the help book, the log, and
// bringing the program to the front or hiding it again. Installed by the program, like its view
// factory; without one, beeps and help do nothing and the log goes to stderr.
#pragma once

#include "framework_export.h"

#include <QString>

class VXF_API ApplicationServices {
  public:
    virtual ~ApplicationServices() = default;
    virtual void beep() {}
    // A page of the help book "Vornex Help", such as "html/encrypt.html".
    virtual void openHelpPage(const QString& page) { (void)page; }
    virtual void log(const QString& message);
    // The automatic dialogs bring the program to the front and hide it again afterwards.
    virtual void activateApplication() {}
    virtual void hideApplication() {}

    static ApplicationServices& current();
    // nullptr removes them. The caller keeps ownership.
    static void install(ApplicationServices* services);
};
