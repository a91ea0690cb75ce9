// The Nautilus menu module, loaded as Nautilus loads it: its types registered through a type
// module, its menu provider asked for the items of file-info objects of real files, an item
// activated. The module is copied into a scratch install tree whose bin folder holds stand-ins
// for the three programs; each stand-in records the arguments it was started with.
#include <gio/gio.h>
// The header declares the module's entry points without C linkage of its own.
extern "C" {
#include <nautilus-extension.h>
}

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// --- A file-info object for a location, as Nautilus's own files are -------------------------

struct TestFileInfo {
    GObject parent;
    GFile* location;
};
struct TestFileInfoClass {
    GObjectClass parent;
};

static void test_file_info_iface_init(NautilusFileInfoInterface* iface);
G_DEFINE_TYPE_WITH_CODE(TestFileInfo, test_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, test_file_info_iface_init))

static void test_file_info_finalize(GObject* object) {
    g_clear_object(&reinterpret_cast<TestFileInfo*>(object)->location);
    G_OBJECT_CLASS(test_file_info_parent_class)->finalize(object);
}
static void test_file_info_class_init(TestFileInfoClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = test_file_info_finalize;
}
static void test_file_info_init(TestFileInfo*) {}

static GFile* location(NautilusFileInfo* info) {
    return G_FILE(g_object_ref(reinterpret_cast<TestFileInfo*>(info)->location));
}
static char* uri(NautilusFileInfo* info) {
    return g_file_get_uri(reinterpret_cast<TestFileInfo*>(info)->location);
}
static char* name(NautilusFileInfo* info) {
    return g_file_get_basename(reinterpret_cast<TestFileInfo*>(info)->location);
}
static GFileType fileType(NautilusFileInfo* info) {
    return g_file_query_file_type(reinterpret_cast<TestFileInfo*>(info)->location,
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr);
}
static gboolean isDirectory(NautilusFileInfo* info) {
    return fileType(info) == G_FILE_TYPE_DIRECTORY;
}
static gboolean isGone(NautilusFileInfo*) {
    return FALSE;
}
static void test_file_info_iface_init(NautilusFileInfoInterface* iface) {
    iface->get_location = location;
    iface->get_uri = uri;
    iface->get_activation_uri = uri;
    iface->get_name = name;
    iface->get_file_type = fileType;
    iface->is_directory = isDirectory;
    iface->is_gone = isGone;
}

// --- The module, loaded through a type module ------------------------------------------------

struct ModuleLoader {
    GTypeModule parent;
    void* handle;
};
struct ModuleLoaderClass {
    GTypeModuleClass parent;
};
G_DEFINE_TYPE(ModuleLoader, module_loader, G_TYPE_TYPE_MODULE)

static std::string g_modulePath;

