// Physics tree build: the solid triangles of the building sorted into axis-aligned volumes,
// each split in two across its longest axis until a leaf holds few enough triangles.
// Limits: the volumes are walked with a stack of their own, and a volume kMaxDepth splits
// below the root stays a leaf, so no input reaches the machine's stack.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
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
    const tqVertex** ppVerts;     // without pTris: the solid meshes' vertices,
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
};

tqPhysTri TriOf(const BuildWork* w, unsigned int uiId) {
    if (w->pTris) return w->pTris[uiId];
    const TriSource& r = w->pSources[uiId];
    const tqVertex* pVerts = w->ppVerts[r.uiVerts];
    tqPhysTri t;
    for (int c = 0; c < 3; c++) t.apVerts[c] = &pVerts[r.ausCorners[c]];
    return t;
}

// A volume that could not be split keeps all its triangles: the tree stays usable, but the
// build is reported as failed.
void FailSplit(BuildWork* w, tqVolume* v, const char* pstrWhat) {
    tqCore_LogError(kRecursiveName, "%s", pstrWhat);
    w->bFailed = 1;
    v->bLeaf = 1;
    pWorld->nPhysLeaves++;
}

void MakeLeaf(BuildWork* w, tqVolume* v) {
    pWorld->nPhysLeaves++;
    v->bLeaf = 1;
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
void FillLeaf(BuildWork* w, tqVolume* v, int iSide, size_t uiAt) {
    const unsigned int* puiIds = w->puiIds + uiAt;
    if (iSide || !w->pTris) {
        const char* pstrLabel = iSide == 1 ? "pFront->ppPhysTris"
                                : iSide == 2 ? "pBack->ppPhysTris"
                                             : "pWorld->pBspVolume->ppPhysTris";
        v->ppPhysTris = (tqPhysTri*)tqMem_AllocUncleared(sizeof(tqPhysTri) * (v->nTris ? v->nTris : 1), pstrLabel);
        if (!v->ppPhysTris) {
            tqCore_LogError(kRecursiveName, "!malloc : %s\n", pstrLabel);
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

// The ids start in order and take twice as much room again before the stack first grows: a
// split needs its own count on top.
int StartWork(BuildWork* w, size_t n) {
    w->pfBoxes = (float*)tqMem_AllocUncleared(sizeof(float) * 6 * (n ? n : 1), "pfPhysTriBoxes");
    if (!w->pfBoxes) return 0;
    TouchPages(w->pfBoxes, sizeof(float) * 6 * (n ? n : 1));
    if (!ReserveIds(w, 3 * n + 1, 0)) return 0;
    for (size_t i = 0; i < n; i++) w->puiIds[i] = (unsigned int)i;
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

// The world's root, whose triangles are the loaded elements' solid ones, up to the count the
// load found. Returns 1; on 0 it has logged why.
int StartFromMeshes(BuildWork* w, tqVolume* pRoot, int bTempBuffer) {
    size_t n = (size_t)pWorld->nSolidTriangles, nMeshes = 0;
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (tqWorld_IsSolidType(e->iType) && e->pMeshes) nMeshes += (size_t)e->nMeshes;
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
        if (pSources) TouchPages(pSources, iSourceBytes);
    }
    w->ppVerts = ppVerts;
    w->pSources = pSources;
    if (!ppVerts || !pSources || !StartWork(w, n)) {
        const char* pstrWhat = !ppVerts      ? "!malloc : ppPhysMeshVerts\n"
                               : !pSources   ? "!malloc : pPhysTriSources\n"
                               : w->pfBoxes  ? "!malloc : puiPhysTriIds\n"
                                             : "!malloc : pfPhysTriBoxes\n";
        FailSplit(w, pRoot, pstrWhat);
        return 0;
    }
    size_t k = 0, r = 0;
    for (int i = 0; i < pWorld->nElements; i++) {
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
            ppVerts[r] = m->pVerts;
            for (int t = 0; t + 2 < m->nIndices && k < n; t += 3, k++) {
                const uint16_t* pusCorners = &m->pusIndices[t];
                pSources[k] = {(unsigned int)r, {pusCorners[0], pusCorners[1], pusCorners[2]}};
                BoxOf(w, k, m->pVerts[pusCorners[0]].vPos, m->pVerts[pusCorners[1]].vPos,
                      m->pVerts[pusCorners[2]].vPos);
            }
        }
    }
    pRoot->nTris = (unsigned int)k;
    return 1;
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

// Splits one volume into the two children it hands back in pChildren (back, front: the order
// they go on the stack), or makes it a leaf and hands back none. Returns the number of
// children.
int Split(BuildWork* w, const Pending& p, Pending* pChildren) {
    tqVolume* v = p.pVolume;
    if (p.iDepth >= kMaxDepth || v->nTris <= (unsigned int)pWorld->iPhysMaxTris ||
        (v->vHalf[0] < pWorld->vPhysMinHalf[0] && v->vHalf[1] < pWorld->vPhysMinHalf[1] &&
         v->vHalf[2] < pWorld->vPhysMinHalf[2]) ||
        pWorld->nPhysSplits >= pWorld->iPhysMaxSplits || pWorld->iPhysRam > pWorld->iPhysRamLimit) {
        MakeLeaf(w, v);
        FillLeaf(w, v, p.iSide, p.uiAt);
        return 0;
    }
    pWorld->nPhysSplits++;
    tqVolume* pFront = tqWorld_CreateNewVolume();
    if (!pFront) {
        FailSplit(w, v, "!tqWorld_CreateNewVolume : pFront\n");
        FillLeaf(w, v, p.iSide, p.uiAt);
        return 0;
    }
    tqVolume* pBack = tqWorld_CreateNewVolume();
    if (!pBack) {
        FailSplit(w, v, "!tqWorld_CreateNewVolume : pBack\n");
        FillLeaf(w, v, p.iSide, p.uiAt);
        return 0;
    }
    // The back child's ids are gathered in place, the front child's above the volume's own,
    // then moved down onto the back's end.
    size_t n = v->nTris;
    if (!ReserveIds(w, p.uiAt + 2 * n, p.uiAt + n)) {
        FailSplit(w, v, "!malloc : puiPhysTriIds\n");
        FillLeaf(w, v, p.iSide, p.uiAt);
        return 0;
    }
    int a = 0;
    if (v->vHalf[1] > v->vHalf[0]) a = 1;
    if (v->vHalf[2] > v->vHalf[a]) a = 2;

    unsigned int* puiIds = w->puiIds + p.uiAt;
    unsigned int* puiFront = puiIds + n;
    size_t nBack = 0;
    size_t nFront = w->bAnyNan ? Partition<true>(w, a, v->vCenter, puiIds, n, puiFront, &nBack)
                               : Partition<false>(w, a, v->vCenter, puiIds, n, puiFront, &nBack);
    memmove(puiIds + nBack, puiFront, sizeof(unsigned int) * nFront);
    pFront->nTris = (unsigned int)nFront;
    pBack->nTris = (unsigned int)nBack;
    // Counted as if each split made its children's arrays and freed its own: the limit on it
    // stops a pile of straddling triangles, and the tree's shape depends on where.
    pWorld->iPhysRam += sizeof(tqPhysTri) * (nFront + nBack);
    if (pWorld->iPhysRam > pWorld->iPhysMaxRam) pWorld->iPhysMaxRam = pWorld->iPhysRam;
    pWorld->iPhysRam -= sizeof(tqPhysTri) * n;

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
    pChildren[0] = {pBack, p.iDepth + 1, 2, p.uiAt};
    pChildren[1] = {pFront, p.iDepth + 1, 1, p.uiAt + nBack};
    return 2;
}

// Depth first, front before back, as the volumes were numbered when they were made. Each
// split takes one volume off the stack and puts two on, so it never holds more than one
// waiting volume per level.
void Build(BuildWork* w, tqVolume* pRoot) {
    Pending aStack[kMaxDepth + 2];
    int nStack = 0;
    aStack[nStack++] = {pRoot, 0, 0, 0};
    while (nStack > 0) {
        Pending top = aStack[--nStack];
        if (Split(w, top, &aStack[nStack]) == 2) nStack += 2;
    }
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
    int bBuilt = StartFromMeshes(&w, pRoot, !bBesideOthers);
    if (bBuilt) {
        size_t iRootBytes = sizeof(tqPhysTri) * (size_t)pRoot->nTris;
        pWorld->iPhysRamLimit = kRamLimitFactor * iRootBytes;
        if (pWorld->iPhysRamLimit < kRamLimitMin) pWorld->iPhysRamLimit = kRamLimitMin;
        Build(&w, pRoot);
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
