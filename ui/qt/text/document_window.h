// The window of one Vornex Text document (layout "MyDocument"): the text view, the toolbar the
// user arranges, the status line with the mail progress bar, and the menus. The rules are the
// framework's (MyDocument, TextFinder, SendDialog); this class shows them and reports to them.
#pragma once

#include "editor/editor_views.h"
#include "editor/mail.h"
#include "editor/text_document.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QActionGroup;

class QLabel;
class QProgressBar;
class QTextEdit;
class QToolBar;

namespace Ui {
class MyDocument;
}

// What a document window asks of the program around it.
class DocumentHost {
  public:
    virtual ~DocumentHost() = default;
    virtual void newDocument() {}
    virtual void openDocuments() {}
    virtual void openPreferences() {}
    virtual void showHelp() {}
    virtual void showAbout() {}
    virtual void quit() {}
    // Runs an encryption or decryption once no other engine operation is running.
    virtual void runExclusive(const std::function<void()>& operation) { operation(); }
    virtual std::unique_ptr<vxtext::MailTransport> makeTransport() { return nullptr; }
    // The user arranged the toolbar: every window shows the new arrangement.
    virtual void toolbarChanged() {}
};

class DocumentWindow : public QMainWindow, public vxtext::DocumentView, public vxtext::FindTarget {
    Q_OBJECT

  public:
    explicit DocumentWindow(DocumentHost& host, QWidget* parent = nullptr);
    ~DocumentWindow() override;

    // ---- the file ----
    // Reads a document: RTF, or any other file as UTF-8 plain text. False, with the reason,
    // when it cannot be read.
    bool readFromFile(const QString& path, QString* error = nullptr);
    // Writes the RTF of the whole text (atomically); the document then takes that name.
    bool writeToFile(const QString& path, QString* error = nullptr);
    QString filePath() const { return m_path; }
    // An untitled document nobody has typed into yet.
    bool isPristine() const;
    bool save();
    bool saveAs();
    bool exportPdf(const QString& path);

    // ---- the actions ----
    void encryptText();
    void decryptText();
    void sendMail();
    void printDocument();
    void insertText(const QString& text, bool rtf);
    void showFonts();
    void showColors();
    void setAlignment(int index);
    void customizeToolbar();
    void rebuildToolbar();

    QTextEdit* textView() const { return m_text; }
    QToolBar* toolbar() const { return m_toolbar; }
    QComboBox* alignmentPopup() const { return m_alignPopup; }
    QLabel* statusLine() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    QAction* action(const QString& identifier) const;
    bool sending() const { return m_sending; }

    // ---- vxtext::DocumentView ----
    QByteArray rtfData() override;
    QString plainText() override;
    void replaceWholeText(const QByteArray& rtf, const QString& undoName) override;
    vxtext::Range selectedRange() override;
    qsizetype textLength() override;
    rtf::Alignment alignmentAt(qsizetype position) override;
    void selectAlignmentItem(int index) override;
    void setStatusText(const QString& text) override;
    void showProgressBar(bool shown) override;
    void setProgress(int percent) override;

    // ---- vxtext::FindTarget ----
    QString string() override;
    void selectAndReveal(const vxtext::Range& range) override;
    void revealRange(const vxtext::Range& range) override;
    bool isEditable() override;
    void replaceRange(const vxtext::Range& range, const QString& text) override;
    void replaceRanges(const std::vector<vxtext::Range>& ranges, const QString& text) override;

  signals:
    void activated(DocumentWindow* window);
    void mailFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildMenus();
    void updateTitle();
    void updateUndoTexts();
    void dropUndoneNames(int position);
    void setText(const QByteArray& rtf);
    // The caret to the start of the text, the alignment pop-up showing its paragraph's.
    void caretToStart();
    bool askToSave();

    DocumentHost& m_host;
    std::unique_ptr<Ui::MyDocument> m_ui;
    vxtext::MyDocument m_rules;
    QTextEdit* m_text = nullptr;
    QToolBar* m_toolbar = nullptr;
    QPointer<QComboBox> m_alignPopup;
    QActionGroup* m_alignMenu = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    std::map<QString, QAction*> m_actions;
    // The document's own replacements in the undo history: the history's position before and
    // after each (Qt counts the commands inside a step), and its name.
    struct NamedStep {
        int start;
        int end;
        QString name;
    };
    std::vector<NamedStep> m_undoNames;
    int m_position = 0;
    QString m_path;
    bool m_pathIsRtf = false;
    int m_untitledNumber = 0;
    bool m_sending = false;
    bool m_closeWhenSent = false;
};
