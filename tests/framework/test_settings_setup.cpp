// The setup assistant's rules, with a scripted window: the reset at the start and the settings
// kept aside before it, navigation, the radio pairs, the auto-crypt list, and what Finish stores.
// Also which volumes a check may list.
#include "support/settings_fixture.h"

#include "settings/prefs_domain.h"
#include "settings/volumes.h"

namespace {

// The assistant is built with the fixture but does nothing until start() calls awakeFromNib, so a
// test can first store a domain or preset the window's radio buttons.
class SetupTest : public SettingsTest {
  protected:
    void start() { assistant.awakeFromNib(); }
    QVariantList storedChecks() const { return stored().value("ksChecks").toList(); }

    // The window and the volumes are declared before the assistant because it is constructed with
    // a reference to the one and a lambda reading the other; members are built in this order and
    // destroyed in reverse.
    ScriptedSetupView window;
    QStringList volumes{"/", "/home"};
    setup::Controller assistant{window, settings, [this] { return volumes; }};
};

} // namespace

TEST_F(SetupTest, StartingResetsEverySettingAndKeepsTheOldOnesAside) {
    QVariantMap mine = defaultValues().toMap();
    // Both values differ from the defaults, so the test can tell a reset domain from an untouched
    // one.
    mine["eAlgorithm"] = 7;
    mine["acFiles"] = QVariantList{"/home/me/secret"};
    store(mine);
    start();
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));
    const DomainStore kept(setup::Controller::kKeptDomain);
    EXPECT_TRUE(sameDomain(kept.read(), mine));
    EXPECT_TRUE(window.keptNote.contains(kept.filePath())) << window.keptNote.toStdString();

    // Cancelled, and started again: the reset domain does not replace what was kept.
    assistant.pressCancel();
    // Cancel quits without putting the old settings back; only restoreKeptSettings does that.
    EXPECT_EQ(window.quits, 1);
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));
    // A separate window starts with its own note and quit count, so the checks below cannot pass
    // on what the first run left behind.
    ScriptedSetupView second;
    setup::Controller again(second, settings, [] { return QStringList(); });
    again.awakeFromNib();
    // The domain held plain defaults at this second start. Keeping those would have overwritten
    // the only copy of the user's settings.
    EXPECT_TRUE(sameDomain(kept.read(), mine));
    EXPECT_FALSE(second.keptNote.isEmpty());

    again.restoreKeptSettings();
    EXPECT_EQ(second.quits, 1);
    EXPECT_TRUE(sameDomain(stored(), mine));
}

TEST_F(SetupTest, AFreshAccountHasNothingToKeep) {
    start();
    EXPECT_EQ(window.keptNote, "");
    // With no stored domain beforehand, the start must not even create the file for kept settings,
    // and the note above stays empty to match.
    EXPECT_FALSE(QFileInfo::exists(DomainStore(setup::Controller::kKeptDomain).filePath()));
    EXPECT_EQ(window.page, 0);
    EXPECT_EQ(window.pageNumber, "1 of 6");
    EXPECT_FALSE(window.backEnabled);
    EXPECT_EQ(window.fronted, 1);
    EXPECT_FALSE(window.itemButtons);
}

TEST_F(SetupTest, CancelOnTheFirstPageLeavesEveryDefault) {
    // One default check and one path make both lists non-empty, so finding them empty after Cancel
    // proves that the reset cleared them.
    SentryCheckArray checks;
    checks.addCheck(SentryCheck());
    QVariantMap mine = defaultValues().toMap();
    mine["ksChecks"] = checks.dictionaries();
    mine["acFiles"] = QVariantList{"/x"};
    store(mine);
    start();
    assistant.pressCancel();
    EXPECT_TRUE(storedChecks().isEmpty());
    EXPECT_TRUE(stored().value("acFiles").toList().isEmpty());
    EXPECT_TRUE(sameDomain(stored(), defaultValues().toMap()));
}

TEST_F(SetupTest, PagesMoveWithNextAndBack) {
    start();
    // The first field picks the button to press; the others are the state expected afterwards.
    // Pages count from 0, so page 3 reads "4 of 6". The walk includes Back on the first page,
    // which stays there, but no Next on the last page, since that would finish.
    struct Step {
        bool next;
        int page;
        const char* number;
        bool back;
        const char* nextTitle;
    } steps[] = {
        {false, 0, "1 of 6", false, "Next >"}, {true, 1, "2 of 6", true, "Next >"},
        {true, 2, "3 of 6", true, "Next >"},   {true, 3, "4 of 6", true, "Next >"},
        {true, 4, "5 of 6", true, "Next >"},   {true, 5, "6 of 6", true, "Finish"},
        {false, 4, "5 of 6", true, "Next >"},  {true, 5, "6 of 6", true, "Finish"},
        {false, 4, "5 of 6", true, "Next >"},  {false, 3, "4 of 6", true, "Next >"},
        {false, 2, "3 of 6", true, "Next >"},  {false, 1, "2 of 6", true, "Next >"},
        {false, 0, "1 of 6", false, "Next >"}, {false, 0, "1 of 6", false, "Next >"},
    };
    for (const Step& s : steps) {
        s.next ? assistant.pressNext() : assistant.pressBack();
        EXPECT_EQ(window.page, s.page);
        EXPECT_EQ(window.pageNumber, s.number);
        EXPECT_EQ(window.backEnabled, s.back);
        EXPECT_EQ(window.nextTitle, s.nextTitle);
    }
    EXPECT_EQ(window.quits, 0);
    // The help number is not always the page index plus one: the last page, index 5, opens
    // setup_wizard_7.
    const char* pages[] = {"1", "2", "3", "4", "5", "7"};
    // The steps above ended on page 0, so this loop asks for help on each page in turn. Five
    // presses of Next move on and the sixth finishes.
    for (int page = 0; page < 6; ++page) {
        assistant.pressHelp();
        EXPECT_EQ(views.events().last(),
                  QStringLiteral("help html/setup_wizard_%1.html").arg(pages[page]));
        assistant.pressNext();
    }
    EXPECT_EQ(window.quits, 1); // Next on the last page is Finish
}

