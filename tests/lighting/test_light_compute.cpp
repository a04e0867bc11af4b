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

std::vector<unsigned char> Texels(const tqLightmap* m) {
    std::vector<unsigned char> out((size_t)m->iWidth * m->iHeight);
    EXPECT_EQ(1, tqRender_ReadLightmapTexels(m->pTexture, m->iWidth, m->iHeight, out.data()));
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
int StopAfter() { return g_iStopAfter >= 0 && g_iStopAfter-- == 0; }
int g_nAborts = 0;
int CountAbort() {
    g_nAborts++;
    return StopAfter();
}
int g_nRedraws = 0;
void CountRedraw() { g_nRedraws++; }

class LightComputeTest : public WorldRenderTest {
  protected:
    void SetUp() override {
        m_iWidth = 128;
        m_iHeight = 96;
        WorldRenderTest::SetUp();
        ASSERT_EQ(1, tqFixture_LoadStringTable(m_pEnv->Dir().Path()));
        // Only the sampler programs: the world's 2080 are not needed for sampling.
        char szText[4096];
        int n = tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_VERTEX, szText, sizeof(szText));
        ASSERT_EQ(1, tqOgl_CreateVertexProgram(szText, n, &pRenderer->hVpSampler)) << m_pLog->All();
        n = tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_FRAGMENT, szText, sizeof(szText));
        ASSERT_EQ(1, tqOgl_CreateFragmentProgram(szText, n, &pRenderer->hFpSampler)) << m_pLog->All();
        g_iStopAfter = -1;
        g_nRedraws = 0;
        g_nAborts = 0;
        tqWorld_SetLightBatching(1);
        tqWorld_SetLightShard(0, 1);
    }
    void TearDown() override {
        tqWorld_SetLightBatching(1);
        tqWorld_SetLightShard(0, 1);
        tqStrings_Shutdown();
        WorldRenderTest::TearDown();
    }
    // The sample building with fresh light at the quality and view size given.
    void LoadSample(int iQuality = 0, int bSamplerHi = 0) {
        std::string strPath = m_pEnv->Dir().File("Sample.bin");
        if (tqTest_ReadFile(strPath).empty()) ASSERT_EQ(1, tqSample_WriteBuilding(strPath.c_str())) << m_pLog->All();
        ASSERT_EQ(1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &m_cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(),
                                       nullptr));
        tqRender_ResetRendererState();
        pWorld->iLightmapQuality = iQuality;
        pWorld->bSamplerHi = bSamplerHi;
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    }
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
            if (Dot(s->fPlane, vNormal) < 0.99f || std::fabs(Dot(s->fPlane, p) + s->fPlane[3]) > 0.01f) continue;
            const float u = Dot(s->fPlaneU, p) + s->fPlaneU[3], v = Dot(s->fPlaneV, p) + s->fPlaneV[3];
            if (u < 0 || v < 0 || u >= s->fDistU || v >= s->fDistV) continue;
            if (s->bFullLight) return 255;
            const int tx = (int)(u / (s->fDistU / s->usLmWidth)), ty = (int)(v / (s->fDistV / s->usLmHeight));
            const size_t k = (size_t)(std::find(maps.begin(), maps.end(), s->pLightmap) - maps.begin());
            if (k >= texels.size()) continue;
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
    ASSERT_EQ(1, tqWorld_LightWorld(&m_cam, 1)) << m_pLog->All();
    const float vEye2[3] = {8.0f, 1.6f, 2.5f}, vTarget2[3] = {9.5f, 0.0f, 1.5f};
    LookFrom(vEye2, vTarget2);
    ASSERT_EQ(1, tqWorld_LightWorld(&m_cam, 1)) << m_pLog->All();
    EXPECT_GT(g_nAborts, 2000);
    EXPECT_GE(g_nRedraws, 2 + g_nAborts / 2000) << "a redraw at the start and every 2000 samples";
    std::vector<std::vector<unsigned char>> t = AllTexels();

    const int iOpen = LightAt(t, 2.5f, 0.0f, 2.0f, kUp);
    const int iUnderTable = LightAt(t, 1.4f, 0.0f, 3.3f, kUp);
    const int iCorner = LightAt(t, 0.25f, 0.0f, 4.35f, kUp);
    const int iStairSide = LightAt(t, 9.5f, 0.0f, 1.5f, kUp);
    ASSERT_GT(iOpen, 0);
    EXPECT_LT(iUnderTable, iOpen - 30) << iOpen;
    EXPECT_LT(iCorner, iOpen - 30) << iOpen;
    EXPECT_LT(iStairSide, iOpen - 20) << iOpen;
    EXPECT_GE(iUnderTable, 0);
    EXPECT_GE(iCorner, 0);
    EXPECT_GE(iStairSide, 0);
    for (const char* f : {"LightS.bin", "LightM.bin"}) EXPECT_FALSE(tqTest_ReadFile(Temp(f)).empty()) << f;
}

}  // namespace
