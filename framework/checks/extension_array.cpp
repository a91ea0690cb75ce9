#include "checks/extension_array.h"

#include "values/pref_utils.h"

Extension Extension::extensionWithName(const QString& name, bool enable) {
    Extension e;
    e.name = name;
    e.enable = enable;
    return e;
}

Extension Extension::extensionWithDictionary(const QVariantMap& d) {
    Extension e;
    const QVariant name = d.value("Extension");
    e.name = name.typeId() == QMetaType::QString ? name.toString() : QString();
    e.enable = prefInteger(d.value("Enable")) != 0;
    return e;
}

QVariantMap Extension::dictionary() const {
    return {{"Extension", name}, {"Enable", enable}};
}

ExtensionArray ExtensionArray::extensionArrayWithNSArray(const QList<Extension>& list) {
    ExtensionArray a;
    a.extensions = list;
    return a;
}

QVariantList ExtensionArray::dictionaries() const {
    QVariantList out;
    for (const Extension& e : extensions)
        out.append(e.dictionary());
    return out;
}

void ExtensionArray::setWithDictionaries(const QVariantList& dictionaries) {
    extensions.clear();
    for (const QVariant& d : dictionaries)
        extensions.append(Extension::extensionWithDictionary(d.toMap()));
}

void ExtensionArray::removeExtensionAtIndex(int i) {
    if (i >= 0 && i < extensions.size()) extensions.removeAt(i);
}

Extension* ExtensionArray::findByName(const QString& name) {
    for (Extension& e : extensions)
        if (e.name == name) return &e;
    return nullptr;
}

const Extension* ExtensionArray::findByName(const QString& name) const {
    return const_cast<ExtensionArray*>(this)->findByName(name);
}

ExtensionArray ExtensionArray::defaultExtensions() {
    static const char* const kNames[] = {
        // the suite's first list
        "jpg", "mpg", "mp2", "mp3", "arj", "lzh", "rar", "mov", "qt", "pak", "zoo", "arc", "sit",
        "hqx", "gz", "z", "tgz", "jpeg", "jpe", "mpe", "mpeg", "pgp", "puf", "vxa",
        // archives and compressed streams of today
        "zip", "7z", "xz", "txz", "zst", "tzst", "bz2", "tbz2", "lz", "lzma", "lz4", "br", "cab",
        "deb", "rpm", "apk", "jar", "whl", "squashfs", "dmg",
        // images
        "png", "gif", "webp", "heic", "heif", "avif", "jxl",
        // sound and video
        "mp4", "m4a", "m4v", "mkv", "webm", "avi", "wmv", "ogg", "oga", "ogv", "opus", "flac",
        "aac", "wma",
        // office documents and books (zip inside)
        "docx", "xlsx", "pptx", "odt", "ods", "odp", "odg", "epub",
        // encrypted
        "gpg", "age"};
    ExtensionArray list;
    for (const char* name : kNames)
        list.addExtension(Extension::extensionWithName(QString::fromLatin1(name), true));
    return list;
}
