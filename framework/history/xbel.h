// The desktop's lists of recently used files (recently-used.xbel and the like). The file is
// outside input: it is read only to find the documents it names and the form of its root
// element, and an unreadable one is replaced as well.
#pragma once

#include <QByteArray>
#include <QList>

namespace history {

struct XbelList {
    bool readable = false;   // well-formed XML with the root element <xbel>
    int entries = 0;         // <bookmark> elements
    QList<QByteArray> hrefs; // their href attributes, in document order
};

XbelList readXbel(const QByteArray& document);

// The list with nothing in it: the root element <xbel> with the attributes and namespace
// declarations of document's root (GTK's own when document is not readable), and no content.
QByteArray emptyXbel(const QByteArray& document);

} // namespace history
