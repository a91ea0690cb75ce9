#include "preferences/domain_damage.h"
#include "preferences/domain_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DomainStoreTest = ConfigHomeTest;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool isJsonObject(const QByteArray& bytes) {
    QJsonParseError error{};
    return QJsonDocument::fromJson(bytes, &error).isObject() &&
           error.error == QJsonParseError::NoError;
}

// Runs body in a child process and returns its pid; the child ends with body's status.
template <class Body> pid_t spawn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST_F(DomainStoreTest, FileLivesInConfigHomeAndEveryReadIsFresh) {
    DomainStore store("com.vornexsoft.temp");
    EXPECT_EQ(store.filePath(), configDir() + "/com.vornexsoft.temp.json");
    EXPECT_TRUE(store.read().isEmpty());

    ASSERT_TRUE(store.replace({{"a", 1}, {"b", "two"}}));
    // Another program's write is seen by an existing store at once.
    ASSERT_EQ(exitStatus(spawn([] {
                  return DomainStore("com.vornexsoft.temp").update([](QVariantMap& m) {
                      m["c"] = QVariantList{"x", true};
                  })
                             ? 0
                             : 1;
              })),
              0);
    const QVariantMap m = store.read();
    EXPECT_EQ(m.value("a").toInt(), 1);
    EXPECT_EQ(m.value("b").toString(), "two");
    EXPECT_EQ(m.value("c").toList(), (QVariantList{"x", true}));
    EXPECT_TRUE(isJsonObject(fileBytes(store.filePath())));

    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(QFile::exists(store.filePath()));
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_TRUE(store.remove());
}

TEST_F(DomainStoreTest, DefaultFolderIsDotConfigWhenConfigHomeIsUnsetOrRelative) {
    const QString expected = QDir::cleanPath(QDir::homePath() + "/.config/vornex");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DomainStore::directory(), expected);
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(DomainStore::directory(), expected);
}

TEST_F(DomainStoreTest, UnusableDomainNamesFailInsteadOfEscapingTheFolder) {
    for (const char* name : {"", ".", "..", "../escape", "a/b", ".hidden"}) {
        DomainStore store(QString::fromUtf8(name));
        EXPECT_TRUE(store.filePath().isEmpty()) << name;
        EXPECT_FALSE(store.update([](QVariantMap& m) { m["k"] = 1; })) << name;
        EXPECT_TRUE(store.read().isEmpty()) << name;
    }
}

TEST_F(DomainStoreTest, WritesThatCannotReachTheDiskReportFailure) {
    // A file where the folder of domain files should be.
    writeBytes(configDir(), "not a folder");
    DomainStore store("com.vornexsoft");
    EXPECT_FALSE(store.update([](QVariantMap& m) { m["k"] = 1; }));
    EXPECT_FALSE(store.replace({{"k", 1}}));
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_EQ(fileBytes(configDir()), "not a folder");
}

TEST_F(DomainStoreTest, DamagedFileReadsAsAbsentAndIsKeptAsideBeforeTheNextWrite) {
    DomainStore store("com.vornexsoft");
    const QString path = store.filePath();
    const QList<QByteArray> damaged = {"", "{\"eAlgorithm\": 7,", "[1, 2]", "\"text\""};
    for (int i = 0; i < damaged.size(); ++i) {
        writeBytes(path, damaged[i]);
        EXPECT_TRUE(store.read().isEmpty()) << i;
        ASSERT_TRUE(store.update([](QVariantMap& m) { m["ktWrapChar"] = 60; })) << i;
        EXPECT_EQ(store.read(), (QVariantMap{{"ktWrapChar", 60}})) << i;
        const QString aside = i == 0 ? path + ".bad" : path + ".bad." + QString::number(i);
        EXPECT_EQ(fileBytes(aside), damaged[i]) << i;
    }
    // A folder in place of the file cannot be read either; remove() keeps it aside too.
    ASSERT_TRUE(store.remove());
    ASSERT_TRUE(QDir().mkpath(path + "/inner"));
    EXPECT_TRUE(store.read().isEmpty());
    ASSERT_TRUE(store.remove());
    EXPECT_TRUE(QFileInfo(path + ".bad.4").isDir());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(DomainStoreTest, ConcurrentWritersInTwoProcessesLoseNothing) {
    constexpr int kWrites = 2000;
    // On tmpfs, where fsync costs nothing, when there is one: the race is the same.
    QTemporaryDir shm(QDir("/dev/shm").exists() ? "/dev/shm/vornex-test-XXXXXX" : QString());
    ASSERT_TRUE(shm.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(shm.path()));
    DomainStore store("com.vornexsoft");
    ASSERT_TRUE(store.replace({{"count", 0}}));
    auto writer = [](const char* key) {
        return [key] {
            DomainStore s("com.vornexsoft");
            for (int i = 1; i <= kWrites; ++i) {
                const bool ok = s.update([&](QVariantMap& m) {
                    m[key] = i;
                    m["count"] = m.value("count").toInt() + 1;
                });
                if (!ok) return 1;
            }
            return 0;
        };
    };
    const pid_t a = spawn(writer("first"));
    const pid_t b = spawn(writer("second"));
    // Meanwhile the file is always a complete JSON object.
    int torn = 0;
    int reads = 0;
    int status[2] = {-1, -1};
    const pid_t pids[2] = {a, b};
    while (status[0] < 0 || status[1] < 0) {
        for (int k = 0; k < 2; ++k) {
            int st = 0;
            if (status[k] < 0 && waitpid(pids[k], &st, WNOHANG) == pids[k])
                status[k] = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        }
        if (!isJsonObject(fileBytes(store.filePath()))) ++torn;
        ++reads;
    }
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const QVariantMap m = store.read();
    EXPECT_EQ(m.value("first").toInt(), kWrites);
    EXPECT_EQ(m.value("second").toInt(), kWrites);
    EXPECT_EQ(m.value("count").toInt(), 2 * kWrites);
}

TEST_F(DomainStoreTest, WriterKilledWhileHoldingTheLockBlocksNobody) {
    DomainStore store("com.vornexsoft.temp");
    ASSERT_TRUE(store.replace({{"k", "old"}}));
    const pid_t pid = spawn([] {
        DomainStore("com.vornexsoft.temp").update([](QVariantMap& m) {
            m["k"] = "new";
            raise(SIGKILL);
        });
        return 0;
    });
    ASSERT_EQ(exitStatus(pid), 128 + SIGKILL);
    EXPECT_EQ(store.read().value("k").toString(), "old");
    ASSERT_TRUE(store.update([](QVariantMap& m) { m["k"] = "after"; }));
    EXPECT_EQ(store.read().value("k").toString(), "after");
}

TEST_F(DomainStoreTest, WriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    DomainStore store("com.vornexsoft");
    const QString big(20000, QChar('v'));
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(store.replace({{"round", -1}}));
        const pid_t pid = spawn([&] {
            DomainStore s("com.vornexsoft");
            for (int i = 0;; ++i)
                s.update([&](QVariantMap& m) {
                    m["round"] = i;
                    m["payload"] = big;
                });
            return 0;
        });
        usleep(useconds_t(1000 + round * 700));
        kill(pid, SIGKILL);
        ASSERT_EQ(exitStatus(pid), 128 + SIGKILL);
        ASSERT_TRUE(isJsonObject(fileBytes(store.filePath()))) << round;
        EXPECT_TRUE(store.read().contains("round"));
    }
    // The next write clears temporary files that killed writers left behind.
    ASSERT_TRUE(store.update([](QVariantMap&) {}));
    const QStringList left = QDir(configDir()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{"com.vornexsoft.json", "com.vornexsoft.json.lock"}));
}

