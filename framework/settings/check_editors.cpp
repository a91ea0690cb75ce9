#include "settings/check_editors.h"

#include "dialogs/app_services.h"
#include "settings/check_time.h"
#include "settings/item_lists.h"

namespace {

// The layout could not be loaded: the console and a beep say so, and nothing appears.
void failedToLoad(const QString& layout) {
    ApplicationServices::current().log(QStringLiteral("Failed to load %1.nib").arg(layout));
    ApplicationServices::current().beep();
}

// Kinds of check (checkTime), as the event pop-up lists them after its title.
enum Kind { AtLogOut = 0, Daily = 1, Weekly = 2, Monthly = 3 };

} // namespace

// ---- the check editor ---------------------------------------------------------------------------

const QString SelectTimeDialog::kLayout = QStringLiteral("SelectTimeDialog");
const QString SelectTimeDialog::kHelpPage = QStringLiteral("html/sentry_time_options.html");

SelectTimeDialog::SelectTimeDialog(SentryCheck& check, SettingsViewFactory& factory)
    : m_check(check), m_factory(factory) {}

QStringList SelectTimeDialog::eventItems() {
    return {QString(), QStringLiteral("At log-out"), QStringLiteral("Daily"),
            QStringLiteral("Weekly"), QStringLiteral("Monthly")};
}

QStringList SelectTimeDialog::amPmItems() {
    return {QString(), QStringLiteral("AM"), QStringLiteral("PM")};
}

QStringList SelectTimeDialog::closingActionItems() {
    return {QString(), QStringLiteral("Nothing"), QStringLiteral("Shut down"),
            QStringLiteral("Restart"), QStringLiteral("Log out")};
}

QStringList SelectTimeDialog::dayMenu(int checkTime) {
    switch (checkTime) {
    case Daily:
        return {QStringLiteral("Every day")};
    case Weekly:
        return {QStringLiteral("--"),      QStringLiteral("Sunday"),    QStringLiteral("Monday"),
                QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                QStringLiteral("Friday"),  QStringLiteral("Saturday")};
    case Monthly: {
        QStringList days;
        for (int day = 0; day <= 31; ++day)
            days << QString::number(day);
        return days;
    }
    default:
        return {};
    }
}

int SelectTimeDialog::run() {
    m_view = m_factory.makeSelectTimeView();
    if (!m_view) {
        failedToLoad(kLayout);
        return 1;
    }
    m_result = 1;
    initializeUI();
    selectEventToInvoke();
    m_view->run(*this);
    m_view.reset();
    return m_result;
}

void SelectTimeDialog::initializeUI() {
    m_view->setName(m_check.description);
    m_view->setItems(TimePopUp::Event, eventItems());
    m_view->setItems(TimePopUp::AmPm, amPmItems());
    m_view->setItems(TimePopUp::ClosingAction, closingActionItems());
    m_view->select(TimePopUp::Event, m_check.checkTime + 1);
}

void SelectTimeDialog::selectEventToInvoke() {
    const int kind = m_view->selected(TimePopUp::Event) - 1;
    const bool timed = kind == Daily || kind == Weekly || kind == Monthly;
    m_view->setItems(TimePopUp::Day, dayMenu(kind));
    for (TimeControl c : {TimeControl::Time, TimeControl::AmPm, TimeControl::ClosingAction})
        m_view->setEnabled(c, timed);
    // Weekly and monthly checks choose their day; a daily one runs every day.
    m_view->setEnabled(TimeControl::Day, kind == Weekly || kind == Monthly);
    if (!timed) {
        // A check at log-out has no day or time, and nothing may follow it: the session ends.
        m_view->select(TimePopUp::Day, 0);
        m_view->setTime(QString());
        m_view->select(TimePopUp::AmPm, 0);
        m_view->select(TimePopUp::ClosingAction, 0);
        return;
    }
    int hour = m_check.dailyHour, minute = m_check.dailyMinute, pm = m_check.dailyPM, day = 0;
    if (kind == Weekly) {
        hour = m_check.weeklyHour, minute = m_check.weeklyMinute, pm = m_check.weeklyPM;
        day = m_check.weeklyDay >= 8 ? 1 : m_check.weeklyDay;
    } else if (kind == Monthly) {
        hour = m_check.monthlyHour, minute = m_check.monthlyMinute, pm = m_check.monthlyPM;
        // A day the menu does not have opens on the first.
        day = m_check.monthlyDay >= 32 ? 1 : m_check.monthlyDay;
    }
    m_view->select(TimePopUp::Day, day);
    m_view->setTime(checkTimeText(hour, minute));
    m_view->select(TimePopUp::AmPm, pm == 0 || pm == 1 ? pm + 1 : 0);
    const int closing = m_check.autoLogoff;
    m_view->select(TimePopUp::ClosingAction, closing >= 0 && closing <= 3 ? closing + 1 : 0);
}

