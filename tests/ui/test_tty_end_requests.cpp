// A terminal operation's catcher and a program's end requests in one process: a request to
// stop reaches both, whichever was installed last.
#include "programs/end_requests.h"
#include "tty_views.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(TtyEndRequests, ARequestDuringATerminalOperationReachesTheProgramToo) {
    int argc = 1;
    char name[] = "test_ui";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    int requests = 0;
    EndRequests ends([&] {
        ++requests;
        loop.quit();
    });
    bool stopped = false;
    {
        const TtyStopSignals stop;
        raise(SIGTERM);
        stopped = stop.requested();
    }
    EXPECT_TRUE(stopped);
    // A limit for a failing run only: a request that came quits the loop at once.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (requests == 0) loop.exec();
    EXPECT_EQ(requests, 1);
}

} // namespace
