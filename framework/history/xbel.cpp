#include "history/xbel.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace history {

namespace {

const char kGtkEmpty[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<xbel version=\"1.0\"\n"
                         "      xmlns:bookmark=\"http://www.freedesktop.org/standards/"
                         "desktop-bookmarks\"\n"
                         "      xmlns:mime=\"http://www.freedesktop.org/standards/"
                         "shared-mime-info\"\n"
                         ">\n"
                         "</xbel>\n";

bool isRoot(const QXmlStreamReader& xml) {
    return xml.name() == QLatin1String("xbel") && xml.namespaceUri().isEmpty();
}

} // namespace

XbelList readXbel(const QByteArray& document) {
    XbelList list;
    QXmlStreamReader xml(document);
    bool rootSeen = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (!rootSeen) {
            rootSeen = true;
            if (!isRoot(xml)) return list;
        } else if (xml.name() == QLatin1String("bookmark")) {
            ++list.entries;
            const QStringView href = xml.attributes().value(QLatin1String("href"));
            if (!href.isEmpty()) list.hrefs << href.toUtf8();
        }
    }
    list.readable = rootSeen && !xml.hasError();
    return list;
}

QByteArray emptyXbel(const QByteArray& document) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
    }
    if (xml.hasError() || !isRoot(xml)) return QByteArray(kGtkEmpty);
    const QXmlStreamNamespaceDeclarations namespaces = xml.namespaceDeclarations();
    const QXmlStreamAttributes attributes = xml.attributes();

    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    writer.writeCharacters(QStringLiteral("\n"));
    writer.writeStartElement(QStringLiteral("xbel"));
    for (const QXmlStreamNamespaceDeclaration& ns : namespaces)
        writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
    for (const QXmlStreamAttribute& attribute : attributes)
        writer.writeAttribute(attribute);
    writer.writeCharacters(QStringLiteral("\n"));
    writer.writeEndElement();
    writer.writeEndDocument();
    // What the writer made is read back before it replaces anything: a root element the writer
    // cannot reproduce gives GTK's empty list instead.
    if (!readXbel(out).readable) return QByteArray(kGtkEmpty);
    return out;
}

} // namespace history
