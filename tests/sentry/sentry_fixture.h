// A test of the agent: its own home, settings and state folders, scripted views, the log read
// back without its stamps, and scripted windows of the agent (progress window, tray, timed
// alerts).
#pragma once

#include "support/dialog_fixture.h"

#include "checks/sentry_check_array.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_views.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <sys/stat.h>

// The agent's windows as a script: the progress window records what it shows and may press its
// own Cancel when a text appears; timed alerts are recorded and answer from a queue (time-out
// when it is empty).
class ScriptedSentryViews : public SentryViewFactory {
  public:
    ScriptedSentryViews() { SentryViewFactory::install(this); }
    ~ScriptedSentryViews() override { SentryViewFactory::install(nullptr); }

    QStringList progress; // "show", "close", "text:<t>", "indeterminate:1", "above:0"
    QStringList status;   // "icon:<n>", "items:<title>(off)|<title>|...", "tooltip:<t>",
                          // "schedule:<next>|<last>"
    struct TimedAlert {
        QString title, text;
        int seconds;
    };
    std::vector<TimedAlert> alerts;
    std::deque<std::optional<int>> answers;
    QStringList notices; // "<summary>: <body>"
    int presented = 0;   // times the status item was asked to show itself
    // Pressed Cancel when a text containing this appears.
    QString cancelAtText;
    std::function<void(int)> chosen;

    std::unique_ptr<SentryProgressView>
    makeSentryProgressView(std::function<void()> cancel) override {
        return std::make_unique<View>(*this, std::move(cancel));
    }
    std::unique_ptr<StatusItemView> makeStatusItemView(std::function<void(int)> choose) override {
        chosen = std::move(choose);
        return std::make_unique<Tray>(*this);
    }
    void notify(const QString& summary, const QString& body) override {
        notices << summary + ": " + body;
    }
    std::optional<int> runTimedAlert(const Alert& alert, int seconds) override {
        alerts.push_back({alert.title, alert.text, seconds});
        if (answers.empty()) return std::nullopt;
        const std::optional<int> answer = answers.front();
        answers.pop_front();
        return answer;
    }

  private:
    struct View : SentryProgressView {
        View(ScriptedSentryViews& s, std::function<void()> c) : script(s), cancel(std::move(c)) {}
        void show() override { script.progress << "show"; }
        void close() override { script.progress << "close"; }
        void setText(const QString& text) override {
            if (text == shown) return;
            shown = text;
            script.progress << "text:" + text;
            if (!script.cancelAtText.isEmpty() && text.contains(script.cancelAtText)) {
                script.cancelAtText.clear();
                cancel();
            }
        }
        void setProgress(double) override {}
        void setIndeterminate(bool on) override {
            script.progress << QStringLiteral("indeterminate:%1").arg(on);
        }
        void setAboveAll(bool above) override {
            script.progress << QStringLiteral("above:%1").arg(above);
        }
        ScriptedSentryViews& script;
        std::function<void()> cancel;
        QString shown;
    };
    struct Tray : StatusItemView {
        explicit Tray(ScriptedSentryViews& s) : script(s) {}
        void setIcon(StatusIcon icon) override {
            script.status << QStringLiteral("icon:%1").arg(int(icon));
        }
        void setItems(const QList<StatusMenuItem>& items) override {
            QStringList shown;
            for (const StatusMenuItem& item : items)
                shown << item.title + (item.enabled ? "" : "(off)");
            script.status << "items:" + shown.join('|');
        }
        void setToolTip(const QString& text) override { script.status << "tooltip:" + text; }
        void setSchedule(const QString& next, const QString& last) override {
            script.status << "schedule:" + next + "|" + last;
        }
        void present() override { ++script.presented; }
        ScriptedSentryViews& script;
    };
};

class SentryTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            m_saved.emplace_back(name, qgetenv(name));
        QDir(m_dir.path()).mkpath("home");
        QDir(m_dir.path()).mkpath("state");
        QDir(m_dir.path()).mkpath("run");
        qputenv("HOME", QFile::encodeName(m_dir.path() + "/home"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.path() + "/state"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path() + "/run"));
        prefs().setInt(1, QStringLiteral("eAlgorithm"));
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
        DialogTest::TearDown();
    }

    QString home() const { return m_dir.path() + "/home"; }
    QString at(const QString& rel) const { return home() + '/' + rel; }
    void write(const QString& rel, const QByteArray& bytes = "data\n") {
        QDir().mkpath(QFileInfo(at(rel)).path());
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& path) const {
        struct stat st;
        return lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    QString logPath() const { return m_dir.path() + "/state/vornex/Vornex Sentry.log"; }
    // The log's lines with the stamps taken off; every stamp must be well formed.
    QStringList logLines() const {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "));
        QStringList lines;
        const QString text = QString::fromUtf8(read(logPath()));
        if (text == "<missing>") return lines;
        for (QString line : text.split('\n')) {
            const QRegularExpressionMatch m = stamp.match(line);
            if (m.hasMatch()) line = line.mid(m.capturedLength());
            lines << line;
        }
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    void setChecks(const QList<SentryCheck>& checks) {
        SentryCheckArray array;
        for (const SentryCheck& c : checks)
            array.addCheck(c);
        prefs().setArray(array.dictionaries(), QStringLiteral("ksChecks"));
    }
    // A check that only deletes paths, run at log-out.
    static SentryCheck deleting(const QStringList& paths, int autoLogoff = 0) {
        SentryCheck c;
        c.checkTime = 0;
        c.autoLogoff = autoLogoff;
        c.wipeOptions.wipeKind = 2;
        c.wipeOptions.wipeAllMem = 0;
        c.wipeOptions.filesOrDirs = paths;
        return c;
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};
