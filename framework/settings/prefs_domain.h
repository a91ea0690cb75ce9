// The shared domain as the settings programs see it: exactly the keys of the defaults table.
#pragma once

#include "framework_export.h"

#include <QVariant>
#include <QVariantMap>

// Every key of the defaults table with its stored value, or its default when it has none
// (defaultsUsed then says so). Keys the table does not know are not carried over.
VXF_API QVariantMap completedDomain(const QVariantMap& stored, bool* defaultsUsed = nullptr);

// Whether two values store the same way (numbers by value, whatever their C++ type).
VXF_API bool sameStoredValue(const QVariant& a, const QVariant& b);
VXF_API bool sameDomain(const QVariantMap& a, const QVariantMap& b);

// Reads the shared domain completed with the defaults. When a default had to be used, the
// completed domain is written back at once (without keys the table does not know) so that every
// key is present; that write announces nothing, since no setting was chosen.
VXF_API QVariantMap loadCompletedDomain();

// Stores working as the whole shared domain, except that a key whose working value still equals
// base (the values this program last loaded or stored) keeps what is stored now: a change that
// another program made meanwhile is not undone by a window that did not touch that key. Answers
// the values stored; "Defaults Changed" is posted.
VXF_API QVariantMap storeDomainChanges(const QVariantMap& working, const QVariantMap& base);