// A damaged file is told of once per program, naming the file, the reason and a copy that holds
// its bytes; asked at any time, the store says whether the domain is damaged now.
TEST_F(DomainStoreTest, DamagedFileIsToldOnceWithItsCopyAndCanBeAskedAbout) {
    QList<DomainDamage> told;
    setDamageReporter([&told](const DomainDamage& d) { told.append(d); });
    DomainStore store("com.vornexsoft");
    const QString path = store.filePath();
    const QByteArray lostBrace = "{\"sdOverwriteHD\": 7, \"acFiles\": [\"/home/ann/secret\"]";
    writeBytes(path, lostBrace);

    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_TRUE(store.read().isEmpty());
    ASSERT_EQ(told.size(), 1) << "told once, not at every read";
    EXPECT_EQ(told[0].domain, "com.vornexsoft");
    EXPECT_EQ(told[0].file, path);
    EXPECT_EQ(told[0].keptCopy, path + ".bad");
    EXPECT_FALSE(told[0].reason.isEmpty());
    EXPECT_EQ(fileBytes(path + ".bad"), lostBrace);
    EXPECT_EQ(fileBytes(path), lostBrace) << "the damaged file stays for every other program";
    const QString message = told[0].message();
    EXPECT_TRUE(message.contains(path) && message.contains(path + ".bad")) << message.toStdString();

    const std::optional<DomainDamage> asked = domainDamage("com.vornexsoft");
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->keptCopy, path + ".bad");
    EXPECT_FALSE(domainDamaged("com.vornexsoft.temp"));

    // Another program in the same state makes no second copy.
    ASSERT_EQ(exitStatus(spawn([] {
                  setDamageReporter([](const DomainDamage&) {});
                  return domainDamaged("com.vornexsoft") ? 0 : 1;
              })),
              0);
    EXPECT_FALSE(QFileInfo::exists(path + ".bad.1"));

    // Repaired, the domain is no longer damaged; damaged again, it is told again.
    writeBytes(path, lostBrace + "}");
    EXPECT_FALSE(domainDamaged("com.vornexsoft"));
    writeBytes(path, "[]");
    EXPECT_TRUE(store.read().isEmpty());
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1].keptCopy, path + ".bad.1");
    setDamageReporter(nullptr);
}

// A write over a damaged file starts from what the store was given for that case, so readers
// that fell back to defaults keep them, written out, rather than a file holding one key.
TEST_F(DomainStoreTest, AWriteOverADamagedFileStartsFromTheGivenValues) {
    setDamageReporter([](const DomainDamage&) {});
    DomainStore store("com.vornexsoft");
    writeBytes(store.filePath(), "{\"sdOverwriteHD\": 7,");
    store.startDamagedFrom({{"sdOverwriteHD", 4}, {"eCompress", true}});
    ASSERT_TRUE(store.update([](QVariantMap& m) { m["ktWrapChar"] = 60; }));
    EXPECT_EQ(store.read(),
              (QVariantMap{{"sdOverwriteHD", 4}, {"eCompress", true}, {"ktWrapChar", 60}}));
    EXPECT_EQ(fileBytes(store.filePath() + ".bad"), "{\"sdOverwriteHD\": 7,");
    EXPECT_FALSE(domainDamaged("com.vornexsoft"));

    // Removing a damaged domain keeps its bytes and leaves no file at its name.
    writeBytes(store.filePath(), "{\"eCompress\": false");
    EXPECT_TRUE(store.read().isEmpty());
    ASSERT_TRUE(store.remove());
    EXPECT_FALSE(QFileInfo::exists(store.filePath()));
    EXPECT_EQ(fileBytes(store.filePath() + ".bad.1"), "{\"eCompress\": false");
    EXPECT_FALSE(domainDamaged("com.vornexsoft"));
    setDamageReporter(nullptr);
}
