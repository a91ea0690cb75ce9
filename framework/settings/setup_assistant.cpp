/*
 * Drives a six-page wizard that resets the shared settings and then writes the user's choices over
 * them. awakeFromNib must run first: it saves the old settings in a second domain, stores the
 * defaults and leaves a copy of them in m_curValues. The page actions change only the view and
 * m_autoFiles; radio and box choices stay in the view until savePreferences reads them, merges
 * them into m_curValues and stores the whole map. Leaving through pressCancel therefore leaves the
 * defaults stored, and restoreKeptSettings is the way back to the earlier settings.
 */
#include "settings/setup_assistant.h"

#include "checks/sentry_check_array.h"
#include "dialogs/app_services.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "settings/item_lists.h"
#include "settings/prefs_domain.h"
#include "vornex/sdk.h"

#include <QFileInfo>

namespace setup {

namespace {

// 63 sets bits 0 to 5, one for each history cell as WipeOptionsView numbers them.
constexpr int kAllHistories = 63;

// Row -1, the view's answer for no selection, fails here, as does any row of an empty list.
bool validRow(int row, qsizetype count) {
    return row >= 0 && row < count;
}

Preferences& prefs() {
    return *Preferences::preferencesWithDomainName(kVornexDomain);
}

} // namespace

const QString Controller::kKeptDomain = QStringLiteral("com.vornexsoft.before-setup");

Controller::Controller(SetupView& view, SettingsPanels& panels,
                       std::function<QStringList()> volumes)
    : m_view(view), m_panels(panels), m_volumes(std::move(volumes)) {}

const QStringList& Controller::helpPages() {
    // There is no page 6 of the help.
    static const QStringList pages{"html/setup_wizard_1.html", "html/setup_wizard_2.html",
                                   "html/setup_wizard_3.html", "html/setup_wizard_4.html",
                                   "html/setup_wizard_5.html", "html/setup_wizard_7.html"};
    return pages;
}

void Controller::awakeFromNib() {
    m_curPage = 0;
    showCurrentPage();
    m_view.setBackEnabled(false);
    // Has to come before setPersistentDomain below, which overwrites the very settings that this
    // call reads and copies.
    keepSettingsAside();
    // Every setting of the suite goes back to its default now, whether or not the user
    // finishes.
    m_curValues = defaultValues().toMap();
    prefs().setPersistentDomain(m_curValues);
    m_autoFiles.clear();
    showItems(-1);
    // The groups' controls follow their radio pairs only through these two calls, so the initial
    // state has to be set by hand.
    changeMnight();
    changeSdown();
    m_view.bringToFront();
}

void Controller::keepSettingsAside() {
    DomainStore kept(kKeptDomain);
    const QVariantMap stored = DomainStore(kVornexDomain).read();
    // Settings that are the defaults (what an assistant left that was not finished) are not
    // worth keeping, and would replace settings kept by an earlier start.
    if (!stored.isEmpty() && !sameDomain(stored, defaultValues().toMap())) kept.replace(stored);
    // Tests for the file and not for what this start has just written, so settings kept by an
    // earlier start are still offered when the current ones were empty or plain defaults.
    if (kept.filePath().isEmpty() || !QFileInfo::exists(kept.filePath())) {
        m_view.showKeptSettings(QString());
        return;
    }
    m_view.showKeptSettings(
        QStringLiteral("Vornex Setup starts every setting of the suite afresh. Your settings as "
                       "they were before are kept in \"%1\": choose \"Put Back My Settings\" to "
                       "return to them and leave Vornex Setup.")
            .arg(kept.filePath()));
}

void Controller::restoreKeptSettings() {
    const QVariantMap kept = DomainStore(kKeptDomain).read();
    // An empty kept domain is not written, since that would wipe the shared one; the window closes
    // either way. The kept copy is left in place, and choices made on the pages are dropped.
    if (!kept.isEmpty()) prefs().setPersistentDomain(kept);
    m_view.quit();
}

// ---- navigation
// -------------------------------------------------------------------------------------

void Controller::showCurrentPage() {
    m_view.showPage(m_curPage);
    m_view.setPageNumber(QStringLiteral("%1 of %2").arg(m_curPage + 1).arg(kPages));
}

void Controller::pressNext() {
    // Pages count from 0, so the last one is index 5, shown as "6 of 6"; pressing Next there means
    // Finish, the one button path that saves.
    if (m_curPage == kPages - 1) {
        savePreferences();
        m_view.quit();
        return;
    }
    ++m_curPage;
    showCurrentPage();
    if (m_curPage == kPages - 1) m_view.setNextTitle(QStringLiteral("Finish"));
    if (m_curPage == 1) m_view.setBackEnabled(true);
}

void Controller::pressBack() {
    if (m_curPage == 0) return;
    --m_curPage;
    showCurrentPage();
    // Index 4 is reached backwards only from the last page, so this is where the "Finish" title
    // set by pressNext has to be undone.
    if (m_curPage == kPages - 2) m_view.setNextTitle(QStringLiteral("Next >"));
    if (m_curPage == 0) m_view.setBackEnabled(false);
}

void Controller::pressCancel() {
    m_view.quit();
}

void Controller::pressHelp() {
    // The list needs one entry for each of the kPages pages, because at() does not accept an index
    // past the end; index 5 opens setup_wizard_7.html.
    ApplicationServices::current().openHelpPage(helpPages().at(m_curPage));
}

// ---- the radio pairs
// ------------------------------------------------------------------------------

void Controller::changeMnight() {
    m_view.setGroupEnabled(Group::Midnight, m_view.runs(Group::Midnight));
}

void Controller::changeSdown() {
    m_view.setGroupEnabled(Group::Shutdown, m_view.runs(Group::Shutdown));
}

// ---- the auto-crypt list
// ----------------------------------------------------------------------------

void Controller::showItems(int select) {
    // The rows go in before the selection, as select is an index into the new list; the buttons
    // come last because their state is read back from the view's selection.
    m_view.setItems(itemRows(m_autoFiles));
    m_view.selectItem(select);
    updateItemButtons();
}

void Controller::updateItemButtons() {
    m_view.setItemButtonsEnabled(validRow(m_view.selectedItem(), m_autoFiles.size()));
}

void Controller::autoAdd() {
    const std::optional<QStringList> chosen = m_panels.chooseItems(ItemChoice{});
    if (!chosen || chosen->isEmpty()) return;
    m_autoFiles << *chosen;
    // Selects the last item added: two entries plus three chosen ones give row 4. Paths already in
    // the list are added again.
    showItems(int(m_autoFiles.size()) - 1);
}

void Controller::autoDelete() {
    const int row = m_view.selectedItem();
    if (!validRow(row, m_autoFiles.size())) {
        ApplicationServices::current().beep();
        return;
    }
    m_autoFiles.removeAt(row);
    showItems(-1);
}

void Controller::autoProperties() {
    const int row = m_view.selectedItem();
    if (!validRow(row, m_autoFiles.size())) {
        ApplicationServices::current().beep();
        return;
    }
    const std::optional<QStringList> chosen =
        m_panels.chooseItems(choiceForEntry(m_autoFiles.at(row)));
    if (!chosen || chosen->isEmpty()) return;
    // One entry is replaced by one path, so further chosen items are ignored and the row keeps its
    // place and selection.
    m_autoFiles[row] = chosen->first();
    showItems(row);
}

void Controller::autoSelect() {
    updateItemButtons();
}

// ---- saving
// -------------------------------------------------------------------------------------------

void Controller::savePreferences() {
    // Fetched once, so both checks list the same volumes as they are at the moment of saving.
    const QStringList volumes = getVolumes();
    SentryCheckArray checks;
    if (m_view.runs(Group::Midnight)) {
        SentryCheck check = SentryCheck::sentryCheck();
        check.checkTime = 1;
        WipeOptions& o = check.wipeOptions;
        // Here the radio tag equals wipeKind: 0 fills stdFiles and 1 fills thorFiles. Any other
        // tag leaves both as sentryCheck() made them.
        if (m_view.wipeChoice(Group::Midnight) == 0) {
            o.wipeKind = 0;
            o.stdFiles = volumes;
        } else if (m_view.wipeChoice(Group::Midnight) == 1) {
            o.wipeKind = 1;
            o.thorFiles = volumes;
        }
        o.wipeAllMem = m_view.isChecked(Box::MidnightWipeMemory) ? 1 : 0;
        o.clearHistory = m_view.isChecked(Box::MidnightClearHistory) ? 1 : 0;
        if (o.clearHistory) o.clearDetails = kAllHistories;
        checks.addCheck(check);
    }
    if (m_view.runs(Group::Shutdown)) {
        SentryCheck check = SentryCheck::sentryCheck();
        check.checkTime = 0;
        check.description = QStringLiteral("Shutdown Security Check");
        WipeOptions& o = check.wipeOptions;
        // This group has an extra first cell for no wipe, so tags and kinds are shifted: tag 0
        // gives kind 2, tag 1 gives kind 0 and tag 2 gives kind 1. Passing the tag through
        // unchanged would pick the wrong wipe.
        switch (m_view.wipeChoice(Group::Shutdown)) {
        case 0:
            o.wipeKind = 2; // no volume
            break;
        case 1:
            o.wipeKind = 0;
            o.stdFiles = volumes;
            break;
        case 2:
            o.wipeKind = 1;
            o.thorFiles = volumes;
            break;
        }
        o.wipeAllMem = 0;
        o.clearHistory = m_view.isChecked(Box::ShutdownClearHistory) ? 1 : 0;
        if (o.clearHistory) o.clearDetails = kAllHistories;
        checks.addCheck(check);
    }
    // When neither group runs, the key keeps the value already in m_curValues, which awakeFromNib
    // took from the defaults.
    if (checks.count() > 0) m_curValues[QStringLiteral("ksChecks")] = checks.dictionaries();
    m_curValues[QStringLiteral("acFiles")] = QVariant(m_autoFiles).toList();
    m_curValues[QStringLiteral("eAlgorithm")] = convertTagToVornexAlgorithm(m_view.algorithmTag());
    // Replaces the whole domain, so m_curValues must also carry the settings that no page asks
    // about.
    prefs().setPersistentDomain(m_curValues);
}

} // namespace setup
