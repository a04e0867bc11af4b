// Frame drawing: the 3D view per eye (background, world, tool parts), then the 2D pass with the
// overlays, in the order that keeps each one above the ones before it.
#include "engine/draw_frame.h"

#include <cstring>

#include "camera/camera.h"
#include "engine/engine.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/flare.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/skybox.h"
#include "render/texture.h"
#include "render/world_draw.h"

namespace {
tqFrameHooks s_hooks = {};

void LoadCamera(const tqCamera* c, const float* pfView) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(c->mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(pfView);
}

void Begin2D(int iWidth, int iHeight) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (double)iWidth, 0.0, (double)iHeight, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Clear(int bColor) {
    GLbitfield uiBits = GL_DEPTH_BUFFER_BIT;
    if (bColor) uiBits |= GL_COLOR_BUFFER_BIT;
    if (tqWindow_HasStencil()) uiBits |= GL_STENCIL_BUFFER_BIT;
    glClear(uiBits);
}

float SkyAngle(const tqEngineRecord* e) { return e->bSkyFollowsSun ? (float)e->iSunAzimuthReq : 0.0f; }

// The world in the applied render mode, or the developer page's view in its place.
void DrawWorld(const tqEngineRecord* e, const tqCamera* c) {
    int iDevPanel = s_hooks.pfnGetDeveloperPanel ? s_hooks.pfnGetDeveloperPanel() : -1;
    if (iDevPanel >= 0) {
        if (iDevPanel == 2) tqWorld_DrawPhysicsVolumes(c->vPos, 0.0f);
        return;
    }
    tqWorldDrawParams w = {};
    w.pCamera = c;
    w.iModeType = tqEngine_GetRenderModeType();
    w.bUseVbo = e->bUseVbo;
    w.fSun = tqEngine_GetSunValue();
    w.fSunElevation = (float)e->iSunElevation;
    w.fSunAzimuth = (float)e->iSunAzimuth;
    w.bUntintedSun = e->iWorldDrawOption;
    w.fUntexturedAlpha = e->fDrawParam;
    w.fHeadlightHeight = e->fHeadlightHeight;
    w.bOutlines = e->bOutlines;
    w.bTransparency = e->bTransparency;
    w.bShadowSampling = e->bShadowSampling;
    if (w.iModeType == TQ_MODE_LIT) tqWorld_DrawLit(&w);
    else tqWorld_Draw(&w);
}

// The 600 x 400 frame around the centre: the recording indicator, else the confirmation hint.
void DrawCentreFrame(tqEngineRecord* e, float fDelta) {
    float cx = (float)tqWindow_GetCenterX(), cy = (float)tqWindow_GetCenterY();
    int bRecording = s_hooks.pfnIsRecording && s_hooks.pfnIsRecording();
    if (bRecording) {
        int bPaused = s_hooks.pfnIsPaused && s_hooks.pfnIsPaused();
        if (bPaused) glColor3f(0.0f, 1.0f, 0.0f);
        else glColor3f(1.0f, 0.0f, 0.0f);
        tqOgl_DrawQuad(cx - 300.0f, cy - 200.0f, 600.0f, 400.0f, 1);
        glColor3f(1.0f, 1.0f, 1.0f);
        if (bPaused) {
            tqOgl_DrawTexturedQuad(cx - 260.0f, cy - 192.0f, 0, 0, e->pPauseTexture, 1);
        } else {
            // The icon blinks: shown for 0.4 s of every 0.6 s.
            if (e->fRecTime < 0.4f) tqOgl_DrawTexturedQuad(cx - 260.0f, cy - 192.0f, 0, 0, e->pRecTexture, 1);
            if (e->fRecTime > 0.6f) e->fRecTime = 0.0f;
            e->fRecTime += fDelta;
        }
    } else if (e->fHintTime > 0.0f) {
        glColor3fv(e->fHintColor);
        tqOgl_DrawQuad(cx - 300.0f, cy - 200.0f, 600.0f, 400.0f, 1);
    }
}

void DrawFlightIcon(const tqEngineRecord* e, int iWidth, int iHeight) {
    glColor3f(0.0f, 0.0f, 0.0f);
    tqOgl_DrawTexturedQuad((float)(iWidth - 39), (float)(iHeight - 33), 0, 0, e->pPlaneTexture, 1);
    glColor3f(1.0f, 1.0f, 1.0f);
    tqOgl_DrawTexturedQuad((float)(iWidth - 40), (float)(iHeight - 32), 0, 0, e->pPlaneTexture, 1);
}
}  // namespace

