// World renderer for the mode types 1-5 (fixed-function or the generated programs), the
// material and the mode-4 sun light, batch and mesh drawing shared with the lit renderer, and
// the black element edges.
#include "render/world_draw.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "camera/camera.h"
#include "core/containers.h"
#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/texture.h"
#include "render/world_draw_local.h"
#include "render/world_render.h"
#include "spatial/visibility.h"
#include "resources/geometry.h"

namespace {
// Draws the loaded model for mode types 1 to 5 and supplies drawing helpers that the lit renderer
// shares. tqWorld_Draw sets up the GL state for the mode, lays down opaque depth when the sun is
// on, then walks groups and render arrays pass by pass, setting material, programs and geometry in
// that order. It undoes its state before drawing edges and writing the statistics. A
// tqWorldDrawWork record travels through the calls: it tells whether buffers are bound and whether
// texture coordinates and normals are wanted, and it sums the indices drawn, so GL state and
// record must change together.
void SetPointers(const tqWorldDrawWork* w, const char* pBase) {
    // A tqVertex holds two floats of texture coordinate at 0, three of normal at 8 and three of
    // position at 20. pBase is a memory address, or a byte offset while a vertex buffer is bound.
    if (w->bTextured) glTexCoordPointer(2, GL_FLOAT, sizeof(tqVertex), pBase + 0);
    if (w->bNormals) glNormalPointer(GL_FLOAT, sizeof(tqVertex), pBase + 8);
    glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), pBase + 20);
}

void BindBuffers(tqWorldDrawWork* w, unsigned int hVerts, unsigned int hIndices) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, hVerts);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, hIndices);
    // The flag makes tqRender_UnbindBuffers do its work later; binding without it would leave
    // memory pointers to be read as buffer offsets.
    w->bBuffersBound = 1;
}

// The headlight sits just behind and below the eye; in the orbit view, behind the orbit's
// eye point.
void SetHeadlight(const tqCamera* c, float fHeadlightHeight) {
    float v[3];
    if (c->bOverview) {
        float d[3];
        tqCamera_DirectionFromAngles(c->fOverPitch, c->fOverYaw, d);
        // Steps back from the orbit centre against the view direction: with a radius of 10 the
        // light lies 12 units from the centre.
        for (int i = 0; i < 3; i++) v[i] = c->vOverCenter[i] - 1.2f * c->fOverRadius * d[i];
    } else {
        v[0] = c->vPos[0] - 1.0f;
        // With the eye at height 1.7 and fHeadlightHeight 0 the light is at 0.7; a height of 1
        // brings it level with the eye.
        v[1] = c->vPos[1] - 1.0f + fHeadlightHeight;
        v[2] = c->vPos[2] - 1.0f;
    }
    // Environment parameters are shared by all vertex programs, so one call serves every program
    // bound later in the frame.
    glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, v[0], v[1], v[2], 1.0f);
}

int IsTransparent(const tqRenderArray* pArray) {
    // A number outside the material table counts as opaque, so such an array still belongs to the
    // first pass.
    if (pArray->iMaterial < 0 || pArray->iMaterial >= pWorld->nMaterials) return 0;
    return pWorld->pMaterials[pArray->iMaterial].bIsTransparent != 0;
}

// The depth of the opaque arrays of mode types 1-3 (see tqRender_BeginOpaqueDepth).
void DrawOpaqueDepth(const tqWorldDrawParams* p, const tqCamera* c) {
    unsigned char abMask[4];
    if (!tqRender_BeginOpaqueDepth(abMask)) return;
    // A record of its own keeps these triangles out of the statistics, which would otherwise count
    // opaque geometry twice. Its zeroed texture and normal flags mean that just positions are set.
    tqWorldDrawWork w = {};
    w.bUseVbo = p->bUseVbo;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            if (!IsTransparent(pArray)) tqRender_DrawRenderArray(&w, pGroup, pArray);
        }
    }
    tqRender_UnbindBuffers(&w);
    tqRender_EndOpaqueDepth(abMask);
}

