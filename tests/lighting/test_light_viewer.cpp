// A stand-alone viewer whose archive carries light: start-up loads it and opens in the
// global-illumination mode, and the frame shows the light that was put into the files.
// The light is made by a first viewer run (a new initialisation with a hand-made pattern,
// saved into the user folder's Temp), then packed with the model into a second viewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "core/core.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "lighting/light.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/light_upload.h"
#include "render/visibility_pass.h"
#include "tests/engine/viewer_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::vector<unsigned char> Frame() {
    tqCamera* c = pCam;
    const float vEye[3] = {-6.0f, 4.0f, -9.0f}, vTarget[3] = {6.0f, 2.0f, 4.0f};
    c->bOverview = 0;
    c->bWalk = 1;
    memcpy(c->vPos, vEye, sizeof(c->vPos));
    tqCamera_LookAt(c, vTarget);
    tqCamera_UpdateDirections(c);
    tqWorld_UpdateClipPlanes(c);
    tqCamera_SetAspectFromWindow(c, tqWindow_GetWidth(), tqWindow_GetHeight());
    tqCamera_UpdateMatrices(c, 1);
    tqEngine_ApplySettings();
    for (int i = 0; i < 8; i++) tqRender_UpdateVisibility(pEngine->bDrawFlare, pCam, 0.0f);
    tqEngine_DrawFrame();
    std::vector<unsigned char> px((size_t)tqWindow_GetWidth() * tqWindow_GetHeight() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, tqWindow_GetWidth(), tqWindow_GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

TEST(LightViewer, AViewerCarryingLightOpensInModeZeroAndDrawsIt) {
    tqDocumentsScope docs;
    tqTempDir program;
    tqLogCapture log;
    tqInput_SetScriptFile(nullptr);
    std::string strModel = program.File("Export.bin");
    {
        tqTestEnv env;
        ASSERT_EQ(1, tqSample_WriteBuilding(strModel.c_str()));
    }
    // A rising exposure table, so that the light shows in the frame.
    std::vector<tqTestResource> resources = tqFixture_SystemResources("Exposure8.raw");
    resources.push_back({"Exposure8.raw", tqRenderFixture_Exposure()});
    resources.push_back({"Export.bin", tqTest_ReadFile(strModel)});
    std::string strPlain = program.File("Plain");
    ASSERT_TRUE(tqTest_WriteFile(strPlain, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, resources)));

    // First run: no light in the archive; a new initialisation, every lightmap black.
    char szFailure[512];
    ASSERT_EQ(1, tqEngine_Startup(strPlain.c_str(), szFailure)) << szFailure;
    EXPECT_EQ(0, pEngine->bLightLoaded);
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << log.All();
    pEngine->iRenderModeReq = 0;
    std::vector<unsigned char> white = Frame();
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        for (int j = 0; j < pWorld->pElementGroups[g].nRenderArrays; j++) {
            tqSurfaceArray* a = pWorld->pElementGroups[g].pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) {
                tqLightmap* m = (tqLightmap*)p->pItem;
                std::vector<unsigned char> black((size_t)m->iWidth * m->iHeight, 0);
                ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m),
                                                            m->iWidth, m->iHeight, black.data()));
                m->bHasLight = 1;
            }
        }
    }
    ASSERT_EQ(1, tqWorld_SaveLight()) << log.All();
    std::string strTemp = std::string(tqCore_GetUserDir()) + "Temp/";
    tqEngine_Shutdown();

    for (const char* f : {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"}) {
        std::vector<unsigned char> data = tqTest_ReadFile(strTemp + f);
        ASSERT_FALSE(data.empty()) << f;
        resources.push_back({f, data});
    }
    std::string strLit = program.File("Lit");
    ASSERT_TRUE(tqTest_WriteFile(strLit, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, resources)));
    // The first run's Temp files must not be what the second run reads.
    for (const char* f : {"LightS.bin", "LightM.bin"}) remove((strTemp + f).c_str());

    ASSERT_EQ(1, tqEngine_Startup(strLit.c_str(), szFailure)) << szFailure << log.All();
    EXPECT_EQ(1, pEngine->bLightLoaded);
    EXPECT_EQ(0, pEngine->iRenderMode) << "a viewer that carries light opens in mode 0";
    EXPECT_EQ(1, tqWorld_IsLightInitialized());
    EXPECT_EQ(0, tqWorld_IsNewInit());
    std::vector<unsigned char> dark = Frame();
    // The first frame had white light: the building was bright; now its lightmapped parts are black.
    size_t nBuilding = 0, nBlack = 0;
    for (size_t i = 0; i < dark.size(); i += 4) {
        if (abs(dark[i] - white[i]) + abs(dark[i + 1] - white[i + 1]) + abs(dark[i + 2] - white[i + 2]) <= 12) continue;
        nBuilding++;
        nBlack += dark[i] < 30 && dark[i + 1] < 30 && dark[i + 2] < 30;
    }
    EXPECT_GT(nBuilding, dark.size() / 4 / 10) << "the light in the files changes a good part of the frame";
    EXPECT_GT((double)nBlack / (double)(nBuilding ? nBuilding : 1), 0.8) << "and makes it black";
    tqEngine_Shutdown();
    EXPECT_FALSE(log.Contains("Leaking")) << "the light goes with the model";
}

