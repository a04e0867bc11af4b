// The gallery and the measure tool as the engine runs them.
#include "engine/tools_hooks.h"

#include "camera/camera.h"
#include <cstdio>

#include "core/core.h"
#include "core/log.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"
#include "tools/gallery.h"
#include "tools/gallery_picture.h"
#include "tools/measure.h"

namespace {
// After a load: playback from the top when the auto-play setting asks for it, else the start
// view (its sun angles stay the viewer's).
void StartGallery() {
    tqEngineRecord* e = pEngine;
    // Playback that starts returns early, so the warp below cannot replace its camera pose. If
    // auto-play is off or playback does not start, control falls through to the start view.
    if (e && e->bAutoPlay && tqGallery_PlayFromTop()) {
        tqGallery_Update(tqTimer_GetDelta());
        return;
    }
    if (pCam) tqGallery_WarpToCurrent(pCam, nullptr, nullptr);
}

void DrawMeasure3D(tqCamera* pCamera, int iWidth, int iHeight, int iCenterX, int iCenterY) {
    // Picking comes before drawing, so the drawing follows this frame's pick.
    tqMeasure_Pick(pCamera, iWidth, iHeight, iCenterX, iCenterY);
    tqMeasure_Draw();
}

void DrawMeasureReadout() {
    tqMeasure_DrawPanel(tqWindow_GetCenterX(), tqWindow_GetCenterY(), pEngine && pEngine->iUnits == 1);
}
}  // namespace

int tqEngine_InitGallery() {
    const char* const kName = "tqEngine_InitGallery";
    if (!pCam) return 0;
    // The targets are addresses of pCam's own fields, not copies, which is why the camera has to
    // exist before this step.
    tqGalleryTargets t = {pCam->vPos, &pCam->fPitch, &pCam->fOverPitch, pCam->vOverCenter, &pCam->fOverHalfWidth,
                          &pCam->bOverview};
    if (!tqGallery_Init(8400, 20, &t)) return 0;
    int iLoaded = tqGallery_LoadResource(nullptr);
    if (iLoaded == 0) tqCore_LogError(kName, "!tqGallery_Load\n");
    // Only a result of 1 starts the gallery. 0 has been logged above, and any other value leaves
    // the camera alone; all three end in success.
    if (iLoaded == 1) StartGallery();
    return 1;
}

int tqEngine_InitMeasure() { return tqMeasure_Init(); }

namespace {
int ReplaceGallery(const char* pstrSource, int bPlainFile, int bLogLines) {
    const char* const kName = "tqEngine_Load";
    if (!pGallery) return 0;
    // Playback and recording stop while the items still exist, ahead of the deletion below.
    tqGallery_StopPlaying();
    tqGallery_StopRecording();
    if (bLogLines) tqCore_LogError(kName, "Freeing previous gallery...\n");
    tqGallery_DeleteAll();
    if (bLogLines) tqCore_LogError(kName, "Loading gallery...\n");
    int iLoaded = bPlainFile ? tqGallery_LoadFile(pstrSource) : tqGallery_LoadResource(pstrSource);
    // Set before the result is checked: the old items are gone even when the load fails, so the
    // picture is out of date either way.
    if (pEngine) pEngine->bGalleryImagePending = 1;
    if (iLoaded == 0) {
        tqCore_LogError(kName, "!tqGallery_Load\n");
        return 0;
    }
    if (iLoaded == 1) StartGallery();
    return 1;
}

// No separator is inserted, so the user folder has to end with one: "/home/u/" gives
// "/home/u/Temp/Gallery".
void TempGalleryPath(char* pstrOut, size_t iSize) { snprintf(pstrOut, iSize, "%sTemp/Gallery", tqCore_GetUserDir()); }
}  // namespace

int tqEngine_LoadGalleryFrom(const char* pstrArchive, int bPlainFile) { return ReplaceGallery(pstrArchive, bPlainFile, 1); }

int tqEngine_ReadTempGallery() {
    char szPath[1024];
    TempGalleryPath(szPath, sizeof(szPath));
    return ReplaceGallery(szPath, 1, 0);
}

int tqEngine_WriteTempGallery() {
    char szPath[1024];
    TempGalleryPath(szPath, sizeof(szPath));
    int iSaved = tqEngine_SaveGallery(szPath);
    if (iSaved < 0 && tqFile_Exists(szPath)) tqFile_Delete(szPath);
    // An empty gallery gives -1, which removes the older file and counts as success (1). A failed
    // save gives 0 and skips the removal.
    return iSaved != 0;
}

int tqEngine_SaveGallery(const char* pstrPath) {
    // -1 is non-zero too, so a caller testing only for truth would take an empty gallery for a
    // written file.
    if (tqGallery_GetItemCount() == 0) return -1;
    if (!tqGallery_Save(pstrPath)) {
        tqCore_LogError("tqEngine_Save", "!tqGallery_Save\n");
        return 0;
    }
    return 1;
}

int tqEngine_UpdateGalleryPicture() {
    tqEngineRecord* e = pEngine;
    if (!e || !pCam || !e->pGalleryImage) return 0;
    tqGalleryPictureParams p = {};
    p.pViewCamera = pCam;
    p.pImage = e->pGalleryImage;
    p.pfBackground = e->afBackgroundColor;
    p.iBackgroundKind = e->iBackgroundKind;
    p.bSkyboxLoaded = e->bSkyboxLoaded;
    // The sky turns with the sun only when that setting is on: azimuth 90 gives 90.0, otherwise 0.
    p.fSkyAngle = e->bSkyFollowsSun ? (float)e->iSunAzimuth : 0.0f;
    tqEngine_FillWorldDrawParams(&p.world);
    return UpdateGallery(&p);
}

void tqEngine_AddToolHooks(tqFrameHooks* h) {
    // Just these four hooks are assigned; the caller's other fields keep their values.
    h->pfnIsRecording = tqGallery_IsRecording;
    h->pfnIsPaused = tqGallery_IsPaused;
    h->pfnDrawMeasure3D = DrawMeasure3D;
    h->pfnDrawMeasureReadout = DrawMeasureReadout;
}

void tqEngine_ShutdownMeasure() { tqMeasure_Shutdown(); }
void tqEngine_ShutdownGallery() { tqGallery_Shutdown(); }
