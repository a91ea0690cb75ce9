// The preference window's rules, with scripted views: loading, saving after every change, the
// enabling rules, steppers, the log file, the check and auto-crypt tables, the extensions, help,
// the launcher's tab requests, and reloading when another program changes the domain.
#include "support/settings_fixture.h"

#include "checks/extension_array.h"
#include "settings/item_lists.h"
#include "settings/prefs_domain.h"

namespace {

class PrefsWindowTest : public SettingsTest {
  protected:
    void open() { controller.didSelect(); }
    QVariant storedValue(const QString& key) const { return stored().value(key); }
    // The stored domain without the keys given, to see that nothing else changed.
    QVariantMap storedWithout(const QStringList& keys) const {
        QVariantMap values = stored();
        for (const QString& key : keys)
            values.remove(key);
        return values;
    }

    ScriptedPrefsWindow window;
    VornexPrefsController controller{window, settings};
};

const QStringList kBoolKeys{"eOverwrite",   "eCBCMode", "eRemember",      "eCompress",
                            "eStoreFolder", "eObscure", "dAllItems",      "dOverwrite",
                            "dRemember",    "dObscure", "sdRemindDelete", "sdRemoveMenu",
                            "ksWriteToLog"};

} // namespace

TEST_F(PrefsWindowTest, FreshAccountGetsEveryDefaultAndOpensOnEncrypt) {
    open();
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));
    EXPECT_EQ(window.tab, 0);
    EXPECT_EQ(window.tag, 0); // identifier 1, Blowfish
    for (const QString& key : kBoolKeys)
        EXPECT_EQ(window.checked.value(key), defaultValues().value(key).toBool())
            << key.toStdString();
    EXPECT_EQ(window.texts.value("sdOverwriteHD"), "4");
    EXPECT_EQ(window.steppers.value("sdOverwriteMem"), 10);
    EXPECT_EQ(window.texts.value("ktWrapChar"), "70");
    EXPECT_EQ(window.texts.value("ktServerName"), "");
    EXPECT_EQ(window.hints.value("ktServerName"), "Your SMTP Server");
    EXPECT_EQ(window.texts.value("ksLogFile"), "~/.local/state/vornex/Vornex Sentry.log");
    EXPECT_TRUE(window.checks.isEmpty());
    EXPECT_TRUE(window.files.isEmpty());
    for (PrefsControl c : {PrefsControl::CheckProperties, PrefsControl::CheckDelete,
                           PrefsControl::FileChange, PrefsControl::FileDelete})
        EXPECT_FALSE(window.enabled.value(c, true));
    for (PrefsControl c : {PrefsControl::ExtensionsButton, PrefsControl::LogFileField,
                           PrefsControl::BrowseLogButton})
        EXPECT_TRUE(window.enabled.value(c, false));
}

TEST_F(PrefsWindowTest, MissingKeysAreWrittenBackAndUnknownOnesDropped) {
    store({{"eAlgorithm", 7}, {"ktWrapChar", 60}, {"stray", "left by an old version"}});
    open();
    const QVariantMap after = stored();
    EXPECT_FALSE(after.contains("stray"));
    EXPECT_EQ(after.size(), defaultValues().size());
    EXPECT_EQ(after.value("eAlgorithm").toInt(), 7);
    EXPECT_EQ(after.value("ktWrapChar").toInt(), 60);
    EXPECT_EQ(window.tag, 2);
    EXPECT_EQ(window.steppers.value("ktWrapChar"), 60);

    // Complete but with a key of its own: nothing is written until a change, which drops it.
    QVariantMap complete = defaultValues().toMap();
    complete.insert("stray", 1);
    store(complete);
    VornexPrefsController again(window, settings);
    again.didSelect();
    EXPECT_TRUE(stored().contains("stray"));
    again.changeDefaults();
    EXPECT_FALSE(stored().contains("stray"));
}

