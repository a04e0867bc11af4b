#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

TEST(Mem, BlockLayoutLabelsAlignmentAndTotals) {
    tqTestEnv env;
    struct Case {
        const char* pstrLabel;
        size_t iSize;
        const char* pstrStored;
    } cases[] = {
        {"pEngine", 100, "pEngine"},
        {nullptr, 3, ""},
        {"pWorld->ppTextures_with_a_label_longer_than_32", 1, "pWorld->ppTextures_with_a_label_"},
        {"x", 0, "x"},
    };
    int iTotal = 0;
    const int nCases = (int)(sizeof(cases) / sizeof(cases[0]));
    // Every case from tqMem_Alloc, then from tqMem_AllocUncleared.
    for (int r = 0; r < 2 * nCases; r++) {
        const Case& c = cases[r % nCases];
        const int bCleared = r < nCases;
        // The heap hands an uncleared block the bytes of one just released, with a longer label
        // and scribbled-over data: a header field left as it was shows.
        void* pDirty = tqMem_Alloc(c.iSize + 32, "pDirtyBlockWithALongLabel_xxxxxxxx");
        ASSERT_NE(nullptr, pDirty);
        memset(pDirty, 0xa5, c.iSize + 32);
        tqMem_Free(pDirty);
        unsigned char* p = (unsigned char*)(bCleared ? tqMem_Alloc(c.iSize, c.pstrLabel)
                                                     : tqMem_AllocUncleared(c.iSize, c.pstrLabel));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, (uintptr_t)p % 16) << "user data is 16-byte aligned";
        EXPECT_EQ(0x74, p[-1]);
        EXPECT_EQ(strlen(c.pstrStored), (size_t)p[-6]);
        EXPECT_EQ(c.iSize, (size_t)(p[-5] | p[-4] << 8 | p[-3] << 16 | p[-2] << 24));
        EXPECT_STREQ(c.pstrStored, tqMem_GetLabel(p));
        for (size_t i = 0; bCleared && i < c.iSize; i++) ASSERT_EQ(0, p[i]) << "zero-filled";
        iTotal += (int)c.iSize;
        EXPECT_EQ(iTotal, env.Allocated());
        EXPECT_EQ(1, tqMem_Free(p));
        iTotal -= (int)c.iSize;
    }
    void* pBig = tqMem_Alloc(1234567, "pBig");
    EXPECT_STREQ("1 234 567", tqMem_GetRamUsageText());
    tqMem_Free(pBig);
    EXPECT_STREQ("0", tqMem_GetRamUsageText());
}

// Two blocks just under the per-block limit take the total past what 32 bits hold; calloc
// hands out untouched pages, so this costs address space, not memory.
TEST(Mem, TotalCountsPastTwoGibibytes) {
    tqTestEnv env;
    // Twice this is 3 221 225 472, above the 2 147 483 647 that a signed 32-bit total could reach,
    // so the sum has to be kept in a wider type.
    const size_t iBlock = 0x60000000;  // 1.5 GiB
    void* pA = tqMem_Alloc(iBlock, "pA");
    void* pB = tqMem_Alloc(iBlock, "pB");
    ASSERT_NE(nullptr, pA);
    ASSERT_NE(nullptr, pB);
    EXPECT_EQ(2 * (long long)iBlock, env.Allocated());
    EXPECT_STREQ("3 221 225 472", tqMem_GetRamUsageText());
    tqMem_Free(pA);
    EXPECT_EQ((long long)iBlock, env.Allocated());
    tqMem_Free(pB);
    EXPECT_EQ(0, env.Allocated());
}

TEST(Mem, FreeRefusesForeignPointersAndNull) {
    tqTestEnv env;
    tqLogCapture capture;
    EXPECT_EQ(0, tqMem_Free(nullptr));
    EXPECT_TRUE(capture.Lines().empty());
    // Pointing 8 bytes into the array keeps the bytes looked at before the pointer inside the
    // array. They are zero, so the marker 0x74 is missing and the block is refused with a message;
    // null is refused silently.
    unsigned char acForeign[16] = {0};
    EXPECT_EQ(0, tqMem_Free(acForeign + 8));
    EXPECT_TRUE(capture.Has("tqMem_ExtractChunkFromPointer", "invalid chunk\n"));
}

namespace {
// The labels tqMem_List(0) prints, in the order it prints them.
std::vector<std::string> ListedLabels() {
    tqLogCapture capture;
    tqMem_List(0);
    std::vector<std::string> labels;
    for (const tqCapturedLine& line : capture.Lines()) {
        const std::string& m = line.strMessage;
        // Entries start with a quote, which tells them from the title and total lines. For "'a' :
        // 16" the closing quote is at index 2, so one character is taken from index 1.
        if (line.strName == "tqMem_List" && m[0] == '\'') labels.push_back(m.substr(1, m.find('\'', 1) - 1));
    }
    return labels;
}
}  // namespace

