// The light sampler's scene and the identifier images of surfaces, smooth meshes and elements.
#include <cstring>

#include "camera/camera.h"
#include "core/containers.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/world_draw_local.h"
#include "render/world_render.h"
#include "resources/geometry.h"
#include "spatial/visibility.h"

namespace {
// Makes uiValue the current colour through the four bytes tqVis_IdColor packs it into. The callers
// pass an item's number + 1, so item 0 is drawn as 1 and no item uses the value 0.
void SetId(unsigned int uiValue) {
    unsigned char auc[4];
    tqVis_IdColor(uiValue, auc);
    glColor4ubv(auc);
}

// Resets program matrix 0, so that geometry drawn next is not placed by a matrix an earlier draw
// left there. It leaves the model-view stack selected, whichever was selected before.
void IdentityInstance() {
    if (!tqOgl_HasVertexPrograms()) return;
    glMatrixMode(GL_MATRIX0_ARB);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Positions start 20 bytes into a tqVertex. The pointer is a memory address, so no vertex buffer
// may be bound here: GL would read it as an offset into that buffer.
void PositionsOf(const tqMesh* m) { glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), (const char*)m->pVerts + 20); }

// An index outside the material table counts as opaque, so such meshes are still drawn. Needs
// pWorld to be set.
int IsTransparentMaterial(int iMaterial) {
    return iMaterial >= 0 && iMaterial < pWorld->nMaterials && pWorld->pMaterials[iMaterial].bIsTransparent;
}
}  // namespace

// Copies the position, so the caller's array need not outlive the call. The range then sizes both
// the floor and the cube that tqWorld_DrawSamplerScene selects geometry with.
void tqRender_SetSample(const float* vSamplePos, float fOcclusionRange) {
    if (!pRenderer) return;
    for (int i = 0; i < 3; i++) pRenderer->vSamplePos[i] = vSamplePos[i];
    pRenderer->fOcclusionRange = fOcclusionRange;
}

void tqWorld_GetSamplerFloor(float afVerts[6][3]) {
    memset(afVerts, 0, 6 * 3 * sizeof(float));
    if (!tqWorld_IsLoaded() || !pRenderer) return;
    // With a range of 10 and a half width of 20, the floor's half width becomes 20 + 14.6 = 34.6.
    const float e = 1.46f * pRenderer->fOcclusionRange;
    const float* c = pWorld->vWorldCenter;
    // Zero half height makes the upper and lower corners coincide, so the box is a flat rectangle.
    const float vHalf[3] = {pWorld->vWorldHalf[0] + e, 0.0f, pWorld->vWorldHalf[2] + e};
    const float vCenter[3] = {c[0], c[1] - pWorld->vWorldHalf[1] - 0.1f, c[2]};
    // Corners 6 (+X, +Z), 2 (+X, -Z), 3 (-X, -Z), 7 (-X, +Z) of the flat box.
    static const int kCorners[6] = {6, 2, 3, 7, 6, 3};
    // The two triangles share the edge 6-3 and both run counter-clockwise seen from above.
    for (int i = 0; i < 6; i++) tqCore_BoxCorner(vCenter, vHalf, kCorners[i], afVerts[i]);
}

void tqWorld_DrawSamplerFloor() {
    if (!tqWorld_IsLoaded() || !pRenderer) return;
    float afVerts[6][3];
    tqWorld_GetSamplerFloor(afVerts);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 6; i++) glVertex3fv(afVerts[i]);
    glEnd();
}

