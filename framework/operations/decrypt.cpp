#include "operations/decrypt.h"

#include "dialogs/alert.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "files/ftree.h"
#include "files/path_text.h"
#include "operations/engine_guard.h"
#include "operations/list.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "secure/secure_buffer.h"
#include "vornex/archive.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

const QString kRestoreAbsoluteTitle =
    QStringLiteral("This archive restores its files at absolute paths.");
const QString kArchiveKeptTitle = QStringLiteral("The archive was kept");

namespace {

// Where the newer-version message sends the user.
const QString kProductSite = QStringLiteral("https://www.vornexsoft.com/");

// The name index of an archive stored under full paths gives absolute names: those are taken
// too (the caller agreed to restore in place), but never one that climbs with "..".
int32_t absoluteOutFnCallback(const char* archiveName, char* out, void* cookie) {
    const dict* map = static_cast<const dict*>(cookie);
    if (!archiveName || !out || !map) return 0;
    QByteArray key(archiveName);
    key.replace('/', '\\');
    const char* value = dict_lookup(map, key.constData());
    if (!value || value[0] != '/') return DecryptOutFnCallback(archiveName, out, cookie);
    const QByteArray mapped(value);
    if (mapped.size() >= kItemPathBuffer) return 0;
    for (const QByteArray& part : mapped.split('/'))
        if (part == "..") return 0;
    std::memcpy(out, mapped.constData(), size_t(mapped.size()) + 1);
    return 1;
}

// One call of decryptFile, or of listArchive, which opens an archive the same way; the engine's
// callbacks reach it through their cookie.
class DecryptJob {
  public:
    DecryptJob(const QByteArray& path, const DecryptOptions& options)
        : m_path(path), m_options(options),
          m_prompts(options.prompts ? *options.prompts : OperationPrompts::interactive()) {}
    // Listing: the index file goes into a folder of our own, nothing is extracted.
    DecryptJob(const QByteArray& path, QList<ArchiveMember>* members)
        : m_path(path), m_prompts(OperationPrompts::interactive()), m_members(members) {
        m_scratch.emplace();
        m_options.destination = QFile::encodeName(m_scratch->path());
    }
    ~DecryptJob() { closeReader(); }
    DecryptJob(const DecryptJob&) = delete;
    DecryptJob& operator=(const DecryptJob&) = delete;

    OperationOutcome run();
    OperationOutcome list();
    int32_t overwrite(const char* path, char* newPath);
    int32_t version(int32_t kind, int32_t version);

  private:
    OperationOutcome open();
    OperationOutcome listFirst();
    bool chooseDestination();
    bool confirmMarker();
    int32_t openArchive();
    bool agreeToAbsoluteNames();
    bool askPassphrase();
    int32_t setKey(QString* failedStep);
    int32_t loadNameMap();
    void installNameMap();
    bool reportIfEmpty();
    int32_t extractEverything();
    bool pickMembers(PathList& names);
    void withContents(PathList& names) const;
    void openProgress();
    void deleteArchive(OperationOutcome& outcome);

    void closeReader();
    OperationOutcome failed(const QString& title, int32_t code);
    OperationOutcome end(OperationOutcome outcome);

