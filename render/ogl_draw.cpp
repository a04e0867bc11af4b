// Drawing aids of the GL layer: the 2D projection, cubes, box outlines, axes, the crosshair,
// quads, the gradient backdrop and the look-along matrix.
#include <cmath>

#include "render/gl.h"
#include "render/ogl.h"
#include "render/ogl_local.h"
#include "render/texture.h"
#include "resources/geometry.h"

namespace {
// Draws simple shapes in immediate mode or through display lists, using whatever matrices are
// current. The flat shapes emit bare x and y, so they expect a pixel projection such as
// tqOgl_Begin2D sets up, with the origin at the bottom left. Cubes replay lists that tqOgl_Init
// compiled into pOgl, so that must have run first. Colour is not restored: the axes, the crosshair
// and the backdrop each leave their last one set.
void Segment(float x0, float y0, float x1, float y1) {
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
}
}  // namespace

void tqOgl_Begin2D(int iWidth, int iHeight) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near 1 and far -1 cancel glOrtho's usual sign flip, so z reaches clip space unchanged.
    glOrtho(0.0, (double)iWidth, 0.0, (double)iHeight, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The translation is issued before the scale, so the scale acts on the cube first and leaves the
// position alone. The cube spans -1 to 1, so pfScale holds half sizes: 0.5 gives an edge of 1.
// Null skips that step.
void tqOgl_DrawCube(const float* pfPosition, const float* pfScale, int bWire) {
    glPushMatrix();
    if (pfPosition) glTranslatef(pfPosition[0], pfPosition[1], pfPosition[2]);
    if (pfScale) glScalef(pfScale[0], pfScale[1], pfScale[2]);
    glCallList(bWire ? pOgl->hCubeWireList : pOgl->hCubeList);
    glPopMatrix();
}

void tqOgl_DrawBoxOutline(const float* pfPosition, const float* pfHalf, float fAngle) {
    glPushMatrix();
    if (pfPosition) glTranslatef(pfPosition[0], pfPosition[1], pfPosition[2]);
    glRotatef(fAngle, 0.0f, 1.0f, 0.0f);
    // Slightly larger than the box, so that the outline is not hidden in its faces.
    const float kGrow = 0.006f;
    float hx = (pfHalf ? pfHalf[0] : 1.0f) + kGrow;
    float hy = (pfHalf ? pfHalf[1] : 1.0f) + kGrow;
    float hz = (pfHalf ? pfHalf[2] : 1.0f) + kGrow;
    tqOgl_EmitBoxEdges(hx, hy, hz);
    glPopMatrix();
}

void tqOgl_DrawAxes() {
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.2f, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.2f, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -0.2f);
    glEnd();
}

// Arms are pixel offsets from the halved screen size: at 640 wide cx is 320, so the left arm runs
// 310 to 318 and the right one 321 to 330.
void tqOgl_DrawCrosshair() {
    float cx = (float)(pOgl->iScreenWidth / 2);
    float cy = (float)(pOgl->iScreenHeight / 2);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    Segment(cx - 10, cy, cx - 2, cy);
    Segment(cx + 1, cy, cx + 10, cy);
    Segment(cx, cy - 10, cx, cy - 2);
    Segment(cx, cy + 2, cx, cy + 10);
    glEnd();
    // A black rim on both sides keeps the cross visible on light and dark walls.
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (int iSide = -1; iSide <= 1; iSide += 2) {
        Segment(cx - 10, cy + iSide, cx - 2, cy + iSide);
        Segment(cx + 1, cy + iSide, cx + 10, cy + iSide);
        Segment(cx + iSide, cy - 10, cx + iSide, cy - 2);
        Segment(cx + iSide, cy + 2, cx + iSide, cy + 10);
    }
    glEnd();
}

void tqOgl_DrawQuad(float x, float y, float w, float h, int bOutline) {
    glBegin(bOutline ? GL_LINE_LOOP : GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x + w, y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, y + h);
    glEnd();
}

void tqOgl_DrawTexturedQuad(float x, float y, float w, float h, const tqTexture* pTexture, int bBlend) {
    if (!pTexture) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
    if (bBlend) glEnable(GL_BLEND);
    // A zero size means the texture's own size in texels.
    if (w == 0.0f) w = (float)pTexture->iTextureWidth;
    if (h == 0.0f) h = (float)pTexture->iTextureHeight;
    tqOgl_DrawQuad(x, y, w, h, 0);
    glDisable(GL_TEXTURE_2D);
    if (bBlend) glDisable(GL_BLEND);
}

void tqOgl_DrawBackground(int iWidth, int iHeight) {
    glDepthFunc(GL_ALWAYS);
    // Together with GL_ALWAYS this overwrites every covered pixel and gives it the farthest depth,
    // so later geometry passes the depth test in front.
    glDepthRange(1.0, 1.0);
    tqOgl_Begin2D(iWidth, iHeight);
    glBegin(GL_QUADS);
    glColor3ub(255, 255, 255);
    glVertex2i(0, 0);
    glVertex2i(iWidth, 0);
    glColor3ub(0, 0, 0);
    glVertex2i(iWidth, iHeight);
    glVertex2i(0, iHeight);
    glEnd();
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
}

// The view looks down -Z, hence the negated direction. The result multiplies the current matrix,
// and pfUp must not be parallel to pfDirection, as their cross product would be zero.
void tqOgl_LookAlong(const float* pfEye, const float* pfDirection, const float* pfUp) {
    float b[3] = {-pfDirection[0], -pfDirection[1], -pfDirection[2]};
    tqVec_Normalize(b);
    float x[3], y[3];
    tqVec_Cross(pfUp, b, x);
    tqVec_Normalize(x);
    tqVec_Cross(b, x, y);
    tqVec_Normalize(y);
    // Rows x, y, b of the rotation, stored column-major.
    const float m[16] = {x[0], y[0], b[0], 0.0f, x[1], y[1], b[1], 0.0f,
                         x[2], y[2], b[2], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    glMultMatrixf(m);
    glTranslatef(-pfEye[0], -pfEye[1], -pfEye[2]);
}
