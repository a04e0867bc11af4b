// World renderer for the global-illumination mode: lightmapped surfaces lightmap by lightmap,
// then vertex-lit meshes, both through the exposure table, with optional sun shadows.
#include <cstdint>

#include "camera/camera.h"
#include "core/containers.h"
#include "render/gl.h"
#include "render/programs.h"
#include "render/texture.h"
#include "render/world_draw.h"
#include "render/world_draw_local.h"
#include "render/world_render.h"
#include "spatial/visibility.h"

namespace {
// Draws the model with its stored light. tqWorld_DrawLit sets up the exposure table and optional
// sun, lays down opaque depth, and in each pass draws lightmapped surfaces first and smooth meshes
// with vertex light second. For both, BindArray selects material and programs before DrawLightmap
// or DrawSmoothMesh sends the geometry. Unit 0 carries the lightmap, unit 1 the material texture,
// unit 2 the shadow texture and unit 3 the exposure table; the helpers rely on the right unit
// being active. The work record tracks bound buffers and counts indices, while bTextured1 tracks
// texturing on unit 1.
int IsTransparent(int iMaterial) {
    if (iMaterial < 0 || iMaterial >= pWorld->nMaterials) return 0;
    return pWorld->pMaterials[iMaterial].bIsTransparent != 0;
}

void BindPair(tqWorldDrawWork* w, unsigned int hVerts, unsigned int hIndices) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, hVerts);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, hIndices);
    // Lets the shared tqRender_UnbindBuffers know that there is something to release before memory
    // pointers are used.
    w->bBuffersBound = 1;
}

// Lightmap vertices: position 0, material coordinate 12, lightmap coordinate 20, normal 28.
void SetLightmapPointers(const char* pBase, int bTextured, int bSun) {
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    // Material coordinates go to client unit 1 and lightmap coordinates to unit 0, which stays
    // selected afterwards. The material pointer is skipped when that array is off.
    if (bTextured) glTexCoordPointer(2, GL_FLOAT, sizeof(tqLightmapVertex), pBase + 12);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexCoordPointer(2, GL_FLOAT, sizeof(tqLightmapVertex), pBase + 20);
    // The normal is stored as signed bytes here, not as floats as in tqVertex; GL scales them to
    // about -1 to 1.
    if (bSun) glNormalPointer(GL_BYTE, sizeof(tqLightmapVertex), pBase + 28);
    glVertexPointer(3, GL_FLOAT, sizeof(tqLightmapVertex), pBase + 0);
}

// Draws one lightmap page and expects unit 0 active for its texture. A page without its own
// texture uses the blank lightmap; if that is absent too, or the page has no geometry, nothing is
// drawn.
void DrawLightmap(tqWorldDrawWork* w, const tqLightmap* pLightmap, int bTextured, int bSun) {
    const tqTexture* pTexture = pLightmap->pTexture ? pLightmap->pTexture : pWorld->pBlankLightmap;
    if (!pTexture) return;
    glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
    const char* pIndexBase;
    if (pLightmap->hVboVerts && pLightmap->hVboIndices) {
        BindPair(w, pLightmap->hVboVerts, pLightmap->hVboIndices);
        // Pages share buffers: the page's own vertices and indices start at its offsets.
        SetLightmapPointers((const char*)(uintptr_t)pLightmap->uiVboVertOffset, bTextured, bSun);
        // Holds a byte offset in the buffer case and a real address in the memory case; the draw
        // calls below treat both alike.
        pIndexBase = (const char*)(uintptr_t)pLightmap->uiVboIndexOffset;
    } else if (pLightmap->pVerts && pLightmap->pusIndices) {
        tqRender_UnbindBuffers(w);
        SetLightmapPointers((const char*)pLightmap->pVerts, bTextured, bSun);
        pIndexBase = (const char*)pLightmap->pusIndices;
    } else {
        return;
    }
    if (pLightmap->bHasHiddenSurfaces && pLightmap->pSurfaces) {
        // The surfaces' indices follow each other in their order: a hidden one is skipped by
        // its count, so that the next one starts where it belongs.
        int iOffset = 0;
        for (int k = 0; k < pLightmap->nSurfaces; k++) {
            const tqSurface* s = &pLightmap->pSurfaces[k];
            // Stops before the surface counts would run past the page's own indices into those of
            // another page.
            if (iOffset + s->usNumIndices > pLightmap->usNumIndices) break;
            if (s->pMesh && tqWorld_IsElementVisible(s->pMesh->pElement)) {
                // Indices take 2 bytes. With surfaces of 6, 12 and 6 indices and the second
                // hidden, the third starts at index 18, byte 36.
                glDrawElements(GL_TRIANGLES, s->usNumIndices, GL_UNSIGNED_SHORT, pIndexBase + 2 * iOffset);
                w->nIndices += s->usNumIndices;
            }
            iOffset += s->usNumIndices;
        }
    } else {
        glDrawElements(GL_TRIANGLES, pLightmap->usNumIndices, GL_UNSIGNED_SHORT, pIndexBase);
        w->nIndices += pLightmap->usNumIndices;
    }
}

