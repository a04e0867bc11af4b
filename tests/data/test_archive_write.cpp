// The archive writer against the reference layout and the viewer's lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/archive_write.h"
#include "core/bytes.h"
#include "tests/support/test_support.h"

namespace {

// Writes archives with the tqArchive_ writer, then checks them byte for byte against
// tqTest_BuildArchive and reads them back through the resource lookup. Three small helpers build
// tqArchiveSource records for bytes in memory, a plain file, or a resource inside another archive.
// These records keep raw pointers into the caller's vectors and strings, so those must outlive
// every write that uses them. Most cases go through tqArchive_Write in one call, while a few drive
// a tqArchiveWriter by hand: create or attach, add entries, then finish. The rest cover refused
// input, failed writes over an existing archive, and reading damaged directories.
tqArchiveSource FromMemory(const char* pstrName, const std::vector<unsigned char>& data) {
    tqArchiveSource s = {};
    s.pstrName = pstrName;
    s.iKind = TQ_ARCHIVE_FROM_MEMORY;
    s.pData = data.data();
    s.uiSize = (uint32_t)data.size();
    return s;
}

tqArchiveSource FromFile(const char* pstrName, const std::string& strPath) {
    tqArchiveSource s = {};
    s.pstrName = pstrName;
    s.iKind = TQ_ARCHIVE_FROM_FILE;
    s.pstrPath = strPath.c_str();
    return s;
}

tqArchiveSource FromArchive(const char* pstrName, const std::string& strPath, const char* pstrResource) {
    tqArchiveSource s = {};
    s.pstrName = pstrName;
    s.iKind = TQ_ARCHIVE_FROM_ARCHIVE;
    s.pstrPath = strPath.c_str();
    s.pstrResource = pstrResource;
    return s;
}

// Bytes that do not repeat with any short period, so a misplaced piece shows.
std::vector<unsigned char> Pattern(size_t n, uint32_t uiSeed) {
    // The same n and seed give the same bytes again, so a test can rebuild the data instead of
    // storing it.
    std::vector<unsigned char> v(n);
    uint32_t x = uiSeed;
    for (size_t i = 0; i < n; i++) {
        // The arithmetic wraps modulo 2^32. The next line takes the top byte because the low bits
        // of such a generator repeat quickly: with an odd factor and an odd increment, bit 0
        // simply alternates.
        x = x * 1664525u + 1013904223u;
        v[i] = (unsigned char)(x >> 24);
    }
    return v;
}

}  // namespace

