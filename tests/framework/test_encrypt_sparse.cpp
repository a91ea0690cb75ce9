// Without compression a sparse file is stored at its full length; the user is told before the
// archive is written.
#include "support/dialog_fixture.h"

#include "operations/encrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class EncryptSparseTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        prefs().setInt(kVxBlowfish, QStringLiteral("eAlgorithm"));
    }
    QByteArray at(const char* rel) const { return QFile::encodeName(tmp.path()) + '/' + rel; }
    // length bytes, of which only the first 4 KiB are written: the rest is a hole.
    void sparse(const char* rel, off_t length) {
        const int fd = ::open(at(rel).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray head(4096, 'h');
        ASSERT_EQ(::write(fd, head.constData(), size_t(head.size())), head.size());
        ASSERT_EQ(::ftruncate(fd, length), 0);
        ::close(fd);
    }
    void dense(const char* rel, int length) {
        QFile f(QFile::decodeName(at(rel)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(length, 'd'));
    }
    // The texts of the sparse-file alerts shown since the last call.
    QStringList sparseAlerts() {
        QStringList found;
        for (size_t i = seen; i < views.alerts().size(); ++i)
            if (views.alerts()[i].title == kSparseStoredWholeTitle) found << views.alerts()[i].text;
        seen = views.alerts().size();
        return found;
    }
    size_t seen = 0;
    QTemporaryDir tmp;
};

TEST_F(EncryptSparseTest, AFileFarLargerThanItsDataIsNamedWithItsSizesWhenNotCompressing) {
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(at("Items/inner"))));
    sparse("Items/inner/disk.img", 4 << 20);
    dense("Items/dense.bin", 3 << 20);
    sparse("Items/little.img", 64 << 10); // a hole, but not a large one
    struct stat st;
    ASSERT_EQ(::stat(at("Items/inner/disk.img").constData(), &st), 0);
    if (int64_t(st.st_blocks) * 512 * 8 > st.st_size)
        GTEST_SKIP() << "this file system does not keep holes";

    struct Case {
        bool compress;
        bool warned;
    } const cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compress);
        views.passphrase("pw");
        EncryptOptions o;
        o.compress = c.compress;
        o.archivePath = at(c.compress ? "z.vxa" : "plain.vxa");
        const OperationOutcome out = encryptFiles({at("Items")}, o);
        EXPECT_TRUE(out.succeeded());
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(o.archivePath)));
        const QStringList alerts = sparseAlerts();
        ASSERT_EQ(alerts.size(), c.warned ? 1 : 0);
        if (!c.warned) continue;
        // The file and both sizes are named; the dense file and the small hole are not.
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("disk.img"))) << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("4.0 MiB long"))) << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("of data on disk"))) << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("far larger"))) << alerts[0].toStdString();
        EXPECT_FALSE(alerts[0].contains(QStringLiteral("dense.bin")));
        EXPECT_FALSE(alerts[0].contains(QStringLiteral("little.img")));
    }
}

} // namespace
