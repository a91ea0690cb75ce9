// Vornex Secure Delete: the files and folders opened with it are overwritten and removed.
#include "front_end_app.h"

int main(int argc, char** argv) {
    return runFrontEnd(argc, argv, FrontEndKind::SecureDelete);
}
