// Camera defaults and the walk/fly switch; the matrices and movement come with navigation.
#include <cstring>

#include "camera/camera.h"

tqCamera* pCam = nullptr;
tqCamera* pCam2 = nullptr;
tqCamera* pSunCam = nullptr;

void tqCamera_SetDefaults(tqCamera* c) {
    memset(c, 0, sizeof(*c));
    c->fSpeed = 2.0f;
    c->fFov = 80.0f;
    c->fNear = 0.1f;
    c->fFar = 1600.0f;
    c->fAspect = 1.6f;
    c->fInvAspect = 0.625f;
    c->fMouseSensitivity = 0.15f;
    c->vPos[1] = 1.6f;
    c->fSpeedFactor = 1.0f;
    c->fRunFactor = 2.5f;
    c->fSlowFactor = 0.4f;
    c->fFastFactor = 40.0f;
    c->fVerticalSpeed = 1.0f;
    c->fGravity = 9.82f;
    c->fEyeSeparation = 0.07f;
    c->fStandHeight = 1.6f;
    c->fCrouchHeight = 1.0f;
    c->bWalk = 1;
}

void tqCamera_SetWalk(tqCamera* c) { c->bWalk = 1; }

void tqCamera_SetFly(tqCamera* c) {
    c->vImpulse[0] = 0.0f;
    c->vImpulse[1] = 0.3f;
    c->vImpulse[2] = 0.0f;
    c->fImpulseTime = 1.0f;
    c->bWalk = 0;
}
