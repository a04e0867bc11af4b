// Render arrays and batches of the element groups.
//
// Every mesh of a group goes to the render array of its material, in group order; an array's
// meshes are then packed into batches whose indices refer to the batch's own vertices. Batches
// bound for buffer objects are staged one after another in the shared temp buffer, and a run of
// them moves into one vertex and one index buffer when the staging block is full: the driver's
// fixed cost per buffer object was half of building the geometry when every batch had two. A
// batch in memory (buffer objects off, or refused by the driver) gets its own arrays.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"

namespace {

const char* const kName = "tqWorld_CreateElementGroupGeometry";

// A block closes before it would pass these sizes, so that the staged data are still in the
// cache when the driver copies them; a block always takes one batch, however large.
const size_t kBlockVertBytes = (size_t)1 << 20;
const size_t kBlockIndexBytes = (size_t)1 << 18;
const size_t kMaxBatchVertBytes = (size_t)TQ_BATCH_MAX_VERTS * sizeof(tqVertex);
const size_t kMaxBatchIndexBytes = (size_t)65535 * 2;  // a first mesh is taken whole

// Staging layout in the temp buffer: the block's vertices, then its indices.
const size_t kStageIndexOffset = std::max(kBlockVertBytes, kMaxBatchVertBytes);
static_assert(kStageIndexOffset + std::max(kBlockIndexBytes, kMaxBatchIndexBytes) <= TQ_TEMP_BUFFER_SIZE,
              "a staging block fits the temp buffer");

// How much of the next mesh's vertices is fetched ahead: a few dozen vertices, about what
// the memory can deliver while one mesh is copied.
const size_t kPrefetchBytes = 1024;

// The staging block: its vertices and indices so far, and the batches they belong to, which
// are given their buffer objects when the block closes.
struct Stage {
    unsigned char* pucVerts;
    unsigned char* pucIndices;
    size_t iVertBytes, iIndexBytes;
    std::vector<tqBatch*> batches;
};

// Per-call scratch: for each material, its use count in the current group, then the number
// of its render array, zero again before the next group; the list of materials the group
// touches; the staging block.
struct GeometryWork {
    int* piPerMaterial = nullptr;
    int* piTouched = nullptr;
    Stage stage = {};
    int bUseVbo = 0;
    int nBatches = 0;
    int nVboBatches = 0;
};

// Copies the meshes from pFirst up to pEnd behind each other, their indices shifted by the
// vertices before them.
// pDst[i] = pSrc[i] + usBase in 16 bits, four at a time in a 64-bit word: the compiler keeps
// the plain loop scalar, as the arrays might overlap, and it is most of the copy's work. The
// top bit of each lane is summed apart so that no carry crosses into the next lane.
void RebaseIndices(uint16_t* pDst, const uint16_t* pSrc, int n, uint16_t usBase) {
    const uint64_t uiHigh = 0x8000800080008000ULL;
    const uint64_t uiBase = 0x0001000100010001ULL * usBase;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t uiSrc;
        memcpy(&uiSrc, pSrc + i, sizeof(uiSrc));
        uint64_t uiSum = ((uiSrc & ~uiHigh) + (uiBase & ~uiHigh)) ^ ((uiSrc ^ uiBase) & uiHigh);
        memcpy(pDst + i, &uiSum, sizeof(uiSum));
    }
    for (; i < n; i++) pDst[i] = (uint16_t)(pSrc[i] + usBase);
}

