// Main loop, per-frame update, settings application and the deferred request state machine.
//
// Work that must follow a change waits a fixed number of frames: two for the sun update, four
// for an export, so that the status message is drawn and presented before the blocking work.
#include <cstdio>

#include "camera/camera.h"
#include "engine/commands.h"
#include "engine/dialog.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/tools_hooks.h"
#include "engine/viewer_files.h"
#include "core/log.h"
#include "lighting/light_compute.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"
#include "render/ogl.h"
#include "render/shadows.h"
#include "render/world_render.h"
#include "render/visibility_pass.h"
#include "spatial/phys_tree.h"
#include "spatial/visibility.h"
#include "tools/gallery.h"
#include "resources/string_table.h"

namespace {
tqEngineLoadFn s_pfnLoad = nullptr;
tqEngineExportFn s_pfnExport = nullptr;

// The render mode's type: the last modes keep their numbers whichever list is offered.
int ModeType(const tqEngineRecord* e) { return e->iRenderMode - e->iRenderModeCount + 6; }

// The sun camera looks down from the sun: its orbit angles are the sun's (its eye angles
// follow them so that either reading of the record agrees). With a sun that shows and no
// shadow map yet there is nothing to render into; otherwise the camera frames the building
// and the shadow map is drawn from it.
void UpdateSunCamera() {
    tqEngineRecord* e = pEngine;
    if (!pSunCam || !e) return;
    pSunCam->fOverPitch = pSunCam->fPitch = (float)-e->iSunElevation;
    pSunCam->fOverYaw = pSunCam->fYaw = (float)e->iSunAzimuth;
    int bSunShows = e->fShadowParam > 0.02f || e->fShadowParam < -0.02f;
    if (bSunShows && !(pRenderer && pRenderer->bShadowsReady)) return;
    tqWorld_FitSunCamera(pSunCam);
    tqCamera_UpdateSunMatrices(pSunCam);
    tqWorld_SetShadowMatrix(pSunCam);
    tqWorld_RenderShadowMap(pSunCam, e->bUseVbo);
}

// The angle of the sky box, the sun marker and the flare.
float SkyAngle(const tqEngineRecord* e) { return e->bSkyFollowsSun ? (float)e->iSunAzimuthReq : 0.0f; }

void SetBackground(tqEngineRecord* e) {
    static const struct {
        float fGrey;
        int iKind;
    } kPresets[5] = {{0.0f, 2}, {0.0f, 0}, {0.8f, 0}, {1.0f, 0}, {1.0f, 1}};
    if (e->iBackground >= 0 && e->iBackground <= 4) {
        float g = kPresets[e->iBackground].fGrey;
        e->afBackgroundColor[0] = e->afBackgroundColor[1] = e->afBackgroundColor[2] = g;
        e->iBackgroundKind = kPresets[e->iBackground].iKind;
    }
    tqRender_SetBackgroundColor(e->afBackgroundColor);
    e->bClearOnly = e->iBackgroundKind == 0;
}

}  // namespace

void tqEngine_SetRequestHandlers(tqEngineLoadFn pfnLoad, tqEngineExportFn pfnExport) {
    s_pfnLoad = pfnLoad;
    s_pfnExport = pfnExport;
}

void tqEngine_RunRequests() {
    tqEngineRecord* e = pEngine;
    if (!e || e->iRequestStep == 0) return;
    if (e->iRequestKind == 1) {
        if (s_pfnLoad) s_pfnLoad(nullptr);
        e->iRequestStep = e->iRequestKind = 0;
        return;
    }
    if (e->iRequestKind < 2 || e->iRequestKind > 4) {
        e->iRequestStep = e->iRequestKind = 0;
        return;
    }
    // Kinds 2, 3 and 4: a Windows, macOS or Linux viewer.
    int iTarget = e->iRequestKind - 2;
    if (e->iRequestStep == 1) {
        if (!tqEngine_AskExportPath(iTarget)) {
            e->iRequestStep = e->iRequestKind = 0;
            return;
        }
        e->iMessageCode = 5;
        e->fMessageTime = 1.0f;
    }
    if (e->iRequestStep < 4) {
        e->iRequestStep++;
        return;
    }
    // The status message goes; what the export then shows (its result) stays.
    e->iRequestStep = e->iRequestKind = 0;
    e->fMessageTime = 0.0f;
    if (s_pfnExport) s_pfnExport(iTarget, e->szExportPath);
}

