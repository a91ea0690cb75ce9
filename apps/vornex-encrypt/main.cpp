// Vornex Encrypt: the files and folders opened with it become one encrypted archive.
#include "front_end_app.h"

int main(int argc, char** argv) {
    return runFrontEnd(argc, argv, FrontEndKind::Encrypt);
}
