// Frame drawing from the engine's side: one parameter record per frame, filled from the engine
// record, the camera and the window, for the renderer's frame composition; the render-mode
// type and the sun value that the world draw takes.
#include "engine/draw_frame.h"

#include <cstring>

#include "camera/camera.h"
#include "engine/engine.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"

namespace {
// Gathers the engine's state into a parameter record on the stack and passes it to the renderer,
// so nothing of a frame is kept here once it is drawn. FillFrameParams builds the whole record and
// leaves its world part to FillWorldParams, which tqEngine_FillWorldDrawParams also offers alone.
// Only the installed hooks last between frames, in s_hooks, and the record points at them.
tqFrameHooks s_hooks = {};

// Takes the requested azimuth, while the world parameters carry the applied one; the two differ
// until tqEngine_ApplySettings brings them in line.
float SkyAngle(const tqEngineRecord* e) { return e->bSkyFollowsSun ? (float)e->iSunAzimuthReq : 0.0f; }

void FillWorldParams(const tqEngineRecord* e, const tqCamera* c, tqWorldDrawParams* w) {
    w->pCamera = c;
    w->iModeType = tqEngine_GetRenderModeType();
    w->bUseVbo = e->bUseVbo;
    w->fSun = tqEngine_GetSunValue();
    w->fSunElevation = (float)e->iSunElevation;
    w->fSunAzimuth = (float)e->iSunAzimuth;
    w->bUntintedSun = e->iWorldDrawOption;
    w->fUntexturedAlpha = e->fDrawParam;
    w->fHeadlightHeight = e->fHeadlightHeight;
    w->bOutlines = e->bOutlines;
    w->bTransparency = e->bTransparency;
    w->bShadowSampling = e->bShadowSampling;
}

void FillFrameParams(tqEngineRecord* e, tqCamera* c, tqFrameDrawParams* p) {
    memset(p, 0, sizeof(*p));
    p->pCamera = c;
    p->pHooks = &s_hooks;
    p->iWidth = tqWindow_GetWidth();
    p->iHeight = tqWindow_GetHeight();
    p->iCenterX = tqWindow_GetCenterX();
    p->iCenterY = tqWindow_GetCenterY();
    p->fFrameTime = tqTimer_GetDelta();
    FillWorldParams(e, c, &p->world);
    p->iStereoMode = e->iStereoMode;
    p->pFboL = e->pFboL;
    p->pFboR = e->pFboR;
    p->iStereoShift = e->iStereoShift;
    p->iBackgroundKind = e->iBackgroundKind;
    memcpy(p->afBackgroundColor, e->afBackgroundColor, sizeof(p->afBackgroundColor));
    p->bClearOnly = e->bClearOnly;
    p->bSkyboxLoaded = e->bSkyboxLoaded;
    p->fSkyAngle = SkyAngle(e);
    p->fFade = e->fFade;
    p->iPanelHeight = e->iPanelHeight;
    p->bMenu = e->bMenu;
    p->bShowStats = e->bShowStats;
    p->bDrawFlare = e->bDrawFlare;
    p->bPlanView = e->bPlanView;
    p->fPlanHalfWidth = e->fPlanHalfWidth;
    p->bPickActive = e->bPickActive;
    p->bMeasureMode = e->bMeasureMode;
    p->bFeet = e->iUnits == 1;
    p->fHintTime = e->fHintTime;
    memcpy(p->afHintColor, e->fHintColor, sizeof(p->afHintColor));
    p->pPlaneTexture = e->pPlaneTexture;
    p->pRecTexture = e->pRecTexture;
    p->pPauseTexture = e->pPauseTexture;
    // Addresses, not values: a change made through the record lands in the engine's own timers.
    p->pfMessageTime = &e->fMessageTime;
    p->pfHelpTime = &e->fHelpTime;
    p->pfRecTime = &e->fRecTime;
}
}  // namespace

void tqEngine_SetFrameHooks(const tqFrameHooks* pHooks) {
    if (pHooks) s_hooks = *pHooks;
    else memset(&s_hooks, 0, sizeof(s_hooks));
}

// Counts from the end of the list, so the last offered mode is 5 whatever the count: with six
// modes index 0 gives 0, with two it gives 4.
int tqEngine_GetRenderModeType() { return pEngine ? pEngine->iRenderMode - pEngine->iRenderModeCount + 6 : 5; }

float tqEngine_GetSunValue() {
    if (!pEngine || !pEngine->bSun) return 0.0f;
    float s = pEngine->fShadowParam;
    // The sign is kept: 0.26 and -0.26 pass unchanged, while 0.02 or -0.01 becomes 0.
    return s > 0.02f || s < -0.02f ? s : 0.0f;
}

void tqEngine_ComposeQuadStereo() {
    if (pEngine) tqRender_ComposeQuadStereo(pEngine->pFboL, pEngine->pFboR, pEngine->iStereoShift);
}

// pCam is handed on unchecked, since FillWorldParams only stores the pointer.
void tqEngine_FillWorldDrawParams(tqWorldDrawParams* pParams) {
    if (pEngine && pParams) FillWorldParams(pEngine, pCam, pParams);
}

void tqEngine_DrawFrame() {
    if (!pEngine || !pCam) return;
    tqFrameDrawParams params;
    FillFrameParams(pEngine, pCam, &params);
    tqRender_DrawFrame(&params);
}
