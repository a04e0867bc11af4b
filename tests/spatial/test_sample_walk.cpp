// Walking the sample building through the real collision: floors, the stair, the ramp, a wall,
// a slab edge, crouching and a hidden layer. The building's facts are those its generator
// documents; the model is loaded with its textures in a headless window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "core/log.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "spatial/phys_tree.h"
#include "tests/render/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

const float kDt = 1.0f / 60.0f;
const float kRadius = 0.25f;  // the viewer's step height, used as the body radius
const float kYawPlusX = 270.0f, kYawMinusX = 90.0f, kYawPlusZ = 180.0f;

class SampleWalk : public tqWorldGlTest {
  protected:
    void SetUp() override {
        tqWorldGlTest::SetUp();
        tqLogCapture capture;
        std::string strPath = m_pEnv->Dir().File("Export.bin");
        ASSERT_EQ(1, tqSample_WriteBuilding(strPath.c_str())) << capture.All();
        ASSERT_EQ(1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr,
                                       tqOgl_HasVbo(), nullptr))
            << capture.All();
    }
    void Place(float x, float fFloorY, float z, float fYaw) {
        cam.vPos[0] = x;
        cam.vPos[1] = fFloorY + TQ_SAMPLE_EYE_HEIGHT;
        cam.vPos[2] = z;
        cam.fYaw = fYaw;
        cam.fPitch = 0.0f;
        cam.fFallSpeed = cam.fForward = cam.fStrafe = 0.0f;
    }
    // n frames of the viewer's movement step; returns the largest ground contact seen.
    float Frames(int n, bool bForward, bool bCrouch = false) {
        float fContact = 0.0f;
        for (int i = 0; i < n; i++) {
            if (bForward) tqCamera_MoveForward(&cam);
            if (bCrouch) tqCamera_Crouch(&cam);
            tqPhys_MoveCameraStep(&cam, 1, kRadius, kDt);
            fContact = std::max(fContact, cam.fGroundContact);
        }
        return fContact;
    }
    // Walks until the coordinate passes fLimit (upwards, or downwards with a negative sign).
    bool WalkPast(int iAxis, float fLimit, float fSign, int iMaxFrames) {
        for (int i = 0; i < iMaxFrames; i++) {
            if ((cam.vPos[iAxis] - fLimit) * fSign > 0.0f) return true;
            Frames(1, true);
        }
        return false;
    }
};

}  // namespace

TEST_F(SampleWalk, StandsOnTheFloor) {
    // Dropped from half a metre above the hall floor, the eye settles at eye height.
    Place(TQ_SAMPLE_START_EYE[0], TQ_SAMPLE_FLOOR0_Y + 0.5f, TQ_SAMPLE_START_EYE[2], kYawPlusX);
    Frames(90, false);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.6f, cam.vPos[1], 0.005f);
    EXPECT_NEAR(1.0f, Frames(4, false), 0.01f) << "a flat floor gives full ground contact";
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.6f, cam.vPos[1], 0.005f);
    // The statistics of the last frame: triangles tested out of the solid ones.
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    EXPECT_GT(pWorld->nCollideTris, 0);
    char szTested[16], szSolid[16];
    tqCore_GroupDigits(pWorld->nCollideTris, szTested);
    tqCore_GroupDigits(pWorld->nSolidTriangles, szSolid);
    EXPECT_EQ(std::string(szTested) + " / " + szSolid, pWorld->szCollideStats);
}

