#include "sentry/auto_crypt.h"

#include "dialogs/auto_dialogs.h"
#include "dialogs/clock.h"
#include "files/path_text.h"
#include "operations/decrypt.h"
#include "operations/encrypt.h"
#include "operations/op_support.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "sentry/agent_views.h"
#include "sentry/main_thread.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_tasks.h"
#include "sentry/task_context.h"
#include "vornex/sdk.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <ctime>
#include <sys/stat.h>

const QString kSentryDomain = QStringLiteral("com.vornexsoft.sentry");
const QString kAutoArchiveKey = QStringLiteral("AutoArchive");

namespace {

QByteArray homeFolder() {
    return QFile::encodeName(QDir::homePath());
}

bool exists(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

AgentViews* agentViews() {
    return dynamic_cast<AgentViews*>(&ViewFactory::current());
}

// "arc_20060301_180512.vxa" in the home folder, at the local time of the dialog clock.
QByteArray archiveName() {
    const time_t now = time_t(DialogClock::current().seconds());
    tm local{};
    localtime_r(&now, &local);
    char name[64];
    strftime(name, sizeof name, "/arc_%Y%m%d_%H%M%S.vxa", &local);
    return homeFolder() + name;
}

void recordArchive(const QByteArray& archive) {
    DomainStore store(kSentryDomain);
    const QByteArray older = pendingAutoArchive();
    if (!older.isEmpty() && older != archive && exists(older))
        WriteToLog("An older automatic archive is still waiting to be decrypted: \"%s\"",
                   older.constData());
    store.update([&archive](QVariantMap& values) {
        values.insert(kAutoArchiveKey, QFile::decodeName(archive));
    });
}

void logAutoCryptOutcome(int32_t code, const char* otherwise) {
    if (code == 0)
        WriteToLog("(Successful)");
    else if (code == 13)
        WriteToLog("(Cancelled: %s)", otherwise);
    else
        WriteToLog("(Unsuccessful: %s; %s)", GetErrorText(code), otherwise);
}

void forgetArchive() {
    DomainStore(kSentryDomain).update([](QVariantMap& values) { values.remove(kAutoArchiveKey); });
}

} // namespace

QByteArray pendingAutoArchive() {
    const QVariant value = DomainStore(kSentryDomain).read().value(kAutoArchiveKey);
    return value.typeId() == QMetaType::QString ? QFile::encodeName(value.toString())
                                                : QByteArray();
}

bool SentryPrompts::encryptionPassphrase(char* buffer, bool* deleteAfter) {
    *deleteAfter = true;
    AutoEncryptDialog* dialog = m_dialogs.encrypt;
    if (dialog == nullptr) return false;
    return mainthread::call([dialog, buffer] {
               dialog->setPswdPtr(buffer);
               return dialog->run();
           }) == 0;
}

bool SentryPrompts::decryptionPassphrase(char* buffer, bool* deleteAfter, bool* allItems) {
    *deleteAfter = true;
    *allItems = true;
    AutoDecryptDialog* dialog = m_dialogs.decrypt;
    if (dialog == nullptr) return false;
    return mainthread::call([dialog, buffer] {
               dialog->setPswdPtr(buffer);
               return dialog->run();
           }) == 0;
}

int SentryPrompts::overwrite(const char* path, char* newPath, bool decrypting) {
    AutoOverwriteDialog* dialog =
        decrypting ? m_dialogs.overwriteDecrypt : m_dialogs.overwriteEncrypt;
    if (dialog == nullptr) return 0;
    m_progress.setErrorPanelVisable(true);
    const int answer = mainthread::call([dialog, path, newPath] {
        dialog->setFilename(path);
        const int result = dialog->run();
        if (result != 0 && !dialog->getFilename(newPath)) return 0;
        return result;
    });
    m_progress.setErrorPanelVisable(false);
    return answer == 1 || answer == 2 ? answer : 0;
}

PathList autoCryptItemsPresent() {
    Preferences& prefs = *Preferences::preferencesWithDomainName(kVornexDomain);
    PathList present;
    for (const QVariant& entry : prefs.getArray(QStringLiteral("acFiles"), {})) {
        if (entry.typeId() != QMetaType::QString) continue;
        const QByteArray item = QFile::encodeName(entry.toString());
        if (item.startsWith('/') && exists(item)) present << item;
    }
    return present;
}

namespace {
const QString kNotDoneKey = QStringLiteral("AutoEncryptNotDone");
} // namespace

void noteAutoEncryptNotDone(int itemCount) {
    WriteToLog("Automatic encryption was not done: no display could be opened to ask for the "
               "passphrase. %d listed items stay unencrypted.",
               itemCount);
    const time_t now = time_t(DialogClock::current().seconds());
    tm local{};
    localtime_r(&now, &local);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    DomainStore(kSentryDomain).update([&](QVariantMap& values) {
        values.insert(kNotDoneKey,
                      QStringLiteral("%1|%2").arg(QString::fromLatin1(when)).arg(itemCount));
    });
}

QString takeAutoEncryptNotDone() {
    DomainStore store(kSentryDomain);
    if (!store.read().contains(kNotDoneKey)) return QString();
    QString value;
    store.update([&value](QVariantMap& values) { value = values.take(kNotDoneKey).toString(); });
    if (value.isEmpty()) return QString();
    const QString when = value.section('|', 0, 0);
    const QString count = value.section('|', 1, 1);
    return QStringLiteral("Your files were not encrypted at the log-out of %1: no display could "
                          "be opened to ask for the passphrase, so the %2 listed items stayed "
                          "unencrypted.")
        .arg(when, count);
}

int32_t autoEncrypt(TaskContext& context, const AutoCryptDialogs& dialogs) {
    Preferences& prefs = *Preferences::preferencesWithDomainName(kVornexDomain);
    const PathList present = autoCryptItemsPresent();
    if (present.isEmpty()) return 0;

    context.arcname = archiveName();
    SentryPrompts prompts(dialogs, context.progress);
    EncryptOptions options;
    options.algorithm = prefs.getInt(QStringLiteral("eAlgorithm"), -1);
    options.overwrite = prefs.getBool(QStringLiteral("eOverwrite"), false);
    options.deleteAfter = true;
    options.archivePath = context.arcname;
    options.fullPaths = true;
    options.indexFolder = homeFolder();
    options.prompts = &prompts;
    options.archiveWritten = [&context](const QByteArray& archive) {
        context.arcname = archive;
        recordArchive(archive);
    };
    AgentViews::OpeningText opening(agentViews(), QStringLiteral("Encrypting..."));
    const OperationOutcome outcome = encryptFiles(present, options);
    context.progress.pressCancel();
    const int32_t code = sentry::codeOf(outcome);
    WriteToLog("Automatic encryption of %d listed items into \"%s\":", int(present.size()),
               context.arcname.constData());
    logAutoCryptOutcome(code, "the listed items stay as they are");
    return code;
}

void autoDecryptAbortMessage(TaskContext& context) {
    context.progress.pressCancel();
    PostErrorUserNotification(
        &context.progress,
        QStringLiteral("The automatic decryption was cancelled, or Vornex Sentry could not "
                       "decrypt your archive. It tries again the next time you log in.\n\nTo "
                       "decrypt it yourself, open the archive:\n\"%1\"")
            .arg(displayPath(context.arcname)));
}

int32_t autoDecrypt(TaskContext& context, const AutoCryptDialogs& dialogs) {
    const QByteArray archive = pendingAutoArchive();
    if (archive.isEmpty()) return 0;
    context.arcname = archive;
    Preferences& prefs = *Preferences::preferencesWithDomainName(kVornexDomain);
    SentryPrompts prompts(dialogs, context.progress);
    DecryptOptions options;
    const qsizetype slash = archive.lastIndexOf('/');
    options.destination = slash <= 0 ? QByteArray("/") : archive.left(slash + 1);
    options.overwrite = prefs.getBool(QStringLiteral("eOverwrite"), false);
    options.deleteAfter = true;
    options.allItems = true;
    options.restoreAbsolute = true;
    options.prompts = &prompts;
    bool extracted = false;
    options.extracted = [&extracted] {
        extracted = true;
        forgetArchive();
    };
    AgentViews::OpeningText opening(agentViews(), QStringLiteral("Decrypting..."));
    const OperationOutcome outcome = decryptFile(archive, options);
    const int32_t code = sentry::codeOf(outcome);
    WriteToLog("Automatic decryption of \"%s\":", archive.constData());
    logAutoCryptOutcome(code, "it is tried again at the next log-in");
    if (!extracted) {
        autoDecryptAbortMessage(context);
        return code;
    }
    context.progress.pressCancel();
    return code;
}
