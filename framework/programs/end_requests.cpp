#include "programs/end_requests.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onEndSignal(int sig) {
    const char c = char(sig);
    if (::write(g_pipe[1], &c, 1) < 0) {
    }
    signal(sig, SIG_DFL);
}

} // namespace

EndRequests::EndRequests(std::function<void()> onRequest) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [onRequest = std::move(onRequest)] {
                         char c;
                         while (::read(g_pipe[0], &c, 1) > 0) {
                         }
                         onRequest();
                     });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kEndSignals)
        sigaction(sig, &action, nullptr);
}

EndRequests::~EndRequests() {
    for (int sig : kEndSignals)
        signal(sig, SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_pipe)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}
