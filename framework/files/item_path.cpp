#include "files/item_path.h"

#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray realPathOf(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (real == nullptr) return QByteArray();
    QByteArray out(real);
    std::free(real);
    return out;
}

QByteArray currentFolder() {
    char* cwd = ::getcwd(nullptr, 0);
    const QByteArray out = cwd ? QByteArray(cwd) : QByteArray("/");
    std::free(cwd);
    return out;
}

QByteArray lastComponent(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

QByteArray absoluteItemPath(const QByteArray& path, const QByteArray& base) {
    if (path.isEmpty()) return path;
    const QByteArray from = base.isEmpty() ? currentFolder() : base;
    const QByteArray joined = path.startsWith('/') ? path : from + '/' + path;
    const QByteArray last = lastComponent(joined);
    if (last.isEmpty() || last == "." || last == "..") {
        const QByteArray whole = realPathOf(joined);
        return whole.isEmpty() ? joined : whole;
    }
    const qsizetype slash = joined.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : joined.left(slash);
    const QByteArray real = realPathOf(folder);
    if (real.isEmpty()) return joined;
    return (real.endsWith('/') ? real : real + '/') + last;
}

bool isRefusedItemName(const QByteArray& named) {
    QByteArray trimmed = named;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const QByteArray last = lastComponent(trimmed);
    if (last == "." || last == "..") return true;
    const QByteArray real = realPathOf(named);
    return trimmed == "/" || real == "/";
}
