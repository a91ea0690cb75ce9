#include "preferences/domain_damage.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class PreferencesTest : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        Preferences::dispose();
    }
    void TearDown() override {
        Preferences::dispose();
        ConfigHomeTest::TearDown();
    }
    Preferences* prefs() { return Preferences::preferencesWithDomainName(kVornexDomain); }
};

} // namespace

TEST_F(PreferencesTest, SharedInstanceKeepsItsFirstDomain) {
    Preferences* p = Preferences::preferencesWithDomainName(kVornexDomain);
    EXPECT_EQ(Preferences::preferencesWithDomainName("com.other"), p);
    EXPECT_EQ(Preferences::preferences(), p);
    EXPECT_EQ(p->domainName(), kVornexDomain);
    ASSERT_TRUE(p->setInt(7, "eAlgorithm"));
    EXPECT_EQ(QFile::exists(configDir() + "/com.vornexsoft.json"), true);

    Preferences::dispose();
    Preferences* blank = Preferences::preferences();
    EXPECT_TRUE(blank->domainName().isEmpty());
    EXPECT_EQ(blank->getInt("eAlgorithm", -1), -1);
    EXPECT_FALSE(blank->setInt(1, "eAlgorithm"));
    EXPECT_EQ(Preferences::initWithDomain(kVornexDomain)->getInt("eAlgorithm", -1), 7);
}

TEST_F(PreferencesTest, GettersCheckTheStoredTypeAndFallBack) {
    ASSERT_TRUE(DomainStore(kVornexDomain)
                    .replace({{"int", 9},
                              {"neg", -3},
                              {"frac", 2.75},
                              {"yes", true},
                              {"no", false},
                              {"text", "abc"},
                              {"digits", "12"},
                              {"list", QVariantList{1, "a"}},
                              {"dict", QVariantMap{{"k", 1}}}}));
    Preferences* p = prefs();
    struct Case {
        const char* key;
        int asInt;        // fallback 100
        bool asBool;      // fallback true for absent/unfit keys shows as true
        QString asString; // fallback "fb"
        bool isArray;
    };
    const Case cases[] = {
        {"int", 9, true, "9", false},       {"neg", -3, true, "-3", false},
        {"frac", 2, true, "2.75", false},   {"yes", 1, true, "1", false},
        {"no", 0, false, "0", false},       {"text", 100, true, "abc", false},
        {"digits", 100, true, "12", false}, {"list", 100, true, "fb", true},
        {"dict", 100, true, "fb", false},   {"absent", 100, true, "fb", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p->getInt(c.key, 100), c.asInt) << c.key;
        EXPECT_EQ(p->getBool(c.key, true), c.asBool) << c.key;
        EXPECT_EQ(p->getString(c.key, "fb"), c.asString) << c.key;
        EXPECT_EQ(p->getArray(c.key, {"fb"}) == QVariantList{"fb"}, !c.isArray) << c.key;
    }
    EXPECT_EQ(p->getArray("list", {}), (QVariantList{1, "a"}));
    EXPECT_FALSE(p->getBool("no", true));
    EXPECT_FALSE(p->getBool("text", false));
}

