// Loading screen: the texts and the fade-in of the first screen of a run; the renderer draws
// each frame of it.
#include <cstdio>

#include "engine/engine.h"
#include "engine/panels.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"
#include "render/ogl.h"
#include "resources/string_table.h"

void tqEngine_DrawProgress(float fFraction, const char* pstrText1, const char* pstrText2) {
    tqEngineRecord* e = pEngine;
    if (!e || !pOgl) return;
    const float kFadeTime = 1.4f;
    char szProgress[512];
    snprintf(szProgress, sizeof(szProgress), "%.480s %.0f %%", tqStrings_Get(8), fFraction * 100.0f);
    tqProgressDrawParams p = {};
    p.iWidth = tqWindow_GetWidth();
    p.iHeight = tqWindow_GetHeight();
    p.iCenterY = tqWindow_GetCenterY();
    p.pstrTitle = tqStrings_Get(1);
    p.pstrVersion = e->szVersion;
    p.pstrText1 = pstrText1;
    p.pstrText2 = pstrText2;
    p.pstrProgress = fFraction > 0.0f ? szProgress : nullptr;
    do {
        if (e->fProgressFade < kFadeTime) {
            tqTimer_Update();
            e->fProgressFade += tqTimer_GetDelta();
        }
        p.fLevel = e->fProgressFade;
        tqRender_DrawProgress(&p);
        tqOgl_EndFrame();
        tqWindow_PumpMessages();
        // Without a timer nothing would ever end the fade-in.
        if (!g_pTimer) break;
        // Strictly below: a fade that lands exactly on its end (steps of 1/30 s do) would
        // otherwise never be advanced again, and never leave.
    } while (e->fProgressFade < kFadeTime);
}
