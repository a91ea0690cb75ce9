// Vornex Wipe: wipes the free space of volumes, the slack of files, whole volumes, or memory.
#include "wipe_app.h"

int main(int argc, char** argv) {
    return runWipeApp(argc, argv);
}
