// Text encryption: a text's RTF source in, the armoured block out, and back. Used by the text
// editor's controller, its services and the command line. Both directions run on the calling
// thread, ask for the passphrase and every question through the dialogs, and tell the user
// about every failure themselves, except the silent endings (passphrase cancelled, compression
// failure, a payload under 5 bytes). The text stays in secure memory from start to end: nothing
// of it is written to any file system, whichever way the operation ends.
#pragma once

#include "framework_export.h"
#include "secure/secure_buffer.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <optional>

// Settings a caller may fix for one run instead of reading them from the preferences.
struct VXF_API TextEncryptSettings {
    std::optional<int> algorithm;
    std::optional<bool> cbc;
    std::optional<bool> compress;
};

// How an operation ended, for callers that need more than the result (the command line's exit
// status). Failed: the user was told why; Cancelled: the user (or a refused question) stopped it,
// or it ended silently.
enum class TextEnding { Done, Cancelled, Failed };

// The armoured block of an RTF source; nullopt when cancelled or failed.
VXF_API std::optional<QByteArray> encryptString(const QByteArray& rtf,
                                                const TextEncryptSettings& settings = {},
                                                TextEnding* ending = nullptr);
// The same for a source in a secure block, released as soon as the payload holds it.
VXF_API std::optional<QByteArray> encryptText(SecureBuffer rtf,
                                              const TextEncryptSettings& settings = {},
                                              TextEnding* ending = nullptr);

// The RTF source held by the armoured block in text, in a secure block; nullopt when cancelled
// or failed.
VXF_API std::optional<SecureBuffer> decryptString(const QByteArray& text,
                                                  TextEnding* ending = nullptr);

// The message shown when a file cannot be used, chosen by the system error number.
VXF_API QString getErrorString(const QString& path, int error = errno);

// The texts the operations show.
namespace texttexts {
VXF_API extern const QString kTagsTitle;
VXF_API extern const QString kTagsText;
VXF_API extern const QString kChecksumTitle;
VXF_API extern const QString kChecksumText;
VXF_API extern const QString kFutureTitle;
VXF_API extern const QString kPassphraseTitle;
VXF_API extern const QString kCorruptTitle;
VXF_API extern const QString kCorruptText;
VXF_API extern const QString kNoAlgorithmTitle;
VXF_API extern const QString kNoAlgorithmText;
VXF_API extern const QString kMustSpecifyTitle;
VXF_API extern const QString kMustSpecifyText;
} // namespace texttexts