TEST_F(PrefsWindowTest, EveryCheckboxAndFieldIsSavedToItsKeyAlone) {
    open();
    for (const QString& key : kBoolKeys) {
        const QVariantMap others = storedWithout({key});
        window.checked[key] = !window.checked[key];
        controller.changeDefaults();
        EXPECT_EQ(storedValue(key).toBool(), window.checked[key]) << key.toStdString();
        EXPECT_TRUE(sameDomain(storedWithout({key}), others)) << key.toStdString();
    }
    for (const QString key : {"ktUserName", "ktEmail", "ktServerName"}) {
        window.texts[key] = QStringLiteral("typed into %1").arg(key);
        controller.changeDefaults();
        EXPECT_EQ(storedValue(key).toString(), window.texts[key]);
    }
}

TEST_F(PrefsWindowTest, AlgorithmCellsStoreIdentifiers) {
    open();
    const int identifiers[] = {1, 9, 7, 5, 3, 4};
    for (int tag = 0; tag < 6; ++tag) {
        window.tag = tag;
        controller.changeDefaults();
        EXPECT_EQ(storedValue("eAlgorithm").toInt(), identifiers[tag]) << tag;
        VornexPrefsController reopened(window, settings);
        window.tag = -1;
        reopened.didSelect();
        EXPECT_EQ(window.tag, tag);
    }
}

TEST_F(PrefsWindowTest, AnIdentifierWithoutACellIsNotReplacedByAnotherChange) {
    QVariantMap values = defaultValues().toMap();
    values["eAlgorithm"] = 2; // DES, set on the command line
    store(values);
    open();
    EXPECT_EQ(window.tag, -1);
    window.checked["eCompress"] = false;
    controller.changeDefaults();
    EXPECT_EQ(storedValue("eAlgorithm").toInt(), 2);
}

TEST_F(PrefsWindowTest, TheTabIsSavedWithAChangeNotByLookingAtIt) {
    open();
    window.tab = 5;
    controller.tabDidSelect();
    controller.windowWillClose();
    EXPECT_EQ(storedValue("tabViewItem").toString(), "Encrypt");

    controller.changeDefaults();
    EXPECT_EQ(storedValue("tabViewItem").toString(), "AutoCrypt");
    ScriptedPrefsWindow second;
    VornexPrefsController reopened(second, settings);
    reopened.didSelect();
    EXPECT_EQ(second.tab, 5);
    EXPECT_EQ(reopened.currentTabLabel(), "AutoCrypt");
}

TEST_F(PrefsWindowTest, ClosingSavesAFieldStillBeingEdited) {
    open();
    window.texts["ktEmail"] = QStringLiteral("me@example.org");
    controller.windowWillClose();
    EXPECT_EQ(storedValue("ktEmail").toString(), "me@example.org");
}

TEST_F(PrefsWindowTest, CompressOffDisablesTheExtensionsButton) {
    open();
    window.checked["eCompress"] = false;
    controller.changeDefaults();
    EXPECT_FALSE(window.enabled.value(PrefsControl::ExtensionsButton));
    EXPECT_FALSE(storedValue("eCompress").toBool());
    window.checked["eCompress"] = true;
    controller.changeDefaults();
    EXPECT_TRUE(window.enabled.value(PrefsControl::ExtensionsButton));
}

TEST_F(PrefsWindowTest, TheLogPathFieldSwitchesTheLogOnAndOff) {
    open();
    window.tab = 4;
    window.texts["ksLogFile"] = QString();
    controller.controlTextDidChange();
    EXPECT_FALSE(storedValue("ksWriteToLog").toBool());
    EXPECT_EQ(storedValue("ksLogFile").toString(), "");
    EXPECT_FALSE(window.checked.value("ksWriteToLog"));
    EXPECT_FALSE(window.enabled.value(PrefsControl::BrowseLogButton));
    // The field being typed in stays usable; elsewhere it follows the box.
    EXPECT_TRUE(window.enabled.value(PrefsControl::LogFileField));
    controller.tabDidSelect();
    EXPECT_FALSE(window.enabled.value(PrefsControl::LogFileField));

    window.texts["ksLogFile"] = QStringLiteral("/tmp/s.log");
    controller.controlTextDidChange();
    EXPECT_TRUE(storedValue("ksWriteToLog").toBool());
    EXPECT_EQ(storedValue("ksLogFile").toString(), "/tmp/s.log");
    EXPECT_TRUE(window.enabled.value(PrefsControl::BrowseLogButton));

    window.checked["ksWriteToLog"] = false;
    controller.changeDefaults();
    EXPECT_FALSE(window.enabled.value(PrefsControl::LogFileField));
}

