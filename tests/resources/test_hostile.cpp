// Hostile files for every resource reader: a good fixture with one field changed per row, each
// row expecting 0 and its log line, nothing left allocated, and (under the sanitizer build) no
// access outside a buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/core.h"
#include "platform/process.h"
#include "resources/fuzz.h"
#include "resources/image.h"
#include "resources/string_table.h"
#include "tests/resources/fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Selects the reader in RunReader, so it has to match the format of the row's bytes.
enum Kind { kTga, kBmp, kDds, kStrings, kArchive };

// One file and the refusal it must cause. The log name and line are null in rows for good files,
// which are checked by the result alone.
struct Row {
    const char* pstrWhat;
    Kind kind;
    tqByteList bytes;
    const char* pstrName;  // log name of the expected line
    const char* pstrLine;
    long long iByteCount = -1;  // the caller's byte count for image data; -1: from the header
};

// The list is taken by value, so the caller's fixture stays good and calls can be nested to change
// several fields. A width other than 1 or 2 writes four bytes. The offset is not checked and must
// lie inside the list.
tqByteList Changed(tqByteList bytes, size_t iOffset, uint32_t v, int iWidth = 4) {
    if (iWidth == 1) {
        bytes[iOffset] = (unsigned char)v;
    } else if (iWidth == 2) {
        tqFixture_Put16(&bytes, iOffset, v);
    } else {
        tqFixture_Put32(&bytes, iOffset, v);
    }
    return bytes;
}

// iRemove must not exceed the size, or the unsigned subtraction wraps round to a huge length.
tqByteList Cut(tqByteList bytes, size_t iRemove) {
    bytes.resize(bytes.size() - iRemove);
    return bytes;
}

tqByteList Prefix(const tqByteList& bytes, size_t n) { return tqByteList(bytes.begin(), bytes.begin() + n); }

// Runs the reader as its callers do: header, then data into a buffer of exactly the byte count.
int RunReader(const Row& row) {
    // The archive entry point takes bytes in memory, so this kind returns before a stream is made.
    if (row.kind == kArchive) return tqArchive_FuzzOne(row.bytes.data(), row.bytes.size());
    FILE* pFile = tqFixture_Open(row.bytes);
    // Differs from both 0 and 1, so a failed temporary file fails the test for good and hostile
    // rows alike.
    if (!pFile) return -1;
    int bOk = 0;
    if (row.kind == kStrings) {
        tqStrings_Init();
        bOk = tqStrings_Load(pFile);
        // Runs after a failed load as well, because the caller compares the allocation count
        // before and after the row.
        tqStrings_Shutdown();
    } else if (row.kind == kDds) {
        int iSize = 0;
        // The size is the one output needed here. It comes from the header, which has to be
        // accepted before a buffer can be made.
        if (tqDxt_ReadHeader(pFile, nullptr, nullptr, nullptr, nullptr, &iSize, nullptr)) {
            // The extra byte keeps the vector non-empty, and its data pointer usable, for a size
            // of 0.
            tqByteList out((size_t)iSize + 1);
            bOk = tqDxt_ReadData(pFile, iSize, out.data());
        }
    } else {
        int w = 0, h = 0, b = 0;
        int bHeader = row.kind == kTga ? tqTga_ReadHeader(pFile, &w, &h, &b) : tqBmp_ReadHeader(pFile, &w, &h, &b);
        if (bHeader) {
            long long iCount = row.iByteCount;
            // Two ints multiply safely in 64 bits, but the third factor can overflow, and such a
            // product is turned into -1. A negative width and height can still pass: -3 x -2 x 3 =
            // 18 sends that row on to the data reader, which must refuse it.
            if (iCount < 0 && __builtin_mul_overflow((long long)w * h, (long long)b, &iCount)) iCount = -1;
            // The limit of 16 MiB keeps the allocation small and the later cast to int exact. A
            // row whose header claims more has to state its own count, as the overflowing BMP does
            // with 16.
            if (iCount < 0 || iCount > (1 << 24)) {
                ADD_FAILURE() << row.pstrWhat << ": give the row a byte count";
            } else {
                // Exactly the byte count, so that an overrun shows under the sanitizer.
                unsigned char* pOut = (unsigned char*)malloc(iCount ? (size_t)iCount : 1);
                // Carries on with the stream the header reader has used; the row's count may
                // disagree with the header on purpose.
                bOk = row.kind == kTga ? tqTga_ReadData(pFile, (int)iCount, pOut)
                                       : tqBmp_ReadData(pFile, (int)iCount, pOut);
                free(pOut);
            }
        }
    }
    fclose(pFile);
    return bOk;
}

