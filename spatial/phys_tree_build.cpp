// Physics tree build: the solid triangles of the building sorted into axis-aligned volumes,
// each split in two across its longest axis until a leaf holds few enough triangles. The
// world's tree is shared by threads where there are some: each volume's split depends only on
// its own triangles, so the threads build the same volumes in any order, and the numbers,
// counters and limits follow from a walk in the order one thread would have made them.
// Limits: the volumes are walked with a stack of their own, and a volume kMaxDepth splits
// below the root stays a leaf, so no input reaches the machine's stack.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/mem.h"
#include "platform/threads.h"
#include "spatial/phys_tree.h"
#include "spatial/phys_tree_index.h"

namespace {

const char* const kName = "tqWorld_CreatePhysBsp";
const char* const kRecursiveName = "tqWorld_CreatePhysBspRecursive";

// Triangles that straddle a split go to both children, so a pile of long triangles can copy
// itself into every leaf; the build stops splitting once the children's arrays hold this much
// more than the root's.
const size_t kRamLimitFactor = 8;
const size_t kRamLimitMin = 64u << 20;
// Halving a world box of the largest size a model may have down to the smallest volume takes
// under a hundred levels; only a box that is not a number or a pile of equal triangles in an
// endless box gets here.
const int kMaxDepth = 256;
// How much of a mesh's vertices is asked for ahead of reading them.
const size_t kPrefetchBytes = 1024;
// A build shared by threads splits volumes of more triangles than this as jobs of their own:
// below, handing them around costs more than it gains.
const size_t kSharedMinTris = 4096;

// Where a triangle named by id lies without an array of its own: its mesh's vertices and its
// corners in them. A fill reads these in the order of the ids, so they sit in one array of
// their own rather than behind the mesh records; packed, as the padding would be a sixth of
// the array, and fresh pages cost more than the unaligned reads. Walking the meshes' own
// indices instead, without this array, was slower: those reads jump across the model.
#pragma pack(push, 2)
struct TriSource {
    unsigned int uiVerts;  // into the build's vertex arrays
    uint16_t ausCorners[3];
};
#pragma pack(pop)
static_assert(sizeof(TriSource) == 10, "sources are packed");

// A build names the triangles of the volume it starts from by ids: their places in its array,
// or, for the world's root, their places in the solid meshes taken in order, which spares the
// root an array that only the leaves' copies would read. A volume being split holds a run of
// ids on one stack of them, its back child's run below its front child's, so that a finished
// volume always frees the top of the stack. Each triangle's box is taken once; a split reads
// only ids and boxes, and a leaf's collision index is made from the same boxes. Fresh memory
// costs more than the work done on it, so only the leaves get arrays of triangles: arrays for
// every level of the tree were most of the build's time. Every block of the build is written in full
// before it is read, so none of them is cleared first.
struct BuildWork {
    tqProgressFunc pfnProgress;
    int iExpectedLeaves;
    const tqPhysTri* pTris;       // the starting volume's triangles, or null
    const tqVertex** ppVerts;     // without pTris: the solid meshes' vertices (room for nVertsSlots),
    size_t nVertsSlots;
    const TriSource* pSources;    // and the source of each id
    int bSourcesInTemp;           // the sources sit in the memory manager's temp buffer
    float* pfBoxes;               // six floats per id: the smallest corner, then the largest
    int bAnyNan;                  // a corner is not a number: classify from the corners
    unsigned int* puiIds;
    size_t nIdCapacity;
    int bIndex;                   // give large leaves their collision index as they are made
    float* pfLeafBoxes;           // the index's scratch: a leaf's boxes in its order, its keys
    uint64_t* puiLeafKeys;
    size_t nLeafCapacity;
    const char* pstrIndexFailed;  // the block a leaf's index could not get, or null
    unsigned int nLargestLeaf;
    int bFailed;                  // a split could not be made; that volume stayed a leaf
    // A piece of a build shared by several threads: its volumes are neither numbered nor
    // listed and its errors are noted rather than logged, as the threads finish in any order;
    // the numbers, the counters and the limits' check follow once the whole tree is there.
    struct SharedBuild* pShared;
};

tqPhysTri TriOf(const BuildWork* w, unsigned int uiId) {
    if (w->pTris) return w->pTris[uiId];
    const TriSource& r = w->pSources[uiId];
    const tqVertex* pVerts = w->ppVerts[r.uiVerts];
    tqPhysTri t;
    for (int c = 0; c < 3; c++) t.apVerts[c] = &pVerts[r.ausCorners[c]];
    return t;
}

void NoteError(BuildWork* w, const char* pstrName, const char* pstrLine);

// A volume that could not be split keeps all its triangles: the tree stays usable, but the
// build is reported as failed.
void FailSplit(BuildWork* w, tqVolume* v, const char* pstrWhat) {
    NoteError(w, kRecursiveName, pstrWhat);
    w->bFailed = 1;
    v->bLeaf = 1;
    if (!w->pShared) pWorld->nPhysLeaves++;
}

void MakeLeaf(BuildWork* w, tqVolume* v) {
    v->bLeaf = 1;
    if (w->pShared) return;
    pWorld->nPhysLeaves++;
    if (w->pfnProgress && w->iExpectedLeaves > 0) {
        w->pfnProgress(0.5f + 0.5f * ((float)pWorld->nPhysLeaves / (float)w->iExpectedLeaves),
                       "Computing physics", nullptr);
    }
}

int SplitAxis(const float* vSplit) { return vSplit[0] != 0.0f ? 0 : vSplit[1] != 0.0f ? 1 : 2; }

// On the split axis a corner below the centre is behind it, any other in front.
inline int Classify(int a, const float* vCenter, const float* vA, const float* vB, const float* vC) {
    int nBack = (vA[a] < vCenter[a]) + (vB[a] < vCenter[a]) + (vC[a] < vCenter[a]);
    return nBack == 0 ? 1 : nBack == 3 ? 2 : 3;
}

// The same from the triangle's box: some corner is behind when the smallest is, and some is
// not when the largest is not. A corner that is not a number is never behind, which its box
// cannot tell. Without such corners the largest is never below the smallest, so the two
// tests make the side without a branch: the boxes come from all over memory, and a branch
// on each one stopped the loads of the next ones behind it.
template <bool bFromCorners>
inline int ClassifyId(const BuildWork* w, int a, const float* vCenter, unsigned int uiId) {
    if (bFromCorners) {
        tqPhysTri t = TriOf(w, uiId);
        return Classify(a, vCenter, t.apVerts[0]->vPos, t.apVerts[1]->vPos, t.apVerts[2]->vPos);
    }
    const float* b = &w->pfBoxes[(size_t)uiId * 6];
    return (int)!(b[a + 3] < vCenter[a]) | ((int)(b[a] < vCenter[a]) << 1);
}

// Gathers the back side's ids of the n at puiIds in place and the front side's at puiFront,
// both in their order. Returns the front count; *pnBack gets the back count.
template <bool bFromCorners>
size_t Partition(const BuildWork* w, int a, const float* vCenter, unsigned int* puiIds, size_t n,
                 unsigned int* puiFront, size_t* pnBack) {
    size_t nFront = 0, nBack = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned int uiId = puiIds[i];
        int iSide = ClassifyId<bFromCorners>(w, a, vCenter, uiId);
        puiFront[nFront] = uiId;
        nFront += iSide & 1;
        puiIds[nBack] = uiId;
        nBack += iSide >> 1;
    }
    *pnBack = nBack;
    return nFront;
}

