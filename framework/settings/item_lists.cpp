#include "settings/item_lists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString itemRowText(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) return path;
    return QStringLiteral("(not found) %1").arg(path);
}

QStringList itemRows(const QStringList& paths) {
    QStringList rows;
    rows.reserve(paths.size());
    for (const QString& path : paths)
        rows << itemRowText(path);
    return rows;
}

ItemChoice choiceForEntry(const QString& path) {
    const QFileInfo info(expandTilde(path));
    ItemChoice choice;
    choice.severalItems = false;
    choice.folder = info.absolutePath();
    choice.name = info.fileName();
    return choice;
}

void appendMovingDuplicates(QStringList& list, const QStringList& paths) {
    for (const QString& path : paths) {
        list.removeAll(path);
        list.append(path);
    }
}

QString expandTilde(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}