TEST(LightViewer, HidingALayerTakesItsLightmappedSurfacesAway) {
    tqDocumentsScope docs;
    tqTempDir program;
    tqLogCapture log;
    tqInput_SetScriptFile(nullptr);
    std::string strModel = program.File("Export.bin");
    {
        tqTestEnv env;
        ASSERT_EQ(1, tqSample_WriteBuilding(strModel.c_str()));
    }
    std::vector<tqTestResource> resources = tqFixture_SystemResources("Exposure8.raw");
    resources.push_back({"Exposure8.raw", tqRenderFixture_Exposure()});
    resources.push_back({"Export.bin", tqTest_ReadFile(strModel)});
    std::string strViewer = program.File("Plain");
    ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, resources)));
    // Hide or show the walls and the roof as a click in the Layers page does, then let the
    // deferred refresh run.
    auto Toggle = [](int bVisible) {
        for (int i : {TQ_SAMPLE_LAYER_EXTERIOR_WALLS, TQ_SAMPLE_LAYER_ROOF}) tqLayers_GetLayer(i)->bVisible = bVisible;
        pEngine->iLayerUpdateCount = 1;
        tqEngine_FrameUpdate();
        tqEngine_FrameUpdate();
        ASSERT_EQ(0, pEngine->iLayerUpdateCount);
        ASSERT_EQ(!bVisible, pWorld->bAnyHiddenElement);
    };
    auto Draw = [](int iMode) {
        pEngine->iRenderModeReq = iMode;
        return Frame();
    };
    auto Differs = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, size_t i) {
        return abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 24;
    };
    // Hidden by a toggle with the light in place, and hidden before the light exists (its new
    // lightmaps must leave them out from the start).
    for (int bHiddenFirst : {0, 1}) {
        SCOPED_TRACE(bHiddenFirst ? "hidden before the light" : "hidden with the light in place");
        char szFailure[512];
        ASSERT_EQ(1, tqEngine_Startup(strViewer.c_str(), szFailure)) << szFailure;
        std::vector<unsigned char> litWhole, plainWhole, litHidden, plainHidden;
        if (bHiddenFirst) {
            Toggle(0);
            ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << log.All();
            litHidden = Draw(0), plainHidden = Draw(3);
            Toggle(1);
            litWhole = Draw(0), plainWhole = Draw(3);
        } else {
            ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << log.All();
            litWhole = Draw(0), plainWhole = Draw(3);
            Toggle(0);
            litHidden = Draw(0), plainHidden = Draw(3);
        }
        // Where the walls are in the plain mode (a mode without lightmaps), the lit mode must
        // show them too, and what lay behind them once they are hidden.
        size_t nWalls = 0, nWallsLit = 0;
        for (size_t i = 0; i < litWhole.size(); i += 4) {
            if (!Differs(plainWhole, plainHidden, i)) continue;
            nWalls++;
            nWallsLit += Differs(litWhole, litHidden, i);
        }
        EXPECT_GT(nWalls, litWhole.size() / 4 / 20) << "the walls and the roof cover a good part of the view";
        EXPECT_GT((double)nWallsLit / (double)(nWalls ? nWalls : 1), 0.9)
            << "the lit mode leaves out the surfaces of hidden layers";
        tqEngine_Shutdown();
    }
    EXPECT_FALSE(log.Contains("Leaking"));
}
