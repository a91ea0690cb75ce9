// What a desktop program puts in place for its run and takes away at its end: the one instance
// per session (the hand-over of a later start), the settings, the dialogs' Qt views and the
// desktop's services, the launcher of the preferences, the program's own view factories, and
// the handling of a request to end. One object holds it all, made after the application object
// and before anything that shows a dialog; its destructor removes everything in reverse order,
// on every way out of the program.
//
//     ProgramSetup setup;
//     setup.busName = QStringLiteral("com.vornexsoft.Wipe");
//     ProgramServices run(setup);
//     if (run.handedOver()) return 0;
//     Window window;
//     const auto ending = run.whenEndRequested([&window] { window.endInOrder(); });
//     return app.exec();
#pragma once

#include "files/file_utils.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DBusPrefPane;
class EndRequests;
class QtViewFactory;
class SingleInstance;

// How this start deals with the program's instance on the session bus.
enum class InstanceClaim {
    // Claims the name, or hands the request (ProgramSetup::handOver) to its owner and is done.
    HandOver,
    // Claims the name so that later starts come here, and goes on whoever owned it (a clipboard
    // command of Vornex Text, which asked the running instance before).
    ClaimOnly,
    // Claims nothing: this start is no instance of the program (the agent's log-out hook).
    None,
};

struct ProgramSetup {
    // The program's name on the session bus; empty: no instance is claimed.
    QString busName;
    InstanceClaim claim = InstanceClaim::HandOver;
    // What a later start hands to the running instance: absolute paths, none for its window.
    PathList handOver;
    // The dialogs' Qt views and the desktop's services (false: the agent without a display).
    bool dialogs = true;
    // The launcher that opens Vornex Preferences on a tab.
    bool prefPane = true;
    // A damaged settings file is told in an alert (false: the program tells it its own way).
    bool alertDamagedSettings = true;
};

class ProgramServices {
  public:
    // Needs the application object. When the running instance took the request, nothing else
    // is put in place and handedOver() says so.
    explicit ProgramServices(const ProgramSetup& setup);
    ~ProgramServices();
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // This start's request went to the running instance: the start is done (status 0).
    bool handedOver() const { return m_handedOver; }
    // With a bus name.
    SingleInstance& instance() { return *m_instance; }
    // With dialogs.
    bool hasViews() const { return m_views != nullptr; }
    QtViewFactory& views() { return *m_views; }

    // Installs a view factory of the program's own (Interface::install) until the end of the
    // run, owned by this object; answers the installed factory.
    template <class Interface, class Factory> Factory& installFactory(std::unique_ptr<Factory> f) {
        Factory& installed = *f;
        Interface::install(&installed);
        m_factories.push_back({+[] { Interface::install(nullptr); }, std::move(f)});
        return installed;
    }

    // While the answer lives, a request to end (SIGTERM, SIGINT, SIGHUP) runs onRequest on the
    // event loop (end_requests.h); before and after, a request ends the process as it does by
    // default. Declared after what onRequest uses, the answer goes before it does. One at a
    // time.
    class [[nodiscard]] EndHandling {
      public:
        ~EndHandling();
        EndHandling(const EndHandling&) = delete;
        EndHandling& operator=(const EndHandling&) = delete;

      private:
        friend class ProgramServices;
        explicit EndHandling(ProgramServices& run) : m_run(run) {}
        ProgramServices& m_run;
    };
    EndHandling whenEndRequested(std::function<void()> onRequest);

  private:
    struct OwnFactory {
        void (*uninstall)();
        std::shared_ptr<void> factory;
    };
    bool m_handedOver = false;
    bool m_damageAlerts = false;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<QtViewFactory> m_views;
    std::unique_ptr<DBusPrefPane> m_pane;
    std::vector<OwnFactory> m_factories;
    std::function<void()> m_onEndRequest;
    std::unique_ptr<EndRequests> m_endRequests;
};
