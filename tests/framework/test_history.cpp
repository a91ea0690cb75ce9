// History clearing on a home folder built in the test: real SQLite databases in the layouts of
// Firefox, the Chromium family, GNOME Web and KDE's activity manager, GTK's recently-used.xbel,
// and browsers that are running. Everything that must go carries the word "vanish" somewhere in
// it; what must stay carries "kept" or "locked".
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "history/history.h"

// Failures show texts as texts.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// ---- Fixture helpers ---------------------------------------------------------------------------

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void makeDatabase(const QString& path, const char* sql) {
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << " in " << path.toStdString();
}

// The rows of a query, each as its columns joined by "|".
QStringList query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        rows << QStringLiteral("error: ") + sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        rows << columns.join('|');
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Every file below folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

QStringList filesContaining(const QString& folder, const QByteArray& word) {
    QStringList found;
    const QMap<QString, QByteArray> files = snapshot(folder);
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value().contains(word)) found << it.key();
    return found;
}

// A process number that no process has.
pid_t deadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

QByteArray hostName() {
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// ---- The browsers' databases -------------------------------------------------------------------

// Firefox's places.sqlite, in write-ahead-log mode as Firefox keeps it. %1 marks the history.
QByteArray placesSql(const QString& mark) {
    return QStringLiteral(R"(
PRAGMA journal_mode = WAL;
CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL,
  frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER,
  recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host));
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,
  rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL,
  typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL,
  last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL,
  url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT, preview_image_url TEXT, site_name TEXT,
  origin_id INTEGER REFERENCES moz_origins(id), recalc_frecency INTEGER NOT NULL DEFAULT 0,
  alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);
CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER,
  visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL,
  triggeringPlaceId INTEGER);
CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL,
  use_count INTEGER, PRIMARY KEY (place_id, input));
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
  parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT,
  dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0,
  syncChangeCounter INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE,
  place_id INTEGER, post_data TEXT);
CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL);
CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL,
  anno_attribute_id INTEGER, content LONGVARCHAR, flags INTEGER DEFAULT 0,
  expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, dateAdded INTEGER DEFAULT 0,
  lastModified INTEGER DEFAULT 0);
CREATE TABLE moz_items_annos (id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL,
  anno_attribute_id INTEGER, content LONGVARCHAR, flags INTEGER DEFAULT 0,
  expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, dateAdded INTEGER DEFAULT 0,
  lastModified INTEGER DEFAULT 0);
CREATE TABLE moz_meta (key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID;
CREATE INDEX moz_places_url_hashindex ON moz_places (url_hash);
CREATE INDEX moz_places_hostindex ON moz_places (rev_host);
CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date);
CREATE INDEX moz_bookmarks_itemindex ON moz_bookmarks (fk, type);
INSERT INTO moz_origins VALUES (1, 'https://', 'kept.example', 100, 0, NULL, 0),
  (2, 'https://', '%1-history.example', 50, 0, NULL, 0),
  (3, 'https://', 'search.example', 10, 0, NULL, 0),
  (4, 'https://', '%1-download.example', 5, 0, NULL, 0);
INSERT INTO moz_places (id, url, title, rev_host, visit_count, typed, frecency, last_visit_date,
  guid, foreign_count, url_hash, origin_id) VALUES
  (1, 'https://kept.example/', 'Kept page', 'elpmaxe.tpek.', 3, 1, 2000, 1700000000000000,
   'place1aaaaaa', 1, 111, 1),
  (2, 'https://%1-history.example/private', '%1 page title', 'elpmaxe.yrotsih.', 2, 1, 100,
   1700000100000000, 'place2aaaaaa', 0, 222, 2),
  (3, 'https://search.example/?q=%s', 'Search', 'elpmaxe.hcraes.', 0, 0, 0, NULL,
   'place3aaaaaa', 1, 333, 3),
  (4, 'https://%1-download.example/file.zip', '', 'elpmaxe.daolnwod.', 1, 0, 10,
   1700000200000000, 'place4aaaaaa', 0, 444, 4);
INSERT INTO moz_historyvisits VALUES (1, 0, 1, 1700000000000000, 1, 0, 0, NULL),
  (2, 0, 2, 1700000100000000, 2, 0, 0, NULL), (3, 2, 2, 1700000100500000, 1, 0, 0, NULL),
  (4, 0, 4, 1700000200000000, 7, 0, 0, NULL);
-- A long history spreads over many pages, which its deletion frees.
WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
  INSERT INTO moz_historyvisits SELECT i, 0, 2, 1700000100000000 + i, 1, 0, 0, NULL FROM n;
INSERT INTO moz_inputhistory VALUES (2, '%1-typed', 3);
INSERT INTO moz_bookmarks VALUES
  (1, 2, NULL, 0, 0, '', NULL, NULL, 1, 1, 'root________', 1, 1),
  (2, 2, NULL, 1, 0, 'menu', NULL, NULL, 1, 1, 'menu________', 1, 1),
  (3, 1, 1, 2, 0, 'Kept bookmark', NULL, NULL, 1600000000000000, 1600000000000000,
   'bookmark1aaa', 1, 1),
  (4, 1, 3, 2, 1, 'Kept search', NULL, NULL, 1600000000000000, 1600000000000000,
   'bookmark2aaa', 1, 1);
INSERT INTO moz_keywords VALUES (1, 's', 3, NULL);
INSERT INTO moz_anno_attributes VALUES (1, 'downloads/destinationFileURI'),
  (2, 'bookmarkProperties/description');