void FillBatch(tqPointerNode* pFirst, tqPointerNode* pEnd, tqVertex* pVerts, uint16_t* pusIndices) {
    int nVerts = 0, nIndices = 0;
    for (tqPointerNode* pNode = pFirst; pNode != pEnd; pNode = pNode->pNext) {
        const tqMesh* m = (const tqMesh*)pNode->pItem;
        // The next mesh's data are asked for while this one is copied: meshes come in group
        // order, scattered in memory, and each would otherwise begin with a wait on memory.
        if (pNode->pNext && pNode->pNext != pEnd) {
            const tqMesh* pNext = (const tqMesh*)pNode->pNext->pItem;
            const char* pcVerts = (const char*)pNext->pVerts;
            size_t iBytes = std::min((size_t)pNext->nVerts * sizeof(tqVertex), kPrefetchBytes);
            for (size_t i = 0; i < iBytes; i += 64) __builtin_prefetch(pcVerts + i);
            __builtin_prefetch(pNext->pusIndices);
        }
        // A mesh without vertices has no array to copy from.
        if (m->nVerts) memcpy(pVerts + nVerts, m->pVerts, (size_t)m->nVerts * sizeof(tqVertex));
        RebaseIndices(pusIndices + nIndices, m->pusIndices, m->nIndices, (uint16_t)nVerts);
        nVerts += m->nVerts;
        nIndices += m->nIndices;
    }
}

int AllocArrays(tqBatch* pBatch) {
    if (pBatch->nVerts) {
        pBatch->pVerts = (tqVertex*)tqMem_Alloc(sizeof(tqVertex) * pBatch->nVerts, "pBatch->pVerts");
        if (!pBatch->pVerts) {
            tqCore_LogError(kName, "!malloc : pBatch->pVerts\n");
            return 0;
        }
    }
    if (pBatch->nIndices) {
        pBatch->pusIndices = (uint16_t*)tqMem_Alloc(2u * pBatch->nIndices, "pBatch->pusIndices");
        if (!pBatch->pusIndices) {
            tqCore_LogError(kName, "!malloc : pBatch->pusIndices\n");
            return 0;
        }
    }
    return 1;
}

// Moves the staged block into one vertex and one index buffer shared by its batches; when the
// driver refuses either, each batch gets memory arrays with its part of the block instead.
int CloseBlock(GeometryWork* w) {
    Stage* st = &w->stage;
    if (st->batches.empty()) return 1;
    unsigned int hVerts =
        pWorld->steps.pfnCreateBuffer("pBatch->hVboVerts", 0, (int)st->iVertBytes, st->pucVerts);
    unsigned int hIndices = 0;
    if (hVerts) {
        hIndices = pWorld->steps.pfnCreateBuffer("pBatch->hVboIndices", 1, (int)st->iIndexBytes, st->pucIndices);
        if (!hIndices) {
            pWorld->steps.pfnFreeBuffer(hVerts);
            hVerts = 0;
        }
    }
    int iResult = 1;
    for (size_t i = 0; i < st->batches.size(); i++) {
        tqBatch* pBatch = st->batches[i];
        if (hVerts) {
            pBatch->hVboVerts = hVerts;
            pBatch->hVboIndices = hIndices;
            pBatch->bOwnsBuffers = i == 0;
            w->nVboBatches++;
            continue;
        }
        if (!iResult || !AllocArrays(pBatch)) {
            iResult = 0;
            continue;
        }
        memcpy(pBatch->pVerts, st->pucVerts + pBatch->uiVboVertOffset, sizeof(tqVertex) * (size_t)pBatch->nVerts);
        if (pBatch->nIndices) {
            memcpy(pBatch->pusIndices, st->pucIndices + pBatch->uiVboIndexOffset, 2u * (size_t)pBatch->nIndices);
        }
        pBatch->uiVboVertOffset = pBatch->uiVboIndexOffset = 0;
    }
    st->batches.clear();
    st->iVertBytes = st->iIndexBytes = 0;
    return iResult;
}

