#include "programs/front_end.h"

#include "dialogs/about_dialog.h"
#include "dialogs/views.h"
#include "dialogs/work_notice.h"
#include "files/item_path.h"
#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"
#include "operations/engine_guard.h"
#include "prefpane/pref_pane.h"

#include <QDir>

#include <cstdlib>
#include <unistd.h>

const FrontEndTraits& FrontEndTraits::of(FrontEndKind kind) {
    static const FrontEndTraits encrypt{FrontEndKind::Encrypt,
                                        QStringLiteral("Vornex Encrypt"),
                                        QStringLiteral("vornex-encrypt"),
                                        QStringLiteral("Encrypt"),
                                        QStringLiteral("Encrypt"),
                                        QStringLiteral("com.vornexsoft.Encrypt"),
                                        QStringLiteral("html/encrypt.html"),
                                        true,
                                        QString()};
    static const FrontEndTraits decrypt{FrontEndKind::Decrypt,
                                        QStringLiteral("Vornex Decrypt"),
                                        QStringLiteral("vornex-decrypt"),
                                        QStringLiteral("Decrypt"),
                                        QStringLiteral("Decrypt"),
                                        QStringLiteral("com.vornexsoft.Decrypt"),
                                        QStringLiteral("html/decrypt.html"),
                                        false,
                                        QStringLiteral("vxa")};
    static const FrontEndTraits secureDelete{FrontEndKind::SecureDelete,
                                             QStringLiteral("Vornex Secure Delete"),
                                             QStringLiteral("vornex-secure-delete"),
                                             QStringLiteral("Secure Delete"),
                                             QStringLiteral("Secure Delete"),
                                             QStringLiteral("com.vornexsoft.SecureDelete"),
                                             QStringLiteral("html/secure_delete.html"),
                                             true,
                                             QString()};
    switch (kind) {
    case FrontEndKind::Decrypt:
        return decrypt;
    case FrontEndKind::SecureDelete:
        return secureDelete;
    case FrontEndKind::Encrypt:
        break;
    }
    return encrypt;
}

Controller::Controller(FrontEndKind kind)
    : m_traits(FrontEndTraits::of(kind)), m_processor(operationOf(kind)),
      m_self(std::make_shared<Controller*>(this)) {}

Controller::~Controller() {
    *m_self = nullptr;
}

OpenPanelSetup Controller::openPanelSetup(const FrontEndTraits& traits) {
    OpenPanelSetup setup;
    setup.title = traits.verb;
    setup.foldersToo = traits.panelChoosesFolders;
    setup.severalItems = true;
    setup.extension = traits.panelExtension;
    setup.startDir = QFile::encodeName(QDir::homePath());
    return setup;
}

Controller::Processor Controller::operationOf(FrontEndKind kind,
                                              std::function<void(const WorkNotice&)> ended) {
    const auto tell = [ended](const std::optional<WorkNotice>& notice) {
        if (ended && notice) ended(*notice);
    };
    switch (kind) {
    case FrontEndKind::Decrypt:
        // One archive after the other, in the order given.
        return [tell](const PathList& paths, RequestOrigin) {
            for (const QByteArray& path : paths) {
                RequestSubjectScope subject(RequestSubjectScope::ofArchive(path));
                tell(decryptNotice(path, decryptFile(path)));
            }
        };
    case FrontEndKind::SecureDelete:
        return [tell](const PathList& paths, RequestOrigin origin) {
            DeleteOptions options;
            options.fromSessionBus = origin == RequestOrigin::SessionBus;
            tell(deleteNotice(paths, deleteFiles(paths, options)));
        };
    case FrontEndKind::Encrypt:
        break;
    }
    // Everything of one request goes into one archive.
    return [tell](const PathList& paths, RequestOrigin) {
        RequestSubjectScope subject(RequestSubjectScope::ofItems(paths));
        tell(encryptNotice(paths, encryptFiles(paths)));
    };
}

void Controller::applicationOpenFiles(const PathList& filenames, RequestOrigin origin) {
    const bool noted = m_openDialogIsVisible;
    m_openDialogIsVisible = true;
    m_filenames.push_back(Request{filenames, origin});
    // Set already: a request is being processed further up the call chain (the queue holds it
    // until it is done), or the open panel is up; that loop reaches this one after its own.
    if (noted) return;
    processQueue();
    m_openDialogIsVisible = noted;
    becameIdleMaybe();
}

void Controller::processQueue() {
    while (!m_filenames.isEmpty()) {
        // A copy: requests arriving meanwhile change the queue.
        const Request request = m_filenames.first();
        if (!request.paths.isEmpty()) m_processor(request.paths, request.origin);
        m_filenames.removeFirst();
    }
}

void Controller::makeWindowControllers() {
    if (m_openDialogIsVisible) return;
    m_openDialogIsVisible = true;
    if (m_openPanel) {
        const std::optional<PathList> chosen = m_openPanel(openPanelSetup(m_traits));
        if (chosen && !chosen->isEmpty()) m_processor(*chosen, RequestOrigin::ThisProgram);
    }
    // Requests that came while the panel or its items' dialogs were up.
    processQueue();
    m_openDialogIsVisible = false;
    becameIdleMaybe();
}

void Controller::openPreferences() {
    PrefPane::prefPane()->openPreferencesWithTab(m_traits.preferenceTab);
}

void Controller::openAboutPanel() {
    if (!m_about) m_about = AboutDialog::aboutDialog();
    if (m_about) m_about->run();
}

bool Controller::aboutPanelOpen() const {
    return m_about && m_about->window() && m_about->window()->isOpen();
}

QList<PathList> Controller::filenames() const {
    QList<PathList> all;
    for (const Request& request : m_filenames)
        all << request.paths;
    return all;
}

void Controller::deliver(const PathList& paths, RequestOrigin origin) {
    ++m_waitingForEngine;
    std::weak_ptr<Controller*> self = m_self;
    EngineGuard::whenFree([self, paths, origin] {
        const std::shared_ptr<Controller*> alive = self.lock();
        if (!alive || *alive == nullptr) return;
        Controller& controller = **alive;
        --controller.m_waitingForEngine;
        if (paths.isEmpty())
            controller.open();
        else
            controller.applicationOpenFiles(paths, origin);
        controller.becameIdleMaybe();
    });
}

bool Controller::isIdle() const {
    return !m_openDialogIsVisible && m_filenames.isEmpty() && m_waitingForEngine == 0;
}

void Controller::becameIdleMaybe() {
    if (isIdle() && m_idle) m_idle();
}

PathList absoluteItemPaths(const QList<QByteArray>& arguments, const QByteArray& dir) {
    PathList paths;
    for (const QByteArray& argument : arguments)
        if (!argument.isEmpty()) paths << absoluteItemPath(argument, dir);
    return paths;
}