TEST_F(PrefsWindowTest, BrowseStartsAtTheLogAndTakesTheChosenPath) {
    open();
    window.texts["ksLogFile"] = QStringLiteral("~/logs/sentry.log");
    settings.saveAnswers = {std::nullopt, QStringLiteral("/var/tmp/new.log")};
    controller.browseLogFile();
    EXPECT_EQ(storedValue("ksLogFile").toString(), "~/.local/state/vornex/Vornex Sentry.log");
    controller.browseLogFile();
    EXPECT_EQ(settings.saveRequests, QStringList(2, QDir::homePath() + "/logs|sentry.log|log"));
    EXPECT_EQ(window.texts["ksLogFile"], "/var/tmp/new.log");
    EXPECT_EQ(storedValue("ksLogFile").toString(), "/var/tmp/new.log");
}

TEST_F(PrefsWindowTest, FieldsWithSteppersStoreTheStepperValue) {
    open();
    struct Case {
        const char* key;
        const char* typed;
        int saved; // and shown in the field
    } cases[] = {
        {"sdOverwriteHD", "99", 35}, {"sdOverwriteHD", "7", 7},   {"sdOverwriteMem", "0", 1},
        {"sdOverwriteMem", "-5", 1}, {"ktWrapChar", "2000", 998}, {"ktWrapChar", " 64 ", 64},
        {"ktWrapChar", "sixty", 64}, // no number: the field takes the stepper's value back
    };
    for (const Case& c : cases) {
        window.texts[c.key] = QString::fromLatin1(c.typed);
        controller.changeTextValue(c.key);
        EXPECT_EQ(storedValue(c.key).toInt(), c.saved) << c.key << " " << c.typed;
        EXPECT_EQ(window.texts[c.key], QString::number(c.saved)) << c.key << " " << c.typed;
    }
    window.steppers["sdOverwriteMem"] = 12;
    controller.changeStepperValue("sdOverwriteMem");
    EXPECT_EQ(window.texts["sdOverwriteMem"], "12");
    EXPECT_EQ(storedValue("sdOverwriteMem").toInt(), 12);
}

TEST_F(PrefsWindowTest, TableButtonsWithoutASelectionOnlyBeep) {
    open();
    const QVariantMap before = stored();
    controller.openChecksProperties();
    controller.deleteCheck();
    controller.openFileProperties();
    controller.deleteFile();
    EXPECT_EQ(beeps(), 4);
    EXPECT_TRUE(sameDomain(stored(), before));
}

TEST_F(PrefsWindowTest, AddingACheckOpensTheEditorOnADefaultCheck) {
    open();
    settings.timeScripts.push_back([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        EXPECT_EQ(v.name(), "Midnight Security Check");
        EXPECT_EQ(v.shown(TimePopUp::Event), "Daily");
        d.pressCancelButton();
    });
    controller.addSecureCheck();
    EXPECT_TRUE(window.checks.isEmpty());
    EXPECT_TRUE(stored().value("ksChecks").toList().isEmpty());

    settings.timeScripts.push_back([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        v.setName("Lunch check");
        d.pressOKButton();
    });
    controller.addSecureCheck();
    EXPECT_EQ(window.checks, QStringList{"Lunch check"});
    EXPECT_EQ(window.checkRow, 0);
    EXPECT_TRUE(window.enabled.value(PrefsControl::CheckProperties));
    EXPECT_TRUE(window.enabled.value(PrefsControl::CheckDelete));
    const QVariantList checks = stored().value("ksChecks").toList();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].toMap().value("Description").toString(), "Lunch check");
}

