// Scripted views of the editor's windows: a document whose text is an rtf::Document, a send
// dialog and a find panel that answer from what the test set, a text to search, a find pasteboard
// and a mail progress that record what they were told.
#pragma once

#include "editor/editor_views.h"
#include "support/dialog_fixture.h"
#include "text/rtf.h"

#include <QMutex>

#include <deque>

namespace vxtext {
inline void PrintTo(const Range& r, std::ostream* os) {
    *os << "{" << r.location << ", " << r.length << "}";
}
} // namespace vxtext

// A document window: the text lives as RTF; named replacements can be undone and redone.
class ScriptedDocument : public vxtext::DocumentView {
  public:
    explicit ScriptedDocument(const QByteArray& rtf = rtf::write(rtf::Document())) : m_rtf(rtf) {}

    QByteArray rtfData() override { return m_rtf; }
    QString plainText() override { return rtf::read(m_rtf).plainText(); }
    void replaceWholeText(const QByteArray& rtf, const QString& undoName) override {
        m_undo.push_back({m_rtf, undoName});
        m_rtf = rtf;
        replacements << undoName;
    }
    vxtext::Range selectedRange() override { return selection; }
    qsizetype textLength() override { return plainText().size(); }
    rtf::Alignment alignmentAt(qsizetype position) override {
        asked << position;
        const rtf::Document d = rtf::read(m_rtf);
        qsizetype start = 0;
        for (const rtf::Paragraph& p : d.paragraphs) {
            const qsizetype end = start + p.text().size() + 1;
            if (position < end) return p.alignment;
            start = end;
        }
        return d.paragraphs.back().alignment;
    }
    void selectAlignmentItem(int index) override { alignmentItems << index; }
    void setStatusText(const QString& text) override { status << text; }
    void showProgressBar(bool shown) override { status << (shown ? "bar shown" : "bar hidden"); }
    void setProgress(int percent) override { status << QString::number(percent) + "%"; }

    // Undo of the last replacement: its name, and the text before it.
    QString undo() {
        if (m_undo.empty()) return QString();
        auto [old, name] = m_undo.back();
        m_undo.pop_back();
        m_rtf = old;
        return name;
    }
    rtf::Document document() const { return rtf::read(m_rtf); }

    vxtext::Range selection;
    QStringList replacements;
    QList<qsizetype> asked;
    QList<int> alignmentItems;
    QStringList status;

  private:
    QByteArray m_rtf;
    std::vector<std::pair<QByteArray, QString>> m_undo;
};

class ScriptedSendDialog : public vxtext::SendDialogView {
  public:
    struct Shared {
        vxtext::SendFields shown; // what the dialog put in the fields
        std::deque<std::pair<vxtext::SendAction, vxtext::SendFields>> steps;
        QByteArray password;
        QStringList events;
    };
    explicit ScriptedSendDialog(Shared& shared) : m_s(shared) {}
    void setFields(const vxtext::SendFields& fields) override {
        m_s.shown = fields;
        m_current = fields;
    }
    vxtext::SendFields fields() const override { return m_current; }
    SecureBuffer password() override {
        return SecureBuffer(m_s.password.constData(), std::size_t(m_s.password.size()));
    }
    void clearPassword() override { m_s.events << "clear password"; }
    void focusField(vxtext::SendField field) override {
        m_s.events << "focus " + QString::number(int(field));
    }
    void open() override { m_s.events << "open"; }
    vxtext::SendAction nextAction() override {
        if (m_s.steps.empty()) return vxtext::SendAction::Closed;
        auto [action, fields] = m_s.steps.front();
        m_s.steps.pop_front();
        m_current = fields;
        return action;
    }
    void close() override { m_s.events << "close"; }

  private:
    Shared& m_s;
    vxtext::SendFields m_current;
};

class ScriptedFindPanel : public vxtext::FindPanelView {
  public:
    QString findText() const override { return find; }
    void setFindText(const QString& text) override { find = text; }
    void selectFindText() override { events << "select find text"; }
    QString replaceText() const override { return replacement; }
    bool ignoreCase() const override { return ignore; }
    std::optional<int> replaceAllScope() const override { return scope; }
    void setStatus(const QString& text) override { status = text; }
    void orderFront() override { shown = true; }
    void orderOut() override { shown = false; }
    bool isShown() const override { return shown; }

    QString find, replacement, status;
    bool ignore = false, shown = false;
    std::optional<int> scope;
    QStringList events;
};

// Plain text to search, with a selection.
class ScriptedTarget : public vxtext::FindTarget {
  public:
    explicit ScriptedTarget(QString s) : text(std::move(s)) {}
    QString string() override { return text; }
    vxtext::Range selectedRange() override { return selection; }
    void selectAndReveal(const vxtext::Range& r) override {
        selection = r;
        revealed << r;
    }
    void revealRange(const vxtext::Range& r) override { revealed << r; }
    bool isEditable() override { return editable; }
    void replaceRange(const vxtext::Range& r, const QString& with) override {
        text.replace(r.location, r.length, with);
        selection = {r.location, with.size()};
        ++changes;
    }
    void replaceRanges(const std::vector<vxtext::Range>& ranges, const QString& with) override {
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
            text.replace(it->location, it->length, with);
        ++changes;
    }
    QString text;
    vxtext::Range selection;
    bool editable = true;
    int changes = 0;
    QList<vxtext::Range> revealed;
};

class ScriptedPasteboard : public vxtext::FindPasteboard {
  public:
    std::optional<QString> read() override { return contents; }
    void write(const QString& text) override {
        contents = text;
        ++writes;
    }
    std::optional<QString> contents;
    int writes = 0;
};

// Records the reports of a mail worker (from whichever thread).
class RecordingMailProgress : public vxtext::MailProgressView {
  public:
    void setStatus(const QString& text) override { add("status " + text); }
    void showProgressBar(bool shown) override { add(shown ? "bar shown" : "bar hidden"); }
    void setProgress(int percent) override { add("progress " + QString::number(percent)); }
    void alert(const Alert& a) override {
        add("alert " + a.title + "|" + a.text + "|" + a.defaultButton);
    }
    QStringList log() {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }

  private:
    void add(const QString& s) {
        QMutexLocker lock(&m_mutex);
        m_log << s;
    }
    QMutex m_mutex;
    QStringList m_log;
};

// The editor's scripted factory on top of the dialogs' one.
class ScriptedEditorViews : public vxtext::EditorViewFactory {
  public:
    ScriptedEditorViews() { install(this); }
    ~ScriptedEditorViews() override { install(nullptr); }
    std::unique_ptr<vxtext::SendDialogView> makeSendDialogView(const QString& layout) override {
        made << layout;
        if (failing) return nullptr;
        return std::make_unique<ScriptedSendDialog>(send);
    }
    std::unique_ptr<vxtext::FindPanelView> makeFindPanelView(const QString& layout) override {
        made << layout;
        if (failing) return nullptr;
        auto panel = std::make_unique<ScriptedFindPanel>();
        lastPanel = panel.get();
        return panel;
    }
    ScriptedSendDialog::Shared send;
    ScriptedFindPanel* lastPanel = nullptr;
    QStringList made;
    bool failing = false;
};
