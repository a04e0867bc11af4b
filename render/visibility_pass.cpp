// The identifier pass of visibility: which element groups survive in an image of their
// occluders and outlines, drawn in identifier colours.
//
// The identifier image is drawn into a 512 x 512 frame buffer of its own where the driver has
// frame buffer objects, so that a window smaller than the image, or one without alpha bits,
// does not lose identifiers; otherwise into the window's back buffer, which the frame then
// draws over.
#include <cstdint>
#include <cstring>

#include "camera/camera.h"
#include "core/mem.h"
#include "model/world.h"
#include "render/flare.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "render/visibility_pass.h"
#include "spatial/visibility.h"

namespace {
// Lower left, upper right, upper left, lower right: over four frames every part of the view
// is examined once, and the part left out longest lies opposite the one drawn.
const int kQuarters[4][2] = {{0, 0}, {256, 256}, {0, 256}, {256, 0}};

void SetColor(unsigned int uiValue) {
    unsigned char auc[4];
    tqVis_IdColor(uiValue, auc);
    glColor4ubv(auc);
}

tqFbo* VisibilityTarget() {
    if (!pRenderer) return nullptr;
    if (!pRenderer->pVisFbo && !pRenderer->bVisFboTried) {
        pRenderer->bVisFboTried = 1;
        if (tqOgl_HasFbo()) {
            pRenderer->pVisFbo = tqOgl_CreateFbo("pVisFbo", TQ_VIS_IMAGE_SIZE, TQ_VIS_IMAGE_SIZE, 1, 0);
        }
    }
    return pRenderer->pVisFbo;
}

void DrawOccluders() {
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        // A group with geometry on a hidden layer must not hide what that geometry no longer
        // covers.
        if (pGroup->nOccluderIndices == 0 || pGroup->bHasHiddenElement) continue;
        SetColor((unsigned int)g + 1);
        glVertexPointer(3, GL_FLOAT, sizeof(tqOccluderVertex), pGroup->pOccluderVerts);
        glDrawElements(GL_TRIANGLES, pGroup->nOccluderIndices, GL_UNSIGNED_SHORT, pGroup->pusOccluderIndices);
    }
}

// Every opaque surface left out of the occluders (small faces, doors, meshes lit per vertex)
// still hides the sun: drawn in the empty identifier over the sun marker, without writing
// depth, so that the groups' occluders and outlines drawn next see exactly what they saw
// before. Only the groups the frame draws are needed: a group that is not, lies outside the
// view or behind occluders that hide the sun there already.
void DrawSunBlockers(const float* pfEye) {
    SetColor(0);
    glDepthMask(GL_FALSE);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!tqVis_IsGroupDrawn(pGroup, pfEye)) continue;
        for (int i = 0; i < pGroup->nElements; i++) {
            const tqElement* e = pGroup->ppElements[i];
            if (!e || (pGroup->bHasHiddenElement && !tqWorld_IsElementVisible(e))) continue;
            for (int k = 0; k < e->nMeshes; k++) {
                const tqMesh* m = &e->pMeshes[k];
                if (m->nIndices == 0 || !m->pVerts || !m->pusIndices) continue;
                if (m->iMaterial < 0 || m->iMaterial >= pWorld->nMaterials ||
                    pWorld->pMaterials[m->iMaterial].bIsTransparent) {
                    continue;
                }
                glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), m->pVerts[0].vPos);
                glDrawElements(GL_TRIANGLES, m->nIndices, GL_UNSIGNED_SHORT, m->pusIndices);
            }
        }
    }
    glDepthMask(GL_TRUE);
}

