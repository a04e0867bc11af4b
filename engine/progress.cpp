// Loading screen.
#include <cstdio>

#include "engine/engine.h"
#include "engine/panels.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "resources/string_table.h"

void tqEngine_DrawProgress(float fFraction, const char* pstrText1, const char* pstrText2) {
    tqEngineRecord* e = pEngine;
    if (!e || !pOgl) return;
    const float kFadeTime = 1.4f;
    int iWidth = tqWindow_GetWidth(), iHeight = tqWindow_GetHeight();
    int cy = tqWindow_GetCenterY();
    // The background colour of the settings lives in the clear colour; it comes back after.
    GLfloat afClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    glViewport(0, 0, iWidth, iHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (double)iWidth, 0.0, (double)iHeight, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLbitfield uiClear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (tqWindow_HasStencil()) uiClear |= GL_STENCIL_BUFFER_BIT;
    float h = (float)((iWidth - 400) / 3);
    float l = (float)(cy + 40);
    do {
        glDisable(GL_DEPTH_TEST);
        tqOgl_BeginText();
        if (e->fProgressFade < kFadeTime) {
            tqTimer_Update();
            e->fProgressFade += tqTimer_GetDelta();
        }
        float f = e->fProgressFade;
        glColor4f(f, f, f, f);
        glClear(uiClear);
        tqOgl_DrawText(0, h, l, tqStrings_Get(1));
        tqOgl_DrawText(0, h, (float)(cy + 10), e->szVersion);
        if (pstrText1) {
            tqOgl_DrawText(0, h, l - 45.0f, pstrText1);
            if (pstrText2) tqOgl_DrawText(0, h, l - 60.0f, pstrText2);
        } else if (pstrText2) {
            tqOgl_DrawText(0, h, l - 45.0f, pstrText2);
        } else if (fFraction > 0.0f) {
            char szText[512];
            snprintf(szText, sizeof(szText), "%.480s %.0f %%", tqStrings_Get(8), fFraction * 100.0f);
            tqOgl_DrawText(0, h, l - 60.0f, szText);
        }
        tqOgl_EndText();
        glEnable(GL_DEPTH_TEST);
        tqWindow_PumpMessages();
        // Without a timer nothing would ever end the fade-in.
        if (!g_pTimer) break;
    } while (e->fProgressFade <= kFadeTime);
    glClearColor(afClear[0], afClear[1], afClear[2], afClear[3]);
}
