// Helpers shared by the archive, stream and file-primitive tests: scratch folders, file
// trees, and whole-archive write and read calls.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vxtest {

// A fresh folder under base (/tmp unless given), removed with everything in it at the end of
// the scope.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& base = "/tmp");
    ~ScratchDir();
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

  private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirs(const std::string& path);
// Pseudo-random bytes, half of them compressible text.
std::string mixedBytes(size_t n, uint32_t seed);
// Pseudo-random bytes, none compressible.
std::string randomBytes(size_t n, uint32_t seed);

// True when the file system under path stores user extended attributes.
bool userXattrsWork(const std::string& folder);

struct WriteOptions {
    int32_t algorithm = 1;
    bool cbc = true;
    bool index = true;
    bool compress = false;
    bool validate = true;
    bool dirStructure = true;
    bool relative = true;
    bool dates = true;
    bool attributes = true;
    std::string passphrase = "correct horse";
    bool announce = false;      // ArchiveExpectFiles with the files before they are added
    bool announceFirst = false; // and before the index, as the encrypt operation does
};

// Writes an archive of the given items (files and folders, absolute paths) relative to
// source, the way the encrypt operation does: index records first (files, then folders).
int32_t writeArchive(const std::string& archive, const std::string& source,
                     const std::vector<std::string>& items, const WriteOptions& o);

// Every file and folder below root, folders after the files, in a stable order.
std::vector<std::string> listTree(const std::string& root);

// Opens, checks the passphrase, keys and extracts everything; returns the first error code.
int32_t extractArchive(const std::string& archive, const std::string& destination,
                       const std::string& passphrase, bool allowAbsolute = false);

// Compares two trees: names, bytes, modes, modification times and resource forks.
std::string compareTrees(const std::string& a, const std::string& b, bool checkTimes = true);

// The names in a folder (not below it), sorted.
std::vector<std::string> namesIn(const std::string& folder);
// The hidden temporary files (".<name>.<random>.vxtmp") in a folder.
std::vector<std::string> tempFilesIn(const std::string& folder);

// Runs fn in a child process and returns its result (0 to 255), or -1 when it has not ended
// after `seconds` (it is then killed): a call that blocks fails the test instead of hanging it.
int runWithTimeout(const std::function<int()>& fn, int seconds = 10);

} // namespace vxtest
