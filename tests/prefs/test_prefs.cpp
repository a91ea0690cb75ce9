// Vornex Preferences and Vornex Setup: the Qt windows on the offscreen platform (each control
// reports to the rules and shows what they set; the rules themselves are tested with the
// framework), and the programs on a private session bus of this test process (the launcher opens
// the real vornex-preferences on a tab, a second start hands its tab over, a change stored by
// the command line shows in the window).
#include "../framework/prefpane/bus_leak_check.h"
#include "testing/private_session_bus.h"
#include "testing/window_script.h"

#include "prefs_views.h"
#include "qt_view_factory.h"
#include "settings_apps.h"
#include "settings_widgets.h"

#include "checks/extension_array.h"
#include "checks/sentry_check_array.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "programs/dbus_pref_pane.h"
#include "prefpane/preferences_bus.h"
#include "prefpane/preferences_watcher.h"
#include "settings/item_lists.h"
#include "settings/prefs_domain.h"
#include "settings/setup_assistant.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <functional>

#include <sys/prctl.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using vxtest::chooseInPanel;
using vxtest::Script;

const QString kPreferences = QStringLiteral(VX_PREFERENCES);
const QString kCli = QStringLiteral(VX_CLI);
bool g_busMissing = false;

// Runs the event loop until done() holds or ten seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

template <class W> W* find(QWidget* window, const QString& name) {
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

// Near the left edge, where a checkbox or radio button has its box and its text.
void click(QWidget* window, const QString& name) {
    QAbstractButton* button = find<QAbstractButton>(window, name);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

// Clicks the button once the event loop runs again, for a button that opens a modal window.
void clickLater(QWidget* window, const QString& name) {
    QTimer::singleShot(0, find<QAbstractButton>(window, name), &QAbstractButton::click);
}

// Replaces a field's text as typing would, then commits it with Enter unless told not to (in a
// dialog, Enter is OK).
// The interactive controls of a window that a screen reader could not name, by object name.
// (The AT-SPI walk of the desktop tests covers the windows a program opens by itself; these
// editors open from a button.)
QStringList unnamedControls(QWidget* window) {
    static const QSet<QAccessible::Role> interactive{
        QAccessible::PushButton, QAccessible::CheckBox,      QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText,  QAccessible::SpinBox,
        QAccessible::Slider,     QAccessible::List,          QAccessible::Table,
        QAccessible::Tree,       QAccessible::PageTab,       QAccessible::ProgressBar,
        QAccessible::ButtonMenu, QAccessible::ButtonDropDown};
    QStringList found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (node == nullptr) return;
        const QAccessible::Role role = node->role();
        if (interactive.contains(role) && node->text(QAccessible::Name).trimmed().isEmpty())
            found << (node->object() ? node->object()->objectName() : QStringLiteral("?"));
        // Rows and items are named by what they show.
        if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
            role == QAccessible::ComboBox)
            return;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return found;
}

void retype(QWidget* field, const QString& text, bool enter = true) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    if (enter) QTest::keyClick(field, Qt::Key_Return);
}