TEST_F(PreferencesTest, SettingOneKeyKeepsTheOthersAndIsSeenAtTheNextRead) {
    Preferences* p = prefs();
    ASSERT_TRUE(p->setPersistentDomain(defaultValues().toMap()));
    ASSERT_TRUE(p->setBool(false, "eCBCMode"));
    ASSERT_TRUE(p->setString("smtp.example.org", "ktServerName"));
    ASSERT_TRUE(p->setArray({"/home/ann/secret"}, "acFiles"));

    QVariantMap expected = defaultValues().toMap();
    expected["eCBCMode"] = false;
    expected["ktServerName"] = "smtp.example.org";
    expected["acFiles"] = QVariantList{"/home/ann/secret"};
    const QVariantMap stored = p->persistentDomain();
    ASSERT_EQ(stored.keys(), expected.keys());
    for (const QString& key : expected.keys())
        EXPECT_EQ(QJsonValue::fromVariant(stored[key]), QJsonValue::fromVariant(expected[key]))
            << key.toStdString();

    // Another program's change is seen without restarting.
    const pid_t pid = fork();
    if (pid == 0) {
        Preferences::dispose();
        _exit(Preferences::preferencesWithDomainName(kVornexDomain)->setInt(7, "eAlgorithm") ? 0
                                                                                             : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(p->getInt("eAlgorithm", -1), 7);
    EXPECT_FALSE(p->getBool("eCBCMode", true));
}

TEST(DefaultValues, EveryKeyInOrderWithItsDefault) {
    const DefaultValues& d = defaultValues();
    EXPECT_EQ(&d, &defaultValues());
    const QStringList keys = {
        "eAlgorithm",          "eOverwrite",   "eCBCMode",      "eRemember",      "eCompress",
        "eStoreFolder",        "eObscure",     "eDelete",       "eExtensions",    "dAllItems",
        "dOverwrite",          "dRemember",    "dObscure",      "dDelete",        "sdRemindDelete",
        "sdRemindSysFileWipe", "sdRemoveMenu", "sdOverwriteHD", "sdOverwriteMem", "ktWrapChar",
        "ktUserName",          "ktEmail",      "ktServerName",  "ksChecks",       "ksWriteToLog",
        "ksLogFile",           "acFiles",      "tabViewItem",   "ktClearClipboard"};
    EXPECT_EQ(d.keys(), keys);
    EXPECT_EQ(d.value("eAlgorithm").toInt(), 1);
    const QStringList trueKeys = {"eCBCMode",  "eCompress", "eStoreFolder",   "eObscure",
                                  "dAllItems", "dObscure",  "sdRemindDelete", "ksWriteToLog"};
    for (const QString& key : keys) {
        const QVariant v = d.value(key);
        if (v.typeId() == QMetaType::Bool) {
            EXPECT_EQ(v.toBool(), trueKeys.contains(key)) << key.toStdString();
        }
    }
    EXPECT_EQ(d.value("sdOverwriteHD").toInt(), 4);
    EXPECT_EQ(d.value("sdOverwriteMem").toInt(), 10);
    EXPECT_EQ(d.value("ktWrapChar").toInt(), 70);
    // The mail fields' words are hints, never values.
    EXPECT_EQ(d.value("ktUserName").toString(), "");
    EXPECT_EQ(d.value("ktEmail").toString(), "");
    EXPECT_EQ(d.value("ktServerName").toString(), "");
    EXPECT_EQ(d.value("ksLogFile").toString(), "~/.local/state/vornex/Vornex Sentry.log");
    EXPECT_EQ(d.value("tabViewItem").toString(), "Encrypt");
    EXPECT_TRUE(d.value("ksChecks").toList().isEmpty());
    EXPECT_TRUE(d.value("acFiles").toList().isEmpty());

    QStringList names;
    for (const QVariant& record : d.value("eExtensions").toList()) {
        const QVariantMap m = record.toMap();
        EXPECT_EQ(m.keys(), (QStringList{"Enable", "Extension"}));
        EXPECT_TRUE(m.value("Enable").toBool());
        names.append(m.value("Extension").toString());
    }
    // The first list, in its order, then today's compressed formats.
    EXPECT_EQ(names.mid(0, 24).join(' '),
              "jpg mpg mp2 mp3 arj lzh rar mov qt pak zoo arc sit hqx gz z tgz "
              "jpeg jpe mpe mpeg pgp puf vxa");
    EXPECT_TRUE(names.contains("zip") && names.contains("zst") && names.contains("docx"));
}

// The settings read as their defaults while the file is damaged; the next set keeps them,
// written out with the new value, not a file holding one key.
TEST_F(PreferencesTest, ASetOverADamagedFileWritesTheDefaultsItWasReadAs) {
    setDamageReporter([](const DomainDamage&) {});
    const QString path = DomainStore(kVornexDomain).filePath();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"sdOverwriteHD\": 7, \"ktWrapChar\": 50");
    }
    Preferences* p = prefs();
    EXPECT_EQ(p->getInt("sdOverwriteHD", -1), -1);
    ASSERT_TRUE(p->setInt(60, "ktWrapChar"));
    QVariantMap expected = defaultValues().toMap();
    expected["ktWrapChar"] = 60;
    const QVariantMap stored = p->persistentDomain();
    EXPECT_EQ(stored.keys(), expected.keys());
    EXPECT_EQ(p->getInt("ktWrapChar", -1), 60);
    EXPECT_EQ(p->getInt("sdOverwriteHD", -1), 4);
    setDamageReporter(nullptr);
}
