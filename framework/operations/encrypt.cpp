#include "operations/encrypt.h"

#include <algorithm>

#include "checks/extension_array.h"
#include "dialogs/alert.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "files/ftree.h"
#include "files/path_text.h"
#include "operations/delete.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "secure/secure_buffer.h"
#include "vornex/archive.h"
#include "vornex/callbacks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const QString kLeftOutTitle = QStringLiteral("Some items cannot be stored as they are");
const QString kAbortedTitle = QStringLiteral("Encryption has been aborted");
const QString kVerifyFailedTitle = QStringLiteral("The archive could not be verified");
const QString kSparseStoredWholeTitle =
    QStringLiteral("The archive will be far larger than the data on disk");
const QString kArchiveAmongItemsText =
    QStringLiteral("The archive would replace, or lie inside, one of the items to encrypt.");

namespace {

const char kIndexFormat[] = "_INDEX#%016llX.txt";

enum class Kind { File, Folder, LeftOut };

// What an item is for an archive. A link to a file stands for the file's bytes; every other
// item that cannot be stored as it is gets a reason and is left out.
Kind kindOf(const QByteArray& path, QString* reason) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        *reason = ops::systemReason(errno);
        return Kind::LeftOut;
    }
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) {
        DIR* d = ::opendir(path.constData());
        if (d == nullptr) {
            *reason = QStringLiteral("a folder that cannot be read: ") + ops::systemReason(errno);
            return Kind::LeftOut;
        }
        ::closedir(d);
        return Kind::Folder;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(path.constData(), &target) != 0) {
            *reason = errno == ENOENT  ? QStringLiteral("a link to nothing")
                      : errno == ELOOP ? QStringLiteral("a link that leads back to itself")
                                       : QStringLiteral("a link that cannot be followed: ") +
                                             ops::systemReason(errno);
            return Kind::LeftOut;
        }
        if (S_ISREG(target.st_mode)) return Kind::File;
        *reason = S_ISDIR(target.st_mode) ? QStringLiteral("a link to a folder")
                                          : QStringLiteral("a link to a special file");
        return Kind::LeftOut;
    }
    *reason = S_ISFIFO(st.st_mode)   ? QStringLiteral("a named pipe")
              : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                     : QStringLiteral("a device");
    return Kind::LeftOut;
}

// The system's reason why a file cannot be read.
QString whyUnreadable(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ops::systemReason(errno);
    ::close(fd);
    return QStringLiteral("it changed while being read");
}

