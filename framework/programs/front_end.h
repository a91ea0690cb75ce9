// Vornex Encrypt, Vornex Decrypt and Vornex Secure Delete: programs without a document window
// of their own. Items opened with them (the file manager's "Open with", a second start of the
// program, the Open command's panel) become open requests, handed one at a time to the
// framework's operation, which shows every dialog itself.
//
// Operations run modal dialogs, and while one is up further requests can arrive from its event
// loop. They are queued and processed after the running one, never inside it: the controller's
// queue and its busy flag see to that.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AboutDialog;
struct WorkNotice;

enum class FrontEndKind { Encrypt, Decrypt, SecureDelete };

// What tells the three programs apart.
struct VXF_API FrontEndTraits {
    FrontEndKind kind;
    QString programName;   // "Vornex Encrypt"
    QString executable;    // "vornex-encrypt"
    QString verb;          // the open panel's prompt and title: "Encrypt"
    QString preferenceTab; // the tab the Preferences command opens
    QString busName;       // the session-bus name of the running instance
    QString helpPage;      // the program's page of the help book
    bool panelChoosesFolders = false;
    QString panelExtension; // only files with this extension in the open panel; empty: any

    static const FrontEndTraits& of(FrontEndKind kind);
};

// How the open panel is to be shown.
struct VXF_API OpenPanelSetup {
    QString title; // and the prompt on its button: the program's verb
    bool foldersToo = false;
    bool severalItems = true;
    QString extension;   // empty: any file
    QByteArray startDir; // the home folder
};

// Where a request came from: this program (its command line, panel, drop) or another program
// over the session bus (Open(aay)), which never stands for the user's consent by itself.
enum class RequestOrigin { ThisProgram, SessionBus };

// The application delegate of the three programs, with the document class's busy flag.
class VXF_API Controller {
  public:
    // Processes one request (its paths in the order given).
    using Processor = std::function<void(const PathList&, RequestOrigin)>;
    // Shows the open panel modally; nullopt when the user cancelled it.
    using OpenPanel = std::function<std::optional<PathList>(const OpenPanelSetup&)>;

    explicit Controller(FrontEndKind kind);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    const FrontEndTraits& traits() const { return m_traits; }
    // By default the kind's operation: one encryptFiles with all paths, one decryptFile per
    // path, or one deleteFiles with all paths.
    void setProcessor(Processor processor) { m_processor = std::move(processor); }
    void setOpenPanel(OpenPanel panel) { m_openPanel = std::move(panel); }
    // Called whenever the controller has nothing left to do (flag clear, queue empty, no request
    // waiting for the engine).
    void setIdleHandler(std::function<void()> handler) { m_idle = std::move(handler); }

    static OpenPanelSetup openPanelSetup(const FrontEndTraits& traits);
    // ended, when set, hears of each piece of work that made or destroyed something.
    static Processor operationOf(FrontEndKind kind,
                                 std::function<void(const WorkNotice&)> ended = {});

    // An open request. Appended to the queue; processed now unless another is being processed
    // or the open panel is up, in which case the loop already running reaches it.
    void applicationOpenFiles(const PathList& filenames,
                              RequestOrigin origin = RequestOrigin::ThisProgram);
    // The Open command.
    void open() { makeWindowControllers(); }
    // Shows the open panel unless the flag is set; the items chosen are processed at once.
    void makeWindowControllers();
    void openPreferences();
    void openAboutPanel();
    bool aboutPanelOpen() const;

    // A request from outside the event loop's current work (the command line, another start of
    // the program, a drop): it waits until no operation holds the engine, then goes on as an
    // open request. An empty request is the Open command.
    void deliver(const PathList& paths, RequestOrigin origin = RequestOrigin::ThisProgram);

    // Set while the open panel is shown and while requests are processed.
    bool dialogVisibilityFlag() const { return m_openDialogIsVisible; }
    void setDialogVisibilityFlag(bool visible) { m_openDialogIsVisible = visible; }
    // The queue of pending requests, the one being processed first.
    QList<PathList> filenames() const;
    bool isIdle() const;

  private:
    void processQueue();
    void becameIdleMaybe();

    const FrontEndTraits& m_traits;
    Processor m_processor;
    OpenPanel m_openPanel;
    std::function<void()> m_idle;
    struct Request {
        PathList paths;
        RequestOrigin origin;
    };
    QList<Request> m_filenames;
    bool m_openDialogIsVisible = false;
    int m_waitingForEngine = 0;
    std::unique_ptr<AboutDialog> m_about;
    // Cleared when the controller goes, so deliveries still waiting do nothing.
    std::shared_ptr<Controller*> m_self;
};

// The paths of a command line as absolute paths, byte for byte, each made by absoluteItemPath
// (relative ones from dir, the current folder when empty). Empty arguments are dropped.
VXF_API PathList absoluteItemPaths(const QList<QByteArray>& arguments,
                                   const QByteArray& dir = QByteArray());
