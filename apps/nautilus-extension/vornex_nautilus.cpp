// The suite's commands in Nautilus's context menu: a menu provider that applies the framework's
// rule to the selection and starts the chosen program with the selected paths.
//
// The programs are looked for in the suite's bin folder, found from this module's own place (the
// same relative way in an install prefix and in a build tree), every time the menu opens.
// Nautilus puts an extension's items in a section of their own, which stands for the separator.
#include "files/file_utils.h"
#include "menu/menu_commands.h"
#include "prefpane/suite_program.h"

#include <QDir>
#include <QFileInfo>

#include <gio/gio.h>
// The header declares the module's entry points without C linkage of its own.
extern "C" {
#include <nautilus-extension.h>
}

#include <dlfcn.h>

#include <vector>

namespace {

// What an item needs when it is chosen: the program and the paths, as they were when the menu
// was examined.
struct Launch {
    QByteArray program;
    PathList paths;
};

QString programsFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&programsFolder), &info) == 0 || info.dli_fname == nullptr)
        return QString();
    return QDir::cleanPath(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + "/" +
                           VX_MODULE_TO_BINDIR);
}

// Local paths of the selection; empty when an item has none (a remote or virtual location).
PathList selectedPaths(GList* files) {
    PathList paths;
    for (GList* l = files; l != nullptr; l = l->next) {
        GFile* location = nautilus_file_info_get_location(NAUTILUS_FILE_INFO(l->data));
        char* path = location != nullptr ? g_file_get_path(location) : nullptr;
        if (location != nullptr) g_object_unref(location);
        if (path == nullptr) return PathList();
        paths.append(QByteArray(path));
        g_free(path);
    }
    return paths;
}

// Starts the program with the paths as its arguments: an argument vector, no shell; the child
// is reaped by GLib. A failure ends quietly, as the menu shows no messages.
void activate(NautilusMenuItem*, gpointer data) {
    const Launch* launch = static_cast<const Launch*>(data);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch->program.constData()));
    for (const QByteArray& path : launch->paths)
        argv.push_back(const_cast<char*>(path.constData()));
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                  nullptr);
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
    const PathList paths = selectedPaths(files);
    if (paths.isEmpty()) return nullptr;
    const QString folder = programsFolder();
    const MenuOffer offer = menuCommandsFor(paths, currentMenuContext(folder));
    GList* items = nullptr;
    for (MenuCommand command : offer.commands) {
        const QString program = suiteProgramPath(menuCommandProgram(command), folder);
        if (program.isEmpty()) continue;
        const QByteArray name = "VornexMenu::" + menuCommandProgram(command).toUtf8();
        NautilusMenuItem* item = nautilus_menu_item_new(
            name.constData(), menuCommandTitle(command).toUtf8().constData(), nullptr, "vornex");
        auto* launch = new Launch{QFile::encodeName(program), paths};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(activate), launch,
            [](gpointer data, GClosure*) { delete static_cast<Launch*>(data); }, GConnectFlags(0));
        items = g_list_append(items, item);
    }
    return items;
}

void menuProviderInit(gpointer iface, gpointer) {
    auto* provider = static_cast<NautilusMenuProviderInterface*>(iface);
    provider->get_file_items = fileItems;
}

GType providerType = 0;

void registerProvider(GTypeModule* module) {
    static const GTypeInfo info = {
        sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
        sizeof(GObject),      0,       nullptr, nullptr};
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "VornexMenuProvider", &info,
                                               GTypeFlags(0));
    static const GInterfaceInfo menu = {menuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menu);
}

} // namespace

// The three entry points Nautilus looks up in every module.
extern "C" {

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule* module) {
    registerProvider(module);
}

__attribute__((visibility("default"))) void nautilus_module_shutdown(void) {}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType** types,
                                                                       int* count) {
    *types = &providerType;
    *count = 1;
}
}
