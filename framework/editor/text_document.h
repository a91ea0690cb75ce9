// A Vornex Text document: the rules of its window (the alignment pop-up that follows the
// selection), of replacing the whole text by its armoured form and back in one undoable step, of
// opening a text handed over by a service, and of its toolbar.
#pragma once

#include "framework_export.h"

#include "editor/editor_views.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vxtext {

// The notice placed before an armoured block.
VXF_API QString encryptionNotice();
// The font of the notice and the block.
inline const QString kBlockFont = QStringLiteral("CourierNewPSMT");

class VXF_API MyDocument {
  public:
    explicit MyDocument(DocumentView& view) : m_view(view) {}

    // Replaces the whole text by the notice and its armoured form ("Encrypting"); false, with
    // the text unchanged, when the encryption ended without a block.
    bool encryptText();
    // Replaces the whole text by the decrypted text of the block it holds ("Decrypting").
    bool decryptText();
    // Replaces the whole text with a string: RTF source when rtf is set, else plain text.
    void insertText(const QString& text, bool rtf);
    // Replaces the whole text with new RTF data as one undoable change named actionName.
    void setRtfData(const QByteArray& newData, const QString& actionName);
    // The selection moved: the alignment pop-up shows the paragraph's alignment.
    void textViewDidChangeSelection();

    // The document's contents when it is read: RTF as it is, any other bytes as UTF-8 text.
    static QByteArray rtfOfFileData(const QByteArray& data);

  private:
    DocumentView& m_view;
};

// ---- the toolbar ------------------------------------------------------------------------------

namespace toolbar {

inline const QString kIdentifier = QStringLiteral("myToolbar");
inline const QString kTextAlignment = QStringLiteral("Text Alignment");
inline const QString kEncryptText = QStringLiteral("Encrypt Text");
inline const QString kDecryptText = QStringLiteral("Decrypt Text");
inline const QString kSendMail = QStringLiteral("Send e-mail");
inline const QString kShowFonts = QStringLiteral("Show Fonts");
inline const QString kShowColors = QStringLiteral("Show Colors");
inline const QString kPrint = QStringLiteral("Print");
inline const QString kSeparator = QStringLiteral("Separator");
inline const QString kSpace = QStringLiteral("Space");
inline const QString kFlexibleSpace = QStringLiteral("Flexible Space");

struct VXF_API Item {
    QString identifier;
    QString label;
    QString toolTip;
};

VXF_API QStringList defaultItems();
VXF_API QStringList allowedItems();
// Label and tool tip of an allowed item.
VXF_API Item item(const QString& identifier);
// The items a window shows: the saved configuration when there is one, else the default set.
// Unknown identifiers are dropped, and an item other than a separator or space appears once.
VXF_API QStringList configuration();
VXF_API QStringList sanitized(const QStringList& identifiers);
// Saves the user's arrangement for every window from now on (the application's own domain).
VXF_API void saveConfiguration(const QStringList& identifiers);

} // namespace toolbar

} // namespace vxtext