void SelectTimeDialog::setPreferenceFromUI() {
    m_check.description = m_view->name();
    const int kind = m_view->selected(TimePopUp::Event) - 1;
    if (kind == Daily || kind == Weekly || kind == Monthly) {
        uint8_t* hourField = &m_check.dailyHour;
        uint8_t* minuteField = &m_check.dailyMinute;
        uint8_t* pmField = &m_check.dailyPM;
        if (kind == Weekly) {
            hourField = &m_check.weeklyHour, minuteField = &m_check.weeklyMinute;
            pmField = &m_check.weeklyPM;
        } else if (kind == Monthly) {
            hourField = &m_check.monthlyHour, minuteField = &m_check.monthlyMinute;
            pmField = &m_check.monthlyPM;
        }
        TypedTime typed = parseCheckTime(m_view->time());
        // A time no clock shows (25:70, 9:75) is never stored: the check keeps its own.
        if ((typed.hour && (*typed.hour < 0 || *typed.hour > 23)) ||
            (typed.minute && (*typed.minute < 0 || *typed.minute > 59)))
            typed = TypedTime{};
        int hour = typed.hour.value_or(*hourField);
        const int minute = typed.minute.value_or(*minuteField);
        if (hour > 12) {
            // Taken on the 24-hour clock: 18:30 is 6:30 PM.
            hour -= 12;
            m_view->select(TimePopUp::AmPm, 2);
        }
        *hourField = uint8_t(hour);
        *minuteField = uint8_t(minute);
        const int pm = m_view->selected(TimePopUp::AmPm) - 1;
        if (pm == 0 || pm == 1) *pmField = uint8_t(pm);
        if (kind == Weekly) m_check.weeklyDay = uint8_t(m_view->selected(TimePopUp::Day));
        if (kind == Monthly) m_check.monthlyDay = uint8_t(m_view->selected(TimePopUp::Day));
        m_check.checkTime = kind;
        // A blank closing action (as a check at log-out has) keeps the stored one.
        const int closing = m_view->selected(TimePopUp::ClosingAction) - 1;
        if (closing >= 0 && closing <= 3) m_check.autoLogoff = closing;
    } else if (kind == AtLogOut) {
        m_check.checkTime = AtLogOut;
    }
}

void SelectTimeDialog::clickOptions() {
    WipeOptionsDialog(m_check.wipeOptions, m_factory).run();
}

void SelectTimeDialog::pressOKButton() {
    setPreferenceFromUI();
    m_result = 0;
    m_view->close();
}

void SelectTimeDialog::pressCancelButton() {
    m_result = 1;
    m_view->close();
}

void SelectTimeDialog::pressHelpButton() {
    ApplicationServices::current().openHelpPage(kHelpPage);
}

// ---- the actions editor -------------------------------------------------------------------------

const QString WipeOptionsDialog::kLayout = QStringLiteral("WipeOptionsDialog");
const QString WipeOptionsDialog::kHelpPage = QStringLiteral("html/sentry_options.html");
const QString WipeOptionsDialog::kClearHistoryHelpPage =
    QStringLiteral("html/sentry_clear_history.html");

WipeOptionsDialog::WipeOptionsDialog(WipeOptions& options, SettingsViewFactory& factory)
    : m_options(options), m_factory(factory) {}