void DrawOutlines() {
    int bBound = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!pGroup->pVisVerts) continue;
        SetColor((unsigned int)g + 1);
        if (pGroup->hVboVisVerts && pGroup->hVboVisIndices) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, pGroup->hVboVisVerts);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, pGroup->hVboVisIndices);
            glVertexPointer(3, GL_FLOAT, sizeof(tqVisVertex), (const char*)(uintptr_t)pGroup->uiVisVertOffset);
            glDrawElements(GL_LINES, pGroup->nVisIndices, GL_UNSIGNED_SHORT, nullptr);
            bBound = 1;
        } else {
            if (bBound) {
                glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
                glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
                bBound = 0;
            }
            glVertexPointer(3, GL_FLOAT, sizeof(tqVisVertex), pGroup->pVisVerts);
            glDrawElements(GL_LINES, pGroup->nVisIndices, GL_UNSIGNED_SHORT, pGroup->pusVisIndices);
        }
    }
    if (bBound) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
}

void ReadQuarter(int x, int y, int iFrame, int bFlare, int bWithAlpha) {
    const int n = TQ_VIS_QUARTER_SIZE * TQ_VIS_QUARTER_SIZE;
    unsigned char* pPixels = (unsigned char*)tqMem_GetTempBuffer(n * 4, 0);
    if (!pPixels) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, TQ_VIS_QUARTER_SIZE, TQ_VIS_QUARTER_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pPixels);
    const uint32_t uiSun = (uint32_t)pWorld->nElementGroups + 1;
    // Without alpha bits the fourth byte reads as 255 and carries nothing.
    const uint32_t uiMask = bWithAlpha ? 0xffffffffu : 0x00ffffffu;
    for (int i = 0; i < n; i++) {
        const unsigned char* p = pPixels + 4 * i;
        uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        v &= uiMask;
        if (v == 0) continue;
        if (v - 1 < (uint32_t)pWorld->nElementGroups) {
            pWorld->pElementGroups[v - 1].iLastSeenFrame = iFrame;
        } else if (bFlare && v == uiSun && pRenderer) {
            pRenderer->iSunPixelsCounting++;
            pRenderer->iSunSeenFrame = iFrame;
        }
    }
}
}  // namespace

void tqRender_UpdateVisibility(int bFlare, const tqCamera* pCamera, float fSunAngle) {
    if (!tqWorld_IsLoaded() || !pCamera || !pRenderer) return;
    const int iFrame = pWorld->iVisFrame + 1;
    const int iQuarter = pRenderer->iVisQuarter & 3;
    const int x = kQuarters[iQuarter][0], y = kQuarters[iQuarter][1];

    GLint aiViewport[4];
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    GLfloat afClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    tqFbo* pTarget = VisibilityTarget();
    if (pTarget) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pTarget->hFramebuffer);
    GLint iAlphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &iAlphaBits);
    const GLboolean bDither = glIsEnabled(GL_DITHER);
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);

    glViewport(0, 0, TQ_VIS_IMAGE_SIZE, TQ_VIS_IMAGE_SIZE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, TQ_VIS_QUARTER_SIZE, TQ_VIS_QUARTER_SIZE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pCamera->mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(pCamera->mView);

    if (bFlare) tqWorld_DrawSunMarker(pCamera->vPos, fSunAngle);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (bFlare) DrawSunBlockers(pCamera->vPos);
    DrawOccluders();
    DrawOutlines();
    glDisableClientState(GL_VERTEX_ARRAY);

    glDisable(GL_SCISSOR_TEST);
    ReadQuarter(x, y, iFrame, bFlare, pTarget ? 1 : iAlphaBits > 0);
    if (pTarget) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(aiViewport[0], aiViewport[1], aiViewport[2], aiViewport[3]);
    glClearColor(afClear[0], afClear[1], afClear[2], afClear[3]);
    if (bDither) glEnable(GL_DITHER);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    pWorld->iVisFrame = iFrame;
    pRenderer->iVisQuarter = (iQuarter + 1) & 3;
    if (pRenderer->iVisQuarter == 0) {
        // Four quarters make the whole image: their sun pixels are the sun's size now.
        pRenderer->iSunPixelCount = pRenderer->iSunPixelsCounting;
        pRenderer->iSunPixelsCounting = 0;
    }
}