void DrawEdgesOf(tqWorldDrawWork* w, const tqMesh* pMesh) {
    // Edge lists are read from memory, so a bound buffer must go first, even when this mesh then
    // turns out to have no edges.
    tqRender_UnbindBuffers(w);
    if (!pMesh->pusEdgeIndices || pMesh->nEdgeIndices == 0 || !pMesh->pVerts) return;
    glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), (const char*)pMesh->pVerts + 20);
    glDrawRangeElements(GL_LINES, 0, pMesh->nVerts, pMesh->nEdgeIndices, GL_UNSIGNED_SHORT, pMesh->pusEdgeIndices);
}
}  // namespace

void tqRender_UnbindBuffers(tqWorldDrawWork* w) {
    // Skips the GL calls when nothing is bound, so callers may unbind freely before each use of
    // memory pointers.
    if (!w->bBuffersBound) return;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    w->bBuffersBound = 0;
}

// Prefers buffer objects and falls back to the arrays in memory. A batch with neither is skipped
// and adds nothing to the index count.
void tqRender_DrawBatch(tqWorldDrawWork* w, const tqBatch* b) {
    if (w->bUseVbo && b->hVboVerts && b->hVboIndices) {
        BindBuffers(w, b->hVboVerts, b->hVboIndices);
        // Batches can start anywhere in their buffers, so both the vertex and the index position
        // are passed as byte offsets cast to pointers.
        SetPointers(w, (const char*)(uintptr_t)b->uiVboVertOffset);
        glDrawRangeElements(GL_TRIANGLES, 0, b->nVerts, b->nIndices, GL_UNSIGNED_SHORT,
                            (const char*)(uintptr_t)b->uiVboIndexOffset);
    } else if (b->pVerts && b->pusIndices) {
        tqRender_UnbindBuffers(w);
        SetPointers(w, (const char*)b->pVerts);
        glDrawRangeElements(GL_TRIANGLES, 0, b->nVerts, b->nIndices, GL_UNSIGNED_SHORT, b->pusIndices);
    } else {
        return;
    }
    w->nIndices += b->nIndices;
}

void tqRender_DrawMesh(tqWorldDrawWork* w, const tqMesh* m) {
    if (w->bUseVbo && m->hVboVerts && m->hVboIndices) {
        BindBuffers(w, m->hVboVerts, m->hVboIndices);
        // A mesh starts at the beginning of its own buffers, hence the null base and null index
        // offset, unlike a batch.
        SetPointers(w, nullptr);
        glDrawRangeElements(GL_TRIANGLES, 0, m->nVerts, m->nIndices, GL_UNSIGNED_SHORT, nullptr);
    } else if (m->pVerts && m->pusIndices) {
        tqRender_UnbindBuffers(w);
        SetPointers(w, (const char*)m->pVerts);
        glDrawRangeElements(GL_TRIANGLES, 0, m->nVerts, m->nIndices, GL_UNSIGNED_SHORT, m->pusIndices);
    } else {
        return;
    }
    w->nIndices += m->nIndices;
}

// Chooses between two forms of the same array. With a hidden element in the group it draws mesh by
// mesh so that single elements can be left out; otherwise it draws the batches, with fewer calls.
// An array without a mesh list draws nothing, even if it has batches.
void tqRender_DrawRenderArray(tqWorldDrawWork* w, const tqElementGroup* g, const tqRenderArray* pArray) {
    if (!pArray->pMeshListBatch) return;
    if (g->bHasHiddenElement) {
        for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
            const tqMesh* m = (const tqMesh*)p->pItem;
            if (m && tqWorld_IsElementVisible(m->pElement)) tqRender_DrawMesh(w, m);
        }
    } else if (pArray->pBatchList) {
        for (tqPointerNode* p = pArray->pBatchList->pFirst; p; p = p->pNext) {
            if (p->pItem) tqRender_DrawBatch(w, (const tqBatch*)p->pItem);
        }
    }
}

