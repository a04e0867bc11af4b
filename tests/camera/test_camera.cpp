/*
 * Checks the camera by calling its functions on plain records and comparing the numbers with
 * values worked out by hand. Angles become direction vectors, and those feed the matrices and
 * frustum planes, so a test that changes yaw or pitch directly has to update the directions before
 * it reads them or builds perspective matrices. The navigation tests put requests such as walking,
 * flying or crouching into a record and then advance it with explicit time steps, which keeps
 * results independent of the real clock. Apart from the test of the shared viewer records, each
 * works on local cameras that start from the defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

namespace {

tqCamera Fresh() {
    tqCamera c;
    tqCamera_SetDefaults(&c);
    return c;
}

// Normalised device coordinates of a world point under the camera's combined matrix.
void ToClip(const tqCamera& c, const float* p, float* vOut) {
    const float* m = c.mViewProj;
    float v[4];
    // The matrix is stored by columns, so m[4 * column + row] is one element and the translation
    // sits in m[12] to m[14].
    for (int r = 0; r < 4; r++) v[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    // Dividing by the fourth component gives the perspective; a point in the eye's own plane would
    // make it zero, so callers use points ahead.
    for (int i = 0; i < 3; i++) vOut[i] = v[i] / v[3];
}

}  // namespace

TEST(Camera, RecordsOfTheViewer) {
    tqTestEnv env;
    ASSERT_EQ(1, tqCamera_InitRecords(1280, 800));
    EXPECT_STREQ("cam", pCam->szName);
    EXPECT_FLOAT_EQ(1.9f, pCam->vPos[1]);
    EXPECT_FLOAT_EQ(315.0f, pCam->fYaw);
    EXPECT_FLOAT_EQ(1.6f, pCam->fAspect);
    EXPECT_FLOAT_EQ(0.625f, pCam->fInvAspect);
    // This compares the whole records, padding included, so the second camera must start as an
    // exact byte copy of the first.
    EXPECT_EQ(0, memcmp(pCam, pCam2, sizeof(tqCamera)));
    EXPECT_STREQ("suncam", pSunCam->szName);
    EXPECT_EQ(1, pSunCam->bOverview);
    EXPECT_EQ(1, pCam->bWalk);
    tqCamera_ShutdownRecords();
    EXPECT_EQ(nullptr, pCam);

    tqLogCapture capture;
    tqCamera c = Fresh();
    // A height of zero would make the aspect a division by zero; the call is refused and the
    // earlier 1.6 stays.
    EXPECT_EQ(0, tqCamera_SetAspectFromWindow(&c, 1280, 0));
    EXPECT_TRUE(capture.Has("[error] tqCamera_SetAspectFromWindow", "invalid input\n"));
    EXPECT_FLOAT_EQ(1.6f, c.fAspect);
}

TEST(Camera, DirectionsAndLooking) {
    tqCamera c = Fresh();
    // With yaw and pitch at zero the camera looks along -z, with +x to its right and +y up.
    tqCamera_UpdateDirections(&c);
    EXPECT_NEAR(-1.0f, c.vDir[2], 1e-6);
    EXPECT_NEAR(1.0f, c.vRight[0], 1e-6);
    EXPECT_NEAR(1.0f, c.vUp[1], 1e-6);
    // Looking down, vUp turns downwards and the right vector stays to the right.
    c.fPitch = -45.0f;
    // Yaw turns to the left: 90 degrees looks towards -x. With the pitch of -45 both the x and y
    // parts become -cos(45) = -0.7071, and z vanishes.
    c.fYaw = 90.0f;
    tqCamera_UpdateDirections(&c);
    EXPECT_NEAR(-0.7071f, c.vDir[0], 1e-4);
    EXPECT_NEAR(-0.7071f, c.vDir[1], 1e-4);
    EXPECT_NEAR(-1.0f, c.vRight[2], 1e-5);
    EXPECT_NEAR(0.0f, c.vRight[1], 1e-5);
    EXPECT_NEAR(0.0f, c.vUp[0] * c.vDir[0] + c.vUp[1] * c.vDir[1] + c.vUp[2] * c.vDir[2], 1e-5);

    const float vAhead[3] = {0, 1.6f, -10};
    c = Fresh();
    tqCamera_LookAt(&c, vAhead);
    // The remainder treats 0 and 360 as the same heading, since either sign of the 180 is a valid
    // result.
    EXPECT_NEAR(0.0f, fmodf(c.fYaw, 360.0f), 1e-3) << "the arctangent gives +-180, plus 180";
    EXPECT_NEAR(0.0f, c.fPitch, 1e-4);
    // From the eye at height 1.6 this point is 5 to the right and 5 up, so the pitch is atan(5/5)
    // = 45 and the yaw 270, which faces +x.
    const float vUpRight[3] = {5, 6.6f, 0};
    tqCamera_LookAt(&c, vUpRight);
    EXPECT_NEAR(45.0f, c.fPitch, 1e-3);
    EXPECT_NEAR(270.0f, c.fYaw, 1e-3);
    tqCamera_UpdateDirections(&c);
    EXPECT_NEAR(0.7071f, c.vDir[0], 1e-4) << "the angles give the same direction back";

    // Mouse look: pitch held within 89 degrees, yaw free; overview angles in overview mode.
    c = Fresh();
    // One mouse unit is 0.15 degrees: 100 gives a yaw of -15, while -633 would give a pitch of
    // 94.95 and is cut to 89. Inverted, -100 then takes 15 off, leaving 74.
    tqCamera_MouseLook(&c, 100.0f, -633.0f);
    EXPECT_FLOAT_EQ(89.0f, c.fPitch);
    EXPECT_FLOAT_EQ(-15.0f, c.fYaw);
    c.bInvertMouse = 1;
    tqCamera_MouseLook(&c, 0.0f, -100.0f);
    EXPECT_FLOAT_EQ(74.0f, c.fPitch);
    c.bOverview = 1;
    tqCamera_MouseLook(&c, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(-1.5f, c.fOverYaw);
    EXPECT_FLOAT_EQ(-15.0f, c.fYaw);
}

TEST(Camera, PerspectiveMatricesAndFrustum) {
    tqCamera c = Fresh();
    // Moving and turning the camera first makes the test notice a wrong translation or a wrong
    // order of the matrix product, which the default pose could hide.
    c.vPos[0] = 2.0f;
    c.fYaw = 30.0f;
    tqCamera_UpdateDirections(&c);
    tqCamera_UpdateMatrices(&c, 1);
    // A point straight ahead lands in the middle; the field of view is horizontal.
    float d = 10.0f, vClip[3];
    // The height needs no direction term because the pitch is zero here.
    float vAhead[3] = {c.vPos[0] + c.vDir[0] * d, c.vPos[1], c.vPos[2] + c.vDir[2] * d};
    ToClip(c, vAhead, vClip);
    EXPECT_NEAR(0.0f, vClip[0], 1e-5);
    EXPECT_NEAR(0.0f, vClip[1], 1e-5);
    // Half of the 80 degree view is 40, so at distance 10 the edge lies 8.39 to the side and must
    // land on x = 1. A vertical field of view would miss this by the aspect ratio.
    float fEdge = tanf(40.0f * 0.017453f) * d;
    float vRightEdge[3] = {vAhead[0] + c.vRight[0] * fEdge, vAhead[1], vAhead[2] + c.vRight[2] * fEdge};
    ToClip(c, vRightEdge, vClip);
    EXPECT_NEAR(1.0f, vClip[0], 1e-4);
    // The inverse undoes the product.
    for (int col = 0; col < 4; col++) {
        for (int r = 0; r < 4; r++) {
            float s = 0;
            // Multiplies row r of the product by column col of the inverse, both stored by
            // columns; the result must be the identity matrix.
            for (int k = 0; k < 4; k++) s += c.mViewProj[4 * k + r] * c.mViewProjInv[4 * col + k];
            EXPECT_NEAR(col == r ? 1.0f : 0.0f, s, 1e-4);
        }
    }
    // The near plane faces along the view.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(c.vDir[i], c.planes[0][i], 1e-4);

    const float vHalf[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(1, tqCamera_BoxInFrustum(&c, vAhead, vHalf));
    float vBelow[3] = {vAhead[0], vAhead[1] - 100.0f, vAhead[2]};
    EXPECT_EQ(1, tqCamera_BoxInFrustum(&c, vBelow, vHalf)) << "the bottom plane is not tested";
    float vBehind[3] = {c.vPos[0] - c.vDir[0] * d, c.vPos[1], c.vPos[2] - c.vDir[2] * d};
    EXPECT_EQ(0, tqCamera_BoxInFrustum(&c, vBehind, vHalf));
    // At this distance the view reaches 8.39 sideways and about 5.24 up, so 50 to the left and 100
    // above are far outside even with the box's half size added.
    float vLeft[3] = {vAhead[0] - c.vRight[0] * 50.0f, vAhead[1], vAhead[2] - c.vRight[2] * 50.0f};
    EXPECT_EQ(0, tqCamera_BoxInFrustum(&c, vLeft, vHalf));
    float vAbove[3] = {vAhead[0], vAhead[1] + 100.0f, vAhead[2]};
    EXPECT_EQ(0, tqCamera_BoxInFrustum(&c, vAbove, vHalf));
}

TEST(Camera, OverviewZoomPanAndSun) {
    tqCamera c = Fresh();
    c.bOverview = 1;
    c.fOverPitch = -45.0f;
    c.fOverYaw = 90.0f;
    c.fOverHalfWidth = c.fOverHalfHeight = 1.2f;
    // Zooming in from 1.2 gives 0.5, and zooming out again multiplies by 1.25 to 0.625, so the two
    // steps do not undo each other.
    tqCamera_Zoom(&c, 1);
    EXPECT_FLOAT_EQ(0.5f, c.fOverHalfWidth);
    tqCamera_Zoom(&c, -1);
    EXPECT_FLOAT_EQ(0.625f, c.fOverHalfWidth);
    EXPECT_FLOAT_EQ(0.625f, c.fOverHalfHeight);

    // At an overview yaw of 90 the camera's right is -z and its level forward is -x. A pan of 4 to
    // the side moves the centre 1 against the right vector, and a vertical pan of 4 moves it 1
    // forward.
    tqCamera_Pan(&c, 4.0f, 0.0f);
    EXPECT_NEAR(0.0f, c.vOverCenter[0], 1e-5);
    EXPECT_NEAR(1.0f, c.vOverCenter[2], 1e-4);
    tqCamera_Pan(&c, 0.0f, 4.0f);
    EXPECT_NEAR(-1.0f, c.vOverCenter[0], 1e-4);

    c.fOverRadius = 10.0f;
    c.fOverHalfWidth = 20.0f;
    // The offsets 3 and 4 put the centres 5 apart. The depth range adds that to the radius, 10 + 5
    // = 15, so it still encloses the model when the view is off centre.
    c.vOverCenter2[0] = c.vOverCenter[0] + 3.0f;
    c.vOverCenter2[2] = c.vOverCenter[2] + 4.0f;
    tqCamera_UpdateMatrices(&c, 0);
    EXPECT_FLOAT_EQ(5.0f, c.fOverCenterDist);
    EXPECT_FLOAT_EQ(-1.0f / 15.0f, c.mProjection[10]);
    EXPECT_FLOAT_EQ(1.0f / 20.0f, c.mProjection[0]);
    // The height comes from the width and the window shape, 0.625 * 20 = 12.5, not from the stored
    // half height.
    EXPECT_FLOAT_EQ(1.0f / (0.625f * 20.0f), c.mProjection[5]);
    float vClip[3];
    ToClip(c, c.vOverCenter, vClip);
    for (float f : vClip) EXPECT_NEAR(0.0f, f, 1e-5) << "the overview centre is the middle";
    c.vOverScale[0] = 2.0f;
    c.vOverScale[1] = 1.0f;
    tqCamera_UpdateMatrices(&c, 0);
    EXPECT_FLOAT_EQ(2.0f / 20.0f, c.mProjection[0]);
    EXPECT_FLOAT_EQ(1.0f / (0.625f * 20.0f), c.mProjection[5]);

    c.vOverScale[0] = 0.0f;
    // Unlike the overview, the sun's matrices take this half height directly, and their depth uses
    // the radius of 10 alone, without the centre distance.
    c.fOverHalfHeight = 8.0f;
    tqCamera_UpdateSunMatrices(&c);
    EXPECT_FLOAT_EQ(1.0f / 20.0f, c.mProjection[0]);
    EXPECT_FLOAT_EQ(1.0f / 8.0f, c.mProjection[5]);
    EXPECT_FLOAT_EQ(-1.0f / 10.0f, c.mProjection[10]);
}

namespace {

// A walker on the building's floor (no collision model here: the floor is the ground level).
tqCamera Walker() {
    tqCamera c = Fresh();
    c.fEyeHeight = c.fStandHeight;
    c.vPos[1] = c.fGroundLevel + c.fStandHeight;
    return c;
}

}  // namespace

TEST(Navigation, StepsOfTheUpdate) {
    // A stall stops the walker and moves nothing.
    tqCamera c = Walker();
    c.fForward = 1.0f;
    c.fStrafe = -1.0f;
    c.fFallSpeed = 3.0f;
    float vBefore[3];
    memcpy(vBefore, c.vPos, 12);
    // Half a second counts as a stall: moving by such a long step would carry the walker a long
    // way at once, so the position must stay bit for bit the same.
    tqCamera_Step(&c, 1, 0.5f);
    EXPECT_EQ(0, memcmp(vBefore, c.vPos, 12));
    EXPECT_EQ(0.0f, c.fForward + c.fStrafe + c.fFallSpeed);

    // Walking looking down at 45 degrees moves level at full speed; flying follows the view.
    c = Walker();
    c.fPitch = -45.0f;
    tqCamera_MoveForward(&c);
    tqCamera_Step(&c, 1, 0.1f);
    // Walking covers 2 m per second, so 0.1 s gives 0.2 m; looking down must not shorten it. In
    // flight the same 0.2 m splits into 0.1414 ahead and 0.1414 down.
    EXPECT_NEAR(-0.2f, c.vPos[2], 1e-5);
    EXPECT_FLOAT_EQ(1.6f, c.vPos[1]);
    c = Walker();
    c.fPitch = -45.0f;
    c.vPos[1] = 10.0f;
    tqCamera_SetFly(&c);
    // Switching to flight starts an upward lift; clearing it leaves only the motion along the view
    // to be measured.
    c.fImpulseTime = 0.0f;
    tqCamera_MoveForward(&c);
    tqCamera_Step(&c, 1, 0.1f);
    EXPECT_NEAR(-0.1414f, c.vPos[2], 1e-4);
    EXPECT_NEAR(10.0f - 0.1414f, c.vPos[1], 1e-4);
    EXPECT_EQ(0.0f, c.fForward) << "flying inputs stop at once";

    // The up request turns walking off for good; a jump while flying does nothing.
    c = Walker();
    tqCamera_MoveVertical(&c, 1);
    // The first step rises 0.1 m. The second, without a request, must neither rise further nor
    // fall back, which shows that gravity is off.
    tqCamera_Step(&c, 1, 0.1f);
    EXPECT_NEAR(1.7f, c.vPos[1], 1e-5);
    tqCamera_Step(&c, 1, 0.1f);
    EXPECT_EQ(0, c.bWalk);
    EXPECT_NEAR(1.7f, c.vPos[1], 1e-5);
    tqCamera_Jump(&c);
    EXPECT_EQ(0.0f, c.fImpulseTime);

    // The lift of switching to flying fades out after 0.15 m.
    c = Walker();
    tqCamera_SetFly(&c);
    for (int i = 0; i < 200; i++) tqCamera_Step(&c, 1, 0.01f);
    EXPECT_NEAR(1.6f + 0.15f, c.vPos[1], 0.002f);

    // An eye below the building's floor is put back without falling through.
    c = Walker();
    c.fGroundLevel = -2.0f;
    c.vPos[1] = -3.0f;
    tqCamera_Step(&c, 1, 0.02f);
    // The eye belongs at the ground level plus the standing height, -2 + 1.6 = -0.4.
    EXPECT_FLOAT_EQ(-0.4f, c.vPos[1]);
    EXPECT_EQ(0.0f, c.fFallSpeed);
}

TEST(Navigation, CrouchAndFading) {
    tqCamera c = Walker();
    for (int i = 0; i < 25; i++) {
        // A crouch request holds for one step, so it is repeated before each; 25 steps of 0.02 s
        // make the half second.
        tqCamera_Crouch(&c);
        tqCamera_Step(&c, 1, 0.02f);
    }
    EXPECT_FLOAT_EQ(1.0f, c.fCrouch) << "half a second to crouch";
    tqCamera_Step(&c, 1, 0.02f);
    // The eye height still shows the full crouch in the step where the crouch value has begun to
    // shrink, so the eye follows one step behind.
    EXPECT_FLOAT_EQ(1.0f, c.fEyeHeight);
    EXPECT_LT(c.fCrouch, 1.0f) << "standing up begins when the request stops";
    // With the step above, 13 steps or 0.26 s are enough to stand up, about twice as fast as
    // crouching.
    for (int i = 0; i < 12; i++) tqCamera_Step(&c, 1, 0.02f);
    EXPECT_EQ(0.0f, c.fCrouch);

    // On the ground a released key fades by about a third per frame at 60 frames per second;
    // in the air the walker keeps its momentum.
    c = Walker();
    tqCamera_Step(&c, 1, 1.0f / 60.0f);
    c.fForward = 1.0f;
    tqCamera_Step(&c, 1, 1.0f / 60.0f);
    EXPECT_NEAR(0.667f, c.fForward, 0.001f);
    c = Walker();
    c.vPos[1] = 50.0f;
    c.fFallSpeed = 5.0f;
    tqCamera_Step(&c, 1, 1.0f / 60.0f);
    c.fForward = 1.0f;
    tqCamera_Step(&c, 1, 1.0f / 60.0f);
    // One frame in the air costs about one percent of the speed, against a third on the ground.
    EXPECT_NEAR(0.989f, c.fForward, 0.001f);
    EXPECT_GT(c.fFallSpeed, 5.0f) << "gravity without ground contact";
}
