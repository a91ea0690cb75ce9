#include "history/profiles_ini.h"

#include <algorithm>

namespace history {

namespace {

bool safePath(const QByteArray& path) {
    if (path.isEmpty() || path.contains('\0')) return false;
    for (const QByteArray& part : path.split('/'))
        if (part == "..") return false;
    return true;
}

// A path without empty or "." components and without a trailing "/".
QByteArray tidy(const QByteArray& path) {
    QByteArray out = path.startsWith('/') ? QByteArray("/") : QByteArray();
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (!out.isEmpty() && !out.endsWith('/')) out += '/';
        out += part;
    }
    return out;
}

struct Section {
    bool isProfile = false;
    QByteArray path;
    QByteArray isRelative;
};

void take(const Section& s, const QByteArray& root, QList<MozillaProfile>& out) {
    if (!s.isProfile || !safePath(s.path)) return;
    // Firefox writes IsRelative=1 for folders below the profiles folder; without the key the
    // path itself says which it is.
    const bool absolute = s.isRelative.isEmpty() ? s.path.startsWith('/') : s.isRelative != "1";
    MozillaProfile p;
    if (absolute) {
        if (!s.path.startsWith('/')) return;
        p.folder = tidy(s.path);
    } else {
        p.relative = tidy(s.path);
        if (p.relative.isEmpty() || p.relative.startsWith('/')) return;
        p.folder = tidy(root) + '/' + p.relative;
    }
    if (p.folder == "/") return;
    for (const MozillaProfile& seen : out)
        if (seen.folder == p.folder) return;
    out << p;
}

} // namespace

QList<MozillaProfile> parseProfilesIni(const QByteArray& text, const QByteArray& root) {
    QList<MozillaProfile> out;
    Section section;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            take(section, root, out);
            section = Section();
            const qsizetype end = line.indexOf(']');
            const QByteArray name = end > 0 ? line.mid(1, end - 1) : QByteArray();
            // [Profile0], [Profile1], ...: not [General] or the [Install…] sections.
            section.isProfile = name.size() > 7 && name.startsWith("Profile") &&
                                std::all_of(name.begin() + 7, name.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Path")
            section.path = value;
        else if (key == "IsRelative")
            section.isRelative = value;
    }
    take(section, root, out);
    return out;
}

} // namespace history
