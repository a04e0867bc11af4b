// The sun camera's framing of the building and the shadow-map pass.
#include <cmath>

#include "camera/camera.h"
#include "core/containers.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/shadows.h"
#include "render/texture.h"
#include "render/world_draw_local.h"
#include "render/world_render.h"
#include "resources/geometry.h"

// Sets up the sun's orthographic view and fills the shadow texture from it. tqWorld_FitSunCamera
// writes just the camera's orbit fields, so the camera's matrices have to be rebuilt from them
// before tqWorld_RenderShadowMap loads mProjection and mView. That pass also reads the half widths
// to place its tiles, so they must belong to the same fit as the matrices. It calls
// tqWorld_DrawDepth once per tile, which draws with whatever matrices and vertex program are
// current.
int tqWorld_FitSunCamera(tqCamera* s) {
    if (!tqWorld_IsLoaded() || !s) return 1;
    const float* c = pWorld->vStructCenter;
    const float* e = pWorld->vStructHalf;
    float r = pWorld->fStructRadius;
    // A model without structural elements is framed whole.
    if (!(r > 0.0f)) {
        c = pWorld->vWorldCenter;
        e = pWorld->vWorldHalf;
        r = pWorld->fWorldRadius;
    }
    for (int i = 0; i < 3; i++) s->vOverCenter[i] = c[i];
    float d[3];
    tqCamera_DirectionFromAngles(s->fOverPitch, s->fOverYaw, d);
    for (int i = 0; i < 3; i++) {
        s->vOverDir[i] = d[i];
        s->vOverEye[i] = c[i] - r * d[i];
    }
    // Plane through the eye, facing along d: Dot(d, x) + fOverPlaneD is zero at the eye and grows
    // away from the sun. With d = (0, -1, 0), centre at the origin and r = 10, the eye is (0, 10,
    // 0) and the value 10; a point at y = 4 gives -4 + 10 = 6.
    s->fOverPlaneD = -tqVec_Dot(d, s->vOverEye);
    float u[3];
    tqCamera_UpFromDirection(d, u);
    // Cross product u x d, the sideways axis of the view. Its sign does not matter, since absolute
    // values are taken below.
    float v[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
    float fHalfWidth = 0.0f, fHalfHeight = 0.0f;
    for (int k = 0; k < 8; k++) {
        float vCorner[3];
        tqCore_BoxCorner(c, e, k, vCorner);
        float vRel[3] = {vCorner[0] - c[0], vCorner[1] - c[1], vCorner[2] - c[2]};
        // The largest projection of a corner onto the axis is the half size that still holds the
        // box. Half extents (10, 5, 2) with u = (0.6, 0.8, 0) give 6 + 4 = 10.
        fHalfHeight = fmaxf(fHalfHeight, fabsf(tqVec_Dot(u, vRel)));
        fHalfWidth = fmaxf(fHalfWidth, fabsf(tqVec_Dot(v, vRel)));
    }
    // A flat or empty box still needs a window the projection can divide by.
    s->fOverHalfWidth = fHalfWidth > 0.01f ? fHalfWidth : 0.01f;
    s->fOverHalfHeight = fHalfHeight > 0.01f ? fHalfHeight : 0.01f;
    // Takes the whole model's radius even when the window was fitted to the structural box alone.
    s->fOverRadius = pWorld->fWorldRadius > 0.01f ? pWorld->fWorldRadius : 0.01f;
    return 1;
}

void tqWorld_DrawDepth(int bUseVbo) {
    if (!tqWorld_IsLoaded()) return;
    tqWorldDrawWork w = {};
    w.bUseVbo = bUseVbo;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glAlphaFunc(GL_GREATER, 0.49f);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            if (pArray->iMaterial < 0 || pArray->iMaterial >= pWorld->nMaterials) continue;
            const tqMaterial* pMaterial = &pWorld->pMaterials[pArray->iMaterial];
            // An index outside the texture table counts as untextured, so the material's
            // transparency flag then decides whether it casts.
            const tqTexture* pTexture = pMaterial->iTexture >= 0 && pMaterial->iTexture < pWorld->nTextures
                                            ? pWorld->ppTextures[pMaterial->iTexture]
                                            : nullptr;
            // Glass casts no shadow; cut-outs cast their shape.
            if (!pTexture && pMaterial->bIsTransparent) continue;
            // A textured material is never skipped as glass: without UseAlpha it casts as a solid
            // surface, even if flagged transparent.
            int bCutOut = pTexture && pTexture->UseAlpha;
            if (bCutOut) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
                glEnable(GL_ALPHA_TEST);
                glEnable(GL_TEXTURE_2D);
                w.bTextured = 1;
            }
            tqRender_DrawRenderArray(&w, pGroup, pArray);
            if (bCutOut) {
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisable(GL_ALPHA_TEST);
                glDisable(GL_TEXTURE_2D);
                w.bTextured = 0;
            }
        }
    }
    tqRender_UnbindBuffers(&w);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_ALPHA_TEST);
}

