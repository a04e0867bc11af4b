// The light computation's GL: sample views (one at a time or tiled in a frame buffer object)
// and the identifier read-backs.
#include "render/sample_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_render.h"

namespace {

// Shared by every sampling call below: tqRender_BeginSampling fills it, and bActive gates the
// others until tqRender_EndSampling clears it. A non-null pFbo selects the batched path
// throughout, and in both paths iCapacity equals iTilesPerRow squared.
struct SamplerState {
    int bActive;
    int n;                  // side of one view
    int iCapacity;          // views per batch
    int iTilesPerRow;
    int iSide;              // side of the batch frame buffer
    tqFbo* pFbo;            // batched path; null on the one-sample path
    // Viewport to put back whenever sampler state is left; taken at the start and again on each
    // resume.
    GLint aiViewport[4];
    // Grown by the read-back and kept between batches, so that reading does not allocate each
    // time; released when sampling ends.
    std::vector<unsigned char> readBack;
};

SamplerState s_state;


// Column-major OpenGL projection with depth in -1..1. One focal factor serves both axes because
// the views are square; at 110 degrees it is 1 / tan(55) = about 0.70. fNear and fFar must differ,
// as their difference divides two terms.
void PerspectiveMatrix(float fFovDegrees, float fNear, float fFar, float m[16]) {
    const float f = 1.0f / std::tan(fFovDegrees * 0.5f * 3.14159265358979f / 180.0f);
    memset(m, 0, 16 * sizeof(float));
    m[0] = f;
    m[5] = f;
    m[10] = (fFar + fNear) / (fNear - fFar);
    m[11] = -1.0f;
    m[14] = 2.0f * fFar * fNear / (fNear - fFar);
}

// The two current indices go to -1, which no program key can produce, so the world binders' early
// return cannot mistake the sampler programs for one of theirs.
void ProgramsOn() {
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pRenderer->hVpSampler);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pRenderer->hFpSampler);
    // The world draw binds its own programs again after this.
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
}

void ProgramsOff() {
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

// What a view needs besides its matrices; the frame drawn between batches may change any of it.
void SamplerStateOn() {
    // Comes first, so that the clears and draws that follow land in the batch and not in the
    // window.
    if (s_state.pFbo) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s_state.pFbo->hFramebuffer);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Green is the measured channel and is cleared to full: a pixel that no geometry covers counts
    // as 255, and an empty view averages 255.
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    ProgramsOn();
    // The floor is drawn before the scene sets its colour: it takes this one, in every view.
    glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 9, 0.0f, 1.0f, 0.0f, 1.0f);
    // Program matrix 0 is reset here, and the matrix mode is then returned to modelview, which the
    // later matrix calls rely on.
    glMatrixMode(GL_MATRIX0_ARB);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
}

void SamplerStateOff() {
    ProgramsOff();
    glDisable(GL_SCISSOR_TEST);
    if (s_state.pFbo) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(s_state.aiViewport[0], s_state.aiViewport[1], s_state.aiViewport[2], s_state.aiViewport[3]);
    glEnable(GL_DITHER);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// The whole batch frame buffer in one clear: far cheaper than a scissored clear a view.
void ClearBatch() {
    // glClear obeys the scissor box but not the viewport: with the test left on, only the tile
    // last drawn would be cleared.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
}

// Tiles fill the frame buffer row by row from the lower left. With n = 64 and 32 tiles per row,
// tile 33 starts at x = 64, y = 64. Drawing and reading back both go through here, so they agree
// on the place.
void TileOrigin(int iTile, int* x, int* y) {
    if (!s_state.pFbo) {
        *x = *y = 0;
        return;
    }
    *x = (iTile % s_state.iTilesPerRow) * s_state.n;
    *y = (iTile / s_state.iTilesPerRow) * s_state.n;
}

}  // namespace

int tqRender_BeginSampling(int n, int bBatched) {
    const char* const kName = "tqRender_BeginSampling";
    if (!pRenderer || !pRenderer->hVpSampler || !pRenderer->hFpSampler || !tqOgl_HasVertexPrograms() ||
        !tqOgl_HasFragmentPrograms()) {
        tqCore_LogError(kName, "!hVpSampler\n");
        return 0;
    }
    s_state.bActive = 1;
    s_state.n = n;
    // The one-view path is set up first and is upgraded below only once a complete frame buffer
    // exists, so a failure there needs no undoing.
    s_state.pFbo = nullptr;
    s_state.iCapacity = 1;
    s_state.iTilesPerRow = 1;
    s_state.iSide = n;
    // Must precede the first glViewport of the sampler, or the caller's viewport would be lost.
    glGetIntegerv(GL_VIEWPORT, s_state.aiViewport);
    if (bBatched && tqOgl_HasFbo()) {
        // 1024 views a batch at 64 x 64, 4096 at 16 x 16.
        const int iSide = n > 16 ? 2048 : 1024;
        tqFbo* pFbo = tqOgl_CreateFbo("pSampleFbo", iSide, iSide, 1, 0);
        GLenum eStatus = 0;
        if (pFbo) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pFbo->hFramebuffer);
            eStatus = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        }
        if (eStatus == GL_FRAMEBUFFER_COMPLETE_EXT) {
            s_state.pFbo = pFbo;
            s_state.iSide = iSide;
            s_state.iTilesPerRow = iSide / n;
            s_state.iCapacity = s_state.iTilesPerRow * s_state.iTilesPerRow;
        } else {
            tqOgl_FreeFbo(pFbo);
            tqCore_Log(kName, "Sample batches unavailable: one view at a time\n");
        }
    }
    SamplerStateOn();
    glViewport(0, 0, n, n);
    glScissor(0, 0, n, n);
    // A batch is cleared here once, and afterwards by each read-back; the draw call relies on
    // finding its tiles clear.
    if (s_state.pFbo) ClearBatch();
    else glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

