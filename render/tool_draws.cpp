// The tools' drawing: what the measure tool and the gallery picture need of GL.
#include "render/tool_draws.h"

#include "camera/camera.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/skybox.h"
#include "render/texture.h"

// Serves the measure tool and the gallery with GL drawing and pixel transfers. Lines and markers
// use the matrices current at the call, while tqRender_DrawPicture loads its camera's own, draws
// into the back buffer and reads the result out. Those tightly packed RGBA rows are in the layout
// tqRender_UploadRgba expects, so a picture can go straight into a texture. Pixel positions follow
// GL and count from the lower-left corner.
float tqRender_ReadDepth(int x, int y) {
    if (x < 0 || y < 0 || x >= tqWindow_GetWidth() || y >= tqWindow_GetHeight()) return 1.0f;
    GLfloat fDepth = 1.0f;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &fDepth);
    return fDepth;
}

void tqRender_DrawDashedLine(const float* pfA, const float* pfB) {
    // A line measured along a floor or a wall lies in that surface: drawn a hair nearer the
    // eye it stays visible there, and walls in front of it still hide it.
    glDepthRange(0.0, 0.9995);
    glEnable(GL_LINE_STIPPLE);
    // The patterns are complements, so the passes interlock. At repeat 4 the 16 bits span 64
    // pixels, 32 black then 32 white from pfA. Both passes must start at the same end, as
    // stippling restarts with each segment.
    const GLushort kPatterns[2] = {0xFF00, 0x00FF};
    for (int i = 0; i < 2; i++) {
        float c = i == 0 ? 1.0f : 0.0f;
        glColor3f(c, c, c);
        glLineStipple(4, kPatterns[i]);
        glBegin(GL_LINES);
        glVertex3fv(pfA);
        glVertex3fv(pfB);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    glDepthRange(0.0, 1.0);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void tqRender_DrawMarker(const float* pfPoint, float fWhite, float fBlack) {
    const float afWhite[3] = {fWhite, fWhite, fWhite};
    const float afBlack[3] = {fBlack, fBlack, fBlack};
    glColor3f(1.0f, 1.0f, 1.0f);
    tqOgl_DrawCube(pfPoint, afWhite, 1);
    glColor3f(0.0f, 0.0f, 0.0f);
    tqOgl_DrawCube(pfPoint, afBlack, 1);
    glColor3f(1.0f, 1.0f, 1.0f);
}

namespace {
// Replaces both matrices and leaves model-view current, the mode in which the sky box pushes and
// turns its matrix.
void LoadCamera(const tqCamera* c) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(c->mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(c->mView);
}
}  // namespace

int tqRender_DrawPicture(const tqPictureDrawParams* p, unsigned char* pucRgbaOut) {
    if (!p || !p->pCamera || !pucRgbaOut || p->iWidth <= 0 || p->iHeight <= 0) return 0;
    const tqCamera* c = p->pCamera;
    GLint aiViewport[4] = {0, 0, 0, 0};
    GLfloat afClear[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    glViewport(0, 0, p->iWidth, p->iHeight);
    // Only the three colour parts are replaced; the alpha of the earlier clear colour is kept.
    if (p->pfClearColor) glClearColor(p->pfClearColor[0], p->pfClearColor[1], p->pfClearColor[2], afClear[3]);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LoadCamera(c);
    if (p->iBackgroundKind != 0 && !c->bOverview) {
        // Kind 1 without a loaded sky box matches neither branch, so the plain clear colour stays
        // as background.
        if (p->iBackgroundKind == 1 && p->bSkyboxLoaded) {
            tqSkybox_Draw(c->vPos, p->fSkyAngle);
        } else if (p->iBackgroundKind == 2) {
            tqOgl_DrawBackground(p->iWidth, p->iHeight);
            // The gradient is drawn by pixel size rather than through this camera, so the camera's
            // matrices are loaded again for the world.
            LoadCamera(c);
        }
        // Drops any depth the background wrote, so it cannot hide the world.
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (p->world.iModeType == TQ_MODE_LIT) tqWorld_DrawLit(&p->world);
    else tqWorld_Draw(&p->world);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The output must hold iWidth * iHeight * 4 bytes, 1228800 for 640 x 480.
    glReadPixels(0, 0, p->iWidth, p->iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pucRgbaOut);
    glViewport(aiViewport[0], aiViewport[1], aiViewport[2], aiViewport[3]);
    glClearColor(afClear[0], afClear[1], afClear[2], afClear[3]);
    return 1;
}

int tqRender_UploadRgba(tqTexture* pTexture, int iWidth, int iHeight, const unsigned char* pucRgba) {
    if (!pTexture || !pucRgba || !pTexture->hTextureGL) return 0;
    // A smaller image is accepted and leaves the remaining texels as they were.
    if (iWidth > pTexture->iTextureWidth || iHeight > pTexture->iTextureHeight) return 0;
    glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pucRgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int tqRender_ReadFrame(int iWidth, int iHeight, unsigned char* pucRgbOut) {
    if (!pucRgbOut || iWidth <= 0 || iHeight <= 0) return 0;
    GLint iAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlignment);
    // RGB rows are often not a multiple of four bytes: at width 5 a row has 15 bytes, which
    // alignment 4 would pad to 16 and overrun a tight buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Has to be read before the buffers are swapped, since the back buffer's content is undefined
    // afterwards.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, iWidth, iHeight, GL_RGB, GL_UNSIGNED_BYTE, pucRgbOut);
    glPixelStorei(GL_PACK_ALIGNMENT, iAlignment);
    return 1;
}

void tqRender_Finish() { glFinish(); }
