// Camera record: one point of view, a perspective eye that walks or flies, or an orthographic
// overview looking at a centre. Three exist: the viewer's "pCam", its copy "pCam2" and the sun
// camera "pSunCam" (always overview). Angles are degrees, y is up, matrices column-major.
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
// Walking (gravity and collision) from now on.
void tqCamera_SetWalk(tqCamera* pCamera);
// Flying from now on, with a small lift that fades out over a second.
void tqCamera_SetFly(tqCamera* pCamera);
