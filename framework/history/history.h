// Clearing the traces of recent work for a security check of the agent: the desktop's records of
// recently used applications, documents and servers, and the history and caches of the browsers.
//
// For the agent (Vornex Sentry): its task runner calls clearHistory with the check's
// clearDetails and an object of its own deriving from HistoryContext, on the task thread, while
// the progress window is showing. Everything the clearing says goes through that object:
//
//   class SentryHistory : public HistoryContext {
//       void log(const QString& line) override { WriteToLog("%s", qPrintable(line)); }
//       bool keepGoing() override { return sentryProgressDlg->isRunning(); }
//       void progress(const QString& text, int value) override {
//           sentryProgressDlg->setTextWithProgress(text, value);
//       }
//       int32_t deleteFiles(const PathList& paths) override { return app.deleteFiles(paths); }
//       void alert(const QString& message) override { PostErrorUserNotification(message); }
//   };
//   SentryHistory context;
//   const int32_t code = ::clearHistory(options.clearDetails, context);  // 13: cancelled
//
// The bits keep their order, progress texts and cancellation rules; the targets are those of a
// Linux desktop (see the bits below), named in the log and, through historyTargetLabel, in the
// preferences.
//
// What is never touched: bookmarks (Firefox keeps them in the database it shares with the
// history, so only history rows are deleted from it), passwords and the files that hold them,
// pinned favourites of the desktop, and the database files themselves: rows are deleted in one
// transaction, then the database is rebuilt (VACUUM) with secure_delete on, so that the removed
// rows are not left in free pages. A browser profile in use (its lock is held, or a process has
// one of its databases open) is not edited at all and is logged "(Unsuccessful: … is running)".
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"

#include <QString>

#include <cstdint>

// Bits of a check's clearDetails, processed in this order.
enum HistoryBit : uint32_t {
    // The desktop's record of used applications: GNOME Shell's application_state, the
    // "applications:" resources of KDE's activity manager.
    kHistoryApplications = 1,
    // Recently used documents: every recently-used.xbel (emptied, kept as a valid list, the
    // thumbnails of its documents removed), KDE's RecentDocuments and the activity manager's
    // resources for local files.
    kHistoryDocuments = 2,
    // Recently used servers: the server lists of the file managers (GTK's and Nautilus'
    // "servers" files) and the activity manager's resources for remote locations (Dolphin).
    kHistoryServers = 4,
    // Google Chrome, Chromium, Microsoft Edge and Brave, per profile: browsing and download
    // history, search terms, top sites, shortcuts, predictor, visited links, the sessions that
    // reopen tabs, and caches.
    kHistoryChromium = 8,
    // Firefox, per profile of profiles.ini: history and visits, input and form history,
    // download annotations, the icons of pages, the session store, caches, the typed addresses
    // of an old localstore.rdf.
    kHistoryFirefox = 16,
    // GNOME Web: its history database, its session file and caches.
    kHistoryGnomeWeb = 32,
};

// What the clearing needs from its caller. Every method is called on the caller's thread.
class VXF_API HistoryContext {
  public:
    virtual ~HistoryContext();
    // Writes one line (or one message of several lines) to the log.
    virtual void log(const QString& line) = 0;
    // False once the user pressed Cancel (the progress window is no longer running).
    virtual bool keepGoing() = 0;
    // Sets the progress text and the bar (0 to 100).
    virtual void progress(const QString& text, int value) = 0;
    // Securely deletes the files and folders listed (a folder with everything inside it), logs
    // each item and the count of failures; returns the result of the last item, 13 when
    // cancelled. Called once per step, also with an empty list where the step says so.
    virtual int32_t deleteFiles(const PathList& paths) = 0;
    // Tells the user of a failure (an alert that times out by itself).
    virtual void alert(const QString& message) = 0;
    // A browser profile was not cleared because its browser was running (bit 3 to 5).
    virtual void profileSkipped(int bit, const QByteArray& folder) {
        (void)bit;
        (void)folder;
    }
};

// Where one user's traces are. Paths are absolute, as bytes, without a trailing "/".
struct VXF_API HistoryPlaces {
    QByteArray home;       // the home folder
    QByteArray dataHome;   // $XDG_DATA_HOME, by default home + "/.local/share"
    QByteArray configHome; // $XDG_CONFIG_HOME, by default home + "/.config"
    QByteArray cacheHome;  // $XDG_CACHE_HOME, by default home + "/.cache"

    // The places of the user running this process ($HOME, else the password database).
    static HistoryPlaces forCurrentUser();
    // The places below home with the default XDG folders.
    static HistoryPlaces forHome(const QByteArray& home);
};

// The name of a bit's target, as the preferences list it and the log names it: "Recent
// Applications", "Recent Documents", "Recent Servers", "Chrome, Edge, Chromium and Brave",
// "Firefox", "GNOME Web". bit is 0 to 5; any other gives an empty text.
VXF_API QString historyTargetLabel(int bit);

// Clears the targets of every bit set in clearDetails (bits above 5 are ignored). Returns the
// result of the last step performed: the status of the last recent-items step or the result of
// the last deleteFiles, whichever came last; 0 when no bit was set; 13 when cancelled.
VXF_API int32_t clearHistory(uint32_t clearDetails, HistoryContext& context,
                             const HistoryPlaces& places = HistoryPlaces::forCurrentUser());

// Clears only the browser profiles at folders of the browser of bit (3 to 5): those a clearing
// skipped because their browser was running. A folder that is no longer a profile is left out.
int32_t clearBrowserProfiles(int bit, const PathList& folders, HistoryContext& context,
                             const HistoryPlaces& places = HistoryPlaces::forCurrentUser());

// Empties the typed-address history of an old Mozilla localstore.rdf in place: the content of
// the element <RDF:Seq about="nc:urlbar-history"> when it holds more than 5 bytes. The rest of
// the file stays byte for byte; an unreadable file or one without the element is not touched.
VXF_API void clearNCTypedUrl(const QByteArray& path);
