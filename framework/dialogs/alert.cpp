#include "dialogs/alert.h"

#include "dialogs/app_services.h"

namespace {

// Nobody to ask, or an answer no button gives: a question gets its alternate answer, which
// never goes on with a destructive step; a plain message is taken as read.
int safeAnswer(const Alert& alert) {
    return alert.alternateButton.isEmpty() ? 1 : 0;
}

bool isButton(const Alert& alert, int answer) {
    return answer == 1 || (answer == 0 && !alert.alternateButton.isEmpty()) ||
           (answer == -1 && !alert.otherButton.isEmpty());
}

} // namespace

bool isDestroyingButton(const QString& label) {
    static const char* const kVerbs[] = {"delete",  "destroy",   "wipe",  "erase",  "remove",
                                         "replace", "overwrite", "shred", "discard"};
    QString first = label.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    first.remove(QLatin1Char('&'));
    for (const char* verb : kVerbs)
        if (first == QLatin1String(verb)) return true;
    return false;
}

int runAlert(const Alert& given) {
    // A question whose default destroys gets Cancel for Enter, as desktop guidelines ask.
    Alert alert = given;
    if (!alert.alternateButton.isEmpty() && isDestroyingButton(alert.defaultButton))
        alert.destroys = true;
    ViewFactory& factory = ViewFactory::current();
    std::unique_ptr<AlertView> view = factory.makeAlertView();
    if (!view) {
        ApplicationServices::current().log(alert.title +
                                           (alert.text.isEmpty() ? QString() : ": " + alert.text));
        return safeAnswer(alert);
    }
    const int answer = view->run(alert);
    return isButton(alert, answer) ? answer : safeAnswer(alert);
}

int showAlert(const QString& title, const QString& text, const QString& defaultButton,
              const QString& alternateButton, const QString& otherButton) {
    return runAlert(
        Alert{title, text, defaultButton, alternateButton, otherButton, AlertStyle::Informational});
}

int showCriticalAlert(const QString& title, const QString& text, const QString& defaultButton,
                      const QString& alternateButton, const QString& otherButton) {
    return runAlert(
        Alert{title, text, defaultButton, alternateButton, otherButton, AlertStyle::Critical});
}

void showSheet(const QString& message, const QString& button) {
    runAlert(Alert{message, QString(), button, QString(), QString(), AlertStyle::Sheet});
}

void beep() {
    ApplicationServices::current().beep();
}
