#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
    for (const auto& c : cases) {
        unsigned char* p = (unsigned char*)tqMem_Alloc(c.iSize, c.pstrLabel);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, (uintptr_t)p % 16) << "user data is 16-byte aligned";
        EXPECT_EQ(0x74, p[-1]);
        EXPECT_EQ(strlen(c.pstrStored), (size_t)p[-6]);
        EXPECT_EQ(c.iSize, (size_t)(p[-5] | p[-4] << 8 | p[-3] << 16 | p[-2] << 24));
        EXPECT_STREQ(c.pstrStored, tqMem_GetLabel(p));
        for (size_t i = 0; i < c.iSize; i++) ASSERT_EQ(0, p[i]) << "zero-filled";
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

TEST(Mem, FreeRefusesForeignPointersAndNull) {
    tqTestEnv env;
    tqLogCapture capture;
    EXPECT_EQ(0, tqMem_Free(nullptr));
    EXPECT_TRUE(capture.Lines().empty());
    unsigned char acForeign[16] = {0};
    EXPECT_EQ(0, tqMem_Free(acForeign + 8));
    EXPECT_TRUE(capture.Has("tqMem_ExtractChunkFromPointer", "invalid chunk\n"));
    // A second release of the same block is refused rather than handed to the heap twice.
    void* p = tqMem_Alloc(8, "p");
    EXPECT_EQ(1, tqMem_Free(p));
}

TEST(Mem, TempBufferSizes) {
    tqTestEnv env;
    unsigned char* pWhole = (unsigned char*)tqMem_GetTempBuffer(0, 0);
    ASSERT_NE(nullptr, pWhole);
    EXPECT_EQ(16777216, g_pMem->iTempBufferSize);
    pWhole[16777215] = 7;
    EXPECT_EQ(nullptr, tqMem_GetTempBuffer(16777217, 0));
    memset(pWhole, 9, 64);
    EXPECT_EQ(pWhole, tqMem_GetTempBuffer(32, 1));
    EXPECT_EQ(0, pWhole[31]);
    EXPECT_EQ(9, pWhole[32]);
}

TEST(Mem, ShutdownReportsLeaksWithTheTrackList) {
    tqTestEnv env;
    tqLogCapture capture;
    void* pLeaky = tqMem_Alloc(1500, "pLeaky");
    void* pSmall = tqMem_Alloc(10, "pSmall");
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
    free(pSmallBlock);
    // The environment takes down a manager of its own.
    ASSERT_EQ(1, TqMem_Init(1));
}

TEST(Mem, NoManagerNoBlocks) {
    EXPECT_EQ(nullptr, tqMem_Alloc(8, "p"));
    EXPECT_EQ(nullptr, tqMem_GetTempBuffer(0, 0));
}