    QByteArray m_path;
    DecryptOptions m_options;
    OperationPrompts& m_prompts;
    QByteArray m_destination;
    bool m_yesToAll = false;
    // The version callback turned down an archive the reader cannot decrypt (as opposed to the
    // user declining to try).
    bool m_versionRefused = false;
    // The missing marker was asked about before the archive was opened.
    bool m_markerAnswered = false;
    bool m_deleteAfter = false;
    bool m_allItems = false;
    bool m_readerOpen = false;
    bool m_mapLive = false;
    // Names of the index file that came after their members (see extractEverything).
    bool m_namesLate = false;
    // The archive as it was when the reader opened it: only that file is deleted afterwards.
    VxFileIdentity m_archiveIdentity{};
    bool m_archiveIdentified = false;
    dict m_map{};
    std::optional<ops::EngineSession> m_engine;
    SecureBuffer m_passphrase = SecureBuffer::passphraseBlock();
    std::unique_ptr<ProgressDialog> m_window;
    QList<ArchiveMember>* m_members = nullptr;
    std::optional<QTemporaryDir> m_scratch;
};

// 2. The archive's folder, or the one asked for; never the archive itself.
bool DecryptJob::chooseDestination() {
    QByteArray destination = m_options.destination;
    if (destination.isEmpty()) {
        const qsizetype slash = m_path.lastIndexOf('/');
        destination = slash <= 0 ? QByteArray("/") : m_path.left(slash);
    }
    if (!destination.endsWith('/')) destination += '/';
    m_destination = destination;
    const QByteArray bare = destination.size() > 1 ? destination.chopped(1) : destination;
    if (bare == m_path || ops::sameObject(bare, m_path)) {
        showAlert(QStringLiteral("Failed opening archive"),
                  displayPath(bare) + QStringLiteral("\nThe destination folder is the archive "
                                                     "itself."));
        return false;
    }
    return true;
}

// A file that is not an archive is said to be one first, before any question about its version
// or its passphrase. False when the user does not want to try anyway.
bool DecryptJob::confirmMarker() {
    char header[VX_ARCHIVE_HEADER_SIZE] = {};
    const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true; // the reader says why
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true; // a pipe, socket or device: the reader names what it is
    }
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    if (n >= 23 && std::memcmp(header + 20, "VNX", 3) == 0) return true;
    const bool tryAnyway = version(1, n > 0 ? uint8_t(header[0]) : 0) == 1;
    m_markerAnswered = true;
    return tryAnyway;
}

