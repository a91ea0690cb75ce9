// File extensions whose files are stored without compression ("eExtensions").
#pragma once

#include "framework_export.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class VXF_API Extension {
  public:
    QString name; // without the dot
    bool enable = true;

    static Extension extension() { return Extension(); }
    static Extension extensionWithName(const QString& name, bool enable);
    static Extension extensionWithDictionary(const QVariantMap& dictionary);
    static Extension extensionWithExtension(const Extension& other) { return other; }

    QVariantMap dictionary() const;

    bool operator==(const Extension& o) const { return name == o.name && enable == o.enable; }
    bool operator!=(const Extension& o) const { return !(*this == o); }
};

class VXF_API ExtensionArray {
  public:
    QList<Extension> extensions;

    static ExtensionArray extensionArray() { return ExtensionArray(); }
    // The preference's default: formats that are compressed already (archives, images, sound,
    // video, office documents, encrypted files), all enabled.
    static ExtensionArray defaultExtensions();
    static ExtensionArray extensionArrayWithNSArray(const QList<Extension>& list);

    QVariantList dictionaries() const;
    void setWithDictionaries(const QVariantList& dictionaries);
    void setWithExtensionsArray(const ExtensionArray& other) { extensions = other.extensions; }

    // i must be below count().
    Extension& extensionAtIndex(int i) { return extensions[i]; }
    const Extension& extensionAtIndex(int i) const { return extensions[i]; }
    void addExtension(const Extension& record) { extensions.append(record); }
    // An index out of range changes nothing.
    void removeExtensionAtIndex(int i);
    int count() const { return int(extensions.size()); }

    // The first record whose name equals name exactly (case-sensitive), or null. The pointer
    // stays valid until the list changes.
    Extension* findByName(const QString& name);
    const Extension* findByName(const QString& name) const;
};