QList<VolumeItem> WipeOptionsDialog::volumeMenu(const QStringList& stored,
                                                const QStringList& mounted) {
    QList<VolumeItem> items;
    // A stored volume that is not mounted now keeps its mark, so it is stored again.
    for (const QString& name : stored)
        items.append({name, true});
    for (const QString& name : mounted)
        if (!stored.contains(name)) items.append({name, false});
    return items;
}

int WipeOptionsDialog::run() {
    m_view = m_factory.makeWipeOptionsView();
    if (!m_view) {
        failedToLoad(kLayout);
        return 1;
    }
    m_result = 1;
    initializeUI();
    m_view->run(*this);
    m_view.reset();
    return m_result;
}

void WipeOptionsDialog::initializeUI() {
    const QStringList mounted = m_factory.volumes();
    m_volumes[int(VolumeMenu::Standard)] = volumeMenu(m_options.stdFiles, mounted);
    m_volumes[int(VolumeMenu::Thorough)] = volumeMenu(m_options.thorFiles, mounted);
    showVolumes(VolumeMenu::Standard);
    showVolumes(VolumeMenu::Thorough);
    m_view->setWipeKind(m_options.wipeKind);
    m_view->setEnabled(WipeControl::StandardVolumes, m_options.wipeKind == 0);
    m_view->setEnabled(WipeControl::ThoroughVolumes, m_options.wipeKind == 1);
    m_view->setChecked(WipeBox::ClearHistory, m_options.clearHistory != 0);
    m_view->setChecked(WipeBox::WipeMemory, m_options.wipeAllMem != 0);
    m_view->setHistory(m_options.clearDetails);
    m_view->setEnabled(WipeControl::HistoryCells, m_options.clearHistory != 0);
    m_view->setDetailsShown(m_view->detailsOn());
    m_files = m_options.filesOrDirs;
    showFiles(-1);
}

void WipeOptionsDialog::showVolumes(VolumeMenu menu) {
    m_view->setVolumes(menu, m_volumes[int(menu)]);
}

void WipeOptionsDialog::showFiles(int select) {
    m_view->setFiles(itemRows(m_files));
    m_view->selectFile(select);
    updateFileButtons();
}

void WipeOptionsDialog::updateFileButtons() {
    const int row = m_view->selectedFile();
    const bool selected = row >= 0 && row < m_files.size();
    m_view->setEnabled(WipeControl::EditFile, selected);
    m_view->setEnabled(WipeControl::DeleteFile, selected);
}

void WipeOptionsDialog::selectDiskWiping() {
    const std::optional<int> kind = m_view->wipeKind();
    m_view->setEnabled(WipeControl::StandardVolumes, kind == 0);
    m_view->setEnabled(WipeControl::ThoroughVolumes, kind == 1);
}

void WipeOptionsDialog::pressStdButton(VolumeMenu menu, int volume) {
    QList<VolumeItem>& items = m_volumes[int(menu)];
    if (volume < 0 || volume >= items.size()) return;
    items[volume].marked = !items[volume].marked;
    showVolumes(menu);
}

void WipeOptionsDialog::selectClearHistory() {
    m_view->setEnabled(WipeControl::HistoryCells, m_view->isChecked(WipeBox::ClearHistory));
}

void WipeOptionsDialog::pressDetailButton() {
    m_view->setDetailsShown(m_view->detailsOn());
}

void WipeOptionsDialog::pressAddButton() {
    const std::optional<QStringList> chosen = m_factory.panels().chooseItems(ItemChoice{});
    if (!chosen || chosen->isEmpty()) return;
    appendMovingDuplicates(m_files, *chosen);
    showFiles(int(m_files.size()) - 1);
}

void WipeOptionsDialog::pressEditButton() {
    const int row = m_view->selectedFile();
    if (row < 0 || row >= m_files.size()) {
        ApplicationServices::current().beep();
        return;
    }
    const std::optional<QStringList> chosen =
        m_factory.panels().chooseItems(choiceForEntry(m_files.at(row)));
    if (!chosen || chosen->isEmpty()) return;
    m_files[row] = chosen->first();
    showFiles(row);
}

