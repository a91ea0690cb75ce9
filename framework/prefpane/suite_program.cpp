#include "prefpane/suite_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString ownFolder() {
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

// Deep enough for the test folders of a build tree.
constexpr int kBuildTreeDepth = 4;

} // namespace

QString suiteProgramPath(const QString& name, const QString& fromDir) {
    if (name.isEmpty() || name.contains('/')) return QString();
    QDir dir(fromDir.isEmpty() ? ownFolder() : fromDir);
    if (isExecutableFile(dir.filePath(name))) return dir.filePath(name);
    // A build tree is known by the cache at its top.
    for (int up = 0; up < kBuildTreeDepth; ++up) {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            const QString path = dir.filePath(QStringLiteral("apps/%1/%1").arg(name));
            return isExecutableFile(path) ? path : QString();
        }
        if (!dir.cdUp()) break;
    }
    return QString();
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
