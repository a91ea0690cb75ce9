// The editors of one security check and the extensions dialog, with scripted views: what each
// shows, how the check editor reads a typed time, and what OK, Cancel and closing store.
#include "support/settings_fixture.h"

#include "settings/check_time.h"

namespace {

class EditorTest : public SettingsTest {
  protected:
    int editCheck(ScriptedSettingsFactory::TimeScript script) {
        settings.timeScripts.push_back(std::move(script));
        return SelectTimeDialog(check, settings).run();
    }
    int editOptions(ScriptedSettingsFactory::WipeScript script) {
        settings.wipeScripts.push_back(std::move(script));
        return WipeOptionsDialog(check.wipeOptions, settings).run();
    }
    SentryCheck check;
};

} // namespace

TEST_F(EditorTest, ANewCheckShowsItsDefaultsAndOKKeepsThem) {
    EXPECT_EQ(
        editCheck([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
            EXPECT_EQ(v.name(), "Midnight Security Check");
            EXPECT_EQ(v.shown(TimePopUp::Event), "Daily");
            EXPECT_EQ(v.shown(TimePopUp::Day), "Every day");
            EXPECT_FALSE(v.enabled_.value(TimeControl::Day));
            EXPECT_EQ(v.time(), "12:00");
            EXPECT_EQ(v.shown(TimePopUp::AmPm), "AM");
            EXPECT_EQ(v.shown(TimePopUp::ClosingAction), "Nothing");
            for (TimeControl c : {TimeControl::Time, TimeControl::AmPm, TimeControl::ClosingAction})
                EXPECT_TRUE(v.enabled_.value(c));
            d.pressOKButton();
        }),
        0);
    EXPECT_EQ(check, SentryCheck());
}

TEST_F(EditorTest, TypedTimesAreReadAsTheCheckStoresThem) {
    struct Case {
        const char* typed;
        int pmIndex; // AM 1, PM 2 chosen before OK
        int hour, minute, pm;
    } cases[] = {
        {"0:15", 1, 0, 15, 0},
        {"13:05", 1, 1, 5, 1},
        {"18:30", 1, 6, 30, 1},
        {"12:00", 2, 12, 0, 1},
        {"7", 2, 7, 0, 1},
        {"abc", 1, 12, 0, 0},
        {" 9: 5", 1, 9, 5, 0},
        {"9 :5", 1, 9, 0, 0},
        {":30", 1, 12, 0, 0},
        // Impossible times keep the check's own.
        {"25:70", 1, 12, 0, 0},
        {"25:99", 1, 12, 0, 0},
        {"9:75", 1, 12, 0, 0},
        {"24:00", 1, 12, 0, 0},
        {"-3:10", 1, 12, 0, 0},
        {"23:59", 1, 11, 59, 1},
    };
    for (const Case& c : cases) {
        check = SentryCheck();
        editCheck([&](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
            v.setTime(c.typed);
            v.select(TimePopUp::AmPm, c.pmIndex);
            d.pressOKButton();
        });
        EXPECT_EQ(check.dailyHour, c.hour) << c.typed;
        EXPECT_EQ(check.dailyMinute, c.minute) << c.typed;
        EXPECT_EQ(check.dailyPM, c.pm) << c.typed;
        EXPECT_EQ(check.checkTime, 1);
    }
    const TypedTime huge = parseCheckTime("99999999999:1");
    EXPECT_EQ(huge.hour, std::numeric_limits<int>::max());
    EXPECT_EQ(huge.minute, 1);
}

