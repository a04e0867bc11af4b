// The light computation on the real driver: measured light of the sample building (corners,
// floors under furniture, the foot of the stair against open floor), surfaces at full light
// left unsampled, a stop in the middle of a surface, a resumed run, the view-only run, the
// batched views against the one-sample path, the progress texts, and a CPU rasteriser of the
// same view and colouring rule as the oracle on tiny scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/sample_building.h"
#include "core/containers.h"
#include "core/log.h"
#include "lighting/light.h"
#include "lighting/light_compute.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/sample_draw.h"
#include "render/world_render.h"
#include "resources/string_table.h"
#include "tests/engine/viewer_fixture.h"
#include "tests/render/render_fixture.h"

namespace {

const char* const kLightFiles[5] = {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"};

// The order is the key between lists: group, then render array, then list node. AllTexels walks
// this same list, so entry k there is the texels of entry k here, as long as the same model stays
// loaded. Render arrays without a surface array hold no lightmaps and are passed over.
std::vector<tqLightmap*> Lightmaps() {
    std::vector<tqLightmap*> out;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) out.push_back((tqLightmap*)p->pItem);
        }
    }
    return out;
}

// One byte per texel, row after row, width times height in all. A failed read marks the test as
// failed but still returns a buffer of full size, so indexing into it stays in range.
std::vector<unsigned char> Texels(const tqLightmap* m) {
    std::vector<unsigned char> out((size_t)m->iWidth * m->iHeight);
    EXPECT_EQ(1, tqWorld_ReadLightmapTexels(m, out.data()));
    return out;
}

// Every lightmap's texels, in list order.
std::vector<std::vector<unsigned char>> AllTexels() {
    std::vector<std::vector<unsigned char>> out;
    for (tqLightmap* m : Lightmaps()) out.push_back(Texels(m));
    return out;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int g_iStopAfter = -1;  // the abort callback answers yes at this call (counted down)
// With 3 stored, the calls answer 0, 0, 0, 1. The post-decrement then leaves -1 and the first test
// keeps the answer at 0, so there is one yes per value stored.
int StopAfter() { return g_iStopAfter >= 0 && g_iStopAfter-- == 0; }
int g_nAborts = 0;
// Counts the question before answering it, so the call that answers yes is in the total too.
int CountAbort() {
    g_nAborts++;
    return StopAfter();
}
int g_nRedraws = 0;
void CountRedraw() { g_nRedraws++; }

// Fixture for the light tests: the callbacks are plain functions and can only report through the
// globals above, so SetUp has to reset those before each test.
class LightComputeTest : public WorldRenderTest {
  protected:
    // The view size goes in before the base SetUp runs, so whatever that builds from the size gets
    // 128 x 96.
    void SetUp() override {
        m_iWidth = 128;
        m_iHeight = 96;
        WorldRenderTest::SetUp();
        ASSERT_EQ(1, tqFixture_LoadStringTable(m_pEnv->Dir().Path()));
        // Only the sampler programs: the world's 2080 are not needed for sampling.
        char szText[4096];
        // One buffer serves both programs: the vertex text is handed over before the fragment text
        // is written on top of it.
        int n = tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_VERTEX, szText, sizeof(szText));
        ASSERT_EQ(1, tqOgl_CreateVertexProgram(szText, n, &pRenderer->hVpSampler)) << m_pLog->All();
        n = tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_FRAGMENT, szText, sizeof(szText));
        ASSERT_EQ(1, tqOgl_CreateFragmentProgram(szText, n, &pRenderer->hFpSampler)) << m_pLog->All();
        g_iStopAfter = -1;
        g_nRedraws = 0;
        g_nAborts = 0;
        // Batched views and share 0 of 1, which is the whole building, are the starting state that
        // each test may change.
        tqWorld_SetLightBatching(1);
        tqWorld_SetLightShard(0, 1);
    }
    // A failed ASSERT leaves a test before its own clean-up lines, so batching and share are put
    // back here as well. Otherwise the next user of these settings would light only part of a
    // model.
    void TearDown() override {
        tqWorld_SetLightBatching(1);
        tqWorld_SetLightShard(0, 1);
        tqStrings_Shutdown();
        WorldRenderTest::TearDown();
    }
    // The sample building with fresh light at the quality and view size given.
    void LoadSample(int iQuality = 0, int bSamplerHi = 0) {
        std::string strPath = m_pEnv->Dir().File("Sample.bin");
        // The building is written once per directory; an empty read counts as not yet written.
        // Later loads, as from Reload, use the same file, so the runs compared start from the same
        // model.
        if (tqTest_ReadFile(strPath).empty()) {
            ASSERT_EQ(1, tqSample_WriteBuilding(strPath.c_str())) << m_pLog->All();
        }
        ASSERT_EQ(1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &m_cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(),
                                       nullptr));
        tqRender_ResetRendererState();
        // Quality and view size belong to the loaded world, so they can only be set after the
        // load, and they have to be in place before tqWorld_InitLight prepares the light.
        pWorld->iLightmapQuality = iQuality;
        pWorld->bSamplerHi = bSamplerHi;
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    }
    // Frees the world first, so pointers to surfaces, meshes or lightmaps taken before this call
    // are dead after it. Indices and the byte copies made by AllTexels and VertexLight stay
    // usable.
    void Reload(int iQuality = 0, int bSamplerHi = 0) {
        tqWorld_Free();
        LoadSample(iQuality, bSamplerHi);
    }
    std::string Temp(const char* pstrName) const { return m_pEnv->Dir().Path() + "Temp/" + pstrName; }

    // The light of the surface facing along vNormal through the point, or -1 when none has it.
    int LightAt(const std::vector<std::vector<unsigned char>>& texels, float x, float y, float z,
                const float* vNormal) {
        const float p[3] = {x, y, z};
        std::vector<tqLightmap*> maps = Lightmaps();
        for (int i = 0; i < pWorld->iNumSurfaces; i++) {
            const tqSurface* s = pWorld->ppSurfaces[i];
            // The surface must face within about 8 degrees of vNormal (cosine 0.99), and the point
            // must lie within 0.01 of its plane. The sign of the normal matters: the back side of
            // a slab does not match.
            if (Dot(s->fPlane, vNormal) < 0.99f || std::fabs(Dot(s->fPlane, p) + s->fPlane[3]) > 0.01f) continue;
            // The offsets along the surface's two axes must lie in the half-open range from 0 to
            // the extent. With the far edge left out, the texel index below stays under the width
            // and height.
            const float u = Dot(s->fPlaneU, p) + s->fPlaneU[3], v = Dot(s->fPlaneV, p) + s->fPlaneV[3];
            if (u < 0 || v < 0 || u >= s->fDistU || v >= s->fDistV) continue;
            if (s->bFullLight) return 255;
            const int tx = (int)(u / (s->fDistU / s->usLmWidth)), ty = (int)(v / (s->fDistV / s->usLmHeight));
            // A lightmap that is not in the list gives k equal to the list's size, which the next
            // line turns into a skipped surface instead of a read past the end.
            const size_t k = (size_t)(std::find(maps.begin(), maps.end(), s->pLightmap) - maps.begin());
            if (k >= texels.size()) continue;
            // Surfaces share a lightmap, so the texel is counted from the surface's corner (iLmX,
            // iLmY) and rows step by the lightmap's width. For example, an extent of 4 over 16
            // texels is 0.25 each, so u = 1.1 falls in column 4.
            return texels[k][(size_t)(s->iLmY + ty) * s->pLightmap->iWidth + s->iLmX + tx];
        }
        return -1;
    }
};

