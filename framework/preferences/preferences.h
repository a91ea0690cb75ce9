// The one access path to a shared preference domain. Every get reads the stored domain afresh,
// so another program's change is seen at the next read; every set is a locked
// read-modify-write of the whole domain (see DomainStore), so two programs setting different
// keys at the same time both keep their change.
#pragma once

#include "framework_export.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

inline const QString kVornexDomain = QStringLiteral("com.vornexsoft");

class VXF_API Preferences {
  public:
    // The shared instance; created with no domain when there is none.
    static Preferences* preferences();
    // The shared instance; when there is none it is created with name. An existing instance
    // keeps its domain, whatever name is passed.
    static Preferences* preferencesWithDomainName(const QString& name);
    // The shared instance (created if needed) with its domain set to name.
    static Preferences* initWithDomain(const QString& name);
    // Destroys the shared instance; the next call above creates a new one.
    static void dispose();

    const QString& domainName() const { return m_domainName; }
    void setDomainName(const QString& name) { m_domainName = name; }

    // Numbers and booleans only; anything else, or an absent key, gives fallback.
    int getInt(const QString& key, int fallback) const;
    bool getBool(const QString& key, bool fallback) const;
    // A string, or the string form of a number; otherwise fallback.
    QString getString(const QString& key, const QString& fallback) const;
    // Arrays only.
    QVariantList getArray(const QString& key, const QVariantList& fallback) const;

    // Value first, key second. False when the domain could not be written.
    bool setInt(int value, const QString& key);
    bool setBool(bool value, const QString& key);
    bool setString(const QString& value, const QString& key);
    bool setArray(const QVariantList& value, const QString& key);

    // The whole stored domain, and its replacement in one write.
    QVariantMap persistentDomain() const;
    bool setPersistentDomain(const QVariantMap& values);

    // Nothing is cached between reads, so there is nothing to flush or refresh.
    bool synchronize() { return true; }

  private:
    explicit Preferences(const QString& domain) : m_domainName(domain) {}
    bool setValue(const QString& key, const QVariant& value);
    QVariant value(const QString& key) const;

    QString m_domainName;
};

// Every key of the domain with its default, in a fixed order.
class VXF_API DefaultValues {
  public:
    const QStringList& keys() const { return m_keys; }
    QVariant value(const QString& key) const { return m_map.value(key); }
    bool contains(const QString& key) const { return m_map.contains(key); }
    int size() const { return int(m_keys.size()); }
    const QVariantMap& toMap() const { return m_map; }

    void append(const QString& key, const QVariant& value) {
        m_keys.append(key);
        m_map.insert(key, value);
    }

  private:
    QStringList m_keys;
    QVariantMap m_map;
};

// Built at the first call; every call returns the same table.
VXF_API const DefaultValues& defaultValues();

// The values a number setting may take; the preference window's steppers and the command line
// keep to them. Pass counts beyond these would run for days; a wrap column of 0 means nothing.
struct VXF_API IntegerRange {
    int least;
    int most;
    bool contains(long long v) const { return v >= least && v <= most; }
};
// nullopt for keys that are not numbers with a range.
VXF_API std::optional<IntegerRange> integerRange(const QString& key);

// The words the mail fields ("ktUserName", "ktEmail", "ktServerName") show as hints while
// empty; empty for other keys. Older settings stored them as values, which went out in mail as
// typed: such a stored hint reads as an empty field.
VXF_API QString mailFieldHint(const QString& key);