TEST(Mem, ReleasesUnlinkFromTheTrackListInAnyOrder) {
    tqTestEnv env;
    // Counts are compared with this starting value, so blocks already tracked by the environment
    // would not disturb them.
    const int nStart = tqMem_CountTracked();
    void* p[5];
    const char* apstrLabels[5] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; i++) p[i] = tqMem_Alloc(16, apstrLabels[i]);
    EXPECT_EQ(nStart + 5, tqMem_CountTracked());
    // The oldest, one in the middle and the newest: each end and the inside of the list.
    tqMem_Free(p[0]);
    tqMem_Free(p[2]);
    tqMem_Free(p[4]);
    EXPECT_EQ(nStart + 2, tqMem_CountTracked());
    // The newest block, "e", has just been released, so this allocation only lands behind "d" if
    // the end of the list was moved back properly.
    void* pF = tqMem_Alloc(16, "f");
    std::vector<std::string> expected = {"b", "d", "f"};
    EXPECT_EQ(expected, ListedLabels()) << "allocation order survives the releases";
    tqMem_Free(p[1]);
    tqMem_Free(pF);
    tqMem_Free(p[3]);
    EXPECT_EQ(nStart, tqMem_CountTracked());
    EXPECT_TRUE(ListedLabels().empty());

    // A load releases what it made many times over; the list must not keep a trace of that.
    for (int i = 0; i < 1000; i++) tqMem_Free(tqMem_Alloc((size_t)i, "pScratch"));
    EXPECT_EQ(nStart, tqMem_CountTracked());
}

TEST(Mem, TempBufferSizes) {
    tqTestEnv env;
    // A size of 0 asks for the whole buffer, whose last byte is written below; one byte more than
    // the whole gives null.
    unsigned char* pWhole = (unsigned char*)tqMem_GetTempBuffer(0, 0);
    ASSERT_NE(nullptr, pWhole);
    EXPECT_EQ(16777216, g_pMem->iTempBufferSize);
    pWhole[16777215] = 7;
    EXPECT_EQ(nullptr, tqMem_GetTempBuffer(16777217, 0));
    memset(pWhole, 9, 64);
    // The same memory is handed out again, so a later request shares it with an earlier one. The
    // second argument 1 clears just the 32 bytes asked for: byte 31 becomes 0 and byte 32 keeps
    // its 9.
    EXPECT_EQ(pWhole, tqMem_GetTempBuffer(32, 1));
    EXPECT_EQ(0, pWhole[31]);
    EXPECT_EQ(9, pWhole[32]);
}

TEST(Mem, ShutdownReportsLeaksWithTheTrackList) {
    tqTestEnv env;
    tqLogCapture capture;
    void* pLeaky = tqMem_Alloc(1500, "pLeaky");
    void* pSmall = tqMem_Alloc(10, "pSmall");
    // The limit filters the entries but not the usage line: 1500 + 10 gives 1 510 bytes in use,
    // while the listed sum covers only the 1500-byte block.
    EXPECT_EQ(1, tqMem_List(100));
    EXPECT_TRUE(capture.Has("tqMem_List", "RAM usage 1 510 bytes\n"));
    EXPECT_TRUE(capture.Has("tqMem_List", "Listing allocations > 100 bytes\n"));
    EXPECT_TRUE(capture.Has("tqMem_List", "'pLeaky' : 1500\n"));
    EXPECT_FALSE(capture.Has("tqMem_List", "'pSmall' : 10\n"));
    EXPECT_TRUE(capture.Has("tqMem_List", "Listed 1 500 bytes\n"));
    tqMem_Free(pLeaky);
    capture.Clear();

    // The label sits at the start of the heap block: keep it to release the leak afterwards.
    void* pSmallBlock = (void*)tqMem_GetLabel(pSmall);
    tqMem_Shutdown();
    EXPECT_TRUE(capture.Has("tqMem_Shutdown", "Shutting down\n"));
    EXPECT_TRUE(capture.Has("tqMem_Shutdown", "Freeing 16 777 216 bytes used by temp buffer\n"));
    EXPECT_TRUE(capture.Has("tqMem_Shutdown", "Leaking 10 bytes\n"));
    EXPECT_TRUE(capture.Has("tqMem_List", "Listing all allocations\n"));
    EXPECT_TRUE(capture.Has("tqMem_List", "'pSmall' : 10\n"));
    EXPECT_TRUE(capture.Has("tqMem_Shutdown", "Freeing track list\n"));
    // Shutdown reports the leaked block but does not release it, so the test hands it back to the
    // heap itself.
    free(pSmallBlock);
    // The environment takes down a manager of its own.
    ASSERT_EQ(1, TqMem_Init(1));
}

TEST(Mem, NoManagerNoBlocks) {
    // No tqTestEnv is created here, so no manager is running and both calls must return null.
    EXPECT_EQ(nullptr, tqMem_Alloc(8, "p"));
    EXPECT_EQ(nullptr, tqMem_GetTempBuffer(0, 0));
}