const float kUp[3] = {0, 1, 0};

TEST_F(LightComputeTest, TheSampleBuildingIsDarkInCornersAndUnderFurniture) {
    LoadSample();
    tqWorld_SetRedrawCallback(CountRedraw);
    tqWorld_SetAbortCallback(CountAbort);
    // Two views lit one after the other: the hall's west end with the table, then the stair.
    const float vEye1[3] = {3.5f, 2.4f, 1.0f}, vTarget1[3] = {1.2f, 0.0f, 3.5f};
    LookFrom(vEye1, vTarget1);
    // The second argument limits the run to what the camera sees. The second run below adds to
    // this one, so the texels read afterwards hold the light of both views.
    ASSERT_EQ(1, tqWorld_LightWorld(&m_cam, 1)) << m_pLog->All();
    const float vEye2[3] = {8.0f, 1.6f, 2.5f}, vTarget2[3] = {9.5f, 0.0f, 1.5f};
    LookFrom(vEye2, vTarget2);
    ASSERT_EQ(1, tqWorld_LightWorld(&m_cam, 1)) << m_pLog->All();
    EXPECT_GT(g_nAborts, 2000);
    // The 2 stands for the opening redraw of each of the two runs. With 5000 questions asked, at
    // least 2 + 2 = 4 redraws are expected.
    EXPECT_GE(g_nRedraws, 2 + g_nAborts / 2000) << "a redraw at the start and every 2000 samples";
    std::vector<std::vector<unsigned char>> t = AllTexels();

    // Open floor is the yardstick: the dark places are judged against it and not against fixed
    // values. All four points lie on the floor plane y = 0.
    const int iOpen = LightAt(t, 2.5f, 0.0f, 2.0f, kUp);
    const int iUnderTable = LightAt(t, 1.4f, 0.0f, 3.3f, kUp);
    const int iCorner = LightAt(t, 0.25f, 0.0f, 4.35f, kUp);
    const int iStairSide = LightAt(t, 9.5f, 0.0f, 1.5f, kUp);
    ASSERT_GT(iOpen, 0);
    EXPECT_LT(iUnderTable, iOpen - 30) << iOpen;
    EXPECT_LT(iCorner, iOpen - 30) << iOpen;
    EXPECT_LT(iStairSide, iOpen - 20) << iOpen;
    // LightAt gives -1 when no surface matches, and -1 would pass the "darker than" checks above.
    // These lower bounds turn a missed surface into a failure.
    EXPECT_GE(iUnderTable, 0);
    EXPECT_GE(iCorner, 0);
    EXPECT_GE(iStairSide, 0);
    for (const char* f : {"LightS.bin", "LightM.bin"}) EXPECT_FALSE(tqTest_ReadFile(Temp(f)).empty()) << f;
}


// Light of every lightmap after lighting share k of n of the sample building.
std::vector<std::vector<unsigned char>> LightShare(int k, int n) {
    tqWorld_SetLightShard(k, n);
    // No camera and 0 for view-only: the run covers the whole share. Going back to share 0 of 1
    // afterwards keeps later questions about shares from using this one.
    EXPECT_EQ(1, tqWorld_LightWorld(nullptr, 0));
    tqWorld_SetLightShard(0, 1);
    return AllTexels();
}

std::vector<std::vector<unsigned char>> VertexLight() {
    std::vector<std::vector<unsigned char>> out;
    // The mesh list ends with a null pointer. Each lit vertex has four bytes, and they are copied
    // out so that they outlive a Reload.
    for (tqMesh** pp = pWorld->ppMeshes; *pp; pp++) {
        if ((*pp)->bVertexLit) out.emplace_back((*pp)->pucVertexLight, (*pp)->pucVertexLight + 4 * (*pp)->nVerts);
    }
    return out;
}