// Room for nIds ids on the stack, keeping the nKeep at its bottom.
int ReserveIds(BuildWork* w, size_t nIds, size_t nKeep) {
    if (nIds <= w->nIdCapacity) return 1;
    size_t nCapacity = w->nIdCapacity * 2 > nIds ? w->nIdCapacity * 2 : nIds;
    unsigned int* puiIds = (unsigned int*)tqMem_AllocUncleared(sizeof(unsigned int) * nCapacity, "puiPhysTriIds");
    if (!puiIds) return 0;
    if (w->puiIds) {
        memcpy(puiIds, w->puiIds, sizeof(unsigned int) * nKeep);
        tqMem_Free(w->puiIds);
    }
    w->puiIds = puiIds;
    w->nIdCapacity = nCapacity;
    return 1;
}

// A leaf without an index is tested whole, with the same result, so a failure here is only
// noted.
void IndexLeaf(BuildWork* w, tqVolume* v, const unsigned int* puiIds) {
    if (v->nTris > w->nLargestLeaf) w->nLargestLeaf = v->nTris;
    if (!w->bIndex || v->nTris < kCollideMinIndexedTris) return;
    size_t n = v->nTris;
    if (n > w->nLeafCapacity) {
        if (w->pfLeafBoxes) tqMem_Free(w->pfLeafBoxes);
        if (w->puiLeafKeys) tqMem_Free(w->puiLeafKeys);
        size_t nCapacity = w->nLeafCapacity * 2 > n ? w->nLeafCapacity * 2 : n;
        w->pfLeafBoxes = (float*)tqMem_AllocUncleared(sizeof(float) * 6 * nCapacity, "pfCollideBoxes");
        w->puiLeafKeys = (uint64_t*)tqMem_AllocUncleared(sizeof(uint64_t) * 2 * nCapacity, "puiCollideKeys");
        w->nLeafCapacity = w->pfLeafBoxes && w->puiLeafKeys ? nCapacity : 0;
        if (!w->nLeafCapacity) {
            w->pstrIndexFailed = w->pfLeafBoxes ? "puiCollideKeys" : "pfCollideBoxes";
            return;
        }
    }
    for (size_t i = 0; i < n; i++) {
        memcpy(&w->pfLeafBoxes[i * 6], &w->pfBoxes[(size_t)puiIds[i] * 6], sizeof(float) * 6);
    }
    v->pCollideIndex = tqCollide_BuildIndex(w->pfLeafBoxes, v->nTris, w->puiLeafKeys);
    if (!v->pCollideIndex) w->pstrIndexFailed = "pCollideIndex";
}

// A leaf's own array of the triangles its ids name; a starting volume with an array keeps it.
// One that cannot be had leaves the leaf empty, and the build failed.
void FillLeaf(BuildWork* w, tqVolume* v, int iSide, const unsigned int* puiIds) {
    if (iSide || !w->pTris) {
        const char* pstrLabel = iSide == 1 ? "pFront->ppPhysTris"
                                : iSide == 2 ? "pBack->ppPhysTris"
                                             : "pWorld->pBspVolume->ppPhysTris";
        v->ppPhysTris = (tqPhysTri*)tqMem_AllocUncleared(sizeof(tqPhysTri) * (v->nTris ? v->nTris : 1), pstrLabel);
        if (!v->ppPhysTris) {
            NoteError(w, kRecursiveName,
                      iSide == 1   ? "!malloc : pFront->ppPhysTris\n"
                      : iSide == 2 ? "!malloc : pBack->ppPhysTris\n"
                                   : "!malloc : pWorld->pBspVolume->ppPhysTris\n");
            w->bFailed = 1;
            v->nTris = 0;
            return;
        }
        if (w->pTris) {
            for (unsigned int i = 0; i < v->nTris; i++) v->ppPhysTris[i] = w->pTris[puiIds[i]];
        } else {
            for (unsigned int i = 0; i < v->nTris; i++) {
                const TriSource& r = w->pSources[puiIds[i]];
                const tqVertex* pVerts = w->ppVerts[r.uiVerts];
                tqPhysTri& t = v->ppPhysTris[i];
                for (int c = 0; c < 3; c++) t.apVerts[c] = &pVerts[r.ausCorners[c]];
            }
        }
    }
    IndexLeaf(w, v, puiIds);
}

// Fresh memory is given a page at a time where it is first written. The boxes and sources
// are written while the meshes are read, and taking their pages there stalled those reads:
// touching every page first in a loop of its own cost half as much, and nothing when the
// pages are already there. The bytes are written again before they are read.
void TouchPages(void* p, size_t iBytes) {
    volatile unsigned char* pc = (volatile unsigned char*)p;
    for (size_t i = 0; i < iBytes; i += 4096) pc[i] = 0;
}

// Touches the pages whose first byte lies in [iFrom, iTo) of the block at p, so that
// threads filling neighbouring parts of one block never write the same byte.
void TouchPagesFrom(void* p, size_t iFrom, size_t iTo) {
    volatile unsigned char* pc = (volatile unsigned char*)p;
    uintptr_t iAddress = (uintptr_t)p;
    size_t i = iFrom + ((4096 - (iAddress + iFrom) % 4096) % 4096);
    for (; i < iTo; i += 4096) pc[i] = 0;
}

// The ids start in order and take twice as much room again before the stack first grows: a
// split needs its own count on top. bFill 0 leaves the pages and the first ids to the
// threads that fill the boxes.
int StartWork(BuildWork* w, size_t n, int bFill = 1) {
    w->pfBoxes = (float*)tqMem_AllocUncleared(sizeof(float) * 6 * (n ? n : 1), "pfPhysTriBoxes");
    if (!w->pfBoxes) return 0;
    if (bFill) TouchPages(w->pfBoxes, sizeof(float) * 6 * (n ? n : 1));
    if (!ReserveIds(w, 3 * n + 1, 0)) return 0;
    for (size_t i = 0; bFill && i < n; i++) w->puiIds[i] = (unsigned int)i;
    return 1;
}

// A corner that is not a number makes the sum of the coordinates not one; so can infinite or
// huge ones, which only costs the slower classification.
inline void BoxOf(BuildWork* w, size_t uiId, const float* vA, const float* vB, const float* vC) {
    tqCollide_TriangleBox(vA, vB, vC, &w->pfBoxes[uiId * 6], &w->pfBoxes[uiId * 6 + 3]);
    float fSum = vA[0] + vA[1] + vA[2] + vB[0] + vB[1] + vB[2] + vC[0] + vC[1] + vC[2];
    if (fSum != fSum) w->bAnyNan = 1;
}