// 3. The header supplies algorithm, modes and flags.
int32_t DecryptJob::openArchive() {
    m_readerOpen = true;
    struct stat st;
    m_archiveIdentified = ::lstat(m_path.constData(), &st) == 0;
    if (m_archiveIdentified) m_archiveIdentity = fileIdentityOf(st);
    ops::beginEngineStep();
    return ArchiveReadInit(m_path.constData(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           m_destination.constData(), uint32_t(m_destination.size()), 0, 1);
}

// Names stored with full paths would be written outside the destination: only with the user's
// agreement.
bool DecryptJob::agreeToAbsoluteNames() {
    if (ArchiveRelativePaths()) return true;
    const bool agreed =
        m_options.restoreAbsolute ||
        showAlert(kRestoreAbsoluteTitle,
                  QStringLiteral("Its members were stored with their full paths and will be "
                                 "written there, not into \"%1\", replacing files of the same "
                                 "names.\nDo you want to restore them at those paths?")
                      .arg(displayPath(m_destination)),
                  QStringLiteral("Restore"), QStringLiteral("Cancel")) == 1;
    if (agreed) ArchiveAllowAbsolutePaths(1);
    return agreed;
}

// 4, 5. The passphrase and the two boxes; the delete box is remembered when the user asked for
// that (a flag is for this run).
bool DecryptJob::askPassphrase() {
    if (m_members) {
        std::unique_ptr<DecryptTextDialog> dialog =
            m_passphrase ? DecryptTextDialog::decryptTextDialogWithPswd(m_passphrase.data())
                         : nullptr;
        return dialog && dialog->run() == 0;
    }
    bool deleteBox = false, allBox = false;
    if (!m_passphrase || !m_prompts.decryptionPassphrase(m_passphrase.data(), &deleteBox, &allBox))
        return false;
    m_deleteAfter = m_options.deleteAfter.value_or(deleteBox);
    m_allItems = m_options.allItems.value_or(allBox);
    Preferences& p = ops::prefs();
    if (!m_options.deleteAfter && p.getBool(QStringLiteral("dRemember"), false))
        p.setBool(m_deleteAfter, QStringLiteral("dDelete"));
    return true;
}

// 6, 7. The passphrase against the check, then as the key; the block goes whatever the result.
int32_t DecryptJob::setKey(QString* failedStep) {
    *failedStep = QStringLiteral("Wrong passphrase");
    int32_t r = ArchiveKeyIsValid(m_passphrase.data(), m_passphrase.textLength());
    if (r == 0) {
        *failedStep = QStringLiteral("Failed setting the passphrase");
        r = ArchiveSetPasskey(m_passphrase.data(), m_passphrase.textLength());
    }
    m_passphrase.release();
    return r;
}

// 8, 9. The index file restores names that hold backslashes. Finding it lists the archive
// (without index, a reading of every member): only for a listing or a choice of members.
int32_t DecryptJob::loadNameMap() {
    if (m_options.listings) ++*m_options.listings;
    dict_init(&m_map, 1);
    m_mapLive = true;
    DecryptAuxCookie auxCookie{&m_map, m_destination.constData()};
    SetAuxFileCallback(DecryptAuxFnCallback, &auxCookie);
    const int32_t r = ArchiveExtractAllAux();
    SetAuxFileCallback(nullptr, nullptr);
    if (r != 0) return r;
    installNameMap();
    ArchiveRefreshFilenames();
    return 0;
}

void DecryptJob::installNameMap() {
    const bool absolute = m_options.restoreAbsolute && !ArchiveRelativePaths();
    SetOutFilenameCallback(absolute ? absoluteOutFnCallback : DecryptOutFnCallback, &m_map);
}

// 10. Nothing in it.
bool DecryptJob::reportIfEmpty() {
    if (ArchiveNumFiles() >= 1) return false;
    closeReader();
    showAlert(QStringLiteral("Encrypted archive is empty, possibly the file has been "
                             "corrupted."),
              QStringLiteral("If you have downloaded this file, you should try downloading "
                             "it again."));
    return true;
}

// 11b. Everything, in one reading of an archive without index: the index file comes last, and
// only the members whose names it may change wait for it. It changes only names where a
// backslash became "_" (first-level folders of an archive of full paths may take another
// character there: all of those wait).
int32_t DecryptJob::extractEverything() {
    dict_init(&m_map, 1);
    m_mapLive = true;
    DecryptAuxCookie auxCookie{&m_map, m_destination.constData()};
    SetAuxFileCallback(DecryptAuxFnCallback, &auxCookie);
    installNameMap(); // empty until the index file is read
    auto mayBeRenamed = [](const char* name, void*) -> int32_t {
        return std::strchr(name, '_') != nullptr ? 1 : 0;
    };
    VxExtractAllOptions once{nullptr, nullptr, 0, 0};
    if (ArchiveRelativePaths()) once.waits = mayBeRenamed;
    const int32_t r = ArchiveExtractAllOnce(&once);
    SetAuxFileCallback(nullptr, nullptr);
    // An index file of another program may change other names: those members came out
    // before it was read, under their stored names.
    const bool readInOrder = !ArchiveRandomAccess();
    for (int32_t i = 0; readInOrder && once.waits && i < m_map.count; ++i)
        if (!mayBeRenamed(m_map.entries[i].key, nullptr)) m_namesLate = true;
    return r;
}

// 11a. The member list: every name once (a resource fork goes with its data fork).
bool DecryptJob::pickMembers(PathList& names) {
    const int32_t count = ArchiveNumFiles();
    for (int32_t i = 0; i < count; ++i) {
        if (ArchiveOptions(i) & VX_ENTRY_AUX) continue;
        const char* name = ArchiveFilename(i);
        if (!name) continue;
        names << QByteArray(name);
        if (ArchiveGetFilenameIndexRes(name) >= 0) ++i;
    }
    std::unique_ptr<DecryptFileListDialog> list =
        DecryptFileListDialog::decryptFileListDialog(names);
    if (!list || list->run() != 0) return false;
    list->removeNonSelectedFiles();
    withContents(names);
    return true;
}

// A folder chosen from the list brings everything inside it, in archive order.
void DecryptJob::withContents(PathList& names) const {
    PathList folders;
    for (const QByteArray& name : names)
        if (ArchiveGetFilenameIndexFolder(name.constData()) >= 0) folders << name + '/';
    if (folders.isEmpty()) return;
    const int32_t count = ArchiveNumFiles();
    for (int32_t i = 0; i < count; ++i) {
        if (ArchiveOptions(i) & (VX_ENTRY_AUX | VX_ENTRY_RESOURCE)) continue;
        const QByteArray name(ArchiveFilename(i) ? ArchiveFilename(i) : "");
        if (names.contains(name)) continue;
        for (const QByteArray& folder : folders)
            if (name.startsWith(folder)) {
                names << name;
                break;
            }
    }
}

void DecryptJob::openProgress() {
    m_window = m_prompts.progressWindow(QStringLiteral("Vornex Decrypt Progress"),
                                        QStringLiteral("Decrypting"));
    m_window->initRun();
    SetProgressCallback(DecryptProgressCallback, m_window.get());
    SetContinueCallback(DecryptContinueCallback, m_window.get());
}

// 12. The archive goes only when every member came back.
void DecryptJob::deleteArchive(OperationOutcome& outcome) {
    if (!m_allItems) {
        const QString why = QStringLiteral("\"%1\" still holds members that were not extracted.")
                                .arg(displayPath(m_path));
        showAlert(kArchiveKeptTitle, why);
        // Asked to delete it and it stays: the run is not complete.
        outcome.leftOut << LeftOutItem{m_path, QStringLiteral("it still holds members that "
                                                              "were not extracted; kept")};
        ++outcome.skipped;
        return;
    }
    if (!ops::confirmDestruction({m_path})) {
        outcome.notes << QStringLiteral("The archive was kept.");
        return;
    }
    SetProgressCallback(DeleteAfterDecryptProgressCallback, m_window.get());
    m_window->setTitle(QStringLiteral("Vornex Secure Delete Progress"));
    m_window->setPrompt(QStringLiteral("Secure Deleting"));
    DestroyOptions options;
    if (m_archiveIdentified) options.namedIdentity = &m_archiveIdentity;
    ops::secureDeleteItems({m_path}, outcome, options);
}

void DecryptJob::closeReader() {
    if (m_mapLive) dict_free(&m_map);
    m_mapLive = false;
    if (m_readerOpen) ArchiveKill();
    m_readerOpen = false;
}

OperationOutcome DecryptJob::end(OperationOutcome outcome) {
    closeReader();
    m_passphrase.release();
    if (m_window) m_window->stopRun();
    m_window.reset();
    m_engine.reset();
    return outcome;
}

OperationOutcome DecryptJob::failed(const QString& title, int32_t code) {
    closeReader();
    if (code != kVxErrCancelled)
        showAlert(title, displayPath(m_path) + '\n' + ops::engineFailureText(code));
    return end(outcomeOfCode(code));
}

// 1 to 10: the archive open, its key set and its names as they will be restored. A Done outcome
// means: go on.
OperationOutcome DecryptJob::open() {
    // 1. Preparation.
    m_engine.emplace();
    SetOverwriteCallback(DecryptOverwriteCallback, this);
    SetVersionCallback(DecryptVersionCallback, this);
    if (!chooseDestination()) return end(failedOutcome());
    if (!confirmMarker()) return end(cancelledOutcome());

    if (const int32_t r = openArchive(); r != 0) {
        if (r == kVxErrNewerVersion && !m_versionRefused) return end(cancelledOutcome());
        if (r == kVxErrNewerVersion) return end(outcomeOfCode(r));
        return failed(QStringLiteral("Failed opening archive"), r);
    }
    if (!m_members && !agreeToAbsoluteNames()) return end(cancelledOutcome());
    if (!askPassphrase()) return end(cancelledOutcome());
    QString failedStep;
    if (const int32_t r = setKey(&failedStep); r != 0) return failed(failedStep, r);
    return OperationOutcome();
}

// 8 to 10 before a listing or a choice of members.
OperationOutcome DecryptJob::listFirst() {
    if (const int32_t r = loadNameMap(); r != 0)
        return failed(QStringLiteral("Error extracting aux file"), r);
    if (reportIfEmpty()) return end(failedOutcome());
    return OperationOutcome();
}

OperationOutcome DecryptJob::list() {
    if (!m_scratch->isValid()) {
        showAlert(QStringLiteral("Failed opening archive"),
                  QStringLiteral("No temporary folder could be made."));
        return failedOutcome();
    }
    if (const OperationOutcome opened = open(); opened.status != OperationStatus::Done)
        return opened;
    if (const OperationOutcome listed = listFirst(); listed.status != OperationStatus::Done)
        return listed;
    const int32_t count = ArchiveNumFiles();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t options = ArchiveOptions(i);
        if (options & (VX_ENTRY_AUX | VX_ENTRY_RESOURCE)) continue;
        const char* name = ArchiveFilename(i);
        if (!name) continue;
        *m_members << ArchiveMember{QByteArray(name), (options & VX_ENTRY_FOLDER) != 0,
                                    ArchiveFileLength(i), ArchiveModificationDate(i)};
    }
    return end(OperationOutcome());
}

