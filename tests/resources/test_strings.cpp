/*
 * Takes the string table through writing, loading, lookup, replacement and release. Numbers 1 to
 * 599 are valid; a lookup gives the text, "FAILED" for an empty slot, or "FAILED(n)" when the
 * number is outside the range or no table is loaded. The table is shared state that outlives a
 * single call and even a restart of the core, so the tests that load begin with tqStrings_Init. A
 * load either replaces the whole table or leaves the old one as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/core.h"
#include "resources/string_table.h"
#include "tests/resources/fixtures.h"
#include "tests/support/test_support.h"

namespace {

// The four numbers all differ, so fields written or read in the wrong order are noticed. The face
// name must fit szFontName with its terminator; the rest of the field stays zero.
tqStringsFileHeader StandardHeader(const char* pstrFace) {
    tqStringsFileHeader h = {};
    h.uiUnused = 11000;
    h.uiCharset = 128;
    h.uiFontHeight = 10;
    h.uiFontOption = 2;
    strcpy(h.szFontName, pstrFace);
    return h;
}

// A new core record on another resource source, still logging into the test's file.
void UseSource(const tqTestEnv& env, const std::string& strSource) {
    // The old record has to go before the new one is made. A failing ASSERT leaves just this
    // helper, and the calling test goes on.
    tqCore_Shutdown();
    ASSERT_EQ(1, tqCore_Init("Ambulor 2", strSource.c_str()));
    tqCore_SetLogPath(env.LogPath().c_str());
}

// Loads from an open stream, bypassing the search for a resource or path that tqStrings_ImportBin
// does.
int LoadBytes(const tqByteList& bytes) {
    FILE* pFile = tqFixture_Open(bytes);
    int bOk = tqStrings_Load(pFile);
    fclose(pFile);
    return bOk;
}

}  // namespace

TEST(Strings, WriterRoundTripAndFallbacks) {
    tqTestEnv env;
    tqLogCapture capture;
    tqStrings_Init();
    EXPECT_STREQ("FAILED(1)", tqStrings_Get(1));  // nothing loaded yet

    // The explicit length keeps the zero inside the text; without it the string would end at
    // "two".
    std::string strBytes("two\0bytes", 9);
    // A length of -1 takes the text up to its terminator, while an explicit one can carry zero
    // bytes.
    tqStringsFileEntry entries[] = {
        {1, "Open", -1}, {5, "", 0}, {599, "Last", -1}, {3, "old", -1}, {3, "new", -1},
        {7, strBytes.data(), (int)strBytes.size()},
    };
    tqStringsFileHeader header = StandardHeader("MS UI Gothic");
    std::string strPath = env.Dir().File("Strings.bin");
    ASSERT_EQ(1, tqStrings_WriteBin(strPath.c_str(), &header, entries, 6));
    // The layout as the file format gives it, written field by field.
    tqByteList file = tqTest_ReadFile(strPath);
    // After 533 bytes of header and count come six 8-byte records and the text bytes. Both texts
    // for number 3 are counted, so the writer keeps duplicates and the loader settles them.
    ASSERT_EQ(533u + 6 * 8 + 4 + 0 + 4 + 3 + 3 + 9, file.size());
    EXPECT_EQ('S', file[0]);
    // These 29 bytes are four little-endian 32-bit numbers, 11000 being f8 2a 00 00, followed by
    // the face name and its terminator.
    EXPECT_EQ(0, memcmp(&file[1], "\xf8\x2a\0\0\x80\0\0\0\x0a\0\0\0\x02\0\0\0MS UI Gothic\0", 29));
    EXPECT_EQ(6, file[529]);

    ASSERT_EQ(1, tqStrings_ImportBin(strPath.c_str()));
    EXPECT_TRUE(capture.Has("tqStrings_Load", "Number of strings to load = 6\n"));
    EXPECT_EQ(6, tqStrings_GetCount());
    EXPECT_EQ(128, tqStrings_GetCharset());
    EXPECT_EQ(10, tqStrings_GetFontHeight());
    EXPECT_EQ(2, tqStrings_GetFontOption());
    EXPECT_STREQ("MS UI Gothic", tqStrings_GetFontName());
    struct Case {
        int iNumber;
        const char* pstrText;
    } cases[] = {
        {1, "Open"},   {5, ""},        {599, "Last"},      {3, "new"},  // a repeated number keeps the later text
        {7, "two"},    {2, "FAILED"},  {598, "FAILED"},    {0, "FAILED(0)"},
        {600, "FAILED(600)"},          {-1, "FAILED(-1)"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.pstrText, tqStrings_Get(c.iNumber)) << c.iNumber;
    EXPECT_EQ(0, memcmp(tqStrings_Get(7), strBytes.data(), strBytes.size() + 1));  // terminated after L bytes

    // The fallbacks share one buffer.
    const char* pstrFirst = tqStrings_Get(0);
    // The buffer held "FAILED(0)" until this call, so a caller that keeps a fallback text must
    // copy it before the next failed lookup.
    tqStrings_Get(2);
    EXPECT_STREQ("FAILED", pstrFirst);
    tqStrings_Shutdown();
    EXPECT_STREQ("FAILED(1)", tqStrings_Get(1));
}

// Each step removes the source that won before, so the next one in the order has to serve. Success
// is judged by the text, which names where it came from.
TEST(Strings, ImportFindsResourceThenPathThenDataFolder) {
    tqTestEnv env;
    tqLogCapture capture;
    tqByteList table = tqFixture_Strings({{1, "from the archive"}});
    // The count of the next table would fit the archive, not the resource: the resource's size
    // is the limit.
    tqByteList truncated = tqFixture_Strings({{1, "cut"}, {2, "off"}});
    // Two records need 16 bytes and their texts 6 more; taking away 12 leaves 10, too few even for
    // the records.
    truncated.resize(truncated.size() - 12);
    std::string strViewer = env.Dir().File("viewer.exe");
    ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({'E', 'L', 'F'}, {{"Strings.bin", table}})));
    std::string strBad = env.Dir().File("bad.exe");
    ASSERT_TRUE(tqTest_WriteFile(strBad, tqTest_BuildArchive({}, {{"Strings.bin", truncated}, {"Gallery", tqByteList(64)}})));

    UseSource(env, strViewer);
    tqStrings_Init();
    // The path names a file that was never written, so success shows that the resource is tried
    // first.
    ASSERT_EQ(1, tqStrings_ImportBin(env.Dir().File("ignored.bin").c_str()));
    EXPECT_STREQ("from the archive", tqStrings_Get(1));

    UseSource(env, strBad);
    EXPECT_EQ(0, tqStrings_ImportBin(nullptr));
    EXPECT_TRUE(capture.Has("[error] tqStrings_Load", "!2 strings cannot fit the 10 bytes left\n")) << capture.All();
    EXPECT_TRUE(capture.Has("[error] tqStrings_ImportBin", "!tqStrings_Load\n")) << capture.All();
    EXPECT_STREQ("from the archive", tqStrings_Get(1));  // a failed load keeps the table it had

    // No resource: the given path, else the data folder.
    UseSource(env, env.Dir().File("bare.exe"));
    std::string strPath = env.Dir().File("Other.bin");
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqFixture_Strings({{2, "from a path"}})));
    ASSERT_EQ(1, tqStrings_ImportBin(strPath.c_str()));
    // The new table replaces the old one instead of merging with it, so number 1 is empty again.
    EXPECT_STREQ("FAILED", tqStrings_Get(1));
    EXPECT_STREQ("from a path", tqStrings_Get(2));

    // The same function has already logged errors above, so they are dropped before the next
    // check.
    capture.Clear();
    EXPECT_EQ(0, tqStrings_ImportBin(nullptr));
    EXPECT_TRUE(capture.Has("[error] tqStrings_ImportBin", "!tqCore_GetDataDir\n")) << capture.All();

    tqCore_SetDataDir(env.Dir().Path().c_str());
    std::string strDefault = env.Dir().File("Data/Strings/Strings.bin");
    // The folder is set but the file does not exist yet, so the error must show the full default
    // path.
    EXPECT_EQ(0, tqStrings_ImportBin(nullptr));
    EXPECT_TRUE(capture.Has("[error] tqStrings_ImportBin", ("!fopen : '" + strDefault + "'\n").c_str()));
    std::filesystem::create_directories(env.Dir().File("Data/Strings"));
    ASSERT_TRUE(tqTest_WriteFile(strDefault, tqFixture_Strings({{3, "from the data folder"}})));
    ASSERT_EQ(1, tqStrings_ImportBin(nullptr));
    EXPECT_STREQ("from the data folder", tqStrings_Get(3));
    tqStrings_Shutdown();
}

TEST(Strings, FailedLoadsFreeWhatTheyAllocated) {
    tqTestEnv env;
    tqStrings_Init();
    ASSERT_EQ(1, LoadBytes(tqFixture_Strings({{4, "kept"}})));
    // The baseline includes the kept table, so the two failed loads must bring the total back to
    // exactly this value.
    long long iAllocated = env.Allocated();
    // Texts allocated before the bad entry go again; the table loaded before stays.
    EXPECT_EQ(0, LoadBytes(tqFixture_Strings({{1, "a"}, {2, "b"}, {600, "c"}})));
    // Number 1 is repeated before the bad entry, so the text it displaced has to be freed as well.
    EXPECT_EQ(0, LoadBytes(tqFixture_Strings({{1, "a"}, {1, "again"}, {0, "c"}})));
    EXPECT_EQ(iAllocated, env.Allocated());
    EXPECT_STREQ("kept", tqStrings_Get(4));
    EXPECT_STREQ("FAILED", tqStrings_Get(1));
    // Loading over a table replaces it without leaking the old one.
    ASSERT_EQ(1, LoadBytes(tqFixture_Strings({{1, "new"}})));
    EXPECT_STREQ("FAILED", tqStrings_Get(4));
    tqStrings_Init();  // clearing also releases
    EXPECT_EQ(0, env.Allocated());
}

// The bad number comes second, after an entry that is fine, and still no file may appear under the
// target name.
TEST(Strings, WriterRefusesNumbersOutsideTheTable) {
    tqTestEnv env;
    tqLogCapture capture;
    tqStringsFileHeader header = StandardHeader("Tahoma");
    tqStringsFileEntry entries[] = {{1, "ok", -1}, {600, "too far", -1}};
    std::string strPath = env.Dir().File("Strings.bin");
    EXPECT_EQ(0, tqStrings_WriteBin(strPath.c_str(), &header, entries, 2));
    EXPECT_TRUE(capture.Has("[error] tqStrings_WriteBin", "!Index 600 is out of range\n"));
    EXPECT_FALSE(std::filesystem::exists(strPath));
}