// A volume that holds its triangles in its array. Returns 1; on 0 it has logged why.
int StartFromArray(BuildWork* w, tqVolume* v) {
    w->pTris = v->ppPhysTris;
    if (!StartWork(w, v->nTris)) {
        FailSplit(w, v, w->pfBoxes ? "!malloc : puiPhysTriIds\n" : "!malloc : pfPhysTriBoxes\n");
        return 0;
    }
    for (unsigned int i = 0; i < v->nTris; i++) {
        const tqPhysTri& t = v->ppPhysTris[i];
        BoxOf(w, i, t.apVerts[0]->vPos, t.apVerts[1]->vPos, t.apVerts[2]->vPos);
    }
    return 1;
}

// A mesh's vertices and indices are asked for while the mesh before it is read: the meshes
// are scattered in memory, and each would otherwise begin with a wait on it.
inline void PrefetchMesh(const tqMesh* m) {
    const char* pcVerts = (const char*)m->pVerts;
    size_t iBytes = std::min((size_t)m->nVerts * sizeof(tqVertex), kPrefetchBytes);
    for (size_t i = 0; i < iBytes; i += 64) __builtin_prefetch(pcVerts + i);
    __builtin_prefetch(m->pusIndices);
}

// Where a part of the solid meshes starts: its first element, that element's first mesh among
// the solid ones, and its first triangle's id.
struct FillPart {
    int iElement;
    size_t r, k;
    size_t nMeshes, nTris;  // counted by the threads before the starts are known
};

// The sources and boxes of the triangles of elements iFirst..iEnd-1, their ids from k up to
// kEnd (the rest are not written). Returns how many triangles the elements hold.
size_t FillMeshes(BuildWork* w, int iFirst, int iEnd, size_t r, size_t k, size_t kEnd) {
    const tqVertex** ppVerts = w->ppVerts;
    TriSource* pSources = (TriSource*)w->pSources;
    size_t nHeld = 0;
    for (int i = iFirst; i < iEnd; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (!tqWorld_IsSolidType(e->iType) || !e->pMeshes) continue;
        for (int j = 0; j < e->nMeshes; j++, r++) {
            const tqMesh* m = &e->pMeshes[j];
            const tqMesh* pNext = nullptr;
            if (j + 1 < e->nMeshes) {
                pNext = m + 1;
            } else if (i + 1 < pWorld->nElements && pWorld->pElements[i + 1].nMeshes > 0) {
                pNext = pWorld->pElements[i + 1].pMeshes;
            }
            if (pNext) PrefetchMesh(pNext);
            // Only a world whose element counts disagree with its mesh count gets here.
            if (r >= w->nVertsSlots) continue;
            ppVerts[r] = m->pVerts;
            nHeld += (size_t)(m->nIndices / 3);
            for (int t = 0; t + 2 < m->nIndices && k < kEnd; t += 3, k++) {
                const uint16_t* pusCorners = &m->pusIndices[t];
                pSources[k] = {(unsigned int)r, {pusCorners[0], pusCorners[1], pusCorners[2]}};
                BoxOf(w, k, m->pVerts[pusCorners[0]].vPos, m->pVerts[pusCorners[1]].vPos,
                      m->pVerts[pusCorners[2]].vPos);
            }
        }
    }
    return nHeld;
}

// The world's root, whose triangles are the loaded elements' solid ones, up to the count the
// load found. With pParts its blocks are only made and the elements cut into nParts ranges of
// as many elements (one more part ends the list), for threads to count and fill. Returns 1;
// on 0 it has logged why.
int StartFromMeshes(BuildWork* w, tqVolume* pRoot, int bTempBuffer, std::vector<FillPart>* pParts = nullptr,
                    size_t nParts = 0) {
    size_t n = (size_t)pWorld->nSolidTriangles, nMeshes = 0;
    if (pParts) {
        // The elements are counted by the threads, part by part: a walk over all of them on
        // this thread was a tenth of the build. Every mesh may be a solid one.
        nMeshes = pWorld->nMeshes > 0 ? (size_t)pWorld->nMeshes : 0;
        for (size_t c = 0; c <= nParts; c++) {
            pParts->push_back({(int)((size_t)pWorld->nElements * c / nParts), 0, 0, 0, 0});
        }
    } else {
        for (int i = 0; i < pWorld->nElements; i++) {
            const tqElement* e = &pWorld->pElements[i];
            if (tqWorld_IsSolidType(e->iType) && e->pMeshes) nMeshes += (size_t)e->nMeshes;
        }
    }
    const tqVertex** ppVerts =
        (const tqVertex**)tqMem_AllocUncleared(sizeof(tqVertex*) * (nMeshes ? nMeshes : 1), "ppPhysMeshVerts");
    // The sources are fresh memory for every load, the largest block after the boxes; the temp
    // buffer stays with the process, so its pages are already there, unless work beside the
    // build may take the buffer.
    size_t iSourceBytes = sizeof(TriSource) * (n ? n : 1);
    TriSource* pSources = nullptr;
    if (bTempBuffer && iSourceBytes <= (size_t)TQ_TEMP_BUFFER_SIZE) {
        pSources = (TriSource*)tqMem_GetTempBuffer((int)iSourceBytes, 0);
        w->bSourcesInTemp = pSources != nullptr;
    }
    if (!pSources) {
        pSources = (TriSource*)tqMem_AllocUncleared(iSourceBytes, "pPhysTriSources");
        if (pSources && !pParts) TouchPages(pSources, iSourceBytes);
    }
    w->ppVerts = ppVerts;
    w->nVertsSlots = ppVerts ? nMeshes : 0;
    w->pSources = pSources;
    if (!ppVerts || !pSources || !StartWork(w, n, !pParts)) {
        const char* pstrWhat = !ppVerts      ? "!malloc : ppPhysMeshVerts\n"
                               : !pSources   ? "!malloc : pPhysTriSources\n"
                               : w->pfBoxes  ? "!malloc : puiPhysTriIds\n"
                                             : "!malloc : pfPhysTriBoxes\n";
        FailSplit(w, pRoot, pstrWhat);
        return 0;
    }
    if (pParts) return 1;
    pRoot->nTris = (unsigned int)std::min(FillMeshes(w, 0, pWorld->nElements, 0, 0, n), n);
    return 1;
}

// What StartFromMeshes leaves to the threads, on this one: the pages, the first ids and the
// sources and boxes of every triangle.
void FillAll(BuildWork* w, tqVolume* pRoot) {
    size_t n = (size_t)pWorld->nSolidTriangles;
    TouchPages(w->pfBoxes, sizeof(float) * 6 * (n ? n : 1));
    if (!w->bSourcesInTemp) TouchPages((void*)w->pSources, sizeof(TriSource) * (n ? n : 1));
    for (size_t i = 0; i < n; i++) w->puiIds[i] = (unsigned int)i;
    pRoot->nTris = (unsigned int)std::min(FillMeshes(w, 0, pWorld->nElements, 0, 0, n), n);
}

// Copies of a split's triangles may take this much memory: a multiple of the root's array.
void SetRamLimit(const tqVolume* pRoot) {
    size_t iRootBytes = sizeof(tqPhysTri) * (size_t)pRoot->nTris;
    pWorld->iPhysRamLimit = kRamLimitFactor * iRootBytes;
    if (pWorld->iPhysRamLimit < kRamLimitMin) pWorld->iPhysRamLimit = kRamLimitMin;
}