// Compares squared values, so no root is needed. Example: an eye 10 away from the centre of a
// group with fRadiusSq 36 gives 100 - 36 = 64, which passes for a squared range of 100. Inside the
// sphere the left side is negative.
int tqRender_UseEightTaps(const tqElementGroup* g, const float* vEye, int bShadowSampling) {
    if (!bShadowSampling || !pRenderer) return 0;
    float d[3] = {vEye[0] - g->vCenter[0], vEye[1] - g->vCenter[1], vEye[2] - g->vCenter[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - g->fRadiusSq < pRenderer->fShadowFilterRangeSq;
}

void tqRender_SetShadowFilters(int bShadowSampling, int iBackUnit) {
    // Filter and wrap settings belong to the bound texture object, so the shadow texture is bound
    // on unit 2 before they are changed.
    glActiveTextureARB(GL_TEXTURE2_ARB);
    if (pRenderer) glBindTexture(GL_TEXTURE_2D, pRenderer->hShadowTextureGL);
    // Eight taps compare exact texels; a single tap is softened by the linear filter instead.
    GLint iFilter = bShadowSampling ? GL_NEAREST : GL_LINEAR;
    GLint iWrap = bShadowSampling ? GL_CLAMP : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, iFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, iFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, iWrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, iWrap);
    // Leaves the caller's material or lightmap unit active: tqWorld_Draw passes 1, tqWorld_DrawLit
    // passes 0.
    glActiveTextureARB(GL_TEXTURE0_ARB + iBackUnit);
}

// Returns 0 before touching any state when there is no depth program; the caller must then skip
// both its depth drawing and tqRender_EndOpaqueDepth. Vertex and fragment programs must already be
// enabled.
int tqRender_BeginOpaqueDepth(unsigned char abMask[4]) {
    if (!pRenderer || !pRenderer->hVpWriteDepth) return 0;
    GLboolean abWrite[4];
    // The present mask is saved rather than assumed to be all on, so that the end call restores
    // exactly what the frame had set.
    glGetBooleanv(GL_COLOR_WRITEMASK, abWrite);
    for (int i = 0; i < 4; i++) abMask[i] = abWrite[i];
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The depth draws set no normal pointer, so an enabled normal array would be read through a
    // stale one.
    glDisableClientState(GL_NORMAL_ARRAY);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pRenderer->hVpWriteDepth);
    // The depth program is bound directly, so the record of the current program must not go on
    // naming the one bound before.
    pRenderer->iCurrentVertexProgram = -1;
    // The cheapest world fragment program: no texture is read while no colour is written.
    tqProgramKey key = {};
    key.bNoPointLight = 1;
    tqWorld_BindFragmentProgram(&key);
    return 1;
}

void tqRender_EndOpaqueDepth(const unsigned char abMask[4]) {
    // Both callers have normals enabled when they start the depth pass. The depth programs stay
    // bound here; the callers bind their own for the arrays that follow.
    glEnableClientState(GL_NORMAL_ARRAY);
    glColorMask(abMask[0], abMask[1], abMask[2], abMask[3]);
}

// Expects the vertex array enabled and programs, texturing and lighting off, so that the lines
// come out in the plain black set here.
void tqRender_DrawOutlines(tqWorldDrawWork* w) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        // This test takes no eye position, unlike tqVis_IsGroupDrawn, which selects the groups for
        // the faces.
        if (!tqVis_IsGroupSeen(pGroup)) continue;
        for (int i = 0; i < pGroup->nElements; i++) {
            const tqElement* e = pGroup->ppElements[i];
            if (pGroup->bHasHiddenElement && !tqWorld_IsElementVisible(e)) continue;
            for (int m = 0; m < e->nMeshes; m++) DrawEdgesOf(w, &e->pMeshes[m]);
        }
    }
}

void tqRender_WriteDrawStats(const tqWorldDrawWork* w) {
    if (!pRenderer) return;
    char szDrawn[32], szAll[32];
    // Three indices make a triangle: 36 indices count as 12. Both passes add to the sum.
    tqCore_GroupDigits(w->nIndices / 3, szDrawn);
    tqCore_GroupDigits(pWorld->nTriangles, szAll);
    snprintf(pRenderer->szDrawStats, sizeof(pRenderer->szDrawStats), "%s / %s", szDrawn, szAll);
}

const char* tqRender_GetDrawStats() { return pRenderer ? pRenderer->szDrawStats : ""; }

