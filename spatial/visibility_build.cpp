// Visibility geometry built after loading: the outline boxes of every element group and its
// occluders. Groups built one after another share an outline vertex buffer at their own
// offsets, and all share one index buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/containers.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "platform/threads.h"
#include "resources/geometry.h"
#include "spatial/visibility.h"

namespace {
// 15 lines of a box over its corners 0..7: the vertical edges, the bottom and top faces and
// three of the four space diagonals (so that a box seen end-on still leaves pixels).
const uint16_t kOutline[30] = {3, 0, 2, 1, 6, 5, 7, 4, 0, 1, 1, 5, 5, 4, 4, 0,
                               3, 2, 2, 6, 6, 7, 7, 3, 0, 6, 1, 7, 3, 5};
// The group's own box is shaken a little so that it does not coincide with an element's.
const float kJitter[9][3] = {{0.1f, 0.1f, 0}, {0, 0.1f, 0},  {0, 0, 0.1f},  {0.1f, -0.1f, 0}, {0, 0.1f, 0},
                             {0, 0, -0.1f},   {0.1f, -0.1f, 0}, {0, -0.1f, 0}, {0, 0, 0.1f}};
// 16-bit indices reach 65536 vertices and a box takes 8, so 8192 boxes is the limit; the last
// corner of the last box is then vertex 65535.
const int kMaxBoxes = 65536 / 8;
// The highest vertex number is 65535, so every number FindOrAdd returns survives the cast to
// uint16_t.
const int kMaxOccluderVerts = 65536;

void PutJitteredCorners(const float* vCenter, const float* vHalf, int iId, const unsigned char* pucPicks,
                        tqVisVertex* pOut) {
    for (int k = 0; k < 8; k++) {
        tqCore_BoxCorner(vCenter, vHalf, k, pOut[k].vPos);
        const float* d = kJitter[pucPicks[k]];
        for (int c = 0; c < 3; c++) pOut[k].vPos[c] += d[c];
        pOut[k].iId = iId;
    }
}

// The same corners as tqCore_BoxCorner gives (centre minus or plus half, bit for bit), each
// sum formed once: this runs for every element of the building.
void PutCorners(const float* vCenter, const float* vHalf, int iId, tqVisVertex* pOut) {
    float x[2], y[2], z[2];
    x[0] = vCenter[0] - vHalf[0];
    x[1] = vCenter[0] + vHalf[0];
    y[0] = vCenter[1] - vHalf[1];
    y[1] = vCenter[1] + vHalf[1];
    z[0] = vCenter[2] - vHalf[2];
    z[1] = vCenter[2] + vHalf[2];
    static const unsigned char kX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    static const unsigned char kY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < 8; k++) {
        pOut[k].vPos[0] = x[kX[k]];
        pOut[k].vPos[1] = y[kY[k]];
        pOut[k].vPos[2] = z[k >> 2];
        pOut[k].iId = iId;
    }
}

// How many elements ahead the outline loop asks for an element's box: a group lists its
// elements scattered over the element array, and each would otherwise begin with a wait on
// memory.
const int kPrefetchAhead = 8;

// An element's meshes that may hide what lies behind them.
int IsOccluderElement(const tqElement* e) { return e->iType != TQ_TYPE_DOOR && e->iType != TQ_TYPE_FREE_MESH; }

// The material index is checked against the world's table before it is used to look up the
// transparency, so the order of these tests matters.
int IsOccluderMesh(const tqMesh* m) {
    if (m->bVertexLit || !m->pSurfaces) return 0;
    if (m->iMaterial < 0 || m->iMaterial >= pWorld->nMaterials) return 0;
    return pWorld->pMaterials[m->iMaterial].bIsTransparent == 0;
}

// An area of exactly 6 passes. The range test is what lets the builder read pusIndices later
// without checking again: first 90 with 12 indices needs nIndices of at least 102.
int IsOccluderSurface(const tqMesh* m, const tqMeshSurface* s) {
    return s->fArea >= 6.0f && (int)s->usFirstIndex + s->usNumIndices <= m->nIndices;
}

