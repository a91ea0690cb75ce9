#include "settings/prefs_controller.h"

#include "dialogs/app_services.h"
#include "values/pref_utils.h"
#include "preferences/preferences.h"
#include "settings/check_editors.h"
#include "settings/item_lists.h"
#include "settings/prefs_domain.h"
#include "vornex/sdk.h"

#include <QFileInfo>

#include <limits>

namespace {

const QString kAlgorithm = QStringLiteral("eAlgorithm");
const QString kExtensions = QStringLiteral("eExtensions");
const QString kCompress = QStringLiteral("eCompress");
const QString kChecks = QStringLiteral("ksChecks");
const QString kWriteToLog = QStringLiteral("ksWriteToLog");
const QString kLogFile = QStringLiteral("ksLogFile");
const QString kAutoCrypt = QStringLiteral("acFiles");
const QString kTab = QStringLiteral("tabViewItem");

const QStringList kBoolKeys{"eOverwrite",   "eCBCMode", "eRemember",      "eCompress",
                            "eStoreFolder", "eObscure", "dAllItems",      "dOverwrite",
                            "dRemember",    "dObscure", "sdRemindDelete", "sdRemoveMenu",
                            "ksWriteToLog"};
const QStringList kTextKeys{"ktUserName", "ktEmail", "ktServerName", "ksLogFile"};
const QStringList kStepperKeys{"sdOverwriteHD", "sdOverwriteMem", "ktWrapChar"};
// The mail fields: a stored hint (mailFieldHint) is shown as an empty field, and saved empty.
const QStringList kMailFields{"ktUserName", "ktEmail", "ktServerName"};

constexpr int kSentryTab = 4;

QVariant fallback(const QString& key) {
    return defaultValues().value(key);
}

// A stored value as its control reads it; a value of the wrong type reads as the default.
bool boolOf(const QVariantMap& values, const QString& key) {
    const QVariant v = values.value(key);
    if (!prefIsNumber(v)) return fallback(key).toBool();
    return v.typeId() == QMetaType::Double ? v.toDouble() != 0.0 : prefInteger(v) != 0;
}

int intOf(const QVariantMap& values, const QString& key, int otherwise) {
    const QVariant v = values.value(key);
    if (!prefIsNumber(v)) return otherwise;
    const int64_t n = prefInteger(v);
    return int(
        std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString stringOf(const QVariantMap& values, const QString& key) {
    bool ok = false;
    const QString s = prefString(values.value(key), &ok);
    return ok ? s : fallback(key).toString();
}

QVariantList listOf(const QVariantMap& values, const QString& key) {
    const QVariant v = values.value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList stringsOf(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list)
        if (v.typeId() == QMetaType::QString) out << v.toString();
    return out;
}

bool validRow(int row, qsizetype count) {
    return row >= 0 && row < count;
}

void beep() {
    ApplicationServices::current().beep();
}

} // namespace

VornexPrefsController::VornexPrefsController(PrefsWindowView& view, SettingsViewFactory& factory)
    : m_view(view), m_factory(factory) {}

const QStringList& VornexPrefsController::tabLabels() {
    static const QStringList labels{"Encrypt",     "Decrypt",       "Secure Delete",
                                    "Vornex Text", "Vornex Sentry", "AutoCrypt"};
    return labels;
}

const QStringList& VornexPrefsController::helpPages() {
    static const QStringList pages{"html/encrypt_props.html",       "html/decrypt_props.html",
                                   "html/secure_delete_props.html", "html/text_props.html",
                                   "html/sentry_props.html",        "html/autocrypt_props.html"};
    return pages;
}

// ---- loading
// --------------------------------------------------------------------------------------

void VornexPrefsController::didSelect() {
    const QVariantMap values = loadCompletedDomain();
    takeValues(values);
    m_base = values;
    initializeUIWithDefaults(true);
    m_view.selectCheck(-1);
    m_view.selectAutoCrypt(-1);
    updateCheckButtons();
    updateFileButtons();
    m_loaded = true;
}

void VornexPrefsController::takeValues(const QVariantMap& values) {
    m_curValues = values;
    m_sentry.setWithDictionaries(listOf(values, kChecks));
    m_autoCryptFiles = stringsOf(listOf(values, kAutoCrypt));
    m_extensions.setWithDictionaries(listOf(values, kExtensions));
}

void VornexPrefsController::initializeUIWithDefaults(bool selectStoredTab) {
    m_view.setAlgorithmTag(convertVornexAlgorithmToTag(intOf(m_curValues, kAlgorithm, -1)));
    for (const QString& key : kBoolKeys)
        m_view.setChecked(key, boolOf(m_curValues, key));
    for (const QString& key : kStepperKeys) {
        const IntegerRange range = *integerRange(key);
        m_view.setStepperRange(key, range.least, range.most);
        m_view.setStepperValue(key, intOf(m_curValues, key, fallback(key).toInt()));
        // Field and stepper show the same value, the one a save would store.
        m_view.setText(key, QString::number(m_view.stepperValue(key)));
    }
    for (const QString& key : kTextKeys)
        m_view.setText(key, stringOf(m_curValues, key));
    for (const QString& key : kMailFields) {
        m_view.setPlaceholder(key, mailFieldHint(key));
        if (stringOf(m_curValues, key) == mailFieldHint(key)) m_view.setText(key, QString());
    }
    // A reload keeps the rows the user selected, where they are still there.
    const int check = m_view.selectedCheck();
    showChecks(validRow(check, m_sentry.count()) ? check : -1);
    const int file = m_view.selectedAutoCrypt();
    showAutoCrypt(validRow(file, m_autoCryptFiles.size()) ? file : -1);
    if (selectStoredTab) {
        const int tab = tabLabels().indexOf(stringOf(m_curValues, kTab));
        if (tab >= 0) m_view.selectTab(tab);
    }
    updateEncryptRules();
    updateSentryRules();
}

void VornexPrefsController::domainChanged() {
    if (!m_loaded) return;
    if (m_editing) {
        m_reloadPending = true;
        return;
    }
    const QVariantMap stored = loadCompletedDomain();
    if (sameDomain(stored, m_base)) return;
    takeValues(stored);
    m_base = stored;
    initializeUIWithDefaults(false);
}

template <class Edit> void VornexPrefsController::editing(Edit&& edit) {
    m_editing = true;
    edit();
    m_editing = false;
}

void VornexPrefsController::finishEditing() {
    if (!m_reloadPending) return;
    m_reloadPending = false;
    domainChanged();
}

// ---- saving
// ---------------------------------------------------------------------------------------

void VornexPrefsController::setPreferenceFromUI() {
    // With no cell selected (a stored identifier no cell stands for) the stored one stays.
    const int tag = m_view.algorithmTag();
    if (tag >= 0) m_curValues[kAlgorithm] = convertTagToVornexAlgorithm(tag);
    for (const QString& key : kBoolKeys)
        m_curValues[key] = m_view.isChecked(key);
    m_curValues[kExtensions] = m_extensions.dictionaries();
    for (const QString& key : kStepperKeys)
        m_curValues[key] = m_view.stepperValue(key);
    for (const QString& key : kTextKeys) {
        const QString typed = m_view.text(key);
        // An empty field over a stored hint is the field as it was shown: nothing changed.
        const bool shownAsHint = typed.isEmpty() && kMailFields.contains(key) &&
                                 stringOf(m_curValues, key) == mailFieldHint(key);
        if (!shownAsHint) m_curValues[key] = typed;
    }
    m_curValues[kChecks] = m_sentry.dictionaries();
    m_curValues[kAutoCrypt] = QVariant(m_autoCryptFiles).toList();
    const int tab = m_view.currentTab();
    if (validRow(tab, tabLabels().size())) m_curValues[kTab] = tabLabels().at(tab);
}

void VornexPrefsController::save() {
    setPreferenceFromUI();
    const QVariantMap working = m_curValues;
    const QVariantMap stored = storeDomainChanges(working, m_base);
    m_base = stored;
    if (!sameDomain(working, stored)) {
        // Another program's change to a key this window did not touch came in with the save.
        takeValues(stored);
        initializeUIWithDefaults(false);
    }
    updateEncryptRules();
    updateSentryRules();
}

void VornexPrefsController::windowWillClose() {
    if (!m_loaded) return;
    setPreferenceFromUI();
    // Only a change is saved; a tab merely looked at is not.
    QVariantMap shown = m_curValues;
    shown[kTab] = m_base.value(kTab);
    if (!sameDomain(shown, m_base)) save();
}

void VornexPrefsController::changeDefaults() {
    save();
}

// ---- enabling
// -------------------------------------------------------------------------------------

void VornexPrefsController::updateEncryptRules() {
    m_view.setEnabled(PrefsControl::ExtensionsButton, m_view.isChecked(kCompress));
}

void VornexPrefsController::updateSentryRules() {
    const bool on = m_view.isChecked(kWriteToLog);
    // The field being typed in stays usable even when emptying it turned the log off.
    m_view.setEnabled(PrefsControl::LogFileField, on || m_typingLogFile);
    m_view.setEnabled(PrefsControl::BrowseLogButton, on);
}

void VornexPrefsController::updateCheckButtons() {
    const bool selected = validRow(m_view.selectedCheck(), m_sentry.count());
    m_view.setEnabled(PrefsControl::CheckProperties, selected);
    m_view.setEnabled(PrefsControl::CheckDelete, selected);
}

void VornexPrefsController::updateFileButtons() {
    const bool selected = validRow(m_view.selectedAutoCrypt(), m_autoCryptFiles.size());
    m_view.setEnabled(PrefsControl::FileChange, selected);
    m_view.setEnabled(PrefsControl::FileDelete, selected);
}

void VornexPrefsController::tabDidSelect() {
    updateEncryptRules();
    if (m_view.currentTab() == kSentryTab) {
        m_view.setEnabled(PrefsControl::LogFileField, m_view.isChecked(kWriteToLog));
        updateCheckButtons();
    }
}

bool VornexPrefsController::switchToTab(const QString& label) {
    const int tab = tabLabels().indexOf(label);
    if (tab >= 0) {
        m_view.selectTab(tab);
        tabDidSelect();
    }
    m_view.bringToFront();
    return tab >= 0;
}

QString VornexPrefsController::currentTabLabel() const {
    const int tab = m_view.currentTab();
    return validRow(tab, tabLabels().size()) ? tabLabels().at(tab) : QString();
}

// ---- fields with steppers, the log file
// -------------------------------------------------------------

void VornexPrefsController::changeStepperValue(const QString& key) {
    m_view.setText(key, QString::number(m_view.stepperValue(key)));
    save();
}

void VornexPrefsController::changeTextValue(const QString& key) {
    bool ok = false;
    const long long typed = m_view.text(key).trimmed().toLongLong(&ok);
    // The stepper keeps the value within its range, and the field takes it back, so an entry
    // out of range is corrected where it was typed. Something that is no number is undone.
    if (ok)
        m_view.setStepperValue(key,
                               int(std::clamp<long long>(typed, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max())));
    m_view.setText(key, QString::number(m_view.stepperValue(key)));
    save();
}

void VornexPrefsController::controlTextDidChange() {
    m_view.setChecked(kWriteToLog, !m_view.text(kLogFile).isEmpty());
    m_typingLogFile = true;
    save();
    m_typingLogFile = false;
}

void VornexPrefsController::browseLogFile() {
    const QString current = m_view.text(kLogFile);
    const QFileInfo info(current.isEmpty() ? QString() : expandTilde(current));
    const std::optional<QString> chosen =
        m_factory.panels().chooseSaveFile(current.isEmpty() ? QString() : info.absolutePath(),
                                          info.fileName(), QStringLiteral("log"));
    if (!chosen) return;
    m_view.setText(kLogFile, *chosen);
    save();
}

// ---- the check table
// --------------------------------------------------------------------------------

void VornexPrefsController::showChecks(int select) {
    QStringList names;
    for (const SentryCheck& check : m_sentry.array)
        names << check.getDescription();
    m_view.setChecks(names);
    m_view.selectCheck(select);
}

void VornexPrefsController::addSecureCheck() {
    SentryCheck check = SentryCheck::sentryCheck();
    int answer = 1;
    editing([&] { answer = SelectTimeDialog(check, m_factory).run(); });
    if (answer == 0) {
        m_sentry.addCheck(check);
        showChecks(m_sentry.count() - 1);
        save();
        updateCheckButtons();
    }
    finishEditing();
}

void VornexPrefsController::openChecksProperties() {
    const int row = m_view.selectedCheck();
    if (!validRow(row, m_sentry.count())) {
        beep();
        return;
    }
    SentryCheck& check = m_sentry.checkAtIndex(row);
    const SentryCheck before = check;
    int answer = 1;
    editing([&] { answer = SelectTimeDialog(check, m_factory).run(); });
    // Cancel keeps the check's own fields, but what the actions editor changed stays: it is
    // saved too rather than left unsaved in the window.
    if (answer == 0 || check != before) {
        showChecks(row);
        save();
    }
    finishEditing();
}

void VornexPrefsController::deleteCheck() {
    const int row = m_view.selectedCheck();
    if (!validRow(row, m_sentry.count())) {
        beep();
        return;
    }
    m_sentry.getChecks().removeAt(row);
    showChecks(-1);
    save();
    updateCheckButtons();
}

void VornexPrefsController::ksTaskSelect() {
    updateCheckButtons();
}

// ---- the auto-crypt table
// ---------------------------------------------------------------------------

void VornexPrefsController::showAutoCrypt(int select) {
    m_view.setAutoCryptRows(itemRows(m_autoCryptFiles));
    m_view.selectAutoCrypt(select);
    updateFileButtons();
}

void VornexPrefsController::addFile() {
    const std::optional<QStringList> chosen = m_factory.panels().chooseItems(ItemChoice{});
    if (!chosen || chosen->isEmpty()) return;
    m_autoCryptFiles << *chosen;
    showAutoCrypt(int(m_autoCryptFiles.size()) - 1);
    save();
}

void VornexPrefsController::openFileProperties() {
    const int row = m_view.selectedAutoCrypt();
    if (!validRow(row, m_autoCryptFiles.size())) {
        beep();
        return;
    }
    const std::optional<QStringList> chosen =
        m_factory.panels().chooseItems(choiceForEntry(m_autoCryptFiles.at(row)));
    if (!chosen || chosen->isEmpty()) return;
    m_autoCryptFiles[row] = chosen->first();
    showAutoCrypt(row);
    save();
}

void VornexPrefsController::deleteFile() {
    const int row = m_view.selectedAutoCrypt();
    if (!validRow(row, m_autoCryptFiles.size())) {
        beep();
        return;
    }
    m_autoCryptFiles.removeAt(row);
    showAutoCrypt(-1);
    save();
}

void VornexPrefsController::acSelectItem() {
    updateFileButtons();
}

// ---- extensions, help
// ---------------------------------------------------------------------------------

void VornexPrefsController::pressExtensionsButton() {
    const QVariantList before = m_extensions.dictionaries();
    editing([&] { ExtensionsDialog(m_extensions, m_factory).run(); });
    if (!sameStoredValue(before, m_extensions.dictionaries())) save();
    finishEditing();
}

void VornexPrefsController::pressHelpButton() {
    const int tab = m_view.currentTab();
    if (validRow(tab, helpPages().size()))
        ApplicationServices::current().openHelpPage(helpPages().at(tab));
}