void tqWorld_DrawMeshEdges(const tqMesh* pMesh) {
    tqWorldDrawWork w = {};
    // No record of the caller's bindings is at hand, so buffers are claimed to be bound, which
    // forces DrawEdgesOf to unbind them.
    w.bBuffersBound = 1;
    DrawEdgesOf(&w, pMesh);
}

// Texturing is switched just when *pbTextured differs from what the material needs, so runs of
// similar materials cost few state changes. The record must match the active unit on entry. An
// index outside the texture table or an empty slot there counts as untextured.
void tqWorld_SetMaterial(const tqMaterial* pMaterial, int* pbTextured, float fAlpha) {
    const tqTexture* pTexture = nullptr;
    if (pMaterial->iTexture >= 0 && pMaterial->iTexture < pWorld->nTextures) {
        pTexture = pWorld->ppTextures[pMaterial->iTexture];
    }
    const GLfloat afWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!pTexture) {
        if (pbTextured && *pbTextured) {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_2D);
            *pbTextured = 0;
        }
        const GLfloat afDiffuse[4] = {pMaterial->fDiffuse[0], pMaterial->fDiffuse[1], pMaterial->fDiffuse[2], fAlpha};
        glColor4fv(afDiffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, afDiffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, pMaterial->fAmbient);
    } else {
        // With a null record no texture is bound or enabled, but a material that has one still
        // gets white here, not its diffuse colour.
        if (pbTextured) {
            if (!*pbTextured) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glEnable(GL_TEXTURE_2D);
                *pbTextured = 1;
            }
            glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
        }
        // White leaves the texture's own colours untinted. Its alpha is 1, so fAlpha has no effect
        // on textured materials.
        glColor4fv(afWhite);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, afWhite);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, afWhite);
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, pMaterial->fEmission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, pMaterial->fSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, pMaterial->fShininess);
}

void tqWorld_SetSunLight(int bOn, float fAzimuth, float fElevation) {
    if (!bOn) {
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        return;
    }
    float a = fAzimuth * TQ_DEG_TO_RAD, e = fElevation * TQ_DEG_TO_RAD;
    // The horizontal part has length 1, so the tangent gives the matching height. Azimuth 0 and
    // elevation 45 give (0, 1, 1), normalised to about (0, 0.71, 0.71).
    float d[3] = {sinf(a), tanf(e), cosf(a)};
    tqVec_Normalize(d);
    // A w of 0 makes this a direction, not a place. GL transforms it by the modelview matrix
    // current at the call, so the view must be loaded first.
    const GLfloat afPosition[4] = {d[0], d[1], d[2], 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, afPosition);
    glShadeModel(GL_SMOOTH);
    const GLfloat afOne[4] = {1, 1, 1, 1}, afBlack[4] = {0, 0, 0, 1};
    // Starting values for the material; tqWorld_SetMaterial replaces them for arrays that name a
    // valid material.
    glMaterialfv(GL_FRONT, GL_SPECULAR, afOne);
    glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, afBlack);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, afBlack);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, afOne);
    const float* pfSun = pWorld ? pWorld->fSunColor : afOne;
    const float* pfSky = pWorld ? pWorld->fSkyColor : afBlack;
    glLightfv(GL_LIGHT0, GL_DIFFUSE, pfSun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, pfSun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, pfSky);
    // With the global ambient black, the ambient light comes from the sky colour of light 0 alone.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, afBlack);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