// Fraction of identical bytes; every byte must be within +-1.
double Agreement(const std::vector<std::vector<unsigned char>>& a, const std::vector<std::vector<unsigned char>>& b) {
    EXPECT_EQ(a.size(), b.size());
    size_t nSame = 0, nAll = 0;
    for (size_t m = 0; m < a.size() && m < b.size(); m++) {
        EXPECT_EQ(a[m].size(), b[m].size());
        // Sizes that differ are reported above, and the loop stops at the shorter of the two, so a
        // mismatch never reads past an end.
        for (size_t i = 0; i < a[m].size() && i < b[m].size(); i++) {
            nAll++;
            if (a[m][i] == b[m][i]) nSame++;
            else EXPECT_LE(std::abs(a[m][i] - b[m][i]), 1) << "map " << m << " byte " << i;
        }
    }
    // With nothing to compare the result is 0 and not 1, so two empty lists fail the callers' 0.99
    // limit instead of passing unnoticed.
    return nAll ? (double)nSame / nAll : 0.0;
}

// Predicts the number of samples from the share's rows alone, then compares it with the number of
// times the abort callback was asked.
TEST_F(LightComputeTest, FullLightSurfacesAreNotSampledAndEverySampleIsAskedToStop) {
    LoadSample();
    // A share that holds open surfaces beside sampled ones.
    int iShare = -1;
    // Takes the first of the 40 shares that holds both kinds of surface; the loop ends as soon as
    // iShare is set. Without both kinds in one share, the count below could not show that open
    // surfaces are skipped.
    for (int k = 0; k < 40 && iShare < 0; k++) {
        tqWorld_SetLightShard(k, 40);
        int bFull = 0, bSampled = 0;
        for (int i = 0; i < pWorld->iNumSurfaces; i++) {
            if (!tqLight_SurfaceInShard(i)) continue;
            if (pWorld->ppSurfaces[i]->bFullLight) bFull = 1;
            else bSampled = 1;
        }
        if (bFull && bSampled) iShare = k;
    }
    ASSERT_GE(iShare, 0);
    int nFull = 0, iSamples = 0;
    tqWorld_SetLightShard(iShare, 40);
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        if (!tqLight_SurfaceInShard(i)) continue;
        if (s->bFullLight) {
            nFull++;
            continue;
        }
        // A big surface may be split by rows between shares.
        for (int y = 0; y < s->usLmHeight; y++) iSamples += tqLight_RowInShard(i, y, iShare, 40) ? s->usLmWidth : 0;
    }
    tqWorld_SetAbortCallback(CountAbort);
    ASSERT_EQ(1, tqWorld_LightWorld(nullptr, 0));
    EXPECT_GT(nFull, 0) << "the share holds open surfaces";
    EXPECT_EQ(iSamples, g_nAborts) << "one question per sample, none for surfaces at full light";
    std::vector<std::vector<unsigned char>> t = AllTexels();
    std::vector<tqLightmap*> maps = Lightmaps();
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        // Holds in both directions: each surface of the share is marked lit, those at full light
        // included, and no surface outside it is.
        EXPECT_EQ(tqLight_SurfaceInShard(i) ? 1 : 0, s->bLit) << "surface " << i;
        if (!s->bFullLight || !tqLight_SurfaceInShard(i)) continue;
        const size_t k = (size_t)(std::find(maps.begin(), maps.end(), s->pLightmap) - maps.begin());
        // Looks at the first texel of the surface only. Nothing was sampled for it, yet its place
        // in the lightmap must read as full white.
        EXPECT_EQ(255, t[k][(size_t)s->iLmY * s->pLightmap->iWidth + s->iLmX]) << "open surface " << i;
    }
    tqWorld_SetLightShard(0, 1);
}

// Every row and smooth mesh is in exactly one share, big surfaces split between shares too.
TEST_F(LightComputeTest, SharesCoverEveryRowAndSmoothMeshOnce) {
    LoadSample();
    const int n = 4;
    int nSplit = 0;
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        // Collects the different shares met over all rows of one surface, while nHolders counts
        // the shares of a single row. A row needs exactly one holder; a surface may have several.
        std::vector<int> holders;
        for (int y = 0; y < (s->bFullLight ? 1 : s->usLmHeight); y++) {
            int nHolders = 0;
            for (int k = 0; k < n; k++) {
                if (!tqLight_RowInShard(i, y, k, n)) continue;
                nHolders++;
                if (std::find(holders.begin(), holders.end(), k) == holders.end()) holders.push_back(k);
            }
            ASSERT_EQ(1, nHolders) << "surface " << i << " row " << y;
        }
        // The comparison adds 1 for a surface whose rows went to more than one share.
        nSplit += holders.size() > 1;
    }
    // Without at least one split surface the test would pass without trying the splitting by rows.
    EXPECT_GT(nSplit, 0);
    int nVertexLit = 0;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        if (!(*pp)->bVertexLit) continue;
        nVertexLit++;
        int nHolders = 0;
        for (int k = 0; k < n; k++) {
            // Unlike the question about rows, the one about meshes takes no share numbers and goes
            // by the current setting, so that is changed for each k.
            tqWorld_SetLightShard(k, n);
            nHolders += tqLight_MeshInShard((*pp)->iMesh);
        }
        EXPECT_EQ(1, nHolders) << "mesh " << (*pp)->iMesh;
    }
    EXPECT_GT(nVertexLit, 0);
    tqWorld_SetLightShard(0, 1);
}

