#include "dialogs/views.h"

#include "files/path_text.h"

namespace {

// Used until a program installs its own: no window can be made.
ViewFactory g_noViews;
ViewFactory* g_factory = nullptr;
QObject* g_parent = nullptr;
QString g_subject;

QString nameOf(const QByteArray& path) {
    const QByteArray trimmed = path.endsWith('/') && path.size() > 1 ? path.chopped(1) : path;
    return displayPath(trimmed.mid(trimmed.lastIndexOf('/') + 1));
}

QString folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return displayPath(slash <= 0 ? QByteArray("/") : path.left(slash));
}

} // namespace

ViewFactory& ViewFactory::current() {
    return g_factory ? *g_factory : g_noViews;
}

void ViewFactory::install(ViewFactory* factory) {
    g_factory = factory;
}

QObject* ViewFactory::parentWindow() {
    return g_parent;
}

ParentWindowScope::ParentWindowScope(QObject* window) : m_previous(g_parent) {
    g_parent = window;
}

ParentWindowScope::~ParentWindowScope() {
    g_parent = m_previous;
}

RequestSubjectScope::RequestSubjectScope(const QString& subject) : m_previous(g_subject) {
    g_subject = subject;
}

RequestSubjectScope::~RequestSubjectScope() {
    g_subject = m_previous;
}

QString RequestSubjectScope::current() {
    return g_subject;
}

QString RequestSubjectScope::ofArchive(const QByteArray& path) {
    return QStringLiteral("Archive: %1 in %2").arg(nameOf(path), folderOf(path));
}

QString RequestSubjectScope::ofItems(const QList<QByteArray>& paths) {
    constexpr int kNamed = 3;
    QStringList names;
    for (qsizetype i = 0; i < paths.size() && i < kNamed; ++i)
        names << nameOf(paths[i]);
    QString text = names.join(QStringLiteral(", "));
    if (paths.size() > kNamed) text += QStringLiteral(" and %1 more").arg(paths.size() - kNamed);
    if (paths.isEmpty()) return QString();
    return QStringLiteral("Items: %1 in %2").arg(text, folderOf(paths.first()));
}
