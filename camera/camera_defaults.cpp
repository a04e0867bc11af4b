// Camera records: defaults, the three records of the viewer, the walk/fly switch.
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"

// Creates, resets and frees the three camera records and switches a camera between walking and
// flying. The order of creation matters: "pCam" gets its start view first because "pCam2" is a
// byte copy of it, while the sun camera starts afresh from the defaults. A failed allocation
// leaves the earlier records in place, and the shutdown frees whichever exist and nulls their
// pointers.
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
    // Must stay 1 / fAspect (1 / 1.6 = 0.625), because the projections read only this inverse.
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

// tqCamera_Step scales the impulse by the time left, so 0.3 fading over one second lifts the eye
// by about 0.15 in all.
void tqCamera_SetFly(tqCamera* c) {
    c->vImpulse[0] = 0.0f;
    c->vImpulse[1] = 0.3f;
    c->vImpulse[2] = 0.0f;
    c->fImpulseTime = 1.0f;
    c->bWalk = 0;
}

int tqCamera_InitRecords(int iWidth, int iHeight) {
    const char* const kName = "tqCamera_InitRecords";
    pCam = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pCam");
    if (!pCam) {
        tqCore_LogError(kName, "!malloc : pCam\n");
        return 0;
    }
    tqCamera_SetDefaults(pCam);
    tqCamera_SetAspectFromWindow(pCam, iWidth, iHeight);
    strcpy(pCam->szName, "cam");
    pCam->vPos[0] = -4.0f;
    pCam->vPos[1] = 1.9f;
    pCam->vPos[2] = 4.0f;
    pCam->fPitch = 0.0f;
    pCam->fYaw = 315.0f;
    pCam->fRoll = 0.0f;
    pCam->fStandHeight = 1.6f;
    pCam->fEyeHeight = 1.6f;
    // Needs the position and angles set above. Yaw 315 gives the direction (0.71, 0, -0.71), so
    // from x = -4, z = 4 the eye looks towards the origin.
    tqCamera_UpdateDirections(pCam);

    pCam2 = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pCam2");
    if (!pCam2) {
        tqCore_LogError(kName, "!malloc : pCam2\n");
        return 0;
    }
    memcpy(pCam2, pCam, sizeof(tqCamera));

    pSunCam = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pSunCam");
    if (!pSunCam) {
        tqCore_LogError(kName, "!malloc : pSunCam\n");
        return 0;
    }
    tqCamera_SetDefaults(pSunCam);
    tqCamera_SetAspectFromWindow(pSunCam, iWidth, iHeight);
    strcpy(pSunCam->szName, "suncam");
    pSunCam->bOverview = 1;
    return 1;
}

void tqCamera_ShutdownRecords() {
    tqCamera** app[] = {&pCam, &pCam2, &pSunCam};
    for (tqCamera** pp : app) {
        if (*pp) tqMem_Free(*pp);
        *pp = nullptr;
    }
}