// The batch of the meshes from pFirst up to pEnd: staged for buffer objects, or written
// straight into its memory arrays when buffer objects are off.
int MakeBatch(GeometryWork* w, tqRenderArray* pArray, tqPointerNode* pFirst, tqPointerNode* pEnd, int nVerts,
              int nIndices) {
    tqBatch* pBatch = (tqBatch*)tqMem_Alloc(sizeof(tqBatch), "pBatch");
    if (!pBatch) {
        tqCore_LogError(kName, "!malloc : pBatch\n");
        return 0;
    }
    if (tqList_AddPointer(pArray->pBatchList, pBatch) < 0) {
        tqMem_Free(pBatch);
        tqCore_LogError(kName, "!tqList_AddPointer : pBatch\n");
        return 0;
    }
    pBatch->nVerts = (uint16_t)nVerts;
    pBatch->nIndices = (uint16_t)nIndices;
    w->nBatches++;
    if (w->bUseVbo && nVerts) {
        Stage* st = &w->stage;
        size_t iVertBytes = (size_t)nVerts * sizeof(tqVertex), iIndexBytes = 2u * (size_t)nIndices;
        if (!st->batches.empty() &&
            (st->iVertBytes + iVertBytes > kBlockVertBytes || st->iIndexBytes + iIndexBytes > kBlockIndexBytes)) {
            if (!CloseBlock(w)) return 0;
        }
        FillBatch(pFirst, pEnd, (tqVertex*)(st->pucVerts + st->iVertBytes), (uint16_t*)(st->pucIndices + st->iIndexBytes));
        pBatch->uiVboVertOffset = (uint32_t)st->iVertBytes;
        pBatch->uiVboIndexOffset = (uint32_t)st->iIndexBytes;
        st->iVertBytes += iVertBytes;
        st->iIndexBytes += iIndexBytes;
        st->batches.push_back(pBatch);
        return 1;
    }
    if (!AllocArrays(pBatch)) return 0;
    if (nVerts) FillBatch(pFirst, pEnd, pBatch->pVerts, pBatch->pusIndices);
    return 1;
}

int BuildBatches(GeometryWork* w, tqRenderArray* pArray) {
    pArray->pBatchList = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pRenderArray->pBatchList");
    if (!pArray->pBatchList) {
        tqCore_LogError(kName, "!malloc : pBatchList\n");
        return 0;
    }
    tqPointerNode* pFirst = pArray->pMeshListBatch->pFirst;
    int nVerts = 0, nIndices = 0;
    for (tqPointerNode* pNode = pFirst; pNode; pNode = pNode->pNext) {
        const tqMesh* m = (const tqMesh*)pNode->pItem;
        // A batch's first mesh is always taken; later ones close the batch before the index
        // count reaches the bound, or before the 16-bit indices run out of vertices.
        if (pNode != pFirst &&
            (nIndices + m->nIndices >= TQ_BATCH_MAX_INDICES || nVerts + m->nVerts > TQ_BATCH_MAX_VERTS)) {
            if (!MakeBatch(w, pArray, pFirst, pNode, nVerts, nIndices)) return 0;
            pFirst = pNode;
            nVerts = nIndices = 0;
        }
        nVerts += m->nVerts;
        nIndices += m->nIndices;
    }
    return MakeBatch(w, pArray, pFirst, nullptr, nVerts, nIndices);
}

// One render array per material the group uses, in ascending material order.
int BuildRenderArrays(GeometryWork* w, int iGroup, tqElementGroup* g) {
    int nTouched = 0;
    for (int i = 0; i < g->nElements; i++) {
        const tqElement* e = g->ppElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            int iMaterial = e->pMeshes[j].iMaterial;
            if (w->piPerMaterial[iMaterial]++ == 0) w->piTouched[nTouched++] = iMaterial;
        }
    }
    if (nTouched == 0) {
        tqCore_LogError(kName, "Element group %d has zero materials\n", iGroup);
        return 0;
    }
    std::sort(w->piTouched, w->piTouched + nTouched);
    for (int k = 0; k < nTouched; k++) w->piPerMaterial[w->piTouched[k]] = 0;
    g->pRenderArrays =
        (tqRenderArray*)tqMem_Alloc(sizeof(tqRenderArray) * (size_t)nTouched, "pElementGroup->pRenderArrays");
    if (!g->pRenderArrays) {
        tqCore_LogError(kName, "!malloc : pRenderArrays\n");
        return 0;
    }
    g->nRenderArrays = nTouched;
    for (int k = 0; k < nTouched; k++) g->pRenderArrays[k].iMaterial = w->piTouched[k];
    return 1;
}

