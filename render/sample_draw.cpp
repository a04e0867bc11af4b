// The light computation's GL: sample views (one at a time or tiled in a frame buffer object)
// and the identifier read-backs.
#include "render/sample_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "platform/system.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "resources/geometry.h"

namespace {

struct SamplerState {
    int bActive;
    int n;                  // side of one view
    int iCapacity;          // views per batch
    int iTilesPerRow;
    int iSide;              // side of the batch frame buffer
    tqFbo* pFbo;            // batched path; null on the one-sample path
    GLint aiViewport[4];
    std::vector<unsigned char> readBack;
    std::vector<int> rowLo, rowHi, rowX, rowW;  // by tile row, for a read-back
    std::vector<size_t> rowAt;
};

SamplerState s_state;

// The sampler scene of a batched session in one buffer object: the floor, then every opaque
// render array's meshes in list order (the order their batches hold them), cut into chunks of
// a few triangles with the box of their vertices. A view then goes to the driver as one draw
// of the chunks it can reach: the same triangles from the same positions in the same order as
// drawing the batches one by one, less those wholly outside the view, which give no pixel; so
// the picture stays the same to the bit for a fraction of the driver's work. The one-sample
// path keeps the plain scene draw, the reference the batches are checked against. Built on a
// session's first view (the model cannot change inside one).
enum { kChunkTriangles = 16, kFloorVerts = 6 };
const float kNear = 0.004f;  // the views' near plane

struct Chunk {
    float vBox[2][3];  // least, then greatest corner
    int iFirstIndex, nIndices;  // into SceneBuffer::indices
};

struct MeshChunks {
    const tqMesh* pMesh;
    float vBox[2][3];
    int iFirstChunk, nChunks;
};

struct SceneBuffer {
    int bBuilt;               // tried this session
    int bUsable;              // 0: views go through tqWorld_DrawSamplerScene
    unsigned int hVbo, hVboIndices;
    int nVerts;
    float afFloor[kFloorVerts][3];
    std::vector<unsigned int> indices;  // the floor's, then chunk after chunk (until uploaded)
    std::vector<Chunk> chunks;
    std::vector<MeshChunks> meshes;
    std::vector<int> arrayFirstMesh;    // by render array, in group and array order; -1 for none
    std::vector<int> arrayMeshCount;
    std::vector<int> groupFirstArray;   // by group: its first entry in arrayFirstMesh
    std::vector<unsigned char> groupBuilt;  // by group: its meshes are in the buffer
    std::vector<int> viewFirsts;          // the index runs of one view
    std::vector<GLsizei> viewCounts;
    std::vector<unsigned char> viewInside;
    std::vector<const void*> viewOffsets;
};

SceneBuffer s_scene;
int s_bMergeScene = 1;
std::vector<unsigned char> s_groupLimit;  // tqRender_LimitSampleGroups; empty: every group

int GroupWanted(int g) { return s_groupLimit.empty() || (g < (int)s_groupLimit.size() && s_groupLimit[(size_t)g]); }

void FreeSceneBuffer() {
    if (s_scene.hVbo) tqOgl_FreeVbo(s_scene.hVbo);
    if (s_scene.hVboIndices) tqOgl_FreeVbo(s_scene.hVboIndices);
    s_scene.hVbo = s_scene.hVboIndices = 0;
    s_scene.bBuilt = s_scene.bUsable = 0;
    s_scene.nVerts = 0;
    std::vector<unsigned int>().swap(s_scene.indices);
    std::vector<Chunk>().swap(s_scene.chunks);
    std::vector<MeshChunks>().swap(s_scene.meshes);
    std::vector<int>().swap(s_scene.arrayFirstMesh);
    std::vector<int>().swap(s_scene.arrayMeshCount);
    std::vector<int>().swap(s_scene.groupFirstArray);
    std::vector<unsigned char>().swap(s_scene.groupBuilt);
    std::vector<int>().swap(s_scene.viewFirsts);
    std::vector<GLsizei>().swap(s_scene.viewCounts);
    std::vector<unsigned char>().swap(s_scene.viewInside);
    std::vector<const void*>().swap(s_scene.viewOffsets);
}

void GrowBox(float* vMin, float* vMax, const float* p) {
    for (int a = 0; a < 3; a++) {
        vMin[a] = std::min(vMin[a], p[a]);
        vMax[a] = std::max(vMax[a], p[a]);
    }
}

int IsOpaqueArray(const tqRenderArray* pArray) {
    const int i = pArray->iMaterial;
    return !(i >= 0 && i < pWorld->nMaterials && pWorld->pMaterials[i].bIsTransparent);
}

// Whether the batches hold exactly the meshes of the list, each drawable as the scene draws it;
// adds the list's vertices, indices and meshes to the counts.
int BatchesMatchMeshes(const tqRenderArray* pArray, int bUseVbo, long long* pnVerts, long long* pnIndices,
                       long long* pnMeshes) {
    long long nMeshIndices = 0, nBatchIndices = 0;
    for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
        const tqMesh* m = (const tqMesh*)p->pItem;
        if (!m || (m->nIndices && (!m->pVerts || !m->pusIndices))) return 0;
        nMeshIndices += m->nIndices;
        *pnVerts += m->nVerts;
        (*pnMeshes)++;
    }
    *pnIndices += nMeshIndices;
    for (tqPointerNode* p = pArray->pBatchList ? pArray->pBatchList->pFirst : nullptr; p; p = p->pNext) {
        const tqBatch* b = (const tqBatch*)p->pItem;
        if (!b) continue;
        if (!(bUseVbo && b->hVboVerts && b->hVboIndices) && !(b->pVerts && b->pusIndices)) return 0;
        nBatchIndices += b->nIndices;
    }
    return !pArray->pBatchList || nBatchIndices == nMeshIndices;
}