// Where the archive is to go must be a folder, and the archive's own name not one: said with the
// system's reason instead of the engine's general "cannot write".
QString archivePathProblem(const QByteArray& archive) {
    const qsizetype slash = archive.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : archive.left(slash);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) return ops::systemReason(errno);
    if (!S_ISDIR(st.st_mode)) return ops::systemReason(ENOTDIR);
    if (::stat(archive.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return ops::systemReason(EISDIR);
    return QString();
}

// The real path of an existing folder, or empty.
QByteArray realFolder(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (real == nullptr) return QByteArray();
    QByteArray out(real);
    std::free(real);
    return out;
}

// One call of encryptFiles, from the selection to the end; the engine's callbacks reach it
// through their cookie.
// The extensions whose files are stored without compression, as the settings had them when the
// archive was opened; nothing when the settings have no list.
std::optional<ExtensionArray> storedPlainExtensions() {
    if (!ops::prefs().persistentDomain().contains(QStringLiteral("eExtensions")))
        return std::nullopt;
    ExtensionArray list;
    list.setWithDictionaries(ops::prefs().getArray(QStringLiteral("eExtensions"), {}));
    return list;
}

// 1 when the file is to be compressed: its extension is not an enabled one of the list.
int32_t compressFile(const char* path, const std::optional<ExtensionArray>& plain) {
    if (!plain) return 1;
    const QString name = QFileInfo(QString::fromUtf8(path)).fileName();
    const int dot = int(name.lastIndexOf('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (extension.isEmpty()) return 1;
    const Extension* found = plain->findByName(extension);
    return found && found->enable ? 0 : 1;
}

// A file whose length is far beyond the data it has on disk (a sparse file: a disk image, a
// virtual machine's disk). Without compression the archive keeps an index, and an indexed
// archive holds no compressed piece: such a file is stored at its full length.
bool farLargerThanItsData(const struct stat& st) {
    constexpr int64_t kAtLeast = 1 << 20; // a few holes in small files say nothing
    const int64_t onDisk = int64_t(st.st_blocks) * 512;
    return S_ISREG(st.st_mode) && st.st_size - onDisk >= kAtLeast && onDisk * 8 <= st.st_size;
}

QString dataSize(int64_t bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

class EncryptJob {
  public:
    EncryptJob(const PathList& paths, const EncryptOptions& options)
        : m_items(paths), m_options(options),
          m_prompts(options.prompts ? *options.prompts : OperationPrompts::interactive()) {}
    ~EncryptJob() { dropIndexAndTree(); }
    EncryptJob(const EncryptJob&) = delete;
    EncryptJob& operator=(const EncryptJob&) = delete;

    OperationOutcome run();
    int32_t overwrite(const char* path, char* newPath);
    int32_t compressName(const char* path) const { return compressFile(path, m_storedPlain); }

  private:
    bool selectItems();
    void buildTreeAndIndex();
    void nameArchive();
    bool chooseAlgorithm();
    bool askPassphrase();
    bool confirmLeftOut();
    bool compressing() const;
    void warnOfSparseFiles();
    bool archiveAmongItems(const QByteArray& archive) const;
    void openProgress();
    int32_t openArchive();
    void announceFiles();
    int32_t addIndex();
    int32_t addFiles(bool* aborted);
    int32_t addFolders();
    int32_t finishArchive();
    QString verifyArchive();
    QByteArray storedName(const QByteArray& item);
    void deleteItems(OperationOutcome& outcome);

    OperationOutcome failed(const QString& title, int32_t code);
    OperationOutcome aborted(int32_t code);
    void dropIndexFile();
    void dropIndexAndTree();
    OperationOutcome end(OperationOutcome outcome);

    PathList m_items;
    // The items as selected, before their contents were added: what a deletion walks from.
    PathList m_selection;
    // Each file stored, as the writer read it: what may be destroyed afterwards.
    QHash<QByteArray, VxFileIdentity> m_readAs;
    EncryptOptions m_options;
    OperationPrompts& m_prompts;
    QList<Kind> m_kinds;
    QList<LeftOutItem> m_leftOut;
    QByteArray m_common;
    FTreeNode* m_root = nullptr;
    FTreeNode* m_commonNode = nullptr;
    char m_indexPath[kItemPathBuffer] = {};
    bool m_hasIndexPath = false;
    bool m_indexWritten = false;
    QByteArray m_archivePath;
    int m_algorithm = -1;
    bool m_deleteAfter = false;
    bool m_storeFolder = true;
    bool m_yesToAll = false;
    bool m_writerOpen = false;
    int m_skipped = 0;
    std::optional<ops::EngineSession> m_engine;
    SecureBuffer m_passphrase = SecureBuffer::passphraseBlock();
    std::unique_ptr<ProgressDialog> m_window;
    // Read once per archive: the engine asks about every file, and the settings file would be
    // read and parsed again each time.
    std::optional<ExtensionArray> m_storedPlain;
};

// 1. Selection: folders contain their items once, contents come after their folder; every item
// is classified before anything is written.
bool EncryptJob::selectItems() {
    DeleteSubFiles(m_items);
    if (m_items.isEmpty()) return false;
    m_common = GetCommonPath(m_items);
    m_selection = m_items;
    QList<uint8_t> types;
    AddSubFiles(m_items, &types);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // A regular file the walk saw needs no second look: the writer checks it when it
        // opens it.
        if (types[i] == DT_REG) {
            m_kinds << Kind::File;
            continue;
        }
        QString reason;
        m_kinds << kindOf(m_items[i], &reason);
        if (m_kinds.last() == Kind::LeftOut) m_leftOut << LeftOutItem{m_items[i], reason};
    }
    return true;
}

// 2. Tree and index.
// Stored under full paths, names are made from the top of the tree, every level renamed where
// it needs to be.
void EncryptJob::buildTreeAndIndex() {
    m_root = CreateFileTree(m_items);
    m_commonNode = m_options.fullPaths ? m_root : Path2Node(m_root, m_common.constData());
    FTreeNode* namesFrom = m_options.fullPaths ? nullptr : m_commonNode;
    const QByteArray indexFolder =
        m_options.indexFolder.isEmpty()
            ? m_common
            : (m_options.indexFolder.endsWith('/') ? m_options.indexFolder
                                                   : m_options.indexFolder + '/');
    m_hasIndexPath =
        GenerateIndexFile(indexFolder.constData(), kIndexFormat, m_indexPath) != nullptr;
    if (m_hasIndexPath) AddPath2FTree(m_root, m_indexPath);
    if (FindAndRenameBackSlash(m_root, namesFrom) > 0 && m_hasIndexPath &&
        WriteFTreeToFile(m_root, namesFrom, m_indexPath) == 0)
        m_indexWritten = true;
}

// 3. The archive's name: "<common folder>.vxa" when the first item is the common folder, else
// the first item not named with a leading "/" or "." followed by ".vxa", in the common folder.
void EncryptJob::nameArchive() {
    if (!m_options.archivePath.isEmpty()) {
        m_archivePath = m_options.archivePath;
        return;
    }
    if (m_items.first() == m_common) {
        m_archivePath = m_common + ".vxa";
        return;
    }
    for (const QByteArray& item : m_items) {
        const QByteArray name = item.mid(item.lastIndexOf('/') + 1);
        if (name.isEmpty() || name.startsWith('.')) continue;
        m_archivePath = m_common + name + ".vxa";
        return;
    }
}

// 4. An algorithm must be chosen before anything is written. False when the user gave up.
bool EncryptJob::chooseAlgorithm() {
    if (m_options.algorithm) {
        m_algorithm = *m_options.algorithm;
        return true;
    }
    Preferences& p = ops::prefs();
    m_algorithm = p.getInt(QStringLiteral("eAlgorithm"), -1);
    if (m_algorithm != -1) return true;
    showAlert(QStringLiteral("You have not selected an encryption algorithm yet."),
              QStringLiteral("Before you encrypt any files, you must specify which encryption "
                             "algorithm you would like to use. \nThe encryption options dialog "
                             "box will now be displayed."));
    PrefPane& pane = *PrefPane::prefPane();
    for (;;) {
        pane.resetDefaultsChanged();
        pane.openPreferencesWithTab(QStringLiteral("Encrypt"));
        pane.waitForDefaultsChanged(); // a change, or the editor gone without one
        m_algorithm = p.getInt(QStringLiteral("eAlgorithm"), -1);
        if (m_algorithm != -1) return true;
        const int answer =
            showAlert(QStringLiteral("You must specify an algorithm before encrypting."),
                      QStringLiteral("If you do not wish to specify an encryption algorithm at "
                                     "this time, press Cancel and the encryption process will be "
                                     "aborted."),
                      QStringLiteral("OK"), QStringLiteral("Cancel"));
        if (answer != 1) return false;
    }
}

// Items that cannot be stored as they are: named before anything happens; the user may go on
// without them.
bool EncryptJob::confirmLeftOut() {
    if (m_leftOut.isEmpty()) return true;
    QStringList lines;
    for (const LeftOutItem& item : m_leftOut)
        lines << QStringLiteral("\"%1\": %2").arg(displayPath(item.path), item.reason);
    return showAlert(kLeftOutTitle,
                     lines.join('\n') +
                         QStringLiteral("\nThese items will not be in the archive, and nothing "
                                        "will be deleted afterwards."),
                     QStringLiteral("Continue"), QStringLiteral("Cancel")) == 1;
}

// 6, 7. The passphrase, and the delete box (remembered when the user asked for that; a flag is
// for this run only).
bool EncryptJob::askPassphrase() {
    bool boxTicked = false;
    if (!m_passphrase || !m_prompts.encryptionPassphrase(m_passphrase.data(), &boxTicked))
        return false;
    m_deleteAfter = m_options.deleteAfter.value_or(boxTicked);
    Preferences& p = ops::prefs();
    if (!m_options.deleteAfter && p.getBool(QStringLiteral("eRemember"), false))
        p.setBool(m_deleteAfter, QStringLiteral("eDelete"));
    return true;
}

// The archive must not replace an item, nor lie inside a folder among the items: it would be
// read while it is being written.
bool EncryptJob::archiveAmongItems(const QByteArray& archive) const {
    const qsizetype slash = archive.lastIndexOf('/');
    const QByteArray folder = realFolder(slash <= 0 ? QByteArray("/") : archive.left(slash));
    const QByteArray real = folder + '/' + archive.mid(slash + 1);
    // Looked at once, not once per item: a folder of thousands of files is thousands of items.
    struct stat target;
    const bool exists = ::stat(archive.constData(), &target) == 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_kinds[i] == Kind::Folder) {
            const QByteArray item = realFolder(m_items[i]);
            if (!item.isEmpty() && (real == item || IsSubPath(item, real))) return true;
        } else if (exists) {
            struct stat st;
            if (::stat(m_items[i].constData(), &st) == 0 && st.st_dev == target.st_dev &&
                st.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

// 8. Progress window and callbacks.
void EncryptJob::openProgress() {
    m_window = m_prompts.progressWindow(QStringLiteral("Vornex Encrypt Progress"),
                                        QStringLiteral("Encrypting"));
    m_window->initRun();
    SetProgressCallback(EncryptProgressCallback, m_window.get());
    SetContinueCallback(EncryptContinueCallback, m_window.get());
    SetOverwriteCallback(EncryptOverwriteCallback, this);
    m_storedPlain = storedPlainExtensions();
    SetCompressFilenameCallback(EncryptCompressFilenameCallback, this);
}

// 9. The writer takes its own copy of the passphrase. Ours is kept only when the archive must be
// read back before the items are deleted.
bool EncryptJob::compressing() const {
    return m_options.compress ? *m_options.compress
                              : ops::prefs().getInt(QStringLiteral("eCompress"), 1) != 0;
}

// Said before anything is written: a sparse file in an archive without compression takes its
// whole length (a 5 GiB disk image holding 12 KiB of data makes a 5.4 GB archive).
void EncryptJob::warnOfSparseFiles() {
    if (compressing()) return;
    QStringList lines;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        struct stat st;
        if (m_kinds[i] != Kind::File || ::stat(m_items[i].constData(), &st) != 0 ||
            !farLargerThanItsData(st))
            continue;
        lines << QStringLiteral("\"%1\": %2 long, %3 of data on disk")
                     .arg(displayPath(m_items[i]), dataSize(st.st_size),
                          dataSize(int64_t(st.st_blocks) * 512));
    }
    if (lines.isEmpty()) return;
    showAlert(kSparseStoredWholeTitle,
              lines.join('\n') +
                  QStringLiteral("\nWithout compression every byte of a file's length is stored, "
                                 "holes too: the archive will be far larger than the data on "
                                 "disk. Compression stores the holes in a few bytes."));
}

int32_t EncryptJob::openArchive() {
    Preferences& p = ops::prefs();
    const bool cbc = m_options.cbc.value_or(p.getBool(QStringLiteral("eCBCMode"), true));
    const int compress = compressing() ? 1 : 0;
    m_writerOpen = true;
    const int32_t r =
        ArchiveWriteInit(m_archivePath.constData(), m_passphrase.data(), m_passphrase.textLength(),
                         m_algorithm, cbc ? 1 : 0, 1, 1, 1, m_options.fullPaths ? 0 : 1, 1, 1,
                         m_common.constData(), uint32_t(m_common.size()), 10000, compress, 1);
    if (!m_deleteAfter) m_passphrase.release();
    return r;
}

// 11. The index, when the archive keeps one: files, the index file, then folders last to first.
int32_t EncryptJob::addIndex() {
    if (!ArchiveRandomAccess()) return 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_kinds[i] != Kind::File) continue;
        const int32_t r = ArchiveAddIndexFilename(m_items[i].constData());
        if (r > 1) return r;
    }
    if (m_hasIndexPath) ArchiveAddIndexAux(m_indexPath);
    if (!m_storeFolder) return 0;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (m_kinds[i] != Kind::Folder) continue;
        if (const int32_t r = ArchiveAddIndexFilename(m_items[i].constData()); r != 0) return r;
    }
    return 0;
}

// The engine is told the order of the files first, so that helpers look at the next files
// while the index records one, and read and compress the next while it stores one.
void EncryptJob::announceFiles() {
    std::vector<const char*> order;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_kinds[i] == Kind::File) order.push_back(m_items[i].constData());
    ArchiveExpectFiles(order.data(), int32_t(order.size()));
}

