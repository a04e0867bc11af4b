// Frame drawing: the 3D view per eye (background, world, tool parts), then the 2D pass with the
// overlays, in the order that keeps each one above the ones before it; the loading screen.
#include "render/frame_draw.h"

#include "camera/camera.h"
#include "platform/window.h"
#include "render/flare.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/skybox.h"
#include "render/texture.h"
#include "render/world_draw.h"

namespace {
void LoadCamera(const tqCamera* c, const float* pfView) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(c->mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(pfView);
}

// Depth, the colour on request, and the stencil whenever the window has one.
void Clear(int bColor) {
    GLbitfield uiBits = GL_DEPTH_BUFFER_BIT;
    if (bColor) uiBits |= GL_COLOR_BUFFER_BIT;
    if (tqWindow_HasStencil()) uiBits |= GL_STENCIL_BUFFER_BIT;
    glClear(uiBits);
}

// The world in its render mode, or the developer page's view in its place.
void DrawWorld(const tqFrameDrawParams* p) {
    const tqFrameHooks* h = p->pHooks;
    int iDevPanel = h && h->pfnGetDeveloperPanel ? h->pfnGetDeveloperPanel() : -1;
    if (iDevPanel >= 0) {
        if (iDevPanel == 2) tqWorld_DrawPhysicsVolumes(p->pCamera->vPos, 0.0f);
        return;
    }
    if (p->world.iModeType == TQ_MODE_LIT) tqWorld_DrawLit(&p->world);
    else tqWorld_Draw(&p->world);
}

// The 600 x 400 frame around the centre: the recording indicator, else the confirmation hint.
void DrawCentreFrame(const tqFrameDrawParams* p, float* pfRecTime) {
    const tqFrameHooks* h = p->pHooks;
    float cx = (float)p->iCenterX, cy = (float)p->iCenterY;
    int bRecording = h && h->pfnIsRecording && h->pfnIsRecording();
    if (bRecording) {
        int bPaused = h->pfnIsPaused && h->pfnIsPaused();
        if (bPaused) glColor3f(0.0f, 1.0f, 0.0f);
        else glColor3f(1.0f, 0.0f, 0.0f);
        tqOgl_DrawQuad(cx - 300.0f, cy - 200.0f, 600.0f, 400.0f, 1);
        glColor3f(1.0f, 1.0f, 1.0f);
        if (bPaused) {
            tqOgl_DrawTexturedQuad(cx - 260.0f, cy - 192.0f, 0, 0, p->pPauseTexture, 1);
        } else {
            // The icon blinks: shown for 0.4 s of every 0.6 s.
            if (*pfRecTime < 0.4f) tqOgl_DrawTexturedQuad(cx - 260.0f, cy - 192.0f, 0, 0, p->pRecTexture, 1);
            if (*pfRecTime > 0.6f) *pfRecTime = 0.0f;
            *pfRecTime += p->fFrameTime;
        }
    } else if (p->fHintTime > 0.0f) {
        glColor3fv(p->afHintColor);
        tqOgl_DrawQuad(cx - 300.0f, cy - 200.0f, 600.0f, 400.0f, 1);
    }
}

void DrawFlightIcon(const tqFrameDrawParams* p) {
    glColor3f(0.0f, 0.0f, 0.0f);
    tqOgl_DrawTexturedQuad((float)(p->iWidth - 39), (float)(p->iHeight - 33), 0, 0, p->pPlaneTexture, 1);
    glColor3f(1.0f, 1.0f, 1.0f);
    tqOgl_DrawTexturedQuad((float)(p->iWidth - 40), (float)(p->iHeight - 32), 0, 0, p->pPlaneTexture, 1);
}

// Messages first: while one shows, the help panel waits (and its time with it).
void DrawMessages(const tqFrameDrawParams* p, float* pfMessageTime, float* pfHelpTime) {
    const tqFrameHooks* h = p->pHooks;
    if (*pfMessageTime != 0.0f) {
        *pfMessageTime -= p->fFrameTime;
        if (h && h->pfnDrawMessageBox) h->pfnDrawMessageBox();
        if (*pfMessageTime <= 0.0f) *pfMessageTime = 0.0f;
    } else if (*pfHelpTime != 0.0f) {
        if (h && h->pfnDrawHelpPanel) h->pfnDrawHelpPanel();
        *pfHelpTime -= p->fFrameTime;
        if (*pfHelpTime < 0.0f) *pfHelpTime = 0.0f;
    }
}
}  // namespace