// What one pass of the lit draw binds for every render array.
struct LitPass {
    const tqCamera* c;
    int iPass;  // 0 opaque, 1 transparent
    // Set when a sun is asked for and its shadows are ready; it also decides whether a vertex
    // program and normals are used.
    int bSun;
    // True for a positive sun value; a negative one leaves this 0 while bSun is 1, so shadows
    // darken instead.
    int bAdditiveSun;
    int bUntintedSun;
    int bShadowSampling;
    // Goes to tqWorld_SetMaterial, which applies it to materials without a texture.
    float fUntexturedAlpha;
};

// The material of a render array on unit 1 and the programs of its light (vertex colour or
// lightmap). 0 when the array belongs to the other pass or names no material.
int BindArray(const LitPass* p, const tqElementGroup* pGroup, const tqRenderArray* pArray, int bVertexColour,
              int* pbTextured1) {
    if (IsTransparent(pArray->iMaterial) != (p->iPass == 1)) return 0;
    // Such numbers count as opaque in the test above, so without this check they would index
    // outside the material table.
    if (pArray->iMaterial < 0 || pArray->iMaterial >= pWorld->nMaterials) return 0;
    // Unit 1 stays active on return, so the lightmap loop has to go back to unit 0 before binding
    // its pages.
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    tqWorld_SetMaterial(&pWorld->pMaterials[pArray->iMaterial], pbTextured1, p->fUntexturedAlpha);
    tqProgramKey key = {};
    // Taken after tqWorld_SetMaterial, which may have just switched the texture on or off.
    key.bBaseTexture = *pbTextured1;
    key.bVertexColor = bVertexColour;
    // The two light sources exclude each other: a lightmapped surface has no vertex colour and a
    // smooth mesh no lightmap.
    key.bLightmap = !bVertexColour;
    key.bSun = p->bSun;
    key.bEightTaps = p->bSun && tqRender_UseEightTaps(pGroup, p->c->vPos, p->bShadowSampling);
    key.bAdditiveSun = p->bAdditiveSun;
    key.bUntintedSun = p->bUntintedSun;
    key.bWriteAlpha = p->iPass == 1;
    // Without the sun vertex programs are disabled, so there is none to choose.
    if (p->bSun) tqWorld_BindVertexProgram(&key);
    tqWorld_BindFragmentProgram(&key);
    return 1;
}

