// Vornex Text: the suite's rich-text editor, with encryption of the whole text, mail and the
// clipboard services.
#include "text_app.h"

int main(int argc, char** argv) {
    return runTextEditor(argc, argv);
}
