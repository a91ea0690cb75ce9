#include "wipe/wipe_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/alert.h"
#include "preferences/domain_store.h"
#include "vornex/wipe.h"

namespace {

const QString kDomain = QStringLiteral("com.vornexsoft.temp");

void saveRecord(const char* path, const char* name) {
    const QString key = QString::fromUtf8(name);
    const QString value = QFile::decodeName(path);
    DomainStore(kDomain).update([&](QVariantMap& m) { m.insert(key, value); });
}

void deleteRecord(const char* name) {
    DomainStore store(kDomain);
    if (!QFileInfo::exists(store.filePath())) return;
    const QString key = QString::fromUtf8(name);
    store.update([&](QVariantMap& m) { m.remove(key); });
}

// A record is plain text in the user's folder: whatever it says, only a fill file goes.
bool isFillFile(const QByteArray& path) {
    static const QRegularExpression pattern(QStringLiteral("^_temp[0-9a-f]{8}\\.vorx$"));
    struct stat st;
    return pattern.match(QFileInfo(QFile::decodeName(path)).fileName()).hasMatch() &&
           lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void installWipeRecordHandlers() {
    SetWipeRecordHandlers(saveRecord, deleteRecord);
}

void FindOldFile(const char* name) {
    DomainStore store(kDomain);
    const QString key = QString::fromUtf8(name);
    const QVariantMap record = store.read();
    if (!record.contains(key)) return;
    const QString path = record.value(key).toString();

    const int answer =
        showAlert(QStringLiteral("%1 did not close correctly.").arg(key),
                  QStringLiteral("Do you want to remove temporary file\n%1?").arg(path),
                  QStringLiteral("Yes"), QStringLiteral("No"));
    if (answer == 1) {
        const QByteArray native = QFile::encodeName(path);
        if (isFillFile(native)) unlink(native.constData());
    }
    store.update([&](QVariantMap& m) { m.remove(key); });
}