// Smooth mesh: its buffers hold the 32-byte vertices, then 4 bytes of light per vertex.
void DrawSmoothMesh(tqWorldDrawWork* w, const tqMesh* m, int bTextured, int bSun) {
    if (m->hVboVerts && m->hVboIndices) {
        BindPair(w, m->hVboVerts, m->hVboIndices);
        const char* pBase = nullptr;
        // The light follows the last vertex: for 100 vertices of 32 bytes it starts at byte 3200.
        // The stride of 0 means that the colours are tightly packed.
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, pBase + (size_t)m->nVerts * sizeof(tqVertex));
        if (bTextured) glTexCoordPointer(2, GL_FLOAT, sizeof(tqVertex), pBase + 0);
        if (bSun) glNormalPointer(GL_FLOAT, sizeof(tqVertex), pBase + 8);
        glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), pBase + 20);
        glDrawRangeElements(GL_TRIANGLES, 0, m->nVerts, m->nIndices, GL_UNSIGNED_SHORT, nullptr);
        // Unbinds right after the draw; the next mesh binds its own buffers again.
        tqRender_UnbindBuffers(w);
    } else if (m->pVerts && m->pusIndices && m->pucVertexLight) {
        tqRender_UnbindBuffers(w);
        const char* pBase = (const char*)m->pVerts;
        // In memory the light is a separate array, so this path needs that as well as vertices and
        // indices; a mesh lacking any of them is skipped.
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, m->pucVertexLight);
        if (bTextured) glTexCoordPointer(2, GL_FLOAT, sizeof(tqVertex), pBase + 0);
        if (bSun) glNormalPointer(GL_FLOAT, sizeof(tqVertex), pBase + 8);
        glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), pBase + 20);
        glDrawRangeElements(GL_TRIANGLES, 0, m->nVerts, m->nIndices, GL_UNSIGNED_SHORT, m->pusIndices);
    } else {
        return;
    }
    w->nIndices += m->nIndices;
}
// The depth of what the opaque pass draws, from the same buffers (see
// tqRender_BeginOpaqueDepth): lightmapped surfaces, then the smooth meshes.
void DrawOpaqueDepth(const tqCamera* c) {
    unsigned char abMask[4];
    // Without a depth program nothing was changed, and the shading passes simply run without depth
    // laid down first.
    if (!tqRender_BeginOpaqueDepth(abMask)) return;
    // A separate record keeps these draws out of the triangle statistics.
    tqWorldDrawWork w = {};
    w.bUseVbo = 1;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            // Same rule as BindArray: an array that the opaque pass will not shade must not leave
            // depth, or it would hide what lies behind it.
            if (pArray->iMaterial < 0 || pArray->iMaterial >= pWorld->nMaterials) continue;
            if (IsTransparent(pArray->iMaterial)) continue;
            const tqSurfaceArray* pSurfaces = pArray->pSurfaceArray2;
            if (pSurfaces && pSurfaces->pLightmapList) {
                for (tqPointerNode* p = pSurfaces->pLightmapList->pFirst; p; p = p->pNext) {
                    // The zeros leave out material coordinates and normals, whose arrays are off
                    // during this pass.
                    if (p->pItem) DrawLightmap(&w, (const tqLightmap*)p->pItem, 0, 0);
                }
            }
            if (!pArray->pMeshListSmooth) continue;
            for (tqPointerNode* p = pArray->pMeshListSmooth->pFirst; p; p = p->pNext) {
                const tqMesh* m = (const tqMesh*)p->pItem;
                // Hidden elements are left out here as in the shading loop, so that they leave no
                // holes in the picture. The group flag is tested first, which spares the element
                // test in groups with nothing hidden.
                if (!m || (pGroup->bHasHiddenElement && !tqWorld_IsElementVisible(m->pElement))) continue;
                DrawSmoothMesh(&w, m, 0, 0);
            }
        }
    }
    tqRender_UnbindBuffers(&w);
    tqRender_EndOpaqueDepth(abMask);
}
}  // namespace