// 12. The files, in list order; an unreadable one may be skipped.
int32_t EncryptJob::addFiles(bool* aborted) {
    bool skipAll = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_kinds[i] != Kind::File) continue;
        ops::beginEngineStep();
        const int32_t r = ArchiveAddFile(m_items[i].constData());
        if (r == 0) {
            VxFileIdentity read;
            if (ArchiveAddedFileIdentity(&read) == 0) m_readAs.insert(m_items[i], read);
            continue;
        }
        if (r != kVxErrOpen) {
            *aborted = true;
            return r;
        }
        ++m_skipped;
        if (skipAll) continue;
        const int answer =
            showAlert(QStringLiteral("You do not have sufficient privileges"),
                      QStringLiteral("File \"%1\" cannot be read (%2).\nYou can skip this file and "
                                     "go on encrypting the others.")
                          .arg(displayPath(m_items[i]), whyUnreadable(m_items[i])),
                      QStringLiteral("Skip"), QStringLiteral("Abort"), QStringLiteral("Skip All"));
        if (answer == 1) continue;
        if (answer == -1) {
            skipAll = true;
            continue;
        }
        *aborted = true;
        return kVxErrOpen;
    }
    return 0;
}

// 13. The folders, last to first.
int32_t EncryptJob::addFolders() {
    if (!m_storeFolder) return 0;
    ops::beginEngineStep();
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (m_kinds[i] != Kind::Folder) continue;
        if (const int32_t r = ArchiveAddFile(m_items[i].constData()); r != 0) return r;
    }
    return 0;
}

