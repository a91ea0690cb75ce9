#include "history/recent_items.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/path_text.h"
#include "history/browsers.h"
#include "history/history_db.h"
#include "history/xbel.h"

namespace history {

namespace {

// KDE's activity manager: one database of resources (applications, files, remote locations)
// and the events and scores of their use. Links (favourites pinned by the user) stay.
const char* const kActivityTables[] = {"ResourceEvent", "ResourceScoreCache", "ResourceInfo"};

QByteArray resourcesOf(RecentKind kind) {
    switch (kind) {
    case RecentKind::Applications:
        return "targettedResource LIKE 'applications:%'";
    case RecentKind::Documents:
        return "(targettedResource LIKE '/%' OR targettedResource LIKE 'file:%')";
    case RecentKind::Servers:
        return "(targettedResource LIKE '%://%' AND targettedResource NOT LIKE 'file:%')";
    }
    return "0";
}

void fail(RecentOutcome& o, const QByteArray& path, int code, const QString& why) {
    if (o.status == 0) o.status = code;
    o.failures << QStringLiteral("Unable to clear \"%1\": %2").arg(displayPath(path), why);
}

void clearActivities(RecentKind kind, const HistoryPlaces& places, RecentOutcome& o) {
    const QByteArray path = places.dataHome + "/kactivitymanagerd/resources/database";
    const QByteArray where = resourcesOf(kind);
    // The activity manager runs throughout a KDE session and has the database open.
    const DatabaseEdit edit = editDatabase(
        path,
        [&](Database& db) {
            for (const char* table : kActivityTables)
                if (db.hasTable(table))
                    db.exec("DELETE FROM \"" + QByteArray(table) + "\" WHERE " + where);
        },
        o.wipe, true);
    o.rowsDeleted += edit.rowsChanged;
    if (edit.code != 0) fail(o, path, edit.code, edit.message);
}

QByteArray folderOf(const QByteArray& path) {
    return path.left(path.lastIndexOf('/'));
}

// A new empty file in folder, named after name; -1 with errno set when it cannot be made.
int makeTemporary(const QByteArray& folder, const QByteArray& name, QByteArray& path) {
    path = folder + "/." + name + ".XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Empties the list at path: the emptied list takes its name in one step (programs watching the
// file reload it), and the former file stays under a hidden name for its secure deletion.
void emptyList(const QByteArray& path, RecentOutcome& o, QList<QByteArray>& hrefs) {
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) return fail(o, path, EACCES, file.errorString());
    const QByteArray old = file.readAll();
    file.close();
    const XbelList list = readXbel(old);
    if (list.readable && list.entries == 0) return; // nothing to forget
    hrefs += list.hrefs;

    const QByteArray folder = folderOf(path);
    const QByteArray name = path.mid(folder.size() + 1);
    QByteArray fresh, former;
    const int fd = makeTemporary(folder, name, fresh);
    if (fd < 0) return fail(o, path, errno, QString::fromLocal8Bit(strerror(errno)));
    const bool written =
        writeAll(fd, emptyXbel(old)) && fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
    int err = errno;
    close(fd);
    const int hold = written ? makeTemporary(folder, name, former) : -1;
    if (hold >= 0) close(hold);
    if (!written || hold < 0) {
        err = written ? errno : err;
        unlink(fresh.constData());
        return fail(o, path, err, QString::fromLocal8Bit(strerror(err)));
    }
    if (rename(path.constData(), former.constData()) != 0) {
        err = errno;
        unlink(fresh.constData());
        unlink(former.constData());
        return fail(o, path, err, QString::fromLocal8Bit(strerror(err)));
    }
    if (rename(fresh.constData(), path.constData()) != 0) {
        err = errno;
        rename(former.constData(), path.constData());
        unlink(fresh.constData());
        return fail(o, path, err, QString::fromLocal8Bit(strerror(err)));
    }
    const int dir = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    o.wipe << former;
    o.oldCopies << former;
}

// The thumbnails the desktop made of the documents (named after the MD5 of their address).
void appendThumbnails(const QList<QByteArray>& hrefs, const HistoryPlaces& places, PathList& wipe) {
    if (hrefs.isEmpty()) return;
    const QByteArray root = places.cacheHome + "/thumbnails";
    QList<QByteArray> folders;
    for (const char* size : {"normal", "large", "x-large", "xx-large"})
        folders << root + '/' + size;
    PathList failed;
    appendContents(root + "/fail", failed);
    folders += failed;
    for (const QByteArray& href : hrefs) {
        const QByteArray name =
            QCryptographicHash::hash(href, QCryptographicHash::Md5).toHex() + ".png";
        for (const QByteArray& folder : folders) {
            const QByteArray path = folder + '/' + name;
            if (!wipe.contains(path)) appendIfPresent(path, wipe);
        }
    }
}

void clearDocuments(const HistoryPlaces& places, RecentOutcome& o) {
    QList<QByteArray> hrefs;
    emptyList(places.dataHome + "/recently-used.xbel", o, hrefs);
    // Sandboxed (Flatpak) programs keep lists of their own.
    PathList apps;
    appendContents(places.home + "/.var/app", apps);
    for (const QByteArray& app : apps)
        emptyList(app + "/data/recently-used.xbel", o, hrefs);
    clearActivities(RecentKind::Documents, places, o);
    appendContents(places.dataHome + "/RecentDocuments", o.wipe);
    appendThumbnails(hrefs, places, o.wipe);
}

} // namespace

RecentOutcome clearRecent(RecentKind kind, const HistoryPlaces& places) {
    RecentOutcome o;
    switch (kind) {
    case RecentKind::Applications:
        clearActivities(kind, places, o);
        appendIfPresent(places.dataHome + "/gnome-shell/application_state", o.wipe);
        break;
    case RecentKind::Documents:
        clearDocuments(places, o);
        break;
    case RecentKind::Servers:
        clearActivities(kind, places, o);
        // "Other Locations" of GTK's file chooser and of Nautilus.
        for (const QByteArray& list :
             {places.configHome + "/gtk-3.0/servers", places.configHome + "/gtk-4.0/servers",
              places.configHome + "/nautilus/servers", places.dataHome + "/nautilus/servers"})
            appendIfPresent(list, o.wipe);
        break;
    }
    return o;
}

} // namespace history
