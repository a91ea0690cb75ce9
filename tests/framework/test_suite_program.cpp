// The suite's programs find each other beside their own executable, installed or in a build
// tree.
#include "prefpane/suite_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SuiteProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    QString path(const QString& rel) const { return m_root.filePath(rel); }
    void make(const QString& rel, bool executable = true) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    }

    QTemporaryDir m_root;
};

TEST_F(SuiteProgramTest, InstalledProgramsShareTheirFolder) {
    make("bin/vornex-encrypt");
    make("bin/vornex-preferences");
    EXPECT_EQ(suiteProgramPath("vornex-preferences", path("bin")), path("bin/vornex-preferences"));
    EXPECT_EQ(suiteProgramPath("vornex-setup", path("bin")), QString());
}

TEST_F(SuiteProgramTest, InABuildTreeEachProgramHasItsFolderUnderTheTop) {
    make("build/CMakeCache.txt", false);
    make("build/apps/vornex-preferences/vornex-preferences");
    make("build/apps/vornex-text/vornex-text");
    for (const char* caller : {"build/apps/vornex-text", "build/tests/framework/prefpane"}) {
        QDir().mkpath(path(caller));
        EXPECT_EQ(suiteProgramPath("vornex-preferences", path(caller)),
                  path("build/apps/vornex-preferences/vornex-preferences"))
            << caller;
    }
    // A program the build has not made is not found.
    EXPECT_EQ(suiteProgramPath("vornex-wipe", path("build/apps/vornex-text")), QString());
}

TEST_F(SuiteProgramTest, OnlyExecutableFilesCount) {
    make("bin/vornex-preferences", false);
    make("bin/vornex-wipe/placeholder");
    EXPECT_EQ(suiteProgramPath("vornex-preferences", path("bin")), QString());
    EXPECT_EQ(suiteProgramPath("vornex-wipe", path("bin")), QString());
    EXPECT_EQ(suiteProgramPath("../bin/vornex-preferences", path("bin")), QString());
}

} // namespace
