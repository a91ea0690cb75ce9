#include "editor/text_document.h"

#include "editor/mail.h"
#include "preferences/domain_store.h"
#include "text/text_crypto.h"

#include <QRegularExpression>

namespace vxtext {

QString encryptionNotice() {
    return QStringLiteral("\nTo decrypt the message, get the Vornex \nsoftware at ") +
           makerAddress() + QStringLiteral("\n\n");
}

namespace {

// Plain text as a document: one paragraph per line, every character in format.
rtf::Document documentOf(const QString& text, const rtf::CharFormat& format) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    rtf::Document doc;
    doc.paragraphs.clear();
    for (const QString& line : text.split(lineEnd)) {
        rtf::Paragraph p;
        if (!line.isEmpty()) p.runs.push_back(rtf::Run{line, format});
        doc.paragraphs.push_back(std::move(p));
    }
    return doc;
}

} // namespace

bool MyDocument::encryptText() {
    const QByteArray old = m_view.rtfData();
    const std::optional<QByteArray> block = encryptString(old);
    if (!block) return false;
    // Notice and block in the monospace font, the default size and colour, aligned left.
    rtf::CharFormat mono;
    mono.font = kBlockFont;
    mono.fixedPitch = true;
    const QString text = encryptionNotice() + QString::fromLatin1(*block);
    setRtfData(rtf::write(documentOf(text, mono)), QStringLiteral("Encrypting"));
    return true;
}

bool MyDocument::decryptText() {
    const std::optional<SecureBuffer> plain = decryptString(m_view.plainText().toUtf8());
    if (!plain) return false;
    // From the secure block to the text view, with one copy: the one the view is handed.
    const QByteArray view = QByteArray::fromRawData(plain->data(), qsizetype(plain->size()));
    setRtfData(rtf::isRtf(view) ? QByteArray(view.constData(), view.size()) : rtfOfFileData(view),
               QStringLiteral("Decrypting"));
    return true;
}

void MyDocument::insertText(const QString& text, bool rtf) {
    m_view.replaceWholeText(rtf ? text.toUtf8() : rtf::write(documentOf(text, rtf::CharFormat())),
                            QString());
}

void MyDocument::setRtfData(const QByteArray& newData, const QString& actionName) {
    m_view.replaceWholeText(newData, actionName);
}

QByteArray MyDocument::rtfOfFileData(const QByteArray& data) {
    if (rtf::isRtf(data)) return data;
    return rtf::write(documentOf(QString::fromUtf8(data), rtf::CharFormat()));
}

void MyDocument::textViewDidChangeSelection() {
    const Range selected = m_view.selectedRange();
    if (selected.length == 0 && selected.location == 0) return;
    qsizetype position = selected.location;
    const qsizetype length = m_view.textLength();
    if (selected.length == 0 && position >= length) position = length - 1;
    if (position < 0) return;
    const rtf::Alignment alignment = m_view.alignmentAt(position);
    m_view.selectAlignmentItem(int(alignment));
}

// ---- the toolbar ------------------------------------------------------------------------------

namespace toolbar {

namespace {

const QString kConfigurationKey = QStringLiteral("Toolbar myToolbar");

bool repeatable(const QString& id) {
    return id == kSeparator || id == kSpace || id == kFlexibleSpace;
}

} // namespace

QStringList defaultItems() {
    return {kShowFonts,   kTextAlignment, kShowColors, kSeparator, kEncryptText,
            kDecryptText, kSendMail,      kSeparator,  kPrint};
}

QStringList allowedItems() {
    return {kTextAlignment, kEncryptText,   kDecryptText, kSendMail,   kSeparator,
            kSpace,         kFlexibleSpace, kPrint,       kShowColors, kShowFonts};
}

Item item(const QString& id) {
    if (id == kTextAlignment) return {id, id, QStringLiteral("Change your text alignment")};
    if (id == kEncryptText) return {id, id, QStringLiteral("Encrypt your text")};
    if (id == kDecryptText) return {id, id, QStringLiteral("Decrypt your text")};
    if (id == kSendMail) return {id, id, QStringLiteral("Send e-mail")};
    if (id == kPrint) return {id, id, QStringLiteral("Print your document")};
    if (id == kShowFonts) return {id, QStringLiteral("Fonts"), QStringLiteral("Show the fonts")};
    if (id == kShowColors) return {id, QStringLiteral("Colors"), QStringLiteral("Show the colors")};
    return {id, id, QString()};
}

QStringList sanitized(const QStringList& identifiers) {
    const QStringList allowed = allowedItems();
    QStringList out;
    for (const QString& id : identifiers)
        if (allowed.contains(id) && (repeatable(id) || !out.contains(id))) out << id;
    return out;
}

QStringList configuration() {
    const QVariant saved =
        DomainStore(SendDialog::applicationDomain()).read().value(kConfigurationKey);
    if (saved.typeId() != QMetaType::QVariantList && saved.typeId() != QMetaType::QStringList)
        return defaultItems();
    return sanitized(saved.toStringList());
}

void saveConfiguration(const QStringList& identifiers) {
    const QStringList items = sanitized(identifiers);
    DomainStore(SendDialog::applicationDomain()).update([&](QVariantMap& own) {
        own[kConfigurationKey] = items;
    });
}

} // namespace toolbar

} // namespace vxtext
