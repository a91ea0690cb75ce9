// Vornex Sentry: the background agent in the tray ("vornex-sentry"), or its log-out work
// ("vornex-sentry logouthook").
#include "sentry_program.h"

int main(int argc, char** argv) {
    return runSentry(argc, argv);
}
