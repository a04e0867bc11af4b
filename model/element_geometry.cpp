// Render arrays and batches of the element groups.
//
// Every mesh of a group goes to the render array of its material, in group order; an array's
// meshes are then packed into batches whose indices refer to the batch's own vertices. Batches
// bound for buffer objects are staged one after another in the shared temp buffer, and a run of
// them moves into one vertex and one index buffer when the staging block would be full: the
// driver's fixed cost per buffer object was half of building the geometry when every batch had
// two. A batch in memory (buffer objects off, or refused by the driver) gets its own arrays.
//
// The groups are counted and laid out on the worker pool, the arrays, lists and batch records
// of all groups in one block and the lists' nodes in another (one block per list and per batch
// was a good part of the work); the caller then decides every batch's block and offsets in
// build order, the pool copies the meshes into the batches, most of the work, and the caller
// hands each block to the driver as soon as its copies are done. Where the driver maps its
// buffers, the pool copies into a block's two buffers directly and the caller only unmaps them:
// staging the block and handing it over cost a second copy, and the driver cleared each buffer
// before copying into it. What fails is logged where the one-group-at-a-time order would have
// met it.

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"
#include "platform/threads.h"

namespace {

const char* const kName = "tqWorld_CreateElementGroupGeometry";

// A block closes before it would pass these sizes, so that the staged data are still in the
// cache when the driver copies them; a block always takes one batch, however large.
const size_t kBlockVertBytes = (size_t)1 << 20;
const size_t kBlockIndexBytes = (size_t)1 << 18;
const size_t kMaxBatchVertBytes = (size_t)TQ_BATCH_MAX_VERTS * sizeof(tqVertex);
const size_t kMaxBatchIndexBytes = (size_t)65535 * 2;  // a first mesh is taken whole
static_assert(std::max(kBlockVertBytes, kMaxBatchVertBytes) + std::max(kBlockIndexBytes, kMaxBatchIndexBytes) <=
                  TQ_TEMP_BUFFER_SIZE,
              "a staging block fits the temp buffer");

// How much of the next mesh's vertices is fetched ahead: a few dozen vertices, about what
// the memory can deliver while one mesh is copied.
const size_t kPrefetchBytes = 1024;

// The vertices one copying job takes at most (a job never spans two blocks, and takes at
// least one batch): small enough that the jobs of a few blocks keep every thread busy.
const size_t kJobVertBytes = (size_t)1 << 18;

// A batch whose meshes are still to be copied: from pFirst up to pEnd of its array's list.
struct Fill {
    tqBatch* pBatch;
    tqPointerNode* pFirst;
    tqPointerNode* pEnd;
};

// A staging block: its sizes, its batches' copies (fills iFirstFill..iEndFill-1, which are
// also its batches), and once its round is laid out, where it is written: staged, or in its
// buffers hVerts and hIndices mapped for writing (0 while staged).
struct Block {
    size_t iVertBytes, iIndexBytes;
    int iFirstFill, iEndFill;
    unsigned char* pucVerts;
    unsigned char* pucIndices;
    unsigned int hVerts, hIndices;
};

// One copying job: fills iFirstFill..iEndFill-1, all in block iBlock (-1: into the batches'
// own arrays).
struct Job {
    int iFirstFill, iEndFill;
    int iBlock;
};

// Per-array counts of a group while its layout is worked out.
struct ArrayCount {
    int nMeshes, nBatches;
    int nVerts, nIndices;  // of the batch being counted
    int iNode;             // where the array's next mesh node goes
};

// A thread's scratch for laying out groups: for each material, its use count in the current
// group, then the number of its render array, zero again before the next group; the materials
// the group touches and their arrays' counts.
struct LayoutScratch {
    std::vector<int> perMaterial, touched;
    std::vector<ArrayCount> counts;
};

// A group's share of the model's blocks: its arrays, batches and list nodes, and where they go.
struct GroupLayout {
    int nArrays, nBatches, nNodes;
    size_t iByteOffset;
    int iFirstBatch, iFirstNode;
};

// Per-call scratch: the layout of every group and its threads' scratch; every batch of the
// model in build order with its meshes; the copies and blocks laid out so far (the last block
// is open); the first failure.
struct GeometryWork {
    int bUseVbo = 0;
    int nBatches = 0;
    int nVboBatches = 0;
    std::vector<LayoutScratch> scratch;
    std::vector<GroupLayout> layouts;
    int nGroups = 0;  // the groups laid out: those before the first without materials
    std::vector<Fill> batches;
    std::vector<Fill> fills;
    std::vector<Block> blocks;
    std::vector<Job> jobs;
    // A failure while laying out is logged once the blocks closed before it are handed to the
    // driver, as the lay-out and the hand-over used to go together.
    char szError[160] = {0};
    int nBlocksBeforeError = -1;
};

void Fail(GeometryWork* w, const char* pstrFormat, ...) {
    va_list args;
    va_start(args, pstrFormat);
    vsnprintf(w->szError, sizeof(w->szError), pstrFormat, args);
    va_end(args);
    w->nBlocksBeforeError = (int)w->blocks.size() - 1;
}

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

// Copies the meshes from pFirst up to pEnd behind each other, their indices shifted by the
// vertices before them.
void FillBatch(const tqPointerNode* pFirst, const tqPointerNode* pEnd, tqVertex* pVerts, uint16_t* pusIndices) {
    int nVerts = 0, nIndices = 0;
    for (const tqPointerNode* pNode = pFirst; pNode != pEnd; pNode = pNode->pNext) {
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
        if (!pBatch->pVerts) return 0;
    }
    if (pBatch->nIndices) {
        pBatch->pusIndices = (uint16_t*)tqMem_Alloc(2u * pBatch->nIndices, "pBatch->pusIndices");
        if (!pBatch->pusIndices) return 0;
    }
    return 1;
}

const char* AllocArraysError(const tqBatch* pBatch) {
    return pBatch->nVerts && !pBatch->pVerts ? "!malloc : pBatch->pVerts\n" : "!malloc : pBatch->pusIndices\n";
}

// The block's batches share its two buffers; the first one owns them.
void ShareBuffers(GeometryWork* w, const Block* b, unsigned int hVerts, unsigned int hIndices) {
    for (int f = b->iFirstFill; f < b->iEndFill; f++) {
        tqBatch* pBatch = w->fills[(size_t)f].pBatch;
        pBatch->hVboVerts = hVerts;
        pBatch->hVboIndices = hIndices;
        pBatch->bOwnsBuffers = f == b->iFirstFill;
        w->nVboBatches++;
    }
}

// Maps the block's two buffers for the copies. Returns 0, leaving no buffer behind, when the
// driver cannot: the block is then staged.
int MapBlock(Block* b) {
    if (!pWorld->steps.pfnCreateWrittenBuffer || !pWorld->steps.pfnFinishWrittenBuffer) return 0;
    void* pVerts = nullptr;
    void* pIndices = nullptr;
    unsigned int hVerts = pWorld->steps.pfnCreateWrittenBuffer(0, (int)b->iVertBytes, &pVerts);
    if (!hVerts) return 0;
    unsigned int hIndices = pWorld->steps.pfnCreateWrittenBuffer(1, (int)b->iIndexBytes, &pIndices);
    if (!hIndices) {
        pWorld->steps.pfnFreeBuffer(hVerts);
        return 0;
    }
    b->hVerts = hVerts;
    b->hIndices = hIndices;
    b->pucVerts = (unsigned char*)pVerts;
    b->pucIndices = (unsigned char*)pIndices;
    return 1;
}

void FreeMappedBlock(Block* b) {
    pWorld->steps.pfnFreeBuffer(b->hVerts);
    pWorld->steps.pfnFreeBuffer(b->hIndices);
    b->hVerts = b->hIndices = 0;
}

// Unmaps a written block's buffers for its batches. When the driver lost either one's bytes,
// the buffers go and each batch gets memory arrays copied again from its meshes, as for a
// refused staged block.
int CloseWrittenBlock(GeometryWork* w, Block* b) {
    // Both are unmapped, whatever the first one gives; a buffer of no bytes was never mapped.
    int bKept = pWorld->steps.pfnFinishWrittenBuffer(b->hVerts, 0);
    if (b->iIndexBytes && !pWorld->steps.pfnFinishWrittenBuffer(b->hIndices, 1)) bKept = 0;
    if (bKept) {
        ShareBuffers(w, b, b->hVerts, b->hIndices);
        return 1;
    }
    FreeMappedBlock(b);
    int iResult = 1;
    for (int f = b->iFirstFill; f < b->iEndFill && iResult; f++) {
        const Fill& fill = w->fills[(size_t)f];
        tqBatch* pBatch = fill.pBatch;
        if (!AllocArrays(pBatch)) {
            tqCore_LogError(kName, "%s", AllocArraysError(pBatch));
            iResult = 0;
            continue;
        }
        FillBatch(fill.pFirst, fill.pEnd, pBatch->pVerts, pBatch->pusIndices);
        pBatch->uiVboVertOffset = pBatch->uiVboIndexOffset = 0;
    }
    return iResult;
}

// Moves a staged block into one vertex and one index buffer shared by its batches; when the
// driver refuses either, each batch gets memory arrays with its part of the block instead.
int CloseBlock(GeometryWork* w, Block* b) {
    if (b->iFirstFill == b->iEndFill) return 1;
    if (b->hVerts) return CloseWrittenBlock(w, b);
    unsigned int hVerts = pWorld->steps.pfnCreateBuffer("pBatch->hVboVerts", 0, (int)b->iVertBytes, b->pucVerts);
    unsigned int hIndices = 0;
    if (hVerts) {
        hIndices = pWorld->steps.pfnCreateBuffer("pBatch->hVboIndices", 1, (int)b->iIndexBytes, b->pucIndices);
        if (!hIndices) {
            pWorld->steps.pfnFreeBuffer(hVerts);
            hVerts = 0;
        }
    }
    if (hVerts) {
        ShareBuffers(w, b, hVerts, hIndices);
        return 1;
    }
    int iResult = 1;
    for (int f = b->iFirstFill; f < b->iEndFill; f++) {
        tqBatch* pBatch = w->fills[(size_t)f].pBatch;
        if (!iResult) continue;
        if (!AllocArrays(pBatch)) {
            tqCore_LogError(kName, "%s", AllocArraysError(pBatch));
            iResult = 0;
            continue;
        }
        memcpy(pBatch->pVerts, b->pucVerts + pBatch->uiVboVertOffset, sizeof(tqVertex) * (size_t)pBatch->nVerts);
        if (pBatch->nIndices) {
            memcpy(pBatch->pusIndices, b->pucIndices + pBatch->uiVboIndexOffset, 2u * (size_t)pBatch->nIndices);
        }
        pBatch->uiVboVertOffset = pBatch->uiVboIndexOffset = 0;
    }
    return iResult;
}

// The batch of the meshes from pFirst up to pEnd: given its place in the open staging block
// for buffer objects, or its memory arrays when buffer objects are off; its copy comes later.
int MakeBatch(GeometryWork* w, tqBatch* pBatch, tqPointerNode* pFirst, tqPointerNode* pEnd, int nVerts,
              int nIndices) {
    pBatch->nVerts = (uint16_t)nVerts;
    pBatch->nIndices = (uint16_t)nIndices;
    w->nBatches++;
    if (w->bUseVbo && nVerts) {
        size_t iVertBytes = (size_t)nVerts * sizeof(tqVertex), iIndexBytes = 2u * (size_t)nIndices;
        Block* b = &w->blocks.back();
        if (b->iFirstFill != b->iEndFill &&
            (b->iVertBytes + iVertBytes > kBlockVertBytes || b->iIndexBytes + iIndexBytes > kBlockIndexBytes)) {
            w->blocks.push_back({0, 0, (int)w->fills.size(), (int)w->fills.size(), nullptr, nullptr, 0, 0});
            b = &w->blocks.back();
        }
        pBatch->uiVboVertOffset = (uint32_t)b->iVertBytes;
        pBatch->uiVboIndexOffset = (uint32_t)b->iIndexBytes;
        b->iVertBytes += iVertBytes;
        b->iIndexBytes += iIndexBytes;
        b->iEndFill++;
        w->fills.push_back({pBatch, pFirst, pEnd});
        return 1;
    }
    if (!AllocArrays(pBatch)) {
        Fail(w, "%s", AllocArraysError(pBatch));
        return 0;
    }
    if (nVerts) w->fills.push_back({pBatch, pFirst, pEnd});
    return 1;
}

// A batch's first mesh is always taken; later ones close the batch before the index count
// reaches the bound, or before the 16-bit indices run out of vertices.
inline int ClosesBatch(int nVerts, int nIndices, const tqMesh* m) {
    return nIndices + m->nIndices >= TQ_BATCH_MAX_INDICES || nVerts + m->nVerts > TQ_BATCH_MAX_VERTS;
}

// The array's batches: their records and list nodes from the next ones given, and their meshes
// into the model's batch list from pFill on.
void BuildBatches(tqRenderArray* pArray, tqBatch** ppNextBatch, tqPointerNode** ppNextNode, Fill** ppFill) {
    tqPointerList* pList = pArray->pBatchList;
    tqPointerNode* pFirst = pArray->pMeshListBatch->pFirst;
    int nVerts = 0, nIndices = 0;
    for (tqPointerNode* pNode = pFirst;; pNode = pNode->pNext) {
        const tqMesh* m = pNode ? (const tqMesh*)pNode->pItem : nullptr;
        if (pNode && (pNode == pFirst || !ClosesBatch(nVerts, nIndices, m))) {
            nVerts += m->nVerts;
            nIndices += m->nIndices;
            continue;
        }
        tqBatch* pBatch = (*ppNextBatch)++;
        tqPointerNode* pBatchNode = (*ppNextNode)++;
        pBatchNode->pItem = pBatch;
        if (pList->pLast) pList->pLast->pNext = pBatchNode;
        else pList->pFirst = pBatchNode;
        pList->iLastIndex = pList->pLast ? pList->iLastIndex + 1 : 0;
        pList->pLast = pBatchNode;
        pBatch->nVerts = (uint16_t)nVerts;
        pBatch->nIndices = (uint16_t)nIndices;
        *(*ppFill)++ = {pBatch, pFirst, pNode};
        if (!pNode) return;
        pFirst = pNode;
        nVerts = m->nVerts;
        nIndices = m->nIndices;
    }
}

// The group's materials in ascending order and its arrays' mesh and batch counts (the rule of
// BuildBatches, run on every array at once); 0 when it has no mesh. The scratch's per-material
// entries then hold the array numbers, until ResetCounts.
int CountGroup(LayoutScratch* s, const tqElementGroup* g) {
    int* piPerMaterial = s->perMaterial.data();
    int* piTouched = s->touched.data();
    int nTouched = 0;
    for (int i = 0; i < g->nElements; i++) {
        const tqElement* e = g->ppElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            int iMaterial = e->pMeshes[j].iMaterial;
            if (piPerMaterial[iMaterial]++ == 0) piTouched[nTouched++] = iMaterial;
        }
    }
    if (nTouched == 0) return 0;
    std::sort(piTouched, piTouched + nTouched);
    for (int k = 0; k < nTouched; k++) {
        piPerMaterial[piTouched[k]] = k;
        s->counts[(size_t)k] = {0, 0, 0, 0, 0};
    }
    for (int i = 0; i < g->nElements; i++) {
        const tqElement* e = g->ppElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            const tqMesh* m = &e->pMeshes[j];
            ArrayCount* c = &s->counts[(size_t)piPerMaterial[m->iMaterial]];
            if (c->nMeshes && ClosesBatch(c->nVerts, c->nIndices, m)) {
                c->nBatches++;
                c->nVerts = c->nIndices = 0;
            }
            c->nVerts += m->nVerts;
            c->nIndices += m->nIndices;
            c->nMeshes++;
        }
    }
    for (int k = 0; k < nTouched; k++) s->counts[(size_t)k].nBatches++;
    return nTouched;
}