void WipeOptionsDialog::pressDeleteButton() {
    const int row = m_view->selectedFile();
    if (row < 0 || row >= m_files.size()) {
        ApplicationServices::current().beep();
        return;
    }
    m_files.removeAt(row);
    showFiles(-1);
}

void WipeOptionsDialog::selectFileTable() {
    updateFileButtons();
}

void WipeOptionsDialog::setPreferenceFromUI() {
    for (VolumeMenu menu : {VolumeMenu::Standard, VolumeMenu::Thorough}) {
        QStringList marked;
        for (const VolumeItem& item : m_volumes[int(menu)])
            if (item.marked) marked << item.name;
        (menu == VolumeMenu::Standard ? m_options.stdFiles : m_options.thorFiles) = marked;
    }
    if (const std::optional<int> kind = m_view->wipeKind()) m_options.wipeKind = *kind;
    m_options.clearHistory = m_view->isChecked(WipeBox::ClearHistory) ? 1 : 0;
    m_options.wipeAllMem = m_view->isChecked(WipeBox::WipeMemory) ? 1 : 0;
    m_options.clearDetails = m_view->history();
    m_options.filesOrDirs = m_files;
}

void WipeOptionsDialog::end(int result) {
    m_result = result;
    m_view->close();
}

void WipeOptionsDialog::pressOKButton() {
    setPreferenceFromUI();
    end(0);
}

void WipeOptionsDialog::windowWillClose() {
    setPreferenceFromUI();
    end(0);
}

void WipeOptionsDialog::pressCancelButton() {
    end(1);
}

void WipeOptionsDialog::pressHelpButton() {
    ApplicationServices::current().openHelpPage(kHelpPage);
}

void WipeOptionsDialog::clearHistoryPressHelpButton() {
    ApplicationServices::current().openHelpPage(kClearHistoryHelpPage);
}

// ---- the extensions dialog ----------------------------------------------------------------------

const QString ExtensionsDialog::kLayout = QStringLiteral("ExtensionsDialog");
const QString ExtensionsDialog::kNewName = QStringLiteral("???");

ExtensionsDialog::ExtensionsDialog(ExtensionArray& extensions, SettingsViewFactory& factory)
    : m_extensions(extensions), m_factory(factory) {}

int ExtensionsDialog::run() {
    m_view = m_factory.makeExtensionsView();
    if (!m_view) {
        failedToLoad(kLayout);
        return 1;
    }
    m_view->setRows(m_extensions.extensions);
    m_view->selectRow(-1);
    m_view->setDeleteEnabled(false);
    m_view->run(*this);
    m_view.reset();
    return 1;
}

void ExtensionsDialog::pressAdd() {
    m_extensions.addExtension(Extension::extensionWithName(kNewName, true));
    const int row = m_extensions.count() - 1;
    m_view->setRows(m_extensions.extensions);
    m_view->selectRow(row);
    m_view->setDeleteEnabled(true);
    m_view->editName(row);
}

void ExtensionsDialog::pressDelete() {
    const int row = m_view->selectedRow();
    if (row < 0 || row >= m_extensions.count() || m_view->isEditing()) {
        ApplicationServices::current().beep();
        return;
    }
    m_extensions.removeExtensionAtIndex(row);
    m_view->setRows(m_extensions.extensions);
    // The row before it; the new first row when the first went.
    const int next = m_extensions.count() == 0 ? -1 : std::max(0, row - 1);
    m_view->selectRow(next);
    m_view->setDeleteEnabled(next >= 0);
}

void ExtensionsDialog::itemSelect() {
    const int row = m_view->selectedRow();
    m_view->setDeleteEnabled(row >= 0 && row < m_extensions.count());
}

void ExtensionsDialog::setEnabled(int row, bool enabled) {
    if (row >= 0 && row < m_extensions.count()) m_extensions.extensionAtIndex(row).enable = enabled;
}

void ExtensionsDialog::setName(int row, const QString& name) {
    if (row >= 0 && row < m_extensions.count()) m_extensions.extensionAtIndex(row).name = name;
}

void ExtensionsDialog::pressClose() {
    m_view->close();
}
