// The agent's list of security checks, stored under "ksChecks". A check is known by its index.
#pragma once

#include "framework_export.h"

#include "checks/sentry_check.h"

#include <QList>
#include <QVariantList>

class VXF_API SentryCheckArray {
  public:
    QList<SentryCheck> array;

    static SentryCheckArray sentryCheckArray() { return SentryCheckArray(); }

    void addCheck(const SentryCheck& check) { array.append(check); }
    // i must be below count().
    SentryCheck& checkAtIndex(int i) { return array[i]; }
    const SentryCheck& checkAtIndex(int i) const { return array[i]; }
    QList<SentryCheck>& getChecks() { return array; }
    int count() const { return int(array.size()); }

    QVariantList dictionaries() const;
    // Entries that are not dictionaries read as checks with every field 0 or empty.
    void setWithDictionaries(const QVariantList& dictionaries);
};