void ResetCounts(LayoutScratch* s, int nTouched) {
    for (int k = 0; k < nTouched; k++) s->perMaterial[(size_t)s->touched[(size_t)k]] = 0;
}

size_t GroupBytes(const GroupLayout* l) {
    return (sizeof(tqRenderArray) + 2 * sizeof(tqPointerList)) * (size_t)l->nArrays +
           sizeof(tqBatch) * (size_t)l->nBatches;
}

const int kGroupsPerLayoutJob = 16;

void CountJob(void* pData, int iJob, int iThread) {
    GeometryWork* w = (GeometryWork*)pData;
    LayoutScratch* s = &w->scratch[(size_t)iThread];
    int iEnd = std::min(pWorld->nElementGroups, (iJob + 1) * kGroupsPerLayoutJob);
    for (int g = iJob * kGroupsPerLayoutJob; g < iEnd; g++) {
        GroupLayout* l = &w->layouts[(size_t)g];
        l->nArrays = CountGroup(s, &pWorld->pElementGroups[g]);
        l->nBatches = l->nNodes = 0;
        for (int k = 0; k < l->nArrays; k++) {
            l->nBatches += s->counts[(size_t)k].nBatches;
            l->nNodes += s->counts[(size_t)k].nMeshes + s->counts[(size_t)k].nBatches;
        }
        ResetCounts(s, l->nArrays);
    }
}