// Every enable made here is undone before the end, with edges drawn after the programs are off. It
// returns before changing any state if model, camera, renderer or stored light is missing.
void tqWorld_DrawLit(const tqWorldDrawParams* pParams) {
    const tqCamera* c = pParams ? pParams->pCamera : nullptr;
    if (!tqWorld_IsLoaded() || !c || !pRenderer || !pWorld->bLightInitialized) return;
    const float fSun = pParams->fSun;
    const int bOutlines = pParams->bOutlines;
    const int bShadowSampling = pParams->bShadowSampling;
    const int bSun = fSun != 0.0f && pRenderer->bShadowsReady;
    tqWorldDrawWork w = {};
    w.bUseVbo = 1;
    // Without the sun no vertex program runs: the fixed-function path with lighting off hands
    // coordinates and vertex colours to the fragment programs unchanged.
    if (bSun) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnableClientState(GL_NORMAL_ARRAY);
        // The 0 makes unit 0 active again after the shadow texture on unit 2 is set up.
        tqRender_SetShadowFilters(bShadowSampling, 0);
    }
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glActiveTextureARB(GL_TEXTURE3_ARB);
    glEnable(GL_TEXTURE_1D);
    if (pRenderer->pExposureTexture) glBindTexture(GL_TEXTURE_1D, pRenderer->pExposureTexture->hTextureGL);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    if (bOutlines) {
        // Enabled before the depth pass, so that the depth and the shaded faces are offset alike
        // and the edges stay in front.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    // Placed after vertex programs, fragment programs and the vertex array are enabled, which the
    // depth draws need, and before texture coordinates are enabled on unit 0.
    if (bSun) DrawOpaqueDepth(c);
    // Lives across both passes: texturing left on by the smooth meshes of pass 0 is still on
    // record when pass 1 starts.
    int bTextured1 = 0;  // material texture on unit 1
    // Transparent arrays are drawn in the second pass alone, so without bTransparency they do not
    // appear.
    for (int iPass = 0; iPass < (pParams->bTransparency ? 2 : 1); iPass++) {
        if (iPass == 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
        if (bSun) {
            glMatrixMode(GL_MATRIX0_ARB);
            glLoadIdentity();
            // Back to the modelview mode, so that later matrix calls do not land on the program
            // matrix.
            glMatrixMode(GL_MODELVIEW);
        }
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);

        // Rebuilt for each pass because iPass is part of it. A sun of -0.4 gives bSun 1 and
        // bAdditiveSun 0.
        LitPass pass = {c, iPass, bSun, fSun > 0.0f, pParams->bUntintedSun, bShadowSampling, pParams->fUntexturedAlpha};
        for (int g = 0; g < pWorld->nElementGroups; g++) {
            const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
            for (int r = 0; r < pGroup->nRenderArrays; r++) {
                const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
                const tqSurfaceArray* pSurfaces = pArray->pSurfaceArray2;
                if (!pSurfaces || !pSurfaces->pLightmapList) continue;
                if (!BindArray(&pass, pGroup, pArray, 0, &bTextured1)) continue;
                // BindArray left unit 1 active; without this the lightmap would replace the
                // material texture there.
                glActiveTextureARB(GL_TEXTURE0_ARB);
                glClientActiveTextureARB(GL_TEXTURE0_ARB);
                for (tqPointerNode* p = pSurfaces->pLightmapList->pFirst; p; p = p->pNext) {
                    if (p->pItem) DrawLightmap(&w, (const tqLightmap*)p->pItem, bTextured1, bSun);
                }
            }
        }

        // Ends the lightmapped half with unit 1 off and the record at 0, so that BindArray turns
        // texturing on afresh for the smooth meshes that need it.
        if (bTextured1) {
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glClientActiveTextureARB(GL_TEXTURE1_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_2D);
            bTextured1 = 0;
        }
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
        // Smooth meshes have no lightmap coordinates. Left enabled, this array would still be read
        // through the pointer of the last lightmap page.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glEnableClientState(GL_COLOR_ARRAY);

        for (int g = 0; g < pWorld->nElementGroups; g++) {
            const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
            for (int r = 0; r < pGroup->nRenderArrays; r++) {
                const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
                const tqPointerList* pSmooth = pArray->pMeshListSmooth;
                // The 1 selects vertex colour programs. Unit 1 stays active afterwards, which
                // suits DrawSmoothMesh, as its texture coordinates belong there.
                if (!pSmooth || !BindArray(&pass, pGroup, pArray, 1, &bTextured1)) continue;
                for (tqPointerNode* p = pSmooth->pFirst; p; p = p->pNext) {
                    const tqMesh* m = (const tqMesh*)p->pItem;
                    if (!m || (pGroup->bHasHiddenElement && !tqWorld_IsElementVisible(m->pElement))) continue;
                    DrawSmoothMesh(&w, m, bTextured1, bSun);
                }
            }
        }
        // Lightmapped surfaces set no colour pointer, so the array must be off before the next
        // pass begins with them.
        glDisableClientState(GL_COLOR_ARRAY);
    }
    tqRender_UnbindBuffers(&w);
    glDisable(GL_BLEND);
    glActiveTextureARB(GL_TEXTURE3_ARB);
    glDisable(GL_TEXTURE_1D);
    // Texturing on unit 1 may still be on from the last smooth mesh. It is cleared on that unit
    // before unit 0 is made active for the caller.
    if (bTextured1) {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    if (bSun) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // The lines rely on programs and textures being off to come out black, and reuse the vertex
    // array that is still enabled.
    if (bOutlines) tqRender_DrawOutlines(&w);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    tqRender_WriteDrawStats(&w);
}