TEST_F(PrefsWindowTest, PropertiesEditInPlaceAndDeleteRemoves) {
    SentryCheckArray checks;
    for (const char* name : {"First", "Second", "Third"}) {
        SentryCheck c;
        c.description = name;
        checks.addCheck(c);
    }
    QVariantMap values = defaultValues().toMap();
    values["ksChecks"] = checks.dictionaries();
    store(values);
    open();
    EXPECT_EQ(window.checks, QStringList({"First", "Second", "Third"}));
    EXPECT_EQ(window.checkRow, -1);

    window.checkRow = 1;
    controller.ksTaskSelect();
    EXPECT_TRUE(window.enabled.value(PrefsControl::CheckProperties));
    settings.timeScripts.push_back([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        EXPECT_EQ(v.name(), "Second");
        v.setName("Second, renamed");
        d.pressOKButton();
    });
    controller.openChecksProperties();
    EXPECT_EQ(window.checks, QStringList({"First", "Second, renamed", "Third"}));
    EXPECT_EQ(stored().value("ksChecks").toList()[1].toMap().value("Description"),
              "Second, renamed");

    // What the actions editor changed stays, even when the check editor is cancelled.
    settings.timeScripts.push_back([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        v.setName("not kept");
        d.clickOptions();
        d.pressCancelButton();
    });
    settings.wipeScripts.push_back([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        v.boxes[WipeBox::WipeMemory] = false;
        d.pressOKButton();
    });
    window.checkRow = 2;
    controller.openChecksProperties();
    const QVariantMap third = stored().value("ksChecks").toList()[2].toMap();
    EXPECT_EQ(third.value("Description"), "Third");
    EXPECT_EQ(third.value("wipeOptions").toMap().value("wipeAllMem").toInt(), 0);

    window.checkRow = 0;
    controller.deleteCheck();
    EXPECT_EQ(window.checks, QStringList({"Second, renamed", "Third"}));
    EXPECT_EQ(stored().value("ksChecks").toList().size(), 2);
    EXPECT_FALSE(window.enabled.value(PrefsControl::CheckDelete));
}

TEST_F(PrefsWindowTest, TheEditorThatCannotBeLoadedLeavesTheTableAlone) {
    open();
    settings.failing << SelectTimeDialog::kLayout;
    controller.addSecureCheck();
    EXPECT_TRUE(window.checks.isEmpty());
    EXPECT_EQ(eventsStartingWith("log"), QStringList{"log Failed to load SelectTimeDialog.nib"});
    EXPECT_EQ(beeps(), 1);
}

TEST_F(PrefsWindowTest, AutoCryptListAddsChangesAndDeletes) {
    open();
    const QString here = makeFile("here.txt");
    const QString folder = QFileInfo(makeFile("box/inner.txt")).absolutePath();
    const QString gone = missingPath("gone.txt");
    settings.itemAnswers.push_back(QStringList{here, gone, folder, here});
    controller.addFile();
    EXPECT_TRUE(settings.itemRequests[0].severalItems);
    EXPECT_EQ(window.files, QStringList({here, "(not found) " + gone, folder, here}));
    EXPECT_EQ(window.fileRow, 3);
    EXPECT_TRUE(window.enabled.value(PrefsControl::FileChange));
    EXPECT_EQ(stored().value("acFiles").toStringList(), QStringList({here, gone, folder, here}));

    window.fileRow = 1;
    const QString replacement = makeFile("found.txt");
    settings.itemAnswers.push_back(QStringList{replacement});
    controller.openFileProperties();
    const ItemChoice& change = settings.itemRequests[1];
    EXPECT_FALSE(change.severalItems);
    EXPECT_EQ(change.folder, QFileInfo(gone).absolutePath());
    EXPECT_EQ(change.name, "gone.txt");
    EXPECT_EQ(stored().value("acFiles").toStringList(),
              QStringList({here, replacement, folder, here}));

    window.fileRow = 0;
    controller.deleteFile();
    EXPECT_EQ(stored().value("acFiles").toStringList(), QStringList({replacement, folder, here}));
    EXPECT_EQ(window.fileRow, -1);
    EXPECT_FALSE(window.enabled.value(PrefsControl::FileDelete));

    settings.itemAnswers.push_back(std::nullopt);
    controller.addFile();
    EXPECT_EQ(window.files.size(), 3);
}