// Small good files from which the hostile rows are derived. Their sizes enter the expected log
// lines, so changing a fixture means changing those texts as well.
struct Fixtures {
    tqByteList tga = tqFixture_Tga(2, 2, 2, 24, 0, tqByteList(12, 7));
    // The packet byte 0x83 has its top bit set for a run, and its low bits give 3 + 1 = 4 pixels:
    // one colour fills the whole row.
    tqByteList rle = tqFixture_Tga(10, 4, 1, 24, 0, {0x83, 1, 2, 3});
    // Each row has 9 bytes of pixels and 3 of padding, so two rows take 24 bytes.
    tqByteList bmp = tqFixture_Bmp(3, 2, 3, tqByteList(24, 9));
    // DXT1 stores 8 bytes per 4 x 4 block, so the levels of 8, 4, 2 and 1 pixels take 32 + 8 + 8 +
    // 8 = 56 bytes.
    tqByteList dds = tqFixture_Dds(8, 8, 4, "DXT1", 56);
    // The entries take 9 and 10 bytes, which are the 19 bytes left in the expected count messages.
    tqByteList strings = tqFixture_Strings({{1, "a"}, {2, "bc"}});
    // The long first text leaves room for a cut. Without its last 5 bytes the file still holds 22
    // bytes of entries, enough for two 8-byte entry headers, so reading gets as far as the second
    // one and fails there. The shorter table would be left with 14.
    tqByteList twoStrings = tqFixture_Strings({{1, "abcdefghij"}, {2, "x"}});
    tqByteList archive = tqTest_BuildArchive({'E', 'L', 'F'}, {{"Export.bin", {1, 2, 3, 4}}});
};

