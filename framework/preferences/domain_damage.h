// Damaged domain files. A domain file that cannot be read or is not a JSON object reads as an
// empty domain; that is never silent: every program that meets one says so once, naming the
// file and the copy kept aside, and anyone may ask whether a domain is damaged now.
#pragma once

#include "framework_export.h"

#include <QString>

#include <functional>
#include <optional>

struct VXF_API DomainDamage {
    QString domain;
    QString file;     // the damaged file
    QString keptCopy; // a copy of it as it was found; empty when none could be made
    QString reason;   // what is wrong with it

    // One sentence naming all of the above, for stderr, an alert or a log line.
    QString message() const;
};

// Reads domain now: its damage when its file is damaged, nullopt when it reads well or does not
// exist (yet).
VXF_API std::optional<DomainDamage> domainDamage(const QString& domain);
VXF_API inline bool domainDamaged(const QString& domain) {
    return domainDamage(domain).has_value();
}

// Receives each damaged domain once per process, at the read that finds it, on the reading
// thread (a window posts its alert to its own). Without one the damage is written to stderr;
// programs install theirs before they first read a domain. nullptr restores stderr.
using DamageReporter = std::function<void(const DomainDamage&)>;
VXF_API void setDamageReporter(DamageReporter reporter);

// For DomainStore: records what a read found. damage is nullopt when the file read well or is
// missing, which forgets an earlier damage of the domain.
VXF_API void noteDomainState(const QString& domain, const std::optional<DomainDamage>& damage);