void FreeWork(BuildWork* w) {
    void* apBlocks[] = {(void*)w->ppVerts, w->bSourcesInTemp ? nullptr : (void*)w->pSources,
                        w->pfBoxes,        w->puiIds,
                        w->pfLeafBoxes,    w->puiLeafKeys};
    for (void* p : apBlocks) {
        if (p) tqMem_Free(p);
    }
}

}  // namespace

tqVolume* tqWorld_CreateNewVolume() {
    const char* const kVolumeName = "tqWorld_CreateNewVolume";
    tqVolume* v = (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pVolume");
    if (!v) {
        tqCore_LogError(kVolumeName, "!malloc : pVolume\n");
        return nullptr;
    }
    if (tqList_AddPointer(pWorld->pBspVolumeList, v) < 0) {
        tqMem_Free(v);
        tqCore_LogError(kVolumeName, "!tqList_AddPointer\n");
        return nullptr;
    }
    v->iId = pWorld->nPhysNodes++;
    return v;
}

int tqWorld_ClassifyTriangle(const float* vCenter, const float* vSplit, const float* vA, const float* vB,
                             const float* vC) {
    return Classify(SplitAxis(vSplit), vCenter, vA, vB, vC);
}

namespace {

struct Pending {
    tqVolume* pVolume;
    int iDepth;
    int iSide;    // 0 the starting volume, 1 a front child, 2 a back child
    size_t uiAt;  // its first id on the stack
};

// A volume waiting for a thread of a shared build, with the ids of its triangles.
struct SharedJob {
    tqVolume* pVolume;
    int iDepth, iSide;
    unsigned int* puiIds;  // its ids, in their order
    int bOwnsIds;          // a block of its own, else the build's stack
};

struct NotedError {
    const char* pstrName;
    const char* pstrLine;
};

// What a build shared by threads keeps in common: the volumes waiting for a thread, the
// errors, and the splits made so far, which only guard against a pile of straddling triangles
// running away before the limits can be checked in the tree's order.
struct SharedBuild {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<SharedJob> jobs;
    int nOpen = 0;                // jobs waiting or being worked on
    size_t nSplitAbove = 0;       // a volume of more triangles is split as a job of its own
    std::atomic<long long> nSplits{0};
    std::atomic<unsigned long long> iRam{0};
    std::atomic<int> bRunaway{0};
    NotedError aErrors[16];
    int nErrors = 0;
    // The sources and boxes are filled in parts first, then the root is split.
    std::vector<FillPart>* pParts = nullptr;
    std::atomic<size_t> iNextCount{0}, iNextPart{0};
    size_t nPartsCounted = 0, nPartsDone = 0;
    int iPlan = 0;  // 1 the parts' starts are known, -1 they are not filled in parts
    size_t nMeshSlots = 0;  // room in the build's array of mesh vertices
    unsigned int* puiRootIds = nullptr;
    // When the root is split as the parts are filled: its front child's ids, each part's back
    // and front counts, the root and its axis.
    unsigned int* puiRootFront = nullptr;
    std::vector<size_t>* pRootCounts = nullptr;
    const tqVolume* pRootSplit = nullptr;
    int iRootAxis = 0;
    int bPartsWrong = 0;  // a part held other triangles than planned: filled again whole
    int bAnyNan = 0;
};

void NoteError(BuildWork* w, const char* pstrName, const char* pstrLine) {
    if (!w->pShared) {
        tqCore_LogError(pstrName, "%s", pstrLine);
        return;
    }
    SharedBuild* s = w->pShared;
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->nErrors < (int)(sizeof(s->aErrors) / sizeof(s->aErrors[0]))) s->aErrors[s->nErrors++] = {pstrName, pstrLine};
}

// Whether a volume stays a leaf. A shared build leaves the limits on splits and on the copies'
// memory to its check in the tree's order, and only stops when it has gone far past them.
bool StaysLeaf(const BuildWork* w, const tqVolume* v, int iDepth) {
    if (iDepth >= kMaxDepth || v->nTris <= (unsigned int)pWorld->iPhysMaxTris ||
        (v->vHalf[0] < pWorld->vPhysMinHalf[0] && v->vHalf[1] < pWorld->vPhysMinHalf[1] &&
         v->vHalf[2] < pWorld->vPhysMinHalf[2])) {
        return true;
    }
    if (w->pShared) return w->pShared->bRunaway.load(std::memory_order_relaxed) != 0;
    return pWorld->nPhysSplits >= pWorld->iPhysMaxSplits || pWorld->iPhysRam > pWorld->iPhysRamLimit;
}

// The split's two new volumes, front first as they are numbered; false when either could not
// be had (logged, and the volume failed).
bool NewChildren(BuildWork* w, tqVolume* v, tqVolume** ppFront, tqVolume** ppBack) {
    if (!w->pShared) {
        pWorld->nPhysSplits++;
        *ppFront = tqWorld_CreateNewVolume();
        if (!*ppFront) {
            FailSplit(w, v, "!tqWorld_CreateNewVolume : pFront\n");
            return false;
        }
        *ppBack = tqWorld_CreateNewVolume();
        if (!*ppBack) {
            FailSplit(w, v, "!tqWorld_CreateNewVolume : pBack\n");
            return false;
        }
        return true;
    }
    *ppFront = (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pVolume");
    *ppBack = *ppFront ? (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pVolume") : nullptr;
    if (*ppBack) return true;
    NoteError(w, "tqWorld_CreateNewVolume", "!malloc : pVolume\n");
    FailSplit(w, v, *ppFront ? "!tqWorld_CreateNewVolume : pBack\n" : "!tqWorld_CreateNewVolume : pFront\n");
    // Not on the volume list, so nothing else would release it.
    if (*ppFront) tqMem_Free(*ppFront);
    return false;
}

int LongestAxis(const tqVolume* v) {
    int a = 0;
    if (v->vHalf[1] > v->vHalf[a]) a = 1;
    if (v->vHalf[2] > v->vHalf[a]) a = 2;
    return a;
}

// The children's triangle counts and boxes, and the split's record in its volume.
void FinishSplit(BuildWork* w, tqVolume* v, int a, tqVolume* pFront, tqVolume* pBack, size_t nFront, size_t nBack) {
    size_t n = v->nTris;
    pFront->nTris = (unsigned int)nFront;
    pBack->nTris = (unsigned int)nBack;
    if (!w->pShared) {
        // Counted as if each split made its children's arrays and freed its own: the limit on
        // it stops a pile of straddling triangles, and the tree's shape depends on where.
        pWorld->iPhysRam += sizeof(tqPhysTri) * (nFront + nBack);
        if (pWorld->iPhysRam > pWorld->iPhysMaxRam) pWorld->iPhysMaxRam = pWorld->iPhysRam;
        pWorld->iPhysRam -= sizeof(tqPhysTri) * n;
    } else {
        // Every triangle goes to one side at least, so the count only grows; a tree the
        // limits left alone never gets past twice them.
        SharedBuild* s = w->pShared;
        long long nSplits = s->nSplits.fetch_add(1, std::memory_order_relaxed) + 1;
        unsigned long long iRam =
            s->iRam.fetch_add(sizeof(tqPhysTri) * (nFront + nBack - n), std::memory_order_relaxed) +
            sizeof(tqPhysTri) * (nFront + nBack - n);
        if (nSplits > 2 * (long long)pWorld->iPhysMaxSplits || iRam > 2 * (unsigned long long)pWorld->iPhysRamLimit) {
            s->bRunaway.store(1, std::memory_order_relaxed);
        }
    }
    float h[3] = {0.0f, 0.0f, 0.0f};
    h[a] = v->vHalf[a] * 0.5f;
    for (int i = 0; i < 3; i++) {
        pFront->vHalf[i] = pBack->vHalf[i] = v->vHalf[i] - h[i];
        pFront->vCenter[i] = v->vCenter[i] + h[i];
        pBack->vCenter[i] = v->vCenter[i] - h[i];
    }
    memcpy(v->vSplit, h, sizeof(h));
    v->pFront = pFront;
    v->pBack = pBack;
}

size_t PartitionBy(const BuildWork* w, int a, const tqVolume* v, unsigned int* puiIds, unsigned int* puiFront,
                   size_t* pnBack) {
    return w->bAnyNan ? Partition<true>(w, a, v->vCenter, puiIds, v->nTris, puiFront, pnBack)
                      : Partition<false>(w, a, v->vCenter, puiIds, v->nTris, puiFront, pnBack);
}

// Splits one volume into the two children it hands back in pChildren (back, front: the order
// they go on the stack), or makes it a leaf and hands back none. Returns the number of
// children.
int Split(BuildWork* w, const Pending& p, Pending* pChildren) {
    tqVolume* v = p.pVolume;
    if (StaysLeaf(w, v, p.iDepth)) {
        MakeLeaf(w, v);
        FillLeaf(w, v, p.iSide, w->puiIds + p.uiAt);
        return 0;
    }
    tqVolume *pFront, *pBack;
    if (!NewChildren(w, v, &pFront, &pBack)) {
        FillLeaf(w, v, p.iSide, w->puiIds + p.uiAt);
        return 0;
    }
    // The back child's ids are gathered in place, the front child's above the volume's own,
    // then moved down onto the back's end.
    size_t n = v->nTris;
    if (!ReserveIds(w, p.uiAt + 2 * n, p.uiAt + n)) {
        FailSplit(w, v, "!malloc : puiPhysTriIds\n");
        FillLeaf(w, v, p.iSide, w->puiIds + p.uiAt);
        return 0;
    }
    int a = LongestAxis(v);
    unsigned int* puiIds = w->puiIds + p.uiAt;
    unsigned int* puiFront = puiIds + n;
    size_t nBack = 0;
    size_t nFront = PartitionBy(w, a, v, puiIds, puiFront, &nBack);
    memmove(puiIds + nBack, puiFront, sizeof(unsigned int) * nFront);
    FinishSplit(w, v, a, pFront, pBack, nFront, nBack);
    pChildren[0] = {pBack, p.iDepth + 1, 2, p.uiAt};
    pChildren[1] = {pFront, p.iDepth + 1, 1, p.uiAt + nBack};
    return 2;
}

// Depth first, front before back, as the volumes were numbered when they were made. Each
// split takes one volume off the stack and puts two on, so it never holds more than one
// waiting volume per level.
void BuildFrom(BuildWork* w, const Pending& start) {
    Pending aStack[kMaxDepth + 2];
    int nStack = 0;
    aStack[nStack++] = start;
    while (nStack > 0) {
        Pending top = aStack[--nStack];
        if (Split(w, top, &aStack[nStack]) == 2) nStack += 2;
    }
}

void Build(BuildWork* w, tqVolume* pRoot) { BuildFrom(w, {pRoot, 0, 0, 0}); }

// One job of a shared build. A large volume is split here and its children handed back as
// jobs: the back child keeps the volume's ids in place, the front child's go to a block of
// their own. A smaller one is built whole on this thread's stack.
void RunJob(BuildWork* w, const SharedJob& job, bool bMaySplit, SharedJob* pChildren, int* pnChildren) {
    *pnChildren = 0;
    tqVolume* v = job.pVolume;
    if (bMaySplit && v->nTris > w->pShared->nSplitAbove && !StaysLeaf(w, v, job.iDepth)) {
        tqVolume *pFront, *pBack;
        unsigned int* puiFront = nullptr;
        if (NewChildren(w, v, &pFront, &pBack)) {
            puiFront = (unsigned int*)tqMem_AllocUncleared(sizeof(unsigned int) * v->nTris, "puiPhysTriIds");
            if (!puiFront) {
                tqMem_Free(pFront);
                tqMem_Free(pBack);
                FailSplit(w, v, "!malloc : puiPhysTriIds\n");
            }
        }
        if (!puiFront) {
            FillLeaf(w, v, job.iSide, job.puiIds);
            if (job.bOwnsIds) tqMem_Free(job.puiIds);
            return;
        }
        int a = LongestAxis(v);
        size_t nBack = 0;
        size_t nFront = PartitionBy(w, a, v, job.puiIds, puiFront, &nBack);
        FinishSplit(w, v, a, pFront, pBack, nFront, nBack);
        pChildren[0] = {pBack, job.iDepth + 1, 2, job.puiIds, job.bOwnsIds};
        pChildren[1] = {pFront, job.iDepth + 1, 1, puiFront, 1};
        *pnChildren = 2;
        return;
    }
    size_t n = v->nTris;
    if (!ReserveIds(w, 3 * n + 1, 0)) {
        FailSplit(w, v, "!malloc : puiPhysTriIds\n");
        FillLeaf(w, v, job.iSide, job.puiIds);
    } else {
        memcpy(w->puiIds, job.puiIds, sizeof(unsigned int) * n);
        BuildFrom(w, {v, job.iDepth, job.iSide, 0});
    }
    if (job.bOwnsIds) tqMem_Free(job.puiIds);
}

// Takes the largest waiting job until none is waiting or open; false when the build is done.
// *pbMaySplit: the job may hand back children, as the list has room for them.
bool TakeJob(SharedBuild* s, SharedJob* pJob, bool* pbMaySplit) {
    std::unique_lock<std::mutex> guard(s->lock);
    for (;;) {
        if (!s->jobs.empty()) {
            *pbMaySplit = (size_t)s->nOpen < s->jobs.capacity() / 2;
            size_t iBest = 0;
            for (size_t i = 1; i < s->jobs.size(); i++) {
                if (s->jobs[i].pVolume->nTris > s->jobs[iBest].pVolume->nTris) iBest = i;
            }
            *pJob = s->jobs[iBest];
            s->jobs[iBest] = s->jobs.back();
            s->jobs.pop_back();
            return true;
        }
        if (s->nOpen == 0) return false;
        s->wake.wait(guard);
    }
}

// A thread of a shared build, with a work record of its own beside the shared inputs.
struct SharedThread {
    BuildWork work;
    tqThreadsAside aside;
};

// The solid meshes and triangles of the parts this thread takes, from the elements' counts;
// then, once the starts follow from them, their pages, ids, sources and boxes. The tree's
// thread (bPlans) works out the starts, each part's after those before it; the parts are not
// filled as such when their triangles are not the load's count or their meshes more than
// there is room for.
void FillParts(BuildWork* w, bool bPlans = false) {
    SharedBuild* s = w->pShared;
    std::vector<FillPart>& parts = *s->pParts;
    size_t nParts = parts.size() > 1 ? parts.size() - 1 : 0;
    for (size_t c; (c = s->iNextCount.fetch_add(1)) < nParts;) {
        size_t nMeshes = 0, nTris = 0;
        for (int i = parts[c].iElement; i < parts[c + 1].iElement; i++) {
            const tqElement* e = &pWorld->pElements[i];
            if (!tqWorld_IsSolidType(e->iType) || !e->pMeshes) continue;
            nMeshes += (size_t)e->nMeshes;
            nTris += (size_t)(e->nIndices > 0 ? e->nIndices / 3 : 0);
        }
        std::lock_guard<std::mutex> guard(s->lock);
        parts[c].nMeshes = nMeshes;
        parts[c].nTris = nTris;
        if (++s->nPartsCounted == nParts) s->wake.notify_all();
    }
    {
        std::unique_lock<std::mutex> guard(s->lock);
        if (bPlans) {
            s->wake.wait(guard, [s, nParts] { return s->nPartsCounted == nParts; });
            size_t r = 0, k = 0;
            for (size_t c = 0; c < nParts; c++) {
                parts[c].r = r;
                parts[c].k = k;
                r += parts[c].nMeshes;
                k += parts[c].nTris;
            }
            parts[nParts].r = r;
            parts[nParts].k = k;
            s->iPlan = nParts > 0 && k == (size_t)pWorld->nSolidTriangles && r <= s->nMeshSlots ? 1 : -1;
            s->wake.notify_all();
        } else {
            s->wake.wait(guard, [s] { return s->iPlan != 0; });
        }
        if (s->iPlan < 0) return;
    }
    for (size_t c; (c = s->iNextPart.fetch_add(1)) < nParts;) {
        const FillPart& p = parts[c];
        const FillPart& q = parts[c + 1];
        TouchPagesFrom(w->pfBoxes, sizeof(float) * 6 * p.k, sizeof(float) * 6 * q.k);
        if (!w->bSourcesInTemp) TouchPagesFrom((void*)w->pSources, sizeof(TriSource) * p.k, sizeof(TriSource) * q.k);
        for (size_t k = p.k; k < q.k; k++) s->puiRootIds[k] = (unsigned int)k;
        size_t nHeld = FillMeshes(w, p.iElement, q.iElement, p.r, p.k, q.k);
        // The root's split, made here part by part while the boxes are at hand: a part
        // without corners that are not numbers may be sorted by its boxes alone.
        if (s->puiRootFront && nHeld == q.k - p.k) {
            const tqVolume* pRoot = s->pRootSplit;
            size_t n = q.k - p.k, nBack = 0;
            size_t nFront = w->bAnyNan ? Partition<true>(w, s->iRootAxis, pRoot->vCenter, s->puiRootIds + p.k, n,
                                                         s->puiRootFront + p.k, &nBack)
                                       : Partition<false>(w, s->iRootAxis, pRoot->vCenter, s->puiRootIds + p.k, n,
                                                          s->puiRootFront + p.k, &nBack);
            (*s->pRootCounts)[2 * c] = nBack;
            (*s->pRootCounts)[2 * c + 1] = nFront;
        }
        std::lock_guard<std::mutex> guard(s->lock);
        if (nHeld != q.k - p.k) s->bPartsWrong = 1;
        s->bAnyNan |= w->bAnyNan;
        if (++s->nPartsDone == nParts) s->wake.notify_all();
    }
}

// Takes jobs until the tree is built. Of a split's two children this thread goes on with the
// front one at once and hands the back one to the others: waking a thread for every job
// made the first splits, which every other job waits for, slower than the rest.
void RunJobs(BuildWork* w) {
    SharedBuild* s = w->pShared;
    SharedJob job, aChildren[2];
    bool bMaySplit = false;
    bool bHave = TakeJob(s, &job, &bMaySplit);
    while (bHave) {
        w->bAnyNan = s->bAnyNan;
        int nChildren = 0;
        RunJob(w, job, bMaySplit, aChildren, &nChildren);
        std::unique_lock<std::mutex> guard(s->lock);
        s->nOpen += nChildren - 1;
        if (nChildren == 2) {
            s->jobs.push_back(aChildren[0]);
            s->wake.notify_one();
            job = aChildren[1];
            bMaySplit = (size_t)s->nOpen < s->jobs.capacity() / 2;
            continue;
        }
        if (s->nOpen == 0) s->wake.notify_all();
        guard.unlock();
        bHave = TakeJob(s, &job, &bMaySplit);
    }
}

void RunSharedThread(void* pData, int, int) {
    BuildWork* w = &((SharedThread*)pData)->work;
    FillParts(w);
    RunJobs(w);
}

void FreeDetachedVolume(tqVolume* v) {
    if (v->ppPhysTris) tqMem_Free(v->ppPhysTris);
    if (v->pCollideIndex) tqMem_Free(v->pCollideIndex);
    tqMem_Free(v);
}

// Numbers the volumes of a shared build and counts its splits as the build on one thread
// would have, walking the tree in that build's order, and checks that its limits on splits
// and on the copies' memory stopped nothing there. Returns 1 and gives the world the
// volumes and the counters; 0 when a limit would have stopped a split: the volumes are then
// released and the root is as before the build.
// Releases every volume below the root of a shared build, which are on no list, and puts the
// root back as it was before the build.
void ReleaseSharedTree(tqVolume* pRoot) {
    tqVolume* aStack[kMaxDepth + 2];
    int nStack = 0;
    if (!pRoot->bLeaf) {
        aStack[nStack++] = pRoot->pBack;
        aStack[nStack++] = pRoot->pFront;
    }
    while (nStack > 0) {
        tqVolume* v = aStack[--nStack];
        if (!v->bLeaf) {
            aStack[nStack++] = v->pBack;
            aStack[nStack++] = v->pFront;
        }
        FreeDetachedVolume(v);
    }
    pRoot->bLeaf = 0;
    pRoot->pFront = pRoot->pBack = nullptr;
    memset(pRoot->vSplit, 0, sizeof(pRoot->vSplit));
    if (pRoot->ppPhysTris) tqMem_Free(pRoot->ppPhysTris);
    if (pRoot->pCollideIndex) tqMem_Free(pRoot->pCollideIndex);
    pRoot->ppPhysTris = nullptr;
    pRoot->pCollideIndex = nullptr;
}

int AdoptSharedTree(BuildWork* w, const SharedBuild& shared, const std::vector<SharedThread>& threads, tqVolume* pRoot,
                    std::vector<tqVolume*>* pOrder) {
    // Two volumes per split; the order is made whole before anything is given to the world.
    size_t nVolumes = 0;
    {
        tqVolume* aStack[kMaxDepth + 2];
        int nStack = 0;
        aStack[nStack++] = pRoot;
        while (nStack > 0) {
            tqVolume* v = aStack[--nStack];
            if (v->bLeaf) continue;
            nVolumes += 2;
            aStack[nStack++] = v->pBack;
            aStack[nStack++] = v->pFront;
        }
    }
    try {
        pOrder->reserve(nVolumes);
    } catch (...) {
        ReleaseSharedTree(pRoot);
        return 0;
    }
    int nSplits = 0, nLeaves = 0;
    size_t iRam = 0, iMaxRam = 0;
    bool bWithinLimits = true;
    tqVolume* aStack[kMaxDepth + 2];
    int nStack = 0;
    aStack[nStack++] = pRoot;
    while (nStack > 0) {
        tqVolume* v = aStack[--nStack];
        if (v->bLeaf) {
            nLeaves++;
            continue;
        }
        if (nSplits >= pWorld->iPhysMaxSplits || iRam > pWorld->iPhysRamLimit) bWithinLimits = false;
        nSplits++;
        v->pFront->iId = (int)pOrder->size();
        pOrder->push_back(v->pFront);
        v->pBack->iId = (int)pOrder->size();
        pOrder->push_back(v->pBack);
        iRam += sizeof(tqPhysTri) * ((size_t)v->pFront->nTris + v->pBack->nTris);
        if (iRam > iMaxRam) iMaxRam = iRam;
        iRam -= sizeof(tqPhysTri) * v->nTris;
        aStack[nStack++] = v->pBack;
        aStack[nStack++] = v->pFront;
    }
    // A leaf whose array could not be had holds nothing and the counts no longer add up, but
    // such a tree is a failed build whatever the limits say.
    bool bAnyFailed = false;
    for (const SharedThread& t : threads) bAnyFailed |= t.work.bFailed != 0;
    if (shared.bRunaway.load() || (!bWithinLimits && !bAnyFailed)) {
        ReleaseSharedTree(pRoot);
        pOrder->clear();
        return 0;
    }
    for (size_t i = 0; i < pOrder->size(); i++) {
        if (tqList_AddPointer(pWorld->pBspVolumeList, (*pOrder)[i]) >= 0) continue;
        // As a volume that cannot be listed when it is made: the split that made it failed.
        // Those not listed would be lost with the tree, so they go now, and the volumes left
        // pointing at them become leaves holding nothing.
        tqCore_LogError("tqWorld_CreateNewVolume", "!tqList_AddPointer\n");
        tqCore_LogError(kRecursiveName, "%s",
                        i % 2 ? "!tqWorld_CreateNewVolume : pBack\n" : "!tqWorld_CreateNewVolume : pFront\n");
        w->bFailed = 1;
        size_t iFirstCut = i - i % 2;
        auto Cut = [iFirstCut](tqVolume* p) {
            if (!p->bLeaf && (size_t)p->pFront->iId >= iFirstCut) {
                p->bLeaf = 1;
                p->pFront = p->pBack = nullptr;
            }
        };
        Cut(pRoot);
        for (size_t j = 0; j < i; j++) Cut((*pOrder)[j]);
        for (size_t j = i; j < pOrder->size(); j++) FreeDetachedVolume((*pOrder)[j]);
        pOrder->resize(i);
        break;
    }
    pWorld->nPhysNodes = (int)pOrder->size();
    pWorld->nPhysLeaves = nLeaves;
    pWorld->nPhysSplits = nSplits;
    pWorld->iPhysRam = iRam;
    pWorld->iPhysMaxRam = iMaxRam;
    return 1;
}

// The world's root built by nThreads threads, this one among them. Returns 1 when the tree
// is the world's (check w->bFailed for splits that could not be made); 0 when it must be
// built again on one thread: a limit would have stopped it elsewhere, or a block of the
// shared build could not be had. Either way the threads' blocks are back.
int BuildShared(BuildWork* w, tqVolume* pRoot, int nThreads, std::vector<FillPart>& parts) {
    SharedBuild shared;
    std::vector<SharedThread> threads;
    std::vector<tqVolume*> order;
    try {
        threads.resize((size_t)nThreads);
        // Room for every job at once: the list never grows while threads take from it.
        shared.jobs.reserve(256);
    } catch (...) {
        FillAll(w, pRoot);
        SetRamLimit(pRoot);
        return 0;
    }
    shared.pParts = &parts;
    shared.puiRootIds = w->puiIds;
    shared.nOpen = 1;  // the root, once its triangles are in
    for (SharedThread& t : threads) {
        memset(&t.work, 0, sizeof(t.work));
        t.work.ppVerts = w->ppVerts;
        t.work.nVertsSlots = w->nVertsSlots;
        t.work.pSources = w->pSources;
        t.work.bSourcesInTemp = w->bSourcesInTemp;
        t.work.pfBoxes = w->pfBoxes;
        t.work.bIndex = w->bIndex;
        t.work.pShared = &shared;
    }
    size_t nParts = parts.size() > 1 ? parts.size() - 1 : 0;
    // The root's split as its job would make it, but with the partition left to the parts;
    // the blocks are taken in the job's order.
    BuildWork* w0 = &threads[0].work;
    std::vector<size_t> rootCounts;
    tqVolume *pFront = nullptr, *pBack = nullptr;
    bool bRootSplit = false, bRootFailed = false;
    shared.nMeshSlots = w->nVertsSlots;
    if (nParts > 0) {
        pRoot->nTris = (unsigned int)pWorld->nSolidTriangles;
        shared.nSplitAbove = std::max<size_t>(pRoot->nTris / (8 * (size_t)nThreads), kSharedMinTris);
        if (pRoot->nTris > shared.nSplitAbove && !StaysLeaf(w0, pRoot, 0)) {
            try {
                rootCounts.resize(2 * nParts);
            } catch (...) {
                rootCounts.clear();
            }
        }
        if (!rootCounts.empty()) {
            if (NewChildren(w0, pRoot, &pFront, &pBack)) {
                shared.puiRootFront =
                    (unsigned int*)tqMem_AllocUncleared(sizeof(unsigned int) * pRoot->nTris, "puiPhysTriIds");
                if (!shared.puiRootFront) {
                    tqMem_Free(pFront);
                    tqMem_Free(pBack);
                    FailSplit(w0, pRoot, "!malloc : puiPhysTriIds\n");
                }
            }
            bRootSplit = shared.puiRootFront != nullptr;
            bRootFailed = !bRootSplit;
            shared.pRootCounts = &rootCounts;
            shared.pRootSplit = pRoot;
            shared.iRootAxis = LongestAxis(pRoot);
        }
    }
    for (int i = 1; i < nThreads; i++) tqThreads_StartAside(&threads[i].aside, RunSharedThread, &threads[i]);
    FillParts(&threads[0].work, true);
    {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.wake.wait(guard, [&] { return shared.nPartsDone == nParts || shared.iPlan < 0; });
        bool bWrong = nParts == 0 || shared.iPlan < 0 || shared.bPartsWrong;
        if (bWrong) {
            FillAll(w, pRoot);
        } else {
            w->bAnyNan = shared.bAnyNan;
        }
        shared.bAnyNan = w->bAnyNan;
        w0->bAnyNan = w->bAnyNan;
        SetRamLimit(pRoot);
        // Many jobs balance the threads better.
        shared.nSplitAbove = std::max<size_t>(pRoot->nTris / (8 * (size_t)nThreads), kSharedMinTris);
        if (bRootSplit && bWrong && StaysLeaf(w0, pRoot, 0)) {
            // The parts did not hold what was planned, and the root stays whole after all.
            tqMem_Free(pFront);
            tqMem_Free(pBack);
            tqMem_Free(shared.puiRootFront);
            shared.puiRootFront = nullptr;
            bRootSplit = false;
        }
        if (bRootSplit) {
            size_t nBack = 0, nFront = 0;
            if (bWrong) {
                nFront = PartitionBy(w0, shared.iRootAxis, pRoot, w->puiIds, shared.puiRootFront, &nBack);
            } else {
                // Each part's run of back ids moves down onto the one before, and so do the
                // fronts.
                for (size_t c = 0; c < nParts; c++) {
                    memmove(w->puiIds + nBack, w->puiIds + parts[c].k, sizeof(unsigned int) * rootCounts[2 * c]);
                    memmove(shared.puiRootFront + nFront, shared.puiRootFront + parts[c].k,
                            sizeof(unsigned int) * rootCounts[2 * c + 1]);
                    nBack += rootCounts[2 * c];
                    nFront += rootCounts[2 * c + 1];
                }
            }
            FinishSplit(w0, pRoot, shared.iRootAxis, pFront, pBack, nFront, nBack);
            shared.jobs.push_back({pBack, 1, 2, w->puiIds, 0});
            shared.jobs.push_back({pFront, 1, 1, shared.puiRootFront, 1});
            shared.nOpen = 2;
        } else if (bRootFailed) {
            shared.nOpen = 0;  // the root stays a leaf, filled below
        } else {
            shared.jobs.push_back({pRoot, 0, 0, w->puiIds, 0});
        }
        shared.wake.notify_all();
    }
    if (bRootFailed) FillLeaf(w0, pRoot, 0, w->puiIds);
    RunJobs(&threads[0].work);
    for (int i = 1; i < nThreads; i++) tqThreads_JoinAside(&threads[i].aside);

    int bAdopted = AdoptSharedTree(w, shared, threads, pRoot, &order);
    for (SharedThread& t : threads) {
        BuildWork& tw = t.work;
        if (bAdopted) {
            w->bFailed |= tw.bFailed;
            if (tw.nLargestLeaf > w->nLargestLeaf) w->nLargestLeaf = tw.nLargestLeaf;
            if (tw.pstrIndexFailed) w->pstrIndexFailed = tw.pstrIndexFailed;
        }
        void* apBlocks[] = {tw.puiIds, tw.pfLeafBoxes, tw.puiLeafKeys};
        for (void* p : apBlocks) {
            if (p) tqMem_Free(p);
        }
    }
    for (int i = 0; bAdopted && i < shared.nErrors; i++) {
        tqCore_LogError(shared.aErrors[i].pstrName, "%s", shared.aErrors[i].pstrLine);
    }
    return bAdopted;
}

// Returns 1 when every split was made; on 0 it has logged which failed.
int Finish(BuildWork* w, tqVolume* v) {
    // Split, a starting volume's array gave its triangles to the leaves.
    if (w->pTris && !v->bLeaf) {
        tqMem_Free(v->ppPhysTris);
        v->ppPhysTris = nullptr;
    }
    FreeWork(w);
    if (w->bIndex) {
        if (w->pstrIndexFailed) {
            tqCore_LogError("tqWorld_CreateCollideIndex", "!malloc : %s (those leaves are tested whole)\n",
                            w->pstrIndexFailed);
        }
        tqCollide_MakeQueryScratch(w->nLargestLeaf);
    }
    return !w->bFailed;
}

}  // namespace

int tqWorld_CreatePhysBspRecursive(tqVolume* v, tqProgressFunc pfnProgress, int iExpectedLeaves) {
    if (!v) return 0;
    BuildWork w;
    memset(&w, 0, sizeof(w));
    w.pfnProgress = pfnProgress;
    w.iExpectedLeaves = iExpectedLeaves;
    if (!StartFromArray(&w, v)) {
        FreeWork(&w);
        return 0;
    }
    Build(&w, v);
    return Finish(&w, v);
}

int tqWorld_CreatePhysBsp(int bBesideOthers) {
    tqVolume* pRoot = (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pWorld->pBspVolume");
    if (!pRoot) {
        tqCore_LogError(kName, "!malloc : pBspVolume\n");
        return 0;
    }
    pWorld->pBspVolume = pRoot;
    pWorld->pBspVolumeList = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pWorld->pBspVolumeList");
    if (!pWorld->pBspVolumeList) {
        tqCore_LogError(kName, "!malloc : pBspVolumeList\n");
        return 0;
    }
    memcpy(pRoot->vCenter, pWorld->vWorldCenter, sizeof(pRoot->vCenter));
    memcpy(pRoot->vHalf, pWorld->vWorldHalf, sizeof(pRoot->vHalf));
    pWorld->nPhysNodes = pWorld->nPhysLeaves = pWorld->nPhysSplits = 0;
    pWorld->iPhysRam = pWorld->iPhysMaxRam = 0;
    pWorld->iPhysMaxSplits = 80000;
    pWorld->iPhysMaxTris = 2000;
    for (int i = 0; i < 3; i++) pWorld->vPhysMinHalf[i] = 0.2f;

    // The leaves get their collision indexes as they are made; without an index the collision
    // only reads more triangles, and the load goes on.
    tqWorld_FreeCollideIndex();
    BuildWork w;
    memset(&w, 0, sizeof(w));
    w.bIndex = 1;
    // Shared by threads where there are some and the tree is large enough to be worth it;
    // built again on this one when the limits would have stopped it elsewhere.
    int nThreads = std::min(tqThreads_Count(), kMaxThreads);
    std::vector<FillPart> parts;
    bool bShared = nThreads >= 2 && pWorld->nSolidTriangles >= (int)(2 * kSharedMinTris);
    if (bShared) {
        try {
            parts.reserve(4 * (size_t)nThreads + 4);
        } catch (...) {
            bShared = false;
        }
    }
    int bBuilt = StartFromMeshes(&w, pRoot, !bBesideOthers, bShared ? &parts : nullptr, 4 * (size_t)nThreads);
    if (bBuilt) {
        if (!bShared) SetRamLimit(pRoot);
        if (!bShared || !BuildShared(&w, pRoot, nThreads, parts)) {
            for (size_t i = 0; i < pRoot->nTris; i++) w.puiIds[i] = (unsigned int)i;
            Build(&w, pRoot);
        }
        bBuilt = Finish(&w, pRoot);
    } else {
        FreeWork(&w);
    }
    if (!bBuilt) {
        tqCore_LogError(kName, "!tqWorld_CreatePhysBspRecursive\n");
        return 0;
    }
    tqCore_Log(kName, "Ram used=%u K\n", (unsigned int)(pWorld->iPhysRam / 1000));
    tqCore_Log(kName, "Max ram used=%u K\n", (unsigned int)(pWorld->iPhysMaxRam / 1000));
    tqCore_Log(kName, "Recurse count=%d\n", pWorld->nPhysSplits);
    tqCore_Log(kName, "Bsp nodes=%d\n", pWorld->nPhysNodes);
    tqCore_Log(kName, "Bsp leaves=%d\n", pWorld->nPhysLeaves);
    return 1;
}