// 14. The index file goes in last; closing the writer gives the archive its name.
int32_t EncryptJob::finishArchive() {
    if (m_hasIndexPath) ArchiveAddAux(m_indexPath);
    m_writerOpen = false;
    ops::beginEngineStep();
    return ArchiveKill();
}

// The name the reader gives an item's entry: its path below the common folder as the tree
// names it, in host form.
QByteArray EncryptJob::storedName(const QByteArray& item) {
    QByteArray relative = m_options.fullPaths ? item : item.mid(m_common.size());
    char name[VX_CALLBACK_BUFFER];
    if (relative.size() >= VX_CALLBACK_BUFFER) return QByteArray();
    std::memcpy(name, relative.constData(), size_t(relative.size()) + 1);
    QByteArray stored;
    if (EncryptInFnCallback(name, name, m_commonNode))
        stored = name;
    else
        stored = relative.replace('/', '\\');
    return stored.replace('\\', '/');
}

// Before the items are destroyed the archive is read back whole: the passphrase check, every
// piece of every entry, and an entry of the right length for every file and folder. Empty when
// sound, else why not.
QString EncryptJob::verifyArchive() {
    const QString damaged = QStringLiteral("it does not read back whole: ");
    int32_t r = ArchiveReadInit(m_archivePath.constData(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                m_common.constData(), uint32_t(m_common.size()), 0, 1);
    if (r == 0 && m_options.fullPaths) ArchiveAllowAbsolutePaths(1);
    if (r == 0) r = ArchiveKeyIsValid(m_passphrase.data(), m_passphrase.textLength());
    if (r == 0) r = ArchiveSetPasskey(m_passphrase.data(), m_passphrase.textLength());
    m_passphrase.release();
    if (r == 0) r = ArchiveVerify();
    if (r != 0) {
        ArchiveKill();
        return damaged + QString::fromUtf8(GetErrorText(r));
    }
    QHash<QByteArray, QPair<int64_t, int32_t>> entries;
    const int32_t count = ArchiveNumFiles();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t options = ArchiveOptions(i);
        if (options & (VX_ENTRY_AUX | VX_ENTRY_RESOURCE)) continue;
        if (const char* name = ArchiveFilename(i))
            entries.insert(QByteArray(name), {ArchiveFileLength(i), options});
    }
    ArchiveKill();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_kinds[i] == Kind::Folder && !m_storeFolder) continue;
        const auto found = entries.constFind(storedName(m_items[i]));
        struct stat st;
        const bool ok = found != entries.cend() && ::stat(m_items[i].constData(), &st) == 0 &&
                        (m_kinds[i] == Kind::Folder
                             ? found->second == VX_ENTRY_FOLDER
                             : found->second == VX_ENTRY_DATA && found->first == st.st_size);
        if (!ok)
            return QStringLiteral("\"%1\" is not in it as it is on disk")
                .arg(displayPath(m_items[i]));
    }
    return QString();
}