TEST_F(SetupTest, TheRadioPairsEnableTheirGroups) {
    // Set before start(), so the assistant has to read the radio buttons while waking up, not only
    // when they are clicked.
    window.run[setup::Group::Midnight] = true;
    start();
    EXPECT_TRUE(window.groupEnabled[setup::Group::Midnight]);
    EXPECT_FALSE(window.groupEnabled[setup::Group::Shutdown]);
    // Changing the scripted value notifies nobody; the group follows only once the matching action
    // is called.
    window.run[setup::Group::Midnight] = false;
    assistant.changeMnight();
    EXPECT_FALSE(window.groupEnabled[setup::Group::Midnight]);
    window.run[setup::Group::Shutdown] = true;
    assistant.changeSdown();
    EXPECT_TRUE(window.groupEnabled[setup::Group::Shutdown]);
}

TEST_F(SetupTest, FinishingWithBothChecksStoresThemInOrder) {
    start();
    // The radio actions are not called here, so the stored checks must come from what the window
    // holds when saving.
    window.run = {{setup::Group::Midnight, true}, {setup::Group::Shutdown, true}};
    window.wipe = {{setup::Group::Midnight, 0}, {setup::Group::Shutdown, 0}};
    window.boxes = {{setup::Box::MidnightWipeMemory, true},
                    {setup::Box::ShutdownClearHistory, true}};
    const QString file = makeFile("secret.txt");
    // Answers for the item dialog have to be queued before autoAdd, which asks for them at once.
    settings.itemAnswers.push_back(QStringList{file});
    assistant.autoAdd();
    for (int page = 0; page < 6; ++page)
        assistant.pressNext();
    EXPECT_EQ(window.quits, 1);

    const QVariantList checks = storedChecks();
    ASSERT_EQ(checks.size(), 2);
    const SentryCheck midnight = SentryCheck::sentryCheckWithDictionary(checks[0].toMap());
    EXPECT_EQ(midnight.description, "Midnight Security Check");
    EXPECT_EQ(midnight.checkTime, 1);
    // Hour 12 with dailyPM 0 is 12 AM on a twelve-hour clock, which is midnight.
    EXPECT_EQ(midnight.dailyHour, 12);
    EXPECT_EQ(midnight.dailyPM, 0);
    EXPECT_EQ(midnight.wipeOptions.wipeKind, 0);
    EXPECT_EQ(midnight.wipeOptions.stdFiles, volumes);
    EXPECT_EQ(midnight.wipeOptions.wipeAllMem, 1);
    EXPECT_EQ(midnight.wipeOptions.clearHistory, 0);
    EXPECT_EQ(midnight.wipeOptions.clearDetails, 0);
    const SentryCheck shutdown = SentryCheck::sentryCheckWithDictionary(checks[1].toMap());
    EXPECT_EQ(shutdown.description, "Shutdown Security Check");
    EXPECT_EQ(shutdown.checkTime, 0);
    // The same choice, 0, gave the midnight check kind 0. The shutdown group numbers its choices
    // differently, as the cases in the next test show.
    EXPECT_EQ(shutdown.wipeOptions.wipeKind, 2);
    EXPECT_EQ(shutdown.wipeOptions.wipeAllMem, 0);
    EXPECT_EQ(shutdown.wipeOptions.clearHistory, 1);
    // The details follow the history box: 63 with it ticked, and 0 for the midnight check, where
    // it was not.
    EXPECT_EQ(shutdown.wipeOptions.clearDetails, 63);
    EXPECT_EQ(stored().value("acFiles").toStringList(), QStringList{file});
    EXPECT_EQ(stored().value("eAlgorithm").toInt(), 1);
    // Everything else is the default.
    QVariantMap rest = stored();
    for (const char* key : {"ksChecks", "acFiles"})
        rest[key] = defaultValues().value(key);
    EXPECT_TRUE(sameDomain(rest, defaultValues().toMap()));
}

