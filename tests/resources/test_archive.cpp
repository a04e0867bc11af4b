/*
 * Checks how a named resource is found in an archive appended to a program image. The tests write
 * archives from tqTest_BuildArchive into the environment's directory, look names up and compare
 * the contents or the logged refusal. Most lookups name the file directly; the last part of the
 * first test initialises the core with the archive as its source and asks by name alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/archive.h"
#include "core/core.h"
#include "tests/support/test_support.h"

namespace {
// The resource found by the lookup as text, or "<none>".
std::string ReadResource(const char* pstrName, const std::string& strPath) {
    std::vector<unsigned char> data = tqTest_ReadResource(pstrName, strPath);
    return std::string(data.begin(), data.end());
}
}  // namespace

TEST(Archive, LookupRules) {
    tqTestEnv env;
    // The optional last two values override the stored offset and size, with -1 keeping the real
    // offset. Skip.bin thus has data in the file but a directory size of 0.
    std::vector<tqTestResource> resources = {
        {"Export.bin", tqTest_Bytes("first")},
        {"Export.bin", tqTest_Bytes("second")},
        {"Empty.bin", {}},
        {"Empty.bin", tqTest_Bytes("filled")},
        {"Skip.bin", tqTest_Bytes("zero"), -1, 0},
        {"Version.bin", {1, 0, 0, 0}},
    };
    std::string strPath = env.Dir().File("viewer.exe");
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF would be read as part of it.
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqTest_BuildArchive(tqTest_Bytes("\x7f" "ELF image bytes"), resources)));
    struct Case {
        const char* pstrName;
        const char* pstrData;
    } cases[] = {
        {"Export.bin", "first"},    // the first of two equal names
        {"export.bin", "<none>"},   // names are case-sensitive
        {"Empty.bin", "filled"},    // an entry of size 0 is skipped
        {"Skip.bin", "<none>"},     // even when its name matches
        {"Export", "<none>"},       // no prefix matches
        {"Missing", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pstrData, ReadResource(c.pstrName, strPath)) << c.pstrName;

    // The viewer's own source goes through the core record.
    tqCore_Shutdown();
    // The calls below pass no path, so they depend on this source being set.
    ASSERT_EQ(1, tqCore_Init("Ambulor 2", strPath.c_str()));
    uint32_t uiSize = 0;
    FILE* pFile = tqCore_GetResource("Version.bin", &uiSize);
    ASSERT_NE(nullptr, pFile);
    EXPECT_EQ(4u, uiSize);
    // The first byte is 1 and not the 0x7f that starts the file, so the stream is already
    // positioned at the resource.
    EXPECT_EQ(1, fgetc(pFile));
    fclose(pFile);
    EXPECT_EQ(1, tqCore_HasResource("Export.bin"));
    EXPECT_EQ(0, tqCore_HasResource("Gallery"));
}

TEST(Archive, HostileAndDamagedFilesFindNothing) {
    tqTestEnv env;
    tqLogCapture capture;
    std::vector<unsigned char> good = tqTest_BuildArchive(tqTest_Bytes("image"), {{"A", tqTest_Bytes("data")}});
    struct Case {
        const char* pstrWhat;
        std::vector<unsigned char> bytes;
        const char* pstrLine;
    } cases[] = {
        {"empty file", {}, "header not TQRS\n"},
        {"shorter than the trailer", tqTest_Bytes("TQRS"), "header not TQRS\n"},
        {"wrong magic", tqTest_Bytes("image data and then TQRX"), "header not TQRS\n"},
        {"count pointing before the file start",
         tqTest_BuildArchive(tqTest_Bytes("image"), {{"A", tqTest_Bytes("data")}}, 1000),
         "!directory count 1000 too large for the file\n"},
        {"count of 2^32-1", tqTest_BuildArchive({}, {{"A", tqTest_Bytes("data")}}, 0xffffffffLL),
         "!directory count 4294967295 too large for the file\n"},
        {"offset past the end",
         tqTest_BuildArchive(tqTest_Bytes("image"), {{"A", tqTest_Bytes("data"), 0x7fffffff}}),
         "!resource 'A' lies outside the file\n"},
        {"size running into the directory",
         tqTest_BuildArchive(tqTest_Bytes("image"), {{"A", tqTest_Bytes("data"), -1, 600}}),
         "!resource 'A' lies outside the file\n"},
    };
    for (const Case& c : cases) {
        // Cleared per row, so that a line logged for an earlier row cannot satisfy this one.
        capture.Clear();
        std::string strPath = env.Dir().File("hostile.tqp");
        ASSERT_TRUE(tqTest_WriteFile(strPath, c.bytes));
        EXPECT_EQ("<none>", ReadResource("A", strPath)) << c.pstrWhat;
        EXPECT_TRUE(capture.Has("[error] tqCore_GetResourceExt", c.pstrLine)) << c.pstrWhat << "\n" << capture.All();
    }
    capture.Clear();
    EXPECT_EQ("<none>", ReadResource("A", env.Dir().File("missing.exe")));
    EXPECT_TRUE(capture.Has("[error] tqCore_GetResourceExt",
                            ("!fopen : '" + env.Dir().File("missing.exe") + "'\n").c_str()));
    std::string strPath = env.Dir().File("good.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strPath, good));
    // The control: the same entry with unaltered directory values is found, so the refusals above
    // come from the changed values.
    EXPECT_EQ("data", ReadResource("A", strPath));
}
