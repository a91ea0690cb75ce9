// Deleting rows from another program's SQLite database without harming it: one transaction,
// then VACUUM with secure_delete on, so that the removed rows are neither in the database's free
// pages nor in its journal. The database file itself is never removed or replaced.
#pragma once

#include "files/file_utils.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct sqlite3;

namespace history {

// An open database during its edit. After the first failure every further statement is skipped
// and the failure is what the edit reports.
class Database {
  public:
    explicit Database(sqlite3* db) : m_db(db) {}

    bool hasTable(const char* table);
    bool hasColumn(const char* table, const char* column);
    // Runs one statement (no result rows expected).
    void exec(const QByteArray& sql);
    // The tables of the database, SQLite's own left out.
    QList<QByteArray> tables();
    // Deletes every row of table, when the database has it.
    void clearTable(const char* table);
    bool failed() const { return m_code != 0; }
    int code() const { return m_code; }
    QString message() const { return m_message; }
    void fail(int code, const QString& message);

  private:
    sqlite3* m_db;
    int m_code = 0;
    QString m_message;
};

struct DatabaseEdit {
    bool present = false;   // the database file exists
    int code = 0;           // 0, or the SQLite result code of the failure
    QString message;        // what went wrong, for the log
    qint64 rowsChanged = 0; // rows the edit deleted or changed
};

// Edits the database at path with edit inside one transaction, then rebuilds it. A missing file
// is not an error (present stays false); a link is not followed; a damaged database is not
// edited. A rollback journal the edit leaves beside the database is appended to wipe, since it
// holds the pages as they were before the rows were deleted. shared: another program has the
// database open (a desktop service): its journal is left alone.
DatabaseEdit editDatabase(const QByteArray& path, const std::function<void(Database&)>& edit,
                          PathList& wipe, bool shared = false);

} // namespace history
