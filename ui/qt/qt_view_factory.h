// The framework's dialogs as Qt widgets windows, and what the desktop offers them: the beep,
// the help pages in the desktop's browser, bringing the program to the front.
//
// Each window comes from the Qt Designer layout named after its dialog (EncryptFileDialog,
// ProgressDialog, ...). A layout the factory does not have, or one that lacks a control the
// dialog needs, gives no view, and the dialog reports that it failed to load.
#pragma once

#include "dialogs/app_services.h"
#include "dialogs/views.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWidget;

class QtViewFactory : public QObject, public ViewFactory, public ApplicationServices {
    Q_OBJECT

  public:
    explicit QtViewFactory(QObject* parent = nullptr);
    ~QtViewFactory() override;

    std::unique_ptr<AlertView> makeAlertView() override;
    std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup& setup) override;
    std::unique_ptr<ProgressView> makeProgressView(const QString& layout) override;
    std::unique_ptr<OverwriteView> makeOverwriteView(const QString& layout) override;
    std::unique_ptr<ListView> makeListView(const QString& layout) override;
    std::unique_ptr<ReminderView> makeReminderView(const QString& layout) override;
    std::unique_ptr<AboutView> makeAboutView(const QString& layout) override;

    void beep() override;
    void openHelpPage(const QString& page) override;
    void activateApplication() override;
    void hideApplication() override;

    // The layouts this factory has.
    static QStringList layouts();
    // The help page's file, or empty when there is none. The help book is share/vornex/help
    // beside the program's bin folder, in the build tree as in an installed suite, unless
    // another folder was set.
    QString helpPagePath(const QString& page) const;
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }
    // How a help page is opened (the desktop's browser by default); tests record instead.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // The window views made now belong to: the dialog in front (so an alert stays with the
    // dialog it is about), else the installed parent window.
    static QWidget* ownerWindow();

    // The program is asked to end (a signal, the session ending): every dialog up now or later
    // answers as if cancelled or closed, a progress window as if its Cancel was pressed, and
    // the event loops end.
    void stopAll();
    bool stopping() const { return m_stopping; }

  signals:
    // A window without a modal session (the About panel) was closed.
    void windowClosed();

  private:
    std::function<bool(const QUrl&)> m_openUrl;
    QString m_helpFolder;
    bool m_stopping = false;
    QList<QPointer<QWidget>> m_hidden;
};

// From now on, a damaged settings file is told in an alert (once the event loop runs) instead
// of on stderr: windowed programs call it before they first read their settings.
void alertDamagedSettings();
