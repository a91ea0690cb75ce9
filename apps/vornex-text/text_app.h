// The program Vornex Text: its documents, one window each, opened from the command line, the file
// manager or File > Open; one instance per session (a later start hands its files over); the
// services on the session bus, com.vornexsoft.Text at /com/vornexsoft/Text:
//     Encrypt(s text) -> (s block)            text: RTF source or plain text
//     Decrypt(s text) -> (s plain, s rtf)
//     OpenSelection(s text) -> ()             a new document showing it
//     EncryptClipboard(), DecryptClipboard(), OpenClipboard() -> ()
// and the clipboard commands of the command line, which a desktop binds to keys. A failed call
// answers the error com.vornexsoft.Text.Error with the service's error text.
#pragma once

#include "document_window.h"

#include "editor/text_services.h"

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AboutDialog;
class QtViewFactory;

inline constexpr char kTextBusName[] = "com.vornexsoft.Text";
inline constexpr char kTextBusPath[] = "/com/vornexsoft/Text";
inline constexpr char kTextBusInterface[] = "com.vornexsoft.Text";
inline constexpr char kTextBusError[] = "com.vornexsoft.Text.Error";
// The clipboard entry that tells clipboard managers to keep no copy ("secret").
inline constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";

enum class ClipboardCommand { Encrypt, Decrypt, Open };

class TextApplication : public QObject, public DocumentHost {
    Q_OBJECT

  public:
    explicit TextApplication(QtViewFactory& views, QObject* parent = nullptr);
    ~TextApplication() override;

    DocumentWindow* newWindow();
    // Opens each file in a window of its own (the one already showing it comes to the front).
    void openPaths(const QList<QByteArray>& paths);
    DocumentWindow* openFile(const QString& path);
    QList<DocumentWindow*> windows() const;
    // The document window the user worked in last: what the find panel searches.
    DocumentWindow* mainWindow() const;

    // The services. done receives the error text, empty on success.
    void clipboardCommand(ClipboardCommand command, std::function<void(const QString&)> done);
    vxtext::ServiceResult encrypt(const QString& text);
    vxtext::ServiceResult decrypt(const QString& text);
    vxtext::ServiceResult openSelection(const QString& text);

    // Nothing shown, nothing running, nothing on the clipboard that only this program holds.
    bool idle() const;

    // Decrypted text onto the clipboard, marked secret for clipboard managers; cleared after
    // the preference "ktClearClipboard" seconds (0: never) when the clipboard still holds it.
    void putSecretOnClipboard(const QString& plain, const QByteArray& rtf);

    // ---- DocumentHost ----
    void newDocument() override;
    void openDocuments() override;
    void openPreferences() override;
    void showHelp() override;
    void showAbout() override;
    void quit() override;
    // A request to end (a signal, the session's end): the windows close and the program ends
    // once nothing runs, the clipboard it holds notwithstanding.
    void endRequested();
    void runExclusive(const std::function<void()>& operation) override;
    std::unique_ptr<vxtext::MailTransport> makeTransport() override;
    void toolbarChanged() override;

    // The mail client's trusted certificates (tests).
    void setMailCaFile(const QString& path) { m_caFile = path; }

  signals:
    // Emitted when the program may have nothing left to do.
    void maybeIdle();

  private:
    void track(DocumentWindow* window);
    vxtext::ServiceResult openInput(const vxtext::ServiceInput& input);
    QtViewFactory& m_views;
    QList<QPointer<DocumentWindow>> m_windows;
    QPointer<DocumentWindow> m_main;
    std::unique_ptr<AboutDialog> m_about;
    int m_running = 0;
    bool m_ownsClipboard = false;
    bool m_ending = false;
    QString m_caFile;
};

// The bus object of the services.
class TextBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vornexsoft.Text")

  public:
    explicit TextBusService(TextApplication& app) : m_app(app) {}
    // Puts the object on the session bus; false without one.
    bool registerObject();

  public slots:
    Q_SCRIPTABLE QString Encrypt(const QString& text, const QDBusMessage& message);
    Q_SCRIPTABLE QString Decrypt(const QString& text, const QDBusMessage& message, QString& rtf);
    Q_SCRIPTABLE void OpenSelection(const QString& text, const QDBusMessage& message);
    Q_SCRIPTABLE void EncryptClipboard(const QDBusMessage& message);
    Q_SCRIPTABLE void DecryptClipboard(const QDBusMessage& message);
    Q_SCRIPTABLE void OpenClipboard(const QDBusMessage& message);

  private:
    void clipboard(ClipboardCommand command, const QDBusMessage& message);
    TextApplication& m_app;
};

// The whole program: parses the command line, runs until the last window is closed.
int runTextEditor(int argc, char** argv);