void BuildSceneBuffer(int bUseVbo) {
    SceneBuffer& sb = s_scene;
    sb.bBuilt = 1;
    sb.bUsable = 0;
    if (!bUseVbo || !tqOgl_HasVbo()) return;
    long long nAllVerts = kFloorVerts, nAllIndices = kFloorVerts, nAllMeshes = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!GroupWanted(g)) continue;
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            if (!pArray->pMeshListBatch || !IsOpaqueArray(pArray)) continue;
            if (!BatchesMatchMeshes(pArray, bUseVbo, &nAllVerts, &nAllIndices, &nAllMeshes)) return;
        }
    }
    if (nAllVerts > 0x7fffffffLL / 12 || nAllIndices > 0x7fffffffLL / 4) return;
    std::vector<float> positions((size_t)nAllVerts * 3);
    sb.indices.resize((size_t)nAllIndices);
    sb.meshes.reserve((size_t)nAllMeshes);
    sb.chunks.reserve((size_t)(nAllIndices / (3 * kChunkTriangles) + nAllMeshes));
    float* pPos = positions.data();
    unsigned int* pIndex = sb.indices.data();
    tqWorld_GetSamplerFloor(sb.afFloor);
    for (int v = 0; v < kFloorVerts; v++) {
        for (int a = 0; a < 3; a++) *pPos++ = sb.afFloor[v][a];
        *pIndex++ = (unsigned int)v;
    }
    unsigned int nVerts = kFloorVerts;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        sb.groupFirstArray.push_back((int)sb.arrayFirstMesh.size());
        sb.groupBuilt.push_back((unsigned char)GroupWanted(g));
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* pArray = &pGroup->pRenderArrays[r];
            if (!sb.groupBuilt.back() || !pArray->pMeshListBatch || !IsOpaqueArray(pArray)) {
                sb.arrayFirstMesh.push_back(-1);
                sb.arrayMeshCount.push_back(0);
                continue;
            }
            sb.arrayFirstMesh.push_back((int)sb.meshes.size());
            sb.arrayMeshCount.push_back(0);
            for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
                const tqMesh* m = (const tqMesh*)p->pItem;
                MeshChunks mc;
                mc.pMesh = m;
                for (int a = 0; a < 3; a++) mc.vBox[0][a] = 3.0e38f, mc.vBox[1][a] = -3.0e38f;
                mc.iFirstChunk = (int)sb.chunks.size();
                for (int i = 0; i < m->nIndices; i += 3 * kChunkTriangles) {
                    Chunk c;
                    for (int a = 0; a < 3; a++) c.vBox[0][a] = 3.0e38f, c.vBox[1][a] = -3.0e38f;
                    c.iFirstIndex = (int)(pIndex - sb.indices.data());
                    c.nIndices = std::min(3 * kChunkTriangles, m->nIndices - i);
                    for (int k = 0; k < c.nIndices; k++) {
                        const unsigned int iVert = m->pusIndices[i + k];
                        GrowBox(c.vBox[0], c.vBox[1], m->pVerts[iVert].vPos);
                        *pIndex++ = nVerts + iVert;
                    }
                    GrowBox(mc.vBox[0], mc.vBox[1], c.vBox[0]);
                    GrowBox(mc.vBox[0], mc.vBox[1], c.vBox[1]);
                    sb.chunks.push_back(c);
                }
                mc.nChunks = (int)sb.chunks.size() - mc.iFirstChunk;
                sb.meshes.push_back(mc);
                sb.arrayMeshCount.back()++;
                for (int v = 0; v < m->nVerts; v++) {
                    for (int a = 0; a < 3; a++) *pPos++ = m->pVerts[v].vPos[a];
                }
                nVerts += m->nVerts;
            }
        }
    }
    sb.hVbo = tqOgl_CreateVbo("pSamplerScene", 0, (int)(nAllVerts * 12), positions.data());
    if (sb.hVbo) sb.hVboIndices = tqOgl_CreateVbo("pSamplerSceneIndices", 1, (int)(nAllIndices * 4), sb.indices.data());
    std::vector<unsigned int>().swap(sb.indices);
    if (!sb.hVbo || !sb.hVboIndices) {
        tqCore_Log("tqRender_DrawSampleViews", "No buffer for the sampler scene: views draw batch by batch\n");
        return;
    }
    sb.nVerts = (int)nAllVerts;
    sb.bUsable = 1;
}

