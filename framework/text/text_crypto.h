// Text encryption: a text's RTF source in, the armoured block out, and back. Used by the text
// editor's controller, its services and the command line. Both directions run on the calling
// thread, ask for the passphrase and every question through the dialogs, and tell the user
// about every failure themselves, except the silent endings (passphrase cancelled, compression
// failure, a payload under 5 bytes).
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <optional>

// Settings a caller may fix for one run instead of reading them from the preferences.
struct TextEncryptSettings {
    std::optional<int> algorithm;
    std::optional<bool> cbc;
    std::optional<bool> compress;
};

// How an operation ended, for callers that need more than the result (the command line's exit
// status). Failed: the user was told why; Cancelled: the user (or a refused question) stopped it,
// or it ended silently.
enum class TextEnding { Done, Cancelled, Failed };

// The armoured block of an RTF source; nullopt when cancelled or failed.
std::optional<QByteArray> encryptString(const QByteArray& rtf,
                                        const TextEncryptSettings& settings = {},
                                        TextEnding* ending = nullptr);

// The RTF source held by the armoured block in text; nullopt when cancelled or failed.
std::optional<QByteArray> decryptString(const QByteArray& text, TextEnding* ending = nullptr);

// The message shown when a temporary file cannot be used, chosen by the system error number.
QString getErrorString(const QString& path, int error = errno);

// The texts the operations show.
namespace texttexts {
extern const QString kTagsTitle;
extern const QString kTagsText;
extern const QString kChecksumTitle;
extern const QString kChecksumText;
extern const QString kFutureTitle;
extern const QString kPassphraseTitle;
extern const QString kCorruptTitle;
extern const QString kCorruptText;
extern const QString kTempFilesText;
extern const QString kNoAlgorithmTitle;
extern const QString kNoAlgorithmText;
extern const QString kMustSpecifyTitle;
extern const QString kMustSpecifyText;
} // namespace texttexts