// The indices an element gives to its group's occluders.
int ElementOccluderIndices(const tqElement* e) {
    if (!IsOccluderElement(e)) return 0;
    int n = 0;
    for (int m = 0; m < e->nMeshes; m++) {
        const tqMesh* pMesh = &e->pMeshes[m];
        if (!IsOccluderMesh(pMesh)) continue;
        for (int s = 0; s < pMesh->nSurfaces; s++) {
            if (IsOccluderSurface(pMesh, &pMesh->pSurfaces[s])) n += pMesh->pSurfaces[s].usNumIndices;
        }
    }
    return n;
}

// The vertex number of the position, appended unless an equal one exists (searched from the
// last one written, where a neighbouring surface's vertices are). -1 when the group is full.
int FindOrAdd(tqOccluderVertex* pVerts, int* pnVerts, const float* vPos) {
    for (int i = *pnVerts - 1; i >= 0; i--) {
        const float* p = pVerts[i].vPos;
        if (p[0] == vPos[0] && p[1] == vPos[1] && p[2] == vPos[2]) return i;
    }
    if (*pnVerts >= kMaxOccluderVerts) return -1;
    tqOccluderVertex* v = &pVerts[(*pnVerts)++];
    memcpy(v->vPos, vPos, sizeof(v->vPos));
    v->fUnused = 0.0f;
    return *pnVerts - 1;
}

// Occluders of groups, a run of groups per job; what a group failed on is logged by the
// caller, in group order, and stops the step there.
const int kGroupsPerOccluderJob = 8;

struct OccluderResult {
    const char* pstrFailed;
    int64_t nReused;
};

struct OccluderWork {
    tqOccluderVertex* pScratch;  // kMaxOccluderVerts + 1 per thread
    std::vector<OccluderResult> results;
};

// The group's occluder triangles: every large opaque surface's, with equal positions welded.
void BuildGroupOccluders(tqElementGroup* pGroup, int nIndices, tqOccluderVertex* pDstVerts, OccluderResult* r) {
    pGroup->pusOccluderIndices =
        (uint16_t*)tqMem_Alloc(sizeof(uint16_t) * (size_t)nIndices, "pElementGroup->pusOccluderIndices");
    if (!pGroup->pusOccluderIndices) {
        r->pstrFailed = "!malloc : pusOccluderIndices\n";
        return;
    }
    int nVerts = 0, nWritten = 0, bFull = 0;
    for (int i = 0; i < pGroup->nElements && !bFull; i++) {
        const tqElement* e = pGroup->ppElements[i];
        if (!IsOccluderElement(e)) continue;
        for (int m = 0; m < e->nMeshes && !bFull; m++) {
            const tqMesh* pMesh = &e->pMeshes[m];
            if (!IsOccluderMesh(pMesh)) continue;
            for (int s = 0; s < pMesh->nSurfaces && !bFull; s++) {
                const tqMeshSurface* pSurface = &pMesh->pSurfaces[s];
                if (!IsOccluderSurface(pMesh, pSurface)) continue;
                // Whole triangles only: a group whose vertices outgrow 16 bits keeps the
                // triangles written before.
                for (int t = 0; t + 2 < pSurface->usNumIndices && !bFull; t += 3) {
                    uint16_t ausTriangle[3];
                    int nBefore = nVerts;
                    for (int c = 0; c < 3 && !bFull; c++) {
                        uint16_t usIndex = pMesh->pusIndices[pSurface->usFirstIndex + t + c];
                        int iVert = -1;
                        if (usIndex < pMesh->nVerts) {
                            iVert = FindOrAdd(pDstVerts, &nVerts, pMesh->pVerts[usIndex].vPos);
                        }
                        if (iVert < 0) {
                            bFull = 1;
                            nVerts = nBefore;
                        } else {
                            ausTriangle[c] = (uint16_t)iVert;
                        }
                    }
                    if (bFull) break;
                    memcpy(&pGroup->pusOccluderIndices[nWritten], ausTriangle, sizeof(ausTriangle));
                    nWritten += 3;
                    r->nReused += 3 - (nVerts - nBefore);
                }
            }
        }
    }
    if (nVerts == 0) {
        r->pstrFailed = "!usNumOccluderVerts\n";
        return;
    }
    pGroup->nOccluderIndices = nWritten;
    pGroup->nOccluderVerts = nVerts;
    pGroup->pOccluderVerts =
        (tqOccluderVertex*)tqMem_Alloc(sizeof(tqOccluderVertex) * (size_t)nVerts, "pElementGroup->pOccluderVerts");
    if (!pGroup->pOccluderVerts) {
        r->pstrFailed = "!malloc : pOccluderVerts\n";
        return;
    }
    memcpy(pGroup->pOccluderVerts, pDstVerts, sizeof(tqOccluderVertex) * (size_t)nVerts);
}