void tqWorld_Draw(const tqWorldDrawParams* p) {
    const tqCamera* c = p ? p->pCamera : nullptr;
    if (!tqWorld_IsLoaded() || !c || !pRenderer || p->iModeType < 1 || p->iModeType > 5) return;
    const int iType = p->iModeType;
    const float fSun = p->fSun;
    const int bPrograms = iType <= 3;
    // Shadows need the programs, so mode types 4 and 5 ignore fSun, as do frames before the
    // shadows are ready.
    const int bSun = fSun != 0.0f && bPrograms && pRenderer->bShadowsReady;
    tqWorldDrawWork w = {};
    w.bUseVbo = p->bUseVbo;
    if (iType == TQ_MODE_GOURAUD) {
        tqWorld_SetSunLight(1, p->fSunAzimuth, p->fSunElevation);
        glEnableClientState(GL_NORMAL_ARRAY);
        w.bNormals = 1;
    } else if (bPrograms) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_CUBE_MAP);
        glBindTexture(GL_TEXTURE_CUBE_MAP, tqOgl_GetNormalizationCubeMap());
        // Material textures go to unit 1; unit 0 holds the cube map of the point light.
        glActiveTextureARB(GL_TEXTURE1_ARB);
        // The client unit must follow the active unit, because texture coordinate pointers and
        // their enable go to the client unit.
        glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_NORMAL_ARRAY);
        w.bNormals = 1;
        SetHeadlight(c, p->fHeadlightHeight);
        if (bSun) tqRender_SetShadowFilters(p->bShadowSampling, 1);
    }
    const int bOutlines = p->bOutlines || iType == TQ_MODE_HIDDEN_LINE;
    glEnableClientState(GL_VERTEX_ARRAY);
    if (bOutlines) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the faces slightly back so that edges at their true depth are not hidden by them.
        // It is set before the depth pass, so that depth and shading get the same offset.
        glPolygonOffset(1.0f, 1.0f);
    }
    tqProgramKey key = {};
    key.bSun = bSun;
    // The sign chooses the kind of sun: 0.5 adds light, -0.5 darkens shadows. bSun is set for
    // both.
    key.bAdditiveSun = fSun > 0.0f;
    key.bUntintedSun = p->bUntintedSun;
    key.bLightOnly = iType == TQ_MODE_METAL;
    key.bNoPointLight = iType == TQ_MODE_HIDDEN_LINE;
    if (bSun) DrawOpaqueDepth(p, c);
    for (int iPass = 0; iPass < (p->bTransparency ? 2 : 1); iPass++) {
        if (iPass == 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        key.bWriteAlpha = iPass == 1;
        for (int g = 0; g < pWorld->nElementGroups; g++) {
            const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            if (!tqVis_IsGroupDrawn(pGroup, c->vPos)) continue;
            key.bEightTaps = bSun && tqRender_UseEightTaps(pGroup, c->vPos, p->bShadowSampling);
            for (int r = 0; r < pGroup->nRenderArrays; r++) {
                const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
                // Opaque arrays go in pass 0, transparent ones in pass 1. Without bTransparency
                // there is no pass 1 and the transparent arrays are not drawn.
                if (IsTransparent(pArray) != (iPass == 1)) continue;
                // Hidden line sets no material and keeps the current colour, which this function
                // leaves white when it ends.
                if (iType != TQ_MODE_HIDDEN_LINE && pArray->iMaterial >= 0 && pArray->iMaterial < pWorld->nMaterials) {
                    tqWorld_SetMaterial(&pWorld->pMaterials[pArray->iMaterial],
                                        iType == TQ_MODE_METAL ? nullptr : &w.bTextured, p->fUntexturedAlpha);
                }
                if (bPrograms) {
                    // Read after the material is set, since that call may have changed bTextured;
                    // the programs must match the texture state.
                    key.bBaseTexture = w.bTextured;
                    tqWorld_BindVertexProgram(&key);
                    tqWorld_BindFragmentProgram(&key);
                }
                tqRender_DrawRenderArray(&w, pGroup, pArray);
            }
        }
    }
    glDisable(GL_BLEND);
    tqRender_UnbindBuffers(&w);
    // Must come before the return to unit 0 below: in the program modes the material texture was
    // enabled on unit 1, which is still active here.
    if (w.bTextured) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        w.bTextured = 0;
    }
    if (iType == TQ_MODE_GOURAUD) {
        tqWorld_SetSunLight(0, 0.0f, 0.0f);
        glDisableClientState(GL_NORMAL_ARRAY);
    } else if (bPrograms) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    w.bNormals = 0;
    // Drawn after programs, texturing and lighting are off. This call also ends the polygon offset
    // begun above.
    if (bOutlines) tqRender_DrawOutlines(&w);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The outlines and materials leave their own colour behind; white is restored for whatever
    // draws next.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    tqRender_WriteDrawStats(&w);
}