TEST_F(PrefsWindowTest, ExtensionEditsAreSavedWhenTheDialogCloses) {
    open();
    const int n = ExtensionArray::defaultExtensions().count();
    settings.extensionScripts.push_back([n](ScriptedExtensionsView& v, ExtensionsDialog& d) {
        EXPECT_EQ(v.rows.size(), n);
        d.pressAdd();
        d.setName(n, "cr3");
        v.selected = 0;
        d.setEnabled(0, false);
        d.pressClose();
    });
    controller.pressExtensionsButton();
    const QVariantList stored = this->stored().value("eExtensions").toList();
    ASSERT_EQ(stored.size(), n + 1);
    EXPECT_EQ(stored[n].toMap().value("Extension"), "cr3");
    EXPECT_FALSE(stored[0].toMap().value("Enable").toBool());
}

// Today's compressed formats are stored as they are by default; the first list stays, and no
// name comes twice.
TEST(DefaultExtensions, HoldTodaysCompressedFormatsOnce) {
    const ExtensionArray defaults = ExtensionArray::defaultExtensions();
    QStringList names;
    for (const Extension& e : defaults.extensions) {
        EXPECT_TRUE(e.enable) << e.name.toStdString();
        names << e.name;
    }
    for (const char* name : {"jpg", "mp3", "gz", "vxa", "zip", "7z", "xz", "zst", "bz2", "png",
                             "webp", "mp4", "mkv", "webm", "ogg", "flac", "docx", "xlsx", "odt"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(defaultValues().value("eExtensions").toList(), defaults.dictionaries());
}

TEST_F(PrefsWindowTest, HelpOpensTheSelectedTabsPage) {
    open();
    const char* pages[] = {"encrypt_props", "decrypt_props", "secure_delete_props",
                           "text_props",    "sentry_props",  "autocrypt_props"};
    for (int tab = 0; tab < 6; ++tab) {
        window.tab = tab;
        controller.pressHelpButton();
        EXPECT_EQ(views.events().last(), QStringLiteral("help html/%1.html").arg(pages[tab]));
    }
}

TEST_F(PrefsWindowTest, SwitchToTabSelectsTheFirstTabWithThatLabel) {
    open();
    EXPECT_TRUE(controller.switchToTab("Vornex Sentry"));
    EXPECT_EQ(window.tab, 4);
    EXPECT_FALSE(controller.switchToTab("Sentry"));
    EXPECT_FALSE(controller.switchToTab(QString()));
    EXPECT_EQ(window.tab, 4);
    EXPECT_EQ(window.fronted, 3);
    // Switching is not a change.
    EXPECT_EQ(storedValue("tabViewItem").toString(), "Encrypt");
}

TEST_F(PrefsWindowTest, ReloadsWhatAnotherProgramStored) {
    open();
    prefs().setString("Someone Else", "ktUserName");
    prefs().setBool(false, "eCompress");
    controller.domainChanged();
    EXPECT_EQ(window.texts["ktUserName"], "Someone Else");
    EXPECT_FALSE(window.checked["eCompress"]);
    EXPECT_FALSE(window.enabled.value(PrefsControl::ExtensionsButton));

    // Emptied by "vornex prefs reset": the defaults are written back and shown.
    ASSERT_TRUE(DomainStore(kVornexDomain).remove());
    controller.domainChanged();
    EXPECT_EQ(window.texts["ktUserName"], "");
    EXPECT_EQ(window.hints["ktUserName"], "Your Name");
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));
}

