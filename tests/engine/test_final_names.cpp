// A final name taken by someone else while an archive is written or a member extracted is
// never silently replaced: the overwrite question comes again, and whatever the answer nothing
// is lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

// Two scenarios run once for each way of meeting an overwrite question. Each test fills an Asked,
// installs it with installAnswer, lets the archive write or the extraction begin while the final
// name is free, and then puts a foreign file under that name. The callback reads its answer from
// the same Asked and records there what it was asked, so the test can compare the questions, the
// status and the files left on disk. The answer must be installed before the work starts, and the
// name taken only after it has started.
enum class Answer { NoQuestion, Decline, Replace, OtherName };

// The test sets answer and otherName; the callback fills in questions and proposed.
struct Asked {
    Answer answer = Answer::NoQuestion;
    std::string otherName;
    int questions = 0;
    std::string proposed;
};

// Returning 0 declines. Returning 1 with out untouched agrees to the proposed name, while a path
// copied into out sends the result there instead.
int32_t answerOverwrite(const char* proposed, char* out, void* cookie) {
    auto* a = static_cast<Asked*>(cookie);
    ++a->questions;
    a->proposed = proposed;
    if (a->answer == Answer::Decline) return 0;
    if (a->answer == Answer::OtherName) std::strcpy(out, a->otherName.c_str());
    return 1;
}

void installAnswer(Asked& asked) {
    // With no callback there is nobody to ask, which is a different case from a callback that
    // refuses: the tests expect kVxErrWrite here and kVxErrCancelled there.
    if (asked.answer == Answer::NoQuestion)
        SetOverwriteCallback(nullptr, nullptr);
    else
        SetOverwriteCallback(answerOverwrite, &asked);
}

class FinalNames : public ::testing::TestWithParam<Answer> {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        // The callbacks outlast a single test, so they are cleared before the next parameter runs.
        SetOverwriteCallback(nullptr, nullptr);
        SetProgressCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

const std::string kPass = "correct horse";
const std::string kTheirs = "written by another program meanwhile";

TEST_P(FinalNames, AnArchiveNeverReplacesANameTakenWhileItWasWritten) {
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/a.txt", "our data");
    const std::string archive = dir / "out.vxa";
    Asked asked;
    asked.answer = GetParam();
    asked.otherName = dir / "other.vxa";
    installAnswer(asked);

    const std::string source = dir / "src";
    ASSERT_EQ(ArchiveWriteInit(archive.c_str(), kPass.data(), uint32_t(kPass.size()), 1, 1, 1, 1, 1,
                               1, 1, 1, source.c_str(), uint32_t(source.size()), 10000, 0, 1),
              0);
    ASSERT_EQ(ArchiveAddIndexFilename((dir / "src/a.txt").c_str()), 0);
    ASSERT_EQ(ArchiveAddFile((dir / "src/a.txt").c_str()), 0);
    // The output's name is taken between the question (none: it was free) and the end.
    writeFile(archive, kTheirs);
    // The clash comes to light only in this call, so its result is the one judged.
    const int32_t rc = ArchiveKill();

    // Exactly one question also shows that none was asked at the start, when the name was still
    // free.
    EXPECT_EQ(asked.questions, asked.answer == Answer::NoQuestion ? 0 : 1);
    if (asked.questions) {
        EXPECT_EQ(asked.proposed, archive);
    }
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
    switch (asked.answer) {
    case Answer::NoQuestion:
    case Answer::Decline:
        // Declined is a cancel (13), as for a member; unasked, the write fails (17).
        EXPECT_EQ(rc, asked.answer == Answer::Decline ? kVxErrCancelled : kVxErrWrite);
        EXPECT_EQ(readFile(archive), kTheirs);
        // otherName is filled in for every answer, so this catches output sent there unasked.
        EXPECT_FALSE(exists(asked.otherName));
        break;
    case Answer::Replace:
        EXPECT_EQ(rc, 0);
        // A successful extraction shows that a complete archive now stands under the name, not
        // just that the foreign text is gone.
        EXPECT_EQ(extractArchive(archive, dir / "back", kPass), 0);
        EXPECT_EQ(readFile(dir / "back/a.txt"), "our data");
        break;
    case Answer::OtherName:
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(readFile(archive), kTheirs);
        EXPECT_EQ(extractArchive(asked.otherName, dir / "back", kPass), 0);
        EXPECT_EQ(readFile(dir / "back/a.txt"), "our data");
        break;
    }
}

// Takes the member's name at its first progress report: its bytes are then in a temporary
// file and its final name not yet taken.
std::string g_takeName;
// The exists check limits this to one write: later reports leave alone whatever holds the name by
// then, including a finished member. An empty g_takeName turns it off.
int32_t takeNameAtReport(int64_t, int64_t, const char*, void*) {
    if (!g_takeName.empty() && !exists(g_takeName)) writeFile(g_takeName, kTheirs);
    return 0;
}

TEST_P(FinalNames, AMemberNeverReplacesANameTakenWhileItWasExtracted) {
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/a.txt", "our data");
    const std::string archive = dir / "in.vxa";
    ASSERT_EQ(writeArchive(archive, dir / "src", {dir / "src/a.txt"}, WriteOptions()), 0);
    makeDirs(dir / "dest");
    Asked asked;
    asked.answer = GetParam();
    asked.otherName = dir / "dest/renamed.txt";
    installAnswer(asked);
    // Set only after writeArchive has finished, so that just the extraction meets the taken name.
    g_takeName = dir / "dest/a.txt";
    SetProgressCallback(takeNameAtReport, nullptr);

    const int32_t rc = extractArchive(archive, dir / "dest", kPass);
    g_takeName.clear();

    EXPECT_EQ(asked.questions, asked.answer == Answer::NoQuestion ? 0 : 1);
    if (asked.questions) {
        EXPECT_EQ(asked.proposed, dir / "dest/a.txt");
    }
    EXPECT_TRUE(tempFilesIn(dir / "dest").empty());
    switch (asked.answer) {
    case Answer::NoQuestion:
        EXPECT_EQ(rc, kVxErrWrite);
        EXPECT_EQ(readFile(dir / "dest/a.txt"), kTheirs);
        break;
    case Answer::Decline:
        EXPECT_EQ(rc, kVxErrCancelled);
        EXPECT_EQ(readFile(dir / "dest/a.txt"), kTheirs);
        break;
    case Answer::Replace:
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(readFile(dir / "dest/a.txt"), "our data");
        break;
    case Answer::OtherName:
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(readFile(dir / "dest/a.txt"), kTheirs);
        EXPECT_EQ(readFile(asked.otherName), "our data");
        break;
    }
}

// The enum value is the index, so kNames must keep the order of Answer: Decline is 1 and gives
// "Declined". A new enumerator needs an entry here, or the read runs past the array.
std::string answerName(const ::testing::TestParamInfo<Answer>& info) {
    static const char* const kNames[] = {"NoCallback", "Declined", "Replaced", "OtherName"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Answers, FinalNames,
                         ::testing::Values(Answer::NoQuestion, Answer::Decline, Answer::Replace,
                                           Answer::OtherName),
                         answerName);

} // namespace
