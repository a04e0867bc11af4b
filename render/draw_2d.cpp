// Colour, blending, clipping and offset for window-pixel drawing by the folders above render/.
#include "render/draw_2d.h"

#include "core/mem.h"
#include "render/gl.h"

void tqRender_SetColor(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

// Switching off leaves the blend function as it was; switching on sets it afresh, so other blend
// modes used in between do no harm.
void tqRender_SetBlend(int bOn) {
    if (bOn) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

// The shift multiplies onto the current matrix, so nested offsets add up: (10, 0) and then (5, 0)
// moves drawing by 15 pixels. Each push needs its pop.
void tqRender_PushOffset(float dx, float dy) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(dx, dy, 0.0f);
}

void tqRender_PopOffset() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

namespace {
// The scissor state found by tqRender_PushClip. There is one slot, so a second push before the pop
// overwrites it.
GLboolean s_bClipWasOn = GL_FALSE;
GLint s_aiClipWas[4] = {0, 0, 0, 0};
}  // namespace

// The scissor box is in window pixels counted from the lower left and ignores the model-view
// matrix, so tqRender_PushOffset does not move it.
void tqRender_PushClip(int x, int y, int w, int h) {
    s_bClipWasOn = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, s_aiClipWas);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
}

void tqRender_PopClip() {
    // The box is put back even if the test was off, so code that enables the test later finds its
    // own box.
    glScissor(s_aiClipWas[0], s_aiClipWas[1], s_aiClipWas[2], s_aiClipWas[3]);
    if (!s_bClipWasOn) glDisable(GL_SCISSOR_TEST);
}

void tqRender_DrawLine(float x0, float y0, float x1, float y1) {
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
}

void tqRender_FillRects(const tqRect2D* pRects, int nRects) {
    if (!pRects || nRects <= 0) return;
    GLfloat afColor[4];
    // Read before glBegin, because GL allows no state queries between glBegin and glEnd.
    glGetFloatv(GL_CURRENT_COLOR, afColor);
    glBegin(GL_QUADS);
    for (int i = 0; i < nRects; i++) {
        const tqRect2D& q = pRects[i];
        glColor4f(q.r, q.g, q.b, q.a);
        glVertex2f(q.x, q.y);
        glVertex2f(q.x + q.w, q.y);
        glVertex2f(q.x + q.w, q.y + q.h);
        glVertex2f(q.x, q.y + q.h);
    }
    glEnd();
    glColor4fv(afColor);
}

struct tqSavedRegion {
    GLuint hTexture;
    int iTexWidth, iTexHeight;   // powers of two, at least the region's size
    int x, y, w, h;
};

namespace {
// Smallest power of two not below n: 300 gives 512, 512 stays 512, and 1 gives 1.
int PowerOfTwo(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}
}  // namespace

int tqRender_SaveRegion(tqSavedRegion** ppRegion, int x, int y, int w, int h) {
    if (!ppRegion || w <= 0 || h <= 0) return 0;
    tqSavedRegion* r = *ppRegion;
    // A texture that is large enough is reused. A 300 x 200 region gets 512 x 256 texels, which
    // also hold 400 x 256; a width of 600 frees it, which nulls *ppRegion, and the block below
    // builds a new one.
    if (r && (r->iTexWidth < w || r->iTexHeight < h)) tqRender_FreeSavedRegion(ppRegion);
    r = *ppRegion;
    if (!r) {
        r = (tqSavedRegion*)tqMem_Alloc(sizeof(tqSavedRegion), "tqSavedRegion");
        if (!r) return 0;
        r->iTexWidth = PowerOfTwo(w);
        r->iTexHeight = PowerOfTwo(h);
        r->hTexture = 0;
        glGenTextures(1, &r->hTexture);
        glBindTexture(GL_TEXTURE_2D, r->hTexture);
        // Null pixels only reserve the storage; the copy below fills the part in use.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r->iTexWidth, r->iTexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        *ppRegion = r;
    }
    // The pixels come from where they were drawn.
    GLint iRead = GL_BACK, iDraw = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &iRead);
    glGetIntegerv(GL_DRAW_BUFFER, &iDraw);
    if (iRead != iDraw) glReadBuffer((GLenum)iDraw);
    glBindTexture(GL_TEXTURE_2D, r->hTexture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
    if (iRead != iDraw) glReadBuffer((GLenum)iRead);
    // The size can be smaller than the texture, so it is kept with the position for
    // tqRender_DrawSavedRegion.
    r->x = x;
    r->y = y;
    r->w = w;
    r->h = h;
    return 1;
}

void tqRender_DrawSavedRegion(const tqSavedRegion* r) {
    if (!r) return;
    GLint iEnvMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &iEnvMode);
    GLboolean bBlend = glIsEnabled(GL_BLEND);
    // The saved pixels are already the finished result; blending them again would change them.
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, r->hTexture);
    // Replace mode keeps the current colour from tinting the texels.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Only the filled corner of the texture is drawn: 300 of 512 texels gives s1 = 0.586, 200 of
    // 256 gives t1 = 0.781.
    float s1 = (float)r->w / (float)r->iTexWidth, t1 = (float)r->h / (float)r->iTexHeight;
    float x0 = (float)r->x, y0 = (float)r->y, x1 = (float)(r->x + r->w), y1 = (float)(r->y + r->h);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, 0.0f);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, t1);
    glVertex2f(x0, y1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, iEnvMode);
    // Texturing is off afterwards whatever it was before, while the blend switch and the
    // environment mode return to their earlier state.
    glDisable(GL_TEXTURE_2D);
    if (bBlend) glEnable(GL_BLEND);
}

void tqRender_FreeSavedRegion(tqSavedRegion** ppRegion) {
    if (!ppRegion || !*ppRegion) return;
    // The texture goes first, since its name is stored in the record. This needs the GL context to
    // be current still.
    if ((*ppRegion)->hTexture) glDeleteTextures(1, &(*ppRegion)->hTexture);
    tqMem_Free(*ppRegion);
    *ppRegion = nullptr;
}
