#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera/camera.h"
#include "core/log.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "spatial/phys_tree.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

// What the sample building does not hold: a solid element of a transparent material. A ground
// slab with its floor at y = 0, a wall across x = 3 on a layer of its own and a glass pane
// across x = -3; the walking of the sample building itself is tested beside this.
enum { kLayerGround = 0, kLayerWalls = 1 };

tqFxModel Building() {
    tqFxModel m;
    m.layers.resize(2);
    m.layers[kLayerWalls].strName = "Walls";
    m.materials.resize(2);
    m.materials[1].strName = "Glass";
    m.materials[1].bIsTransparent = 1;
    auto Box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int iType, int iLayer,
                   int iMaterial = 0) {
        float vMin[3] = {x0, y0, z0}, vMax[3] = {x1, y1, z1};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, iType, iLayer, (uint32_t)iMaterial));
    };
    Box(-12, -0.3f, -12, 12, 0, 12, 8, kLayerGround);
    Box(3, 0, -4, 3.2f, 3, 4, 1, kLayerWalls);
    Box(-3, 0, -4, -2.9f, 3, 4, 1, kLayerGround, 1);
    return m;
}

struct Walk : ::testing::Test {
    tqTestEnv env;
    tqCamera cam;
    const float fDt = 1.0f / 60.0f;
    const float fRadius = 0.25f;
    void SetUp() override {
        ASSERT_EQ(1, tqLayers_Init(12));
        ASSERT_EQ(1, tqWorld_Init(640, 480, 0));
        ASSERT_EQ(1, tqRender_InstallWorldSteps());
        tqCamera_SetDefaults(&cam);
        std::string strPath = env.Dir().File("Export.bin");
        ASSERT_TRUE(tqTest_WriteFile(strPath, tqFx_WriteModel(Building())));
        ASSERT_EQ(
            1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    }
    void TearDown() override {
        tqWorld_Shutdown();
        tqLayers_Shutdown();
    }
    void Place(float x, float y, float z, float fYaw) {
        cam.vPos[0] = x;
        cam.vPos[1] = y;
        cam.vPos[2] = z;
        cam.fYaw = fYaw;
        cam.fPitch = 0.0f;
        cam.fFallSpeed = 0.0f;
    }
    // Frames of walking; returns the ground contact seen in the last frames.
    float Frames(int n, bool bForward, bool bCrouch = false) {
        float fContact = 0.0f;
        for (int i = 0; i < n; i++) {
            if (bForward) tqCamera_MoveForward(&cam);
            if (bCrouch) tqCamera_Crouch(&cam);
            tqPhys_MoveCameraStep(&cam, 1, fRadius, fDt);
            if (i >= n - 4) fContact = std::max(fContact, cam.fGroundContact);
        }
        return fContact;
    }
    void HideWalls(int bHidden) {
        tqLayers_GetLayer(kLayerWalls)->bVisible = !bHidden;
        tqWorld_UpdateLayerFlags();
    }
};

const float kYawPlusX = 270.0f;

}  // namespace

TEST_F(Walk, HiddenLayersAndGlass) {
    // The tree path blocks on transparent materials too.
    Place(-1, 1.6f, 0, 90.0f);
    Frames(150, true);
    EXPECT_NEAR(-2.9f + fRadius, cam.vPos[0], 0.02f) << "the glass pane blocks";
    // With a layer hidden the collision walks the visible elements and skips glass.
    HideWalls(1);
    EXPECT_EQ(1, pWorld->bAnyHiddenElement);
    Frames(150, true);
    EXPECT_LT(cam.vPos[0], -3.5f) << "through the glass";
    Place(1, 1.6f, 0, kYawPlusX);
    Frames(200, true);
    EXPECT_GT(cam.vPos[0], 3.5f) << "through the hidden wall";
    EXPECT_NEAR(1.6f, cam.vPos[1], 0.01f) << "the floor still carries";
    HideWalls(0);
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    Place(1, 1.6f, 0, kYawPlusX);
    Frames(200, true);
    EXPECT_NEAR(3.0f - fRadius, cam.vPos[0], 0.02f) << "shown again, the wall stops";
}

TEST_F(Walk, ClipDistancesFollowTheBuilding) {
    // The building spans x and z from -12 to 12 and y from -0.3 to 3.
    Place(0, 1.6f, 12.0f + 3.0f, 0);
    tqWorld_UpdateClipPlanes(&cam);
    EXPECT_FLOAT_EQ(0.1f, cam.fNear) << "within 4 m of the bounds";
    Place(0, 1.6f, 12.0f + 5.0f, 0);
    tqWorld_UpdateClipPlanes(&cam);
    EXPECT_FLOAT_EQ(1.0f, cam.fNear);
    Place(0, 1.6f, 12.0f + 25.0f, 0);
    tqWorld_UpdateClipPlanes(&cam);
    EXPECT_FLOAT_EQ(10.0f, cam.fNear);
    EXPECT_FLOAT_EQ(200.0f, cam.fFar);
    Place(0, 1.6f, 0, 0);
    tqWorld_UpdateClipPlanes(&cam);
    EXPECT_FLOAT_EQ(0.1f, cam.fNear);
}