// Runs the same share twice, once in one go and once stopped, saved, reloaded and resumed, and
// expects equal bytes and equal lit flags.
TEST_F(LightComputeTest, AStopInsideASurfaceKeepsEarlierOnesAndALaterRunFinishesLikeOneRun) {
    LoadSample();
    // The reference is copied out of the world here, because the Reload below frees it.
    std::vector<std::vector<unsigned char>> whole = LightShare(33, 40);
    std::vector<unsigned char> lit;
    for (int i = 0; i < pWorld->iNumSurfaces; i++) lit.push_back(pWorld->ppSurfaces[i]->bLit);

    Reload();
    // The stop falls in the middle of the share's second sampled surface.
    tqWorld_SetLightShard(33, 40);
    // A big surface may be split by rows between shares: only the share's rows are sampled.
    auto SamplesInShare = [](int i) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        int n = 0;
        for (int y = 0; y < s->usLmHeight; y++) n += tqLight_RowInShard(i, y, 33, 40) ? s->usLmWidth : 0;
        return n;
    };
    // iBefore adds up the samples due before the surface to be stopped in: the first surface and
    // any with fewer than 4 samples passed over. Those are too small to have a clear middle.
    int iFirst = -1, iSecond = -1, iBefore = 0;
    for (int i = 0; i < pWorld->iNumSurfaces && iSecond < 0; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        if (!tqLight_SurfaceInShard(i) || s->bFullLight) continue;
        if (iFirst < 0) {
            iFirst = i;
            iBefore = SamplesInShare(i);
        } else if (SamplesInShare(i) >= 4) {
            iSecond = i;
        } else {
            iBefore += SamplesInShare(i);
        }
    }
    ASSERT_GE(iSecond, 0);
    // Good only until the next Reload; after that the test goes by iFirst and iSecond.
    const tqSurface* pStopped = pWorld->ppSurfaces[iSecond];
    // Example: 12 samples in the first surface, 2 in a small one and 8 in the second make 14 + 4 =
    // 18. The callback says no 18 times and yes at the 19th question, which is the fifth of the
    // stopped surface.
    g_iStopAfter = iBefore + SamplesInShare(iSecond) / 2;
    tqWorld_SetAbortCallback(CountAbort);
    // A stop on request is not an error: the run still returns 1, and bStopRequested tells it from
    // a finished one.
    ASSERT_EQ(1, tqWorld_LightWorld(nullptr, 0));
    tqWorld_SetAbortCallback(nullptr);
    tqWorld_SetLightShard(0, 1);
    EXPECT_EQ(1, tqWorld_GetLightProgress()->bStopRequested);
    EXPECT_EQ(0, tqWorld_IsLightComplete());
    EXPECT_EQ(1, pWorld->ppSurfaces[iFirst]->bLit);
    EXPECT_EQ(0, pStopped->bLit);
    std::vector<std::vector<unsigned char>> part = AllTexels();
    std::vector<tqLightmap*> maps = Lightmaps();
    const size_t k = (size_t)(std::find(maps.begin(), maps.end(), pStopped->pLightmap) - maps.begin());
    for (int y = 0; y < pStopped->usLmHeight; y++) {
        for (int x = 0; x < pStopped->usLmWidth; x++) {
            // The samples already taken for the stopped surface must not show: it stays white as a
            // whole, so a later run can start it afresh.
            ASSERT_EQ(255, part[k][(size_t)(pStopped->iLmY + y) * maps[k]->iWidth + pStopped->iLmX + x]) << "white";
        }
    }
    // The files hold the part; a fresh model reads it back and a second run does the rest.
    Reload();
    ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();
    // The world was just rebuilt with fresh light, so this flag shows what the files brought back:
    // the finished surface is lit and the interrupted one is not.
    EXPECT_EQ(1, pWorld->ppSurfaces[iFirst]->bLit);
    EXPECT_EQ(0, pWorld->ppSurfaces[iSecond]->bLit);
    std::vector<std::vector<unsigned char>> resumed = LightShare(33, 40);
    // Compares all lightmaps byte by byte, including those the share does not touch.
    EXPECT_TRUE(whole == resumed) << "a resumed run equals one run";
    for (int i = 0; i < pWorld->iNumSurfaces; i++) EXPECT_EQ(lit[(size_t)i], pWorld->ppSurfaces[i]->bLit);
}

TEST_F(LightComputeTest, BatchedViewsGiveTheLightOfOneViewAtATime) {
    // The last share holds the sculpture: vertex samples are compared as well as texels.
    Reload();
    // Each path starts from a fresh load; a second run on the same world would find the surfaces
    // already lit.
    tqWorld_SetLightBatching(0);
    std::vector<std::vector<unsigned char>> single = LightShare(39, 40), singleVerts = VertexLight();
    Reload();
    tqWorld_SetLightBatching(1);
    std::vector<std::vector<unsigned char>> batched = LightShare(39, 40), batchedVerts = VertexLight();
    // Rounding may differ slightly between the two paths. Of 1000 bytes at most 10 may differ, and
    // Agreement allows each of them to be off by 1 only.
    EXPECT_GE(Agreement(single, batched), 0.99);
    EXPECT_GE(Agreement(singleVerts, batchedVerts), 0.99);
}

