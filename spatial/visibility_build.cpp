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
const int kMaxBoxes = 65536 / 8;
const int kMaxOccluderVerts = 65536;

void PutJitteredCorners(const float* vCenter, const float* vHalf, int iId, tqVisVertex* pOut) {
    for (int k = 0; k < 8; k++) {
        tqCore_BoxCorner(vCenter, vHalf, k, pOut[k].vPos);
        const float* d = kJitter[rand() % 9];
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

int IsOccluderMesh(const tqMesh* m) {
    if (m->bVertexLit || !m->pSurfaces) return 0;
    if (m->iMaterial < 0 || m->iMaterial >= pWorld->nMaterials) return 0;
    return pWorld->pMaterials[m->iMaterial].bIsTransparent == 0;
}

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

// Every group's occluder index count and vertex total over all its elements. The elements
// are read in file order, the order their meshes lie in memory: in group order each element
// and mesh would begin with a wait on memory, and most groups turn out to have no occluders.
// Group order is kept when an element is not in exactly one group, or without the scratch.
void CountGroupTotals(int* pnIndices, int64_t* piVerts) {
    int nGroups = pWorld->nElementGroups, nElements = pWorld->nElements;
    int* piGroupOf = nElements ? (int*)tqMem_Alloc(sizeof(int) * (size_t)nElements, "piGroupOfElement") : nullptr;
    int bFileOrder = piGroupOf != nullptr;
    for (int g = 0; g < nGroups && bFileOrder; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int i = 0; i < pGroup->nElements; i++) {
            ptrdiff_t iElement = pGroup->ppElements[i] - pWorld->pElements;
            if (iElement < 0 || iElement >= nElements || piGroupOf[iElement] != 0) {
                bFileOrder = 0;
                break;
            }
            piGroupOf[iElement] = g + 1;
        }
    }
    memset(pnIndices, 0, sizeof(int) * (size_t)nGroups);
    memset(piVerts, 0, sizeof(int64_t) * (size_t)nGroups);
    if (bFileOrder) {
        for (int i = 0; i < nElements; i++) {
            if (!piGroupOf[i]) continue;
            const tqElement* e = &pWorld->pElements[i];
            pnIndices[piGroupOf[i] - 1] += ElementOccluderIndices(e);
            piVerts[piGroupOf[i] - 1] += e->nVerts;
        }
    } else {
        for (int g = 0; g < nGroups; g++) {
            const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            for (int i = 0; i < pGroup->nElements; i++) {
                pnIndices[g] += ElementOccluderIndices(pGroup->ppElements[i]);
                piVerts[g] += pGroup->ppElements[i]->nVerts;
            }
        }
    }
    if (piGroupOf) tqMem_Free(piGroupOf);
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

// Outline vertices bound for buffer objects are staged group after group in the temp buffer,
// and a run of groups moves into one vertex buffer when the block is full: one buffer object
// per group was most of the driver's work here. A block always takes one group, the largest
// of which fills it.
const size_t kVisBlockBytes = (size_t)kMaxBoxes * 8 * sizeof(tqVisVertex);
static_assert(kVisBlockBytes <= TQ_TEMP_BUFFER_SIZE, "an outline block fits the temp buffer");

struct VisStage {
    unsigned char* pucVerts;
    size_t iBytes;
    int iFirstGroup, iEndGroup;  // the groups staged so far
};

// Gives the staged groups their shared buffer; when the driver refuses it they keep drawing
// from memory.
void CloseVisBlock(VisStage* st) {
    if (st->iFirstGroup == st->iEndGroup) return;
    unsigned int hVerts = pWorld->steps.pfnCreateBuffer("hVboVisVerts", 0, (int)st->iBytes, st->pucVerts);
    for (int g = st->iFirstGroup; g < st->iEndGroup; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        pGroup->hVboVisVerts = hVerts;
        pGroup->bOwnsVisVerts = hVerts && g == st->iFirstGroup;
        if (!hVerts) pGroup->uiVisVertOffset = 0;
    }
    st->iFirstGroup = st->iEndGroup;
    st->iBytes = 0;
}

void StageVisGroup(VisStage* st, int g) {
    tqElementGroup* pGroup = &pWorld->pElementGroups[g];
    size_t iBytes = sizeof(tqVisVertex) * (size_t)pGroup->nVisVerts;
    if (st->iBytes + iBytes > kVisBlockBytes) CloseVisBlock(st);
    memcpy(st->pucVerts + st->iBytes, pGroup->pVisVerts, iBytes);
    pGroup->uiVisVertOffset = (uint32_t)st->iBytes;
    st->iBytes += iBytes;
    st->iEndGroup = g + 1;
}
}  // namespace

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
    VisStage stage = {};
    if (bUseVbo) {
        stage.pucVerts = (unsigned char*)tqMem_GetTempBuffer((int)kVisBlockBytes, 0);
        // Without the scratch every group stays in memory, as when the driver refuses.
        if (!stage.pucVerts) bUseVbo = 0;
    }
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        int nBoxes = pGroup->nElements + 1;
        if (nBoxes > kMaxBoxes) nBoxes = kMaxBoxes;
        pGroup->nVisVerts = 8 * nBoxes;
        pGroup->nVisIndices = 30 * nBoxes;
        pGroup->nVisIndicesPerBox = 30;
        // Every corner and index is written below; a model's freed memory comes back for the
        // next load, where clearing it first would be a pass of its own.
        pGroup->pVisVerts = (tqVisVertex*)tqMem_AllocUncleared(sizeof(tqVisVertex) * (size_t)pGroup->nVisVerts,
                                                               "pElementGroup->pVisVerts");
        if (!pGroup->pVisVerts) {
            tqCore_LogError(kName, "!malloc : pElementGroup->pVisVerts\n");
            return 0;
        }
        pGroup->pusVisIndices = (uint16_t*)tqMem_AllocUncleared(sizeof(uint16_t) * (size_t)pGroup->nVisIndices,
                                                                "pElementGroup->pusVisIndices");
        if (!pGroup->pusVisIndices) {
            tqCore_LogError(kName, "!malloc : pElementGroup->pusVisIndices\n");
            return 0;
        }
        PutJitteredCorners(pGroup->vCenter, pGroup->vHalf, g + 1, pGroup->pVisVerts);
        for (int k = 1; k < nBoxes; k++) {
            if (k - 1 + kPrefetchAhead < nBoxes - 1) {
                const tqElement* pAhead = pGroup->ppElements[k - 1 + kPrefetchAhead];
                __builtin_prefetch(pAhead->vCenter);
                __builtin_prefetch(pAhead->vHalf + 2);
            }
            const tqElement* e = pGroup->ppElements[k - 1];
            PutCorners(e->vCenter, e->vHalf, g + 1, &pGroup->pVisVerts[8 * k]);
        }
        memcpy(pGroup->pusVisIndices, outline.data(), sizeof(uint16_t) * (size_t)pGroup->nVisIndices);
        if (bUseVbo) StageVisGroup(&stage, g);
        nAllIndices += pGroup->nVisIndices;
    }
    if (bUseVbo) CloseVisBlock(&stage);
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
    size_t nGroups = (size_t)pWorld->nElementGroups + 1;
    int* pnGroupIndices = (int*)tqMem_Alloc(sizeof(int) * nGroups, "pnGroupIndices");
    int64_t* piGroupVerts = (int64_t*)tqMem_Alloc(sizeof(int64_t) * nGroups, "piGroupVerts");
    if (!pnGroupIndices || !piGroupVerts) {
        tqCore_LogError(kName, "!malloc : pnGroupIndices\n");
        if (pnGroupIndices) tqMem_Free(pnGroupIndices);
        if (piGroupVerts) tqMem_Free(piGroupVerts);
        return 0;
    }
    CountGroupTotals(pnGroupIndices, piGroupVerts);
    int64_t iLargest = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        if (piGroupVerts[g] > iLargest) iLargest = piGroupVerts[g];
    }
    tqMem_Free(piGroupVerts);
    if (iLargest > kMaxOccluderVerts) iLargest = kMaxOccluderVerts;
    tqOccluderVertex* pDstVerts = (tqOccluderVertex*)tqMem_GetTempBuffer(
        (int)((iLargest + 1) * (int64_t)sizeof(tqOccluderVertex)), 1);
    if (!pDstVerts) {
        tqCore_Log(kName, "!tqMem_GetTempBuffer : pDstVerts\n");
        tqMem_Free(pnGroupIndices);
        return 0;
    }
    int iResult = 1;
    int64_t nAllIndices = 0, nAllVerts = 0, nReused = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        int nIndices = pnGroupIndices[g];
        if (nIndices == 0) continue;
        pGroup->pusOccluderIndices =
            (uint16_t*)tqMem_Alloc(sizeof(uint16_t) * (size_t)nIndices, "pElementGroup->pusOccluderIndices");
        if (!pGroup->pusOccluderIndices) {
            tqCore_LogError(kName, "!malloc : pusOccluderIndices\n");
            iResult = 0;
            break;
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
                        nReused += 3 - (nVerts - nBefore);
                    }
                }
            }
        }
        if (nVerts == 0) {
            tqCore_LogError(kName, "!usNumOccluderVerts\n");
            iResult = 0;
            break;
        }
        pGroup->nOccluderIndices = nWritten;
        pGroup->nOccluderVerts = nVerts;
        pGroup->pOccluderVerts = (tqOccluderVertex*)tqMem_Alloc(sizeof(tqOccluderVertex) * (size_t)nVerts,
                                                                "pElementGroup->pOccluderVerts");
        if (!pGroup->pOccluderVerts) {
            tqCore_LogError(kName, "!malloc : pOccluderVerts\n");
            iResult = 0;
            break;
        }
        memcpy(pGroup->pOccluderVerts, pDstVerts, sizeof(tqOccluderVertex) * (size_t)nVerts);
        nAllIndices += nWritten;
        nAllVerts += nVerts;
    }
    tqMem_Free(pnGroupIndices);
    if (!iResult) return 0;
    char szTriangles[32], szVerts[32], szReused[32];
    tqCore_GroupDigits((int)(nAllIndices / 3), szTriangles);
    tqCore_GroupDigits((int)nAllVerts, szVerts);
    tqCore_GroupDigits((int)nReused, szReused);
    tqCore_Log(kName, "Total number of occluder triangles = %s\n", szTriangles);
    tqCore_Log(kName, "Total number of occluder vertices = %s\n", szVerts);
    tqCore_Log(kName, "Total number of occluder vertices reused = %s\n", szReused);
    return 1;
}