// Planes n . p + d >= 0 around everything a view can draw: behind the eye, beyond the far
// plane or outside the 110-degree cone, with margins that make rounding harmless.
struct ViewPlanes {
    float af[6][4];
    unsigned char aiCorner[6][3];  // by plane and axis: the box corner (0 least, 1 greatest) farthest along it
    // Planes well inside the view (a narrower cone, a centimetre in): a box inside all of
    // them needs no clipping, whatever the roundings.
    float afIn[6][4];
    unsigned char aiCornerIn[6][3];  // the corner least along the plane
};

void MakeViewPlanes(const tqSampleView* v, float fNear, float fFar, ViewPlanes* out) {
    float f[3] = {v->vDir[0], v->vDir[1], v->vDir[2]};
    tqVec_Normalize(f);
    const float b[3] = {-f[0], -f[1], -f[2]};
    float x[3], y[3];
    tqVec_Cross(v->vUp, b, x);
    tqVec_Normalize(x);
    tqVec_Cross(b, x, y);
    tqVec_Normalize(y);
    for (int bIn = 0; bIn < 2; bIn++) {
        const float T = (bIn ? 0.98f : 1.05f) * std::tan(55.0f * 3.14159265358979f / 180.0f);
        float n[6][3];
        for (int a = 0; a < 3; a++) {
            n[0][a] = f[a];
            n[1][a] = -f[a];
            n[2][a] = T * f[a] - x[a];
            n[3][a] = T * f[a] + x[a];
            n[4][a] = T * f[a] - y[a];
            n[5][a] = T * f[a] + y[a];
        }
        float(*af)[4] = bIn ? out->afIn : out->af;
        for (int k = 0; k < 6; k++) {
            for (int a = 0; a < 3; a++) af[k][a] = n[k][a];
            af[k][3] = -(n[k][0] * v->vPos[0] + n[k][1] * v->vPos[1] + n[k][2] * v->vPos[2]) + (bIn ? -0.01f : 0.01f);
        }
        if (bIn) {
            af[1][3] += 0.98f * fFar;
            af[0][3] -= fNear;
        } else {
            af[1][3] += 1.05f * fFar;
            // Nothing nearer than the near plane is drawn: the surface a sample sits on lies behind it.
            af[0][3] -= 0.01f + 0.5f * fNear;
        }
    }
    // Chosen once a view: choosing them box by box cost more than the planes' sums.
    for (int k = 0; k < 6; k++) {
        for (int a = 0; a < 3; a++) {
            out->aiCorner[k][a] = out->af[k][a] > 0.0f ? 1 : 0;
            out->aiCornerIn[k][a] = out->afIn[k][a] > 0.0f ? 0 : 1;
        }
    }
}