// Each render array's meshes in group order, then its batches. The group's meshes were just
// walked for the lists, so the batches read them from the cache.
int BuildGroupGeometry(GeometryWork* w, tqElementGroup* g) {
    for (int k = 0; k < g->nRenderArrays; k++) {
        g->pRenderArrays[k].pElementGroup = g;
        w->piPerMaterial[g->pRenderArrays[k].iMaterial] = k;
    }
    for (int i = 0; i < g->nElements; i++) {
        tqElement* e = g->ppElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            tqRenderArray* pArray = &g->pRenderArrays[w->piPerMaterial[e->pMeshes[j].iMaterial]];
            if (!pArray->pMeshListBatch) {
                pArray->pMeshListBatch =
                    (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pRenderArray->pMeshListBatch");
                if (!pArray->pMeshListBatch) {
                    tqCore_LogError(kName, "!malloc : pRenderArray->pMeshListBatch\n");
                    return 0;
                }
            }
            if (tqList_AddPointer(pArray->pMeshListBatch, &e->pMeshes[j]) < 0) {
                tqCore_LogError(kName, "!tqList_AddPointer\n");
                return 0;
            }
        }
    }
    for (int k = 0; k < g->nRenderArrays; k++) {
        if (g->pRenderArrays[k].pMeshListBatch && !BuildBatches(w, &g->pRenderArrays[k])) return 0;
    }
    return 1;
}

}  // namespace

int tqWorld_CreateElementGroupGeometry(int bUseVbo) {
    if (!pWorld) return 0;
    tqCore_Log(kName, "Creating material and render arrays\n");
    tqCore_Log(kName, "Vbo is %s\n", bUseVbo ? "enabled" : "disabled");
    GeometryWork w;
    // Without buffer objects on the driver's side the batches stay in memory.
    w.bUseVbo = bUseVbo && pWorld->bHasSteps && pWorld->steps.pfnCreateBuffer;
    size_t nMaterials = (size_t)(pWorld->nMaterials ? pWorld->nMaterials : 1);
    w.piPerMaterial = (int*)tqMem_Alloc(sizeof(int) * nMaterials, "piPerMaterial");
    w.piTouched = (int*)tqMem_Alloc(sizeof(int) * nMaterials, "piTouched");
    int iResult = w.piPerMaterial && w.piTouched;
    if (!iResult) tqCore_LogError(kName, "!malloc : piPerMaterial\n");
    if (iResult) {
        tqCore_Log(kName, "Copying data to render arrays\n");
        unsigned char* pucStage = (unsigned char*)tqMem_GetTempBuffer(0, 0);
        if (!pucStage) {
            tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
            iResult = 0;
        } else {
            w.stage.pucVerts = pucStage;
            w.stage.pucIndices = pucStage + kStageIndexOffset;
        }
    }
    // A group's arrays are counted and filled in one go: the count brings the group's
    // scattered meshes into the cache, which a separate pass over all groups first would have
    // pushed out again before the lists were made.
    for (int i = 0; i < pWorld->nElementGroups && iResult; i++) {
        tqElementGroup* g = &pWorld->pElementGroups[i];
        iResult = BuildRenderArrays(&w, i, g) && BuildGroupGeometry(&w, g);
        // The next group counts its materials from zero.
        for (int k = 0; g->pRenderArrays && k < g->nRenderArrays; k++) {
            w.piPerMaterial[g->pRenderArrays[k].iMaterial] = 0;
        }
    }
    if (iResult) iResult = CloseBlock(&w);
    if (w.piPerMaterial) tqMem_Free(w.piPerMaterial);
    if (w.piTouched) tqMem_Free(w.piTouched);
    if (iResult) {
        tqCore_Log(kName, "Number of batches = %d (%d in buffer objects)\n", w.nBatches, w.nVboBatches);
    }
    return iResult;
}