void tqRender_SetClearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }

void tqRender_SetBackgroundColor(const float* pfRgb) {
    GLfloat afClear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    glClearColor(pfRgb[0], pfRgb[1], pfRgb[2], afClear[3]);
}

void tqRender_SetViewport(int x, int y, int iWidth, int iHeight) { glViewport(x, y, iWidth, iHeight); }

void tqRender_ComposeQuadStereo(const tqFbo* pLeft, const tqFbo* pRight, int iStereoShift) {
    if (!pLeft || !pRight) return;
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    for (int iEye = 0; iEye < 2; iEye++) {
        const tqFbo* pFbo = iEye == 0 ? pLeft : pRight;
        glDrawBuffer(iEye == 0 ? GL_BACK_LEFT : GL_BACK_RIGHT);
        glBindTexture(GL_TEXTURE_2D, pFbo->pColorTexture->hTextureGL);
        float w = (float)pFbo->pColorTexture->iTextureWidth;
        float hgt = (float)pFbo->pColorTexture->iTextureHeight;
        float d = (float)(iStereoShift < 0 ? -iStereoShift : iStereoShift) / w;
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

void tqRender_DrawFrame(const tqFrameDrawParams* p) {
    tqCamera* c = p ? p->pCamera : nullptr;
    if (!c) return;
    // A swap off screen neither waits nor flushes, so the bare application's nearly empty
    // frames were queued thousands of times a second faster than the driver drew them: its
    // memory grew, and the driver's catch-up stalls, longer than the timer accepts, dropped out
    // of the clock. Waiting for the previous frame keeps one in flight, as a swap chain does.
    glFinish();
    const tqFrameHooks* pHooks = p->pHooks;
    float fNoTime = 0.0f, fNoMessage = 0.0f, fNoHelp = 0.0f;
    float* pfRecTime = p->pfRecTime ? p->pfRecTime : &fNoTime;
    float* pfMessageTime = p->pfMessageTime ? p->pfMessageTime : &fNoMessage;
    float* pfHelpTime = p->pfHelpTime ? p->pfHelpTime : &fNoHelp;
    const int W = p->iWidth, H = p->iHeight;
    const int bOrbit = c->bOverview;
    const int iStereo = bOrbit ? 0 : p->iStereoMode;
    const int nEyes = iStereo ? 2 : 1;
    const int bQuadStereo = iStereo == 3 && p->pFboL && p->pFboR;
    // Without its faces the sky box draws nothing, so clearing must draw the background.
    const int bClearOnly = p->bClearOnly || (p->iBackgroundKind == 1 && !p->bSkyboxLoaded);

    if (bOrbit || bClearOnly) tqRender_SetBackgroundColor(p->afBackgroundColor);
    if (iStereo == 2) glEnable(GL_SCISSOR_TEST);

    int y0 = 0, h = H;
    if (p->fFade != 0.0f) {
        y0 = (int)((float)p->iPanelHeight * p->fFade);
        h = H - y0;
        glViewport(0, y0, W, h);
        c->fFovOffset = 14.0f * p->fFade;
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
        } else if (bQuadStereo) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (iEye == 0 ? p->pFboL : p->pFboR)->hFramebuffer);
        }
        int bClearColor = iStereo ? bClearOnly && !(iStereo == 1 && iEye == 1) : bOrbit || bClearOnly;
        Clear(bClearColor);
        LoadCamera(c, c->mView);

        int bSecondRedCyanEye = iStereo == 1 && iEye == 1;
        if (!bOrbit && p->iBackgroundKind != 0 && !bSecondRedCyanEye) {
            if (p->iBackgroundKind == 2) {
                tqOgl_DrawBackground(W, H);
                LoadCamera(c, c->mView);
            } else if (p->iBackgroundKind == 1) {
                tqSkybox_Draw(c->vPos, p->fSkyAngle);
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

        DrawWorld(p);
        if (p->bPickActive) {
            tqWorld_DrawElementOutlines(c, p->bFeet);
        } else if (p->bMeasureMode && pHooks && pHooks->pfnDrawMeasure3D) {
            pHooks->pfnDrawMeasure3D(c, W, H, p->iCenterX, p->iCenterY);
        }
    }

    if (iStereo == 1) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (iStereo == 2) {
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
    }
    if (p->fFade != 0.0f) glViewport(0, 0, W, H);

    glDisable(GL_DEPTH_TEST);
    tqOgl_Begin2D(W, H);
    if (bQuadStereo) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        tqRender_ComposeQuadStereo(p->pFboL, p->pFboR, p->iStereoShift);
    }
    if (p->bDrawFlare) tqWorld_DrawFlare(c, p->fSkyAngle, W, H);
    LoadCamera(c, c->mView);
    if (p->bPlanView) tqWorld_DrawPlan(c, p->world.bUseVbo, p->fPlanHalfWidth);
    tqOgl_Begin2D(W, H);

    DrawCentreFrame(p, pfRecTime);
    if (p->bShowStats && pHooks && pHooks->pfnDrawStatsPanel) pHooks->pfnDrawStatsPanel();
    if (p->bMenu && pHooks && pHooks->pfnDrawInterface) {
        pHooks->pfnDrawInterface((float)p->iPanelHeight * (1.0f - p->fFade));
    }
    if (p->bPickActive) {
        tqWorld_DrawElementInfo(c, p->bFeet);
        tqOgl_DrawCrosshair();
    } else if (p->bMeasureMode) {
        if (pHooks && pHooks->pfnDrawMeasureReadout) pHooks->pfnDrawMeasureReadout();
        tqOgl_DrawCrosshair();
    }
    DrawMessages(p, pfMessageTime, pfHelpTime);
    if (!c->bWalk) DrawFlightIcon(p);
    glEnable(GL_DEPTH_TEST);
}