// One render array per material the group uses, in ascending material order, each with its
// meshes in group order (an array's mesh nodes follow each other, its batch nodes after them)
// and its batches, in the group's part of the model's blocks.
void LayOutGroup(GeometryWork* w, LayoutScratch* s, int iGroup) {
    tqElementGroup* g = &pWorld->pElementGroups[iGroup];
    const GroupLayout* l = &w->layouts[(size_t)iGroup];
    int nTouched = CountGroup(s, g);
    unsigned char* pucPart = pWorld->pucGroupArrays + l->iByteOffset;
    memset(pucPart, 0, GroupBytes(l));
    size_t iArrayBytes = sizeof(tqRenderArray) * (size_t)nTouched;
    size_t iListBytes = sizeof(tqPointerList) * 2 * (size_t)nTouched;
    g->pRenderArrays = (tqRenderArray*)pucPart;
    g->nRenderArrays = nTouched;
    tqPointerList* pLists = (tqPointerList*)(pucPart + iArrayBytes);
    tqBatch* pNextBatch = (tqBatch*)(pucPart + iArrayBytes + iListBytes);
    tqPointerNode* pNodes = pWorld->pGroupListNodes + l->iFirstNode;
    memset(pNodes, 0, sizeof(tqPointerNode) * (size_t)l->nNodes);
    int iNode = 0;
    for (int k = 0; k < nTouched; k++) {
        tqRenderArray* pArray = &g->pRenderArrays[k];
        pArray->iMaterial = s->touched[(size_t)k];
        pArray->pElementGroup = g;
        pArray->pMeshListBatch = &pLists[2 * k];
        pArray->pBatchList = &pLists[2 * k + 1];
        s->counts[(size_t)k].iNode = iNode;
        iNode += s->counts[(size_t)k].nMeshes + s->counts[(size_t)k].nBatches;
    }
    for (int i = 0; i < g->nElements; i++) {
        tqElement* e = g->ppElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            pNodes[s->counts[(size_t)s->perMaterial[(size_t)e->pMeshes[j].iMaterial]].iNode++].pItem = &e->pMeshes[j];
        }
    }
    Fill* pFill = &w->batches[(size_t)l->iFirstBatch];
    for (int k = 0; k < nTouched; k++) {
        const ArrayCount* c = &s->counts[(size_t)k];
        tqPointerNode* pMeshNodes = pNodes + c->iNode - c->nMeshes;
        for (int i = 0; i + 1 < c->nMeshes; i++) pMeshNodes[i].pNext = &pMeshNodes[i + 1];
        tqPointerList* pList = g->pRenderArrays[k].pMeshListBatch;
        pList->pFirst = pMeshNodes;
        pList->pLast = &pMeshNodes[c->nMeshes - 1];
        pList->iLastIndex = c->nMeshes - 1;
        tqPointerNode* pNextNode = pNodes + c->iNode;
        BuildBatches(&g->pRenderArrays[k], &pNextBatch, &pNextNode, &pFill);
    }
    ResetCounts(s, nTouched);
}