// Chooses an item of a pop-up as the user does.
void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class PrefsQtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        Preferences::initWithDomain(kVornexDomain);
        views.setUrlOpener([this](const QUrl& url) {
            opened << url.fileName();
            return true;
        });
        views.setHelpFolder(QStringLiteral(VX_HELP_DIR));
        ViewFactory::install(&views);
        ApplicationServices::install(&views);
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "still waiting after a minute";
            std::_Exit(1);
        });
        m_watchdog.start(60000);
    }
    void TearDown() override {
        ApplicationServices::install(nullptr);
        ViewFactory::install(nullptr);
        qputenv("XDG_CONFIG_HOME", m_savedHome);
    }
    QVariantMap stored() const { return DomainStore(kVornexDomain).read(); }
    QVariant storedValue(const QString& key) const { return stored().value(key); }
    QString scratch(const QString& name) const { return m_home.filePath(name); }
    QString makeFile(const QString& name) const {
        QFile f(scratch(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    QtViewFactory views;
    QStringList opened;

  private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QTimer m_watchdog;
};

// The window with its rules, as the program puts them together, without the bus.
class PrefsWindowQtTest : public PrefsQtTest {
  protected:
    void SetUp() override {
        PrefsQtTest::SetUp();
        window = std::make_unique<QtPrefsWindow>();
        factory.setWindow(window.get());
        factory.setVolumes([] { return QStringList{"/", "/home"}; });
        controller = std::make_unique<VornexPrefsController>(*window, factory);
        window->attach(controller.get());
        controller->didSelect();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        controller.reset();
        PrefsQtTest::TearDown();
    }
    QWidget* w() const { return window.get(); }

    std::unique_ptr<QtPrefsWindow> window;
    QtSettingsFactory factory;
    std::unique_ptr<VornexPrefsController> controller;
};

class PrefsBusTest : public PrefsQtTest {
  protected:
    void SetUp() override {
        if (g_busMissing) GTEST_SKIP() << "dbus-daemon (package dbus) is missing: no session bus";
        PrefsQtTest::SetUp();
    }
    static bool owned() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(kPreferencesService));
    }
    static QString currentTab() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPreferencesService), QString::fromLatin1(kPreferencesPath),
            QString::fromLatin1(kPreferencesInterface), QStringLiteral("currentTab"));
        // Asked without blocking: the window may live in this very thread.
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        spinUntil([&] { return pending.isFinished(); });
        const QDBusPendingReply<QString> reply = pending;
        return reply.isValid() ? reply.value() : QStringLiteral("(no answer)");
    }
    // Ends the program that owns the name, as the session's end would.
    static void endOwner() {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
            QString::fromLatin1(kPreferencesService));
        if (pid.isValid() && pid.value() != uint(QCoreApplication::applicationPid()))
            ::kill(pid_t(pid.value()), SIGTERM);
        EXPECT_TRUE(spinUntil([] { return !owned(); }));
    }
};

} // namespace

// ---- the preference window
// ---------------------------------------------------------------------------

TEST_F(PrefsWindowQtTest, ControlsAreSavedToTheirKeys) {
    click(w(), "eOverwrite");
    EXPECT_TRUE(storedValue("eOverwrite").toBool());
    click(w(), "algorithm2");
    EXPECT_EQ(storedValue("eAlgorithm").toInt(), 7);
    // The cipher that cannot encrypt is never chosen here.
    EXPECT_FALSE(find<QRadioButton>(w(), "algorithm4")->isEnabled());
    EXPECT_FALSE(find<QRadioButton>(w(), "algorithm4")->accessibleDescription().isEmpty());
    click(w(), "algorithm4");
    EXPECT_EQ(storedValue("eAlgorithm").toInt(), 7);
    click(w(), "eCompress");
    EXPECT_FALSE(storedValue("eCompress").toBool());
    EXPECT_FALSE(find<QPushButton>(w(), "extensionsButton")->isEnabled());

    window->selectTab(3);
    auto* name = find<QLineEdit>(w(), "ktUserName");
    retype(name, QStringLiteral("Ada"));
    EXPECT_EQ(storedValue("ktUserName").toString(), "Ada");
    // Leaving a field that was not edited stores nothing.
    ASSERT_TRUE(DomainStore(kVornexDomain).update([](QVariantMap& d) { d["ktUserName"] = "CLI"; }));
    name->setFocus();
    find<QLineEdit>(w(), "ktEmail")->setFocus();
    EXPECT_EQ(storedValue("ktUserName").toString(), "CLI");
}

TEST_F(PrefsWindowQtTest, StepperFieldsCorrectEntriesOutOfRange) {
    window->selectTab(2);
    auto* disk = find<StepperField>(w(), "sdOverwriteHD");
    retype(disk, QStringLiteral("99"));
    EXPECT_EQ(storedValue("sdOverwriteHD").toInt(), 35);
    EXPECT_EQ(disk->fieldText(), "35");
    auto* memory = find<StepperField>(w(), "sdOverwriteMem");
    memory->setFocus();
    QTest::keyClick(memory, Qt::Key_Up);
    EXPECT_EQ(storedValue("sdOverwriteMem").toInt(), 11);
    EXPECT_EQ(memory->fieldText(), "11");
}