TEST_F(SetupTest, WipeChoicesBecomeWipeKindsAndVolumeLists) {
    // Shutdown has one choice more, placed first: choice 0 gives kind 2 and no volumes. Its
    // choices 1 and 2 then match Midnight's 0 and 1, giving kinds 0 and 1 with the volumes in the
    // standard or the thorough list.
    struct Case {
        setup::Group group;
        int choice;
        int kind;
        bool standard, thorough; // which list holds the volumes
    } cases[] = {
        {setup::Group::Midnight, 0, 0, true, false},  {setup::Group::Midnight, 1, 1, false, true},
        {setup::Group::Shutdown, 0, 2, false, false}, {setup::Group::Shutdown, 1, 0, true, false},
        {setup::Group::Shutdown, 2, 1, false, true},
    };
    start();
    for (const Case& c : cases) {
        // Replacing the whole map leaves one group running, so the single stored check belongs to
        // this case. The size stays 1 over five saves because each save replaces the list instead
        // of adding to it.
        window.run = {{c.group, true}};
        window.wipe = {{c.group, c.choice}};
        assistant.savePreferences();
        const QVariantList checks = storedChecks();
        ASSERT_EQ(checks.size(), 1);
        const WipeOptions o = SentryCheck::sentryCheckWithDictionary(checks[0].toMap()).wipeOptions;
        EXPECT_EQ(o.wipeKind, c.kind);
        EXPECT_EQ(o.stdFiles, c.standard ? volumes : QStringList());
        EXPECT_EQ(o.thorFiles, c.thorough ? volumes : QStringList());
    }
    window.run.clear();
    SetupTest::store(defaultValues().toMap());
    // With no group switched on and no volumes offered, saving must store an empty list, not a
    // check with nothing to do.
    setup::Controller none(window, settings, [] { return QStringList(); });
    none.awakeFromNib();
    none.savePreferences();
    EXPECT_TRUE(storedChecks().isEmpty());
}

TEST_F(SetupTest, AlgorithmTagsStoreIdentifiers) {
    start();
    // The tag is the position in this table: tag 2 stores 7. The preference window uses the same
    // order, so the two must change together.
    const int identifiers[] = {1, 9, 7, 5, 3, 4};
    for (int tag = 0; tag < 6; ++tag) {
        window.tag = tag;
        assistant.savePreferences();
        EXPECT_EQ(stored().value("eAlgorithm").toInt(), identifiers[tag]) << tag;
    }
}

TEST_F(SetupTest, TheAutoCryptListAddsChangesAndDeletes) {
    start();
    const QString a = makeFile("a"), b = makeFile("b");
    const QString gone = missingPath("gone");
    settings.itemAnswers = {QStringList{a, gone}, QStringList{b}};
    // Nothing is selected yet, so both buttons beep. No dialog opens and neither queued answer is
    // used up.
    assistant.autoDelete();
    assistant.autoProperties();
    EXPECT_EQ(beeps(), 2);
    assistant.autoAdd();
    EXPECT_EQ(window.rows, QStringList({a, "(not found) " + gone}));
    EXPECT_EQ(window.row, 1);
    EXPECT_TRUE(window.itemButtons);
    // autoAdd selected the last row it added, so this edits the missing path. Request 0 was
    // autoAdd's, which makes this one request 1, and its answer b takes the place of gone.
    assistant.autoProperties();
    EXPECT_EQ(settings.itemRequests[1].name, "gone");
    EXPECT_EQ(assistant.autoFiles(), QStringList({a, b}));
    window.row = 0;
    assistant.autoSelect();
    assistant.autoDelete();
    EXPECT_FALSE(window.itemButtons);
    // Deleting clears the selection even though b moved up to row 0, so the row has to be selected
    // again before the next delete.
    window.row = 0;
    assistant.autoSelect();
    assistant.autoDelete();
    EXPECT_TRUE(window.rows.isEmpty());
    EXPECT_FALSE(window.itemButtons);
}

TEST(Volumes, OnlyWritableVolumesWithASizeAreListed) {
    // The last three fields are the size, whether the mount is read-only, and whether the mount
    // point is a directory.
    const QList<MountedVolume> mounted{
        {"/", "ext4", 100, false, true},
        {"/media/cdrom", "iso9660", 700, true, true}, // locked: read-only
        {"/proc", "proc", 0, false, true},
        {"/run", "tmpfs", 400, false, true},
        {"/dev/shm", "tmpfs", 400, false, true},
        {"/etc/hosts", "ext4", 100, false, false}, // a file mounted over a file
        {"/home", "btrfs", 900, false, true},
        {"/home", "btrfs", 900, false, true},   // the same mount point twice
        {"/mnt/empty", "ext4", 0, false, true}, // reports no size
        {"/media/usb", "vfat", 16, false, true},
    };
    // Both tmpfs rows are left out although they are writable and have a size. The result keeps
    // the order of the mounts and names /home once.
    EXPECT_EQ(writableVolumeNames(mounted), QStringList({"/", "/home", "/media/usb"}));
}