// The group's elements are walked twice, for the count and then for the triangles: the
// second walk finds them in the cache.
void OccluderJob(void* pData, int iJob, int iThread) {
    OccluderWork* w = (OccluderWork*)pData;
    int iEnd = std::min(pWorld->nElementGroups, (iJob + 1) * kGroupsPerOccluderJob);
    for (int g = iJob * kGroupsPerOccluderJob; g < iEnd; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        int nIndices = 0;
        for (int i = 0; i < pGroup->nElements; i++) nIndices += ElementOccluderIndices(pGroup->ppElements[i]);
        if (nIndices == 0) continue;
        BuildGroupOccluders(pGroup, nIndices, w->pScratch + (size_t)iThread * (kMaxOccluderVerts + 1),
                            &w->results[(size_t)g]);
    }
}

// Every group's outline vertices lie in one block, group after group, and so do its indices:
// one pair of blocks per group was most of the step's own work. A run of groups moves into
// one vertex buffer straight from that block once the next group would not fit: one buffer
// object per group was most of the driver's work here. A run always takes one group, the
// largest of which fills it.
const size_t kVisBlockBytes = (size_t)kMaxBoxes * 8 * sizeof(tqVisVertex);

struct VisRun {
    size_t iBytes;
    int iFirstGroup, iEndGroup;  // the groups in the run so far
};

// Gives the run's groups their shared buffer; when the driver refuses it they keep drawing
// from memory.
void CloseVisRun(VisRun* r) {
    if (r->iFirstGroup == r->iEndGroup) return;
    const tqElementGroup* pFirst = &pWorld->pElementGroups[r->iFirstGroup];
    unsigned int hVerts = pWorld->steps.pfnCreateBuffer("hVboVisVerts", 0, (int)r->iBytes, pFirst->pVisVerts);
    for (int g = r->iFirstGroup; g < r->iEndGroup; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        pGroup->hVboVisVerts = hVerts;
        pGroup->bOwnsVisVerts = hVerts && g == r->iFirstGroup;
        if (!hVerts) pGroup->uiVisVertOffset = 0;
    }
    r->iFirstGroup = r->iEndGroup;
    r->iBytes = 0;
}

void AddToVisRun(VisRun* r, int g) {
    tqElementGroup* pGroup = &pWorld->pElementGroups[g];
    size_t iBytes = sizeof(tqVisVertex) * (size_t)pGroup->nVisVerts;
    if (r->iBytes + iBytes > kVisBlockBytes) CloseVisRun(r);
    pGroup->uiVisVertOffset = (uint32_t)r->iBytes;
    r->iBytes += iBytes;
    r->iEndGroup = g + 1;
}

// The outline boxes of groups, a run of groups per job: the group's own box, jittered by
// picks drawn beforehand in group order (they come from one shared random sequence), then its
// elements' boxes.
const int kGroupsPerOutlineJob = 16;

struct OutlineWork {
    const uint16_t* pusOutline;
    std::vector<unsigned char> jitter;  // 8 per group
};