TEST_F(PrefsWindowQtTest, TheLogFieldTypedEmptyTurnsTheLogOff) {
    window->selectTab(4);
    auto* field = find<QLineEdit>(w(), "ksLogFile");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(find<QCheckBox>(w(), "ksWriteToLog")->isChecked());
    EXPECT_FALSE(storedValue("ksWriteToLog").toBool());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(find<QPushButton>(w(), "browseLogButton")->isEnabled());
    QTest::keyClicks(field, QStringLiteral("/tmp/x.log"));
    EXPECT_TRUE(storedValue("ksWriteToLog").toBool());
    EXPECT_EQ(storedValue("ksLogFile").toString(), "/tmp/x.log");
}

TEST_F(PrefsWindowQtTest, TabsReportAndHelpOpensTheirPages) {
    auto* tabs = find<QTabWidget>(w(), "tabs");
    EXPECT_EQ(tabs->count(), 6);
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bar->tabText(i), VornexPrefsController::tabLabels()[i]);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(5).center());
    EXPECT_EQ(controller->currentTabLabel(), "AutoCrypt");
    click(w(), "helpButton");
    EXPECT_EQ(opened, QStringList{"autocrypt_props.html"});
    // Closing saves nothing but what changed; the tab alone is not a change.
    QSignalSpy closed(window.get(), &QtPrefsWindow::closed);
    window->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(storedValue("tabViewItem").toString(), "Encrypt");
}