TEST_F(SampleWalk, ClimbsTheStairAndWalksTheRamp) {
    Place(TQ_SAMPLE_STAIR_X0 - 1.0f, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STAIR_WALK_Z, kYawPlusX);
    Frames(20, false);
    ASSERT_TRUE(WalkPast(0, TQ_SAMPLE_STAIR_X0 + 2.0f, 1.0f, 400)) << "stuck at x " << cam.vPos[0];
    EXPECT_GT(cam.vPos[1], TQ_SAMPLE_FLOOR0_Y + 1.6f + 0.9f) << "half way up the flight";
    ASSERT_TRUE(WalkPast(0, TQ_SAMPLE_STAIR_X1 + 0.4f, 1.0f, 400)) << "stuck at x " << cam.vPos[0];
    Frames(30, false);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR1_Y + 1.6f, cam.vPos[1], 0.01f) << "standing on the upper floor";

    const float fRampZ = (TQ_SAMPLE_RAMP_Z0 + TQ_SAMPLE_RAMP_Z1) * 0.5f;
    Place(TQ_SAMPLE_RAMP_X0 - 1.0f, TQ_SAMPLE_FLOOR0_Y, fRampZ, kYawPlusX);
    Frames(20, false);
    const float fMid = (TQ_SAMPLE_RAMP_X0 + TQ_SAMPLE_RAMP_X1) * 0.5f;
    ASSERT_TRUE(WalkPast(0, fMid, 1.0f, 400)) << "stuck at x " << cam.vPos[0];
    EXPECT_NEAR(TQ_SAMPLE_RAMP_TOP_Y * 0.5f + 1.6f, cam.vPos[1], 0.05f) << "half way up the ramp";
    ASSERT_TRUE(WalkPast(0, TQ_SAMPLE_RAMP_X1 + 0.3f, 1.0f, 400)) << "stuck at x " << cam.vPos[0];
    Frames(30, false);
    EXPECT_NEAR(TQ_SAMPLE_RAMP_TOP_Y + 1.6f, cam.vPos[1], 0.01f) << "on the podium";
}

TEST_F(SampleWalk, WallStopsAndSlabEdgeDrops) {
    Place(TQ_SAMPLE_STOP_WALL_TEST_X, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STOP_WALL_TEST_Z0, kYawPlusZ);
    Frames(200, true);
    EXPECT_NEAR(TQ_SAMPLE_STOP_WALL_Z - kRadius, cam.vPos[2], 0.01f) << "the body stops a radius short";
    // Pushing into a face made of several triangles slides the body a little along it, where
    // a neighbouring triangle's edge pushes at a slant; it stays in the hall.
    EXPECT_NEAR(TQ_SAMPLE_STOP_WALL_TEST_X, cam.vPos[0], 1.0f);

    Place(TQ_SAMPLE_FALL_TEST_X0, TQ_SAMPLE_FLOOR1_Y, TQ_SAMPLE_FALL_TEST_Z, kYawMinusX);
    Frames(20, false);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR1_Y + 1.6f, cam.vPos[1], 0.01f) << "standing on the upper slab";
    ASSERT_TRUE(WalkPast(0, TQ_SAMPLE_FALL_EDGE_X - 0.5f, -1.0f, 300));
    Frames(90, false);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.6f, cam.vPos[1], 0.01f) << "fell onto the hall floor";
}

TEST_F(SampleWalk, CrouchTakesHalfASecond) {
    Place(TQ_SAMPLE_START_EYE[0], TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_START_EYE[2], kYawPlusX);
    Frames(20, false);
    Frames(15, false, true);
    EXPECT_GT(cam.fEyeHeight, 1.05f) << "a quarter second in, still going down";
    Frames(16, false, true);
    EXPECT_FLOAT_EQ(1.0f, cam.fEyeHeight);
    Frames(30, false, true);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.0f, cam.vPos[1], 0.01f) << "the eye stands 1.0 above the floor";
    Frames(30, false);
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.6f, cam.vPos[1], 0.01f) << "standing up again";
}

TEST_F(SampleWalk, HiddenLayerLetsTheWalkerThrough) {
    tqLayer* pInterior = tqLayers_GetLayer(TQ_SAMPLE_LAYER_INTERIOR_WALLS);
    ASSERT_NE(nullptr, pInterior);
    EXPECT_STREQ("Interior walls", pInterior->szName);
    pInterior->bVisible = 0;
    tqWorld_UpdateLayerFlags();
    EXPECT_EQ(1, pWorld->bAnyHiddenElement);
    Place(TQ_SAMPLE_STOP_WALL_TEST_X, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STOP_WALL_TEST_Z0, kYawPlusZ);
    Frames(150, true);
    EXPECT_GT(cam.vPos[2], TQ_SAMPLE_STOP_WALL_Z + 0.6f) << "walked through the hidden wall into the kitchen";
    EXPECT_NEAR(TQ_SAMPLE_FLOOR0_Y + 1.6f, cam.vPos[1], 0.01f) << "the slab still carries";

    pInterior->bVisible = 1;
    tqWorld_UpdateLayerFlags();
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    Place(TQ_SAMPLE_STOP_WALL_TEST_X, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STOP_WALL_TEST_Z0, kYawPlusZ);
    Frames(150, true);
    EXPECT_NEAR(TQ_SAMPLE_STOP_WALL_Z - kRadius, cam.vPos[2], 0.01f) << "shown again, the wall stops";
}