void tqRender_DrawProgress(const tqProgressDrawParams* p) {
    if (!p) return;
    GLfloat afClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    glViewport(0, 0, p->iWidth, p->iHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    tqOgl_Begin2D(p->iWidth, p->iHeight);
    const float x = (float)((p->iWidth - 400) / 3);
    const float l = (float)(p->iCenterY + 40);
    glDisable(GL_DEPTH_TEST);
    tqOgl_BeginText();
    const float f = p->fLevel;
    glColor4f(f, f, f, f);
    Clear(1);
    if (p->pstrTitle) tqOgl_DrawText(0, x, l, p->pstrTitle);
    if (p->pstrVersion) tqOgl_DrawText(0, x, (float)(p->iCenterY + 10), p->pstrVersion);
    if (p->pstrText1) {
        tqOgl_DrawText(0, x, l - 45.0f, p->pstrText1);
        if (p->pstrText2) tqOgl_DrawText(0, x, l - 60.0f, p->pstrText2);
    } else if (p->pstrText2) {
        tqOgl_DrawText(0, x, l - 45.0f, p->pstrText2);
    } else if (p->pstrProgress) {
        tqOgl_DrawText(0, x, l - 60.0f, p->pstrProgress);
    }
    tqOgl_EndText();
    glEnable(GL_DEPTH_TEST);
    // The background colour of the settings lives in the clear colour.
    glClearColor(afClear[0], afClear[1], afClear[2], afClear[3]);
}