// 15. The selected items go, contents before their folder.
void EncryptJob::deleteItems(OperationOutcome& outcome) {
    if (!ops::confirmDestruction(m_items)) {
        outcome.notes << QStringLiteral("The items were kept.");
        return;
    }
    SetProgressCallback(DeleteAfterEncryptProgressCallback, m_window.get());
    m_window->setTitle(QStringLiteral("Vornex Secure Delete Progress"));
    m_window->setPrompt(QStringLiteral("Secure Deleting"));
    DestroyOptions options;
    options.readAs = &m_readAs;
    options.observer = m_options.walkObserver;
    if (!confirmWholePlaces(m_selection, options.enterNamedMountPoints)) {
        for (const QByteArray& item : m_selection)
            outcome.leftOut << LeftOutItem{item, QStringLiteral("kept: the question naming a home "
                                                                "folder or a volume was declined")};
        outcome.skipped += int(m_selection.size());
        return;
    }
    ops::secureDeleteItems(m_selection, outcome, options);
}

// The index file held stored names: wiped like any temporary file, as soon as it is stored.
void EncryptJob::dropIndexFile() {
    if (m_indexWritten) WipeFile(m_indexPath);
    m_indexWritten = false;
}

void EncryptJob::dropIndexAndTree() {
    dropIndexFile();
    if (m_root) DisposeFTree(m_root);
    m_root = m_commonNode = nullptr;
}