std::vector<Row> HostileRows(const Fixtures& f) {
    // In the run-length rows the packet asks for more pixels than the image has: 0x84 is a run of
    // 5 for 4, the raw packet 0x02 holds 3 for 2, and two packets of 0x81 make 4 for 3. The packet
    // that ends early is the reverse: 0x81 covers 2 of 4 pixels and the file stops.
    const char* const kTgaData = "[error] tqTga_ReadData";
    // The good image has 3 x 2 x 3 = 18 bytes without padding, so a caller's 17 is refused, as is
    // 18 once the width is 4 and the header means 24. Cutting 6 bytes removes as much as the
    // padding of both rows.
    const char* const kBmpData = "[error] tqBmp_ReadData";
    // An 8 x 8 image has four levels, so a mip count of 5 is one too many. At 4096 x 4096 the four
    // levels need 8388608 + 2097152 + 524288 + 131072 = 11141120 bytes, the number in the log
    // line.
    const char* const kDdsHeader = "[error] tqDxt_ReadHeader";
    const char* const kLoad = "[error] tqStrings_Load";
    // The entry's offset field begins 16 bytes before the end of the file, and the last byte
    // belongs to the magic.
    const char* const kArchiveExt = "[error] tqCore_GetResourceExt";
    // The first entry's number follows at +4 and its length at +8. With a text of one byte that
    // entry ends at +13, where the second number starts.
    const size_t kCount = 529;  // offset of the string count
    std::vector<Row> rows = {
        // TGA: the image type at 2, bits per pixel at 16, descriptor at 17.
        {"tga colour-mapped (type 1)", kTga, Changed(f.tga, 2, 1, 1), kTgaData, "!invalid image type=1\n"},
        {"tga colour-mapped run-length (type 9)", kTga, Changed(f.rle, 2, 9, 1), kTgaData, "!invalid image type=9\n"},
        {"tga with 4 alpha bits", kTga, tqFixture_Tga(2, 1, 1, 32, 4, {1, 2, 3, 4}), kTgaData,
         "!invalid alphadepth=4\n"},
        {"tga of 4 bits per pixel", kTga, Changed(f.tga, 16, 4, 1), kTgaData, "!invalid bits per pixel=4\n"},
        {"tga header cut short", kTga, Prefix(f.tga, 10), "[error] tqTga_ReadHeader", "!fread\n"},
        {"tga pixels cut short", kTga, Cut(f.tga, 1), kTgaData, "!fread\n"},
        {"tga identification field past the end", kTga, Changed(f.tga, 0, 200, 1), kTgaData, "!fread\n"},
        {"tga image larger than the caller's buffer", kTga, f.tga, kTgaData, "!image of 12 bytes does not fit 11 bytes\n", 11},
        {"tga run packet past the image", kTga, tqFixture_Tga(10, 4, 1, 24, 0, {0x84, 1, 2, 3}), kTgaData,
         "!run-length packet runs past the image\n"},
        {"tga raw packet past the image", kTga, tqFixture_Tga(10, 2, 1, 24, 0, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         kTgaData, "!run-length packet runs past the image\n"},
        {"tga last packet past the image", kTga,
         tqFixture_Tga(10, 3, 1, 24, 0, {0x81, 1, 2, 3, 0x81, 4, 5, 6}), kTgaData,
         "!run-length packet runs past the image\n"},
        {"tga run-length packets end early", kTga, Changed(f.rle, 18, 0x81, 1), kTgaData, "!fread\n"},
        {"tga run pixel cut short", kTga, Cut(f.rle, 1), kTgaData, "!fread\n"},

        // BMP: data offset at 10, width 18, height 22, bits per pixel 28, compression 30.
        {"bmp byte count differs from the header", kBmp, f.bmp, kBmpData, "!byte count mismatch\n", 17},
        {"bmp width disagrees with the caller", kBmp, Changed(f.bmp, 18, 4), kBmpData, "!byte count mismatch\n", 18},
        {"bmp width x height x bytes overflows", kBmp,
         Changed(Changed(Changed(f.bmp, 18, 0x7fffffff), 22, 0x7fffffff), 28, 32, 2), kBmpData,
         "!byte count mismatch\n", 16},
        {"bmp negative width and height", kBmp, Changed(Changed(f.bmp, 18, (uint32_t)-3), 22, (uint32_t)-2), kBmpData,
         "!invalid size -3 x -2\n"},
        {"bmp of 16 bits per pixel", kBmp, Changed(f.bmp, 28, 16, 2), kBmpData, "!unsupported bits per pixel=16\n"},
        {"bmp run-length compressed", kBmp, Changed(f.bmp, 30, 1), kBmpData,
         "!compressed bmp not supported (compression=1)\n"},
        {"bmp data offset inside the headers", kBmp, Changed(f.bmp, 10, 20), kBmpData, "!data offset 20 inside the headers\n"},
        {"bmp data offset past the end", kBmp, Changed(f.bmp, 10, 0x7fffffff), kBmpData,
         "!pixel data past the end of the file\n"},
        {"bmp pixels cut short", kBmp, Cut(f.bmp, 1), kBmpData, "!pixel data past the end of the file\n"},
        {"bmp rows without their padding", kBmp, Cut(f.bmp, 6), kBmpData, "!pixel data past the end of the file\n"},
        {"bmp header cut short", kBmp, Prefix(f.bmp, 40), "[error] tqBmp_ReadHeader", "!fread\n"},

        // DDS: height at 12, width at 16, mip count at 28 (after the magic).
        {"dds magic wrong", kDds, Changed(f.dds, 2, 'X', 1), kDdsHeader, "!header not dds\n"},
        {"dds shorter than its magic", kDds, Prefix(f.dds, 2), kDdsHeader, "!header not dds\n"},
        {"dds header cut short", kDds, Prefix(f.dds, 64), kDdsHeader, "!fread\n"},
        {"dds mip count 2^32 - 1", kDds, Changed(f.dds, 28, 0xffffffffu), kDdsHeader, "!invalid mip map count=4294967295\n"},
        {"dds mip count above the chain", kDds, Changed(f.dds, 28, 5), kDdsHeader, "!invalid mip map count=5\n"},
        {"dds width 2^32 - 1", kDds, Changed(f.dds, 16, 0xffffffffu), kDdsHeader, "!invalid size 4294967295 x 8\n"},
        {"dds data cut short", kDds, Cut(f.dds, 1), kDdsHeader, "!image data of 56 bytes runs past the end of the file\n"},
        {"dds levels larger than the file", kDds, Changed(Changed(f.dds, 12, 4096), 16, 4096), kDdsHeader,
         "!image data of 11141120 bytes runs past the end of the file\n"},

        // String table: count at 529, then number, length, text.
        {"strings first byte not S", kStrings, Changed(f.strings, 0, 'T', 1), "tqStrings_Load", "!Failed to find 'S'\n"},
        {"strings empty file", kStrings, {}, "tqStrings_Load", "!Failed to find 'S'\n"},
        {"strings header cut short", kStrings, Prefix(f.strings, 300), kLoad, "!header cut short\n"},
        {"strings count larger than the file", kStrings, Changed(f.strings, kCount, 1000), kLoad,
         "!1000 strings cannot fit the 19 bytes left\n"},
        {"strings count 2^32 - 1", kStrings, Changed(f.strings, kCount, 0xffffffffu), kLoad,
         "!4294967295 strings cannot fit the 19 bytes left\n"},
        {"strings entry longer than the file", kStrings, Changed(f.strings, kCount + 8, 1000), kLoad,
         "!String 1 of 1000 bytes runs past the end of the file\n"},
        {"strings length 2^32 - 1", kStrings, Changed(f.strings, kCount + 8, 0xffffffffu), kLoad,
         "!String 1 of 4294967295 bytes runs past the end of the file\n"},
        {"strings number 0", kStrings, Changed(f.strings, kCount + 4, 0), kLoad, "!Index 0 is out of range\n"},
        {"strings number 600", kStrings, Changed(f.strings, kCount + 13, 600), kLoad, "!Index 600 is out of range\n"},
        {"strings number negative", kStrings, Changed(f.strings, kCount + 4, (uint32_t)-5), kLoad,
         "!Index -5 is out of range\n"},
        {"strings entry header cut short", kStrings, Cut(f.twoStrings, 5), kLoad, "!fread\n"},

        // Archive trailer and directory.
        {"archive count pointing before the file", kArchive,
         tqTest_BuildArchive({'E', 'L', 'F'}, {{"Export.bin", {1, 2, 3, 4}}}, 1000), kArchiveExt,
         "!directory count 1000 too large for the file\n"},
        {"archive offset past the end", kArchive, Changed(f.archive, f.archive.size() - 16, 0x7fffffff), kArchiveExt,
         "!resource 'Export.bin' lies outside the file\n"},
        {"archive magic missing", kArchive, Changed(f.archive, f.archive.size() - 1, 'X', 1), kArchiveExt,
         "header not TQRS\n"},
    };
    return rows;
}

}  // namespace