void tqEngine_SetFrameHooks(const tqFrameHooks* pHooks) {
    if (pHooks) s_hooks = *pHooks;
    else memset(&s_hooks, 0, sizeof(s_hooks));
}

int tqEngine_GetRenderModeType() { return pEngine ? pEngine->iRenderMode - pEngine->iRenderModeCount + 6 : 5; }

float tqEngine_GetSunValue() {
    if (!pEngine || !pEngine->bSun) return 0.0f;
    float s = pEngine->fShadowParam;
    return s > 0.02f || s < -0.02f ? s : 0.0f;
}

void tqEngine_ComposeQuadStereo() {
    tqEngineRecord* e = pEngine;
    if (!e || !e->pFboL || !e->pFboR) return;
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    for (int iEye = 0; iEye < 2; iEye++) {
        const tqFbo* pFbo = iEye == 0 ? e->pFboL : e->pFboR;
        glDrawBuffer(iEye == 0 ? GL_BACK_LEFT : GL_BACK_RIGHT);
        glBindTexture(GL_TEXTURE_2D, pFbo->pColorTexture->hTextureGL);
        float w = (float)pFbo->pColorTexture->iTextureWidth;
        float hgt = (float)pFbo->pColorTexture->iTextureHeight;
        float d = (float)(e->iStereoShift < 0 ? -e->iStereoShift : e->iStereoShift) / w;
        float g = d * hgt / w;
        // Each eye loses 2d of its width on the side away from the other: the parallax.
        float s0 = iEye == 0 ? 2.0f * d : 0.0f;
        float s1 = iEye == 0 ? 1.0f : 1.0f - 2.0f * d;
        glBegin(GL_QUADS);
        glTexCoord2f(s0, g);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(s1, g);
        glVertex2f(w, 0.0f);
        glTexCoord2f(s1, 1.0f - g);
        glVertex2f(w, hgt);
        glTexCoord2f(s0, 1.0f - g);
        glVertex2f(0.0f, hgt);
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glDrawBuffer(GL_BACK);
}

void tqEngine_DrawFrame() {
    tqEngineRecord* e = pEngine;
    tqCamera* c = pCam;
    if (!e || !c) return;
    const int W = tqWindow_GetWidth(), H = tqWindow_GetHeight();
    const float fDelta = tqTimer_GetDelta();
    const int bOrbit = c->bOverview;
    const int iStereo = bOrbit ? 0 : e->iStereoMode;
    const int nEyes = iStereo ? 2 : 1;
    // Without its faces the sky box draws nothing, so clearing must draw the background.
    const int bClearOnly = e->bClearOnly || (e->iBackgroundKind == 1 && !e->bSkyboxLoaded);

    if (bOrbit || bClearOnly) {
        GLfloat afClear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
        glClearColor(e->afBackgroundColor[0], e->afBackgroundColor[1], e->afBackgroundColor[2], afClear[3]);
    }
    if (iStereo == 2) glEnable(GL_SCISSOR_TEST);

    int y0 = 0, h = H;
    if (e->fFade != 0.0f) {
        y0 = (int)((float)e->iPanelHeight * e->fFade);
        h = H - y0;
        glViewport(0, y0, W, h);
        c->fFovOffset = 14.0f * e->fFade;
    }
    // The view widens while the menu slides in; once it is gone the window's aspect returns.
    if (h > 0) {
        c->fAspect = (float)W / (float)h;
        c->fInvAspect = 1.0f / c->fAspect;
    }

    for (int iEye = 0; iEye < nEyes; iEye++) {
        if (iStereo == 2) {
            int iHalf = W / 2;
            glViewport(iEye == 0 ? 0 : iHalf, y0, iHalf, h);
            glScissor(iEye == 0 ? 0 : iHalf, y0, iHalf, h);
        } else if (iStereo == 3 && e->pFboL && e->pFboR) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (iEye == 0 ? e->pFboL : e->pFboR)->hFramebuffer);
        }
        int bClearColor = iStereo ? bClearOnly && !(iStereo == 1 && iEye == 1) : bOrbit || bClearOnly;
        Clear(bClearColor);
        LoadCamera(c, c->mView);

        int bSecondRedCyanEye = iStereo == 1 && iEye == 1;
        if (!bOrbit && e->iBackgroundKind != 0 && !bSecondRedCyanEye) {
            if (e->iBackgroundKind == 2) {
                tqOgl_DrawBackground(W, H);
                LoadCamera(c, c->mView);
            } else if (e->iBackgroundKind == 1) {
                tqSkybox_Draw(c->vPos, SkyAngle(e));
            }
        }
        if (iStereo) {
            if (iStereo == 1) {
                if (iEye == 0) glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
                else glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            LoadCamera(c, iEye == 0 ? c->mViewLeft : c->mViewRight);
        }
        Clear(bClearOnly);
        tqOgl_DrawAxes();

        DrawWorld(e, c);
        if (e->bPickActive) {
            tqWorld_DrawElementOutlines(c, e->iUnits == 1);
        } else if (e->bMeasureMode && s_hooks.pfnDrawMeasure3D) {
            s_hooks.pfnDrawMeasure3D(c, W, H, tqWindow_GetCenterX(), tqWindow_GetCenterY());
        }
    }

    if (iStereo == 1) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (iStereo == 2) {
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
    }
    if (e->fFade != 0.0f) glViewport(0, 0, W, H);

    glDisable(GL_DEPTH_TEST);
    Begin2D(W, H);
    if (iStereo == 3 && e->pFboL && e->pFboR) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        tqEngine_ComposeQuadStereo();
    }
    if (e->bDrawFlare) tqWorld_DrawFlare(c, SkyAngle(e), W, H);
    LoadCamera(c, c->mView);
    if (e->bPlanView) tqWorld_DrawPlan(c, e->bUseVbo, e->fPlanHalfWidth);
    Begin2D(W, H);

    DrawCentreFrame(e, fDelta);
    if (e->bShowStats && s_hooks.pfnDrawStatsPanel) s_hooks.pfnDrawStatsPanel();
    if (e->bMenu && s_hooks.pfnDrawInterface) s_hooks.pfnDrawInterface((float)e->iPanelHeight * (1.0f - e->fFade));
    if (e->bPickActive) {
        tqWorld_DrawElementInfo(c, e->iUnits == 1);
        tqOgl_DrawCrosshair();
    } else if (e->bMeasureMode) {
        if (s_hooks.pfnDrawMeasureReadout) s_hooks.pfnDrawMeasureReadout();
        tqOgl_DrawCrosshair();
    }
    if (e->fMessageTime != 0.0f) {
        e->fMessageTime -= fDelta;
        if (s_hooks.pfnDrawMessageBox) s_hooks.pfnDrawMessageBox();
        if (e->fMessageTime <= 0.0f) e->fMessageTime = 0.0f;
    } else if (e->fHelpTime != 0.0f) {
        if (s_hooks.pfnDrawHelpPanel) s_hooks.pfnDrawHelpPanel();
        e->fHelpTime -= fDelta;
        if (e->fHelpTime < 0.0f) e->fHelpTime = 0.0f;
    }
    if (!c->bWalk) DrawFlightIcon(e, W, H);
    glEnable(GL_DEPTH_TEST);
}