INSERT INTO moz_annos VALUES (1, 4, 1, 'file:///home/user/Downloads/%1-file.zip', 0, 4, 3, 1, 1),
  (2, 1, 1, 'file:///home/user/Downloads/%1-from-kept.pdf', 0, 4, 3, 1, 1);
INSERT INTO moz_items_annos VALUES (1, 3, 2, 'A kept description', 0, 4, 3, 1, 1);
INSERT INTO moz_meta VALUES ('origin_frecency_count', 4);
)")
        .arg(mark)
        .toUtf8();
}

QByteArray formHistorySql(const QString& mark) {
    return QStringLiteral(R"(
CREATE TABLE moz_formhistory (id INTEGER PRIMARY KEY, fieldname TEXT NOT NULL,
  value TEXT NOT NULL, timesUsed INTEGER, firstUsed INTEGER, lastUsed INTEGER, guid TEXT);
CREATE TABLE moz_deleted_formhistory (id INTEGER PRIMARY KEY, timeDeleted INTEGER, guid TEXT);
CREATE TABLE moz_sources (id INTEGER PRIMARY KEY, source TEXT NOT NULL);
CREATE TABLE moz_history_to_sources (history_id INTEGER, source_id INTEGER,
  PRIMARY KEY (history_id, source_id)) WITHOUT ROWID;
CREATE INDEX moz_formhistory_index ON moz_formhistory (fieldname);
INSERT INTO moz_formhistory VALUES (1, 'searchbar-history', '%1 search term', 2, 1, 2, 'f1');
INSERT INTO moz_sources VALUES (1, '%1-source');
INSERT INTO moz_history_to_sources VALUES (1, 1);
)")
        .arg(mark)
        .toUtf8();
}

// Chromium's History, with the rollback journal it uses.
QByteArray chromiumHistorySql(const QString& mark) {
    return QStringLiteral(R"(
CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls (id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR,
  visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL,
  last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);
CREATE TABLE visits (id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL,
  visit_time INTEGER NOT NULL, from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL,
  segment_id INTEGER, visit_duration INTEGER DEFAULT 0 NOT NULL,
  incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL, opener_visit INTEGER);
CREATE TABLE visit_source (id INTEGER PRIMARY KEY, source INTEGER NOT NULL);
CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL, url_id INTEGER NOT NULL,
  term LONGVARCHAR NOT NULL, normalized_term LONGVARCHAR NOT NULL);
CREATE TABLE downloads (id INTEGER PRIMARY KEY, guid VARCHAR NOT NULL,
  current_path LONGVARCHAR NOT NULL, target_path LONGVARCHAR NOT NULL,
  start_time INTEGER NOT NULL, received_bytes INTEGER NOT NULL, total_bytes INTEGER NOT NULL,
  state INTEGER NOT NULL, danger_type INTEGER NOT NULL, interrupt_reason INTEGER NOT NULL,
  hash BLOB NOT NULL, end_time INTEGER NOT NULL, opened INTEGER NOT NULL,
  last_access_time INTEGER NOT NULL, transient INTEGER NOT NULL, referrer VARCHAR NOT NULL,
  site_url VARCHAR NOT NULL, tab_url VARCHAR NOT NULL, tab_referrer_url VARCHAR NOT NULL,
  mime_type VARCHAR(255) NOT NULL, original_mime_type VARCHAR(255) NOT NULL);
CREATE TABLE downloads_url_chains (id INTEGER NOT NULL, chain_index INTEGER NOT NULL,
  url LONGVARCHAR NOT NULL, PRIMARY KEY (id, chain_index));
CREATE TABLE segments (id INTEGER PRIMARY KEY, name VARCHAR, url_id INTEGER NON NULL);
CREATE TABLE segment_usage (id INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL,
  time_slot INTEGER NOT NULL, visit_count INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX urls_url_index ON urls (url);
CREATE INDEX keyword_search_terms_index2 ON keyword_search_terms (url_id);
CREATE INDEX segments_name ON segments (name);
INSERT INTO meta VALUES ('version', '66'), ('last_compatible_version', '16');
INSERT INTO urls VALUES (1, 'https://%1-chrome.example/page', '%1 chrome title', 3, 1,
  13300000000000000, 0);
INSERT INTO visits (id, url, visit_time, transition) VALUES (1, 1, 13300000000000000, 805306368),
  (2, 1, 13300000001000000, 0);
WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
  INSERT INTO visits (id, url, visit_time) SELECT i, 1, 13300000000000000 + i FROM n;
INSERT INTO visit_source VALUES (1, 0);
INSERT INTO keyword_search_terms VALUES (2, 1, '%1 chrome query', '%1 chrome query');
INSERT INTO downloads VALUES (1, 'guid-1', '/home/user/Downloads/%1-chrome.pdf',
  '/home/user/Downloads/%1-chrome.pdf', 1, 10, 10, 1, 0, 0, X'', 2, 0, 0, 0,
  'https://%1-chrome.example/', '', '', '', 'application/pdf', 'application/pdf');
INSERT INTO downloads_url_chains VALUES (1, 0, 'https://%1-chrome.example/file.pdf');
INSERT INTO segments VALUES (1, 'http://%1-chrome.example/', 1);
INSERT INTO segment_usage VALUES (1, 1, 13300000000000000, 3);
)")
        .arg(mark)
        .toUtf8();
}

