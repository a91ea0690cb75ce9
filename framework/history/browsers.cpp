#include "history/browsers.h"

#include <algorithm>

#include <QFile>

#include <dirent.h>
#include <iterator>
#include <sys/stat.h>

#include "history/history_db.h"
#include "history/profiles_ini.h"

namespace history {

namespace {

// ---- Google Chrome, Chromium, Microsoft Edge, Brave ---------------------------------------------

struct ChromiumHome {
    const char* browser;
    const char* base; // "config", "home": what userData and cache are below
    const char* userData;
    const char* cache;
};

// The user-data folders of the native packages (below $XDG_CONFIG_HOME, caches below
// $XDG_CACHE_HOME), then those of the Snap and Flatpak packages (below the home folder).
const ChromiumHome kChromiumHomes[] = {
    {"Google Chrome", "config", "google-chrome", "google-chrome"},
    {"Google Chrome Beta", "config", "google-chrome-beta", "google-chrome-beta"},
    {"Google Chrome Dev", "config", "google-chrome-unstable", "google-chrome-unstable"},
    {"Chromium", "config", "chromium", "chromium"},
    {"Microsoft Edge", "config", "microsoft-edge", "microsoft-edge"},
    {"Microsoft Edge Beta", "config", "microsoft-edge-beta", "microsoft-edge-beta"},
    {"Microsoft Edge Dev", "config", "microsoft-edge-dev", "microsoft-edge-dev"},
    {"Brave", "config", "BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser"},
    {"Brave Beta", "config", "BraveSoftware/Brave-Browser-Beta",
     "BraveSoftware/Brave-Browser-Beta"},
    {"Brave Nightly", "config", "BraveSoftware/Brave-Browser-Nightly",
     "BraveSoftware/Brave-Browser-Nightly"},
    {"Chromium", "home", "snap/chromium/common/chromium", "snap/chromium/common/.cache/chromium"},
    {"Google Chrome", "home", ".var/app/com.google.Chrome/config/google-chrome",
     ".var/app/com.google.Chrome/cache/google-chrome"},
    {"Chromium", "home", ".var/app/org.chromium.Chromium/config/chromium",
     ".var/app/org.chromium.Chromium/cache/chromium"},
    {"Microsoft Edge", "home", ".var/app/com.microsoft.Edge/config/microsoft-edge",
     ".var/app/com.microsoft.Edge/cache/microsoft-edge"},
    {"Brave", "home", ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser",
     ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser"},
};

// The tables of History that hold history. Its meta table and the sync bookkeeping stay.
const char* const kChromiumHistoryTables[] = {"visits",
                                              "visit_source",
                                              "visited_links",
                                              "urls",
                                              "keyword_search_terms",
                                              "segment_usage",
                                              "segments",
                                              "downloads",
                                              "downloads_url_chains",
                                              "downloads_slices",
                                              "downloads_reroute_info",
                                              "content_annotations",
                                              "context_annotations",
                                              "clusters",
                                              "clusters_and_visits",
                                              "cluster_keywords",
                                              "cluster_visit_duplicates"};

const char* const kChromiumCaches[] = {"Cache", "Code Cache", "GPUCache"};

// ---- Firefox ------------------------------------------------------------------------------------

struct FirefoxHome {
    const char* base; // "home", "config"
    const char* profiles;
    const char* cacheBase; // "cache", "home"
    const char* cache;
};

const FirefoxHome kFirefoxHomes[] = {
    {"home", ".mozilla/firefox", "cache", "mozilla/firefox"},
    {"config", "mozilla/firefox", "cache", "mozilla/firefox"},
    {"home", "snap/firefox/common/.mozilla/firefox", "home",
     "snap/firefox/common/.cache/mozilla/firefox"},
    {"home", ".var/app/org.mozilla.firefox/.mozilla/firefox", "home",
     ".var/app/org.mozilla.firefox/cache/mozilla/firefox"},
};

// Cache folders inside a profile: those of a profile outside the profiles folder (whose caches
// stay with it) and the one of old Mozilla profiles.
const char* const kFirefoxCaches[] = {"Cache", "cache2", "startupCache", "thumbnails"};

// ---- GNOME Web ----------------------------------------------------------------------------------

struct GnomeWebHome {
    const char* base;
    const char* data;
    const char* cacheBase;
    const char* cache;
};

const GnomeWebHome kGnomeWebHomes[] = {
    {"data", "epiphany", "cache", "epiphany"},
    {"home", ".var/app/org.gnome.Epiphany/data/epiphany", "home",
     ".var/app/org.gnome.Epiphany/cache/epiphany"},
};

const char* const kGnomeWebTables[] = {"visits", "urls", "hosts"};

QByteArray base(const HistoryPlaces& places, const char* which) {
    const QByteArray w(which);
    if (w == "config") return places.configHome;
    if (w == "data") return places.dataHome;
    if (w == "cache") return places.cacheHome;
    return places.home;
}

bool isRegularFile(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names of the entries of folder, without "." and "..", sorted.
QList<QByteArray> entries(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = opendir(folder.constData());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..") names << name;
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void addOnce(QList<BrowserProfile>& list, const BrowserProfile& p) {
    for (const BrowserProfile& seen : list)
        if (seen.folder == p.folder) return;
    list << p;
}

// ---- Clearing -----------------------------------------------------------------------------------

void clearTables(Database& db, const char* const* tables, size_t count) {
    for (size_t i = 0; i < count; ++i)
        db.clearTable(tables[i]);
}

// Top Sites, Shortcuts and the predictor hold nothing but what was visited or typed.
void clearAllButMeta(Database& db) {
    for (const QByteArray& table : db.tables())
        if (table != "meta") db.clearTable(table.constData());
}

// Firefox keeps bookmarks and history in one database. A place (an address) stays while a
// bookmark, a tag or a keyword points at it, with its visits forgotten; every other place goes
// with its visits, its annotations and its origin.
void clearPlaces(Database& db) {
    for (const char* table : {"moz_historyvisits", "moz_historyvisits_extra", "moz_inputhistory",
                              "moz_places_metadata", "moz_places_metadata_search_queries"})
        db.clearTable(table);
    if (!db.hasTable("moz_places")) return;
    QList<QByteArray> kept;
    if (db.hasTable("moz_bookmarks"))
        kept << "id IN (SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL)";
    if (db.hasTable("moz_keywords"))
        kept << "id IN (SELECT place_id FROM moz_keywords WHERE place_id IS NOT NULL)";
    if (db.hasColumn("moz_places", "foreign_count")) kept << "foreign_count > 0";
    db.exec("DELETE FROM moz_places WHERE NOT (" + (kept.isEmpty() ? "0" : kept.join(" OR ")) +
            ")");
    QList<QByteArray> forget;
    if (db.hasColumn("moz_places", "visit_count")) forget << "visit_count = 0";
    if (db.hasColumn("moz_places", "last_visit_date")) forget << "last_visit_date = NULL";
    if (db.hasColumn("moz_places", "typed")) forget << "typed = 0";
    if (!forget.isEmpty()) db.exec("UPDATE moz_places SET " + forget.join(", "));

    if (db.hasTable("moz_annos")) {
        db.exec("DELETE FROM moz_annos WHERE place_id NOT IN (SELECT id FROM moz_places)");
        // Downloads are annotations of the page they came from, bookmarked or not.
        if (db.hasTable("moz_anno_attributes"))
            db.exec("DELETE FROM moz_annos WHERE anno_attribute_id IN (SELECT id FROM "
                    "moz_anno_attributes WHERE name LIKE 'downloads/%')");
    }
    if (db.hasTable("moz_places_extra"))
        db.exec("DELETE FROM moz_places_extra WHERE place_id NOT IN (SELECT id FROM moz_places)");
    if (db.hasTable("moz_origins") && db.hasColumn("moz_places", "origin_id"))
        db.exec("DELETE FROM moz_origins WHERE id NOT IN "
                "(SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL)");
}

void clearFormHistory(Database& db) {
    for (const char* table : {"moz_formhistory", "moz_history_to_sources", "moz_sources"})
        db.clearTable(table);
}

// The icons of visited pages name the pages; they are fetched again on the next visit.
void clearFavicons(Database& db) {
    for (const char* table : {"moz_icons_to_pages", "moz_pages_w_icons", "moz_icons"})
        db.clearTable(table);
}

void clearGnomeWeb(Database& db) {
    clearTables(db, kGnomeWebTables, std::size(kGnomeWebTables));
}

using Editor = void (*)(Database&);

struct ProfileDatabase {
    const char* name;
    Editor edit;
};

QList<ProfileDatabase> databasesOf(BrowserKind kind) {
    switch (kind) {
    case BrowserKind::Chromium:
        return {{"History",
                 [](Database& db) {
                     clearTables(db, kChromiumHistoryTables, std::size(kChromiumHistoryTables));
                 }},
                {"Top Sites", clearAllButMeta},
                {"Shortcuts", clearAllButMeta},
                {"Network Action Predictor", clearAllButMeta}};
    case BrowserKind::Firefox:
        return {{"places.sqlite", clearPlaces},
                {"formhistory.sqlite", clearFormHistory},
                {"favicons.sqlite", clearFavicons}};
    case BrowserKind::GnomeWeb:
        return {{"ephy-history.db", clearGnomeWeb}};
    }
    return {};
}

} // namespace

bool isFolder(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void appendIfPresent(const QByteArray& path, PathList& list) {
    struct stat st;
    if (lstat(path.constData(), &st) == 0) list << path;
}

void appendContents(const QByteArray& folder, PathList& list) {
    if (!isFolder(folder)) return;
    for (const QByteArray& name : entries(folder))
        list << folder + '/' + name;
}

QList<BrowserProfile> chromiumProfiles(const HistoryPlaces& places) {
    QList<BrowserProfile> found;
    for (const ChromiumHome& home : kChromiumHomes) {
        const QByteArray userData = base(places, home.base) + '/' + home.userData;
        const QByteArray cache =
            (QByteArray(home.base) == "config" ? places.cacheHome : places.home) + '/' + home.cache;
        if (!isFolder(userData)) continue;
        // Every profile folder ("Default", "Profile 1", ...) has its Preferences.
        for (const QByteArray& name : entries(userData)) {
            const QByteArray folder = userData + '/' + name;
            if (isFolder(folder) && isRegularFile(folder + "/Preferences"))
                addOnce(found, {BrowserKind::Chromium, QString::fromUtf8(home.browser), folder,
                                userData, cache + '/' + name});
        }
    }
    return found;
}

QList<BrowserProfile> firefoxProfiles(const HistoryPlaces& places) {
    QList<BrowserProfile> found;
    for (const FirefoxHome& home : kFirefoxHomes) {
        const QByteArray root = base(places, home.base) + '/' + home.profiles;
        QFile ini(QFile::decodeName(root + "/profiles.ini"));
        if (!isRegularFile(root + "/profiles.ini") || !ini.open(QIODevice::ReadOnly)) continue;
        const QByteArray cache = base(places, home.cacheBase) + '/' + home.cache;
        for (const MozillaProfile& p : parseProfilesIni(ini.read(1 << 20), root)) {
            // A folder named by the list is a profile only when it looks like one.
            if (!isFolder(p.folder) || !(isRegularFile(p.folder + "/prefs.js") ||
                                         isRegularFile(p.folder + "/places.sqlite")))
                continue;
            addOnce(found, {BrowserKind::Firefox, QStringLiteral("Firefox"), p.folder, p.folder,
                            p.relative.isEmpty() ? QByteArray() : cache + '/' + p.relative});
        }
    }
    return found;
}

QList<BrowserProfile> gnomeWebProfiles(const HistoryPlaces& places) {
    QList<BrowserProfile> found;
    for (const GnomeWebHome& home : kGnomeWebHomes) {
        const QByteArray folder = base(places, home.base) + '/' + home.data;
        if (isFolder(folder))
            addOnce(found, {BrowserKind::GnomeWeb, QStringLiteral("GNOME Web"), folder, folder,
                            base(places, home.cacheBase) + '/' + home.cache});
    }
    return found;
}

bool profileInUse(const BrowserProfile& profile, OpenFiles& openFiles) {
    if (profile.kind == BrowserKind::Chromium && chromiumLocked(profile.lockFolder)) return true;
    if (profile.kind == BrowserKind::Firefox && firefoxLocked(profile.folder)) return true;
    for (const ProfileDatabase& db : databasesOf(profile.kind)) {
        const QByteArray path = profile.folder + '/' + db.name;
        if (openFiles.isOpen(path) || openFiles.isOpen(path + "-wal") ||
            openFiles.isOpen(path + "-journal"))
            return true;
    }
    return false;
}

QStringList clearProfile(const BrowserProfile& profile, PathList& wipe) {
    QStringList failures;
    for (const ProfileDatabase& db : databasesOf(profile.kind)) {
        const DatabaseEdit edit = editDatabase(profile.folder + '/' + db.name, db.edit, wipe);
        if (edit.code != 0)
            failures << QStringLiteral("%1: %2").arg(QString::fromUtf8(db.name), edit.message);
    }
    switch (profile.kind) {
    case BrowserKind::Chromium:
        // Rebuilt by the browser from its history, which is now empty.
        appendIfPresent(profile.folder + "/Visited Links", wipe);
        // The tabs and windows a restart or "reopen closed tab" brings back.
        appendContents(profile.folder + "/Sessions", wipe);
        for (const char* session : {"Current Session", "Current Tabs", "Last Session", "Last Tabs"})
            appendIfPresent(profile.folder + '/' + session, wipe);
        for (const char* cache : kChromiumCaches)
            appendContents(profile.folder + '/' + cache, wipe);
        break;
    case BrowserKind::Firefox:
        appendIfPresent(profile.folder + "/history.dat", wipe);
        // The session store reopens the pages of the last session and its closed tabs.
        appendIfPresent(profile.folder + "/sessionstore.jsonlz4", wipe);
        appendContents(profile.folder + "/sessionstore-backups", wipe);
        clearNCTypedUrl(profile.folder + "/localstore.rdf");
        for (const char* cache : kFirefoxCaches)
            appendContents(profile.folder + '/' + cache, wipe);
        break;
    case BrowserKind::GnomeWeb:
        // The windows and tabs it restores at its next start.
        appendIfPresent(profile.folder + "/session_state.xml", wipe);
        break;
    }
    if (!profile.cacheFolder.isEmpty()) appendContents(profile.cacheFolder, wipe);
    return failures;
}

} // namespace history