TEST_F(EditorTest, EachKindShowsAndStoresItsOwnDayAndTime) {
    check.dailyHour = 6, check.dailyMinute = 5, check.dailyPM = 1;
    check.weeklyDay = 4, check.weeklyHour = 9, check.weeklyMinute = 30, check.weeklyPM = 0;
    check.monthlyDay = 15, check.monthlyHour = 11, check.monthlyMinute = 45, check.monthlyPM = 1;
    check.autoLogoff = 2;
    editCheck([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        EXPECT_EQ(v.time(), "6:05");
        v.select(TimePopUp::Event, 3);
        d.selectEventToInvoke();
        EXPECT_EQ(v.items_[TimePopUp::Day].size(), 8);
        EXPECT_EQ(v.shown(TimePopUp::Day), "Wednesday");
        EXPECT_TRUE(v.enabled_.value(TimeControl::Day));
        EXPECT_EQ(v.time(), "9:30");
        EXPECT_EQ(v.shown(TimePopUp::AmPm), "AM");
        EXPECT_EQ(v.shown(TimePopUp::ClosingAction), "Restart");
        v.select(TimePopUp::Event, 4);
        d.selectEventToInvoke();
        EXPECT_EQ(v.items_[TimePopUp::Day].size(), 32);
        EXPECT_EQ(v.shown(TimePopUp::Day), "15");
        EXPECT_EQ(v.time(), "11:45");
        EXPECT_EQ(v.shown(TimePopUp::AmPm), "PM");
        v.select(TimePopUp::Day, 31);
        v.setTime("8:10");
        v.select(TimePopUp::AmPm, 1);
        v.select(TimePopUp::ClosingAction, 4);
        d.pressOKButton();
    });
    EXPECT_EQ(check.checkTime, 3);
    EXPECT_EQ(check.monthlyDay, 31);
    EXPECT_EQ(check.monthlyHour, 8);
    EXPECT_EQ(check.monthlyMinute, 10);
    EXPECT_EQ(check.monthlyPM, 0);
    EXPECT_EQ(check.autoLogoff, 3);
    // The other kinds' fields are as they were.
    EXPECT_EQ(check.weeklyHour, 9);
    EXPECT_EQ(check.dailyHour, 6);
}

TEST_F(EditorTest, AWeeklyCheckWithAnImpossibleDayOpensOnSunday) {
    check.checkTime = 2;
    check.weeklyDay = 9;
    editCheck([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        EXPECT_EQ(v.shown(TimePopUp::Day), "Sunday");
        d.pressOKButton();
    });
    EXPECT_EQ(check.weeklyDay, 1);
}

TEST_F(EditorTest, ACheckAtLogOutHasNoTimeAndKeepsItsOtherFields) {
    check.autoLogoff = 1;
    check.dailyHour = 3;
    editCheck([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
        v.select(TimePopUp::Event, 1);
        d.selectEventToInvoke();
        EXPECT_TRUE(v.items_[TimePopUp::Day].isEmpty());
        EXPECT_EQ(v.time(), "");
        EXPECT_EQ(v.shown(TimePopUp::AmPm), "");
        EXPECT_EQ(v.shown(TimePopUp::ClosingAction), "");
        for (TimeControl c :
             {TimeControl::Day, TimeControl::Time, TimeControl::AmPm, TimeControl::ClosingAction})
            EXPECT_FALSE(v.enabled_.value(c, true));
        d.pressOKButton();
    });
    EXPECT_EQ(check.checkTime, 0);
    EXPECT_EQ(check.autoLogoff, 1);
    EXPECT_EQ(check.dailyHour, 3);
}

TEST_F(EditorTest, CancelKeepsTheChecksOwnFields) {
    settings.wipeScripts.push_back(
        [](ScriptedWipeOptionsView&, WipeOptionsDialog& d) { d.pressCancelButton(); });
    EXPECT_EQ(editCheck([](ScriptedSelectTimeView& v, SelectTimeDialog& d) {
                  v.setName("changed");
                  v.setTime("3:03");
                  d.clickOptions();
                  d.pressHelpButton();
                  d.pressCancelButton();
              }),
              1);
    EXPECT_EQ(check.description, "Midnight Security Check");
    EXPECT_EQ(check.dailyHour, 12);
    EXPECT_EQ(eventsStartingWith("help"), QStringList{"help html/sentry_time_options.html"});
}

TEST_F(EditorTest, OptionsEditTheChecksOwnActions) {
    settings.timeScripts.push_back([](ScriptedSelectTimeView&, SelectTimeDialog& d) {
        d.clickOptions();
        d.pressCancelButton();
    });
    settings.wipeScripts.push_back([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        v.boxes[WipeBox::ClearHistory] = true;
        v.history_ = 5;
        d.pressOKButton();
    });
    SelectTimeDialog(check, settings).run();
    EXPECT_EQ(check.wipeOptions.clearHistory, 1);
    EXPECT_EQ(check.wipeOptions.clearDetails, 5);
}