void tqEngine_ApplySettings() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    if (e->iUnitsReq != e->iUnits) {
        e->iUnits = e->iUnitsReq;
        int bFeet = e->iUnits == 1;
        snprintf(e->szUnitText, sizeof(e->szUnitText), " %.60s", tqStrings_Get(bFeet ? 144 : 143));
        e->fUnitFactor = bFeet ? -3.28f : -1.0f;
    }
    if (e->iRenderModeReq != e->iRenderMode) {
        if (e->iRenderModeCount > 0 && e->iRenderModeReq >= e->iRenderModeCount) {
            e->iRenderModeReq = e->iRenderModeCount - 1;
        }
        e->iRenderMode = e->iRenderModeReq;
        e->aiPanelLock[0] = e->aiPanelLock[1] = e->aiPanelLock[3] = 0;
        int d = ModeType(e);
        if (d == 5) {
            e->aiPanelLock[0] = e->aiPanelLock[1] = e->aiPanelLock[3] = 2;
        } else if (d == 4) {
            e->aiPanelLock[3] = 2;
        } else if (!e->bSun) {
            e->aiPanelLock[0] = e->aiPanelLock[1] = e->aiPanelLock[3] = 4;
        }
    }
    if (e->iBackgroundReq != e->iBackground) {
        e->iBackground = e->iBackgroundReq;
        SetBackground(e);
    }
    if (e->iStereoModeReq != e->iStereoMode) {
        if (e->iStereoModeReq < 0 || e->iStereoModeReq >= e->iStereoModeCount) e->iStereoModeReq = 0;
        e->iStereoMode = e->iStereoModeReq;
    }
    e->fDrawParam = e->fDrawParamReq;
    e->iWorldDrawOption = e->iWorldDrawOptionReq;
    if (e->bSun && e->fShadowParamReq != e->fShadowParam) {
        e->fShadowParam = e->fShadowParamReq;
        float v = e->fShadowParam >= 0.0f ? e->fShadowParam : 1.0f + e->fShadowParam;
        tqOgl_SetFragmentEnv(8, v, v, v, v);
    }
    if (e->iSunAzimuthReq != e->iSunAzimuth || e->iSunElevationReq != e->iSunElevation) {
        e->iSunAzimuth = e->iSunAzimuthReq;
        e->iSunElevation = e->iSunElevationReq;
        int d = ModeType(e);
        if (d != 4 && d != 5) e->iSunUpdateCount = 1;
    }
    e->bSettingsApplied = 1;
}

void tqEngine_EnterLevel() {
    if (!pEngine) return;
    tqEngine_ApplySettings();
    pEngine->fLevelTime = 0.0f;
}

void tqEngine_FrameUpdate() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    tqTimer_Update();
    float fDelta = tqTimer_GetDelta();
    if (e->fHintTime > 0.0f) e->fHintTime -= fDelta;
    if (e->fFadeDir != 0.0f) {
        e->fFade += fDelta * e->fFadeDir * e->fFadeRate;
        if (e->fFadeDir > 0.0f) {
            if (e->fFade > 1.0f) {
                e->fFadeDir = 0.0f;
                e->fFade = 1.0f;
            }
        } else if (e->fFade < 0.0f) {
            tqRender_SetViewport(0, 0, tqWindow_GetWidth(), tqWindow_GetHeight());
            e->fFadeDir = 0.0f;
            e->fFade = 0.0f;
            e->bMenu = 0;
        }
    }
    // A model that just became active gets 0.4 s before anything is presented or requested.
    if (e->fLevelTime > 0.4f && e->fRunTime > 0.0f) {
        if (e->iRequestStep != 0) tqEngine_RunRequests();
        tqOgl_EndFrame();
        tqWindow_PumpMessages();
    }
    if (e->fLevelTime > 0.2f) tqGallery_Update(fDelta);
    // Movement: the camera follows input only while the model has settled, no clip plays and
    // no sun update is pending; walking collision runs only then too.
    int bWalkAllowed = pCam && pCam->bWalk && !tqGallery_IsPlaying() && e->fLevelTime > 0.4f &&
                       e->iSunUpdateCount == 0;
    if (pCam) {
        tqPhys_MoveCamera(pCam, bWalkAllowed, e->fStepHeight);
        if (e->iStereoMode == 3 && !pCam->bOverview) pCam->fFovOffset = 0.04f * pCam->fFov;
        tqCamera_UpdateMatrices(pCam, e->bPickActive);
        pCam->fFovOffset = 0.0f;
    }
    // A layer toggle starts both updates together: the groups' hidden marks must be in place
    // before the shadow map is drawn from them, or a hidden element keeps casting its shadow
    // until the sun next moves.
    if (e->iLayerUpdateCount != 0) {
        if (e->iLayerUpdateCount == 2) {
            tqWorld_UpdateLayerFlags();
            tqWorld_UpdateLightmapLayerFlags();
            e->iLayerUpdateCount = 0;
        } else {
            e->iLayerUpdateCount++;
        }
    }
    if (e->iSunUpdateCount != 0) {
        if (e->iSunUpdateCount == 2) {
            tqEngine_ApplySettings();
            UpdateSunCamera();
            e->iSunUpdateCount = 0;
        } else {
            e->iSunUpdateCount++;
        }
    }
    if (e->bGalleryImagePending) {
        tqEngine_UpdateGalleryPicture();
        e->bGalleryImagePending = 0;
    }
    e->fRunTime += fDelta;
    e->fLevelTime += fDelta;
}

void tqEngine_RunFrame() {
    if (!pEngine) return;
    tqEngine_FrameUpdate();
    if (pCam) tqRender_UpdateVisibility(pEngine->bDrawFlare, pCam, SkyAngle(pEngine));
    // The element under the centre, for the outlines and a click; the frame is drawn over it.
    if (pCam && pEngine->bPickActive && tqWorld_IsLoaded()) tqWorld_PickCentre(pCam, pEngine->bUseVbo);
    tqEngine_DrawFrame();
    tqEngine_HandleCommands();
}

int tqEngine_Run() {
    const char* kName = "tqEngine_Run";
    tqCore_Log(kName, "---Entering main loop---\n");
    while (pEngine && !pEngine->bQuit) tqEngine_RunFrame();
    tqCore_Log(kName, "---Exiting main loop---\n");
    return 1;
}

int tqEngine_AbortCallback() { return tqInput_EscapeHeld(); }

void tqEngine_RedrawCallback() {
    if (!pEngine || !pCam) return;
    // Busy work draws no identifier pass: what the frustum holds counts as seen.
    tqCamera_UpdateMatrices(pCam, 1);
    tqVis_MarkVisibleInFrustum(pCam);
    tqEngine_DrawFrame();
    tqOgl_EndFrame();
    tqWindow_PumpMessages();
}
