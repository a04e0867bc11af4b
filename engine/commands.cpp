// Command handler: the rows of the command table whose modules exist, in the table's order.
#include "engine/commands.h"

#include "camera/camera.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/screenshot.h"
#include "platform/input.h"
#include "platform/keys.h"

namespace {

int KeyDown2(int iKeyA, int iKeyB) { return tqInput_KeyDown(iKeyA) || tqInput_KeyDown(iKeyB); }

void ShowHint(tqEngineRecord* e, float fRed, float fGreen, float fBlue) {
    e->fHintTime = 0.6f;
    e->fHintColor[0] = fRed;
    e->fHintColor[1] = fGreen;
    e->fHintColor[2] = fBlue;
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
    if (tqInput_KeyPressed(TQ_KEY_F3)) tqEngine_ToggleSun();
    if (tqInput_KeyPressed(TQ_KEY_F5) && !bZ && tqEngine_Screenshot()) ShowHint(e, 0.0f, 0.0f, 1.0f);
    if (tqInput_KeyPressed(TQ_KEY_F8)) {
        c->bOverview = !c->bOverview;
        // An overview has no screen centre to inspect and nothing to measure.
        if (c->bOverview) {
            e->bPickActive = 0;
            e->bMeasureMode = 0;
        }
    }
    if (KeyDown2(TQ_KEY_PRIOR, TQ_KEY_Y)) tqCamera_MoveVertical(c, 1);
    if (KeyDown2(TQ_KEY_NEXT, TQ_KEY_H)) tqCamera_MoveVertical(c, 0);
    int bShift = KeyDown2(TQ_KEY_LSHIFT, TQ_KEY_RSHIFT);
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

    if (tqInput_KeyPressed(TQ_KEY_U)) e->bShowStats = !e->bShowStats;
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

// With the menu hidden the mouse steers: in an overview the wheel zooms and the right button
// pans, otherwise the motion turns the camera.
void MouseLook(const tqEngineRecord* e, tqCamera* c) {
    if (c->bOverview) {
        if (e->iMouseWheel) tqCamera_Zoom(c, e->iMouseWheel);
        if (tqInput_Button(1)) tqCamera_Pan(c, (float)e->iMouseDX, (float)e->iMouseDY);
        return;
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

    if (tqInput_KeyPressed(TQ_KEY_ESCAPE)) {
        if (bZ) {
            e->bQuit = 1;
        } else if (!e->bMenu || e->fFadeDir < 0.0f) {
            e->bMenu = 1;
            e->fFadeDir = 1.0f;
        } else {
            // The menu stays drawn until its fade-out ends (the frame update clears bMenu).
            e->fFadeDir = -1.0f;
            e->fMessageTime = 0.0f;
        }
    }
    if (pCam) {
        CameraKeys(e, pCam, bZ);
        if (!e->bMenu) MouseLook(e, pCam);
    } else if (tqInput_KeyPressed(TQ_KEY_F5) && !bZ && tqEngine_Screenshot()) {
        ShowHint(e, 0.0f, 0.0f, 1.0f);
    }
}