// Every way out: no writer left open (an unfinished archive is discarded, never renamed into
// place), the index file gone, the progress session over, the engine down.
OperationOutcome EncryptJob::end(OperationOutcome outcome) {
    if (m_writerOpen) {
        ArchiveAbandon();
        ArchiveKill();
        m_writerOpen = false;
    }
    dropIndexAndTree();
    m_passphrase.release();
    if (m_window) m_window->stopRun();
    m_window.reset();
    m_engine.reset();
    if (outcome.archivePath.isEmpty()) outcome.archivePath = m_archivePath;
    outcome.leftOut = m_leftOut + outcome.leftOut;
    outcome.skipped += int(m_leftOut.size());
    return outcome;
}

// A step failed: its alert (none for a cancel), then the end.
OperationOutcome EncryptJob::failed(const QString& title, int32_t code) {
    if (code != kVxErrCancelled)
        showAlert(title, displayPath(m_archivePath) + '\n' + ops::engineFailureText(code));
    return end(outcomeOfCode(code));
}

// The file pass stopped: the archive is discarded, so whatever stood at its name is untouched.
OperationOutcome EncryptJob::aborted(int32_t code) {
    // A file that got shorter while it was read: the file is named, the archive is not damaged.
    if (code == kVxErrCorrupt && GetFailureDetail() != nullptr)
        showCriticalAlert(QStringLiteral("A file changed while it was being stored"),
                          displayPath(QByteArray(GetFailureDetail())));
    else if (code != kVxErrCancelled && code != kVxErrOpen)
        showCriticalAlert(QStringLiteral("Error adding file to archive"),
                          ops::engineFailureText(code));
    showAlert(kAbortedTitle,
              QStringLiteral("No archive was written at \"%1\"; a file that stood there is "
                             "unchanged.")
                  .arg(displayPath(m_archivePath)));
    return end(outcomeOfCode(code));
}

