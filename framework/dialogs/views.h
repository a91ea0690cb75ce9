// What the dialogs ask of a user interface. The dialog classes hold every rule (texts, checks,
// answers, timers); a view only shows things and reports what the user did. The program installs
// one ViewFactory (widgets, terminal, or the scripted one of the tests).
#pragma once

#include "framework_export.h"

#include "secure/secure_buffer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// ---- alerts ---------------------------------------------------------------------------------

enum class AlertStyle { Informational, Critical, Sheet };

// A modal message. Buttons answer 1 (the default), 0 (the alternate) and -1 (the other);
// empty button texts are left out.
struct VXF_API Alert {
    QString title;
    QString text;
    QString defaultButton = QStringLiteral("OK");
    QString alternateButton;
    QString otherButton;
    AlertStyle style = AlertStyle::Informational;
    // The default button destroys something: the alternate (Cancel) is the one Enter presses.
    // runAlert sets it for questions whose default button is a destroying verb.
    bool destroys = false;

    int buttonCount() const {
        return 1 + (alternateButton.isEmpty() ? 0 : 1) + (otherButton.isEmpty() ? 0 : 1);
    }
};

class VXF_API AlertView {
  public:
    virtual ~AlertView() = default;
    virtual int run(const Alert& alert) = 0;
};

// ---- passphrase dialogs ---------------------------------------------------------------------

enum class DialogAction { None, TextChanged, Ok, Cancel, Help, Options, Closed };

enum class CheckBox { DeleteFiles, AllFiles };

struct VXF_API PassphraseViewSetup {
    QString layout;          // "EncryptTextDialog", "AutoEncryptDialog", ...
    int fields = 1;          // 2 when the passphrase is typed twice
    bool encrypting = false; // the passphrase makes a new archive or text
    bool obscure = true;     // hide what is typed
    bool deleteBox = false;  // delete after encryption / decryption
    bool allFilesBox = false;
    bool optionsButton = false;
    bool floating = false; // stays above other applications' windows
    int maxBytes = 255;    // a field takes no more than this many bytes of UTF-8
    // What the passphrase is for ("Archive: Reports.vxa in /home/alex"), one line; requests
    // queue, so the user must see which one is asked. Empty: not said.
    QString subject;
};

class VXF_API PassphraseView {
  public:
    virtual ~PassphraseView() = default;
    // Shows the window; the modal session begins.
    virtual void open() = 0;
    // Waits for the user's next action, at most timeoutMs milliseconds (negative: without limit),
    // and answers None when the time ran out.
    virtual DialogAction nextAction(int timeoutMs) = 0;
    // What field 0 or 1 holds now.
    virtual SecureBuffer fieldText(int field) = 0;
    virtual void clearField(int field) = 0;
    virtual void focusField(int field) = 0;
    virtual bool isChecked(CheckBox box) const = 0;
    virtual void setChecked(CheckBox box, bool checked) = 0;
    virtual void setOptionsEnabled(bool enabled) = 0;
    virtual void setCancelTitle(const QString& title) = 0;
    // Closes the window; the modal session ends.
    virtual void close() = 0;
};

// ---- progress -------------------------------------------------------------------------------

class VXF_API ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void setTitle(const QString& title) = 0;
    virtual void setText(const QString& text) = 0;
    // percent from 0 to 100; percentText is the formatted figure ("42.0%").
    virtual void setProgress(double percent, const QString& percentText) = 0;
    // Begins the modal session and shows the window.
    virtual void open() = 0;
    // One turn of the session: handles pending events and answers whether Cancel was pressed.
    virtual bool poll() = 0;
    // Ends the session and closes the window.
    virtual void close() = 0;
};

// ---- overwrite question ---------------------------------------------------------------------

enum class OverwriteAction { Yes, YesToAll, Cancel, Browse, Help, Closed };