// The mail fields' words are hints in empty fields, never values to send; a value the user
// typed is shown and kept, and a field emptied again is stored empty.
TEST_F(PrefsWindowTest, MailHintsAreNeverStoredAsValues) {
    open();
    for (const char* key : {"ktUserName", "ktEmail", "ktServerName"}) {
        EXPECT_EQ(window.texts.value(key), "") << key;
        EXPECT_FALSE(window.hints.value(key).isEmpty()) << key;
    }
    EXPECT_EQ(window.hints.value("ktEmail"), "Your E-mail");
    window.texts["ktEmail"] = "ann@example.org";
    controller.changeDefaults();
    EXPECT_EQ(storedValue("ktEmail").toString(), "ann@example.org");
    controller.domainChanged();
    EXPECT_EQ(window.texts.value("ktEmail"), "ann@example.org");
    EXPECT_EQ(window.texts.value("ktUserName"), "");
    window.texts["ktEmail"] = "";
    controller.changeDefaults();
    EXPECT_EQ(storedValue("ktEmail").toString(), "");
    EXPECT_EQ(window.texts.value("ktEmail"), "");
}

TEST_F(PrefsWindowTest, ASaveKeepsAChangeMadeMeanwhileByAnotherProgram) {
    open();
    // Stored without a notification reaching the window.
    ASSERT_TRUE(DomainStore(kVornexDomain).update([](QVariantMap& d) { d["ktEmail"] = "cli@x"; }));
    window.checked["eObscure"] = false;
    controller.changeDefaults();
    EXPECT_EQ(storedValue("ktEmail").toString(), "cli@x");
    EXPECT_FALSE(storedValue("eObscure").toBool());
    EXPECT_EQ(window.texts["ktEmail"], "cli@x");
}

TEST_F(PrefsWindowTest, AReloadWaitsForTheOpenEditor) {
    SentryCheckArray checks;
    checks.addCheck(SentryCheck());
    QVariantMap values = defaultValues().toMap();
    values["ksChecks"] = checks.dictionaries();
    store(values);
    open();
    window.checkRow = 0;
    settings.timeScripts.push_back([&](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        prefs().setString("Changed meanwhile", "ktServerName");
        controller.domainChanged();
        EXPECT_EQ(window.texts["ktServerName"], "");
        v.setName("Edited");
        d.pressOKButton();
    });
    controller.openChecksProperties();
    EXPECT_EQ(window.texts["ktServerName"], "Changed meanwhile");
    EXPECT_EQ(window.checks, QStringList{"Edited"});
    EXPECT_EQ(storedValue("ktServerName").toString(), "Changed meanwhile");
    EXPECT_EQ(stored().value("ksChecks").toList()[0].toMap().value("Description"), "Edited");
}

TEST(StoredValues, NumbersCompareByValue) {
    EXPECT_TRUE(sameStoredValue(4u, 4LL));
    EXPECT_TRUE(sameStoredValue(4, 4.0));
    EXPECT_FALSE(sameStoredValue(true, 1));
    EXPECT_FALSE(sameStoredValue(QVariantList{1}, QVariantList{2}));
    EXPECT_TRUE(sameStoredValue(QVariantList{QVariantMap{{"a", 1u}}},
                                QVariantList{QVariantMap{{"a", 1.0}}}));
}

TEST(ItemRows, MissingPathsAreMarked) {
    QTemporaryDir dir;
    const QString link = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), link));
    EXPECT_EQ(itemRowText(dir.path()), dir.path());
    EXPECT_EQ(itemRowText(link), link);
    EXPECT_EQ(itemRowText(dir.filePath("nowhere")), "(not found) " + dir.filePath("nowhere"));
    QStringList list{"a", "b", "c"};
    appendMovingDuplicates(list, {"a", "d", "d"});
    EXPECT_EQ(list, QStringList({"b", "c", "a", "d"}));
}