// A recorded walk through the building (the start, the stair up and down, the ramp, the
// sphere, a wall, a fall off the slab, jumps and a crouch), each frame's collision made twice
// from the same place: once through the leaves' indexes, once testing every triangle of the
// leaves. The contacts must be the same to the bit.
TEST_F(SampleWalk, IndexedCollisionMatchesTheWholeLeaves) {
    struct Leg {
        float x, fFloorY, z, fYaw;
        int nFrames;
        int iAction;  // 0 forward, 1 forward with jumps, 2 crouching forward, 3 forward turning
    } legs[] = {
        {TQ_SAMPLE_START_EYE[0], TQ_SAMPLE_FLOOR0_Y + 0.5f, TQ_SAMPLE_START_EYE[2], kYawPlusX, 120, 0},
        {TQ_SAMPLE_STAIR_X0 - 1.0f, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STAIR_WALK_Z, kYawPlusX, 420, 0},
        {TQ_SAMPLE_STAIR_X1 + 0.3f, TQ_SAMPLE_FLOOR1_Y, TQ_SAMPLE_STAIR_WALK_Z, kYawMinusX, 300, 0},
        {TQ_SAMPLE_RAMP_X0 - 1.0f, TQ_SAMPLE_FLOOR0_Y, 3.4f, kYawPlusX, 300, 1},
        {TQ_SAMPLE_SPHERE_CENTER[0] - 1.5f, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_SPHERE_CENTER[2], kYawPlusX, 150, 0},
        {TQ_SAMPLE_STOP_WALL_TEST_X, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_STOP_WALL_TEST_Z0, kYawPlusZ, 200, 2},
        {TQ_SAMPLE_FALL_TEST_X0, TQ_SAMPLE_FLOOR1_Y, TQ_SAMPLE_FALL_TEST_Z, kYawMinusX, 200, 3},
    };
    int nFrames = 0, nPushed = 0, nFewer = 0;
    for (const Leg& leg : legs) {
        Place(leg.x, leg.fFloorY, leg.z, leg.fYaw);
        for (int i = 0; i < leg.nFrames; i++, nFrames++) {
            tqCamera_MoveForward(&cam);
            if (leg.iAction == 1 && i % 40 == 0) tqCamera_Jump(&cam);
            if (leg.iAction == 2 && i < 100) tqCamera_Crouch(&cam);
            if (leg.iAction == 3) cam.fYaw += 1.5f;
            tqCamera_Step(&cam, 1, kDt);
            ASSERT_EQ(1, cam.bWalk);
            float vWhole[3] = {cam.vPos[0], cam.vPos[1], cam.vPos[2]}, fWholeContact = cam.fGroundContact;
            const float vBefore[3] = {cam.vPos[0], cam.vPos[1], cam.vPos[2]};
            tqWorld_CollideCameraWhole(vWhole, cam.fEyeHeight, kRadius, &fWholeContact);
            int nWholeTris = pWorld->nCollideTris;
            tqWorld_CollideCamera(cam.vPos, cam.fEyeHeight, kRadius, &cam.fGroundContact);
            ASSERT_EQ(0, memcmp(vWhole, cam.vPos, sizeof(vWhole)))
                << "frame " << nFrames << " at " << vBefore[0] << " " << vBefore[1] << " " << vBefore[2];
            ASSERT_EQ(0, memcmp(&fWholeContact, &cam.fGroundContact, sizeof(float))) << "frame " << nFrames;
            nPushed += memcmp(vBefore, cam.vPos, sizeof(vBefore)) != 0;
            nFewer += pWorld->nCollideTris < nWholeTris;
            tqWorld_UpdateClipPlanes(&cam);
        }
    }
    // The walk touched the building, and the index spared triangles.
    EXPECT_GT(nPushed, nFrames / 2);
    EXPECT_GT(nFewer, nFrames / 2);
}
