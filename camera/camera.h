// Camera record: one point of view, a perspective eye that walks or flies, or an orthographic
// overview looking at a centre. Three exist: the viewer's "pCam", its copy "pCam2" and the sun
// camera "pSunCam" (always overview). Angles are degrees, y is up, matrices column-major.
//
// Entry points: the records (tqCamera_InitRecords / tqCamera_ShutdownRecords), the view
// (directions, matrices, frustum, mouse look, overview zoom and pan) and navigation (one-frame
// movement requests and tqCamera_Update once per frame).
// Limits: the pitch is held within -89..89 degrees; the yaw is never wrapped.
#pragma once

struct tqCamera {
    char szName[512];
    float fSpeed;
    float fFov;
    float fFovOffset;
    float fNear, fFar;
    float fAspect, fInvAspect;
    float fMouseSensitivity;
    float vPos[3];
    float fFallSpeed;
    float fGroundContact;
    // Eye height at the previous walking update: how much it lost since then tells a falling
    // walker from one on the ground.
    float fPrevWalkY;
    float vEyeLeft[3], vEyeRight[3];
    float fPitch, fYaw, fRoll;
    float fStep;
    float fSpeedFactor;
    float fRunFactor, fSlowFactor, fFastFactor;
    float vPrevPos[3];
    float vDir[3];
    float fDirPlaneD;
    float vRight[3];
    float vUp[3];
    float fForward, fStrafe;
    float fVerticalInput;
    float fVerticalSpeed;
    float fMoved;
    float fGroundLevel;
    float fGravity;
    float fDeltaY;
    float vImpulse[3];
    float fImpulseTime;
    float fEyeSeparation;
    float fEyeHeight;
    float fStandHeight, fCrouchHeight;
    float fCrouch;
    float vOverCenter[3];
    float vOverCenter2[3];
    float fOverCenterDist;
    float fOverRadius;
    float fOverHalfWidth, fOverHalfHeight;
    float vOverEye[3];
    float fOverPitch, fOverYaw, fOverRoll;
    float vOverDir[3];
    float fOverPlaneD;
    float vOverScale[3];
    float mProjection[16], mView[16], mViewLeft[16], mViewRight[16], mViewProj[16], mViewProjInv[16];
    float planes[6][4];  // near, left, right, top, bottom, far; normalised (a, b, c, d)
    int bInvertMouse;
    int bWalk;
    int bOverview;
    int bKeepLevel;   // one-frame request
    int bLevelPitch;  // one-frame request
    int bCrouch;      // one-frame request
};

extern tqCamera* pCam;
extern tqCamera* pCam2;
extern tqCamera* pSunCam;

// Clears the record and sets the defaults of a fresh camera.
void tqCamera_SetDefaults(tqCamera* pCamera);
// The three camera records for a window of iWidth x iHeight: "pCam" at its start view, its
// copy "pCam2", and the orthographic sun camera "pSunCam". Returns 1; on 0 it has logged why.
int tqCamera_InitRecords(int iWidth, int iHeight);
// Frees the three records; tolerates records that were never made.
void tqCamera_ShutdownRecords();

// --- view ---

// Unit view direction of a pitch and a yaw in degrees: normalise(-sin yaw, tan pitch, -cos yaw).
void tqCamera_DirectionFromAngles(float fPitch, float fYaw, float* vDirOut);
// Unit up vector of a view direction: in its vertical plane and perpendicular to it; close to
// the horizon (|y| < 0.1) it points upwards.
void tqCamera_UpFromDirection(const float* vDir, float* vUpOut);

// Aspect from the window; a zero width or height is refused ("invalid input", 0) and the
// aspect stays. Returns 1 otherwise.
int tqCamera_SetAspectFromWindow(tqCamera* pCamera, int iWidth, int iHeight);
// Turns the camera at vPos to look at vTarget (a target at the eye changes nothing).
void tqCamera_LookAt(tqCamera* pCamera, const float* vTarget);
// vDir, fDirPlaneD, vUp and vRight from the angles and the position.
void tqCamera_UpdateDirections(tqCamera* pCamera);
// Mouse turn by dx, dy counts: the overview angles in overview mode, the eye's otherwise.
void tqCamera_MouseLook(tqCamera* pCamera, float fDx, float fDy);
// Overview zoom: iDirection < 0 widens the window by 1.25, > 0 narrows it by 0.8 (to 0.5 once
// it falls below 1).
void tqCamera_Zoom(tqCamera* pCamera, int iDirection);
// Overview pan by dx, dy mouse counts in the plan, relative to the overview yaw.
void tqCamera_Pan(tqCamera* pCamera, float fDx, float fDy);
// The matrices of the current mode (perspective eye or orthographic overview) and, with
// bFrustum, the six frustum planes.
void tqCamera_UpdateMatrices(tqCamera* pCamera, int bFrustum);
// The orthographic matrices of the sun camera (depth range = fOverRadius).
void tqCamera_UpdateSunMatrices(tqCamera* pCamera);
// 0 when the box lies wholly outside the near, left, right or top plane, else 1.
int tqCamera_BoxInFrustum(const tqCamera* pCamera, const float* vCenter, const float* vHalf);

// --- navigation: one-frame requests, each valid for the next update ---

void tqCamera_MoveForward(tqCamera* pCamera);
void tqCamera_MoveBack(tqCamera* pCamera);
void tqCamera_StrafeRight(tqCamera* pCamera);
void tqCamera_StrafeLeft(tqCamera* pCamera);
// Up or down; a walking camera starts flying.
void tqCamera_MoveVertical(tqCamera* pCamera, int bUp);
void tqCamera_SetRunSpeed(tqCamera* pCamera);
void tqCamera_SetSlowSpeed(tqCamera* pCamera);
void tqCamera_SetFastSpeed(tqCamera* pCamera);
void tqCamera_Crouch(tqCamera* pCamera);
void tqCamera_LevelPitch(tqCamera* pCamera);
void tqCamera_KeepLevel(tqCamera* pCamera);
// A jump, only while walking.
void tqCamera_Jump(tqCamera* pCamera);
// Walking (gravity and collision) from now on.
void tqCamera_SetWalk(tqCamera* pCamera);
// Flying from now on, with a small lift that fades out over a second.
void tqCamera_SetFly(tqCamera* pCamera);

// Applies the requests of this frame over the timer's frame step: position, fading inputs,
// gravity, the building's floor, crouching. bWalkAllowed is the engine's permission to walk
// (no clip playing, model settled, no sun update pending); the collision follows separately.
void tqCamera_Update(tqCamera* pCamera, int bWalkAllowed);
// The same over an explicit step of fDelta seconds.
void tqCamera_Step(tqCamera* pCamera, int bWalkAllowed, float fDelta);
