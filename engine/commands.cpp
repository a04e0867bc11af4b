// Command handler: the key commands in the table's order, then with the menu shown the menu
// commands and the pointer update, else mouse look.
//
// Rows whose module is not part of the viewer yet (the light computation's buttons 204 and
// 205) are left out; their widgets exist and do nothing when clicked.
#include "engine/commands.h"

#include <cstring>

#include "camera/camera.h"
#include "engine/engine.h"
#include "engine/interface_pages.h"
#include "engine/lifecycle.h"
#include "engine/panels.h"
#include "engine/screenshot.h"
#include "interface/interf.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"
#include "resources/string_table.h"
#include "tools/gallery.h"
#include "tools/measure.h"

namespace {

int KeyDown2(int iKeyA, int iKeyB) { return tqInput_KeyDown(iKeyA) || tqInput_KeyDown(iKeyB); }

void ShowHint(tqEngineRecord* e, float fRed, float fGreen, float fBlue) {
    e->fHintTime = 0.6f;
    e->fHintColor[0] = fRed;
    e->fHintColor[1] = fGreen;
    e->fHintColor[2] = fBlue;
}

void UserActivity(tqEngineRecord* e) {
    e->fIdleTime = 0.0f;
    e->bIdlePlaying = 0;
    tqGallery_StopPlaying();
}

// The sun angles a view was stored with become the requested ones.
void WarpSun(tqEngineRecord* e, int iElevation, int iAzimuth) {
    e->iSunElevationReq = iElevation;
    e->iSunAzimuthReq = iAzimuth;
    tqEngine_ApplySettings();
}

// F4: the current view into the gallery.
void AddView(tqEngineRecord* e, const tqCamera* c) {
    if (!tqGallery_AddAngle(c->vPos, &c->fPitch, &c->fOverPitch, c->vOverCenter, c->fOverHalfWidth, c->fFov,
                            c->bOverview, c->bWalk, e->iSunElevation, e->iSunAzimuth, nullptr)) {
        return;
    }
    e->bGalleryImagePending = 1;
    ShowHint(e, 0.0f, 1.0f, 0.0f);
}

// Shift + R: recording mode off, or on with the menu closed at once (the frame shows the
// recording frame over the whole window).
void ToggleRecording(tqEngineRecord* e) {
    if (tqGallery_IsRecording()) {
        tqGallery_StopRecording();
        return;
    }
    tqGallery_StartRecording();
    e->fRecTime = 0.0f;
    if (e->bMenu) {
        tqRender_SetViewport(0, 0, tqWindow_GetWidth(), tqWindow_GetHeight());
        e->bMenu = 0;
        e->fFadeDir = 0.0f;
        e->fFade = 0.0f;
    }
}

void PlayKey(int bShift) {
    if (tqGallery_IsPlaying()) {
        tqGallery_StopPlaying();
    } else if (bShift) {
        tqGallery_PlayFromTop();
    } else if (!tqGallery_Resume()) {
        tqGallery_PlayFromTop();
    }
}

// With the idle switch on, the gallery plays once nobody has moved for the idle limit.
void IdlePlay(tqEngineRecord* e) {
    if (!e->bIdlePlay) return;
    e->fIdleTime += tqTimer_GetDelta();
    if (e->bIdlePlaying || e->fIdleTime <= e->fIdleLimit) return;
    if (!tqGallery_IsPlaying() && !tqGallery_IsRecording() && !tqGallery_Resume()) tqGallery_PlayFromTop();
    e->bIdlePlaying = 1;
}

void EscapeKey(tqEngineRecord* e, int bZ) {
    if (!tqInput_KeyPressed(TQ_KEY_ESCAPE)) return;
    if (bZ) {
        e->bQuit = 1;
    } else if (!e->bMenu || e->fFadeDir < 0.0f) {
        e->bMenu = 1;
        e->fFadeDir = 1.0f;
        tqGallery_StopRecording();
        // The menu takes the mouse: a tool that takes clicks gives way.
        if (e->bMeasureMode) {
            e->bMeasureMode = 0;
        } else {
            e->bPickActive = 0;
        }
    } else {
        // The menu stays drawn until its fade-out ends (the frame update clears bMenu).
        e->fFadeDir = -1.0f;
        e->fMessageTime = 0.0f;
    }
}

// The rows that move the camera or switch what the view shows; none applies while Z is held
// except those before the Z row of the table.
void CameraKeys(tqEngineRecord* e, tqCamera* c, int bZ) {
    if (tqInput_KeyPressed(TQ_KEY_F) && !bZ && !c->bOverview) {
        if (c->bWalk) {
            tqCamera_SetFly(c);
        } else {
            tqCamera_SetWalk(c);
        }
    }
    if (tqInput_KeyPressed(TQ_KEY_SPACE)) tqCamera_Jump(c);
    if (tqInput_Button(1)) {
        if (c->bWalk) {
            tqCamera_LevelPitch(c);
        } else {
            tqCamera_KeepLevel(c);
        }
    }
    if (tqInput_KeyPressed(TQ_KEY_TAB) && bZ) tqEngine_ToggleDevPage();
    if (tqInput_KeyPressed(TQ_KEY_F3)) tqEngine_ToggleSun();
    if (tqInput_KeyPressed(TQ_KEY_F5) && !bZ && tqEngine_Screenshot()) ShowHint(e, 0.0f, 0.0f, 1.0f);
    if (tqInput_KeyPressed(TQ_KEY_F8)) {
        c->bOverview = !c->bOverview;
        // An overview has no screen centre to inspect and nothing to measure.
        if (c->bOverview) {
            e->bPickActive = 0;
            if (pWorld) pWorld->pSelectedElement = nullptr;
            e->bMeasureMode = 0;
        }
    }
    if (KeyDown2(TQ_KEY_PRIOR, TQ_KEY_Y)) tqCamera_MoveVertical(c, 1);
    if (KeyDown2(TQ_KEY_NEXT, TQ_KEY_H)) tqCamera_MoveVertical(c, 0);
    const int bShift = KeyDown2(TQ_KEY_LSHIFT, TQ_KEY_RSHIFT);
    int bCtrl = KeyDown2(TQ_KEY_LCONTROL, TQ_KEY_RCONTROL);
    if (bShift && bCtrl) {
        tqCamera_SetFastSpeed(c);
    } else if (bShift) {
        tqCamera_SetRunSpeed(c);
    } else if (bCtrl) {
        tqCamera_SetSlowSpeed(c);
    }
    if (KeyDown2(TQ_KEY_LMENU, TQ_KEY_RMENU)) tqCamera_Crouch(c);
    if (bZ) return;

    if (tqInput_KeyPressed(TQ_KEY_F4) && !e->bStandalone) AddView(e, c);
    if (tqInput_KeyPressed(TQ_KEY_R) && bShift && !e->bStandalone) ToggleRecording(e);
    if (tqInput_KeyPressed(TQ_KEY_U)) e->bShowStats = !e->bShowStats;
    if (tqInput_KeyPressed(TQ_KEY_P)) PlayKey(bShift);
    // With the menu hidden a click inspects what the centre shows, not what the cursor is on.
    if (!e->bMenu && tqInput_ButtonClicked(0)) {
        if (e->bPickActive) {
            if (pWorld) pWorld->pSelectedElement = pWorld->pTrackedElement;
        } else if (e->bMeasureMode) {
            tqMeasure_Click();
        } else if (tqGallery_IsRecording()) {
            tqGallery_RecTogglePause();
            if (tqGallery_IsPaused()) e->bGalleryImagePending = 1;
            else e->fRecTime = 0.0f;
        }
    }
    int dx = e->iMouseDX, dy = e->iMouseDY;
    if (e->fLevelTime > 0.2f && (dx * dx > 2 || dy * dy > 2) && !(e->bMenu && tqGallery_IsPlaying())) {
        UserActivity(e);
    }
    // fMoved is how far the camera went in its last update.
    if (c->fMoved > 0.00001f) UserActivity(e);
    IdlePlay(e);
    int bPressedI = tqInput_KeyPressed(TQ_KEY_I) && !c->bOverview;
    if (bPressedI) {
        e->bPickActive = !e->bPickActive;
        if (e->bPickActive) {
            if (e->bMenu) e->fFadeDir = -1.0f;
            tqGallery_StopRecording();
            e->bMeasureMode = 0;
            e->bShowStats = 0;
        }
    }
    if (tqInput_KeyPressed(TQ_KEY_M) && !c->bOverview && !bPressedI) {
        e->bMeasureMode = !e->bMeasureMode;
        if (e->bMeasureMode) {
            if (e->bMenu) e->fFadeDir = -1.0f;
            tqGallery_StopRecording();
            tqMeasure_Start();
            e->bPickActive = 0;
            if (pWorld) pWorld->pSelectedElement = nullptr;
            e->bShowStats = 0;
        }
    }
    if (tqInput_KeyPressed(TQ_KEY_BACK)) e->bPlanView = !e->bPlanView;
    // Outlines are not offered in the hidden-line mode, which draws edges of its own.
    if (tqInput_KeyPressed(TQ_KEY_O) && e->iRenderMode - e->iRenderModeCount + 6 != 1) e->bOutlines = !e->bOutlines;
    if (KeyDown2(TQ_KEY_W, TQ_KEY_UP)) tqCamera_MoveForward(c);
    if (KeyDown2(TQ_KEY_S, TQ_KEY_DOWN)) tqCamera_MoveBack(c);
    if (KeyDown2(TQ_KEY_A, TQ_KEY_LEFT)) tqCamera_StrafeLeft(c);
    if (KeyDown2(TQ_KEY_D, TQ_KEY_RIGHT)) tqCamera_StrafeRight(c);
    if (e->bPlanView) {
        if (e->iMouseWheel < 0) e->fPlanHalfWidth *= 1.25f;
        if (e->iMouseWheel > 0) {
            e->fPlanHalfWidth *= 0.8f;
            if (e->fPlanHalfWidth < 1.0f) e->fPlanHalfWidth = 1.0f;
        }
    }
}

int Is(const char* pstrLabel, int iText) { return strcmp(pstrLabel, tqStrings_Get(iText)) == 0; }

// A click on a tab: its page unless it is shown already (selecting the shown page hides it).
int TabClick(tqEngineRecord* e, const char* L) {
    const int kTabs[7] = {100, 101, 103, 102, 104, 105, 106};
    for (int iText : kTabs) {
        if (!Is(L, iText)) continue;
        if (!tqInterf_IsPage(tqStrings_Get(iText))) tqInterf_SelectPage(tqStrings_Get(iText));
        if (iText == 104) e->bGalleryImagePending = 1;
        return 1;
    }
    if (Is(L, 107)) {
        e->bQuit = 1;
        return 1;
    }
    return 0;
}

void StartRequest(tqEngineRecord* e, int iKind) {
    e->iRequestKind = iKind;
    e->iRequestStep = 1;
    e->fMessageTime = 0.0f;
}

// The Gallery page: the picture goes to the selected item; the editing buttons exist only in
// the bare application (their labels never match in a stand-alone viewer).
void GalleryCommands(tqEngineRecord* e, const char* L) {
    int bChanged = 0;
    if (strcmp(L, "GALLERYIMAGE") == 0) {
        int iElevation = 0, iAzimuth = 0;
        int bView = tqGallery_GetCurrentItem() && tqGallery_GetCurrentItem()->iType == TQ_GALLERY_VIEW;
        if (pCam && tqGallery_ActivateCurrent(pCam, &iElevation, &iAzimuth) && bView) WarpSun(e, iElevation, iAzimuth);
    } else if (Is(L, 308)) {
        bChanged = tqGallery_SelectPrevious();
    } else if (Is(L, 309)) {
        bChanged = tqGallery_SelectNext();
    } else if (Is(L, 306)) {
        tqGallery_StopPlaying();
    } else if (!e->bStandalone && Is(L, 301)) {
        bChanged = tqGallery_Delete();
    } else if (!e->bStandalone && Is(L, 302)) {
        bChanged = tqGallery_MoveUp();
    } else if (!e->bStandalone && Is(L, 303)) {
        bChanged = tqGallery_MoveDown();
    }
    if (bChanged) e->bGalleryImagePending = 1;
}

void MenuCommands(tqEngineRecord* e) {
    const char* L = tqInterf_GetHoverLabel();
    if (!L) {
        if (tqInterf_IsPage(tqStrings_Get(103)) && tqInput_ButtonClicked(0)) {
            // The list toggled a layer's flag; the groups follow two frames later.
            e->iSunUpdateCount = 1;
            e->iLayerUpdateCount = 1;
        } else if (tqInterf_IsPage(tqStrings_Get(101)) && tqInput_Button(0)) {
            tqEngine_ApplySettings();
        }
        return;
    }
    if (!tqInput_ButtonClicked(0) || TabClick(e, L)) return;
    if (tqInterf_IsPage(tqStrings_Get(100))) {
        if (Is(L, 112)) StartRequest(e, 1);
        else if (Is(L, 116)) StartRequest(e, 2);
        else if (Is(L, 117)) StartRequest(e, 3);
        else if (Is(L, 111)) StartRequest(e, 4);
    } else if (tqInterf_IsPage(tqStrings_Get(103))) {
        if (Is(L, 241)) tqLayers_NextPage();
        else if (Is(L, 240)) tqLayers_PrevPage();
    } else if (tqInterf_IsPage(tqStrings_Get(104))) {
        GalleryCommands(e, L);
    } else if (tqInterf_IsPage(tqStrings_Get(102))) {
        if (Is(L, 204)) tqEngine_LightFromMenu(1);
        else if (Is(L, 205)) tqEngine_LightFromMenu(0);
        else if (Is(L, 206)) tqEngine_InitLightFromMenu();
    }
}

// The cursor follows the mouse inside the window; the pointer follows the cursor except while
// the left button is held, so that a value stays hovered while the mouse moves sideways.
void PointerUpdate(tqEngineRecord* e) {
    if (!tqInterf_PopListOpen()) {
        e->iCursorX = e->iPointerX;
        e->iCursorY = e->iPointerY;
    }
    int W = tqWindow_GetWidth(), H = tqWindow_GetHeight();
    e->iCursorX += e->iMouseDX;
    e->iCursorY -= e->iMouseDY;
    if (e->iCursorX < 10) e->iCursorX = 10;
    if (e->iCursorX > W - 10) e->iCursorX = W - 10;
    if (e->iCursorY < 10) e->iCursorY = 10;
    if (e->iCursorY > H - 10) e->iCursorY = H - 10;
    if (!tqInput_Button(0)) {
        e->iPointerX = e->iCursorX;
        e->iPointerY = e->iCursorY;
    }
}

// With the menu hidden the mouse steers: in an overview the wheel zooms and the right button
// pans; otherwise the motion turns the camera (an overview turns around its centre).
void MouseLook(const tqEngineRecord* e, tqCamera* c) {
    if (c->bOverview) {
        if (e->iMouseWheel) tqCamera_Zoom(c, e->iMouseWheel);
        if (tqInput_Button(1)) {
            tqCamera_Pan(c, (float)e->iMouseDX, (float)e->iMouseDY);
            return;
        }
    }
    tqCamera_MouseLook(c, (float)e->iMouseDX, (float)e->iMouseDY);
}

}  // namespace

void tqEngine_HandleCommands() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    tqInput_Read();
    int bZ = tqInput_KeyDown(TQ_KEY_Z) != 0;
    e->iMouseDX = tqInput_MouseX();
    e->iMouseDY = tqInput_MouseY();
    e->iMouseWheel = tqInput_MouseWheel();
    if (e->fHelpTime != 0.0f && tqInput_AnyKeyDown()) e->fHelpTime = 0.0f;

    EscapeKey(e, bZ);
    if (pCam) {
        CameraKeys(e, pCam, bZ);
    } else if (tqInput_KeyPressed(TQ_KEY_F5) && !bZ && tqEngine_Screenshot()) {
        ShowHint(e, 0.0f, 0.0f, 1.0f);
    }
    if (e->bMenu) {
        if (pInterf) {
            MenuCommands(e);
            PointerUpdate(e);
        }
    } else if (pCam) {
        MouseLook(e, pCam);
    }
}
