// The three services Vornex Text offers other programs (on the session bus and through the
// clipboard): encrypt a text, decrypt it, open it as a new document. Each takes what the caller
// holds (RTF, plain text or both) and answers with the result or the error text the caller shows.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vxtext {

// The selection handed to a service: RTF, plain text, or both. Empty ones count as absent.
struct VXF_API ServiceInput {
    std::optional<QByteArray> rtf;
    std::optional<QString> plain;
};

struct VXF_API ServiceResult {
    bool ok = false;
    QString plain;  // the armoured block, or the decrypted text as plain text
    QByteArray rtf; // the decrypted text as RTF
    QString error;  // when not ok: the text the caller shows
};

namespace servicetexts {
VXF_API extern const QString kEncryptError;
VXF_API extern const QString kDecryptError;
VXF_API extern const QString kOpenError;
} // namespace servicetexts

// The armoured block of the RTF (preferred) or the plain text, passed on unchanged.
VXF_API ServiceResult encryptService(const ServiceInput& input);
// The text of the block in the plain text, as plain text and as RTF.
VXF_API ServiceResult decryptService(const ServiceInput& input);
// Hands the RTF (preferred) or the plain text to open, which makes a new untitled document
// showing it (rtf set when the text is RTF source).
VXF_API ServiceResult openSelection(const ServiceInput& input,
                                    const std::function<void(const QString& text, bool rtf)>& open);

} // namespace vxtext