TEST_F(LightComputeTest, ViewsDrawnInOneCallGiveTheBytesOfTheSceneDrawnBatchByBatch) {
    // Also with a layer hidden: groups holding a hidden element draw mesh by mesh.
    for (int bHide = 0; bHide < 2; bHide++) {
        // Indexed by bMerge: 0 is the scene drawn batch by batch, 1 the views drawn in one call.
        std::vector<std::vector<unsigned char>> light[2], verts[2];
        for (int bMerge = 0; bMerge < 2; bMerge++) {
            Reload();
            if (bHide) {
                ASSERT_GT(pLayers->nLayers, 1);
                pLayers->pLayers[1].bVisible = 0;
                // The groups' hidden flags, counted just below, are worked out from the layers, so
                // they are brought up to date after the change. The check that follows makes sure
                // the mesh-by-mesh path is really taken.
                tqWorld_UpdateLayerFlags();
                int nHiding = 0;
                for (int g = 0; g < pWorld->nElementGroups; g++) nHiding += pWorld->pElementGroups[g].bHasHiddenElement;
                ASSERT_GT(nHiding, 0);
            }
            tqRender_SetSampleSceneMerging(bMerge);
            light[bMerge] = LightShare(39, 40);
            verts[bMerge] = VertexLight();
            // This class's TearDown puts back batching and share but does not mention merging, so
            // it is switched on again right here.
            tqRender_SetSampleSceneMerging(1);
        }
        // No tolerance here, unlike the comparison of batched and single views: both ways must
        // give the same bytes.
        EXPECT_TRUE(light[0] == light[1]) << "hidden layer " << bHide;
        EXPECT_TRUE(verts[0] == verts[1]) << "hidden layer " << bHide;
    }
}

