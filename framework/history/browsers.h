// The browsers' profiles and what clearing one of them deletes.
#pragma once

#include "files/file_utils.h"
#include "history/history.h"
#include "history/running.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace history {

enum class BrowserKind { Chromium, Firefox, GnomeWeb };

struct BrowserProfile {
    BrowserKind kind;
    QString browser;        // the browser's name in the log: "Google Chrome", "Firefox", ...
    QByteArray folder;      // the profile folder
    QByteArray lockFolder;  // Chromium: the user-data folder that holds the lock
    QByteArray cacheFolder; // the profile's own folder among the user's caches, or empty
};

// Every profile found, browser by browser, each profile once.
QList<BrowserProfile> chromiumProfiles(const HistoryPlaces& places);
QList<BrowserProfile> firefoxProfiles(const HistoryPlaces& places);
QList<BrowserProfile> gnomeWebProfiles(const HistoryPlaces& places);

// True while the browser uses the profile: its lock is held, or a process has one of the
// profile's databases open.
bool profileInUse(const BrowserProfile& profile, OpenFiles& openFiles);

// Deletes the history rows of the profile's databases and appends its history files and the
// contents of its cache folders to wipe. Returns what failed, one text per database.
QStringList clearProfile(const BrowserProfile& profile, PathList& wipe);

// Appends the entries of folder (not the folder itself) to list, when folder is a folder.
void appendContents(const QByteArray& folder, PathList& list);
// Appends path when something (a link included) is there.
void appendIfPresent(const QByteArray& path, PathList& list);
bool isFolder(const QByteArray& path);

} // namespace history
