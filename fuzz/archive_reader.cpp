// Fuzzes the archive reader with whole archive files: open, passphrase check, keying,
// verification, listing and extraction into a scratch folder that is emptied after every
// input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vornex/vornex.h"

namespace {

const char kPassphrase[] = "fuzz";

void removeBelow(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = path + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0700);
            removeBelow(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
    closedir(d);
}

struct Scratch {
    std::string root, archive, out;
    Scratch() {
        char tmpl[] = "/tmp/vx-fuzz-XXXXXX";
        root = mkdtemp(tmpl);
        archive = root + "/input.vxa";
        out = root + "/out/";
    }
    ~Scratch() {
        removeBelow(root);
        rmdir(root.c_str());
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

int32_t yes(int32_t, int32_t, const char*, void*) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    FILE* f = std::fopen(s.archive.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    mkdir(s.out.c_str(), 0700);

    InitVornexSDK();
    SetVersionCallback(yes, nullptr);
    int32_t rc = ArchiveReadInit(s.archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s.out.c_str(),
                                 uint32_t(s.out.size()), 0, 1);
    if (rc == 0) {
        if (ArchiveValidateKey()) (void)ArchiveKeyIsValid(kPassphrase, sizeof kPassphrase - 1);
        rc = ArchiveSetPasskey(kPassphrase, sizeof kPassphrase - 1);
    }
    if (rc == 0) {
        (void)ArchiveVerify();
        int32_t n = ArchiveNumFiles();
        for (int32_t i = 0; i < n && i < 64; ++i) {
            (void)ArchiveOptions(i);
            (void)ArchiveFileLength(i);
            if (const char* name = ArchiveFilename(i)) (void)ArchiveGetFilenameIndex(name);
        }
        (void)ArchiveExtractAll();
        if (n > 0) {
            if (const char* name = ArchiveFilename(0)) {
                std::string copy = name;
                (void)ArchiveExtractFilename(copy.c_str());
            }
        }
        (void)ArchiveRemoveAllAux();
    }
    ArchiveKill();
    KillVornexSDK();
    removeBelow(s.out);
    return 0;
}