int tqRender_GetSampleCapacity() { return s_state.bActive ? s_state.iCapacity : 0; }

void tqRender_EndSampling() {
    if (!s_state.bActive) return;
    SamplerStateOff();
    s_state.bActive = 0;
    tqOgl_FreeFbo(s_state.pFbo);
    s_state.pFbo = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<unsigned char>().swap(s_state.readBack);
}

// bActive and the frame buffer object stay, so tiles already drawn survive and
// tqRender_ResumeSampling can carry on with the same batch.
void tqRender_SuspendSampling() {
    if (s_state.bActive) SamplerStateOff();
}

void tqRender_ResumeSampling() {
    if (!s_state.bActive) return;
    // The redraw may have left another viewport, so the one to restore at the end is taken afresh
    // before the sampler sets its own.
    glGetIntegerv(GL_VIEWPORT, s_state.aiViewport);
    SamplerStateOn();
    glViewport(0, 0, s_state.n, s_state.n);
    glScissor(0, 0, s_state.n, s_state.n);
    // Views drawn before the redraw wait in the batch frame buffer: it is not cleared here.
    if (!s_state.pFbo) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void tqRender_DrawSampleViews(const tqSampleView* pViews, const int* piTiles, int iCount, float fRange, int bUseVbo) {
    if (!s_state.bActive || !pRenderer) return;
    const int n = s_state.n;
    float mProjection[16];
    // The far plane lies at twice the occlusion range: a range of 5 gives 10.
    PerspectiveMatrix(110.0f, 0.004f, 2.0f * fRange, mProjection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(mProjection);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < iCount; i++) {
        const tqSampleView* v = &pViews[i];
        int x = 0, y = 0;
        TileOrigin(piTiles ? piTiles[i] : i, &x, &y);
        // The viewport places the view in its tile, and the scissor keeps it from touching
        // neighbouring tiles or, on the one-sample path, clearing more than the corner.
        glViewport(x, y, n, n);
        glScissor(x, y, n, n);
        // A batch's tiles were cleared all at once after the last read-back.
        if (!s_state.pFbo) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        tqOgl_LookAlong(v->vPos, v->vDir, v->vUp);
        // The vertex program gets the eye position and the reciprocal of the range, 0.2 for a
        // range of 5; a range of zero sends 0 instead of dividing by it.
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, v->vPos[0], v->vPos[1], v->vPos[2],
                                   fRange > 0.0f ? 1.0f / fRange : 0.0f);
        tqRender_SetSample(v->vPos, fRange);
        tqWorld_DrawSamplerScene(bUseVbo);
    }
}

