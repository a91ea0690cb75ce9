/*
 * Carries a text through one whole encryption or decryption, asking the user and reporting
 * failures through dialogs. Encrypting settles the algorithm, asks for the passphrase, lets
 * writePayload build the binary payload and wraps it as armour. Decrypting runs the other way:
 * find and decode the armour, compare the checksum, read the header, check the passphrase, then
 * decrypt and expand the records. Both directions hold an EngineSession throughout and take
 * defaults from the shared preferences.
 */
#include "text/text_crypto.h"

#include <cstring>

#include "dialogs/alert.h"
#include "dialogs/passphrase_dialogs.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "text/armour.h"
#include "text/text_payload.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#ifndef VORNEX_WEBSITE
#define VORNEX_WEBSITE "https://www.vornexsoft.com/"
#endif

using namespace textpayload;

namespace texttexts {
// External linkage comes from the extern declarations in text_crypto.h; without that include,
// these constants would be local to this unit.
const QString kTagsTitle =
    QStringLiteral("One, either, or both Vornex Text encryption tags could not be found.");
const QString kTagsText = QStringLiteral(
    "This means that this message is most likely not encrypted. You can only decrypt messages "
    "that have previously been encrypted.\n\nWould you like to decrypt the message anyway?");
const QString kChecksumTitle = QStringLiteral("The decrypted text has an invalid checksum value.");
const QString kChecksumText =
    QStringLiteral("This is most likely because of data corruption.\n\nWould you like to decrypt "
                   "the message anyway?");
const QString kFutureTitle =
    QStringLiteral("This file was encrypted with a future version of Vornex Text.");
const QString kPassphraseTitle = QStringLiteral("Incorrect passphrase.");
const QString kCorruptTitle =
    QStringLiteral("The current message is corrupted and cannot be decrypted.");
const QString kCorruptText =
    QStringLiteral("If you have downloaded this message, you should try downloading it "
                   "again.\n\nThe decryption process will abort.");
const QString kNoAlgorithmTitle =
    QStringLiteral("You have not selected an encryption algorithm yet.");
const QString kNoAlgorithmText =
    QStringLiteral("Before you encrypt any files, you must specify which encryption algorithm "
                   "you would like to use. \nThe encryption options dialog box will now be "
                   "displayed.");
const QString kMustSpecifyTitle =
    QStringLiteral("You must specify an algorithm before encrypting.");
const QString kMustSpecifyText =
    QStringLiteral("If you do not wish to specify an encryption algorithm at this time, press "
                   "Cancel and the encryption process will be aborted.");
} // namespace texttexts

using namespace texttexts;

namespace {

const QString kError = QStringLiteral("Error");
const QString kInternalError = QStringLiteral("Internal error");

// The engine runs for exactly the length of one operation.
class EngineSession {
  public:
    EngineSession() { InitVornexSDK(); }
    // Runs on every return from an operation, after the blocks declared later in it are destroyed.
    // File I/O is shut down while the engine is still up.
    ~EngineSession() {
        FileIOKill();
        KillVornexSDK();
    }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
};

Preferences& prefs() {
    return *Preferences::preferencesWithDomainName(kVornexDomain);
}

// The fallbacks, 10 passes for memory and 4 for disk, count when a preference is not set.
void setPassCounts() {
    SetMemPasses(prefs().getInt(QStringLiteral("sdOverwriteMem"), 10));
    SetDiskPasses(prefs().getInt(QStringLiteral("sdOverwriteHD"), 4));
}

void showEngineError(int32_t code) {
    showCriticalAlert(kError, QString::fromUtf8(GetErrorText(code)));
}

void showCorrupt() {
    showCriticalAlert(kCorruptTitle, kCorruptText, QStringLiteral("OK"));
}

// The algorithm from the preferences, opening the editor until one is chosen; -1 when the user
// gave up.
int chooseAlgorithm() {
    const QString key = QStringLiteral("eAlgorithm");
    int algorithm = prefs().getInt(key, -1);
    // Ends only with an algorithm or a refusal. With nothing chosen, the first round shows a
    // notice and opens the editor; if the preference is still -1, each later round asks first, and
    // any answer but 1, the OK button, gives up.
    for (bool first = true; algorithm == -1; first = false) {
        if (first) {
            showAlert(kNoAlgorithmTitle, kNoAlgorithmText);
        } else if (showAlert(kMustSpecifyTitle, kMustSpecifyText, QStringLiteral("OK"),
                             QStringLiteral("Cancel")) != 1) {
            return -1;
        }
        PrefPane& pane = *PrefPane::prefPane();
        // Cleared before the pane opens, so that the wait below answers to this visit and not to
        // an earlier change.
        pane.resetDefaultsChanged();
        pane.openPreferencesWithTab(QStringLiteral("Encrypt"));
        pane.waitForDefaultsChanged(); // a change, or the editor gone without one
        algorithm = prefs().getInt(key, -1);
    }
    return algorithm;
}

} // namespace