TEST_F(PrefsWindowQtTest, TheCheckEditorsShowTheirRulesAndReport) {
    window->selectTab(4);
    EXPECT_FALSE(find<QPushButton>(w(), "checkPropertiesButton")->isEnabled());
    Script script;
    script
        .on("SelectTimeDialog",
            [](QWidget* d) {
                EXPECT_EQ(unnamedControls(d), QStringList());
                auto* event = find<QComboBox>(d, "eventOfCheck");
                EXPECT_EQ(event->currentText(), "Daily");
                // The title item is never offered.
                EXPECT_TRUE(static_cast<QListView*>(event->view())->isRowHidden(0));
                EXPECT_FALSE(find<QComboBox>(d, "dayOfCheck")->isEnabled());
                find<QLineEdit>(d, "description")->setText("Nightly");
                choose(event, 3);
            })
        .on("SelectTimeDialog",
            [](QWidget* d) {
                EXPECT_TRUE(find<QComboBox>(d, "dayOfCheck")->isEnabled());
                EXPECT_EQ(find<QComboBox>(d, "dayOfCheck")->currentText(), "Sunday");
                // A clock's field: typing an impossible time leaves a possible one.
                auto* time = find<QTimeEdit>(d, "timeOfCheck");
                time->setFocus();
                QTest::keyClicks(time, QStringLiteral("25:99"));
                EXPECT_TRUE(time->time().isValid());
                EXPECT_LE(time->time(), QTime(12, 59, 59));
                time->setTime(QTime(6, 30));
                choose(find<QComboBox>(d, "amPmOfCheck"), 2);
                clickLater(d, "optionsButton");
            })
        .on("WipeOptionsDialog",
            [](QWidget* d) {
                EXPECT_EQ(unnamedControls(d), QStringList());
                EXPECT_FALSE(find<QWidget>(d, "detailsView")->isVisible());
                auto* volumes = find<QPushButton>(d, "stdSelVolumes");
                EXPECT_TRUE(volumes->isEnabled());
                EXPECT_EQ(volumes->menu()->actions().size(), 2);
                volumes->menu()->actions()[1]->trigger();
                click(d, "details");
                EXPECT_TRUE(find<QWidget>(d, "detailsView")->isVisible());
                EXPECT_FALSE(find<QCheckBox>(d, "history4")->isEnabled());
                click(d, "clearHistory");
                EXPECT_TRUE(find<QCheckBox>(d, "history4")->isEnabled());
                click(d, "history4");
                click(d, "thrRadio");
                EXPECT_FALSE(find<QPushButton>(d, "stdSelVolumes")->isEnabled());
                click(d, "stdRadio");
                click(d, "okButton");
            })
        .on("SelectTimeDialog", [](QWidget* d) { click(d, "okButton"); });
    click(w(), "addCheckButton");
    EXPECT_TRUE(script.done());
    EXPECT_EQ(find<QListWidget>(w(), "checkList")->item(0)->text(), "Nightly");
    EXPECT_TRUE(find<QPushButton>(w(), "checkPropertiesButton")->isEnabled());
    const SentryCheck check =
        SentryCheck::sentryCheckWithDictionary(storedValue("ksChecks").toList()[0].toMap());
    EXPECT_EQ(check.checkTime, 2);
    EXPECT_EQ(check.weeklyDay, 1);
    EXPECT_EQ(check.weeklyHour, 6);
    EXPECT_EQ(check.weeklyMinute, 30);
    EXPECT_EQ(check.weeklyPM, 1);
    EXPECT_EQ(check.wipeOptions.stdFiles, QStringList{"/home"});
    EXPECT_EQ(check.wipeOptions.clearDetails, 16);

    // Escape is Cancel; the window's close button stores the actions.
    Script cancel;
    cancel
        .on("SelectTimeDialog",
            [](QWidget* d) {
                find<QLineEdit>(d, "description")->setText("not kept");
                clickLater(d, "optionsButton");
            })
        .on("WipeOptionsDialog",
            [](QWidget* d) {
                click(d, "wipeMemory");
                d->close();
            })
        .on("SelectTimeDialog", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QListWidget* list = find<QListWidget>(w(), "checkList");
    const QPoint row = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    EXPECT_TRUE(cancel.done());
    const QVariantMap after = storedValue("ksChecks").toList()[0].toMap();
    EXPECT_EQ(after.value("Description").toString(), "Nightly");
    EXPECT_EQ(after.value("wipeOptions").toMap().value("wipeAllMem").toInt(), 0);
}

TEST_F(PrefsWindowQtTest, ExtensionsAreEditedInPlace) {
    const int n = ExtensionArray::defaultExtensions().count();
    Script script;
    script.on("ExtensionsDialog", [n](QWidget* d) {
        EXPECT_EQ(unnamedControls(d), QStringList());
        auto* table = find<ExtensionTable>(d, "table");
        EXPECT_EQ(table->rowCount(), n);
        EXPECT_FALSE(find<QPushButton>(d, "deleteButton")->isEnabled());
        click(d, "addButton");
        EXPECT_TRUE(table->editing());
        EXPECT_EQ(table->item(n, 2)->text(), "???");
        click(d, "deleteButton"); // only beeps while the name is edited
        EXPECT_EQ(table->rowCount(), n + 1);
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("cr3"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the table ends the edit from its event loop
        EXPECT_FALSE(table->editing());
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        table->selectRow(1);
        click(d, "deleteButton"); // mpg
        EXPECT_EQ(table->currentRow(), 0);
        click(d, "closeButton");
    });
    click(w(), "extensionsButton");
    EXPECT_TRUE(script.done());
    const QVariantList stored = storedValue("eExtensions").toList();
    ASSERT_EQ(stored.size(), n);
    EXPECT_FALSE(stored[0].toMap().value("Enable").toBool());
    EXPECT_EQ(stored[1].toMap().value("Extension"), "mp2");
    EXPECT_EQ(stored[n - 1].toMap().value("Extension"), "cr3");
}

TEST_F(PrefsWindowQtTest, TheOpenPanelChoosesAndStartsAtTheEntry) {
    window->selectTab(5);
    const QString first = makeFile("first.txt");
    const QString second = makeFile("second.txt");
    Script script;
    script.on(Script::kPanel, [&](QWidget* p) {
        auto* panel = static_cast<QFileDialog*>(p);
        EXPECT_EQ(panel->windowTitle(), "Choose");
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
        chooseInPanel(*panel, first);
        static_cast<QDialog*>(panel)->accept();
    });
    click(w(), "addFileButton");
    EXPECT_TRUE(script.done());
    EXPECT_EQ(find<QListWidget>(w(), "fileList")->item(0)->text(), first);
    EXPECT_TRUE(find<QPushButton>(w(), "changeFileButton")->isEnabled());

    Script change;
    change.on(Script::kPanel, [&](QWidget* p) {
        auto* panel = static_cast<QFileDialog*>(p);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->directory().absolutePath(), QFileInfo(first).absolutePath());
        chooseInPanel(*panel, second);
        static_cast<QDialog*>(panel)->accept();
    });
    click(w(), "changeFileButton");
    EXPECT_TRUE(change.done());
    EXPECT_EQ(storedValue("acFiles").toStringList(), QStringList{second});
    QFile::remove(second);
    controller->didSelect();
    EXPECT_EQ(find<QListWidget>(w(), "fileList")->item(0)->text(), "(not found) " + second);
}

// ---- the setup assistant
// ----------------------------------------------------------------------------------

TEST_F(PrefsQtTest, TheSetupWindowLeadsThroughItsPagesAndFinishes) {
    SetupApp assistant;
    assistant.factory().setVolumes([] { return QStringList{"/"}; });
    assistant.start();
    QWidget* w = &assistant.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(find<QLabel>(w, "pagesNumber")->text(), "1 of 6");
    EXPECT_FALSE(find<QPushButton>(w, "backButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(w, "restoreButton")->isVisible());
    click(w, "nextButton");
    EXPECT_EQ(find<QStackedWidget>(w, "pages")->currentIndex(), 1);
    EXPECT_TRUE(find<QPushButton>(w, "backButton")->isEnabled());
    // The cipher that cannot encrypt is shown, disabled, with the reason.
    EXPECT_FALSE(find<QRadioButton>(w, "algorithm4")->isEnabled());
    EXPECT_FALSE(find<QRadioButton>(w, "algorithm4")->toolTip().isEmpty());
    click(w, "algorithm2");
    click(w, "nextButton");
    EXPECT_FALSE(find<QPushButton>(w, "autoDelete")->isEnabled());
    click(w, "nextButton");
    EXPECT_FALSE(find<QRadioButton>(w, "mnightStd")->isEnabled());
    click(w, "mnightRun");
    EXPECT_TRUE(find<QRadioButton>(w, "mnightStd")->isEnabled());
    click(w, "nextButton");
    click(w, "nextButton");
    EXPECT_EQ(find<QPushButton>(w, "nextButton")->text(), "&Finish");
    EXPECT_EQ(find<QLabel>(w, "pagesNumber")->text(), "6 of 6");
    click(w, "helpButton");
    EXPECT_EQ(opened, QStringList{"setup_wizard_7.html"});
    click(w, "nextButton");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(storedValue("eAlgorithm").toInt(), 7);
    const QVariantList checks = storedValue("ksChecks").toList();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].toMap().value("wipeOptions").toMap().value("stdFiles").toStringList(),
              QStringList{"/"});
}

TEST_F(PrefsQtTest, TheSetupWindowPutsBackTheKeptSettings) {
    Preferences::preferencesWithDomainName(kVornexDomain)->setInt(9, "eAlgorithm");
    const QVariantMap mine = stored();
    SetupApp assistant;
    assistant.start();
    QWidget* w = &assistant.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(storedValue("eAlgorithm").toInt(), 1);
    EXPECT_TRUE(find<QLabel>(w, "keptNote")->text().contains("com.vornexsoft.before-setup.json"));
    click(w, "restoreButton");
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(sameDomain(stored(), mine));
}

// ---- the programs on the bus
// ------------------------------------------------------------------------------

TEST_F(PrefsBusTest, TheLauncherOpensTheProgramOnItsTabAndASecondStartHandsOver) {
    PreferencesWatcher watcher;
    ASSERT_TRUE(watcher.isListening());
    int changes = 0;
    QObject::connect(&watcher, &PreferencesWatcher::defaultsChanged, [&] { ++changes; });
    DBusPrefPane launcher(kPreferences);
    launcher.openPreferencesWithTab(QStringLiteral("Vornex Sentry"));
    ASSERT_TRUE(spinUntil([&] { return launcher.preferencesLoaded() && owned(); }));
    EXPECT_EQ(currentTab(), "Vornex Sentry");
    // Completing the domain with the defaults is no change of the user's: a program waiting for
    // one keeps waiting. A round trip to the program: every signal it sent before answering has
    // arrived by the answer (one connection keeps its messages in order).
    EXPECT_EQ(currentTab(), "Vornex Sentry");
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));

    QProcess second;
    second.start(kPreferences, {"--tab", "Decrypt"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(currentTab(), "Decrypt");
    EXPECT_EQ(QProcess::execute(kPreferences, {"--tab", "No Such Tab"}), 0);
    EXPECT_EQ(currentTab(), "Decrypt");
    endOwner();
}

TEST_F(PrefsBusTest, TheWindowShowsWhatTheCommandLineStores) {
    PreferencesApp app;
    ASSERT_TRUE(app.start(QStringLiteral("Vornex Text")));
    EXPECT_TRUE(owned());
    EXPECT_EQ(currentTab(), "Vornex Text");
    ASSERT_EQ(QProcess::execute(kCli, {"prefs", "set", "ktUserName", "Set Elsewhere"}), 0);
    EXPECT_TRUE(spinUntil([&] { return app.window().text("ktUserName") == "Set Elsewhere"; }));
    ASSERT_EQ(QProcess::execute(kCli, {"prefs", "set", "ksWriteToLog", "no"}), 0);
    EXPECT_TRUE(spinUntil([&] { return !app.window().isChecked("ksWriteToLog"); }));
    app.window().close();
    EXPECT_TRUE(spinUntil([] { return !owned(); }));
}

namespace {

struct CliRun {
    int status;
    QString out, err;
};

// The command line with its settings in config.
CliRun runCli(const QString& config, const QStringList& args) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    cli.setProcessEnvironment(env);
    cli.start(kCli, args);
    cli.waitForFinished(30000);
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

} // namespace

// A settings file that lost its closing brace: each command says so once on stderr, naming the
// file and its copy, and shows the defaults; the next set writes the defaults out with the new
// value, not a file holding one key.
TEST(PrefsCommandLine, ADamagedSettingsFileIsToldAndTheNextSetKeepsTheDefaults) {
    QTemporaryDir home;
    const QString file = home.path() + "/vornex/com.vornexsoft.json";
    ASSERT_TRUE(QDir().mkpath(home.path() + "/vornex"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\n  \"sdOverwriteHD\": 7,\n  \"acFiles\": [\"/home/ann/secret\"]\n");
    }
    for (const QStringList& args :
         {QStringList{"prefs", "list"}, QStringList{"prefs", "get", "sdOverwriteHD"}}) {
        const CliRun run = runCli(home.path(), args);
        EXPECT_EQ(run.status, 0) << args.join(' ').toStdString();
        EXPECT_EQ(run.err.count(file + "\" is damaged"), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(file + ".bad")) << run.err.toStdString();
    }
    EXPECT_EQ(runCli(home.path(), {"prefs", "get", "sdOverwriteHD"}).out.trimmed(), "4");

    const CliRun set = runCli(home.path(), {"prefs", "set", "ktWrapChar", "60"});
    EXPECT_EQ(set.status, 0) << set.err.toStdString();
    EXPECT_EQ(set.err.count("is damaged"), 1) << set.err.toStdString();
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(stored.readAll()).object();
    EXPECT_EQ(object.size(), defaultValues().size());
    EXPECT_EQ(object.value("ktWrapChar").toInt(), 60);
    EXPECT_EQ(object.value("sdOverwriteHD").toInt(), 4);
    const CliRun after = runCli(home.path(), {"prefs", "get", "ktWrapChar"});
    EXPECT_EQ(after.out.trimmed(), "60");
    EXPECT_TRUE(after.err.isEmpty()) << after.err.toStdString();
}

// A stored text is shown escaped as names are: what would act on a terminal never reaches it.
TEST(PrefsCommandLine, ControlCharactersInValuesAreShownEscaped) {
    QTemporaryDir home;
    ASSERT_EQ(runCli(home.path(), {"prefs", "set", "ktUserName", "Ann\x1b]0;owned\x07\nB"}).status,
              0);
    for (const QStringList& args :
         {QStringList{"prefs", "get", "ktUserName"}, QStringList{"prefs", "list"}}) {
        const CliRun run = runCli(home.path(), args);
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.out.contains(QChar(0x1b)) || run.out.contains(QChar(0x07)))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("Ann")) << run.out.toStdString();
        EXPECT_EQ(run.out.count('\n'), args[1] == "get" ? 1 : defaultValues().size());
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The programs started by the tests draw nowhere either.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    QApplication app(argc, argv);
    PrivateSessionBus bus;
    if (!::testing::GTEST_FLAG(list_tests)) g_busMissing = !bus.start();
    return RUN_ALL_TESTS();
}
