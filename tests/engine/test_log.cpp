/*
 * Drives the text logger and checks what reaches the log file, or a capture of its messages:
 * grouping of lines by caller, truncation on the first write, refusal to follow links, and what
 * happens to lines that cannot be stored. A tqTestEnv comes first in the logging tests and
 * supplies the folder and the log path, so a test can prepare the file before the logger touches
 * it. Files are read back with ReadText, and go through MaskStamps where a group header is
 * compared. GroupDigits stands apart: it checks the number formatting and needs no environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "core/log.h"
#include "platform/timer.h"
#include "core/core.h"
#include "tests/support/test_support.h"

namespace {

std::string ReadText(const std::string& strPath) {
    std::vector<unsigned char> bytes = tqTest_ReadFile(strPath);
    return std::string(bytes.begin(), bytes.end());
}

// Time stamps and the date differ between runs; everything else must match byte for byte.
std::string MaskStamps(const std::string& strLog) {
    // The leading line break in the pattern ties it to the blank line before a group header, so
    // "\n//12.345 tqA_B" becomes "\n//T tqA_B" while a number inside a message is left alone.
    std::string s = std::regex_replace(strLog, std::regex(R"(\n//[0-9]+\.[0-9]{3} )"), "\n//T ");
    // A one-digit day of the month is padded with a space, which is why the day field accepts a
    // blank as its first character.
    return std::regex_replace(s, std::regex(R"(//[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n)"),
                              "//DATE\n");
}

}  // namespace

TEST(Log, WritesGroupsHeaderAndErrorsAsTheExampleShows) {
    tqTestEnv env;
    // Two calls in a row under one name must share a single header; only a change of name starts a
    // new group.
    tqCore_Log("tqEngine_InitCore", "Program directory is '%s'\n", "C:\\Viewer/");
    tqCore_Log("tqEngine_InitCore", "Data directory is '%s'\n", "C:\\Viewer/");
    tqCore_LogError("tqCore_GetResourceExt", "!fopen : '%s'\n", "D:/missing.exe");
    tqCore_LogError("tqCore_GetResourceExt", "header not TQRS\n");
    // The name equals that of the two errors before it, yet a new header is expected, because an
    // error group carries the "[error]" mark as part of its heading.
    tqCore_Log("tqCore_GetResourceExt", "back to plain\n");

    std::string strLog = ReadText(env.LogPath());
    const char* pstrExpected =
        "//Ambulor 2\n"
        "//Log of the walkthrough viewer: one group of lines per calling function\n"
        "//DATE\n"
        "\n//T tqEngine_InitCore\n"
        "  Program directory is 'C:\\Viewer/'\n"
        "  Data directory is 'C:\\Viewer/'\n"
        "\n//T [error] tqCore_GetResourceExt\n"
        "  !fopen : 'D:/missing.exe'\n"
        "  header not TQRS\n"
        "\n//T tqCore_GetResourceExt\n"
        "  back to plain\n";
    EXPECT_EQ(pstrExpected, MaskStamps(strLog));
}

// A link planted at the log's name (a viewer logs beside itself, where others may write) is
// never followed, neither for the first line nor for the lines appended after it.
TEST(Log, NeverWritesThroughAPlantedLink) {
    tqTestEnv env;
    std::string strVictim = env.Dir().File("victim.txt");
    const std::vector<unsigned char> victim = tqTest_Bytes("precious");
    ASSERT_TRUE(tqTest_WriteFile(strVictim, victim));
    ASSERT_EQ(0, symlink(strVictim.c_str(), env.LogPath().c_str()));
    tqCore_Log("tqA_B", "first line\n");
    EXPECT_EQ(victim, tqTest_ReadFile(strVictim));

    // With the link gone the same path must work again: a refused write may lose its line but must
    // not switch the log off.
    ASSERT_EQ(0, unlink(env.LogPath().c_str()));
    tqCore_Log("tqA_B", "second line\n");
    EXPECT_NE(std::string::npos, ReadText(env.LogPath()).find("second line"));
    // By now the log has written to a real file, so swapping that file for a link exercises the
    // append path instead of the first write.
    ASSERT_EQ(0, unlink(env.LogPath().c_str()));
    ASSERT_EQ(0, symlink(strVictim.c_str(), env.LogPath().c_str()));
    tqCore_Log("tqA_B", "appended line\n");
    EXPECT_EQ(victim, tqTest_ReadFile(strVictim));
    struct stat st;
    // lstat describes the link itself, where stat would follow it to the victim file. Finding a
    // link here shows that the logger did not replace it either.
    ASSERT_EQ(0, lstat(env.LogPath().c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Log, SilentAndDotLinesAndVerbatimErrorText) {
    tqTestEnv env;
    tqLogCapture capture;
    // A leading underscore keeps the line out of the file, yet the call still returns 1. A leading
    // dot is only stripped: ".dotted" ends up as "  dotted".
    EXPECT_EQ(1, tqCore_Log("tqA_B", "_nothing to see\n"));
    EXPECT_EQ(1, tqCore_Log("tqA_B", ".dotted\n"));
    // A percent sign inside a substituted path must not be formatted a second time.
    tqCore_LogError("tqA_B", "!fopen : '%s'\n", "C:/100%s/x");
    std::string strLog = MaskStamps(ReadText(env.LogPath()));
    EXPECT_EQ(std::string::npos, strLog.find("nothing to see"));
    EXPECT_NE(std::string::npos, strLog.find("\n//T tqA_B\n  dotted\n"));
    EXPECT_NE(std::string::npos, strLog.find("  !fopen : 'C:/100%s/x'\n"));
    // The capture sees the message without the two-space indent of the file, and the error mark as
    // part of the name.
    EXPECT_TRUE(capture.Has("[error] tqA_B", "!fopen : 'C:/100%s/x'\n"));
    EXPECT_EQ(0, tqCore_Log(nullptr, "x"));
    EXPECT_EQ(0, tqCore_Log("tqA_B", nullptr));
    EXPECT_EQ(0, tqCore_LogError(nullptr, "x"));
}

TEST(Log, FirstWriteTruncatesLaterWritesAppend) {
    tqTestEnv env;
    // The old content is longer than the new log, so a file that was overwritten without
    // truncation would still end in a run of x.
    ASSERT_TRUE(tqTest_WriteFile(env.LogPath(), std::vector<unsigned char>(1000, 'x')));
    tqCore_Log("tqA_B", "one\n");
    tqCore_Log("tqA_B", "two\n");
    std::string strLog = ReadText(env.LogPath());
    EXPECT_EQ(std::string::npos, strLog.find("xxx"));
    EXPECT_EQ(0u, strLog.find("//Ambulor 2\n"));
    EXPECT_NE(std::string::npos, strLog.find("  one\n  two\n"));
}

TEST(Log, NothingWrittenBeforeThePathButTheTimerTicks) {
    tqTestEnv env;
    tqCore_SetLogPath("");
    int iFrames = tqTimer_GetFrameCount();
    tqCore_Log("tqA_B", "lost\n");
    tqCore_Log("tqA_B", "lost\n");
    EXPECT_TRUE(tqTest_ReadFile(env.LogPath()).empty());
    // The first tick measures from counter 0 and is discarded; later ones are counted.
    EXPECT_GE(tqTimer_GetFrameCount(), iFrames + 1);
    // Without a path the lines are not counted, in contrast to the next test, where a path is set
    // but cannot be opened.
    EXPECT_EQ(0, g_pCore->iLogLines);
}

TEST(Log, UnopenableFileLosesLinesButCountsThem) {
    tqTestEnv env;
    tqCore_SetLogPath((env.Dir().Path() + "missing-folder/Amb2_Log.txt").c_str());
    EXPECT_EQ(1, tqCore_Log("tqA_B", "lost\n"));
    EXPECT_EQ(1, g_pCore->iLogLines);
}

TEST(Log, GroupDigits) {
    // The minus sign takes up a place in the grouping: "-123" has four characters and becomes "-
    // 123", while "-12" has three and stays whole. The smallest int is written as a subtraction
    // because 2147483648 does not fit an int literal.
    struct Case {
        int iValue;
        const char* pstrText;
    } cases[] = {
        {0, "0"},           {999, "999"},           {1000, "1 000"},       {-123, "- 123"},
        {-12, "-12"},       {1234567, "1 234 567"}, {268435456, "268 435 456"},
        {16777216, "16 777 216"}, {-2147483647 - 1, "-2 147 483 648"},    {100000, "100 000"},
    };
    for (const Case& c : cases) {
        char szOut[32];
        EXPECT_EQ(1, tqCore_GroupDigits(c.iValue, szOut));
        EXPECT_STREQ(c.pstrText, szOut) << c.iValue;
    }
}
