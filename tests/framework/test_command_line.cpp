// The command line of the desktop programs: which arguments are paths, which are the program's
// and which go to Qt untouched.
#include "programs/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    ProgramCommandLine line;
    QString tab;
};

// Parses words as a program taking paths (or not) with one option of its own, --tab VALUE.
Parsed parse(std::vector<std::string> words, bool takesPaths) {
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "vornex-x");
    std::vector<char*> argv;
    for (std::string& w : storage)
        argv.push_back(w.data());
    Parsed p;
    p.line = parseProgramCommandLine(
        int(argv.size()), argv.data(), takesPaths,
        [&p](const QByteArray& option, int argc, char** values, int& i, ProgramCommandLine& l) {
            if (option != "--tab") return false;
            if (i + 1 >= argc)
                l.bad = true;
            else
                p.tab = QString::fromLocal8Bit(values[++i]);
            return true;
        });
    return p;
}

QStringList qtOptions(const ProgramCommandLine& line) {
    QStringList out;
    EXPECT_EQ(line.qtArguments.back(), nullptr);
    for (int i = 1; i < line.qtArgc(); ++i)
        out << QString::fromLocal8Bit(line.qtArguments[size_t(i)]);
    return out;
}

} // namespace

TEST(ProgramCommandLine, PathsOptionsAndQtsShare) {
    struct Case {
        std::vector<std::string> words;
        bool takesPaths;
        QList<QByteArray> paths;
        QStringList qt;
        QString tab;
        bool help, version, bad;
    };
    const Case cases[] = {
        {{"a.txt", "-", "caf\xe9"}, true, {"a.txt", "-", "caf\xe9"}, {}, {}, false, false, false},
        {{"--", "--help", "-platform"}, true, {"--help", "-platform"}, {}, {}, false, false, false},
        {{"-platform", "offscreen", "x", "-reverse"},
         true,
         {"x"},
         {"-platform", "offscreen", "-reverse"},
         {},
         false,
         false,
         false},
        {{"-h", "--version"}, true, {}, {}, {}, true, true, false},
        {{"--tab", "Vornex Sentry", "b"}, true, {"b"}, {}, "Vornex Sentry", false, false, false},
        {{"--tab"}, false, {}, {}, {}, false, false, true},
        {{"stray", "--", "-style=fusion"},
         false,
         {},
         {"stray", "--", "-style=fusion"},
         {},
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? std::string() : c.words.front());
        const Parsed p = parse(c.words, c.takesPaths);
        EXPECT_EQ(p.line.paths, c.paths);
        EXPECT_EQ(qtOptions(p.line), c.qt);
        EXPECT_EQ(p.tab, c.tab);
        EXPECT_EQ(p.line.help, c.help);
        EXPECT_EQ(p.line.version, c.version);
        EXPECT_EQ(p.line.bad, c.bad);
    }
}