void OutlineJob(void* pData, int iJob, int) {
    OutlineWork* w = (OutlineWork*)pData;
    int iEnd = std::min(pWorld->nElementGroups, (iJob + 1) * kGroupsPerOutlineJob);
    for (int g = iJob * kGroupsPerOutlineJob; g < iEnd; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        int nBoxes = pGroup->nVisVerts / 8;
        PutJitteredCorners(pGroup->vCenter, pGroup->vHalf, g + 1, &w->jitter[8 * (size_t)g], pGroup->pVisVerts);
        for (int k = 1; k < nBoxes; k++) {
            if (k - 1 + kPrefetchAhead < nBoxes - 1) {
                const tqElement* pAhead = pGroup->ppElements[k - 1 + kPrefetchAhead];
                __builtin_prefetch(pAhead->vCenter);
                __builtin_prefetch(pAhead->vHalf + 2);
            }
            const tqElement* e = pGroup->ppElements[k - 1];
            PutCorners(e->vCenter, e->vHalf, g + 1, &pGroup->pVisVerts[8 * k]);
        }
        memcpy(pGroup->pusVisIndices, w->pusOutline, sizeof(uint16_t) * (size_t)pGroup->nVisIndices);
    }
}
}  // namespace

// Shifting makes the result independent of the machine's byte order. For 300 the bytes are 44, 1,
// 0, 0, since 300 = 1 * 256 + 44.
void tqVis_IdColor(unsigned int uiValue, unsigned char aucOut[4]) {
    for (int i = 0; i < 4; i++) aucOut[i] = (unsigned char)(uiValue >> (8 * i));
}

int tqWorld_CreateVisibilityArrays() {
    const char* const kName = "tqWorld_CreateVisibilityArrays";
    int nAllIndices = 0;
    const tqElementGroup* pLargest = nullptr;
    int bUseVbo = pWorld->bUseVbo && pWorld->bHasSteps && pWorld->steps.pfnCreateBuffer;
    // Every group's indices are the start of one sequence: it is laid out once, as long as the
    // largest group needs, and each group copies its part.
    int nMostBoxes = 1;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        nMostBoxes = std::max(nMostBoxes, std::min(pWorld->pElementGroups[g].nElements + 1, kMaxBoxes));
    }
    std::vector<uint16_t> outline(30 * (size_t)nMostBoxes);
    for (int k = 0; k < nMostBoxes; k++) {
        for (int i = 0; i < 30; i++) outline[30 * (size_t)k + i] = (uint16_t)(kOutline[i] + 8 * k);
    }
    size_t nAllVerts = 0, nAllBoxIndices = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        int nBoxes = pGroup->nElements + 1;
        if (nBoxes > kMaxBoxes) nBoxes = kMaxBoxes;
        pGroup->nVisVerts = 8 * nBoxes;
        pGroup->nVisIndices = 30 * nBoxes;
        pGroup->nVisIndicesPerBox = 30;
        nAllVerts += (size_t)pGroup->nVisVerts;
        nAllBoxIndices += (size_t)pGroup->nVisIndices;
    }
    if (pWorld->nElementGroups) {
        // Every corner and index is written on the pool; a model's freed memory comes back for
        // the next load, where clearing it first would be a pass of its own.
        pWorld->pGroupVisVerts =
            (tqVisVertex*)tqMem_AllocUncleared(sizeof(tqVisVertex) * nAllVerts, "pElementGroup->pVisVerts");
        if (!pWorld->pGroupVisVerts) {
            tqCore_LogError(kName, "!malloc : pElementGroup->pVisVerts\n");
            return 0;
        }
        pWorld->pusGroupVisIndices =
            (uint16_t*)tqMem_AllocUncleared(sizeof(uint16_t) * nAllBoxIndices, "pElementGroup->pusVisIndices");
        if (!pWorld->pusGroupVisIndices) {
            tqCore_LogError(kName, "!malloc : pElementGroup->pusVisIndices\n");
            return 0;
        }
    }
    size_t iVert = 0, iIndex = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        pGroup->pVisVerts = pWorld->pGroupVisVerts + iVert;
        pGroup->pusVisIndices = pWorld->pusGroupVisIndices + iIndex;
        iVert += (size_t)pGroup->nVisVerts;
        iIndex += (size_t)pGroup->nVisIndices;
    }
    OutlineWork work;
    work.pusOutline = outline.data();
    work.jitter.resize(8 * (size_t)pWorld->nElementGroups);
    for (size_t i = 0; i < work.jitter.size(); i++) work.jitter[i] = (unsigned char)(rand() % 9);
    tqThreads_Run((pWorld->nElementGroups + kGroupsPerOutlineJob - 1) / kGroupsPerOutlineJob, OutlineJob, &work);
    VisRun run = {};
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        if (bUseVbo) AddToVisRun(&run, g);
        nAllIndices += pWorld->pElementGroups[g].nVisIndices;
    }
    if (bUseVbo) CloseVisRun(&run);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (pGroup->hVboVisVerts && (!pLargest || pGroup->nVisIndices > pLargest->nVisIndices)) pLargest = pGroup;
    }
    // Every group's indices are the start of the largest group's, so one buffer of those
    // serves all groups in buffer objects; without it they draw from memory, as a group whose
    // own index buffer was refused did.
    if (pLargest) {
        pWorld->hVboVisSharedIndices =
            pWorld->steps.pfnCreateBuffer("pusVisIndices", 1, pLargest->nVisIndices * 2, pLargest->pusVisIndices);
        for (int g = 0; g < pWorld->nElementGroups; g++) {
            tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            if (!pGroup->hVboVisVerts) continue;
            if (pWorld->hVboVisSharedIndices) {
                pGroup->hVboVisIndices = pWorld->hVboVisSharedIndices;
            } else {
                if (pGroup->bOwnsVisVerts) pWorld->steps.pfnFreeBuffer(pGroup->hVboVisVerts);
                pGroup->hVboVisVerts = 0;
                pGroup->uiVisVertOffset = 0;
                pGroup->bOwnsVisVerts = 0;
            }
        }
    }
    tqCore_Log(kName, "Number of vis indices = %d\n", nAllIndices);
    return 1;
}