class VXF_API OverwriteView {
  public:
    virtual ~OverwriteView() = default;
    // The question and the window's title; the dialog always gives both.
    virtual void setText(const QString& text) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString filename() const = 0;
    virtual void setFilename(const QString& path) = 0;
    // Waits for the next button.
    virtual OverwriteAction nextAction() = 0;
    // The save panel, starting in folder and proposing name; nullopt when the user cancelled it.
    virtual std::optional<QString> chooseSavePath(const QString& folder, const QString& name) = 0;
    virtual void close() = 0;
};

// ---- member list ----------------------------------------------------------------------------

enum class ListAction { Ok, Cancel, Select, Deselect, Help, Closed };

class VXF_API ListView {
  public:
    virtual ~ListView() = default;
    // The names shown; they cannot be edited.
    virtual void setNames(const QStringList& names) = 0;
    virtual void selectAll() = 0;
    virtual void deselectAll() = 0;
    virtual bool isSelected(int row) const = 0;
    virtual ListAction nextAction() = 0;
    virtual void close() = 0;
};

// ---- reminder before a secure deletion ------------------------------------------------------

enum class ReminderAction { Ok, Cancel, Help, Closed };

class VXF_API ReminderView {
  public:
    virtual ~ReminderView() = default;
    virtual bool isDontRemindChecked() const = 0;
    virtual void setDontRemindChecked(bool checked) = 0;
    // The items the question is about, one line each (plain text, not markup).
    virtual void setItemsText(const QString& text) = 0;
    virtual ReminderAction nextAction() = 0;
    virtual void close() = 0;
};

// ---- About panel ----------------------------------------------------------------------------

class VXF_API AboutView {
  public:
    virtual ~AboutView() = default;
    virtual void setVersionText(const QString& text) = 0;
    // Shows the panel without blocking.
    virtual void show() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

// ---- the factory ----------------------------------------------------------------------------

// Every make* takes the layout name of its dialog and returns nullptr when that layout cannot be
// loaded; the dialog then logs "Failed to load <layout>.nib" and beeps. A factory makes the
// views it knows; the others stay null, so a new kind of dialog needs no stub in every factory.
class VXF_API ViewFactory {
  public:
    virtual ~ViewFactory() = default;
    virtual std::unique_ptr<AlertView> makeAlertView() { return nullptr; }
    virtual std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup&) {
        return nullptr;
    }
    virtual std::unique_ptr<ProgressView> makeProgressView(const QString&) { return nullptr; }
    virtual std::unique_ptr<OverwriteView> makeOverwriteView(const QString&) { return nullptr; }
    virtual std::unique_ptr<ListView> makeListView(const QString&) { return nullptr; }
    virtual std::unique_ptr<ReminderView> makeReminderView(const QString&) { return nullptr; }
    virtual std::unique_ptr<AboutView> makeAboutView(const QString&) { return nullptr; }

    // The installed factory; without one, no dialog window can be made and alerts only go to
    // the log (see alert.h for their answer).
    static ViewFactory& current();
    // nullptr removes it. The caller keeps ownership.
    static void install(ViewFactory* factory);

    // The window that views made now belong to (a document window, the program's main window),
    // or null for a window of its own. Set for a stretch of work with ParentWindowScope.
    static QObject* parentWindow();
};

// The request the dialogs shown while this lives are for, in the user's words (see
// PassphraseViewSetup::subject); the previous one comes back when it goes.
class VXF_API RequestSubjectScope {
  public:
    explicit RequestSubjectScope(const QString& subject);
    ~RequestSubjectScope();
    RequestSubjectScope(const RequestSubjectScope&) = delete;
    RequestSubjectScope& operator=(const RequestSubjectScope&) = delete;
    static QString current();
    // "Archive: NAME in FOLDER"
    static QString ofArchive(const QByteArray& path);
    // "Items: A, B and N more"
    static QString ofItems(const QList<QByteArray>& paths);

  private:
    QString m_previous;
};

// Views made while this lives belong to window; the previous parent comes back when it goes.
class VXF_API ParentWindowScope {
  public:
    explicit ParentWindowScope(QObject* window);
    ~ParentWindowScope();
    ParentWindowScope(const ParentWindowScope&) = delete;
    ParentWindowScope& operator=(const ParentWindowScope&) = delete;

  private:
    QObject* m_previous;
};