TEST_F(EditorTest, VolumeMenusKeepStoredVolumesAndListTheMountedOnes) {
    settings.mounted = {"/", "/home", "/media/usb"};
    check.wipeOptions.stdFiles = {"/media/old-disk", "/home"};
    check.wipeOptions.thorFiles = {"/"};
    EXPECT_EQ(
        editOptions([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
            const QList<VolumeItem> standard{
                {"/media/old-disk", true}, {"/home", true}, {"/", false}, {"/media/usb", false}};
            EXPECT_EQ(v.volumes[VolumeMenu::Standard], standard);
            const QList<VolumeItem> thorough{{"/", true}, {"/home", false}, {"/media/usb", false}};
            EXPECT_EQ(v.volumes[VolumeMenu::Thorough], thorough);
            d.pressStdButton(VolumeMenu::Standard, 1); // unmarks /home
            d.pressStdButton(VolumeMenu::Standard, 3); // marks /media/usb
            d.pressStdButton(VolumeMenu::Thorough, 7); // no such item
            d.pressOKButton();
        }),
        0);
    EXPECT_EQ(check.wipeOptions.stdFiles, QStringList({"/media/old-disk", "/media/usb"}));
    EXPECT_EQ(check.wipeOptions.thorFiles, QStringList{"/"});
}

TEST_F(EditorTest, TheWipeKindEnablesOnlyItsVolumeMenu) {
    struct Case {
        int kind;
        bool standard, thorough;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        check.wipeOptions.wipeKind = c.kind;
        editOptions([&](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
            EXPECT_EQ(v.kind, c.kind);
            EXPECT_EQ(v.enabled[WipeControl::StandardVolumes], c.standard);
            EXPECT_EQ(v.enabled[WipeControl::ThoroughVolumes], c.thorough);
            v.kind = (c.kind + 1) % 3;
            d.selectDiskWiping();
            EXPECT_EQ(v.enabled[WipeControl::StandardVolumes], v.kind == 0);
            EXPECT_EQ(v.enabled[WipeControl::ThoroughVolumes], v.kind == 1);
            d.pressOKButton();
        });
        EXPECT_EQ(check.wipeOptions.wipeKind, (c.kind + 1) % 3);
    }
}

TEST_F(EditorTest, HistoryCellsFollowTheClearHistoryBox) {
    check.wipeOptions.clearDetails = 63;
    editOptions([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        EXPECT_EQ(v.history_, 63);
        EXPECT_FALSE(v.enabled[WipeControl::HistoryCells]);
        v.boxes[WipeBox::ClearHistory] = true;
        d.selectClearHistory();
        EXPECT_TRUE(v.enabled[WipeControl::HistoryCells]);
        v.detailsButton = true;
        d.pressDetailButton();
        EXPECT_TRUE(v.detailsShown);
        v.history_ = 1 | 32;
        d.clearHistoryPressHelpButton();
        d.pressOKButton();
    });
    EXPECT_EQ(check.wipeOptions.clearHistory, 1);
    EXPECT_EQ(check.wipeOptions.clearDetails, 33);
    EXPECT_EQ(eventsStartingWith("help"), QStringList{"help html/sentry_clear_history.html"});
}

TEST_F(EditorTest, ClosingTheActionsEditorStoresAndCancelDoesNot) {
    const QString kept = makeFile("kept.txt");
    check.wipeOptions.filesOrDirs = {kept};
    editOptions([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        v.boxes[WipeBox::WipeMemory] = false;
        v.selectedRow = 0;
        d.pressDeleteButton();
        d.pressCancelButton();
    });
    EXPECT_EQ(check.wipeOptions.filesOrDirs, QStringList{kept});
    EXPECT_EQ(check.wipeOptions.wipeAllMem, 1);
    editOptions([](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        v.boxes[WipeBox::WipeMemory] = false;
        d.windowWillClose();
    });
    EXPECT_EQ(check.wipeOptions.wipeAllMem, 0);
}

