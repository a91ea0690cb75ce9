// Extractions of more files than one batch of files waiting for their names: each batch is
// synced while the next one is extracted, and every file still comes out whole, under its own
// name, with no temporary file left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

constexpr int kFiles = 4096 * 2 + 300; // two full batches and a part

class ExtractBatches : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        SetOverwriteCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

std::string memberName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%05d", i / 1000, i);
    return name;
}

void makeTree(const std::string& root) {
    for (int i = 0; i < kFiles; i += 1000)
        makeDirs(root + "/" + memberName(i).substr(0, 3));
    for (int i = 0; i < kFiles; ++i)
        writeFile(root + "/" + memberName(i), "member " + std::to_string(i) + "\n");
}

int32_t declineAll(const char*, char*, void* cookie) {
    ++*static_cast<int*>(cookie);
    return 0;
}

} // namespace

TEST_F(ExtractBatches, EveryFileOfManyBatchesComesOutWhole) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index);
        ScratchDir dir;
        makeTree(dir / "src");
        WriteOptions o;
        o.index = index;
        ASSERT_EQ(0, writeArchive(dir / "a.vxa", dir / "src", listTree(dir / "src"), o));
        ASSERT_EQ(0, extractArchive(dir / "a.vxa", dir / "out", o.passphrase));
        EXPECT_EQ("", compareTrees(dir / "src", dir / "out"));
        for (int i = 0; i < kFiles; i += 1000)
            EXPECT_TRUE(tempFilesIn(dir / "out/" + memberName(i).substr(0, 3)).empty());
    }
}

TEST_F(ExtractBatches, NamesTakenInAnyBatchAreKeptWhenTheAnswerIsNo) {
    ScratchDir dir;
    makeTree(dir / "src");
    WriteOptions o;
    ASSERT_EQ(0, writeArchive(dir / "a.vxa", dir / "src", listTree(dir / "src"), o));
    // One name taken in each batch; the question is declined for each.
    const int taken[] = {10, 4096 + 7, 2 * 4096 + 5};
    for (int i : taken) {
        makeDirs(dir / "out/" + memberName(i).substr(0, 3));
        writeFile(dir / "out/" + memberName(i), "precious");
    }
    int questions = 0;
    SetOverwriteCallback(declineAll, &questions);
    (void)extractArchive(dir / "a.vxa", dir / "out", o.passphrase);
    for (int i : taken)
        EXPECT_EQ("precious", readFile(dir / "out/" + memberName(i)));
    EXPECT_GE(questions, 1);
    for (int i = 0; i < kFiles; i += 1000)
        EXPECT_TRUE(tempFilesIn(dir / "out/" + memberName(i).substr(0, 3)).empty());
    // What was extracted before the first refusal came out whole.
    EXPECT_EQ("member 3\n", readFile(dir / "out/" + memberName(3)));
}