// The header's default argument reads errno at the point of the call, so a caller relying on it
// must call before anything else can set errno.
QString getErrorString(const QString& path, int error) {
    QString reason;
    switch (error) {
    case ENOENT:
        reason = QStringLiteral("File or path not found.");
        break;
    case EACCES:
        reason = QStringLiteral("Given path is a directory or file is read-only.");
        break;
    case EEXIST:
        reason = QStringLiteral("The filename already exists.");
        break;
    case EINVAL:
        reason = QStringLiteral("Invalid oflag or shflag argument.");
        break;
    case EMFILE:
        reason = QStringLiteral("No more file handles available.");
        break;
    default:
        reason = QStringLiteral("Unknown error.\nAborting.");
        break;
    }
    return QStringLiteral("A fatal error occurred when accessing the file:\n\t %1\n\n").arg(path) +
           reason;
}

std::optional<QByteArray> encryptString(const QByteArray& rtf, const TextEncryptSettings& settings,
                                        TextEnding* ending) {
    return encryptText(SecureBuffer(rtf.constData(), std::size_t(rtf.size())), settings, ending);
}

std::optional<QByteArray> encryptText(SecureBuffer text, const TextEncryptSettings& settings,
                                      TextEnding* ending) {
    TextEnding unused;
    TextEnding& end = ending ? *ending : unused;
    // Presumed failed: the returns below report Failed unless they set something else first.
    end = TextEnding::Failed;
    EngineSession engine;
    // Declared after the engine: scrubbed before it stops.
    SecureBuffer plain = std::move(text);
    // Keeps the size within what the later cast to uint32_t can hold; 2147483647 bytes still pass.
    if (plain.size() > INT32_MAX) {
        showCriticalAlert(kInternalError, QStringLiteral("The text is too long to be encrypted. "
                                                         "The encryption process will now "
                                                         "abort."));
        return std::nullopt;
    }

    // The cipher first: no passphrase is typed twice for an encryption that cannot happen.
    const int algorithm = settings.algorithm ? *settings.algorithm : chooseAlgorithm();
    if (algorithm == -1) {
        end = TextEnding::Cancelled;
        return std::nullopt;
    }

    setPassCounts();
    // The preference may hold an identifier that cannot encrypt (read-only or unknown).
    if (!IsImplementedEncryptionAlgorithm(algorithm)) {
        showEngineError(kVxErrUnsupportedAlgorithm);
        return std::nullopt;
    }

    SecureBuffer passphrase = SecureBuffer::passphraseBlock();
    if (passphrase.data() == nullptr) {
        showEngineError(kVxErrMemory);
        return std::nullopt;
    }
    if (EncryptTextDialog::encryptTextDialogWithPswd(passphrase.data())->run() != 0) {
        end = TextEnding::Cancelled;
        return std::nullopt;
    }
    PayloadSettings payloadSettings;
    payloadSettings.algorithm = algorithm;
    // A stream algorithm switches CBC off even when settings ask for it, since readRecords refuses
    // that pair with kVxErrBlockOnly.
    payloadSettings.cbc = (settings.cbc ? *settings.cbc : prefs().getBool("eCBCMode", true)) &&
                          !IsStreamAlgorithm(algorithm);
    payloadSettings.compress =
        settings.compress ? *settings.compress : prefs().getInt("eCompress", 1) != 0;

    SecureBuffer payload;
    const int32_t rc = writePayload(plain.bytes(), uint32_t(plain.size()), payloadSettings,
                                    passphrase.data(), passphrase.textLength(), payload);
    // Passphrase and text are both released before rc is looked at, so neither lingers while an
    // error dialog waits for the user.
    passphrase.release();
    plain.release();
    if (rc == kVxErrMemory && payloadSettings.compress)
        return std::nullopt; // silently, as the editor always did when compression failed
    if (rc != kVxOK) {
        showEngineError(rc);
        return std::nullopt;
    }
    QByteArray block = armour::wrap(payload.bytes(), payload.size(), prefs().getInt("ktWrapChar", 70));
    end = TextEnding::Done;
    return block;
}

