// Writes small real archives (passphrase "fuzz") in several settings as fuzzing seeds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vornex/vornex.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_archive_seeds SCRATCH_DIR OUT_DIR\n");
        return 2;
    }
    std::string src = std::string(argv[1]) + "/";
    mkdir((src + "d").c_str(), 0755);
    put(src + "a.txt", "hello hello hello hello hello hello");
    put(src + "d/b", std::string(300, 'x') + "tail");
    put(src + "e", "");
    struct Setting {
        int32_t alg, cbc, index, compress, validate, dirs, relative;
    } settings[] = {{1, 1, 1, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1, 1}, {9, 0, 1, 0, 1, 1, 1},
                    {9, 0, 0, 1, 0, 1, 1}, {2, 1, 0, 0, 1, 0, 1}, {7, 0, 1, 0, 0, 1, 1},
                    {5, 1, 0, 1, 1, 1, 1}, {4, 0, 0, 0, 1, 1, 0}};
    int n = 0;
    for (const auto& s : settings) {
        InitVornexSDK();
        std::string out = std::string(argv[2]) + "/seed" + std::to_string(n++) + ".vxa";
        int32_t rc = ArchiveWriteInit(out.c_str(), "fuzz", 4, s.alg, s.cbc, s.index, s.validate,
                                      s.dirs, s.relative, 1, 1, src.c_str(), uint32_t(src.size()),
                                      10000, s.compress, 1);
        const char* files[] = {"a.txt", "d/b", "e"};
        if (rc == 0 && ArchiveRandomAccess()) {
            for (const char* f : files)
                rc = rc ? rc : ArchiveAddIndexFilename((src + f).c_str());
            rc = rc ? rc : ArchiveAddIndexFilename((src + "d").c_str());
        }
        for (const char* f : files)
            rc = rc ? rc : ArchiveAddFile((src + f).c_str());
        rc = rc ? rc : ArchiveAddFile((src + "d").c_str());
        ArchiveKill();
        KillVornexSDK();
        if (rc != 0) std::fprintf(stderr, "%s: code %d\n", out.c_str(), rc);
    }
    return 0;
}
