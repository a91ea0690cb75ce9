// Vornex Preferences: the window that edits every setting of the suite.
#include "settings_apps.h"

int main(int argc, char** argv) {
    return runPreferences(argc, argv);
}
