/*
 * Pins down the text rules for paths and command lines, and what the core record returns once it
 * is set. The first two tests hand strings to the scanning functions and compare the output
 * buffer. The other two change state shared by the whole process, so they finish by shutting the
 * core down or clearing the arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

TEST(CommandLine, WindowsRuleOnStrings) {
    // The path ends right after the first lower-case ".exe" or ".tqp", even inside a longer word:
    // "C:\my.exes\x.tqp" yields "C:\my.exe". A leading quote is dropped, and an extension with
    // nothing before it is refused.
    struct Case {
        const char* pstrLine;
        int iResult;
        const char* pstrPath;
    } cases[] = {
        {"C:\\Viewer\\Ambulor2.exe", 1, "C:\\Viewer\\Ambulor2.exe"},
        {"\"C:\\Program Files\\Tour.exe\" -fast", 1, "C:\\Program Files\\Tour.exe"},
        {"C:\\pkg\\house.tqp C:\\other.exe", 1, "C:\\pkg\\house.tqp"},
        {"C:\\a.EXE", 0, ""},
        {"viewer", 0, ""},
        {"\"a.ex", 0, ""},
        {".exe", 0, ""},
        {"a.exe", 1, "a.exe"},
        {"C:\\my.exes\\x.tqp", 1, "C:\\my.exe"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char szOut[512] = "";
        EXPECT_EQ(c.iResult, tqCore_ScanCommandLine(c.pstrLine, szOut)) << c.pstrLine;
        if (c.iResult) {
            EXPECT_STREQ(c.pstrPath, szOut) << c.pstrLine;
        }
    }
}

TEST(Paths, FolderNameAndExtension) {
    char szOut[512];
    // The last separator is replaced by a forward slash, whichever kind it was.
    EXPECT_EQ(1, tqCore_ExtractFolder("C:\\Viewers\\Model.exe", szOut));
    EXPECT_STREQ("C:\\Viewers/", szOut);
    EXPECT_EQ(1, tqCore_ExtractFolder("/home/u/dist/Ambulor2", szOut));
    EXPECT_STREQ("/home/u/dist/", szOut);
    // A marker text, to show that a refused path leaves the buffer as it was.
    strcpy(szOut, "untouched");
    EXPECT_EQ(0, tqCore_ExtractFolder("Model.exe", szOut));
    EXPECT_EQ(0, tqCore_ExtractFolder("/Model.exe", szOut)) << "index 0 is not scanned";
    EXPECT_STREQ("untouched", szOut);

    // Three-letter extensions are removed unless bKeep is set. "Model.jpeg" keeps its four
    // letters, and ".exe" stays whole because no name would be left.
    struct NameCase {
        const char* pstrPath;
        int bKeep;
        const char* pstrName;
    } names[] = {
        {"C:\\x\\Model.exe", 0, "Model"}, {"C:\\x\\Model.exe", 1, "Model.exe"},
        {"a.exe", 0, "a"},               {"Model.jpeg", 0, "Model.jpeg"},
        {"/d/.exe", 0, ".exe"},          {"dir/sub/File.tqp", 0, "File"},
    };
    for (const auto& c : names) {
        EXPECT_EQ(1, tqCore_ExtractName(c.pstrPath, szOut, c.bKeep));
        EXPECT_STREQ(c.pstrName, szOut) << c.pstrPath;
    }
    tqLogCapture capture;
    tqTestEnv env;
    EXPECT_EQ(0, tqCore_ExtractName(nullptr, szOut, 0));
    EXPECT_EQ(0, tqCore_ExtractName("a", nullptr, 0));
    EXPECT_TRUE(capture.Has("tqCore_ExtractName", "!pstrPath\n"));
    EXPECT_TRUE(capture.Has("tqCore_ExtractName", "!pstrNameOut\n"));

    EXPECT_EQ(1, tqCore_GetExtension("Cursor.tga", szOut));
    EXPECT_STREQ(".tga", szOut);
    // Two letters after the dot are accepted, while the four of ".jpeg" below are not.
    EXPECT_EQ(1, tqCore_GetExtension("a.jp", szOut));
    EXPECT_STREQ(".jp", szOut);
    EXPECT_EQ(0, tqCore_GetExtension("Model.jpeg", szOut));
    EXPECT_EQ(0, tqCore_GetExtension("Gallery", szOut));
}

TEST(CoreRecord, InitFromGivenSourceAndSetters) {
    ASSERT_EQ(1, tqCore_Init("Ambulor 2", "/opt/viewers/House.exe"));
    EXPECT_STREQ("Ambulor 2", tqCore_GetTitle());
    EXPECT_STREQ("/opt/viewers/House.exe", tqCore_GetSourcePath());
    EXPECT_STREQ("/opt/viewers/", tqCore_GetProgramDir());
    tqCore_SetDataDir(nullptr);
    // A null directory reads back as an empty string, not as null.
    EXPECT_STREQ("", tqCore_GetDataDir());
    tqCore_SetUserDir("/home/u/Documents/Ambulor2/");
    EXPECT_STREQ("/home/u/Documents/Ambulor2/", tqCore_GetUserDir());
    tqCore_Shutdown();
    EXPECT_STREQ("", tqCore_GetTitle());
}

TEST(CoreRecord, SourceFromArgumentsElseOwnExecutable) {
    char szOut[512];
    char szArg0[] = "viewer";
    char szArg1[] = "--flag";
    char szArg2[] = "/data/House.tqp";
    char* apArgs[] = {szArg0, szArg1, szArg2};
    tqSystem_SetArguments(3, apArgs);
    // Takes the third argument: the program name and the flag are passed over.
    ASSERT_EQ(1, tqCore_GetCommandLinePath(szOut));
#ifdef _WIN32
    // Windows scans the process's own command line, whose first ".exe" is the program itself.
    EXPECT_NE(nullptr, strstr(szOut, "tq_tests_resources.exe")) << szOut;
#else
    EXPECT_STREQ("/data/House.tqp", szOut);
#endif
    // A count of 2 hides the path argument, which forces the fallback to the running executable.
    tqSystem_SetArguments(2, apArgs);
    ASSERT_EQ(1, tqCore_GetCommandLinePath(szOut));
    EXPECT_NE(nullptr, strstr(szOut, "tq_tests_resources")) << szOut;
    // Clears the process-wide arguments, so that later tests do not see this test's local array.
    tqSystem_SetArguments(0, nullptr);
}