int tqWorld_RenderShadowMap(const tqCamera* s, int bUseVbo) {
    if (!pRenderer || !pRenderer->hShadowTextureGL || !pRenderer->bShadowsReady || !tqWorld_IsLoaded() || !s) return 0;
    GLint aiViewport[4];
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    int T = 0, n = 0;
    tqRender_GetShadowTiling(pRenderer->iShadowMapSize, pWorld->iWidth, pWorld->iHeight, &T, &n);
    // Returns before any GL state has been changed, so nothing needs restoring here.
    if (T <= 0 || n <= 0) return 0;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glViewport(0, 0, T, T);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth away from the sun, more on steep slopes, so that lit surfaces do not
    // shadow themselves.
    glPolygonOffset(2.1f, 4.0f);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pRenderer->hVpWriteDepth);
    pRenderer->iCurrentVertexProgram = -1;
    const float w = s->fOverHalfWidth, hgt = s->fOverHalfHeight;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            // Must run while the scissor test is off: the border texels excluded below then still
            // receive the cleared depth.
            glClear(GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(s->mProjection);
            // The tile's 1/n of the view, stretched over the whole viewport.
            glTranslatef((float)(n - 1) * w - 2.0f * (float)j * w, (float)(n - 1) * hgt - 2.0f * (float)i * hgt, 0.0f);
            // The scale acts on a point before the translation. With n = 4 and w = 10, tile j = 0
            // shifts by 30, so view x from -10 to -5 becomes -40 + 30 = -10 to -20 + 30 = 10, the
            // full width.
            glScalef((float)n, (float)n, 1.0f);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(s->mView);
            // The outermost texel rows and columns of the whole map keep the cleared depth, so
            // that the clamped border never casts a shadow (a single tile loses both sides).
            int x0 = j == 0 ? 1 : 0, y0 = i == 0 ? 1 : 0;
            // With T = 1024 and n = 4, column 0 starts at 1 and is 1023 wide, column 3 starts at 0
            // and is 1023 wide, and the middle ones keep 1024.
            glScissor(x0, y0, T - x0 - (j == n - 1 ? 1 : 0), T - y0 - (i == n - 1 ? 1 : 0));
            glEnable(GL_SCISSOR_TEST);
            // Cut-out textures are bound on unit 0; the copy below leaves unit 2 active, so each
            // tile has to switch back.
            glActiveTextureARB(GL_TEXTURE0_ARB);
            tqWorld_DrawDepth(bUseVbo);
            glDisable(GL_SCISSOR_TEST);
            glActiveTextureARB(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, pRenderer->hShadowTextureGL);
            // Reads the depth buffer, because the target has a depth format. Tile i = 1, j = 2
            // with T = 1024 lands at texel (2048, 1024).
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, T * j, T * i, 0, 0, T, T);
        }
    }
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    // The viewport is put back but the matrices are not: they still hold the last tile's view, so
    // the next draw must load its own.
    glViewport(aiViewport[0], aiViewport[1], aiViewport[2], aiViewport[3]);
    return 1;
}