// Views in scattered tiles (rows and columns apart, gaps between, side by side) read as each
// view alone in its tile, whether they draw the plain scene, the whole scene buffer, or a
// buffer limited to some groups, where a view reaching a group left out draws the plain scene
// instead; views without a proper frame among them spoil no neighbour.
TEST_F(LightComputeTest, ScatteredTilesAndALimitedSceneBufferReadAsThePlainScene) {
    LoadSample();
    pWorld->fOcclusionRange = 2.0f;
    ASSERT_GT(pWorld->nElementGroups, 3);
    // The views are drawn directly, without a light run, so the test fills the list of groups in
    // range itself: every group, then the null that ends it.
    for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->ppElementGroupsInRange[g] = &pWorld->pElementGroups[g];
    pWorld->ppElementGroupsInRange[pWorld->nElementGroups] = nullptr;
    std::vector<tqSampleView> views;
    // One tile per view, fifteen in all: eleven regular views, the view of nothing in 1067, and
    // the three improper ones in 1002, 1004 and 1005, right beside regular tiles. 4095 is the last
    // tile of the 4096 checked below.
    const int kTiles[] = {0, 5, 63, 64, 130, 1000, 1001, 1003, 1066, 2047, 4095, 1067, 1002, 1004, 1005};
    // Counts the view of nothing as well: the loop stops one short, at eleven, and that view takes
    // index 11.
    const size_t nRegular = 12;
    for (size_t i = 0; i + 1 < nRegular; i++) {
        // Steps of 7, wrapped at the number of groups, spread the views over the building. With 10
        // groups the order is 0, 7, 4, 1, 8 and so on.
        const tqElementGroup* g = &pWorld->pElementGroups[(i * 7) % (size_t)pWorld->nElementGroups];
        tqSampleView v = {};
        for (int a = 0; a < 3; a++) v.vPos[a] = g->vCenter[a];
        // Raises the eye by 0.3, 0.7, 1.1 or 1.5 in turn, so that views differ in height as well
        // as in place.
        v.vPos[1] += 0.3f + 0.4f * (float)(i % 4);
        const float aDirs[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
        memcpy(v.vDir, aDirs[i % 3], 12);
        // Each up vector is at right angles to the direction of the same index above, which gives
        // these views a proper frame.
        const float aUps[3][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
        memcpy(v.vUp, aUps[i % 3], 12);
        views.push_back(v);
    }
    // Beside tile 1066, a view of nothing (up, from high above the model): it stays clear.
    const tqSampleView vSky = {{0.0f, 1000.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    views.push_back(vSky);
    // No direction, up along the direction, a place that is not a number.
    for (int k = 0; k < 3; k++) {
        // Starts from a good view and spoils one thing at a time, so each kind of improper view is
        // tried by itself.
        tqSampleView v = views[6];
        if (k == 0) v.vDir[0] = v.vDir[1] = v.vDir[2] = 0.0f;
        if (k == 1) memcpy(v.vUp, v.vDir, sizeof(v.vUp));
        if (k == 2) v.vPos[1] = std::nanf("");
        views.push_back(v);
    }
    std::vector<unsigned char> everyOther((size_t)pWorld->nElementGroups);
    // One byte per group by index, 0 for even and 1 for odd. The vector outlives every use below,
    // and the limit is lifted again after each case.
    for (size_t g = 0; g < everyOther.size(); g++) everyOther[g] = (unsigned char)(g % 2);
    struct Case {
        const char* pstrWhat;
        int bMerge;
        const unsigned char* pbLimit;
    };
    const Case kCases[] = {{"plain scene", 0, nullptr}, {"scene buffer", 1, nullptr},
                           {"buffer of every other group", 1, everyOther.data()}};
    // Each view alone in its tile, the plain scene: the reference.
    std::vector<unsigned char> reference(views.size(), 0);
    tqRender_SetSampleSceneMerging(0);
    // Begin and end surround every single view, so nothing a neighbour draws can get into the
    // reference.
    for (size_t i = 0; i < views.size(); i++) {
        ASSERT_EQ(1, tqRender_BeginSampling(16, 1));
        tqRender_DrawSampleViews(&views[i], &kTiles[i], 1, 2.0f, pWorld->bUseVbo);
        ASSERT_EQ(1, tqRender_ReadSampleViews(&kTiles[i], 1, &reference[i]));
        tqRender_EndSampling();
    }
    tqRender_SetSampleSceneMerging(1);
    int nDark = 0, nDifferent = 0;
    for (size_t i = 0; i < views.size(); i++) {
        nDark += reference[i] < 250;
        // Compares each view with the one before it, improper ones left out. More than 6 of the 11
        // pairs must differ; if most views read the same, swapped tiles would go unnoticed.
        nDifferent += i > 0 && i < nRegular && reference[i] != reference[i - 1];
    }
    EXPECT_GT(nDark, 0) << "the views see some geometry";
    EXPECT_EQ(255, reference[nRegular - 1]) << "the view of nothing";
    EXPECT_GT(nDifferent, (int)nRegular / 2) << "tiles read apart from one another tell a mix-up";
    for (const Case& c : kCases) {
        tqRender_SetSampleSceneMerging(c.bMerge);
        tqRender_LimitSampleGroups(c.pbLimit, c.pbLimit ? (int)everyOther.size() : 0);
        ASSERT_EQ(1, tqRender_BeginSampling(16, 1));
        // Checked before drawing, because the tile list goes up to 4095.
        ASSERT_EQ(4096, tqRender_GetSampleCapacity());
        std::vector<unsigned char> got(views.size(), 0);
        tqRender_DrawSampleViews(views.data(), kTiles, (int)views.size(), 2.0f, pWorld->bUseVbo);
        ASSERT_EQ(1, tqRender_ReadSampleViews(kTiles, (int)views.size(), got.data()));
        tqRender_EndSampling();
        tqRender_LimitSampleGroups(nullptr, 0);
        tqRender_SetSampleSceneMerging(1);
        // Covers all fifteen tiles, so the improper views must also read as they do alone.
        EXPECT_TRUE(got == reference) << c.pstrWhat;
    }
}

TEST_F(LightComputeTest, TheViewOnlyRunLightsWhatTheCameraSees) {
    LoadSample();
    // Into the hall's west wall from near it: little else is in the picture.
    const float vEye[3] = {1.2f, 1.5f, 2.0f}, vTarget[3] = {0.2f, 1.5f, 2.0f};
    LookFrom(vEye, vTarget);
    ASSERT_EQ(1, tqWorld_LightWorld(&m_cam, 1));
    int nSeen = 0;
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        nSeen += pWorld->piSurfacesVisible[i];
        // The visible list and the lit flags must agree surface by surface: nothing seen is left
        // out and nothing unseen is lit.
        EXPECT_EQ(pWorld->piSurfacesVisible[i], pWorld->ppSurfaces[i]->bLit) << "surface " << i;
    }
    EXPECT_GT(nSeen, 0);
    // Shows that the view really narrowed the run; a camera that saw most of the building would
    // prove little.
    EXPECT_LT(nSeen, pWorld->iNumSurfaces / 4);
    EXPECT_EQ(0, tqWorld_IsLightComplete());
    EXPECT_STREQ(tqStrings_Get(161), tqWorld_GetLightStatus());
    const float vEast[3] = {1, 0, 0};
    std::vector<std::vector<unsigned char>> t = AllTexels();
    const int iWall = LightAt(t, 0.2f, 1.5f, 2.0f, vEast);
    EXPECT_GE(iWall, 0);
    // 255 is what an unlit or fully open surface reads, so a lower value means that samples were
    // taken here.
    EXPECT_LT(iWall, 255) << "the wall in view got light";
}

TEST_F(LightComputeTest, ProgressTextsFollowTheRateAndTheTimeLeft) {
    struct Case {
        int iTotal, iDone;
        float fRate, fCounted;
        const char *pstrLeft, *pstrSpeed, *pstrDone;
    };
    // Time left is the texels still to do divided by the rate: (546000 - 6000) / 100 = 5400 s, or
    // 1.5 hours. The share done is rounded to one decimal: 1000 / 5500 gives 18.2. A total of 0
    // must give 0.0 and not a division by zero.
    const Case kCases[] = {
        {2000, 999, 100.0f, 999.0f, "Estimating...", "Estimating...", "50.0 %"},  // under 1000 counted
        {546000, 6000, 100.0f, 6000.0f, "1.5 hours", "100", "1.1 %"},               // 5400 s
        {10000, 1000, 100.0f, 1000.0f, "1.5 minutes", "100", "10.0 %"},             // 90 s
        {5500, 1000, 100.0f, 1000.0f, "45 seconds", "100", "18.2 %"},               // 45 s
        {0, 0, 0.0f, 0.0f, "Estimating...", "Estimating...", "0.0 %"},              // nothing to do
    };
    for (const Case& c : kCases) {
        tqLightProgress p = {};
        p.iTexelsTotal = c.iTotal;
        p.iTexelsDone = c.iDone;
        p.fRate = c.fRate;
        p.fSamplesCounted = c.fCounted;
        tqLight_FormatProgress(&p);
        EXPECT_STREQ(c.pstrLeft, p.szTimeLeftText) << c.iTotal;
        EXPECT_STREQ(c.pstrSpeed, p.szSpeedText) << c.iTotal;
        EXPECT_STREQ(c.pstrDone, p.szProgressText) << c.iTotal;
    }
    tqLightProgress p = {};
    p.iTexelsTotal = 1234567;
    p.iTexelsDone = 7654;
    tqLight_FormatProgress(&p);
    // Digits are grouped in threes from the right with a space between, and a leading group may be
    // shorter.
    EXPECT_STREQ("1 234 567", p.szTotalText);
    EXPECT_STREQ("7 654", p.szDoneText);
}

TEST_F(LightComputeTest, WithoutPreparedLightNothingIsComputed) {
    std::string strPath = m_pEnv->Dir().File("Sample.bin");
    ASSERT_EQ(1, tqSample_WriteBuilding(strPath.c_str()));
    // Loads by hand and not through LoadSample, because that would also prepare the light.
    ASSERT_EQ(1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &m_cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(),
                                   nullptr));
    EXPECT_EQ(0, tqWorld_LightWorld(&m_cam, 0));
    EXPECT_TRUE(m_pLog->Contains("Light is not initialized")) << m_pLog->All();
}

// ---- The oracle: the sample view rasterised on the CPU, pixel centre by pixel centre. ----

struct Tri {
    // The corner order does not matter for visibility: Hit accepts a triangle from either side.
    float a[3], b[3], c[3];
};

// Every opaque triangle of the loaded model and the sampler's floor under it.
std::vector<Tri> SceneTriangles(float fRange) {
    std::vector<Tri> out;
    for (tqMesh** pp = pWorld->ppMeshes; *pp; pp++) {
        const tqMesh* m = *pp;
        // Three indices make a triangle; the bound leaves out an incomplete one at the end.
        for (int i = 0; i + 2 < m->nIndices; i += 3) {
            Tri t;
            memcpy(t.a, m->pVerts[m->pusIndices[i]].vPos, 12);
            memcpy(t.b, m->pVerts[m->pusIndices[i + 1]].vPos, 12);
            memcpy(t.c, m->pVerts[m->pusIndices[i + 2]].vPos, 12);
            out.push_back(t);
        }
    }
    const float e = 1.46f * fRange;
    const float* c = pWorld->vWorldCenter;
    // The floor lies 0.1 below the model's lowest point and reaches e beyond it on all sides. With
    // a range of 2, e is 2.92, so a model from -5 to 5 gets a floor from -7.92 to 7.92. The two
    // triangles below share a diagonal.
    const float y = c[1] - pWorld->vWorldHalf[1] - 0.1f, hx = pWorld->vWorldHalf[0] + e, hz = pWorld->vWorldHalf[2] + e;
    out.push_back({{c[0] + hx, y, c[2] + hz}, {c[0] + hx, y, c[2] - hz}, {c[0] - hx, y, c[2] - hz}});
    out.push_back({{c[0] - hx, y, c[2] + hz}, {c[0] + hx, y, c[2] + hz}, {c[0] - hx, y, c[2] - hz}});
    return out;
}

// Ray parameter of the hit, or -1.
float Hit(const Tri& t, const float* o, const float* d) {
    float e1[3], e2[3], p[3], q[3], s[3];
    for (int i = 0; i < 3; i++) e1[i] = t.b[i] - t.a[i], e2[i] = t.c[i] - t.a[i], s[i] = o[i] - t.a[i];
    p[0] = d[1] * e2[2] - d[2] * e2[1], p[1] = d[2] * e2[0] - d[0] * e2[2], p[2] = d[0] * e2[1] - d[1] * e2[0];
    const float det = Dot(e1, p);
    // A determinant near zero means that the ray runs along the triangle's plane or the triangle
    // has no area; dividing by it would give nonsense.
    if (std::fabs(det) < 1e-12f) return -1;
    const float u = Dot(s, p) / det;
    q[0] = s[1] * e1[2] - s[2] * e1[1], q[1] = s[2] * e1[0] - s[0] * e1[2], q[2] = s[0] * e1[1] - s[1] * e1[0];
    const float v = Dot(d, q) / det;
    if (u < 0 || v < 0 || u + v > 1) return -1;
    // May be negative for a triangle behind the eye. The caller's near limit drops those together
    // with the -1 of a miss.
    return Dot(e2, q) / det;
}

// A 110-degree square view from pos along dir (up: up), near 0.004 and far 2 x range; a pixel
// shows (|dx| + |dy| + |dz|) / (3 x range) of the nearest point drawn, else 1.
int CpuSample(const std::vector<Tri>& tris, const float* pos, const float* dir, const float* up, int n, float R) {
    // b points backwards, x is up cross b and y is b cross x. The up vector need not be at right
    // angles to the direction, but it must not be parallel to it, or x would have no length.
    float b[3] = {-dir[0], -dir[1], -dir[2]}, x[3], y[3];
    auto Norm = [](float* v) {
        float f = std::sqrt(Dot(v, v));
        for (int i = 0; i < 3; i++) v[i] /= f;
    };
    Norm(b);
    x[0] = up[1] * b[2] - up[2] * b[1], x[1] = up[2] * b[0] - up[0] * b[2], x[2] = up[0] * b[1] - up[1] * b[0];
    Norm(x);
    y[0] = b[1] * x[2] - b[2] * x[1], y[1] = b[2] * x[0] - b[0] * x[2], y[2] = b[0] * x[1] - b[1] * x[0];
    const float f = 1.0f / std::tan(55.0f * 3.14159265f / 180.0f);
    unsigned int uiSum = 0;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            // Pixel centres run from edge to edge of the view, scaled by the tangent of 55
            // degrees. For n = 16 the first is at 2 x 0.5 / 16 - 1 = -0.9375, which becomes about
            // -1.34.
            const float xe = (2.0f * (i + 0.5f) / n - 1.0f) / f, ye = (2.0f * (j + 0.5f) / n - 1.0f) / f;
            float d[3];
            for (int k = 0; k < 3; k++) d[k] = xe * x[k] + ye * y[k] - b[k];
            // d has depth 1 along the view axis: the ray parameter is the depth.
            float best = -1;
            for (const Tri& t : tris) {
                const float h = Hit(t, pos, d);
                // Near and far are limits on depth along the axis, not on distance from the eye,
                // as in a projected view. Of the hits between them the nearest wins.
                if (h >= 0.004f && h <= 2.0f * R && (best < 0 || h < best)) best = h;
            }
            float g = 1.0f;
            // Straight ahead along an axis with R = 2, a hit at depth 1.2 gives 1.2 / 6 = 0.2,
            // which is stored as 51. Towards the corners the sum can pass 1 and is cut off in the
            // next line.
            if (best > 0) g = (std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2])) * best / (3.0f * R);
            // Rounds each pixel to a byte before summing, as an 8-bit picture would, and only then
            // takes the mean.
            uiSum += (unsigned int)std::lround(std::fmin(g, 1.0f) * 255.0f);
        }
    }
    return (int)(uiSum / (unsigned int)(n * n));
}

