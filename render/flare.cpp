// Sun marker and flare.
#include "render/flare.h"

#include <cmath>

#include "camera/camera.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "resources/geometry.h"
#include "spatial/visibility.h"

// Draws the sun twice for different purposes: as an identifier-coloured sprite whose visible
// pixels can be counted, and as a glow whose strength and size follow that count. The renderer
// record links the two through iSunPixelCount and iSunSeenFrame, so the glow depends on a recent
// identifier pass. The marker works on the current matrix, so the model-view matrix must be
// selected and hold the camera.
void tqWorld_DrawSunMarker(const float* pfEye, float fAngle) {
    if (!pWorld || !pRenderer || !pRenderer->pFlareTex) return;
    unsigned char aucId[4];
    tqVis_IdColor((unsigned int)pWorld->nElementGroups + 1, aucId);
    glColor4ubv(aucId);
    // At the far plane: anything drawn in front of the sky hides the sun.
    glDepthRange(1.0, 1.0);
    glPushMatrix();
    glTranslatef(pfEye[0], pfEye[1], pfEye[2]);
    glRotatef(fAngle + 180.0f, 0.0f, 1.0f, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, pRenderer->pFlareTex->hTextureGL);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-10.0f, -10.0f, -10.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(10.0f, -10.0f, -10.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(10.0f, 10.0f, -10.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-10.0f, 10.0f, -10.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glDepthRange(0.0, 1.0);
}

void tqRender_GetFlareSize(int iPixels, float* pfBrightness, int* piHalfSize) {
    // The count saturates at 1000. With 500 pixels the brightness is 0.5 and the half size 600 +
    // 150 = 750, so the glow is 1500 pixels wide.
    float k = (float)(iPixels < 1000 ? iPixels : 1000) * 0.001f;
    if (pfBrightness) *pfBrightness = k;
    if (piHalfSize) *piHalfSize = 600 - (int)(k * -300.0f);
}

void tqWorld_DrawFlare(const tqCamera* pCamera, float fAngle, int iWidth, int iHeight) {
    if (!tqWorld_IsLoaded() || !pRenderer || !pRenderer->pFlareTex2 || !pCamera) return;
    // A sighting later than the last pass belongs to a model seen before this one.
    if (pRenderer->iSunSeenFrame + 4 < pWorld->iVisFrame || pRenderer->iSunSeenFrame > pWorld->iVisFrame) return;
    float vSun[3] = {0.0f, 5.1f, -10.0f};
    tqCore_RotateY(vSun, (180.0f - fAngle) * 0.017453f);
    // Adding the eye position keeps the sun at a fixed offset from the camera, so walking never
    // brings it nearer.
    for (int i = 0; i < 3; i++) vSun[i] += pCamera->vPos[i];
    const int aiViewport[4] = {0, 0, iWidth, iHeight};
    float vWindow[3];
    if (!tqCore_Project(vSun, pCamera->mViewProj, aiViewport, vWindow)) return;
    float k = 0.0f;
    int s = 0;
    tqRender_GetFlareSize(pRenderer->iSunPixelCount, &k, &s);
    glColor3f(k, k, k);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, pRenderer->pFlareTex2->hTextureGL);
    glEnable(GL_BLEND);
    // Brightens without overflowing: a glow of 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. A black
    // glow, from a count of 0, changes nothing.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    tqOgl_DrawQuad((float)((int)vWindow[0] - s), (float)((int)vWindow[1] - s), (float)(2 * s), (float)(2 * s), 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // Puts back the alpha blend function, so that later drawing which only enables blending does
    // not inherit the glow's.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
