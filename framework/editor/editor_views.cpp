#include "editor/editor_views.h"

#include "dialogs/alert.h"
#include "dialogs/app_services.h"

namespace vxtext {

namespace {

// Used until a program installs its own: no window can be made.
EditorViewFactory g_noViews;
EditorViewFactory* g_factory = nullptr;

} // namespace

EditorViewFactory& EditorViewFactory::current() {
    return g_factory ? *g_factory : g_noViews;
}

void EditorViewFactory::install(EditorViewFactory* factory) {
    g_factory = factory;
}

void reportMissingLayout(const QString& layout) {
    ApplicationServices::current().log(QStringLiteral("Failed to load %1.nib").arg(layout));
    beep();
}

} // namespace vxtext