QByteArray topSitesSql(const QString& mark) {
    return QStringLiteral(R"(
CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE top_sites (url LONGVARCHAR NOT NULL PRIMARY KEY, url_rank INTEGER NOT NULL,
  title LONGVARCHAR NOT NULL);
INSERT INTO meta VALUES ('version', '5');
INSERT INTO top_sites VALUES ('https://%1-chrome.example/page', 0, '%1 chrome title');
)")
        .arg(mark)
        .toUtf8();
}

QByteArray shortcutsSql(const QString& mark) {
    return QStringLiteral(R"(
CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE omni_box_shortcuts (id VARCHAR PRIMARY KEY, text VARCHAR, fill_into_edit VARCHAR,
  url VARCHAR, contents VARCHAR, description VARCHAR, transition INTEGER, type INTEGER,
  keyword VARCHAR, last_access_time INTEGER, number_of_hits INTEGER);
INSERT INTO meta VALUES ('version', '1');
INSERT INTO omni_box_shortcuts VALUES ('s1', '%1-chr', 'https://%1-chrome.example/page',
  'https://%1-chrome.example/page', '', '', 1, 0, '', 1, 1);
)")
        .arg(mark)
        .toUtf8();
}

const char kLoginDataSql[] = R"(
CREATE TABLE logins (origin_url VARCHAR NOT NULL, action_url VARCHAR, username_element VARCHAR,
  username_value VARCHAR, password_element VARCHAR, password_value BLOB, submit_element VARCHAR,
  signon_realm VARCHAR NOT NULL, date_created INTEGER NOT NULL,
  blacklisted_by_user INTEGER NOT NULL, scheme INTEGER NOT NULL);
INSERT INTO logins VALUES ('https://login.example/', '', 'user', 'alice', 'pass',
  X'763130aabbccdd', '', 'https://login.example/', 13300000000000000, 0, 0);
)";

QByteArray gnomeWebSql(const QString& mark) {
    return QStringLiteral(R"(
CREATE TABLE hosts (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,
  visit_count INTEGER DEFAULT 0 NOT NULL, zoom_level REAL DEFAULT 0.0);
CREATE TABLE urls (id INTEGER PRIMARY KEY, host INTEGER NOT NULL REFERENCES hosts(id)
  ON DELETE CASCADE, url LONGVARCHAR, title LONGVARCHAR, sync_id LONGVARCHAR,
  visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL,
  last_visit_time INTEGER, thumbnail_update_time INTEGER DEFAULT 0,
  hidden_from_overview INTEGER DEFAULT 0);
CREATE TABLE visits (id INTEGER PRIMARY KEY, url INTEGER NOT NULL REFERENCES urls(id)
  ON DELETE CASCADE, visit_time INTEGER NOT NULL, visit_type INTEGER NOT NULL,
  referring_visit INTEGER);
INSERT INTO hosts VALUES (1, 'https://%1-web.example', '%1 web', 1, 0.0);
INSERT INTO urls VALUES (1, 1, 'https://%1-web.example/page', '%1 web page', NULL, 1, 0,
  1700000000, 0, 0);
INSERT INTO visits VALUES (1, 1, 1700000000, 1, NULL);
)")
        .arg(mark)
        .toUtf8();
}

// KDE's activity manager: one application, two local documents and a remote folder were used;
// one application is a favourite the user pinned.
const char kActivitiesSql[] = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE SchemaInfo (key text PRIMARY KEY, value text);
CREATE TABLE ResourceEvent (usedActivity TEXT, initiatingAgent TEXT, targettedResource TEXT,
  start INTEGER, end INTEGER);
CREATE TABLE ResourceScoreCache (usedActivity TEXT, initiatingAgent TEXT,
  targettedResource TEXT, scoreType INTEGER, cachedScore FLOAT, firstUpdate INTEGER,
  lastUpdate INTEGER, PRIMARY KEY(usedActivity, initiatingAgent, targettedResource));
CREATE TABLE ResourceLink (usedActivity TEXT, initiatingAgent TEXT, targettedResource TEXT,
  PRIMARY KEY(usedActivity, initiatingAgent, targettedResource));
CREATE TABLE ResourceInfo (targettedResource TEXT, title TEXT, mimetype TEXT, autoTitle INTEGER,
  autoMimetype INTEGER, PRIMARY KEY(targettedResource));
INSERT INTO SchemaInfo VALUES ('version', '2015.02.09');
INSERT INTO ResourceEvent VALUES ('a1', 'org.kde.plasmashell', 'applications:vanish-app.desktop', 1, 2),
  ('a1', 'org.kde.kate', '/home/user/vanish-report.txt', 3, 4),
  ('a1', 'org.kde.okular', 'file:///home/user/vanish-notes.pdf', 5, 6),
  ('a1', 'org.kde.dolphin', 'sftp://vanish-server.example/home', 7, 8);
INSERT INTO ResourceScoreCache VALUES
  ('a1', 'org.kde.plasmashell', 'applications:vanish-app.desktop', 0, 1.5, 1, 2),
  ('a1', 'org.kde.kate', '/home/user/vanish-report.txt', 0, 1.0, 3, 4),
  ('a1', 'org.kde.okular', 'file:///home/user/vanish-notes.pdf', 0, 1.0, 5, 6),
  ('a1', 'org.kde.dolphin', 'sftp://vanish-server.example/home', 0, 1.0, 7, 8);
INSERT INTO ResourceInfo VALUES ('/home/user/vanish-report.txt', 'vanish-report.txt',
  'text/plain', 1, 1);