void LayOutJob(void* pData, int iJob, int iThread) {
    GeometryWork* w = (GeometryWork*)pData;
    int iEnd = std::min(w->nGroups, (iJob + 1) * kGroupsPerLayoutJob);
    for (int g = iJob * kGroupsPerLayoutJob; g < iEnd; g++) LayOutGroup(w, &w->scratch[(size_t)iThread], g);
}

// Counts the groups, makes the model's two blocks for those before the first without
// materials and lays them out. Returns 0 when a block is refused (the failure is kept).
int LayOutGroups(GeometryWork* w) {
    int nGroups = pWorld->nElementGroups;
    size_t nMaterials = (size_t)(pWorld->nMaterials ? pWorld->nMaterials : 1);
    w->scratch.resize((size_t)tqThreads_Count());
    for (LayoutScratch& s : w->scratch) {
        s.perMaterial.assign(nMaterials, 0);
        s.touched.resize(nMaterials);
        s.counts.resize(nMaterials);
    }
    w->layouts.resize((size_t)nGroups);
    int nJobs = (nGroups + kGroupsPerLayoutJob - 1) / kGroupsPerLayoutJob;
    tqThreads_Run(nJobs, CountJob, w);
    size_t iBytes = 0;
    int nBatches = 0, nNodes = 0;
    for (w->nGroups = 0; w->nGroups < nGroups && w->layouts[(size_t)w->nGroups].nArrays; w->nGroups++) {
        GroupLayout* l = &w->layouts[(size_t)w->nGroups];
        l->iByteOffset = iBytes;
        l->iFirstBatch = nBatches;
        l->iFirstNode = nNodes;
        iBytes += GroupBytes(l);
        nBatches += l->nBatches;
        nNodes += l->nNodes;
    }
    if (w->nGroups == 0) return 1;
    // Every part is cleared by the job that lays it out.
    pWorld->pucGroupArrays = (unsigned char*)tqMem_AllocUncleared(iBytes, "pElementGroup->pRenderArrays");
    if (!pWorld->pucGroupArrays) {
        Fail(w, "!malloc : pRenderArrays\n");
        return 0;
    }
    pWorld->pGroupListNodes = (tqPointerNode*)malloc(sizeof(tqPointerNode) * (size_t)nNodes);
    if (!pWorld->pGroupListNodes) {
        Fail(w, "!malloc : pListNodes\n");
        return 0;
    }
    w->batches.resize((size_t)nBatches);
    tqThreads_Run((w->nGroups + kGroupsPerLayoutJob - 1) / kGroupsPerLayoutJob, LayOutJob, w);
    return 1;
}