OperationOutcome DecryptJob::run() {
    if (const OperationOutcome opened = open(); opened.status != OperationStatus::Done)
        return opened;

    // 11. Extract.
    if (!m_allItems) {
        if (const OperationOutcome listed = listFirst(); listed.status != OperationStatus::Done)
            return listed;
        PathList names;
        if (!pickMembers(names)) return end(cancelledOutcome());
        openProgress();
        ops::beginEngineStep();
        for (const QByteArray& name : names)
            if (const int32_t r = ArchiveExtractFilename(name.constData()); r != 0)
                return failed(QStringLiteral("Error extracting files"), r);
    } else {
        openProgress();
        ops::beginEngineStep();
        if (const int32_t r = extractEverything(); r != 0)
            return failed(QStringLiteral("Error extracting files"), r);
        if (reportIfEmpty()) return end(failedOutcome());
    }

    // 12. Success; the archive goes when the user asked for that, and only when every member
    // came back as it is.
    OperationOutcome outcome;
    for (int32_t i = 0; i < ArchiveLeftOutCount(); ++i)
        outcome.leftOut << LeftOutItem{QByteArray(ArchiveLeftOutName(i)),
                                       QString::fromUtf8(ArchiveLeftOutReason(i))};
    outcome.skipped = int(outcome.leftOut.size());
    if (m_namesLate)
        outcome.notes << QStringLiteral("Some members kept their names as stored: the archive's "
                                        "name index, read last, renamed them in a way this "
                                        "version does not expect.");
    closeReader();
    if (m_allItems && m_options.extracted) m_options.extracted();
    if (m_deleteAfter && outcome.skipped > 0)
        outcome.notes << QStringLiteral("The archive was kept: some members could not be "
                                        "restored as they are.");
    else if (m_deleteAfter)
        deleteArchive(outcome);
    return end(outcome);
}

