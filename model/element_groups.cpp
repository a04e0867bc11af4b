// Grouping of elements into element groups.
//
// The rule is greedy and visits elements in file order, so a direct reading of it compares
// every seed with every later element. An element can only join a group whose joint box stays
// within 6 m of half diagonal; as the group contains its seed, the joint box of seed and
// element must already stay within that, which puts the element within 12 m of the seed on
// each axis. A hashed grid over element centres hands out the free elements there; those that
// pass the seed test, visited in file order, give the same groups as the full scan, at a cost
// that grows with the number of elements.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"
#include "resources/geometry.h"

namespace {

const char* const kName = "tqWorld_CreateElementGroups";

// A group's box is at most 12 m wide on any axis, so the cells to visit reach about two cells
// on either side of the seed.
const double kCellSize = 6.5;
// Cell coordinates are clamped to this range: elements farther out share the border cells,
// which costs time but never a candidate.
const int64_t kCellLimit = (int64_t)1 << 20;

struct GroupBox {
    float vCenter[3], vHalf[3];
    float fRadius, fRadiusSq;
    int nMeshes;
};

// Per-call scratch of the grouping.
struct GroupWork {
    int n;
    // Hash table from a packed cell key to a cell number.
    int iTableMask;
    uint64_t* puiSlotKey;
    int* piSlotCell;
    // Cells: a run of element numbers in piOrder, file order inside the run; iCellCount
    // shrinks as placed elements are dropped.
    int nCells;
    int* piCellStart;
    int* piCellCount;
    int* piOrder;
    int* piElementCell;
    // Each element's box as minimum and maximum and its placed mark, packed so that scanning
    // a cell stays in the cache.
    float* pfBounds;
    unsigned char* pucPlaced;
    int* piCandidates;
    int* piMergeBuffer;  // the other half of the merge of the cells' sorted runs
    int* piRunStarts;
    // Results: members of every group back to back, in joining order.
    int nGroups;
    int* piMembers;
    int* piGroupStart;
    GroupBox* pGroups;
};

int64_t CellCoordinate(double f) {
    double c = floor(f / kCellSize);
    if (c < (double)-kCellLimit) return -kCellLimit;
    if (c > (double)(kCellLimit - 1)) return kCellLimit - 1;
    return (int64_t)c;
}

uint64_t PackKey(int64_t ix, int64_t iy, int64_t iz) {
    const uint64_t uiMask = ((uint64_t)1 << 21) - 1;
    return ((uint64_t)(ix + kCellLimit) & uiMask) | (((uint64_t)(iy + kCellLimit) & uiMask) << 21) |
           (((uint64_t)(iz + kCellLimit) & uiMask) << 42);
}

uint64_t HashKey(uint64_t k) {
    k ^= k >> 30;
    k *= 0xbf58476d1ce4e5b9ULL;
    k ^= k >> 27;
    k *= 0x94d049bb133111ebULL;
    k ^= k >> 31;
    return k;
}

// The slot of a key: its own, or the empty one where it would go.
int FindSlot(const GroupWork* w, uint64_t uiKey) {
    int iSlot = (int)(HashKey(uiKey) & (uint64_t)w->iTableMask);
    while (w->piSlotCell[iSlot] >= 0 && w->puiSlotKey[iSlot] != uiKey) {
        iSlot = (iSlot + 1) & w->iTableMask;
    }
    return iSlot;
}

uint64_t ElementKey(const tqElement* e) {
    return PackKey(CellCoordinate(e->vCenter[0]), CellCoordinate(e->vCenter[1]),
                   CellCoordinate(e->vCenter[2]));
}

void* AllocWork(size_t iBytes, const char* pstrLabel, int* pbOk) {
    void* p = tqMem_Alloc(iBytes ? iBytes : 1, pstrLabel);
    if (!p) {
        tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
        *pbOk = 0;
    }
    return p;
}

int AllocGroupWork(GroupWork* w, int n) {
    memset(w, 0, sizeof(*w));
    w->n = n;
    int iTableSize = 16;
    while (iTableSize < 2 * n) iTableSize *= 2;
    w->iTableMask = iTableSize - 1;
    int bOk = 1;
    size_t un = (size_t)n;
    w->puiSlotKey = (uint64_t*)AllocWork(sizeof(uint64_t) * (size_t)iTableSize, "puiSlotKey", &bOk);
    w->piSlotCell = (int*)AllocWork(sizeof(int) * (size_t)iTableSize, "piSlotCell", &bOk);
    w->piCellStart = (int*)AllocWork(sizeof(int) * un, "piCellStart", &bOk);
    w->piCellCount = (int*)AllocWork(sizeof(int) * un, "piCellCount", &bOk);
    w->piOrder = (int*)AllocWork(sizeof(int) * un, "piOrder", &bOk);
    w->piElementCell = (int*)AllocWork(sizeof(int) * un, "piElementCell", &bOk);
    w->pfBounds = (float*)AllocWork(sizeof(float) * 6 * un, "pfBounds", &bOk);
    w->pucPlaced = (unsigned char*)AllocWork(un, "pucPlaced", &bOk);
    w->piCandidates = (int*)AllocWork(sizeof(int) * un, "piCandidates", &bOk);
    w->piMergeBuffer = (int*)AllocWork(sizeof(int) * un, "piMergeBuffer", &bOk);
    w->piRunStarts = (int*)AllocWork(sizeof(int) * (un + 1), "piRunStarts", &bOk);
    w->piMembers = (int*)AllocWork(sizeof(int) * un, "piMembers", &bOk);
    w->piGroupStart = (int*)AllocWork(sizeof(int) * (un + 1), "piGroupStart", &bOk);
    w->pGroups = (GroupBox*)AllocWork(sizeof(GroupBox) * un, "pGroups", &bOk);
    return bOk;
}

void FreeGroupWork(GroupWork* w) {
    void* ap[] = {w->puiSlotKey,    w->piSlotCell, w->piCellStart,  w->piCellCount,  w->piOrder,
                  w->piElementCell, w->pfBounds,   w->pucPlaced,    w->piCandidates, w->piMergeBuffer,
                  w->piRunStarts,   w->piMembers,  w->piGroupStart, w->pGroups};
    for (void* p : ap) {
        if (p) tqMem_Free(p);
    }
    memset(w, 0, sizeof(*w));
}

// Buckets every element by the cell of its centre; inside a cell the elements keep file order.
void BuildIndex(GroupWork* w, const tqElement* pElements) {
    for (int i = 0; i <= w->iTableMask; i++) w->piSlotCell[i] = -1;
    for (int i = 0; i < w->n; i++) {
        for (int k = 0; k < 3; k++) {
            w->pfBounds[6 * i + k] = pElements[i].vCenter[k] - pElements[i].vHalf[k];
            w->pfBounds[6 * i + 3 + k] = pElements[i].vCenter[k] + pElements[i].vHalf[k];
        }
        uint64_t uiKey = ElementKey(&pElements[i]);
        int iSlot = FindSlot(w, uiKey);
        if (w->piSlotCell[iSlot] < 0) {
            w->puiSlotKey[iSlot] = uiKey;
            w->piSlotCell[iSlot] = w->nCells++;
        }
        int iCell = w->piSlotCell[iSlot];
        w->piElementCell[i] = iCell;
        w->piCellCount[iCell]++;
    }
    int iStart = 0;
    for (int c = 0; c < w->nCells; c++) {
        w->piCellStart[c] = iStart;
        iStart += w->piCellCount[c];
        w->piCellCount[c] = 0;
    }
    for (int i = 0; i < w->n; i++) {
        int iCell = w->piElementCell[i];
        w->piOrder[w->piCellStart[iCell] + w->piCellCount[iCell]++] = i;
    }
}

// What can join a seed's group: the joint box of the group and the element contains the joint
// box of the seed and the element, so that box must already keep its half diagonal within 6 m.
// The test runs in double with a margin that absorbs the rounding of the float box arithmetic
// at any magnitude; the exact test follows for every element that passes.
struct Window {
    double vSeedMin[3], vSeedMax[3];
    double vMin[3], vMax[3];  // the cells to visit: 12 m beyond the seed on each axis
    double fLimitSq;          // squared half diagonal allowed, margin included
};

int SeedWindow(const tqElement* pSeed, Window* pWin) {
    double fMagnitude = 0.0;
    for (int i = 0; i < 3; i++) {
        pWin->vSeedMin[i] = (double)pSeed->vCenter[i] - pSeed->vHalf[i];
        pWin->vSeedMax[i] = (double)pSeed->vCenter[i] + pSeed->vHalf[i];
        fMagnitude = std::max(fMagnitude, std::max(fabs(pWin->vSeedMin[i]), fabs(pWin->vSeedMax[i])));
    }
    double fLimit = TQ_GROUP_MAX_HALF_DIAGONAL + 0.25 + 1e-4 * fMagnitude;
    pWin->fLimitSq = fLimit * fLimit;
    for (int i = 0; i < 3; i++) {
        pWin->vMin[i] = pWin->vSeedMax[i] - 2.0 * fLimit;
        pWin->vMax[i] = pWin->vSeedMin[i] + 2.0 * fLimit;
        if (pWin->vMin[i] > pWin->vMax[i]) return 0;
    }
    return 1;
}

int CanJoinSeed(const float* pfBounds, const Window* pWin) {
    double fSq = 0.0;
    for (int i = 0; i < 3; i++) {
        double fLo = std::min(pWin->vSeedMin[i], (double)pfBounds[i]);
        double fHi = std::max(pWin->vSeedMax[i], (double)pfBounds[3 + i]);
        fSq += 0.25 * (fHi - fLo) * (fHi - fLo);
    }
    return fSq <= pWin->fLimitSq;
}

// Merges sorted runs pairwise until one is left; returns the array that holds it.
int* MergeRuns(GroupWork* w, int nRuns, int nItems) {
    int* piFrom = w->piCandidates;
    int* piTo = w->piMergeBuffer;
    while (nRuns > 1) {
        int nOut = 0;
        for (int r = 0; r < nRuns; r += 2) {
            int iStart = w->piRunStarts[r];
            int iMid = r + 1 < nRuns ? w->piRunStarts[r + 1] : nItems;
            int iEnd = r + 2 < nRuns ? w->piRunStarts[r + 2] : nItems;
            std::merge(piFrom + iStart, piFrom + iMid, piFrom + iMid, piFrom + iEnd, piTo + iStart);
            w->piRunStarts[nOut++] = iStart;
        }
        nRuns = nOut;
        std::swap(piFrom, piTo);
    }
    return piFrom;
}

// Collects the free elements after the seed that can join it, in file order.
// Placed elements met on the way are dropped from their cells for good.
int GatherCandidates(GroupWork* w, int iSeed, const Window* pWin, int** ppiSorted) {
    int64_t aiLo[3], aiHi[3];
    int64_t iRange = 1;
    for (int i = 0; i < 3; i++) {
        aiLo[i] = CellCoordinate(pWin->vMin[i]);
        aiHi[i] = CellCoordinate(pWin->vMax[i]);
        iRange *= aiHi[i] - aiLo[i] + 1;
        if (iRange > w->nCells) iRange = (int64_t)w->nCells + 1;
    }
    int nCandidates = 0, nRuns = 0;
    // Each cell keeps its elements in file order, so the candidates come as sorted runs.
    auto VisitCell = [&](int iCell) {
        if (nRuns == 0 || w->piRunStarts[nRuns - 1] != nCandidates) w->piRunStarts[nRuns++] = nCandidates;
        int* piRun = &w->piOrder[w->piCellStart[iCell]];
        int nKeep = 0;
        for (int k = 0; k < w->piCellCount[iCell]; k++) {
            int iElement = piRun[k];
            if (w->pucPlaced[iElement]) continue;
            piRun[nKeep++] = iElement;
            if (iElement > iSeed && CanJoinSeed(&w->pfBounds[6 * iElement], pWin)) {
                w->piCandidates[nCandidates++] = iElement;
            }
        }
        w->piCellCount[iCell] = nKeep;
    };
    if (iRange > w->nCells) {
        // A window wider than the grid has cells: walking the cells is cheaper than the keys.
        for (int c = 0; c < w->nCells; c++) VisitCell(c);
    } else {
        for (int64_t ix = aiLo[0]; ix <= aiHi[0]; ix++) {
            for (int64_t iy = aiLo[1]; iy <= aiHi[1]; iy++) {
                for (int64_t iz = aiLo[2]; iz <= aiHi[2]; iz++) {
                    int iSlot = FindSlot(w, PackKey(ix, iy, iz));
                    if (w->piSlotCell[iSlot] >= 0) VisitCell(w->piSlotCell[iSlot]);
                }
            }
        }
    }
    if (nRuns && w->piRunStarts[nRuns - 1] == nCandidates) nRuns--;
    *ppiSorted = MergeRuns(w, nRuns, nCandidates);
    return nCandidates;
}

float Length3(const float* v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void SetBox(GroupBox* g, const float* vCenter, const float* vHalf) {
    memcpy(g->vCenter, vCenter, sizeof(g->vCenter));
    memcpy(g->vHalf, vHalf, sizeof(g->vHalf));
    g->fRadius = Length3(vHalf);
    g->fRadiusSq = vHalf[0] * vHalf[0] + vHalf[1] * vHalf[1] + vHalf[2] * vHalf[2];
}

void BuildGroups(GroupWork* w, tqElement* pElements) {
    int nMembers = 0;
    for (int iSeed = 0; iSeed < w->n; iSeed++) {
        tqElement* pSeed = &pElements[iSeed];
        if (w->pucPlaced[iSeed]) continue;
        GroupBox* g = &w->pGroups[w->nGroups];
        w->piGroupStart[w->nGroups++] = nMembers;
        w->pucPlaced[iSeed] = 1;
        pSeed->iGroupMark = 1;
        w->piMembers[nMembers++] = iSeed;
        g->nMeshes = pSeed->nMeshes;
        SetBox(g, pSeed->vCenter, pSeed->vHalf);
        Window win;
        if (!SeedWindow(pSeed, &win)) continue;
        int* piCandidates = nullptr;
        int nCandidates = GatherCandidates(w, iSeed, &win, &piCandidates);
        for (int k = 0; k < nCandidates && g->nMeshes <= TQ_GROUP_MAX_MESHES; k++) {
            // The joint box with the group as it stands now, in double with the seed's margin:
            // an element far outside needs no exact test.
            const float* pfBounds = &w->pfBounds[6 * piCandidates[k]];
            double fSq = 0.0;
            for (int i = 0; i < 3; i++) {
                double fLo = std::min((double)g->vCenter[i] - g->vHalf[i], (double)pfBounds[i]);
                double fHi = std::max((double)g->vCenter[i] + g->vHalf[i], (double)pfBounds[3 + i]);
                fSq += 0.25 * (fHi - fLo) * (fHi - fLo);
            }
            if (fSq > win.fLimitSq) continue;
            tqElement* e = &pElements[piCandidates[k]];
            float vCenter[3], vHalf[3];
            tqCore_BoxUnion(g->vCenter, g->vHalf, e->vCenter, e->vHalf, vCenter, vHalf);
            if (Length3(vHalf) > TQ_GROUP_MAX_HALF_DIAGONAL) continue;
            e->iGroupMark = 1;
            w->pucPlaced[piCandidates[k]] = 1;
            w->piMembers[nMembers++] = piCandidates[k];
            g->nMeshes += e->nMeshes;
            SetBox(g, vCenter, vHalf);
        }
    }
    w->piGroupStart[w->nGroups] = nMembers;
}

int StoreGroups(GroupWork* w) {
    pWorld->pElementGroups = (tqElementGroup*)tqMem_Alloc(
        sizeof(tqElementGroup) * (size_t)(w->nGroups ? w->nGroups : 1), "pWorld->pElementGroups");
    if (!pWorld->pElementGroups) {
        tqCore_LogError(kName, "!malloc : pWorld->pElementGroups\n");
        return 0;
    }
    pWorld->nElementGroups = w->nGroups;
    for (int i = 0; i < w->nGroups; i++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[i];
        const GroupBox* g = &w->pGroups[i];
        memcpy(pGroup->vCenter, g->vCenter, sizeof(pGroup->vCenter));
        memcpy(pGroup->vHalf, g->vHalf, sizeof(pGroup->vHalf));
        pGroup->fRadius = g->fRadius;
        pGroup->fRadiusSq = g->fRadiusSq;
        pGroup->nMeshes = g->nMeshes;
        pGroup->pSelf = pGroup;
        int iFirst = w->piGroupStart[i], nMembers = w->piGroupStart[i + 1] - iFirst;
        pGroup->ppElements = (tqElement**)tqMem_Alloc(sizeof(tqElement*) * ((size_t)nMembers + 1),
                                                      "pElementGroup->ppElements");
        if (!pGroup->ppElements) {
            tqCore_LogError(kName, "!malloc : pElementGroup->ppElements\n");
            return 0;
        }
        for (int k = 0; k < nMembers; k++) {
            pGroup->ppElements[k] = &pWorld->pElements[w->piMembers[iFirst + k]];
        }
        pGroup->nElements = nMembers;
    }
    return 1;
}

}  // namespace

int tqWorld_CreateElementGroups() {
    if (!pWorld) return 0;
    for (int i = 0; i < pWorld->nElements; i++) pWorld->pElements[i].iGroupMark = 0;
    GroupWork w;
    if (!AllocGroupWork(&w, pWorld->nElements)) {
        FreeGroupWork(&w);
        return 0;
    }
    BuildIndex(&w, pWorld->pElements);
    BuildGroups(&w, pWorld->pElements);
    int iResult = StoreGroups(&w);
    FreeGroupWork(&w);
    if (iResult) tqCore_Log(kName, "Number of elementgroups = %d\n", pWorld->nElementGroups);
    return iResult;
}