int tqRender_ReadSampleViews(const int* piTiles, int iCount, unsigned char* pOut) {
    if (!s_state.bActive || iCount <= 0) return 0;
    const int n = s_state.n;
    GLint iAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlign);
    // Rows must arrive without padding, since the sums below index them as tightly packed bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const unsigned int uiArea = (unsigned int)(n * n);
    if (!s_state.pFbo) {
        // The one-sample path reads what the light computation always read: the view as RGBA.
        unsigned char* p = n > 16 ? pWorld->pSampleDataHi : pWorld->pSampleDataLo;
        s_state.readBack.resize((size_t)n * n * 4);
        if (!p) p = s_state.readBack.data();
        glReadPixels(0, 0, n, n, GL_RGBA, GL_UNSIGNED_BYTE, p);
        unsigned int uiSum = 0;
        for (unsigned int k = 0; k < uiArea; k++) uiSum += p[k * 4 + 1];
        // Integer division truncates: a 64 x 64 view half at 255 and half at 0 sums to 522240, and
        // over 4096 pixels gives 127. Only pOut[0] is written on this path.
        pOut[0] = (unsigned char)(uiSum / uiArea);
    } else {
        // Only the rows the batch used, and only green: a quarter of the bytes.
        int iLast = 0;
        for (int i = 0; i < iCount; i++) iLast = std::max(iLast, piTiles ? piTiles[i] : i);
        // Tiles may be given in any order, so the highest one decides the height. With 32 tiles of
        // 64 per row, tile 33 needs (33 / 32 + 1) * 64 = 128 rows.
        const int iRows = (iLast / s_state.iTilesPerRow + 1) * n;
        const int iSide = s_state.iSide;
        s_state.readBack.resize((size_t)iSide * iRows);
        unsigned char* p = s_state.readBack.data();
        glReadPixels(0, 0, iSide, iRows, GL_GREEN, GL_UNSIGNED_BYTE, p);
        for (int i = 0; i < iCount; i++) {
            int x = 0, y = 0;
            TileOrigin(piTiles ? piTiles[i] : i, &x, &y);
            unsigned int uiSum = 0;
            for (int r = 0; r < n; r++) {
                const unsigned char* row = p + (size_t)(y + r) * iSide + x;
                for (int c = 0; c < n; c++) uiSum += row[c];
            }
            pOut[i] = (unsigned char)(uiSum / uiArea);
        }
        // Wipes every tile, including those not asked for, so all views of a batch must be read in
        // one call.
        ClearBatch();
    }
    glPixelStorei(GL_PACK_ALIGNMENT, iAlign);
    return 1;
}

// Draws into the frame buffer bound at the time, with blending, dithering, lighting and texturing
// off because the colour bytes are the identifier and must arrive unaltered. Viewport, clear
// colour and pack alignment are put back; the matrices and the programs' off state stay as set
// here.
const unsigned int* tqRender_ReadIdImage(int iKind, const tqCamera* pCamera, int bUseVbo, int* piWidth, int* piHeight,
                                         unsigned int* piCentre) {
    if (!pWorld || !pCamera) return nullptr;
    const int W = pWorld->iWidth, H = pWorld->iHeight;
    *piWidth = W;
    *piHeight = H;
    GLint aiViewport[4];
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    GLfloat afClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    ProgramsOff();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glViewport(0, 0, W, H);
    if (iKind == TQ_ID_ELEMENTS) {
        // Only the centre pixel is read for this kind, so the clear and the drawing are confined
        // to it.
        glScissor(W / 2, H / 2, 1, 1);
        glEnable(GL_SCISSOR_TEST);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pCamera->mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(pCamera->mView);
    if (iKind == TQ_ID_SURFACES) tqWorld_DrawSurfaceIds(pCamera, bUseVbo);
    else if (iKind == TQ_ID_SMOOTH_MESHES) tqWorld_DrawSmoothMeshIds(pCamera, bUseVbo);
    else tqWorld_DrawElementIds(pCamera, bUseVbo);
    glDisable(GL_SCISSOR_TEST);
    GLint iAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlign);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    unsigned int* pOut = nullptr;
    if (iKind == TQ_ID_ELEMENTS) {
        unsigned char auc[4] = {0, 0, 0, 0};
        glReadPixels(W / 2, H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, auc);
        // The top byte is cast before its shift, as 128 or more shifted by 24 does not fit a
        // signed int.
        if (piCentre) *piCentre = auc[0] | (auc[1] << 8) | (auc[2] << 16) | ((unsigned int)auc[3] << 24);
    } else {
        pOut = (unsigned int*)tqMem_GetTempBuffer(W * H * 4, 0);
        if (pOut) {
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pOut);
            // The four bytes of a pixel are the number's bytes, lowest first.
            unsigned char* b = (unsigned char*)pOut;
            for (int i = 0; i < W * H; i++, b += 4) {
                // Converting in place works because all four bytes are read before the number
                // overwrites them. Bytes 1, 2, 0, 0 give 513 whatever the machine's byte order.
                pOut[i] = b[0] | (b[1] << 8) | (b[2] << 16) | ((unsigned int)b[3] << 24);
            }
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, iAlign);
    glViewport(aiViewport[0], aiViewport[1], aiViewport[2], aiViewport[3]);
    glClearColor(afClear[0], afClear[1], afClear[2], afClear[3]);
    glEnable(GL_DITHER);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return pOut;
}

// Leaves the texture binding and unpack alignment as found. Alignment 1 matches tightly packed
// rows: with 4, a block 5 texels wide would be read at 8 bytes a row and come out skewed.
void tqRender_UploadLightmapBlock(unsigned int hTextureGL, int x, int y, int iWidth, int iHeight,
                                  const unsigned char* pTexels) {
    if (!hTextureGL || !pTexels) return;
    GLint iBound = 0, iAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &iAlign);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, hTextureGL);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, iWidth, iHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE, pTexels);
    glBindTexture(GL_TEXTURE_2D, (GLuint)iBound);
    glPixelStorei(GL_UNPACK_ALIGNMENT, iAlign);
}