TEST(Hostile, EveryReaderRefusesDamagedFiles) {
    tqTestEnv env;
    tqLogCapture capture;
    Fixtures f;
    // The unchanged fixtures are good, so each row fails for its one changed field.
    const Row good[] = {
        {"tga", kTga, f.tga, nullptr, nullptr},         {"rle", kTga, f.rle, nullptr, nullptr},
        {"bmp", kBmp, f.bmp, nullptr, nullptr},         {"dds", kDds, f.dds, nullptr, nullptr},
        {"strings", kStrings, f.strings, nullptr, nullptr}, {"two strings", kStrings, f.twoStrings, nullptr, nullptr},
        {"archive", kArchive, f.archive, nullptr, nullptr},
    };
    for (const Row& row : good) {
        // Drops earlier output, so that a failure prints just this row's log.
        capture.Clear();
        EXPECT_EQ(1, RunReader(row)) << row.pstrWhat << "\n" << capture.All();
    }
    for (const Row& row : HostileRows(f)) {
        capture.Clear();
        // Compared with the count before the row and not with 0, so a block left by one row is not
        // blamed on the next.
        long long iAllocated = env.Allocated();
        EXPECT_EQ(0, RunReader(row)) << row.pstrWhat;
        // A return of 0 is not enough: the row must be refused by the expected check, not by
        // another one that happens to come first.
        EXPECT_TRUE(capture.Has(row.pstrName, row.pstrLine))
            << row.pstrWhat << ": expected " << row.pstrName << ": " << row.pstrLine << "got:\n" << capture.All();
        EXPECT_EQ(iAllocated, env.Allocated()) << row.pstrWhat << " left blocks allocated";
    }
}