OperationOutcome EncryptJob::run() {
    if (!selectItems()) return cancelledOutcome();
    // Nothing left to store: no passphrase asked, no empty archive made.
    if (std::all_of(m_kinds.begin(), m_kinds.end(), [](Kind k) { return k == Kind::LeftOut; })) {
        QStringList lines;
        for (const LeftOutItem& item : m_leftOut)
            lines << QStringLiteral("\"%1\": %2").arg(displayPath(item.path), item.reason);
        showAlert(QStringLiteral("Nothing to encrypt."),
                  lines.join('\n') + QStringLiteral("\nNo archive was made."));
        OperationOutcome outcome = failedOutcome();
        outcome.leftOut = m_leftOut;
        return outcome;
    }
    buildTreeAndIndex();
    nameArchive();
    if (!chooseAlgorithm() || !confirmLeftOut()) return end(cancelledOutcome());

    m_engine.emplace();
    if (!askPassphrase()) return end(cancelledOutcome());
    m_storeFolder = ops::prefs().getBool(QStringLiteral("eStoreFolder"), true);
    if (!m_archivePath.isEmpty()) {
        QString problem = archivePathProblem(m_archivePath);
        if (problem.isEmpty() && archiveAmongItems(m_archivePath)) problem = kArchiveAmongItemsText;
        if (!problem.isEmpty()) {
            showAlert(QStringLiteral("Failed creating archive."),
                      displayPath(m_archivePath) + '\n' + problem);
            return end(failedOutcome());
        }
    }
    warnOfSparseFiles();
    openProgress();

    if (const int32_t r = openArchive(); r != 0)
        return failed(QStringLiteral("Failed creating archive."), r);
    SetInFilenameCallback(EncryptInFnCallback, m_commonNode);
    announceFiles();
    if (const int32_t r = addIndex(); r != 0)
        return failed(QStringLiteral("Error adding index to archive"), r);
    bool abort = false;
    if (const int32_t r = addFiles(&abort); abort) return aborted(r);
    if (const int32_t r = addFolders(); r != 0)
        return failed(QStringLiteral("Error adding folder to archive"), r);
    if (const int32_t r = finishArchive(); r != 0)
        return failed(QStringLiteral("Failed creating archive."), r);
    dropIndexFile();

    OperationOutcome outcome;
    if (m_options.archiveWritten) m_options.archiveWritten(m_archivePath);
    if (m_deleteAfter && m_skipped == 0 && m_leftOut.isEmpty()) {
        const QString doubt = verifyArchive();
        if (doubt.isEmpty()) {
            deleteItems(outcome);
        } else {
            showAlert(kVerifyFailedTitle, QStringLiteral("\"%1\": %2\nThe items were kept.")
                                              .arg(displayPath(m_archivePath), doubt));
            outcome = failedOutcome(kVxErrCorrupt);
        }
    }
    outcome.skipped += m_skipped;
    return end(outcome);
}

int32_t EncryptJob::overwrite(const char* path, char* newPath) {
    const bool overwrite =
        m_options.overwrite.value_or(ops::prefs().getBool(QStringLiteral("eOverwrite"), false));
    if (overwrite || m_yesToAll) return ops::copyPath(path, newPath) ? 1 : 0;
    const int answer = m_prompts.overwrite(path, newPath, false);
    if (answer == 0) return 0;
    if (answer == 2) m_yesToAll = true;
    if (std::strcmp(path, newPath) != 0 && archiveAmongItems(QByteArray(newPath))) {
        showAlert(QStringLiteral("Failed creating archive."),
                  displayPath(QByteArray(newPath)) + '\n' + kArchiveAmongItemsText);
        return 0;
    }
    m_archivePath = QByteArray(newPath);
    return 1;
}

} // namespace

OperationOutcome encryptFiles(const PathList& paths, const EncryptOptions& options) {
    EngineGuard guard;
    if (!guard.held()) return EngineGuard::refuseBusy(), failedOutcome();
    EncryptJob job(paths, options);
    return job.run();
}

int32_t EncryptProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DeleteAfterEncryptProgressCallback(int64_t done, int64_t total, const char* name,
                                           void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t EncryptContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

int32_t EncryptOverwriteCallback(const char* path, char* newPath, void* cookie) {
    return static_cast<EncryptJob*>(cookie)->overwrite(path, newPath);
}

int32_t EncryptCompressFilenameCallback(const char* path, void* cookie) {
    if (cookie != nullptr) return static_cast<const EncryptJob*>(cookie)->compressName(path);
    return compressFile(path, storedPlainExtensions());
}