int BoxInView(const ViewPlanes* p, const float (*vBox)[3]) {
    for (int k = 0; k < 6; k++) {
        const float* pl = p->af[k];
        const unsigned char* c = p->aiCorner[k];
        float fMax = pl[3];
        fMax += pl[0] * vBox[c[0]][0];
        fMax += pl[1] * vBox[c[1]][1];
        fMax += pl[2] * vBox[c[2]][2];
        // Not a number (a view without a direction) keeps everything, as the scene draw does.
        if (fMax < 0.0f) return 0;
    }
    return 1;
}

int BoxInside(const ViewPlanes* p, const float (*vBox)[3]) {
    for (int k = 0; k < 6; k++) {
        const float* pl = p->afIn[k];
        const unsigned char* c = p->aiCornerIn[k];
        float fMin = pl[3];
        fMin += pl[0] * vBox[c[0]][0];
        fMin += pl[1] * vBox[c[1]][1];
        fMin += pl[2] * vBox[c[2]][2];
        if (!(fMin > 0.0f)) return 0;
    }
    return 1;
}

// Index run of a view's draw; runs that meet become one, unless one lies wholly inside the
// view and the other not: the driver sends a whole draw through its clipping stages, dearer
// by the triangle than its plain path, when a single vertex of it needs clipping. Draws keep
// their order, so the picture is the same.
void AddRun(SceneBuffer* sb, int iFirst, int n, int bInside = 0) {
    const int bSame = sb->viewInside.empty() || sb->viewInside.back() == bInside;
    if (!sb->viewFirsts.empty() && bSame && sb->viewFirsts.back() + sb->viewCounts.back() == iFirst) {
        sb->viewCounts.back() += n;
        return;
    }
    sb->viewFirsts.push_back(iFirst);
    sb->viewCounts.push_back(n);
    sb->viewInside.push_back((unsigned char)bInside);
}