// The written file is byte for byte the reference layout, from every kind of source.
TEST(ArchiveWrite, MatchesTheReferenceLayout) {
    tqTestEnv env;
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of ELF would be read as one.
    std::vector<unsigned char> image = tqTest_Bytes("\x7f" "ELF an executable image");
    std::vector<unsigned char> a = tqTest_Bytes("first resource"), b = tqTest_Bytes("from a file"), c = tqTest_Bytes("inner");
    std::string strFile = env.Dir().File("b.bin");
    std::string strImage = env.Dir().File("image.bin");
    std::string strOther = env.Dir().File("other.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strFile, b));
    ASSERT_TRUE(tqTest_WriteFile(strImage, image));
    ASSERT_TRUE(tqTest_WriteFile(strOther, tqTest_BuildArchive({}, {{"Inner.bin", c}})));

    // One source of each kind, so a single write covers all three. The third is stored under a new
    // name, "C.bin", while its bytes are looked up as "Inner.bin" in the other archive.
    std::vector<tqArchiveSource> sources = {FromMemory("A.bin", a), FromFile("B.bin", strFile),
                                            FromArchive("C.bin", strOther, "Inner.bin")};
    // The image source carries no name; its entry appears as "Master".
    tqArchiveSource img = FromFile(nullptr, strImage);
    std::string strOut = env.Dir().File("viewer.exe");
    // Three resources go in, but the reference below has four entries: passing an image makes the
    // writer put "Master" in front of them.
    ASSERT_EQ(1, tqArchive_Write(strOut.c_str(), &img, 1, sources.data(), (int)sources.size()));

    // "Master" has no bytes of its own: it spans the image from offset 0.
    std::vector<unsigned char> reference = tqTest_BuildArchive(
        image, {{"Master", {}, 0, (long long)image.size()}, {"A.bin", a}, {"B.bin", b}, {"C.bin", c}});
    EXPECT_EQ(reference, tqTest_ReadFile(strOut));
    EXPECT_EQ(image, tqTest_ReadResource("Master", strOut));
    EXPECT_EQ(c, tqTest_ReadResource("C.bin", strOut));
    EXPECT_EQ(0, env.Allocated());
}

// A package has no image: its first resource starts at offset 0.
TEST(ArchiveWrite, PackageWithoutImage) {
    tqTestEnv env;
    std::vector<unsigned char> a = tqTest_Bytes("model"), b = tqTest_Bytes("light");
    std::vector<tqArchiveSource> sources = {FromMemory("Export.bin", a), FromMemory("LightS.bin", b)};
    std::string strOut = env.Dir().File("model.tqp");
    // With a null image the reference has no "Master" entry, only the two resources.
    ASSERT_EQ(1, tqArchive_Write(strOut.c_str(), nullptr, 0, sources.data(), 2));
    EXPECT_EQ(tqTest_BuildArchive({}, {{"Export.bin", a}, {"LightS.bin", b}}), tqTest_ReadFile(strOut));
}

// Names and sizes as the lookup rules treat them: size 0 never found, the first of two equal
// names wins, names compare exactly.
TEST(ArchiveWrite, LookupRulesOnWrittenEntries) {
    tqTestEnv env;
    std::vector<unsigned char> none, first = tqTest_Bytes("first"), second = tqTest_Bytes("second");
    // The order matters: the empty "Empty.bin" comes before the filled one, and the "Twice.bin"
    // holding "first" comes before the one holding "second".
    std::vector<tqArchiveSource> sources = {FromMemory("Empty.bin", none), FromMemory("Empty.bin", first),
                                            FromMemory("Twice.bin", first), FromMemory("Twice.bin", second),
                                            FromMemory("Zero.bin", none)};
    std::string strOut = env.Dir().File("rules.tqp");
    ASSERT_EQ(1, tqArchive_Write(strOut.c_str(), nullptr, 0, sources.data(), (int)sources.size()));
    // The lookup must pass over the entry of size 0 and go on to the next one of that name.
    // Stopping at the first match of the name would find nothing here.
    EXPECT_EQ(first, tqTest_ReadResource("Empty.bin", strOut));
    EXPECT_EQ(first, tqTest_ReadResource("Twice.bin", strOut));
    EXPECT_EQ(tqTest_Bytes("<none>"), tqTest_ReadResource("Zero.bin", strOut));
    EXPECT_EQ(tqTest_Bytes("<none>"), tqTest_ReadResource("twice.bin", strOut));

    tqArchiveDirectory dir;
    ASSERT_EQ(1, tqArchive_ReadDirectory(strOut.c_str(), 0, &dir));
    // Entries the lookup can't reach still stay in the directory, in source order: 0 and 4 are the
    // empty ones, 3 is the hidden second "Twice.bin".
    ASSERT_EQ(5, dir.nEntries);
    EXPECT_EQ(0u, dir.pEntries[0].uiSize);
    EXPECT_EQ(0u, dir.pEntries[4].uiSize);
    EXPECT_STREQ("Twice.bin", dir.pEntries[3].szName);
    tqArchive_FreeDirectory(&dir);
    EXPECT_EQ(0, env.Allocated());
}

// Resources larger than the copy piece arrive unchanged from files and from other archives.
TEST(ArchiveWrite, LargeResourcesCopiedInPieces) {
    tqTestEnv env;
    // Two full pieces plus 12345 bytes, so the copy loop has to run more than once and end on a
    // partial piece.
    std::vector<unsigned char> big = Pattern(2 * TQ_ARCHIVE_PIECE_SIZE + 12345, 7);
    std::string strBig = env.Dir().File("big.bin");
    ASSERT_TRUE(tqTest_WriteFile(strBig, big));
    std::string strFirst = env.Dir().File("first.tqp"), strSecond = env.Dir().File("second.tqp");
    tqArchiveSource s1 = FromFile("Export.bin", strBig);
    ASSERT_EQ(1, tqArchive_Write(strFirst.c_str(), nullptr, 0, &s1, 1));
    // The second archive is fed from the first, so the bytes pass through the file copy and then
    // through the archive copy.
    tqArchiveSource s2 = FromArchive("Copy.bin", strFirst, "Export.bin");
    ASSERT_EQ(1, tqArchive_Write(strSecond.c_str(), nullptr, 0, &s2, 1));
    EXPECT_TRUE(big == tqTest_ReadResource("Export.bin", strFirst));
    EXPECT_TRUE(big == tqTest_ReadResource("Copy.bin", strSecond));
}

// Written over an older, longer archive (the export's copied template), the file ends at the
// new trailer so the new directory is the one found.
TEST(ArchiveWrite, AttachedStreamEndsAtTheNewTrailer) {
    tqTestEnv env;
    std::vector<unsigned char> image = tqTest_Bytes("IMAGE");
    std::string strPath = env.Dir().File("template.exe");
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqTest_BuildArchive(image, {{"Old.bin", Pattern(5000, 3)},
                                                                      {"Version.bin", tqTest_Bytes("1234")}})));
    // Mode "r+b" keeps the present contents; "w+b" would cut the file to nothing and lose the
    // image that the new archive is to follow.
    FILE* pFile = fopen(strPath.c_str(), "r+b");
    ASSERT_NE(nullptr, pFile);
    // Moves to offset 5, just behind "IMAGE", so the new data overwrites the old resources and not
    // the image.
    ASSERT_EQ(0, fseek(pFile, (long)image.size(), SEEK_SET));
    tqArchiveWriter w;
    // Announces two entries, which are the "Master" and "New.bin" added below.
    ASSERT_EQ(1, tqArchive_Attach(&w, pFile, 2));
    std::vector<unsigned char> small = tqTest_Bytes("new");
    tqArchiveSource s = FromMemory("New.bin", small);
    // Describes bytes already in the file, offset 0 and size 5, and adds no data of its own.
    EXPECT_EQ(1, tqArchive_AddEntry(&w, "Master", 0, (uint32_t)image.size()));
    EXPECT_EQ(1, tqArchive_AddResource(&w, &s));
    EXPECT_EQ(1, tqArchive_Finish(&w));
    // The stream stays the test's to close after the writer finishes, and closing it flushes
    // buffered bytes before the file is read back.
    fclose(pFile);
    // Comparing the whole file also checks its length: a tail left from the 5000-byte "Old.bin"
    // would make it differ.
    EXPECT_EQ(tqTest_BuildArchive(image, {{"Master", {}, 0, (long long)image.size()}, {"New.bin", small}}),
              tqTest_ReadFile(strPath));
    EXPECT_EQ(tqTest_Bytes("<none>"), tqTest_ReadResource("Old.bin", strPath));
    EXPECT_EQ(0, env.Allocated());
}

