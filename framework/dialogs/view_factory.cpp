#include "dialogs/views.h"

namespace {

// Used until a program installs its own: no window can be made.
ViewFactory g_noViews;
ViewFactory* g_factory = nullptr;
QObject* g_parent = nullptr;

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
