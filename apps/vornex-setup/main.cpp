// Vornex Setup: the first settings of the suite, in six pages.
#include "settings_apps.h"

int main(int argc, char** argv) {
    return runSetup(argc, argv);
}