// Refusals: each leaves no file behind and no block allocated.
TEST(ArchiveWrite, RefusalsLeaveNothing) {
    tqTestEnv env;
    std::vector<unsigned char> data = tqTest_Bytes("x");
    std::string strMissing = env.Dir().File("missing.bin");
    std::string strOther = env.Dir().File("other.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strOther, tqTest_BuildArchive({}, {{"Inner.bin", data}})));
    // A null pstrLine means the log is not checked for that case.
    struct Case {
        const char* pstrWhat;
        tqArchiveSource source;
        const char* pstrLine;
    } cases[] = {
        {"folder in the name", FromMemory("Data/Cursor.tga", data), "!invalid resource name 'Data/Cursor.tga'\n"},
        {"backslash in the name", FromMemory("a\\b", data), "!invalid resource name 'a\\b'\n"},
        {"empty name", FromMemory("", data), "!invalid resource name ''\n"},
        {"missing file", FromFile("M.bin", strMissing), nullptr},
        {"missing resource", FromArchive("I.bin", strOther, "Absent.bin"), "!tqCore_GetResourceExt : 'Absent.bin'\n"},
        {"unknown kind", {"K.bin", 9, nullptr, 0, nullptr, nullptr}, "!invalid source kind 9\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a line logged by an earlier one can't satisfy the check.
        tqLogCapture log;
        std::string strOut = env.Dir().File("out.tqp");
        EXPECT_EQ(0, tqArchive_Write(strOut.c_str(), nullptr, 0, &c.source, 1)) << c.pstrWhat;
        if (c.pstrLine) {
            EXPECT_TRUE(log.Has("[error] tqArchive_AddResource", c.pstrLine)) << c.pstrWhat << log.All();
        }
        EXPECT_TRUE(tqTest_ReadFile(strOut).empty()) << c.pstrWhat;
        EXPECT_EQ(0, env.Allocated()) << c.pstrWhat;
    }
    // This message contains the path in the temporary folder, so it is put together at run time
    // and checked apart from the table.
    std::string strFail = "!fopen : '" + strMissing + "'\n";
    tqLogCapture log;
    tqArchiveSource missing = FromFile("M.bin", strMissing);
    EXPECT_EQ(0, tqArchive_Write(env.Dir().File("out.tqp").c_str(), nullptr, 0, &missing, 1));
    EXPECT_TRUE(log.Has("[error] tqArchive_AddResource", strFail.c_str()));

    // An entry over bytes that were never written, and an image after a resource.
    tqArchiveWriter w;
    ASSERT_EQ(1, tqArchive_Create(&w, env.Dir().File("bad.tqp").c_str(), 2));
    tqArchiveSource s = FromMemory("A.bin", data);
    EXPECT_EQ(1, tqArchive_AddResource(&w, &s));
    // "Master" starts at offset 0, so an image can't follow a resource. Finish is expected to fail
    // after this refusal as well.
    EXPECT_EQ(0, tqArchive_WriteImage(&w, &s));
    EXPECT_EQ(0, tqArchive_Finish(&w));
    EXPECT_TRUE(tqTest_ReadFile(env.Dir().File("bad.tqp")).empty());
    ASSERT_EQ(1, tqArchive_Create(&w, env.Dir().File("bad.tqp").c_str(), 2));
    // The range 0 to 100 is accepted here although nothing has been written; it is Finish that
    // turns it down.
    EXPECT_EQ(1, tqArchive_AddEntry(&w, "Master", 0, 100));
    EXPECT_EQ(0, tqArchive_Finish(&w));
    EXPECT_TRUE(tqTest_ReadFile(env.Dir().File("bad.tqp")).empty());
    // More entries than announced.
    ASSERT_EQ(1, tqArchive_Create(&w, env.Dir().File("bad.tqp").c_str(), 1));
    EXPECT_EQ(1, tqArchive_AddResource(&w, &s));
    // Equal names are allowed, so it is the announced count of 1 that refuses this one. Finish
    // still fails although the one announced entry went in: a refused call spoils the whole
    // archive.
    EXPECT_EQ(0, tqArchive_AddResource(&w, &s));
    EXPECT_EQ(0, tqArchive_Finish(&w));
    EXPECT_EQ(0, env.Allocated());
}

// A failed write over an existing archive - a missing input, or a disk with no room left -
// reports the failure and leaves the old archive byte for byte, with no temporary beside it.
TEST(ArchiveWrite, FailureKeepsTheOldArchive) {
    tqTestEnv env;
    std::string strOut = env.Dir().File("house.tqp");
    std::vector<unsigned char> data = Pattern(5000, 3);
    tqArchiveSource good = FromMemory("Export.bin", data);
    ASSERT_EQ(1, tqArchive_Write(strOut.c_str(), nullptr, 0, &good, 1));
    std::vector<unsigned char> old = tqTest_ReadFile(strOut);
    std::string strMissing = env.Dir().File("missing.bin");
    // The good source comes first, so the failure strikes when part of the new archive has already
    // been handled.
    tqArchiveSource sources[2] = {good, FromFile("Light.bin", strMissing)};
    EXPECT_EQ(0, tqArchive_Write(strOut.c_str(), nullptr, 0, sources, 2));
    EXPECT_EQ(old, tqTest_ReadFile(strOut));
    {
        // The 5000-byte resource can't fit within 1000 bytes. The inner block ends the scope
        // before the old file is compared again.
        tqFullDiskScope full(1000);
        tqLogCapture log;
        // The count of 1 leaves out the missing file, so only the full disk can make this write
        // fail.
        EXPECT_EQ(0, tqArchive_Write(strOut.c_str(), nullptr, 0, sources, 1));
        EXPECT_TRUE(log.Contains("!tqFile_CommitWrite")) << log.All();
    }
    EXPECT_EQ(old, tqTest_ReadFile(strOut));
    // The exact list of names would show a leftover temporary as an extra entry.
    EXPECT_EQ(std::vector<std::string>({"Amb2_Log.txt", "house.tqp"}), tqTest_FolderNames(env.Dir().Path()));
    EXPECT_EQ(0, env.Allocated());
}

// Directories the listing must refuse or read carefully.
TEST(ArchiveWrite, ReadDirectoryOfHostileFiles) {
    tqTestEnv env;
    // A count the file can't hold refuses the whole directory, while an entry with a bad offset or
    // size is still listed and only fails tqArchive_EntryInside. bInside is compared only where
    // nEntries is not 0.
    struct Case {
        const char* pstrWhat;
        std::vector<unsigned char> bytes;
        int bAllowNone;
        int iResult;
        int nEntries;
        int bInside;
    } cases[] = {
        {"short file", tqTest_Bytes("TQRS"), 0, 0, 0, 0},
        {"short file, plain allowed", tqTest_Bytes("TQRS"), 1, 1, 0, 0},
        {"no magic", tqTest_Bytes("just an executable"), 0, 0, 0, 0},
        {"count past the start", tqTest_BuildArchive({}, {{"A.bin", tqTest_Bytes("a")}}, 1000), 0, 0, 0, 0},
        {"count of 2^32 - 1", tqTest_BuildArchive({}, {}, 0xFFFFFFFFLL), 0, 0, 0, 0},
        {"offset past the data", tqTest_BuildArchive({}, {{"A.bin", tqTest_Bytes("a"), 1000}}), 0, 1, 1, 0},
        {"size past the data", tqTest_BuildArchive({}, {{"A.bin", tqTest_Bytes("a"), -1, 0x7fffffff}}), 0, 1, 1, 0},
        {"good", tqTest_BuildArchive(tqTest_Bytes("img"), {{"A.bin", tqTest_Bytes("aaaa")}}), 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        std::string strPath = env.Dir().File("case.bin");
        ASSERT_TRUE(tqTest_WriteFile(strPath, c.bytes));
        tqArchiveDirectory dir;
        EXPECT_EQ(c.iResult, tqArchive_ReadDirectory(strPath.c_str(), c.bAllowNone, &dir)) << c.pstrWhat;
        // Checked after refusals too: dir starts uninitialised, so tqArchive_ReadDirectory must
        // set nEntries to 0 even when it returns 0.
        EXPECT_EQ(c.nEntries, dir.nEntries) << c.pstrWhat;
        if (c.nEntries) {
            EXPECT_EQ(c.bInside, tqArchive_EntryInside(&dir, &dir.pEntries[0])) << c.pstrWhat;
        }
        // Called whatever the result was, so freeing has to cope with the directory a refused read
        // leaves behind.
        tqArchive_FreeDirectory(&dir);
    }
    EXPECT_EQ(0, env.Allocated());
}
