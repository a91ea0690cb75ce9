// One persistent preference domain ("com.vornexsoft", "com.vornexsoft.temp", ...): a JSON
// object in its own file, $XDG_CONFIG_HOME/vornex/<domain>.json (~/.config/vornex/ by default).
//
// Several programs use a domain at the same time, so nothing is cached: read() loads the file
// afresh, and every write is a read-modify-write under an exclusive lock on <domain>.json.lock
// that replaces the file atomically (own temporary file, fsync, rename, fsync of the folder).
// The lock is a flock(2) lock, which the kernel drops when its holder dies, so a crashed
// program never blocks the others. A file that cannot be read or is not a JSON object reads as
// an empty domain and is told of (see domain_damage.h); its bytes are copied to
// <domain>.json.bad (or .bad.1, .bad.2, ...) when it is found, and a file that cannot be copied
// is renamed so before the next write replaces it, so a hand edit is never silently lost.
#pragma once

#include "framework_export.h"

#include <QString>
#include <QVariantMap>

#include <functional>

class VXF_API DomainStore {
  public:
    explicit DomainStore(const QString& domain);

    const QString& domain() const { return m_domain; }
    // Empty when the domain name cannot be a file name (empty, with "/", or starting with ".");
    // every operation on such a store fails.
    QString filePath() const { return m_path; }

    // The whole domain; empty when the file is missing, empty, unreadable or not a JSON object.
    QVariantMap read() const;
    // Locked read-modify-write: edit receives the stored values and changes them in place.
    // When the file is damaged, edit receives the values given to startDamagedFrom (none by
    // default).
    bool update(const std::function<void(QVariantMap&)>& edit);
    // What a write starts from when the file it replaces is damaged: a domain whose readers
    // fall back to defaults gets them written out rather than a file holding one key.
    void startDamagedFrom(const QVariantMap& values) { m_damagedBase = values; }
    // Stores values as the whole domain.
    bool replace(const QVariantMap& values);
    // Deletes the domain (a damaged file is kept aside instead). True when it no longer exists.
    bool remove();

    // The folder of all domain files.
    static QString directory();

  private:
    QString m_domain;
    QString m_dir;
    QString m_path;
    QVariantMap m_damagedBase;
};
