#include "preferences/domain_store.h"

#include "preferences/domain_damage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class FileState { Missing, Valid, Damaged };

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What a damaged file holds and why it is damaged; bytes only when it could be read.
struct Found {
    QByteArray bytes;
    bool readable = false;
    QString reason;
};

FileState load(const QString& path, QJsonObject* out, Found* found = nullptr) {
    Found unused;
    if (!found) found = &unused;
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileState::Missing;
        found->reason = QString::fromLocal8Bit(std::strerror(errno));
        return FileState::Damaged;
    }
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            found->reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return FileState::Damaged;
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        found->bytes = bytes;
        found->readable = true;
        found->reason = bytes.trimmed().isEmpty() ? QStringLiteral("it is empty")
                        : error.error != QJsonParseError::NoError
                            ? QStringLiteral("%1 at byte %2")
                                  .arg(error.errorString().toLower())
                                  .arg(error.offset)
                            : QStringLiteral("it holds no JSON object");
        return FileState::Damaged;
    }
    *out = doc.object();
    return FileState::Valid;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

bool syncFolder(const QString& dir) {
    const int fd = openRetrying(QFile::encodeName(dir), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Exclusive flock on the domain's lock file for the lifetime of the object. The lock file is
// never deleted: removing it would let two writers lock two different files.
class DomainLock {
  public:
    explicit DomainLock(const QString& path) {
        m_fd = openRetrying(QFile::encodeName(path), O_RDWR | O_CREAT, 0600);
        if (m_fd < 0) return;
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~DomainLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

QString tempPrefix(const QString& domain) {
    return QStringLiteral(".") + domain + ".json.";
}

// Temporary files of writers that died before their rename. Only called under the lock, when
// no other writer of this domain can own one.
void removeStaleTemporaries(const QString& dir, const QString& domain) {
    const QByteArray prefix = QFile::encodeName(tempPrefix(domain));
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const size_t len = strlen(e->d_name);
        if (len == size_t(prefix.size()) + 6 &&
            strncmp(e->d_name, prefix.constData(), size_t(prefix.size())) == 0)
            ::unlinkat(dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

QString asideName(const QString& path, int i) {
    return i == 0 ? path + ".bad" : path + ".bad." + QString::number(i);
}

// A copy of a damaged file's bytes beside it, at the first free ".bad" name, unless one of
// those holds them already. Empty when none could be written.
QString keepCopy(const QString& path, const QByteArray& bytes) {
    for (int i = 0; i < 1000; ++i) {
        const QString to = asideName(path, i);
        const QByteArray target = QFile::encodeName(to);
        const int fd = openRetrying(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return QString();
            QFile existing(to);
            if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) &&
                existing.readAll() == bytes)
                return to;
            continue;
        }
        bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok) return to;
        ::unlink(target.constData());
        return QString();
    }
    return QString();
}

// Moves a damaged domain file out of the way before it is replaced or removed: a file whose
// bytes are kept already is simply replaced; anything else is renamed to the first free ".bad"
// name.
bool keepAside(const QString& path, const Found& found) {
    if (found.readable && !keepCopy(path, found.bytes).isEmpty()) return true;
    const QByteArray from = QFile::encodeName(path);
    for (int i = 0; i < 1000; ++i) {
        const QByteArray target = QFile::encodeName(asideName(path, i));
        struct stat st;
        if (::lstat(target.constData(), &st) == 0) continue;
        return ::rename(from.constData(), target.constData()) == 0;
    }
    return false;
}

bool writeAtomically(const QString& dir, const QString& domain, const QString& path,
                     const QVariantMap& values) {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Indented);
    QByteArray temp = QFile::encodeName(dir + "/" + tempPrefix(domain) + "XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, json) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    return syncFolder(dir);
}

// Says what a read found: a damaged file gets its copy now, so that whoever is told of it
// is told where the copy is.
void noteFound(const QString& domain, const QString& dir, const QString& path, FileState state,
               const Found& found) {
    if (state != FileState::Damaged) {
        noteDomainState(domain, std::nullopt);
        return;
    }
    DomainDamage damage{domain, path, QString(), found.reason};
    if (found.readable && QDir().mkpath(dir)) {
        DomainLock lock(path + ".lock");
        if (lock.held()) damage.keptCopy = keepCopy(path, found.bytes);
    }
    noteDomainState(domain, damage);
}

bool validDomainName(const QString& domain) {
    return !domain.isEmpty() && !domain.startsWith('.') && !domain.contains('/') &&
           !domain.contains(QChar(0));
}

} // namespace

QString DomainStore::directory() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return QDir::cleanPath(base + "/vornex");
}

DomainStore::DomainStore(const QString& domain) : m_domain(domain) {
    if (!validDomainName(domain)) return;
    m_dir = directory();
    m_path = m_dir + "/" + domain + ".json";
}

QVariantMap DomainStore::read() const {
    if (m_path.isEmpty()) return {};
    QJsonObject object;
    Found found;
    const FileState state = load(m_path, &object, &found);
    noteFound(m_domain, m_dir, m_path, state, found);
    if (state != FileState::Valid) return {};
    return object.toVariantMap();
}

bool DomainStore::update(const std::function<void(QVariantMap&)>& edit) {
    if (m_path.isEmpty()) return false;
    if (!QDir().mkpath(m_dir)) return false;
    QJsonObject object;
    Found found;
    FileState state;
    {
        DomainLock lock(m_path + ".lock");
        if (!lock.held()) return false;
        removeStaleTemporaries(m_dir, m_domain);
        state = load(m_path, &object, &found);
        if (state != FileState::Damaged) {
            QVariantMap values = state == FileState::Valid ? object.toVariantMap() : QVariantMap();
            if (edit) edit(values);
            const bool written = writeAtomically(m_dir, m_domain, m_path, values);
            noteDomainState(m_domain, std::nullopt);
            return written;
        }
    }
    // Told before it is replaced, with the copy it leaves.
    noteFound(m_domain, m_dir, m_path, state, found);
    DomainLock lock(m_path + ".lock");
    if (!lock.held()) return false;
    state = load(m_path, &object, &found);
    if (state == FileState::Damaged && !keepAside(m_path, found)) return false;
    QVariantMap values = state == FileState::Valid     ? object.toVariantMap()
                         : state == FileState::Damaged ? m_damagedBase
                                                       : QVariantMap();
    if (edit) edit(values);
    const bool written = writeAtomically(m_dir, m_domain, m_path, values);
    if (written) noteDomainState(m_domain, std::nullopt);
    return written;
}

bool DomainStore::replace(const QVariantMap& values) {
    return update([&values](QVariantMap& stored) { stored = values; });
}

bool DomainStore::remove() {
    if (m_path.isEmpty()) return false;
    if (!QDir(m_dir).exists()) return true;
    DomainLock lock(m_path + ".lock");
    if (!lock.held()) return false;
    removeStaleTemporaries(m_dir, m_domain);
    QJsonObject object;
    Found found;
    switch (load(m_path, &object, &found)) {
    case FileState::Missing:
        return true;
    case FileState::Damaged:
        // Its bytes are kept (copied, or the file renamed): what is left at the name goes.
        if (!keepAside(m_path, found)) return false;
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) return false;
        break;
    case FileState::Valid:
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) return false;
        break;
    }
    noteDomainState(m_domain, std::nullopt);
    return syncFolder(m_dir);
}
