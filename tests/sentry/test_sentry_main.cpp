// The agent's tests run with an application object, as the agent does: its workers reach the
// main thread through the event loop.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    // Schedules are local times; the tests' are in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
