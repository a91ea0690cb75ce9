/*
 * Parses the kernel's mount table into records and signals when it changes. The text is split into
 * lines and each line is parsed on its own; those that do not parse are dropped. The watcher's
 * signal carries no data, so a receiver has to read the table again.
 */
#include "volumes/mount_table.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {

// \ooo back to the byte it stands for.
QByteArray unescaped(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // For \040 the digits are 040, octal for 32, a space; the extra step of three passes them.
        // A backslash without three octal digits stays as it is.
        const QByteArray digits = field.mid(i + 1, 3);
        bool octal = field[i] == '\\' && digits.size() == 3;
        for (const char c : digits)
            octal = octal && c >= '0' && c <= '7';
        if (octal) {
            out += char(digits.toInt(nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::optional<MountRecord> parseMountInfoLine(const QByteArray& line) {
    const QList<QByteArray> f = line.trimmed().split(' ');
    const qsizetype dash = f.indexOf("-");
    // Six fixed fields, 0 to 5, come before the separator, and type and source must follow it.
    if (dash < 6 || dash + 2 >= f.size()) return std::nullopt;
    MountRecord m;
    const QList<QByteArray> numbers = f[2].split(':');
    if (numbers.size() == 2) {
        m.major = numbers[0].toUInt();
        m.minor = numbers[1].toUInt();
    }
    // Unescaped only after the split, or a space in a path would break the field in two.
    m.root = unescaped(f[3]);
    m.mountPoint = unescaped(f[4]);
    m.fileSystem = QString::fromLatin1(f[dash + 1]);
    m.source = unescaped(f[dash + 2]);
    m.options = f[5].split(',');
    if (dash + 3 < f.size()) m.options += f[dash + 3].split(',');
    m.readOnly = m.options.contains("ro");
    return m;
}

QList<MountRecord> parseMountInfo(const QByteArray& table) {
    QList<MountRecord> mounts;
    for (const QByteArray& line : table.split('\n'))
        if (std::optional<MountRecord> m = parseMountInfoLine(line)) mounts << *m;
    return mounts;
}

QByteArray readMountTable(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MountTableWatcher::MountTableWatcher(const QByteArray& table, QObject* parent) : QObject(parent) {
    m_fd = ::open(table.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return;
    // The kernel reports a change as POLLPRI (with POLLERR), which Qt calls an exception.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MountTableWatcher::changed);
}

MountTableWatcher::~MountTableWatcher() {
    // The notifier goes before its descriptor closes, so Qt does not watch a closed or reused
    // number.
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}