// What tqWorld_DrawSamplerScene draws for the sample at pRenderer->vSamplePos, as one draw.
// Returns 0, having drawn nothing, when the view reaches a group the buffer leaves out.
int DrawViewScene(const ViewPlanes* pPlanes) {
    SceneBuffer& sb = s_scene;
    sb.viewFirsts.clear();
    sb.viewCounts.clear();
    sb.viewInside.clear();
    AddRun(&sb, 0, kFloorVerts);
    const float R = 1.9f * pRenderer->fOcclusionRange;
    const float vCube[3] = {R, R, R};
    for (tqElementGroup** pp = pWorld->ppElementGroupsInRange; pp && *pp; pp++) {
        const tqElementGroup* g = *pp;
        if (!tqCore_BoxesOverlap(g->vCenter, g->vHalf, pRenderer->vSamplePos, vCube, 0.0f)) continue;
        const long long iGroup = g - pWorld->pElementGroups;
        if (iGroup < 0 || iGroup >= pWorld->nElementGroups) continue;
        if (!sb.groupBuilt[(size_t)iGroup]) return 0;
        const int iFirstArray = sb.groupFirstArray[(size_t)iGroup];
        for (int r = 0; r < g->nRenderArrays; r++) {
            const tqRenderArray* pArray = &g->pRenderArrays[r];
            const int iFirst = sb.arrayFirstMesh[(size_t)(iFirstArray + r)];
            // Without batches only a group with hidden elements draws the array (its meshes).
            if (iFirst < 0 || (!g->bHasHiddenElement && !pArray->pBatchList)) continue;
            const int iEnd = iFirst + sb.arrayMeshCount[(size_t)(iFirstArray + r)];
            for (int k = iFirst; k < iEnd; k++) {
                const MeshChunks& mc = sb.meshes[(size_t)k];
                if (mc.nChunks == 0 || !BoxInView(pPlanes, mc.vBox)) continue;
                if (g->bHasHiddenElement) {
                    const tqMesh* m = mc.pMesh;
                    if (!tqWorld_IsElementVisible(m->pElement)) continue;
                    if (!tqCore_BoxesOverlap(m->vCenter, m->vHalf, pRenderer->vSamplePos, vCube, 0.0f)) continue;
                }
                for (int c = 0; c < mc.nChunks; c++) {
                    const Chunk& ch = sb.chunks[(size_t)(mc.iFirstChunk + c)];
                    if (!BoxInView(pPlanes, ch.vBox)) continue;
                    AddRun(&sb, ch.iFirstIndex, ch.nIndices, BoxInside(pPlanes, ch.vBox));
                }
            }
        }
    }
    sb.viewOffsets.resize(sb.viewFirsts.size());
    for (size_t i = 0; i < sb.viewFirsts.size(); i++) {
        sb.viewOffsets[i] = (const void*)(uintptr_t)(4 * (size_t)sb.viewFirsts[i]);
    }
    if (GLAD_GL_VERSION_1_4) {
        glMultiDrawElements(GL_TRIANGLES, sb.viewCounts.data(), GL_UNSIGNED_INT, sb.viewOffsets.data(),
                            (GLsizei)sb.viewCounts.size());
    } else {
        for (size_t i = 0; i < sb.viewCounts.size(); i++) {
            glDrawElements(GL_TRIANGLES, sb.viewCounts[i], GL_UNSIGNED_INT, sb.viewOffsets[i]);
        }
    }
    return 1;
}

// The state of the scene buffer's draws: the identity instance and the floor's colour hold
// for every view.
void SceneBufferOn() {
    glMatrixMode(GL_MATRIX0_ARB);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 9, 0.0f, 1.0f, 0.0f, 1.0f);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, s_scene.hVbo);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, s_scene.hVboIndices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 3 * sizeof(float), nullptr);
}

void SceneBufferOff() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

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

// A view whose frame is made of finite numbers, its direction and its up direction apart.
int IsRegularView(const tqSampleView* v) {
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(v->vPos[a]) || !std::isfinite(v->vDir[a]) || !std::isfinite(v->vUp[a])) return 0;
    }
    float c[3];
    tqVec_Cross(v->vUp, v->vDir, c);
    const float fDir = tqVec_Dot(v->vDir, v->vDir), fUp = tqVec_Dot(v->vUp, v->vUp);
    return tqVec_Dot(c, c) > 1.0e-6f * fDir * fUp && fDir * fUp < 1.0e30f;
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
    FreeSceneBuffer();
    // The driver takes and frees large blocks for each batch of binned views; handed back to
    // the system each time, they came back as page faults that cost a large part of the time.
    tqSystem_KeepFreedMemory(1);
    s_state.n = n;
    s_state.pFbo = nullptr;
    s_state.iCapacity = 1;
    s_state.iTilesPerRow = 1;
    s_state.iSide = n;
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
    if (s_state.pFbo) ClearBatch();
    else glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