TEST(Hostile, EveryByteChangedInTurn) {
    // A small deterministic fuzz: each byte of each good fixture set to 0, 0x7f, 0x80 and 0xff in
    // turn and run through its own reader. Results vary; nothing may crash or leak.
    tqTestEnv env;
    tqCore_SetLogPath("");  // thousands of refusals; the log would only slow this down
    Fixtures f;
    struct Target {
        tqByteList bytes;
        int (*pfnFuzz)(const unsigned char*, size_t);
        // Start of the byte loop. The archive leaves everything before its last 528 bytes
        // unchanged there, while the loop over lengths still starts from nothing.
        size_t iFrom;  // first byte changed
    } targets[] = {
        {f.tga, tqTga_FuzzOne, 0},         {f.rle, tqTga_FuzzOne, 0},
        {f.bmp, tqBmp_FuzzOne, 0},         {f.dds, tqDxt_FuzzOne, 0},
        {f.strings, tqStrings_FuzzOne, 0}, {f.archive, tqArchive_FuzzOne, f.archive.size() - 528},
    };
    // In the top byte of a 32-bit field, 0x7f gives a very large positive number and 0x80 sets the
    // sign bit. In a low byte the same values make moderate changes.
    const unsigned char kValues[] = {0x00, 0x7f, 0x80, 0xff};
    int nRuns = 0;
    for (const Target& t : targets) {
        for (size_t i = t.iFrom; i < t.bytes.size(); i++) {
            for (unsigned char v : kValues) {
                // A fresh copy per run, so that one byte differs at most and changes do not add
                // up.
                tqByteList bytes = t.bytes;
                bytes[i] = v;
                t.pfnFuzz(bytes.data(), bytes.size());
                // Checked after each run, so the message names the byte and value that left a
                // block behind.
                ASSERT_EQ(0, env.Allocated()) << "byte " << i << " = " << (int)v;
                nRuns++;
            }
        }
        // Every length from nothing to the whole file.
        for (size_t n = 0; n < t.bytes.size(); n++) t.pfnFuzz(t.bytes.data(), n);
    }
    // The string table alone has 552 bytes and so gives 2208 runs. The bound merely shows that the
    // loops were not empty.
    EXPECT_GT(nRuns, 1000);
}

TEST(Hostile, ReplayToolRunsSavedInputs) {
    tqTestEnv env;
    Fixtures f;
    const std::string strTool = std::string(TQ_BINARY_DIR) + "/tests/fuzz/tq_fuzz_replay";
    std::vector<std::string> paths;
    // Just the bytes of the rows are used here; the expected log lines and byte counts play no
    // part.
    for (const Row& row : HostileRows(f)) {
        // The name is formed before the path is added, so the files are numbered from input0.
        paths.push_back(env.Dir().File(("input" + std::to_string(paths.size())).c_str()));
        ASSERT_TRUE(tqTest_WriteFile(paths.back(), row.bytes));
    }
    // These pointers refer to the text inside strTool and paths. The list is filled after the last
    // path has been added, because a growing vector may move its strings and leave the pointers
    // dangling.
    std::vector<const char*> argv = {strTool.c_str()};
    for (const std::string& s : paths) argv.push_back(s.c_str());
    // The null marks the end of the argument list, since the process record is given no count.
    argv.push_back(nullptr);
    std::string strOut = env.Dir().File("replay.txt");
    // Sets the fields not assigned below to zero or null.
    tqProcess replay = {};
    replay.ppArguments = argv.data();
    replay.iOutput = TQ_PROCESS_CAPTURE;
    replay.pstrCapturePath = strOut.c_str();
    // Refused inputs are a normal outcome for the tool, so the exit code is 0 although the files
    // are damaged.
    EXPECT_EQ(0, tqProcess_Run(&replay));
    // One line per input and reader.
    tqByteList out = tqTest_ReadFile(strOut);
    size_t nLines = 0;
    for (unsigned char c : out) nLines += c == '\n';
    // Fourteen targets: the eight readers, the gallery and the five light files.
    EXPECT_EQ(14 * paths.size(), nLines) << "one line per input and target";

    const char* const apUsage[] = {strTool.c_str(), "--reader", "gif", "x", nullptr};
    tqProcess usage = {};
    usage.ppArguments = apUsage;
    usage.iErrors = TQ_PROCESS_DISCARD;
    // An unknown reader name is a usage error with its own exit code, 2; the error output is
    // discarded to keep the test log short.
    EXPECT_EQ(2, tqProcess_Run(&usage));
}
