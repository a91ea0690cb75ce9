// The object that every desktop program's run holds: while it lives, the dialogs' views, the
// desktop's services, the preferences launcher and the program's own factories are installed;
// once it is gone, on whichever way out, none is, the program's own going first. A request to
// end runs the program's handler while that lives.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "editor/editor_views.h"
#include "prefpane/pref_pane.h"
#include "program_services.h"
#include "programs/dbus_pref_pane.h"
#include "qt_view_factory.h"

namespace {

bool nothingInstalled() {
    return dynamic_cast<QtViewFactory*>(&ViewFactory::current()) == nullptr &&
           dynamic_cast<QtViewFactory*>(&ApplicationServices::current()) == nullptr &&
           dynamic_cast<DBusPrefPane*>(PrefPane::prefPane()) == nullptr;
}

// The program's own factory, which notes whether the dialogs' views were still there when it
// went.
struct OwnViews : vxtext::EditorViewFactory {
    explicit OwnViews(bool& viewsThere) : m_viewsThere(viewsThere) {}
    ~OwnViews() override {
        m_viewsThere = dynamic_cast<QtViewFactory*>(&ViewFactory::current()) != nullptr;
    }
    bool& m_viewsThere;
};

class ProgramServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    QTemporaryDir m_home;
};

TEST_F(ProgramServicesTest, WhatARunInstallsIsGoneAfterItOnEveryWayOut) {
    enum class Out { End, Exception };
    for (const Out out : {Out::End, Out::Exception}) {
        SCOPED_TRACE(out == Out::End ? "end" : "exception");
        bool viewsThereAtOwnEnd = false;
        try {
            ProgramServices run({});
            ASSERT_FALSE(run.handedOver());
            OwnViews& own = run.installFactory<vxtext::EditorViewFactory>(
                std::make_unique<OwnViews>(viewsThereAtOwnEnd));
            EXPECT_EQ(&ViewFactory::current(), &run.views());
            EXPECT_EQ(&ApplicationServices::current(), &run.views());
            EXPECT_NE(dynamic_cast<DBusPrefPane*>(PrefPane::prefPane()), nullptr);
            EXPECT_EQ(&vxtext::EditorViewFactory::current(), &own);
            if (out == Out::Exception) throw std::runtime_error("out");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(nothingInstalled());
        EXPECT_TRUE(viewsThereAtOwnEnd) << "the program's own factory goes first";
        EXPECT_EQ(dynamic_cast<OwnViews*>(&vxtext::EditorViewFactory::current()), nullptr);
    }

    ProgramSetup bare;
    bare.dialogs = false;
    bare.prefPane = false;
    ProgramServices run(bare);
    EXPECT_FALSE(run.hasViews());
    EXPECT_TRUE(nothingInstalled());
}

// The handler runs on the event loop while its handle lives; before and after, a request ends
// the process as it would without the program's handling.
TEST_F(ProgramServicesTest, AnEndRequestRunsTheHandlerWhileItsHandleLives) {
    const auto disposition = [] {
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        return now.sa_handler;
    };
    const auto before = disposition();
    ProgramSetup bare;
    bare.dialogs = false;
    bare.prefPane = false;
    ProgramServices run(bare);
    EXPECT_EQ(disposition(), before);
    int handled = 0;
    {
        const auto ending = run.whenEndRequested([&handled] {
            ++handled;
            QCoreApplication::exit(7);
        });
        EXPECT_NE(disposition(), before);
        // The application's loop, as in a program.
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QTimer timeLimit;
        timeLimit.callOnTimeout([] { QCoreApplication::exit(1); });
        timeLimit.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 7) << "ended by the handler, not by the time limit";
        EXPECT_EQ(handled, 1);
    }
    EXPECT_EQ(disposition(), before);
}

} // namespace

// The views are made, never shown: no display is needed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