static gboolean module_loader_load(GTypeModule* module) {
    auto* self = reinterpret_cast<ModuleLoader*>(module);
    self->handle = dlopen(g_modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (self->handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return FALSE;
    }
    auto init =
        reinterpret_cast<void (*)(GTypeModule*)>(dlsym(self->handle, "nautilus_module_initialize"));
    if (init == nullptr) return FALSE;
    init(module);
    return TRUE;
}
static void module_loader_unload(GTypeModule*) {}
static void module_loader_class_init(ModuleLoaderClass* klass) {
    G_TYPE_MODULE_CLASS(klass)->load = module_loader_load;
    G_TYPE_MODULE_CLASS(klass)->unload = module_loader_unload;
}
static void module_loader_init(ModuleLoader*) {}

namespace {

const char* const kPrograms[] = {"vornex-encrypt", "vornex-decrypt", "vornex-secure-delete"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class NautilusMenuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char root[] = "/tmp/vx-nautilus-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        s_root = root;
        // The install layout: the module in Nautilus's folder, the programs in bin.
        const std::string moduleDir = s_root + "/" + VX_NAUTILUS_DIR;
        ASSERT_EQ(system(("mkdir -p '" + moduleDir + "' '" + s_root + "/" + VX_BINDIR + "' '" +
                          s_root + "/files/My Folder' '" + s_root + "/config/vornex'")
                             .c_str()),
                  0);
        g_modulePath = moduleDir + "/libvornex-nautilus.so";
        ASSERT_EQ(system(("cp '" VX_MODULE "' '" + g_modulePath + "'").c_str()), 0);
        setenv("XDG_CONFIG_HOME", (s_root + "/config").c_str(), 1);

        s_loader = G_TYPE_MODULE(g_object_new(module_loader_get_type(), nullptr));
        ASSERT_TRUE(g_type_module_use(s_loader));
        auto list = reinterpret_cast<void (*)(const GType**, int*)>(
            dlsym(reinterpret_cast<ModuleLoader*>(s_loader)->handle, "nautilus_module_list_types"));
        ASSERT_NE(list, nullptr);
        const GType* types = nullptr;
        int count = 0;
        list(&types, &count);
        ASSERT_EQ(count, 1);
        s_provider = G_OBJECT(g_object_new(types[0], nullptr));
        ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(s_provider));
    }
    static void TearDownTestSuite() {
        g_clear_object(&s_provider);
        system(("rm -rf '" + s_root + "'").c_str());
    }
    void SetUp() override {
        for (const char* program : kPrograms)
            standIn(program, true);
        unlink((s_root + "/config/vornex/com.vornexsoft.json").c_str());
        for (const char* name : {"a.VXA", "b.vxa", "notes.txt", "caf\xe9 \"x\".vxa"})
            file(name);
    }

    std::string bin(const std::string& program) const {
        return s_root + "/" + VX_BINDIR + "/" + program;
    }
    void standIn(const std::string& program, bool present) {
        const std::string path = bin(program);
        unlink(path.c_str());
        unlink((path + ".args").c_str());
        if (!present) return;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$0.tmp\" && "
                               "mv \"$0.tmp\" \"$0.args\"\n";
        chmod(path.c_str(), 0755);
    }
    std::string file(const std::string& name) const {
        const std::string path = s_root + "/files/" + name;
        close(open(path.c_str(), O_WRONLY | O_CREAT, 0600));
        return path;
    }
    void setting(const char* json) {
        std::ofstream(s_root + "/config/vornex/com.vornexsoft.json") << json;
    }

    // The provider's items for the paths: their names, labels and the items themselves.
    std::vector<std::string> labels(const std::vector<std::string>& paths) {
        GList* infos = nullptr;
        for (const std::string& path : paths) {
            auto* info =
                static_cast<TestFileInfo*>(g_object_new(test_file_info_get_type(), nullptr));
            info->location = path.find("://") != std::string::npos
                                 ? g_file_new_for_uri(path.c_str())
                                 : g_file_new_for_path(path.c_str());
            infos = g_list_append(infos, info);
        }
        g_list_free_full(m_items, g_object_unref);
        m_items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(s_provider), infos);
        g_list_free_full(infos, g_object_unref);
        std::vector<std::string> out;
        for (GList* l = m_items; l != nullptr; l = l->next) {
            char* label = nullptr;
            g_object_get(l->data, "label", &label, nullptr);
            out.emplace_back(label);
            g_free(label);
        }
        return out;
    }
    void choose(const std::string& label) {
        for (GList* l = m_items; l != nullptr; l = l->next) {
            char* text = nullptr;
            g_object_get(l->data, "label", &text, nullptr);
            const bool match = label == text;
            g_free(text);
            if (match) return nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(l->data));
        }
        ADD_FAILURE() << "no item " << label;
    }
    // The arguments a stand-in was started with, program first.
    std::vector<std::string> argumentsOf(const std::string& program) {
        const std::string record = bin(program) + ".args";
        for (int i = 0; i < 200 && access(record.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> args;
        const std::string text = readAll(record);
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\0', start);
            args.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }
    void TearDown() override { g_list_free_full(m_items, g_object_unref); }

    static std::string s_root;
    static GTypeModule* s_loader;
    static GObject* s_provider;
    GList* m_items = nullptr;
};

std::string NautilusMenuTest::s_root;
GTypeModule* NautilusMenuTest::s_loader = nullptr;
GObject* NautilusMenuTest::s_provider = nullptr;

using Labels = std::vector<std::string>;
const Labels kAll = {"Vornex Encrypt", "Vornex Decrypt", "Vornex Secure Delete"};

TEST_F(NautilusMenuTest, ArchivesGetAllThreeAndDecryptStartsWithTheirPaths) {
    const std::string a = file("a.VXA");
    const std::string odd = file("caf\xe9 \"x\".vxa"); // bytes, quotes, a space: no shell
    EXPECT_EQ(labels({a, odd}), kAll);
    choose("Vornex Decrypt");
    EXPECT_EQ(argumentsOf("vornex-decrypt"), (Labels{bin("vornex-decrypt"), a, odd}));
    EXPECT_NE(access((bin("vornex-encrypt") + ".args").c_str(), F_OK), 0);
}

TEST_F(NautilusMenuTest, OtherItemsGetEncryptAndSecureDelete) {
    const std::string folder = s_root + "/files/My Folder";
    const std::string archive = file("b.vxa");
    EXPECT_EQ(labels({folder, archive}), (Labels{"Vornex Encrypt", "Vornex Secure Delete"}));
    choose("Vornex Secure Delete");
    EXPECT_EQ(argumentsOf("vornex-secure-delete"),
              (Labels{bin("vornex-secure-delete"), folder, archive}));
    labels({file("notes.txt")});
    choose("Vornex Encrypt");
    EXPECT_EQ(argumentsOf("vornex-encrypt"), (Labels{bin("vornex-encrypt"), file("notes.txt")}));
}

TEST_F(NautilusMenuTest, ProgramsAndTheSettingAreLookedAtEachTime) {
    const std::string a = file("a.VXA");
    standIn("vornex-decrypt", false);
    EXPECT_EQ(labels({a}), (Labels{"Vornex Encrypt", "Vornex Secure Delete"}));
    standIn("vornex-decrypt", true);
    setting("{\"sdRemoveMenu\": true}");
    EXPECT_EQ(labels({a}), (Labels{"Vornex Encrypt", "Vornex Decrypt"}));
    setting("{\"sdRemoveMenu\": 0}");
    EXPECT_EQ(labels({a}), kAll);
}

TEST_F(NautilusMenuTest, NothingForAVolumeGoneOrRemoteItem) {
    const std::string a = file("a.VXA");
    EXPECT_EQ(labels({a, "/"}), Labels());
    EXPECT_EQ(labels({a, s_root + "/files/gone"}), Labels());
    EXPECT_EQ(labels({a, "http://example.invalid/x.vxa"}), Labels());
}

} // namespace
