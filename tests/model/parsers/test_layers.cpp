/*
 * Writes layer records into a temporary file, loads them through the layer list and checks paging,
 * visibility and the handling of bad input. The tests share the global list behind pLayers, which
 * the fixture sets up with 12 slots per page before each test and shuts down after it. A load
 * replaces the list left by the one before, so a single test can load several times.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/layers.h"
#include "core/bytes.h"
#include "tests/support/test_support.h"

namespace {

// Layer records as the model file stores them.
std::vector<unsigned char> LayerBytes(int nLayers, int bVisible, const char* pstrPrefix = "Layer") {
    // The buffer starts zeroed, so whatever a short name leaves free stays zero. No layers give an
    // empty buffer.
    std::vector<unsigned char> bytes((size_t)nLayers * TQ_MODEL_LAYER_SIZE, 0);
    for (int i = 0; i < nLayers; i++) {
        unsigned char* p = &bytes[(size_t)i * TQ_MODEL_LAYER_SIZE];
        tqLe_PutU32(p, (uint32_t)i);
        tqLe_PutU32(p + 4, (uint32_t)bVisible);
        tqLe_PutU16(p + 8, 7);
        snprintf((char*)p + 10, TQ_MODEL_LAYER_NAME_SIZE, "%s %d", pstrPrefix, i);
    }
    return bytes;
}

// Loads the bytes through a real stream, as the model loader hands it over.
int LoadFromBytes(const tqTempDir& dir, const std::vector<unsigned char>& bytes, int iCount) {
    std::string strPath = dir.File("layers.bin");
    EXPECT_TRUE(tqTest_WriteFile(strPath, bytes));
    FILE* pFile = fopen(strPath.c_str(), "rb");
    // iCount is separate from the bytes, so a test can ask for more layers than the stream holds.
    // The stream stays the caller's to close.
    int iResult = tqLayers_Load(pFile, iCount);
    fclose(pFile);
    return iResult;
}

// env is a member, so it is built before SetUp and destroyed after TearDown; the layer list is
// released while it still exists.
struct LayersFixture : ::testing::Test {
    tqTestEnv env;
    void SetUp() override { ASSERT_EQ(1, tqLayers_Init(12)); }
    void TearDown() override { tqLayers_Shutdown(); }
};

}  // namespace

TEST_F(LayersFixture, PagesFollowTheLayerCount) {
    struct Case {
        int nLayers, nPages, nOnLastPage;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {12, 1, 12}, {13, 2, 1}, {19, 2, 7}, {24, 2, 12}, {25, 3, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(1, LoadFromBytes(env.Dir(), LayerBytes(c.nLayers, 1), c.nLayers)) << c.nLayers;
        EXPECT_EQ(c.nPages, pLayers->nPages) << c.nLayers;
        EXPECT_EQ(0, pLayers->iPage);
        // One call more than there are pages to move forward, so the last one meets the limit.
        for (int i = 0; i < c.nPages; i++) tqLayers_NextPage();
        EXPECT_EQ(c.nPages - 1, pLayers->iPage) << "next page stops at the last";
        tqLayer** ppSlots = tqLayers_GetInterfaceLayers();
        int nNamed = 0;
        // Slots past the last layer must have an empty name.
        for (int i = 0; i < tqLayers_GetPerPage(); i++) nNamed += ppSlots[i]->szName[0] != 0;
        EXPECT_EQ(c.nOnLastPage, nNamed) << c.nLayers;
        for (int i = 0; i < c.nPages + 1; i++) tqLayers_PrevPage();
        EXPECT_EQ(0, pLayers->iPage) << "previous page stops at the first";
        // ppSlots was taken on the last page, so paging back has to refill that same array.
        EXPECT_STREQ(c.nLayers ? "Layer 0" : "", ppSlots[0]->szName);
    }
}

TEST_F(LayersFixture, LoadingShowsEveryLayerAndKeepsTheSlots) {
    tqLayer** ppSlots = tqLayers_GetInterfaceLayers();
    // The records are stored as hidden, so the visible state expected below comes from the load
    // and not from the file.
    ASSERT_EQ(1, LoadFromBytes(env.Dir(), LayerBytes(3, 0), 3));
    EXPECT_EQ(ppSlots, tqLayers_GetInterfaceLayers()) << "the interface keeps its slot array";
    for (int i = 0; i < 3; i++) {
        tqLayer* pLayer = tqLayers_GetLayer(i);
        ASSERT_NE(nullptr, pLayer);
        EXPECT_EQ(1, pLayer->bVisible);
        EXPECT_EQ(i, pLayer->iIndex);
        EXPECT_EQ(7, pLayer->usFlags);
        EXPECT_EQ(1, tqLayers_IsVisible(i));
    }
    // The flag is written directly, and tqLayers_IsVisible must follow it without a refresh.
    pLayers->pLayers[1].bVisible = 0;
    EXPECT_EQ(0, tqLayers_IsVisible(1));
}

TEST_F(LayersFixture, RefusalsAndDamagedRecords) {
    tqLogCapture capture;
    // The fixture has already called it once, so this second call must be refused and leave the
    // list usable.
    EXPECT_EQ(0, tqLayers_Init(12));
    EXPECT_TRUE(capture.Has("[error] tqLayers_Init", "Already initialized\n"));

    ASSERT_EQ(1, LoadFromBytes(env.Dir(), LayerBytes(2, 1), 2));
    EXPECT_EQ(nullptr, tqLayers_GetLayer(2));
    EXPECT_TRUE(capture.Has("[error] tqLayers_GetLayer", "Layer index 2 is out of range\n"));
    EXPECT_EQ(nullptr, tqLayers_GetLayer(-1));
    EXPECT_EQ(0, tqLayers_IsVisible(-1));

    // A name that fills its field without a terminating zero is cut at the field's end.
    std::vector<unsigned char> bytes = LayerBytes(1, 1);
    // The name starts at byte 10 of the record.
    memset(&bytes[10], 'A', TQ_MODEL_LAYER_NAME_SIZE);
    ASSERT_EQ(1, LoadFromBytes(env.Dir(), bytes, 1));
    EXPECT_EQ((size_t)TQ_MODEL_LAYER_NAME_SIZE - 1, strlen(tqLayers_GetLayer(0)->szName));

    // A stream shorter than the count leaves no layer.
    capture.Clear();
    // Two records are read before the third fails, and those two must be dropped as well.
    EXPECT_EQ(0, LoadFromBytes(env.Dir(), LayerBytes(2, 1), 3));
    EXPECT_TRUE(capture.Has("[error] tqLayers_Load", "!fread : layer 2\n"));
    EXPECT_EQ(0, pLayers->nLayers);
    EXPECT_EQ(nullptr, tqLayers_GetLayer(0));

    EXPECT_EQ(0, tqLayers_Load(nullptr, 1));
    EXPECT_TRUE(capture.Has("[error] tqLayers_Load", "!f\n"));
    // The stream is null here too, so the count has to be refused before the stream matters.
    EXPECT_EQ(0, tqLayers_Load(nullptr, -1));
    EXPECT_TRUE(capture.Has("[error] tqLayers_Load", "Invalid layer count -1\n"));
}