std::optional<SecureBuffer> decryptString(const QByteArray& input, TextEnding* ending) {
    TextEnding unused;
    TextEnding& end = ending ? *ending : unused;
    // Until the format is read, the ways out are refusals and the silent return for short
    // payloads, hence Cancelled; only a failed decode sets Failed by itself.
    end = TextEnding::Cancelled;
    EngineSession engine;

    SecureBuffer payload;
    {
        // The first search reports whether the tags are there; the second, with true, runs only
        // after the user agreed to go on without them. The body lives only in this block, so it is
        // gone before the passphrase is asked for.
        armour::Body body = armour::locate(input, false);
        if (!body.tagsFound) {
            if (showAlert(kTagsTitle, kTagsText, QStringLiteral("Yes"), QStringLiteral("No")) != 1)
                return std::nullopt;
            body = armour::locate(input, true);
        }
        if (!armour::decode(body.characters, payload)) {
            end = TextEnding::Failed;
            showEngineError(kVxErrMemory);
            return std::nullopt;
        }
    }
    // At least one byte must stand before the four of the checksum, or n below would be zero or
    // wrap.
    if (payload.size() < std::size_t(kChecksumSize + 1)) return std::nullopt; // silently
    // From here n counts the payload without its checksum: 60 decoded bytes give n = 56, with the
    // stored value at 56 to 59.
    const uint32_t n = uint32_t(payload.size()) - kChecksumSize;
    const uint8_t* bytes = payload.bytes();
    // Low byte first, as writePayload stores it: 78 56 34 12 in hex reads as 0x12345678.
    const uint32_t stored = uint32_t(bytes[n]) | uint32_t(bytes[n + 1]) << 8 |
                            uint32_t(bytes[n + 2]) << 16 | uint32_t(bytes[n + 3]) << 24;
    // The question is asked only on a mismatch. The user may go on regardless, so the later steps
    // must cope with damaged bytes.
    if (memcrc(bytes, n) != stored &&
        showAlert(kChecksumTitle, kChecksumText, QStringLiteral("Yes"), QStringLiteral("No")) != 1)
        return std::nullopt;

    end = TextEnding::Failed;
    setPassCounts();
    Header header;
    // The header is read in two steps. The first needs just six bytes, so a payload of a later
    // format is reported as such before readCheck asks for a layout that format may not have.
    if (readFormat(bytes, n, header) != kVxOK) {
        showCorrupt();
        return std::nullopt;
    }
    if (header.format > kFormatWritten) {
        showCriticalAlert(kFutureTitle,
                          QStringLiteral("Please visit the VornexSoft web site at:\n\t%1\nto "
                                         "download a new version of Vornex. This file cannot be "
                                         "decrypted.")
                              .arg(QStringLiteral(VORNEX_WEBSITE)),
                          QStringLiteral("OK"));
        return std::nullopt;
    }
    if (readCheck(bytes, n, header) != kVxOK) {
        showCorrupt();
        return std::nullopt;
    }

    SecureBuffer passphrase = SecureBuffer::passphraseBlock();
    if (passphrase.data() == nullptr) {
        showEngineError(kVxErrMemory);
        return std::nullopt;
    }
    if (DecryptTextDialog::decryptTextDialogWithPswd(passphrase.data())->run() != 0) {
        end = TextEnding::Cancelled;
        return std::nullopt;
    }
    // Tests the passphrase against the header before any record is decrypted. A wrong one gets its
    // own alert; other errors skip readRecords and are shown below, once the passphrase is
    // released.
    int32_t rc = checkPassphrase(header, passphrase.data(), passphrase.textLength());
    if (rc == kVxErrPassphrase) {
        showAlert(kPassphraseTitle, QString(), QStringLiteral("Cancel"));
        return std::nullopt;
    }
    Records records;
    if (rc == kVxOK)
        rc = readRecords(payload, n, header, passphrase.data(), passphrase.textLength(), records);
    passphrase.release();
    if (rc != kVxOK) {
        rc == kVxErrCorrupt ? showCorrupt() : showEngineError(rc);
        return std::nullopt;
    }

    SecureBuffer text;
    // On success payload is used up: its block either becomes text itself or is released after
    // unpacking.
    rc = expandRecords(payload, records, text);
    if (rc != kVxOK) {
        // expandRecords fails in two ways only, short of memory or damaged data, so whatever is
        // not the first is shown as corrupt.
        rc == kVxErrMemory ? showEngineError(rc) : showCorrupt();
        return std::nullopt;
    }
    end = TextEnding::Done;
    return text;
}
