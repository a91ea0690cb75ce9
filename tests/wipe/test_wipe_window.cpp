// Vornex Wipe's window on the offscreen platform, driven with QTest: clicks on rows and mode
// buttons enable Start as the rules say, and the worker's messages (label, value, counting, its
// end) reach the label, the bar and the buttons; closing during a wipe asks. The worker here is
// a stand-in that posts what the test asks for.
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "eliding_label.h"
#include "framework/test_support.h"
#include "preferences/preferences.h"
#include "testing/scripted_views.h"
#include "wipe_app.h"
#include "wipe_window.h"

#include <QProgressBar>

namespace {

class WipeWindowTest : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        ASSERT_TRUE(m_dirs.isValid());
        Preferences::initWithDomain(kVornexDomain);
        // Two volumes at folders of the test's own: a disk and a network volume.
        const QByteArray base = QFile::encodeName(m_dirs.path());
        QDir().mkpath(m_dirs.path() + "/disk");
        QDir().mkpath(m_dirs.path() + "/share");
        m_table = base + "/mountinfo";
        QFile table(QFile::decodeName(m_table));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("40 1 8:17 / " + base + "/disk rw - ext4 /dev/sdx1 rw\n" + "41 1 0:77 / " +
                    base + "/share rw - nfs4 server:/export rw\n");
    }
    void TearDown() override {
        EXPECT_TRUE(views.problems().isEmpty()) << views.problems().join('\n').toStdString();
        EXPECT_EQ(views.pendingSteps(), 0u);
        ConfigHomeTest::TearDown();
    }

    template <class W> W* find(QWidget& window, const char* name) {
        W* w = window.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void clickRow(QTreeWidget* tree, int row, Qt::KeyboardModifiers keys = {}) {
        const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, keys, rect.center());
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // A radio button takes clicks on its circle and its text only, not on the rest of its row.
    void click(QRadioButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect rect =
            button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button);
        QTest::mouseClick(button, Qt::LeftButton, {}, rect.center());
    }

    ScriptedViewFactory views;
    QTemporaryDir m_dirs;
    QByteArray m_table;
};

TEST_F(WipeWindowTest, StartFollowsTheSelectionAndTheMode) {
    WipeWindow window;
    window.controller().launch(m_table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tree = find<QTreeWidget>(window, "volumes");
    auto* start = find<QPushButton>(window, "startButton");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), m_dirs.path() + "/disk");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "server:/export");
    EXPECT_EQ(tree->topLevelItem(1)->text(2), "nfs4");
    for (int row : {0, 1})
        EXPECT_FALSE(tree->topLevelItem(row)->icon(0).isNull());
    EXPECT_NE(tree->topLevelItem(0)->icon(0).cacheKey(), tree->topLevelItem(1)->icon(0).cacheKey())
        << "a network volume looks like one";

    EXPECT_FALSE(start->isEnabled());
    clickRow(tree, 1);
    EXPECT_TRUE(start->isEnabled());
    clickRow(tree, 1, Qt::ControlModifier);
    EXPECT_FALSE(start->isEnabled());
    click(find<QRadioButton>(window, "modeMemory"));
    EXPECT_TRUE(start->isEnabled()) << "memory needs no volume";
    click(find<QRadioButton>(window, "modeThorough"));
    EXPECT_FALSE(start->isEnabled());
    clickRow(tree, 0);
    clickRow(tree, 1, Qt::ControlModifier);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(window.selectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(window.mode(), WipeMode::Thorough);
}