// One view in a named scene. Cases of the same scene stand together in the table, because the
// model is loaded again whenever the name changes.
struct OracleCase {
    const char* pstrScene;
    float vPos[3], vDir[3], vUp[3];
};

// Draws each view through the driver at two sizes, batched and not, and compares its mean with
// that of CpuSample over the same triangles.
TEST_F(LightComputeTest, TheDriverAgreesWithTheCpuOracleOnTinyScenes) {
    const float kFloor0[3] = {-5, -0.1f, -5}, kFloor1[3] = {5, 0, 5};
    const float kTop0[3] = {-0.6f, 0.7f, -0.4f}, kTop1[3] = {0.6f, 0.75f, 0.4f};
    // The two walls have their inner faces at x = 0 and z = 0, so the corner is at the origin and
    // opens towards positive x and z. The floor's top is at y = 0.
    const float kWallX0[3] = {-0.2f, 0, -3}, kWallX1[3] = {0, 2.5f, 3};
    const float kWallZ0[3] = {-3, 0, -0.2f}, kWallZ1[3] = {3, 2.5f, 0};
    const OracleCase kCases[] = {
        {"open plane", {0, 0.001f, 0}, {0, 1, 0}, {0, 0, 1}},
        {"open plane", {0, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}},
        {"open plane", {0, 0.3f, 0}, {0.6f, -0.8f, 0}, {0, 0, 1}},
        {"floor under a table", {0, 0.001f, 0}, {0, 1, 0}, {0, 0, 1}},
        {"floor under a table", {0.5f, 0.001f, 0.3f}, {0, 1, 0}, {1, 0, 0}},
        {"inside corner", {0.1f, 0.001f, 0.1f}, {0, 1, 0}, {0, 0, 1}},
        {"inside corner", {0.001f, 1.0f, 0.5f}, {1, 0, 0}, {0, 1, 0}},
        {"inside corner", {0.05f, 0.05f, 0.05f}, {0.577f, 0.577f, 0.577f}, {0, 1, 0}},
    };
    // Matches no scene name, so the first case always loads its model.
    const char* pstrLoaded = "";
    std::vector<Tri> tris;
    for (const OracleCase& c : kCases) {
        const std::string strScene = c.pstrScene;
        if (strScene != pstrLoaded) {
            tqWorld_Free();
            tqFxModel model;
            model.elements.push_back(tqFx_BoxElement(kFloor0, kFloor1, TQ_TYPE_SLAB));
            if (strScene == "floor under a table") model.elements.push_back(tqFx_BoxElement(kTop0, kTop1, TQ_TYPE_OBJECT));
            if (strScene == "inside corner") {
                model.elements.push_back(tqFx_BoxElement(kWallX0, kWallX1));
                model.elements.push_back(tqFx_BoxElement(kWallZ0, kWallZ1));
            }
            ASSERT_EQ(1, Load(model)) << m_pLog->All();
            // The floor reaches 5 in x and z while the tallest wall ends at 2.5, so a model loaded
            // with its axes swapped would go past this limit.
            ASSERT_NEAR(0.0f, pWorld->vWorldMax[1], 2.6f) << "y is up";
            pWorld->fOcclusionRange = 2.0f;
            for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->ppElementGroupsInRange[g] = &pWorld->pElementGroups[g];
            pWorld->ppElementGroupsInRange[pWorld->nElementGroups] = nullptr;
            // Built anew with each model, so the CPU and the driver look at the same scene. The
            // range here has to match the one passed to the draw and to CpuSample.
            tris = SceneTriangles(2.0f);
            pstrLoaded = c.pstrScene;
        }
        for (int n : {16, 64}) {
            for (int bBatched : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.pstrScene << " at " << c.vPos[0] << " " << c.vPos[1] << " "
                                                << c.vPos[2] << ", " << n << " x " << n << (bBatched ? " batched" : ""));
                ASSERT_EQ(1, tqRender_BeginSampling(n, bBatched));
                tqSampleView views[3];
                for (tqSampleView& v : views) {
                    memcpy(v.vPos, c.vPos, 12);
                    memcpy(v.vDir, c.vDir, 12);
                    memcpy(v.vUp, c.vUp, 12);
                }
                // A batch of three of the same view: every tile must read the same.
                const int iCount = tqRender_GetSampleCapacity() > 1 ? 3 : 1;
                tqRender_DrawSampleViews(views, nullptr, iCount, 2.0f, pWorld->bUseVbo);
                unsigned char auc[3] = {0, 0, 0};
                ASSERT_EQ(1, tqRender_ReadSampleViews(nullptr, iCount, auc));
                tqRender_EndSampling();
                const int iCpu = CpuSample(tris, c.vPos, c.vDir, c.vUp, n, 2.0f);
                // The tolerance is 5.1, so a difference of up to 5 steps out of 255 passes.
                for (int i = 0; i < iCount; i++) EXPECT_NEAR(iCpu, auc[i], 0.02 * 255) << "tile " << i;
                // Only the view from under the middle of the table is meant. This makes sure the
                // scene has something to darken it, since two white results would agree as well.
                if (strScene == "floor under a table" && c.vPos[0] == 0) {
                    EXPECT_LT(iCpu, 230) << "the table darkens";
                }
            }
        }
    }
}

}  // namespace
