#include "checks/extension_array.h"
#include "checks/sentry_check_array.h"
#include "preferences/preferences.h"
#include "test_support.h"

namespace {

class ChecksStoreTest : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        Preferences::dispose();
        prefs = Preferences::preferencesWithDomainName(kVornexDomain);
    }
    void TearDown() override {
        Preferences::dispose();
        ConfigHomeTest::TearDown();
    }
    Preferences* prefs = nullptr;
};

SentryCheck busyCheck() {
    SentryCheck c;
    c.description = "Weekly clean-up";
    c.checkTime = 2;
    c.dailyHour = 7;
    c.dailyMinute = 45;
    c.dailyPM = 1;
    c.weeklyDay = 6;
    c.weeklyHour = 11;
    c.weeklyMinute = 59;
    c.weeklyPM = 1;
    c.monthlyDay = 31;
    c.monthlyHour = 3;
    c.monthlyMinute = 30;
    c.monthlyPM = 0;
    c.autoLogoff = 3;
    c.wipeOptions.wipeKind = 1;
    c.wipeOptions.wipeAllMem = 0;
    c.wipeOptions.clearHistory = 1;
    c.wipeOptions.clearDetails = 63;
    c.wipeOptions.stdFiles = {"/"};
    c.wipeOptions.thorFiles = {"/home", "/media/usb stick"};
    c.wipeOptions.filesOrDirs = {"/home/ann/old", "/home/ann/a\\b"};
    return c;
}

} // namespace

TEST_F(ChecksStoreTest, ChecksRoundTripThroughTheStore) {
    SentryCheckArray checks = SentryCheckArray::sentryCheckArray();
    checks.addCheck(SentryCheck::sentryCheck());
    checks.addCheck(busyCheck());
    SentryCheck atLogout = busyCheck();
    atLogout.checkTime = 0; // schedule fields are kept although unused
    checks.addCheck(atLogout);
    ASSERT_TRUE(prefs->setArray(checks.dictionaries(), "ksChecks"));

    SentryCheckArray back;
    back.addCheck(busyCheck()); // replaced, not appended to
    back.setWithDictionaries(prefs->getArray("ksChecks", {}));
    ASSERT_EQ(back.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.checkAtIndex(i), checks.checkAtIndex(i)) << i;
    const SentryCheck& def = back.checkAtIndex(0);
    EXPECT_EQ(def.getDescription(), "Midnight Security Check");
    EXPECT_EQ(def.checkTime, 1);
    EXPECT_EQ(def.dailyHour, 12);
    EXPECT_EQ(def.dailyPM, 0);
    EXPECT_EQ(def.wipeOptions.wipeAllMem, 1);

    back.setWithDictionaries({});
    EXPECT_EQ(back.count(), 0);
}

TEST_F(ChecksStoreTest, ExtensionListsRoundTripThroughTheStore) {
    ExtensionArray list;
    list.setWithDictionaries(defaultValues().value("eExtensions").toList());
    ASSERT_EQ(list.count(), ExtensionArray::defaultExtensions().count());
    list.findByName("mp3")->enable = false;
    list.addExtension(Extension::extensionWithName("cr3", true));
    list.removeExtensionAtIndex(0);
    list.removeExtensionAtIndex(99);
    ASSERT_TRUE(prefs->setArray(list.dictionaries(), "eExtensions"));

    ExtensionArray back = ExtensionArray::extensionArray();
    back.setWithDictionaries(prefs->getArray("eExtensions", {}));
    EXPECT_EQ(back.extensions, list.extensions);
    EXPECT_EQ(back.extensionAtIndex(0).name, "mpg");
    EXPECT_FALSE(back.findByName("mp3")->enable);
    EXPECT_EQ(back.findByName("jpg"), nullptr);
    EXPECT_EQ(back.findByName("MPG"), nullptr); // names are case-sensitive
}

TEST(CheckDictionaries, ExactKeysAndUnsignedEightBitStorage) {
    SentryCheck c;
    c.checkTime = 300; // keeps 44
    c.autoLogoff = -1; // keeps 255
    c.dailyMinute = 59;
    c.wipeOptions.wipeKind = 2;
    c.wipeOptions.clearDetails = 0x1FF;
    const QVariantMap d = c.dictionary();
    EXPECT_EQ(d.keys(),
              (QStringList{"Description", "autoLogoff", "checkTime", "dailyHour", "dailyMinute",
                           "dailyPM", "monthlyDay", "monthlyHour", "monthlyMinute", "monthlyPM",
                           "weeklyDay", "weeklyHour", "weeklyMinute", "weeklyPM", "wipeOptions"}));
    EXPECT_EQ(d["checkTime"].toInt(), 44);
    EXPECT_EQ(d["autoLogoff"].toInt(), 255);
    const QVariantMap w = d["wipeOptions"].toMap();
    EXPECT_EQ(w.keys(), (QStringList{"clearDetails", "clearHistory", "filesOrDirs", "stdFiles",
                                     "thorFiles", "wipeAllMem", "wipeKind"}));
    EXPECT_EQ(w["clearDetails"].toLongLong(), 0x1FF); // written as 32 bits, read as 8
    EXPECT_EQ(WipeOptions::wipeOptionsWithDictionary(w).clearDetails, 0xFF);
    EXPECT_EQ(Extension().dictionary(), (QVariantMap{{"Extension", ""}, {"Enable", true}}));

    // Reading takes the low 8 bits of any number; missing or unfit values read as 0.
    const SentryCheck r = SentryCheck::sentryCheckWithDictionary(
        {{"checkTime", 258},
         {"dailyHour", -1},
         {"dailyMinute", 7.9},
         {"weeklyDay", "3"},
         {"Description", 5},
         {"wipeOptions", QVariantMap{{"stdFiles", QVariantList{"/", 1}}}}});
    EXPECT_EQ(r.checkTime, 2);
    EXPECT_EQ(r.dailyHour, 255);
    EXPECT_EQ(r.dailyMinute, 7);
    EXPECT_EQ(r.weeklyDay, 0);
    EXPECT_EQ(r.monthlyDay, 0);
    EXPECT_EQ(r.description, "");
    EXPECT_EQ(r.wipeOptions.wipeAllMem, 0);
    EXPECT_EQ(r.wipeOptions.stdFiles, QStringList{"/"});
    const Extension e = Extension::extensionWithDictionary({{"Extension", "gz"}});
    EXPECT_EQ(e.name, "gz");
    EXPECT_FALSE(e.enable);
}

TEST(CheckCopies, ShareNothing) {
    WipeOptions source;
    source.stdFiles = {"/"};
    WipeOptions copy = WipeOptions::wipeOptionsWithOptions(source);
    copy.stdFiles.append("/home");
    copy.stdFiles[0] = "/boot";
    EXPECT_EQ(source.stdFiles, QStringList{"/"});

    SentryCheckArray checks;
    checks.addCheck(busyCheck());
    SentryCheckArray other = checks;
    other.checkAtIndex(0).wipeOptions.filesOrDirs.clear();
    EXPECT_EQ(checks.checkAtIndex(0).wipeOptions.filesOrDirs.size(), 2);

    ExtensionArray a;
    a.addExtension(Extension::extensionWithName("gz", true));
    ExtensionArray b;
    b.setWithExtensionsArray(a);
    b.extensionAtIndex(0).name = "tgz";
    Extension copied = Extension::extensionWithExtension(a.extensionAtIndex(0));
    copied.enable = false;
    EXPECT_EQ(a.extensionAtIndex(0), Extension::extensionWithName("gz", true));
}