int tqWorld_CreateVisibilityOccluders() {
    const char* const kName = "tqWorld_CreateVisibilityOccluders";
    // Each thread welds its groups' vertices in a part of its own of the temp buffer, as large
    // as a group may need.
    OccluderWork work;
    size_t iScratchBytes = (size_t)tqThreads_Count() * (kMaxOccluderVerts + 1) * sizeof(tqOccluderVertex);
    static_assert((size_t)kMaxThreads * (kMaxOccluderVerts + 1) * sizeof(tqOccluderVertex) <= TQ_TEMP_BUFFER_SIZE,
                  "every thread's weld fits the temp buffer");
    work.pScratch = (tqOccluderVertex*)tqMem_GetTempBuffer((int)iScratchBytes, 0);
    if (!work.pScratch) {
        tqCore_Log(kName, "!tqMem_GetTempBuffer : pDstVerts\n");
        return 0;
    }
    work.results.assign((size_t)pWorld->nElementGroups, OccluderResult{nullptr, 0});
    tqThreads_Run((pWorld->nElementGroups + kGroupsPerOccluderJob - 1) / kGroupsPerOccluderJob, OccluderJob, &work);
    int64_t nAllIndices = 0, nAllVerts = 0, nReused = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const OccluderResult& r = work.results[(size_t)g];
        if (r.pstrFailed) {
            tqCore_LogError(kName, "%s", r.pstrFailed);
            return 0;
        }
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        nAllIndices += pGroup->nOccluderIndices;
        nAllVerts += pGroup->nOccluderVerts;
        nReused += r.nReused;
    }
    char szTriangles[32], szVerts[32], szReused[32];
    tqCore_GroupDigits((int)(nAllIndices / 3), szTriangles);
    tqCore_GroupDigits((int)nAllVerts, szVerts);
    tqCore_GroupDigits((int)nReused, szReused);
    tqCore_Log(kName, "Total number of occluder triangles = %s\n", szTriangles);
    tqCore_Log(kName, "Total number of occluder vertices = %s\n", szVerts);
    tqCore_Log(kName, "Total number of occluder vertices reused = %s\n", szReused);
    return 1;
}