void tqRender_SetSampleSceneMerging(int bMerge) { s_bMergeScene = bMerge ? 1 : 0; }

void tqRender_LimitSampleGroups(const unsigned char* pbGroups, int nGroups) {
    if (pbGroups && nGroups > 0) s_groupLimit.assign(pbGroups, pbGroups + nGroups);
    else s_groupLimit.clear();
}

int tqRender_GetSampleCapacity() { return s_state.bActive ? s_state.iCapacity : 0; }

void tqRender_EndSampling() {
    if (!s_state.bActive) return;
    SamplerStateOff();
    s_state.bActive = 0;
    tqOgl_FreeFbo(s_state.pFbo);
    s_state.pFbo = nullptr;
    std::vector<unsigned char>().swap(s_state.readBack);
    FreeSceneBuffer();
    tqSystem_KeepFreedMemory(0);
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
    PerspectiveMatrix(110.0f, kNear, 2.0f * fRange, mProjection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(mProjection);
    glMatrixMode(GL_MODELVIEW);
    int bMerged = s_bMergeScene && s_state.pFbo && bUseVbo && iCount > 0 && tqWorld_IsLoaded() && pRenderer;
    if (bMerged) {
        // The floor follows the occlusion range, which a session keeps; should it change, the
        // views go the long way.
        tqRender_SetSample(pViews[0].vPos, fRange);
        if (!s_scene.bBuilt) BuildSceneBuffer(bUseVbo);
        bMerged = s_scene.bUsable;
    }
    if (bMerged) {
        float afFloor[kFloorVerts][3];
        tqWorld_GetSamplerFloor(afFloor);
        bMerged = memcmp(afFloor, s_scene.afFloor, sizeof(afFloor)) == 0;
    }
    if (bMerged) SceneBufferOn();
    // A batch's views draw without the scissor: a view's triangles are clipped to its frustum,
    // whose edges the viewport puts on its tile's, so no pixel centre outside the tile is ever
    // covered; and a new scissor box for each view cost the driver a twentieth of the batch.
    // A view without a proper frame (no direction, up along it, a number that is not finite)
    // keeps it, to be sure of its neighbours.
    int bScissor = !s_state.pFbo;
    if (!bScissor) glDisable(GL_SCISSOR_TEST);
    for (int i = 0; i < iCount; i++) {
        const tqSampleView* v = &pViews[i];
        int x = 0, y = 0;
        TileOrigin(piTiles ? piTiles[i] : i, &x, &y);
        glViewport(x, y, n, n);
        if (s_state.pFbo) {
            const int bRegular = IsRegularView(v);
            if (bRegular == bScissor) {
                if (bRegular) glDisable(GL_SCISSOR_TEST);
                else glEnable(GL_SCISSOR_TEST);
                bScissor = !bRegular;
            }
        }
        if (bScissor) glScissor(x, y, n, n);
        // A batch's tiles were cleared all at once after the last read-back.
        if (!s_state.pFbo) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        tqOgl_LookAlong(v->vPos, v->vDir, v->vUp);
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, v->vPos[0], v->vPos[1], v->vPos[2],
                                   fRange > 0.0f ? 1.0f / fRange : 0.0f);
        tqRender_SetSample(v->vPos, fRange);
        if (bMerged) {
            ViewPlanes planes;
            MakeViewPlanes(v, kNear, 2.0f * fRange, &planes);
            if (!DrawViewScene(&planes)) {
                SceneBufferOff();
                tqWorld_DrawSamplerScene(bUseVbo);
                SceneBufferOn();
            }
        } else {
            tqWorld_DrawSamplerScene(bUseVbo);
        }
    }
    if (bMerged) SceneBufferOff();
    if (!bScissor) glEnable(GL_SCISSOR_TEST);
    // The driver starts drawing the batch now rather than at its read-back, which the light
    // computation puts off until it has placed the next batch's samples.
    if (s_state.pFbo) glFlush();
}

