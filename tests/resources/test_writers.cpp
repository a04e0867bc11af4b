// The resource writers (string table, TGA, BMP) on a full disk and on content they refuse once
// the file is open: the failure is reported and the old file survives byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/string_table.h"
#include "tests/support/test_support.h"

// Every case writes a good file, then lets a second write to the same path fail, and expects the
// first file unchanged. The lambdas hold references to the locals here, which outlive the loop.
TEST(Writers, FailedWriteKeepsTheOldFile) {
    tqStringsFileHeader header = {};
    strcpy(header.szFontName, "Arial");
    const tqStringsFileEntry good[] = {{1, "Open", -1}, {2, "Save", -1}};
    const tqStringsFileEntry outside[] = {{1, "Open", -1}, {600, "past the table", -1}};
    // The two fills differ, so even a partial overwrite by the failing call changes the bytes.
    std::vector<unsigned char> pixels(16 * 16 * 4, 0x5a), others(16 * 16 * 4, 0xa5);
    typedef std::function<int(const char*)> Write;
    // The full-disk outputs are all well over 100 bytes; the BMP alone takes 54 + 768. The refused
    // TGA is wider than the format's 16-bit width field can hold, and its 280000 bytes would run
    // far past the 1024 in the buffer, so the refusal must come before any pixel is read.
    struct Case {
        const char* pstrName;
        Write old, failing;
        long long iLimit;       // the full disk; negative for room enough
        const char* pstrError;  // a line that must be logged
    } cases[] = {
        {"string table, full disk", [&](const char* p) { return tqStrings_WriteBin(p, &header, good, 2); },
         [&](const char* p) { return tqStrings_WriteBin(p, &header, good, 1); }, 100, "No space left on device"},
        {"string table, number past the table", [&](const char* p) { return tqStrings_WriteBin(p, &header, good, 2); },
         [&](const char* p) { return tqStrings_WriteBin(p, &header, outside, 2); }, -1, "!Index 600 is out of range"},
        {"TGA, full disk", [&](const char* p) { return tqTga_Write(p, 16, 16, 4, pixels.data()); },
         [&](const char* p) { return tqTga_Write(p, 16, 16, 4, others.data()); }, 100, "No space left on device"},
        {"TGA, size it refuses", [&](const char* p) { return tqTga_Write(p, 16, 16, 4, pixels.data()); },
         [&](const char* p) { return tqTga_Write(p, 70000, 1, 4, others.data()); }, -1, "!invalid image 70000"},
        {"BMP, full disk", [&](const char* p) { return tqBmp_Write(p, 16, 16, 3, pixels.data()); },
         [&](const char* p) { return tqBmp_Write(p, 16, 16, 3, others.data()); }, 100, "No space left on device"},
    };
    for (const Case& c : cases) {
        // A fresh environment per case keeps files of earlier cases out of the folder listing.
        tqTestEnv env;
        std::string strPath = env.Dir().File("target");
        ASSERT_EQ(1, c.old(strPath.c_str())) << c.pstrName;
        std::vector<unsigned char> old = tqTest_ReadFile(strPath);
        ASSERT_FALSE(old.empty()) << c.pstrName;
        // Capturing starts after the good write, so the error line has to come from the failing
        // one.
        tqLogCapture capture;
        {
            // The limit covers the failing call alone and is lifted before the file is read back.
            tqFullDiskScope full(c.iLimit);
            EXPECT_EQ(0, c.failing(strPath.c_str())) << c.pstrName;
        }
        EXPECT_TRUE(capture.Contains(c.pstrError)) << c.pstrName << "\n" << capture.All();
        EXPECT_EQ(old, tqTest_ReadFile(strPath)) << c.pstrName;
        // The exact listing also catches a temporary file left behind by the failed write.
        EXPECT_EQ(std::vector<std::string>({"Amb2_Log.txt", "target"}), tqTest_FolderNames(env.Dir().Path()))
            << c.pstrName;
    }
}