int32_t DecryptJob::overwrite(const char* path, char* newPath) {
    const bool overwrite =
        m_options.overwrite.value_or(ops::prefs().getBool(QStringLiteral("dOverwrite"), false));
    if (overwrite || m_yesToAll) return ops::copyPath(path, newPath) ? 1 : 0;
    const int answer = m_prompts.overwrite(path, newPath, true);
    if (answer == 2) m_yesToAll = true;
    return answer == 0 ? 0 : 1;
}

int32_t DecryptJob::version(int32_t kind, int32_t version) {
    const QString title = QStringLiteral("Vornex Decrypt");
    if (kind == 1 && m_markerAnswered) return 1;
    if (kind == 1)
        return showAlert(title,
                         QStringLiteral("The file \"%1\" does not have the 'VNX' marker tags and "
                                        "was most likely not created with Vornex.\n\nWould you "
                                        "like to try to decrypt the file anyway?")
                             .arg(displayPath(m_path)),
                         QStringLiteral("OK"), QStringLiteral("Cancel")) == 1
                   ? 1
                   : 0;
    if (kind == 2 && version < 8) {
        showCriticalAlert(
            title, QStringLiteral("This file was created with a version of Vornex less than "
                                  "Vornex 2.0. Vornex 2.21 and upward do not support decryption "
                                  "of pre-2.0 archives. You should re-install an older version "
                                  "of Vornex and use that to decrypt these files."));
        m_versionRefused = true;
        return 0;
    }
    if (kind == 2)
        return showAlert(title,
                         QStringLiteral("This file was created with a newer version of Vornex. "
                                        "Some or all of the encrypted archive may not decrypt "
                                        "correctly. You should download the new version of "
                                        "Vornex from:\n\t") +
                             kProductSite +
                             QStringLiteral("\n\nWould you like to try to decrypt the file "
                                            "anyway?"),
                         QStringLiteral("OK"), QStringLiteral("Cancel")) == 1
                   ? 1
                   : 0;
    return 0;
}

} // namespace

OperationOutcome listArchive(const QByteArray& path, QList<ArchiveMember>& members) {
    EngineGuard guard;
    if (!guard.held()) return EngineGuard::refuseBusy(), failedOutcome();
    DecryptJob job(path, &members);
    return job.list();
}

OperationOutcome decryptFile(const QByteArray& path, const DecryptOptions& options) {
    EngineGuard guard;
    if (!guard.held()) return EngineGuard::refuseBusy(), failedOutcome();
    DecryptJob job(path, options);
    return job.run();
}

int32_t DecryptProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name, false);
}

int32_t DeleteAfterDecryptProgressCallback(int64_t done, int64_t total, const char* name,
                                           void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DecryptContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

int32_t DecryptOverwriteCallback(const char* path, char* newPath, void* cookie) {
    return static_cast<DecryptJob*>(cookie)->overwrite(path, newPath);
}

int32_t DecryptVersionCallback(int32_t kind, int32_t version, const char*, void* cookie) {
    return static_cast<DecryptJob*>(cookie)->version(kind, version);
}