// ready[k]: block k's pointers are final. The caller maps a round's blocks while the pool
// already copies into the first ones; a job of a block still being mapped waits for it (jobs
// that run on the caller run only once all are mapped).
struct CopyWork {
    GeometryWork* w;
    std::vector<std::atomic<int>>* pReady;
};

void CopyJob(void* pData, int iJob, int) {
    GeometryWork* w = ((CopyWork*)pData)->w;
    const Job& j = w->jobs[(size_t)iJob];
    const Block* b = j.iBlock >= 0 ? &w->blocks[(size_t)j.iBlock] : nullptr;
    if (b) {
        // The caller maps a block in well under a millisecond; give it the core meanwhile, in
        // case there are fewer cores than threads.
        while (!(*((CopyWork*)pData)->pReady)[(size_t)j.iBlock].load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    for (int f = j.iFirstFill; f < j.iEndFill; f++) {
        const Fill& fill = w->fills[(size_t)f];
        const tqBatch* pBatch = fill.pBatch;
        if (b) {
            FillBatch(fill.pFirst, fill.pEnd, (tqVertex*)(b->pucVerts + pBatch->uiVboVertOffset),
                      (uint16_t*)(b->pucIndices + pBatch->uiVboIndexOffset));
        } else {
            FillBatch(fill.pFirst, fill.pEnd, pBatch->pVerts, pBatch->pusIndices);
        }
    }
}

// Cuts fills iFirst..iEnd-1 into jobs of about kJobVertBytes.
void AddJobs(GeometryWork* w, int iFirst, int iEnd, int iBlock) {
    size_t iBytes = 0;
    int iJobFirst = iFirst;
    for (int f = iFirst; f < iEnd; f++) {
        iBytes += (size_t)w->fills[(size_t)f].pBatch->nVerts * sizeof(tqVertex);
        if (iBytes >= kJobVertBytes || f + 1 == iEnd) {
            w->jobs.push_back({iJobFirst, f + 1, iBlock});
            iJobFirst = f + 1;
            iBytes = 0;
        }
    }
}

// Copies the meshes of blocks 0..nBlocks-1 into their mapped buffers, or staged in the temp
// buffer where the driver maps none, as many blocks at a time as it holds (mapped ones count
// too, which keeps a round's buffers few), and hands each block to the driver once its copies
// are done.
int CopyAndUpload(GeometryWork* w, int nBlocks) {
    unsigned char* pucStage = (unsigned char*)tqMem_GetTempBuffer(0, 0);
    if (!pucStage) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    std::vector<std::atomic<int>> ready((size_t)nBlocks);
    CopyWork copy = {w, &ready};
    for (int iRound = 0; iRound < nBlocks;) {
        int iEnd = iRound;
        size_t iAt = 0;
        w->jobs.clear();
        std::vector<int> lastJob;
        for (; iEnd < nBlocks; iEnd++) {
            Block* b = &w->blocks[(size_t)iEnd];
            size_t iVertBytes = (b->iVertBytes + 15) & ~(size_t)15, iIndexBytes = (b->iIndexBytes + 15) & ~(size_t)15;
            if (iEnd > iRound && iAt + iVertBytes + iIndexBytes > TQ_TEMP_BUFFER_SIZE) break;
            b->pucVerts = pucStage + iAt;
            b->pucIndices = pucStage + iAt + iVertBytes;
            ready[(size_t)iEnd].store(0, std::memory_order_relaxed);
            iAt += iVertBytes + iIndexBytes;
            AddJobs(w, b->iFirstFill, b->iEndFill, iEnd);
            lastJob.push_back((int)w->jobs.size() - 1);
        }
        // A block the driver will not map keeps its staged place.
        auto Ready = [&](int k) {
            Block* b = &w->blocks[(size_t)k];
            if (b->iFirstFill != b->iEndFill) MapBlock(b);
            ready[(size_t)k].store(1, std::memory_order_release);
        };
        Ready(iRound);
        tqThreadsBatch batch;
        tqThreads_Begin(&batch, (int)w->jobs.size(), CopyJob, &copy);
        for (int k = iRound + 1; k < iEnd; k++) Ready(k);
        int iResult = 1;
        int k = iRound;
        for (; k < iEnd && iResult; k++) {
            if (lastJob[(size_t)(k - iRound)] >= 0) tqThreads_WaitFor(&batch, lastJob[(size_t)(k - iRound)]);
            iResult = CloseBlock(w, &w->blocks[(size_t)k]);
        }
        tqThreads_End(&batch);
        if (!iResult) {
            // The round's blocks after the failed one were mapped for nothing.
            for (; k < iEnd; k++) {
                if (w->blocks[(size_t)k].hVerts) FreeMappedBlock(&w->blocks[(size_t)k]);
            }
            return 0;
        }
        iRound = iEnd;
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
    tqCore_Log(kName, "Copying data to render arrays\n");
    // The staging area is only looked at here, so that a missing one fails before the first
    // group; the copies take it.
    if (!tqMem_GetTempBuffer(0, 0)) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    w.blocks.push_back({0, 0, 0, 0, nullptr, nullptr, 0, 0});
    if (LayOutGroups(&w)) {
        // Blocks and memory arrays in build order, as the groups were taken one at a time.
        int bOk = 1;
        for (size_t i = 0; i < w.batches.size() && bOk; i++) {
            const Fill& f = w.batches[i];
            bOk = MakeBatch(&w, f.pBatch, f.pFirst, f.pEnd, f.pBatch->nVerts, f.pBatch->nIndices);
        }
        if (bOk && w.nGroups < pWorld->nElementGroups) {
            Fail(&w, "Element group %d has zero materials\n", w.nGroups);
        }
    }
    // Every block closed before a failure still goes to the driver first, and the failure is
    // logged after it.
    int iResult = 1;
    int nBlocks = w.nBlocksBeforeError >= 0 ? w.nBlocksBeforeError : (int)w.blocks.size();
    if (w.bUseVbo) {
        iResult = CopyAndUpload(&w, nBlocks);
    } else {
        AddJobs(&w, 0, (int)w.fills.size(), -1);
        CopyWork copy = {&w, nullptr};
        tqThreads_Run((int)w.jobs.size(), CopyJob, &copy);
    }
    if (iResult && w.nBlocksBeforeError >= 0) {
        tqCore_LogError(kName, "%s", w.szError);
        iResult = 0;
    }
    if (iResult) {
        tqCore_Log(kName, "Number of batches = %d (%d in buffer objects)\n", w.nBatches, w.nVboBatches);
    }
    return iResult;
}
