/*
 * Keeps one process-wide, mutex-guarded record of damaged domains and tells the installed
 * reporter, or stderr, when a new damage turns up. DomainStore feeds the record through
 * noteDomainState as it loads files; domainDamage triggers such a load itself and then looks up
 * the result. A good or missing file erases the entry, so a damage that comes back later is told
 * again.
 */
#include "preferences/domain_damage.h"

#include "preferences/domain_store.h"

#include <QMap>
#include <QMutex>

#include <cstdio>

namespace {

struct Seen {
    DomainDamage damage;
    bool told = false;
};

// The one record of damaged domains in a process.
struct DamageRecord {
    QMutex mutex;
    QMap<QString, Seen> seen;
    DamageReporter reporter;
};

DamageRecord& record() {
    static DamageRecord r;
    return r;
}

void toStderr(const DomainDamage& damage) {
    std::fprintf(stderr, "%s\n", damage.message().toLocal8Bit().constData());
}

} // namespace

QString DomainDamage::message() const {
    const QString copy = keptCopy.isEmpty()
                             ? QStringLiteral("no copy of it could be kept")
                             : QStringLiteral("a copy of it is kept as \"%1\"").arg(keptCopy);
    return QStringLiteral("The settings file \"%1\" is damaged (%2): the defaults are used until "
                          "it is repaired or the settings are reset; %3.")
        .arg(file, reason, copy);
}

std::optional<DomainDamage> domainDamage(const QString& domain) {
    // The read must come before the lock: it ends in noteDomainState, which takes the same
    // non-recursive mutex.
    DomainStore(domain).read();
    DamageRecord& r = record();
    QMutexLocker lock(&r.mutex);
    const auto it = r.seen.constFind(domain);
    if (it == r.seen.constEnd()) return std::nullopt;
    return it->damage;
}

void setDamageReporter(DamageReporter reporter) {
    DamageRecord& r = record();
    QMutexLocker lock(&r.mutex);
    r.reporter = std::move(reporter);
}

void noteDomainState(const QString& domain, const std::optional<DomainDamage>& damage) {
    DamageRecord& r = record();
    DamageReporter reporter;
    {
        QMutexLocker lock(&r.mutex);
        if (!damage) {
            r.seen.remove(domain);
            return;
        }
        Seen& s = r.seen[domain];
        // Told once for as long as the same file stays damaged the same way.
        const bool same =
            s.told && s.damage.file == damage->file && s.damage.reason == damage->reason;
        // Stored even when nothing is told, so domainDamage returns the latest keptCopy.
        s.damage = *damage;
        if (same) return;
        s.told = true;
        reporter = r.reporter;
    }
    // Runs after the mutex is released, so a reporter may itself call domainDamage or
    // setDamageReporter.
    reporter ? reporter(*damage) : toStderr(*damage);
}