void tqWorld_DrawSamplerScene(int bUseVbo) {
    if (!tqWorld_IsLoaded() || !pRenderer) return;
    tqWorld_DrawSamplerFloor();
    glEnableClientState(GL_VERTEX_ARRAY);
    if (tqOgl_HasFragmentPrograms()) glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 9, 0.0f, 1.0f, 0.0f, 1.0f);
    // Half size of the cube around the sample: a range of 10 keeps what overlaps +-19 on each
    // axis. The group list ends with a null pointer, and the list itself may be null.
    const float R = 1.9f * pRenderer->fOcclusionRange;
    const float vCube[3] = {R, R, R};
    tqWorldDrawWork w = {};
    w.bUseVbo = bUseVbo;
    for (tqElementGroup** pp = pWorld->ppElementGroupsInRange; pp && *pp; pp++) {
        const tqElementGroup* g = *pp;
        if (!tqCore_BoxesOverlap(g->vCenter, g->vHalf, pRenderer->vSamplePos, vCube, 0.0f)) continue;
        for (int r = 0; r < g->nRenderArrays; r++) {
            const tqRenderArray* pArray = &g->pRenderArrays[r];
            if (IsTransparentMaterial(pArray->iMaterial) || !pArray->pMeshListBatch) continue;
            // Batches are drawn without a visibility test, so they serve only groups with nothing
            // hidden. Otherwise the meshes are drawn singly, which also lets each be tested
            // against the cube.
            if (g->bHasHiddenElement) {
                for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
                    const tqMesh* m = (const tqMesh*)p->pItem;
                    if (!m || !tqWorld_IsElementVisible(m->pElement)) continue;
                    if (!tqCore_BoxesOverlap(m->vCenter, m->vHalf, pRenderer->vSamplePos, vCube, 0.0f)) continue;
                    tqRender_DrawMesh(&w, m);
                }
            } else if (pArray->pBatchList) {
                IdentityInstance();
                for (tqPointerNode* p = pArray->pBatchList->pFirst; p; p = p->pNext) {
                    if (p->pItem) tqRender_DrawBatch(&w, (const tqBatch*)p->pItem);
                }
            }
        }
    }
    // The same work record goes through all the draws and ends here, after the last of them.
    tqRender_UnbindBuffers(&w);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws each surface as its own run of its mesh's indices, since the colour changes from one to
// the next. Neither parameter is used.
void tqWorld_DrawSurfaceIds(const tqCamera*, int) {
    if (!tqWorld_IsLoaded() || !pRenderer || !pWorld->ppSurfaces) return;
    IdentityInstance();
    glEnableClientState(GL_VERTEX_ARRAY);
    for (tqSurface** pp = pWorld->ppSurfaces; *pp; pp++) {
        const tqSurface* s = *pp;
        const tqMesh* m = s->pMesh;
        // A run reaching past the mesh's indices is skipped: first index 90 with 12 indices needs
        // 102, too many for a mesh of 100.
        if (!m || !m->pVerts || !m->pusIndices || (int)s->usFirstIndex + s->usNumIndices > m->nIndices) continue;
        SetId((unsigned int)s->iIndex + 1);
        PositionsOf(m);
        glDrawElements(GL_TRIANGLES, s->usNumIndices, GL_UNSIGNED_SHORT, m->pusIndices + s->usFirstIndex);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void tqWorld_DrawSmoothMeshIds(const tqCamera*, int) {
    if (!tqWorld_IsLoaded()) return;
    // Both buffer bindings are cleared because the vertex and index pointers below are memory
    // addresses, not buffer offsets.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (!tqWorld_IsElementVisible(e)) continue;
        for (int k = 0; k < e->nMeshes; k++) {
            const tqMesh* m = &e->pMeshes[k];
            if (!m->bVertexLit || IsTransparentMaterial(m->iMaterial) || !m->pVerts || !m->pusIndices) continue;
            SetId((unsigned int)m->iMesh + 1);
            PositionsOf(m);
            glDrawElements(GL_TRIANGLES, m->nIndices, GL_UNSIGNED_SHORT, m->pusIndices);
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Only the camera's position is used here, to choose the groups. Transparent meshes are drawn too,
// unlike in the sampler scene and the smooth mesh image.
void tqWorld_DrawElementIds(const tqCamera* c, int bUseVbo) {
    if (!tqWorld_IsLoaded() || !c) return;
    tqWorldDrawWork w = {};
    w.bUseVbo = bUseVbo;
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            if (!pArray->pMeshListBatch) continue;
            for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
                const tqMesh* m = (const tqMesh*)p->pItem;
                if (!m || !tqWorld_IsElementVisible(m->pElement)) continue;
                // All meshes of one element share its value: element 41 is drawn as 42 throughout.
                // This is why meshes are drawn singly and the batch lists are left alone.
                SetId((unsigned int)m->pElement->iElement + 1);
                tqRender_DrawMesh(&w, m);
            }
        }
    }
    tqRender_UnbindBuffers(&w);
    glDisableClientState(GL_VERTEX_ARRAY);
}
