/*
 * Puts the process-wide services in place in one constructor and takes them down in one
 * destructor. The bus name is claimed first, so a start whose request was handed over returns
 * before any setting is read or any view is built. The views, the pane and the program's own
 * factories are registered as raw pointers while this object owns them, so each registration is
 * cleared before its object goes.
 */
#include "program_services.h"

#include "qt_view_factory.h"

#include "preferences/domain_damage.h"
#include "preferences/preferences.h"
#include "programs/dbus_pref_pane.h"
#include "programs/end_requests.h"
#include "programs/single_instance.h"

ProgramServices::ProgramServices(const ProgramSetup& setup) {
    if (!setup.busName.isEmpty()) {
        m_instance = std::make_unique<SingleInstance>(setup.busName);
        switch (setup.claim) {
        case InstanceClaim::HandOver:
            m_handedOver = m_instance->start(setup.handOver) == SingleInstance::Role::HandedOver;
            if (m_handedOver) return;
            break;
        case InstanceClaim::ClaimOnly:
            m_instance->start({});
            break;
        case InstanceClaim::None:
            break;
        }
    }
    // Before the settings are first read.
    if (setup.alertDamagedSettings) {
        alertDamagedSettings();
        m_damageAlerts = true;
    }
    Preferences::initWithDomain(kVornexDomain);
    if (setup.dialogs) {
        m_views = std::make_unique<QtViewFactory>();
        ViewFactory::install(m_views.get());
        ApplicationServices::install(m_views.get());
    }
    if (setup.prefPane) {
        m_pane = std::make_unique<DBusPrefPane>();
        PrefPane::install(m_pane.get());
    }
}

ProgramServices::~ProgramServices() {
    // Goes first, so that no request to end calls into views that are being taken down.
    m_endRequests.reset();
    for (auto own = m_factories.rbegin(); own != m_factories.rend(); ++own) {
        own->uninstall();
        own->factory.reset();
    }
    if (m_pane) PrefPane::install(nullptr);
    m_pane.reset();
    if (m_views) {
        ApplicationServices::install(nullptr);
        ViewFactory::install(nullptr);
    }
    m_views.reset();
    if (m_damageAlerts) setDamageReporter(nullptr);
    m_instance.reset();
}

ProgramServices::EndHandling ProgramServices::whenEndRequested(std::function<void()> onRequest) {
    m_onEndRequest = std::move(onRequest);
    // The handler reads m_onEndRequest when a request comes, so the function is stored before it;
    // EndHandling drops the handler first for the same reason, or a request could call an empty
    // function.
    m_endRequests = std::make_unique<EndRequests>([this] { m_onEndRequest(); });
    return EndHandling(*this);
}

ProgramServices::EndHandling::~EndHandling() {
    m_run.m_endRequests.reset();
    m_run.m_onEndRequest = nullptr;
}
