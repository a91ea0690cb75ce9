#include "editor/text_services.h"

#include "text/rtf.h"
#include "text/text_crypto.h"

namespace vxtext {

namespace servicetexts {
const QString kEncryptError = QStringLiteral("Error: couldn't encrypt text.");
const QString kDecryptError = QStringLiteral("Error: couldn't decrypt text.");
const QString kOpenError = QStringLiteral("Error: couldn't open text.");
} // namespace servicetexts

using namespace servicetexts;

namespace {

std::optional<QByteArray> rtfOf(const ServiceInput& input) {
    if (input.rtf && !input.rtf->isEmpty()) return input.rtf;
    return std::nullopt;
}

std::optional<QString> plainOf(const ServiceInput& input) {
    if (input.plain && !input.plain->isEmpty()) return input.plain;
    return std::nullopt;
}

ServiceResult failure(const QString& error) {
    ServiceResult r;
    r.error = error;
    return r;
}

} // namespace

ServiceResult encryptService(const ServiceInput& input) {
    std::optional<QByteArray> text = rtfOf(input);
    if (!text) {
        if (const std::optional<QString> plain = plainOf(input)) text = plain->toUtf8();
    }
    if (!text) return failure(kEncryptError);
    const std::optional<QByteArray> block = encryptString(*text);
    if (!block) return failure(kEncryptError);
    ServiceResult r;
    r.ok = true;
    r.plain = QString::fromLatin1(*block);
    return r;
}

ServiceResult decryptService(const ServiceInput& input) {
    std::optional<QString> text = plainOf(input);
    if (!text) {
        if (const std::optional<QByteArray> rtf = rtfOf(input)) text = rtf::toPlainText(*rtf);
    }
    if (!text) return failure(kDecryptError);
    const std::optional<SecureBuffer> result = decryptString(text->toUtf8());
    if (!result) return failure(kDecryptError);
    // A view of the secure block, no copy: the text leaves it only for what the caller is handed.
    const QByteArray bytes = QByteArray::fromRawData(result->data(), qsizetype(result->size()));
    ServiceResult r;
    r.ok = true;
    if (rtf::isRtf(bytes)) {
        r.rtf = QByteArray(bytes.constData(), bytes.size());
        r.plain = rtf::toPlainText(bytes);
    } else {
        r.plain = QString::fromUtf8(bytes);
        r.rtf = rtf::fromPlainText(r.plain);
    }
    return r;
}

ServiceResult openSelection(const ServiceInput& input,
                            const std::function<void(const QString& text, bool rtf)>& open) {
    if (const std::optional<QByteArray> rtf = rtfOf(input)) {
        open(QString::fromUtf8(*rtf), true);
    } else if (const std::optional<QString> plain = plainOf(input)) {
        open(*plain, false);
    } else {
        return failure(kOpenError);
    }
    ServiceResult r;
    r.ok = true;
    return r;
}

} // namespace vxtext
