// Writes or reads one archive of a folder tree with Blowfish CBC, for timing against peers.
//   vxa_bench write ARCHIVE SOURCE_DIR COMPRESS(0|1) PASSPHRASE_FILE
//   vxa_bench read ARCHIVE DEST_DIR PASSPHRASE_FILE
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vornex/vornex.h"

namespace {

void walk(const std::string& dir, std::vector<std::string>& files,
          std::vector<std::string>& folders) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::string p = dir + "/" + n;
        if (File_IsFolder(p.c_str())) {
            walk(p, files, folders);
            folders.push_back(p);
        } else {
            files.push_back(p);
        }
    }
}

// The passphrase goes from its file straight into a secure block.
char* readPassphrase(const char* path, uint32_t* length) {
    char* pass = static_cast<char*>(smalloc(256));
    FILE* f = std::fopen(path, "rb");
    if (!pass || !f) std::exit(2);
    size_t n = std::fread(pass, 1, 255, f);
    std::fclose(f);
    while (n && (pass[n - 1] == '\n' || pass[n - 1] == '\r'))
        --n;
    pass[n] = 0;
    *length = uint32_t(n);
    return pass;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(
            stderr,
            "usage: vxa_bench write ARCHIVE SRC COMPRESS PASSFILE | read ARCHIVE DEST PASSFILE\n");
        return 2;
    }
    InitVornexSDK();
    int32_t rc;
    uint32_t len = 0;
    if (std::strcmp(argv[1], "write") == 0 && argc == 6) {
        char* pass = readPassphrase(argv[5], &len);
        std::string src = argv[3];
        int compress = std::atoi(argv[4]);
        rc = ArchiveWriteInit(argv[2], pass, len, 1, 1, 1, 1, 1, 1, 1, 1, src.c_str(),
                              uint32_t(src.size()), 10000, compress, 1);
        sfree(pass);
        std::vector<std::string> files, folders;
        walk(src, files, folders);
        if (rc == 0 && ArchiveRandomAccess()) {
            for (auto& p : files)
                if (rc == 0) rc = ArchiveAddIndexFilename(p.c_str());
            for (auto& p : folders)
                if (rc == 0) rc = ArchiveAddIndexFilename(p.c_str());
        }
        for (auto& p : files)
            if (rc == 0) rc = ArchiveAddFile(p.c_str());
        for (auto& p : folders)
            if (rc == 0) rc = ArchiveAddFile(p.c_str());
        int32_t k = ArchiveKill();
        rc = rc ? rc : k;
    } else {
        char* pass = readPassphrase(argv[4], &len);
        std::string dest = argv[3];
        rc = ArchiveReadInit(argv[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, dest.c_str(),
                             uint32_t(dest.size()), 0, 1);
        if (rc == 0) rc = ArchiveKeyIsValid(pass, len);
        if (rc == 0) rc = ArchiveSetPasskey(pass, len);
        sfree(pass);
        if (rc == 0) rc = ArchiveExtractAll();
        ArchiveKill();
    }
    KillVornexSDK();
    if (rc != 0) std::fprintf(stderr, "code %d: %s\n", rc, GetErrorText(rc));
    return rc == 0 ? 0 : 1;
}
