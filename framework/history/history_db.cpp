#include "history/history_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace history {

namespace {

// How long to wait for a program that is writing the same database at this moment.
constexpr int kBusyMilliseconds = 3000;

QString text(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Runs sql and returns the first column of its first row ("" when there is none).
QByteArray firstValue(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    QByteArray value;
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(stmt);
        if (*rc == SQLITE_ROW) {
            value = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            *rc = SQLITE_OK;
        } else if (*rc == SQLITE_DONE) {
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return value;
}

} // namespace

void Database::fail(int code, const QString& message) {
    if (m_code != 0) return;
    m_code = code == 0 ? SQLITE_ERROR : code;
    m_message = message;
}

bool Database::hasTable(const char* table) {
    if (failed()) return false;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(
        m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &stmt, nullptr);
    bool found = false;
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        rc = sqlite3_step(stmt);
        found = rc == SQLITE_ROW;
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) fail(rc, text(m_db));
    return found;
}

bool Database::hasColumn(const char* table, const char* column) {
    if (failed()) return false;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", -1,
                                &stmt, nullptr);
    bool found = false;
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, column, -1, SQLITE_STATIC);
        rc = sqlite3_step(stmt);
        found = rc == SQLITE_ROW;
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) fail(rc, text(m_db));
    return found;
}

void Database::exec(const QByteArray& sql) {
    if (failed()) return;
    const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, text(m_db));
}

QList<QByteArray> Database::tables() {
    QList<QByteArray> names;
    if (failed()) return names;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(
        m_db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1,
        &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        names << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail(rc, text(m_db));
    return names;
}

void Database::clearTable(const char* table) {
    if (hasTable(table)) exec("DELETE FROM \"" + QByteArray(table) + '"');
}

DatabaseEdit editDatabase(const QByteArray& path, const std::function<void(Database&)>& edit,
                          PathList& wipe, bool shared) {
    DatabaseEdit result;
    struct stat st;
    if (lstat(path.constData(), &st) != 0) return result;
    result.present = true;
    if (!S_ISREG(st.st_mode)) {
        result.code = SQLITE_CANTOPEN;
        result.message = QStringLiteral("not a regular file");
        return result;
    }

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    Database d(db);
    bool persisted = false;
    if (rc != SQLITE_OK) {
        d.fail(rc, db ? text(db) : QString::fromUtf8(sqlite3_errstr(rc)));
    } else {
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        // Freed pages are overwritten with zeros, and the rebuild's copy stays in memory.
        d.exec("PRAGMA secure_delete = ON");
        d.exec("PRAGMA temp_store = MEMORY");
        // A damaged database is left to its program's own repair.
        const QByteArray check = d.failed() ? "" : firstValue(db, "PRAGMA quick_check", &rc);
        if (rc != SQLITE_OK)
            d.fail(rc, text(db));
        else if (!d.failed() && check != "ok")
            d.fail(SQLITE_CORRUPT, QStringLiteral("the database is damaged"));
        // A rollback journal holds the old pages, the rows to be deleted among them: it is kept
        // (PERSIST) so that it can be overwritten afterwards. A write-ahead log holds only new
        // pages. A database another program has open keeps its journal to that program.
        const QByteArray mode = d.failed() ? "" : firstValue(db, "PRAGMA journal_mode", &rc);
        if (rc != SQLITE_OK) d.fail(rc, text(db));
        const bool wal = mode.toLower() == "wal";
        if (!wal && !shared) {
            d.exec("PRAGMA journal_mode = PERSIST");
            persisted = !d.failed();
        }

        d.exec("BEGIN IMMEDIATE");
        if (!d.failed()) {
            const sqlite3_int64 before = sqlite3_total_changes64(db);
            edit(d);
            result.rowsChanged = sqlite3_total_changes64(db) - before;
            if (!d.failed()) d.exec("COMMIT");
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        d.exec("VACUUM");
        if (wal) d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    sqlite3_close_v2(db);
    result.code = d.code();
    result.message = d.message();

    // Only a journal this edit kept and finished with (its header cleared, so it is no longer
    // needed for a roll-back) is overwritten.
    const QByteArray journal = path + "-journal";
    if (persisted && !d.failed() && lstat(journal.constData(), &st) == 0 && S_ISREG(st.st_mode))
        wipe << journal;
    return result;
}

} // namespace history