// Start disables the controls and turns Close into Cancel; the worker's label and value show at
// once, counting runs the bar without a value, Cancel reaches the worker, and its end brings
// the idle window back.
TEST_F(WipeWindowTest, TheWorkersMessagesDriveTheWindow) {
    WipeWindow window;
    window.controller().launch(m_table);
    std::atomic<int> step{0};
    window.controller().setWork([&](WipeWorker& worker) {
        worker.post(QStringLiteral("Counting files..."), 0);
        worker.setCounting(true);
        while (step == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker.setCounting(false);
        worker.post(QStringLiteral("Wiping slack of /data/report.txt"), 42);
        while (worker.shouldContinue())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker.post(QStringLiteral("Finishing..."), 100);
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* start = find<QPushButton>(window, "startButton");
    auto* close = find<QPushButton>(window, "closeButton");
    auto* bar = find<QProgressBar>(window, "bar");
    auto* label = find<ElidingLabel>(window, "text");
    auto* memory = find<QRadioButton>(window, "modeMemory");
    auto* tree = find<QTreeWidget>(window, "volumes");

    click(memory);
    click(start);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(memory->isEnabled());
    EXPECT_FALSE(tree->isEnabled());
    EXPECT_EQ(close->text(), "Cancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 0; }));
    EXPECT_EQ(label->fullText(), "Counting files...");

    step = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 100 && bar->value() == 42; }));
    EXPECT_EQ(label->fullText(), "Wiping slack of /data/report.txt");
    EXPECT_EQ(window.windowTitle(), "Wiping 42%");

    click(close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->isEnabled(); }));
    EXPECT_TRUE(memory->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(close->text(), "Close");
    EXPECT_EQ(label->fullText(), "");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(window.windowTitle(), "Vornex Wipe");
    EXPECT_TRUE(window.isVisible());
}

// Closing the window while a wipe runs asks first: "No" keeps it open and the wipe running,
// "Yes" ends the wipe and closes it. Closing it when nothing runs just closes it.
TEST_F(WipeWindowTest, ClosingDuringAWipeAsks) {
    WipeWindow window;
    window.controller().launch(m_table);
    bool cancelled = false;
    window.controller().setWork([&](WipeWorker& worker) {
        while (worker.shouldContinue())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled = true;
    });
    bool closed = false;
    QObject::connect(&window, &WipeWindow::closed, [&] { closed = true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    click(find<QRadioButton>(window, "modeMemory"));
    click(find<QPushButton>(window, "startButton"));

    views.answerAlert(0);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.controller().threadIsRunning());
    views.answerAlert(1);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[1].title, "Wipe still in progress");

    WipeWindow idle;
    idle.controller().launch(m_table);
    idle.show();
    click(find<QPushButton>(idle, "closeButton"));
    EXPECT_FALSE(idle.isVisible());
    EXPECT_EQ(views.alerts().size(), 2u);
}

// At the start, the question about a fill file an interrupted wipe left behind comes over the
// window: when it is asked, the window it belongs to is on the screen.
TEST_F(WipeWindowTest, TheLeftoverQuestionComesOverTheShownWindow) {
    const QString leftover = m_dirs.path() + "/disk/_temp0badcafe.vorx";
    const QString record = configDir() + "/com.vornexsoft.temp.json";
    ASSERT_TRUE(QDir().mkpath(configDir()));
    for (const auto& [path, text] :
         {std::pair{leftover, QByteArray("fill")},
          std::pair{record, QJsonDocument(QJsonObject{{"Vornex Wipe", leftover}}).toJson()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }
    struct NotingParents : ScriptedViewFactory {
        std::unique_ptr<AlertView> makeAlertView() override {
            auto* parent = qobject_cast<QWidget*>(ViewFactory::parentWindow());
            parentShown << (parent != nullptr && parent->isVisible());
            return ScriptedViewFactory::makeAlertView();
        }
        QList<bool> parentShown;
    } asking;
    asking.answerAlert(1);

    WipeWindow window;
    ParentWindowScope parent(&window);
    openWipeWindow(window, m_table);
    ASSERT_EQ(asking.alerts().size(), 1u);
    EXPECT_EQ(asking.alerts()[0].title, "Vornex Wipe did not close correctly.");
    EXPECT_EQ(asking.parentShown, QList<bool>{true});
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "removed, as answered";
    EXPECT_TRUE(asking.problems().isEmpty()) << asking.problems().join('\n').toStdString();
    EXPECT_EQ(asking.pendingSteps(), 0u);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