INSERT INTO ResourceLink VALUES (':global', 'org.kde.plasma.favorites.applications',
  'applications:kept-favourite.desktop');
)";

const char kXbelHead[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
)";

QByteArray xbelWith(const QByteArray& href) {
    return QByteArray(kXbelHead) + "  <bookmark href=\"" + href +
           R"(" added="2024-01-01T10:00:00.000000Z" modified="2024-01-01T10:00:00.000000Z" visited="2024-01-01T10:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/pdf"/>
        <bookmark:applications>
          <bookmark:application name="Papers" exec="&apos;papers %u&apos;" modified="2024-01-01T10:00:00.000000Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";
}

QByteArray thumbnailName(const QByteArray& uri) {
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

// ---- The agent's side ---------------------------------------------------------------------------

// Records what the clearing says and deletes what it is given (plainly: the secure deletion is
// the agent's).
class Recorder : public HistoryContext {
  public:
    QStringList lines;
    QList<QPair<QString, int>> bars;
    QStringList alerts;
    QList<PathList> deletions;
    int cancelAtDeletion = 0; // the deletion (1 = first) during which the user cancels
    bool running = true;

    void log(const QString& line) override { lines << line; }
    bool keepGoing() override { return running; }
    void progress(const QString& text, int value) override { bars.append({text, value}); }
    void alert(const QString& message) override { alerts << message; }
    int32_t deleteFiles(const PathList& paths) override {
        deletions << paths;
        if (deletions.size() == cancelAtDeletion) {
            running = false;
            lines << QStringLiteral("Failed to securely wipe %1 files.").arg(paths.size());
            return 13;
        }
        for (const QByteArray& p : paths) {
            const QString path = QFile::decodeName(p);
            struct stat st;
            if (lstat(p.constData(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                QDir(path).removeRecursively();
            else
                unlink(p.constData());
        }
        lines << QStringLiteral("Failed to securely wipe 0 files.");
        return 0;
    }
    bool deleted(const QString& path) const {
        for (const PathList& list : deletions)
            if (list.contains(QFile::encodeName(path))) return true;
        return false;
    }
};

// The lines of expected in this order among lines (others may come between).
::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& e : expected) {
        at = lines.indexOf(e, at);
        if (at < 0)
            return ::testing::AssertionFailure()
                   << "missing or out of order: \"" << e.toStdString() << "\" in\n"
                   << lines.join('\n').toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.path() + "/home";
        QDir().mkpath(m_home);
        m_places = HistoryPlaces::forHome(QFile::encodeName(m_home));
    }

    QString home(const QString& rel) const { return m_home + '/' + rel; }
    QString data(const QString& rel) const { return m_home + "/.local/share/" + rel; }
    QString config(const QString& rel) const { return m_home + "/.config/" + rel; }
    QString cache(const QString& rel) const { return m_home + "/.cache/" + rel; }
    QString firefox(const QString& rel) const { return m_home + "/.mozilla/firefox/" + rel; }

    int32_t clear(uint32_t bits) { return clearHistory(bits, m_recorder, m_places); }

    void makeFirefoxProfile(const QString& folder, const QString& mark) {
        makeDatabase(folder + "/places.sqlite", placesSql(mark));
        makeDatabase(folder + "/formhistory.sqlite", formHistorySql(mark));
        writeFile(folder + "/prefs.js", "user_pref(\"browser.startup.page\", 3);\n");
        writeFile(folder + "/logins.json", R"({"logins":[{"hostname":"https://login.example"}]})");
        writeFile(folder + "/key4.db", QByteArray("SQLite format 3") + '\0' + "key material");
    }
    void makeProfilesIni(const QByteArray& text) { writeFile(firefox("profiles.ini"), text); }

    // A Chromium-family profile: userData is below ~/.config, its caches below ~/.cache.
    void makeChromiumProfile(const QString& userData, const QString& mark) {
        const QString p = config(userData + "/Default");
        makeDatabase(p + "/History", chromiumHistorySql(mark));
        makeDatabase(p + "/Top Sites", topSitesSql(mark));
        makeDatabase(p + "/Shortcuts", shortcutsSql(mark));
        makeDatabase(p + "/Login Data", kLoginDataSql);
        writeFile(p + "/Preferences", R"({"profile":{"name":"Person 1"}})");
        writeFile(p + "/Bookmarks", R"({"roots":{"bookmark_bar":{"children":[{"name":"Kept",)"
                                    R"("type":"url","url":"https://kept.example/"}]}}})");
        writeFile(p + "/Visited Links", "VLnk\x01\x02" + mark.toUtf8());
        writeFile(p + "/GPUCache/data_0", "https://" + mark.toUtf8() + "-chrome.example/page");
        writeFile(cache(userData + "/Default/Cache/Cache_Data/data_1"),
                  "https://" + mark.toUtf8() + "-chrome.example/page");
    }

    void makeGnomeWeb(const QString& mark) {
        makeDatabase(data("epiphany/ephy-history.db"), gnomeWebSql(mark));
        writeFile(data("epiphany/bookmarks.gvdb"),
                  QByteArray("GVariant") + '\0' + "kept bookmarks");
        writeFile(cache("epiphany/thumbnails/page.png"), "https://" + mark.toUtf8() + "-web");
    }

    QTemporaryDir m_tmp;
    QString m_home;
    HistoryPlaces m_places;
    Recorder m_recorder;
};

// ---- Every target at once -----------------------------------------------------------------------

TEST_F(HistoryTest, EveryBitClearsItsTargetsAndKeepsBookmarksAndPasswords) {
    // Desktop records.
    makeDatabase(data("kactivitymanagerd/resources/database"), kActivitiesSql);
    writeFile(data("gnome-shell/application_state"),
              "<application-state><context id=\"\"><application id=\"vanish-app.desktop\" "
              "score=\"12\" last-seen=\"1700000000\"/></context></application-state>\n");
    const QByteArray doc = "file:///home/user/vanish%20report.pdf";
    writeFile(data("recently-used.xbel"), xbelWith(doc));
    ASSERT_EQ(chmod(QFile::encodeName(data("recently-used.xbel")).constData(), 0640), 0);
    writeFile(home(".var/app/org.gnome.TextEditor/data/recently-used.xbel"),
              xbelWith("file:///home/user/vanish-draft.txt"));
    writeFile(cache("thumbnails/normal/") + thumbnailName(doc), "PNG of vanish report");
    writeFile(cache("thumbnails/fail/gnome-thumbnail-factory/") + thumbnailName(doc), "vanish");
    writeFile(cache("thumbnails/normal/") + thumbnailName("file:///kept.png"), "PNG kept");
    writeFile(data("RecentDocuments/vanish report.pdf.desktop"),
              "[Desktop Entry]\nURL[$e]=file:///home/user/vanish%20report.pdf\n");
    writeFile(config("gtk-3.0/servers"), xbelWith("sftp://vanish-server.example/"));

    // Browsers: Chrome, and Brave while it runs; Firefox with two profiles, one running;
    // GNOME Web.
    makeChromiumProfile("google-chrome", "vanish");
    makeChromiumProfile("BraveSoftware/Brave-Browser", "locked");
    ASSERT_EQ(symlink(hostName() + "-" + QByteArray::number(getpid()),
                      QFile::encodeName(config("BraveSoftware/Brave-Browser/SingletonLock"))),
              0);
    makeFirefoxProfile(firefox("abcd.default-release"), "vanish");
    writeFile(cache("mozilla/firefox/abcd.default-release/cache2/entries/E1"),
              "https://vanish-history.example/private");
    writeFile(firefox("abcd.default-release/localstore.rdf"),
              "<RDF:RDF>\n<RDF:Seq about=\"nc:urlbar-history\">\n<RDF:li>vanish.example</RDF:li>"
              "\n</RDF:Seq>\n</RDF:RDF>\n");
    makeFirefoxProfile(firefox("efgh.work"), "locked");
    writeFile(cache("mozilla/firefox/efgh.work/cache2/entries/E2"), "https://locked.example/");
    writeFile(firefox("efgh.work/.parentlock"), "");
    makeProfilesIni("[Install4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n\n"
                    "[Profile1]\nName=work\nIsRelative=1\nPath=efgh.work\n\n"
                    "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\n"
                    "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
    makeGnomeWeb("vanish");

    // Firefox holds its lock on the work profile.
    const int lockFd =
        open(QFile::encodeName(firefox("efgh.work/.parentlock")).constData(), O_RDWR);
    ASSERT_GE(lockFd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lockFd, F_OFD_SETLK, &lock), 0);

    const QStringList bookmarks =
        query(firefox("abcd.default-release/places.sqlite"), "SELECT * FROM moz_bookmarks") +
        query(firefox("abcd.default-release/places.sqlite"), "SELECT * FROM moz_keywords") +
        query(firefox("abcd.default-release/places.sqlite"), "SELECT * FROM moz_items_annos");
    const QMap<QString, QByteArray> kept = [&] {
        QMap<QString, QByteArray> files = snapshot(firefox("efgh.work"));
        files.insert(snapshot(config("BraveSoftware")));
        files.insert(snapshot(cache("mozilla/firefox/efgh.work")));
        for (const QString& f :
             {firefox("abcd.default-release/logins.json"), firefox("abcd.default-release/key4.db"),
              config("google-chrome/Default/Login Data"), config("google-chrome/Default/Bookmarks"),
              config("google-chrome/Default/Preferences"), data("epiphany/bookmarks.gvdb")})
            files.insert(f, readFile(f));
        return files;
    }();

    EXPECT_EQ(clear(63), 0);
    close(lockFd);
    // The write-ahead log is folded into the database, not left beside it.
    EXPECT_FALSE(QFileInfo::exists(firefox("abcd.default-release/places.sqlite-wal")));

    // Nothing that was to go is readable in any file left, databases and journals included.
    EXPECT_EQ(filesContaining(m_home, "vanish"), QStringList());

    // What was to stay is byte for byte the same: bookmarks, passwords, running browsers.
    for (auto it = kept.begin(); it != kept.end(); ++it)
        EXPECT_EQ(readFile(it.key()), it.value()) << it.key().toStdString();
    const QString places = firefox("abcd.default-release/places.sqlite");
    EXPECT_EQ(query(places, "SELECT * FROM moz_bookmarks") +
                  query(places, "SELECT * FROM moz_keywords") +
                  query(places, "SELECT * FROM moz_items_annos"),
              bookmarks);
    // The bookmarked places stay, their visits forgotten; their origins stay with them.
    EXPECT_EQ(query(places, "SELECT id, url, visit_count, last_visit_date, typed FROM moz_places"),
              QStringList(
                  {"1|https://kept.example/|0|NULL|0", "3|https://search.example/?q=%s|0|NULL|0"}));
    EXPECT_EQ(query(places, "SELECT host FROM moz_origins"),
              QStringList({"kept.example", "search.example"}));
    for (const char* empty : {"moz_historyvisits", "moz_inputhistory", "moz_annos"})
        EXPECT_EQ(query(places, QByteArray("SELECT count(*) FROM ") + empty), QStringList{"0"})
            << empty;
    EXPECT_EQ(query(data("kactivitymanagerd/resources/database"),
                    "SELECT targettedResource FROM ResourceLink"),
              QStringList{"applications:kept-favourite.desktop"});
    // Every database edited is sound and rebuilt; Firefox's keeps its journal mode.
    for (const QString& db :
         {places, firefox("abcd.default-release/formhistory.sqlite"),
          config("google-chrome/Default/History"), config("google-chrome/Default/Top Sites"),
          config("google-chrome/Default/Shortcuts"), data("epiphany/ephy-history.db"),
          data("kactivitymanagerd/resources/database")}) {
        EXPECT_EQ(query(db, "PRAGMA integrity_check"), QStringList{"ok"}) << db.toStdString();
        // Rebuilt: no free pages where removed rows could linger.
        EXPECT_EQ(query(db, "PRAGMA freelist_count"), QStringList{"0"}) << db.toStdString();
    }
    EXPECT_EQ(query(places, "PRAGMA journal_mode"), QStringList{"wal"});

    // The recent-documents list is still there, empty and valid, with its mode and root.
    const QByteArray list = readFile(data("recently-used.xbel"));
    QXmlStreamReader xml(list);
    QStringList elements;
    QXmlStreamNamespaceDeclarations namespaces;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            elements << xml.name().toString();
            if (elements.size() == 1) namespaces = xml.namespaceDeclarations();
        }
    EXPECT_FALSE(xml.hasError()) << list.toStdString();
    EXPECT_EQ(elements, QStringList{"xbel"});
    EXPECT_EQ(namespaces.size(), 2);
    EXPECT_EQ(QFileInfo(data("recently-used.xbel")).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup);
    EXPECT_EQ(QDir(data("")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"recently-used.xbel"});
    EXPECT_TRUE(QFileInfo::exists(cache("thumbnails/normal/") + thumbnailName("file:///kept.png")));
    // Cache folders stay, emptied.
    EXPECT_TRUE(QDir(cache("google-chrome/Default")).isEmpty());
    EXPECT_TRUE(QDir(cache("mozilla/firefox/abcd.default-release")).isEmpty());
    // The old journal is deleted by the agent (securely), not by SQLite.
    EXPECT_TRUE(m_recorder.deleted(config("google-chrome/Default/History-journal")));

    const QString chrome = config("google-chrome/Default");
    const QString brave = config("BraveSoftware/Brave-Browser/Default");
    EXPECT_TRUE(inOrder(
        m_recorder.lines,
        {"Clear Recent Applications:",
         "(Successful)",
         "Failed to securely wipe 0 files.",
         "Clear Recent Documents:",
         "(Successful)",
         "Failed to securely wipe 0 files.",
         "Clear Recent Servers:",
         "Failed to securely wipe 0 files.",
         "Clear Chrome, Edge, Chromium and Brave History:",
         QStringLiteral("Clearing Google Chrome profile \"%1\":").arg(chrome),
         "(Successful)",
         QStringLiteral("Clearing Brave profile \"%1\":").arg(brave),
         "(Unsuccessful: Brave is running)",
         "Failed to securely wipe 0 files.",
         "Clear Firefox History:",
         QStringLiteral("Clearing Firefox profile \"%1\":").arg(firefox("efgh.work")),
         "(Unsuccessful: Firefox is running)",
         QStringLiteral("Clearing Firefox profile \"%1\":").arg(firefox("abcd.default-release")),
         "(Successful)",
         "Failed to securely wipe 0 files.",
         "Clear GNOME Web History:",
         QStringLiteral("Clearing GNOME Web profile \"%1\":").arg(data("epiphany")),
         "(Successful)",
         "Failed to securely wipe 0 files."}));
    EXPECT_EQ(m_recorder.lines.size(), 24) << m_recorder.lines.join('\n').toStdString();
    EXPECT_TRUE(m_recorder.alerts.isEmpty());
    const QList<QPair<QString, int>> bars = {
        {"Clear History...", 0},
        {"Clear Recent Applications...", 10},
        {"Clear Recent Documents...", 20},
        {"Clear Recent Servers...", 35},
        {"Clear Chrome, Edge, Chromium and Brave History...", 55},
        {"Clear Firefox History...", 70},
        {"Clear GNOME Web History...", 85},
        {"Clear History...", 100}};
    EXPECT_EQ(m_recorder.bars, bars);
}

// ---- Running browsers ---------------------------------------------------------------------------

// A browser whose profile is in use is not edited at all; a lock its process left behind is
// stale and does not stop the clearing.
TEST_F(HistoryTest, ARunningBrowserIsLeftAloneAndAStaleLockIsNot) {
    struct Case {
        const char* name;
        uint32_t bit;
        std::function<void()> lock;
        bool running;
    };
    const QByteArray self = QByteArray::number(getpid());
    const QByteArray dead = QByteArray::number(deadPid());
    QProcess holder; // a process that has a database open
    const QList<Case> cases = {
        {"Firefox lock link to a live process", 16,
         [&] { symlink("127.0.1.1:+" + self, QFile::encodeName(firefox("p1/lock"))); }, true},
        {"Firefox lock link of an ended process", 16,
         [&] {
             symlink("127.0.1.1:+" + dead, QFile::encodeName(firefox("p1/lock")));
             writeFile(firefox("p1/.parentlock"), "");
         },
         false},
        {"Chromium lock of a live process", 8,
         [&] {
             symlink(hostName() + "-" + self, QFile::encodeName(config("chromium/SingletonLock")));
         },
         true},
        {"Chromium lock of an ended process", 8,
         [&] {
             symlink(hostName() + "-" + dead, QFile::encodeName(config("chromium/SingletonLock")));
         },
         false},
        {"Chromium lock of another machine", 8,
         [&] {
             symlink("other-host.example-" + dead,
                     QFile::encodeName(config("chromium/SingletonLock")));
         },
         true},
        {"GNOME Web database open in a process", 32,
         [&] {
             holder.setStandardInputFile(data("epiphany/ephy-history.db"));
             holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
             ASSERT_TRUE(holder.waitForStarted());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_home).removeRecursively();
        m_recorder = Recorder();
        QString db;
        QString browser;
        if (c.bit == 16) {
            makeFirefoxProfile(firefox("p1"), "locked");
            makeProfilesIni("[Profile0]\nIsRelative=1\nPath=p1\n");
            db = firefox("p1/places.sqlite");
            browser = QStringLiteral("Firefox");
        } else if (c.bit == 8) {
            makeChromiumProfile("chromium", "locked");
            db = config("chromium/Default/History");
            browser = QStringLiteral("Chromium");
        } else {
            makeGnomeWeb("locked");
            db = data("epiphany/ephy-history.db");
            browser = QStringLiteral("GNOME Web");
        }
        c.lock();
        const QByteArray before = readFile(db);

        EXPECT_EQ(clear(c.bit), 0);
        holder.kill();
        holder.waitForFinished();

        const QString refusal = QStringLiteral("(Unsuccessful: %1 is running)").arg(browser);
        if (c.running) {
            EXPECT_EQ(readFile(db), before);
            EXPECT_TRUE(m_recorder.lines.contains(refusal))
                << m_recorder.lines.join('\n').toStdString();
            ASSERT_EQ(m_recorder.deletions.size(), 1);
            EXPECT_TRUE(m_recorder.deletions[0].isEmpty());
        } else {
            EXPECT_FALSE(m_recorder.lines.contains(refusal));
            EXPECT_EQ(filesContaining(m_home, "locked"), QStringList());
        }
    }
}

// ---- The run ------------------------------------------------------------------------------------

TEST_F(HistoryTest, NothingSelectedOnlyMovesTheBar) {
    makeGnomeWeb("kept");
    EXPECT_EQ(clear(0), 0);
    EXPECT_TRUE(m_recorder.lines.isEmpty());
    const QList<QPair<QString, int>> bars = {{"Clear History...", 0}, {"Clear History...", 100}};
    EXPECT_EQ(m_recorder.bars, bars);
    EXPECT_EQ(filesContaining(m_home, "kept").size(), 3);
}

TEST_F(HistoryTest, WhatIsNotThereIsSaidSo) {
    EXPECT_EQ(clear(4 | 16 | 32), 0);
    EXPECT_EQ(
        m_recorder.lines,
        QStringList(
            {"Clear Recent Servers:", "No recent servers found.",
             "Clear Firefox History:", "(Unsuccessful: Firefox history files not found)",
             "Clear GNOME Web History:", "(Unsuccessful: GNOME Web history files not found)"}));
    EXPECT_TRUE(m_recorder.deletions.isEmpty());
}

// Cancel while the Chromium family's files are deleted: Firefox and GNOME Web are not touched.
TEST_F(HistoryTest, CancelStopsTheRun) {
    makeChromiumProfile("google-chrome", "vanish");
    makeFirefoxProfile(firefox("p1"), "kept");
    makeProfilesIni("[Profile0]\nIsRelative=1\nPath=p1\n");
    makeGnomeWeb("kept");
    const QMap<QString, QByteArray> before = snapshot(m_home + "/.mozilla");
    m_recorder.cancelAtDeletion = 1;

    EXPECT_EQ(clear(8 | 16 | 32), 13);

    EXPECT_FALSE(m_recorder.lines.contains("Clear Firefox History:"));
    EXPECT_FALSE(m_recorder.lines.contains("Clear GNOME Web History:"));
    EXPECT_EQ(snapshot(m_home + "/.mozilla"), before);
    EXPECT_EQ(m_recorder.bars.last().second, 55);
}

// The former contents of an emptied list wait under a hidden name for their secure deletion;
// when the user cancels that deletion, they do not stay behind.
TEST_F(HistoryTest, ACancelledRunLeavesNoCopyOfAList) {
    writeFile(data("recently-used.xbel"), xbelWith("file:///home/user/vanish.pdf"));
    m_recorder.cancelAtDeletion = 1;
    EXPECT_EQ(clear(2 | 4), 13);
    EXPECT_EQ(filesContaining(m_home, "vanish"), QStringList());
    EXPECT_FALSE(m_recorder.lines.contains("Clear Recent Servers:"));
}

// A database that is not sound is not edited; the step says so, and the rest goes on.
TEST_F(HistoryTest, ADamagedDatabaseIsReportedAndLeftAlone) {
    writeFile(data("kactivitymanagerd/resources/database"), "not a database, vanish");
    makeChromiumProfile("google-chrome", "vanish");
    writeFile(config("google-chrome/Default/History"), "not a database either, kept");

    EXPECT_EQ(clear(2 | 8), 0);

    const QString kde = data("kactivitymanagerd/resources/database");
    EXPECT_TRUE(inOrder(m_recorder.lines,
                        {"Clear Recent Documents:",
                         QStringLiteral("Unable to clear \"%1\": file is not a database").arg(kde),
                         "(Unsuccessful)",
                         "(Unsuccessful: History: file is not a database)"}));
    EXPECT_EQ(m_recorder.alerts,
              QStringList{"Clearing Recent Documents failed.\nThe log tells more."});
    EXPECT_EQ(readFile(kde), "not a database, vanish");
    EXPECT_EQ(readFile(config("google-chrome/Default/History")), "not a database either, kept");
    // The profile's other databases and files are cleared all the same.
    EXPECT_EQ(filesContaining(config("google-chrome"), "vanish"), QStringList());
}

// Each of the first three bits takes its own kind of the activity manager's resources.
TEST_F(HistoryTest, DesktopRecordsGoByKind) {
    const QString db = data("kactivitymanagerd/resources/database");
    const struct {
        uint32_t bit;
        QStringList left;
    } cases[] = {
        {1,
         {"/home/user/vanish-report.txt", "file:///home/user/vanish-notes.pdf",
          "sftp://vanish-server.example/home"}},
        {2, {"applications:vanish-app.desktop", "sftp://vanish-server.example/home"}},
        {4,
         {"/home/user/vanish-report.txt", "applications:vanish-app.desktop",
          "file:///home/user/vanish-notes.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        QFile::remove(db);
        makeDatabase(db, kActivitiesSql);
        EXPECT_EQ(clear(c.bit), 0);
        EXPECT_EQ(query(db, "SELECT targettedResource FROM ResourceScoreCache ORDER BY 1"), c.left);
        EXPECT_EQ(query(db, "SELECT targettedResource FROM ResourceEvent ORDER BY 1"), c.left);
        EXPECT_EQ(query(db, "SELECT count(*) FROM ResourceLink"), QStringList{"1"});
    }
}

// profiles.ini is outside input: a path out of the profiles folder, or a folder that does not
// look like a profile, is passed over; folders the list does not name are not profiles.
TEST_F(HistoryTest, OnlyTheProfilesOfTheListAreCleared) {
    makeFirefoxProfile(firefox("listed"), "vanish");
    makeFirefoxProfile(firefox("unlisted"), "kept");
    makeFirefoxProfile(home("outside"), "kept");
    makeFirefoxProfile(m_tmp.path() + "/elsewhere", "vanish");
    writeFile(m_tmp.path() + "/elsewhere/cache2/entries/E", "vanish");
    writeFile(home("not-a-profile/Cache/keep.txt"), "kept");
    makeProfilesIni(QStringLiteral("[Profile0]\nIsRelative=1\nPath=listed\n"
                                   "[Profile1]\nIsRelative=1\nPath=../../outside\n"
                                   "[Profile2]\nIsRelative=0\nPath=%1/elsewhere\n"
                                   "[Profile3]\nIsRelative=0\nPath=%2/not-a-profile\n")
                        .arg(m_tmp.path(), m_home)
                        .toUtf8());
    const QStringList kept = filesContaining(m_tmp.path(), "kept");

    EXPECT_EQ(clear(16), 0);

    EXPECT_EQ(filesContaining(m_tmp.path(), "vanish"), QStringList());
    EXPECT_EQ(filesContaining(m_tmp.path(), "kept"), kept);
    EXPECT_TRUE(QDir(m_tmp.path() + "/elsewhere/cache2").isEmpty());
}

// ---- Old Mozilla profiles: the typed addresses of localstore.rdf --------------------------------

TEST(TypedUrlHistory, OnlyTheEntriesGo) {
    const QByteArray open = "<RDF:Seq about=\"nc:urlbar-history\">";
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"entries go, the rest stays",
         "<RDF:RDF>\n  " + open + "\n    <RDF:li>http://a.example/</RDF:li>\n  </RDF:Seq>\n" +
             "<RDF:Seq about=\"other\"><RDF:li>x</RDF:li></RDF:Seq>\n</RDF:RDF>\n",
         "<RDF:RDF>\n  " + open + "</RDF:Seq>\n" +
             "<RDF:Seq about=\"other\"><RDF:li>x</RDF:li></RDF:Seq>\n</RDF:RDF>\n"},
        {"six bytes are content", "a" + open + "123456</RDF:Seq>z", "a" + open + "</RDF:Seq>z"},
        {"five bytes are not", "a" + open + "\n    </RDF:Seq>z", "a" + open + "\n    </RDF:Seq>z"},
        {"no closing tag", "a" + open + "<RDF:li>http://a.example/</RDF:li>",
         "a" + open + "<RDF:li>http://a.example/</RDF:li>"},
        {"the text ends at a NUL", "a" + QByteArray(1, '\0') + open + "123456</RDF:Seq>",
         "a" + QByteArray(1, '\0') + open + "123456</RDF:Seq>"},
        {"no history element", "<RDF:RDF></RDF:RDF>\n", "<RDF:RDF></RDF:RDF>\n"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/localstore.rdf";
        writeFile(path, c.before);
        clearNCTypedUrl(QFile::encodeName(path));
        EXPECT_EQ(readFile(path), c.after);
    }
    clearNCTypedUrl(QFile::encodeName(dir.path() + "/missing.rdf"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing.rdf"));
}

} // namespace