int tqRender_ReadSampleViews(const int* piTiles, int iCount, unsigned char* pOut) {
    if (!s_state.bActive || iCount <= 0) return 0;
    const int n = s_state.n;
    GLint iAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlign);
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
        pOut[0] = (unsigned char)(uiSum / uiArea);
    } else {
        // Only green, and only the bands of tile rows the batch used, each as wide as its used
        // tiles: a share's tiles lie scattered over the frame (a tile is a sample's number in
        // the whole run), and reading every row up to the last one cost more than drawing.
        const int iPerRow = s_state.iTilesPerRow;
        std::vector<int>& lo = s_state.rowLo;
        std::vector<int>& hi = s_state.rowHi;
        lo.assign((size_t)iPerRow, iPerRow);
        hi.assign((size_t)iPerRow, -1);
        for (int i = 0; i < iCount; i++) {
            const int t = piTiles ? piTiles[i] : i, r = t / iPerRow, c = t % iPerRow;
            lo[(size_t)r] = std::min(lo[(size_t)r], c);
            hi[(size_t)r] = std::max(hi[(size_t)r], c);
        }
        // Each band's pixels follow the last's, rows of its own width; by tile row, where its
        // band starts in the buffer, its first column and its width.
        std::vector<size_t>& at = s_state.rowAt;
        std::vector<int>& bandX = s_state.rowX;
        std::vector<int>& bandW = s_state.rowW;
        at.assign((size_t)iPerRow, 0);
        bandX.assign((size_t)iPerRow, 0);
        bandW.assign((size_t)iPerRow, 0);
        size_t iBytes = 0;
        for (int r = 0; r < iPerRow;) {
            if (hi[(size_t)r] < 0) {
                r++;
                continue;
            }
            int e = r, c0 = lo[(size_t)r], c1 = hi[(size_t)r];
            while (e + 1 < iPerRow && hi[(size_t)e + 1] >= 0) {
                e++;
                c0 = std::min(c0, lo[(size_t)e]);
                c1 = std::max(c1, hi[(size_t)e]);
            }
            const int w = (c1 - c0 + 1) * n;
            for (int k = r; k <= e; k++) {
                at[(size_t)k] = iBytes + (size_t)(k - r) * n * w;
                bandX[(size_t)k] = c0 * n;
                bandW[(size_t)k] = w;
            }
            iBytes += (size_t)(e - r + 1) * n * w;
            r = e + 1;
        }
        s_state.readBack.resize(iBytes);
        unsigned char* p = s_state.readBack.data();
        for (int r = 0; r < iPerRow; r++) {
            // A band is read at its first tile row.
            if (hi[(size_t)r] < 0 || (r > 0 && hi[(size_t)r - 1] >= 0)) continue;
            int e = r;
            while (e + 1 < iPerRow && hi[(size_t)e + 1] >= 0) e++;
            glReadPixels(bandX[(size_t)r], r * n, bandW[(size_t)r], (e - r + 1) * n, GL_GREEN, GL_UNSIGNED_BYTE,
                         p + at[(size_t)r]);
        }
        for (int i = 0; i < iCount; i++) {
            const int t = piTiles ? piTiles[i] : i, r = t / iPerRow;
            int x = 0, y = 0;
            TileOrigin(t, &x, &y);
            const int w = bandW[(size_t)r];
            const unsigned char* pTile = p + at[(size_t)r] + (x - bandX[(size_t)r]);
            unsigned int uiSum = 0;
            for (int k = 0; k < n; k++) {
                const unsigned char* row = pTile + (size_t)k * w;
                for (int c = 0; c < n; c++) uiSum += row[c];
            }
            pOut[i] = (unsigned char)(uiSum / uiArea);
        }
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