TEST_F(EditorTest, ItemsToDeleteAreAddedOnceEditedAndDeleted) {
    const QString a = makeFile("a.txt"), b = makeFile("b.txt"), c = makeFile("c.txt");
    const QString gone = missingPath("gone");
    check.wipeOptions.filesOrDirs = {a, gone};
    settings.itemAnswers = {QStringList{b, a}, QStringList{c}};
    editOptions([&](ScriptedWipeOptionsView& v, WipeOptionsDialog& d) {
        EXPECT_EQ(v.files, QStringList({a, "(not found) " + gone}));
        EXPECT_FALSE(v.enabled[WipeControl::EditFile]);
        d.pressEditButton();
        d.pressDeleteButton();
        d.pressAddButton();
        // a was listed already: it moves to the end.
        EXPECT_EQ(v.files, QStringList({"(not found) " + gone, b, a}));
        EXPECT_EQ(v.selectedRow, 2);
        EXPECT_TRUE(v.enabled[WipeControl::DeleteFile]);
        v.selectedRow = 0;
        d.selectFileTable();
        d.pressEditButton();
        EXPECT_EQ(v.files, QStringList({c, b, a}));
        v.selectedRow = 1;
        d.pressDeleteButton();
        EXPECT_FALSE(v.enabled[WipeControl::EditFile]);
        d.pressOKButton();
    });
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(settings.itemRequests[1].name, "gone");
    EXPECT_EQ(check.wipeOptions.filesOrDirs, QStringList({c, a}));
}

TEST_F(EditorTest, ANewExtensionStartsInEditModeAndCannotBeDeletedThen) {
    ExtensionArray list;
    for (const char* name : {"jpg", "gz", "zip"})
        list.addExtension(Extension::extensionWithName(name, true));
    settings.extensionScripts.push_back([&](ScriptedExtensionsView& v, ExtensionsDialog& d) {
        EXPECT_EQ(v.selected, -1);
        EXPECT_FALSE(v.deleteEnabled);
        d.pressDelete(); // nothing selected
        d.pressAdd();
        EXPECT_EQ(v.rows.last().name, "???");
        EXPECT_TRUE(v.rows.last().enable);
        EXPECT_EQ(v.selected, 3);
        EXPECT_EQ(v.editing, 3);
        d.pressDelete(); // being edited
        EXPECT_EQ(v.rows.size(), 4);
        d.setName(3, "webp");
        v.editing = -1;
        v.selected = 1;
        d.pressDelete();
        EXPECT_EQ(v.selected, 0); // the row before it
        d.pressDelete();
        EXPECT_EQ(v.selected, 0); // the new first row
        EXPECT_TRUE(v.deleteEnabled);
        d.setEnabled(1, false);
        d.pressClose();
    });
    EXPECT_EQ(ExtensionsDialog(list, settings).run(), 1);
    EXPECT_EQ(beeps(), 2);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.extensionAtIndex(0), Extension::extensionWithName("zip", true));
    EXPECT_EQ(list.extensionAtIndex(1), Extension::extensionWithName("webp", false));
}

TEST_F(EditorTest, EditorsThatCannotBeLoadedSaySoAndChangeNothing) {
    ExtensionArray list;
    settings.failing = {SelectTimeDialog::kLayout, WipeOptionsDialog::kLayout,
                        ExtensionsDialog::kLayout};
    EXPECT_EQ(SelectTimeDialog(check, settings).run(), 1);
    EXPECT_EQ(WipeOptionsDialog(check.wipeOptions, settings).run(), 1);
    ExtensionsDialog(list, settings).run();
    EXPECT_EQ(eventsStartingWith("log"), QStringList({"log Failed to load SelectTimeDialog.nib",
                                                      "log Failed to load WipeOptionsDialog.nib",
                                                      "log Failed to load ExtensionsDialog.nib"}));
    EXPECT_EQ(beeps(), 3);
    EXPECT_EQ(check, SentryCheck());
}
