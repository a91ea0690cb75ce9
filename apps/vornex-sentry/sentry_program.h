// The whole agent program: its command line, the application object with or without windows,
// the agent, the session's end, and the end of the program.
#pragma once

int runSentry(int argc, char** argv);
