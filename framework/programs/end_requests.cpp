#include "programs/end_requests.h"

#include "vornex/end_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

EndRequests::EndRequests(std::function<void()> onRequest) {
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [fd = m_pipe[0], onRequest = std::move(onRequest)] {
                         char c;
                         while (::read(fd, &c, 1) > 0) {
                         }
                         onRequest();
                     });
    m_registration = VxEndSignalsRegister(m_pipe[1], 0);
}

EndRequests::~EndRequests() {
    VxEndSignalsRelease(m_registration);
    m_notifier.reset();
    for (int& fd : m_pipe)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}
