// Vornex Decrypt: each archive opened with it is decrypted into its folder.
#include "front_end_app.h"

int main(int argc, char** argv) {
    return runFrontEnd(argc, argv, FrontEndKind::Decrypt);
}
