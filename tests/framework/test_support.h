// Helpers shared by the framework tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Points $XDG_CONFIG_HOME at a fresh folder for the length of one test.
class ConfigHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("XDG_CONFIG_HOME");
        m_hadSaved = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    void TearDown() override {
        if (m_hadSaved)
            qputenv("XDG_CONFIG_HOME", m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString configDir() const { return m_home.path() + "/vornex"; }

  private:
    QTemporaryDir m_home;
    QByteArray m_saved;
    bool m_hadSaved = false;
};
