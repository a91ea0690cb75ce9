// What the rules of Vornex Text ask of a user interface: the document window, the send dialog,
// the find panel and the searched text, the find pasteboard and the mail progress. The rules
// (framework/editor) hold every text, check and answer; a view only shows things and reports
// what the user did. A program installs one EditorViewFactory (the Qt widgets, or the scripted
// views of the tests).
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"
#include "secure/secure_buffer.h"
#include "text/rtf.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vxtext {

// A stretch of text: its first character and its length, in UTF-16 units.
struct VXF_API Range {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const Range& o) const { return location == o.location && length == o.length; }
};

// ---- the document window ----------------------------------------------------------------------

class VXF_API DocumentView {
  public:
    virtual ~DocumentView() = default;
    // The whole text, as RTF and as plain text (paragraphs ending in line feeds).
    virtual QByteArray rtfData() = 0;
    virtual QString plainText() = 0;
    // Replaces the whole text with the RTF document in one change, which the view's undo takes
    // back (the former text with its formatting) under the name given ("Encrypting"); redo makes
    // it again. An empty name: the change is not named.
    virtual void replaceWholeText(const QByteArray& rtf, const QString& undoName) = 0;

    virtual Range selectedRange() = 0;
    virtual qsizetype textLength() = 0;
    // The alignment of the paragraph holding the character at position.
    virtual rtf::Alignment alignmentAt(qsizetype position) = 0;
    // Selects the item of the alignment pop-up.
    virtual void selectAlignmentItem(int index) = 0;

    // The status line at the bottom of the window and the mail progress bar in it.
    virtual void setStatusText(const QString& text) = 0;
    virtual void showProgressBar(bool shown) = 0;
    virtual void setProgress(int percent) = 0;
};

// ---- the send dialog --------------------------------------------------------------------------

// The dialog's fields, in the order of the window.
enum class SendField { Remember, Server, Subject, To, Email, Name, Password };

struct VXF_API SendFields {
    bool remember = false;
    QString server;
    QString subject;
    QString to;
    QString email;
    QString name;
};

enum class SendAction { Ok, Cancel, Help, Closed };

class VXF_API SendDialogView {
  public:
    virtual ~SendDialogView() = default;
    virtual void setFields(const SendFields& fields) = 0;
    virtual SendFields fields() const = 0;
    // The password typed for this sending (empty: none); never shown again.
    virtual SecureBuffer password() = 0;
    virtual void clearPassword() = 0;
    virtual void focusField(SendField field) = 0;
    // Shows the window; the modal session begins.
    virtual void open() = 0;
    virtual SendAction nextAction() = 0;
    virtual void close() = 0;
};

// ---- the find panel and the searched text -----------------------------------------------------

enum class FindAction {
    Next,
    Previous,
    NextAndClose, // Enter in the find field
    Replace,
    ReplaceAndFind,
    ReplaceAll,
};

class VXF_API FindPanelView {
  public:
    virtual ~FindPanelView() = default;
    virtual QString findText() const = 0;
    virtual void setFindText(const QString& text) = 0;
    // Selects the find field's text and gives it the keyboard focus.
    virtual void selectFindText() = 0;
    virtual QString replaceText() const = 0;
    virtual bool ignoreCase() const = 0;
    // The tag of the replace-all scope's selected choice: 42 the whole text, 43 the selection.
    // nullopt when the panel has no scope choice.
    virtual std::optional<int> replaceAllScope() const = 0;
    virtual void setStatus(const QString& text) = 0;
    // Shows the panel without a modal session, in front; hides it.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isShown() const = 0;
};

inline constexpr int kScopeWholeText = 42;
inline constexpr int kScopeSelection = 43;

// The text the find panel works on: the text view of the window in front.
class VXF_API FindTarget {
  public:
    virtual ~FindTarget() = default;
    virtual QString string() = 0;
    virtual Range selectedRange() = 0;
    // Selects the range and shows it.
    virtual void selectAndReveal(const Range& range) = 0;
    virtual void revealRange(const Range& range) = 0;
    // False when the text may not be changed.
    virtual bool isEditable() = 0;
    // Replaces one range (an undoable change); the selection becomes the new text.
    virtual void replaceRange(const Range& range, const QString& text) = 0;
    // Replaces every range (in order, not overlapping) by text in one undoable change, keeping
    // the formatting of everything between them.
    virtual void replaceRanges(const std::vector<Range>& ranges, const QString& text) = 0;
};

// The system's find pasteboard, where the platform has one.
class VXF_API FindPasteboard {
  public:
    virtual ~FindPasteboard() = default;
    // nullopt when there is no plain text on it.
    virtual std::optional<QString> read() = 0;
    virtual void write(const QString& text) = 0;
};

// ---- mail progress ----------------------------------------------------------------------------

// How the mail worker reaches the document window. Called from the worker thread: an
// implementation carries each call to the main thread. alert returns once the user has seen it.
class VXF_API MailProgressView {
  public:
    virtual ~MailProgressView() = default;
    virtual void setStatus(const QString& text) = 0;
    virtual void showProgressBar(bool shown) = 0;
    virtual void setProgress(int percent) = 0;
    virtual void alert(const Alert& alert) = 0;
};

// ---- the factory ------------------------------------------------------------------------------

// Every make* takes the layout name of its window and returns nullptr when that layout cannot
// be loaded; the caller then logs "Failed to load <layout>.nib" and beeps.
class VXF_API EditorViewFactory {
  public:
    virtual ~EditorViewFactory() = default;
    virtual std::unique_ptr<SendDialogView> makeSendDialogView(const QString&) { return nullptr; }
    virtual std::unique_ptr<FindPanelView> makeFindPanelView(const QString&) { return nullptr; }

    // The installed factory; without one every make* gives nullptr.
    static EditorViewFactory& current();
    // nullptr removes it. The caller keeps ownership.
    static void install(EditorViewFactory* factory);
};

// Logs that a layout could not be loaded and beeps.
VXF_API void reportMissingLayout(const QString& layout);

} // namespace vxtext
