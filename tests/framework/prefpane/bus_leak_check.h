// Included once by each test program that uses the session bus. In sanitizer builds: Qt's D-Bus
// connection thread, made on the first use of the session bus, is at times still being taken
// down as the process ends, and the leak checker reports its pieces. Whole stacks are needed to
// tell those from ours.
#pragma once

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QDBusConnection::sessionBus\n";
}
