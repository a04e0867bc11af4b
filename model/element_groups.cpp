// Grouping of elements into element groups.
//
// The rule is greedy and visits elements in file order, so a direct reading of it compares
// every seed with every later element. An element can only join a group whose joint box stays
// within 6 m of half diagonal; as the group contains its seed, the joint box of seed and
// element must already stay within that, which puts the element within 12 m of the seed on
// each axis. A hashed grid over element centres hands out the free elements there.
//
// The candidates must still meet the group in file order, so the cells near the seed are
// merged lazily through a heap keyed by each cell's first free element. A group only grows,
// so once a cell's elements, taken together, cannot join the group as it stands, none of them
// can join it later: the cell leaves the merge and its elements are never looked at for this
// group. The grid has two levels: coarse cells cover the seed's window with few lookups, and
// one that is still in reach when its turn comes opens into its fine cells, which follow the
// group's shape closely. The work per seed stays near the group's own neighbourhood instead
// of the whole window, and the groups are those of the full scan.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "core/log.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"
#include "platform/threads.h"
#include "resources/geometry.h"

namespace {

const char* const kName = "tqWorld_CreateElementGroups";

// A seed's window is about 25 m wide, so it meets three or four coarse cells of 10 m on each
// axis; a finished group is at most 12 m across, and the fine cells halve a coarse one on each
// axis, so that most of the window falls away once the group has its first few members.
// Smaller cells cost more in lookups and heap work than they save in elements looked at.
const double kFineSize = 5.0;
const int kFinePerCoarse = 2;
// Fine coordinates are clamped to this range: elements farther out share the border cells,
// which costs time but never a candidate.
const int64_t kCellLimit = (int64_t)1 << 20;

struct GroupBox {
    float vCenter[3], vHalf[3];
    float fRadius, fRadiusSq;
    int nMeshes;
};

// A hash table from a packed cell key to a cell number.
struct CellTable {
    int iMask;
    uint64_t* puiKey;
    int* piCell;
};

// Cells of one level: each a run of element numbers in file order inside piOrder, and over its
// elements the largest minimum and the smallest maximum on each axis, the least any of them
// adds to a box (the loader takes only finite boxes).
struct CellLevel {
    int nCells;
    int* piStart;
    int* piCount;
    int* piOrder;
    float* pfBounds;
};

// Per-call scratch of the grouping.
struct GroupWork {
    int n;
    // Each element's box as minimum and maximum, its placed mark and its cells; its centre,
    // half size and mesh count copied out of the element records, which are too large to
    // stay in the cache while the grouping jumps between neighbours.
    float* pfBounds;
    float* pfBoxes;
    int* piMeshes;
    unsigned char* pucPlaced;
    int* piElementCoarse;
    int* piElementFine;
    CellTable coarseTable, fineTable;
    // The coarse cells also as a dense block over the box they occupy, when that box is small
    // beside the model (a building's usually is): a seed's window then reads its cells
    // straight out of it. piGrid is null otherwise, and the window looks its keys up.
    uint64_t* puiCoarseKey;  // the key of each coarse cell
    int* piGrid;
    int64_t aiGridLo[3], aiGridSize[3];
    CellLevel coarse, fine;
    // The fine cells of coarse cell c are piFineCount[c] consecutive numbers from piFineFirst[c].
    int* piFineFirst;
    int* piFineCount;
    int* piFineCoarse;    // while building: the coarse cell of each fine cell
    int* piFineRenumber;  // while building: fine cells in coarse order
    // All elements before the current seed are placed, and a coarse run is only searched
    // for its first free element, so its search resumes where it last stopped.
    int* piCoarseHead;
    // The merge: a heap of cells (coarse numbers, then fine ones after nCells coarse) keyed
    // by the element at their read position, the element number in the high half of an entry
    // and the cell in the low half; no element is in two cells, so keys never tie. Behind the
    // read position a fine cell's run is rewritten without the elements placed meanwhile.
    int nHeap;
    uint64_t* puiHeap;
    int* piFineRead;
    int* piFineWrite;
    // A fine cell is tested against the group again only after the group has grown.
    int* piFineStamp;
    int iStamp;
    // Results: members of every group back to back, in joining order.
    int nGroups;
    int* piMembers;
    int* piGroupStart;
    GroupBox* pGroups;
};

// The floor of f / kFineSize, clamped, through a truncation: floor itself is a library call
// on the processors the build assumes. The clamps come first, as the floor of a quotient is at
// least -kCellLimit exactly when the quotient is, and at least kCellLimit exactly when the
// quotient is; between them the truncation is exact.
int64_t FineCoordinate(double f) {
    double q = f / kFineSize;
    if (!(q >= (double)-kCellLimit)) return -kCellLimit;
    if (q >= (double)kCellLimit) return kCellLimit - 1;
    int64_t c = (int64_t)q;
    return (double)c > q ? c - 1 : c;
}

int64_t CoarseOf(int64_t iFine) {
    return iFine >= 0 ? iFine / kFinePerCoarse : -((-iFine + kFinePerCoarse - 1) / kFinePerCoarse);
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
int FindSlot(const CellTable* t, uint64_t uiKey) {
    int iSlot = (int)(HashKey(uiKey) & (uint64_t)t->iMask);
    while (t->piCell[iSlot] >= 0 && t->puiKey[iSlot] != uiKey) iSlot = (iSlot + 1) & t->iMask;
    return iSlot;
}

// The cell of a key, made when it is new.
int CellOfKey(CellTable* t, CellLevel* pLevel, uint64_t uiKey) {
    int iSlot = FindSlot(t, uiKey);
    if (t->piCell[iSlot] < 0) {
        t->puiKey[iSlot] = uiKey;
        t->piCell[iSlot] = pLevel->nCells++;
    }
    return t->piCell[iSlot];
}

// Scratch comes uncleared: every array is written before it is read (counts and marks are
// cleared where they are laid out), and clearing some thirty arrays per load is a good part
// of the grouping's own work on a model of a few thousand elements.
void* AllocWork(size_t iBytes, const char* pstrLabel, int* pbOk) {
    void* p = tqMem_AllocUncleared(iBytes ? iBytes : 1, pstrLabel);
    if (!p) {
        tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
        *pbOk = 0;
    }
    return p;
}

void AllocTable(CellTable* t, int n, int* pbOk) {
    int iSize = 16;
    while (iSize < 2 * n) iSize *= 2;
    t->iMask = iSize - 1;
    t->puiKey = (uint64_t*)AllocWork(sizeof(uint64_t) * (size_t)iSize, "puiSlotKey", pbOk);
    t->piCell = (int*)AllocWork(sizeof(int) * (size_t)iSize, "piSlotCell", pbOk);
    // Every byte 0xff: each slot -1, empty.
    if (t->piCell) memset(t->piCell, 0xff, sizeof(int) * (size_t)iSize);
}

void AllocLevel(CellLevel* pLevel, size_t un, int* pbOk) {
    pLevel->piStart = (int*)AllocWork(sizeof(int) * un, "piCellStart", pbOk);
    pLevel->piCount = (int*)AllocWork(sizeof(int) * un, "piCellCount", pbOk);
    pLevel->piOrder = (int*)AllocWork(sizeof(int) * un, "piOrder", pbOk);
    pLevel->pfBounds = (float*)AllocWork(sizeof(float) * 6 * un, "pfCellBounds", pbOk);
}

int AllocGroupWork(GroupWork* w, int n) {
    memset(w, 0, sizeof(*w));
    w->n = n;
    int bOk = 1;
    size_t un = (size_t)n;
    w->pfBounds = (float*)AllocWork(sizeof(float) * 6 * un, "pfBounds", &bOk);
    w->pucPlaced = (unsigned char*)AllocWork(un, "pucPlaced", &bOk);
    if (w->pucPlaced) memset(w->pucPlaced, 0, un);
    w->pfBoxes = (float*)AllocWork(sizeof(float) * 6 * un, "pfBoxes", &bOk);
    w->piMeshes = (int*)AllocWork(sizeof(int) * un, "piMeshes", &bOk);
    w->piElementCoarse = (int*)AllocWork(sizeof(int) * un, "piElementCoarse", &bOk);
    w->piElementFine = (int*)AllocWork(sizeof(int) * un, "piElementFine", &bOk);
    AllocTable(&w->coarseTable, n, &bOk);
    w->puiCoarseKey = (uint64_t*)AllocWork(sizeof(uint64_t) * un, "puiCoarseKey", &bOk);
    AllocTable(&w->fineTable, n, &bOk);
    AllocLevel(&w->coarse, un, &bOk);
    AllocLevel(&w->fine, un, &bOk);
    w->piFineFirst = (int*)AllocWork(sizeof(int) * un, "piFineFirst", &bOk);
    w->piFineCount = (int*)AllocWork(sizeof(int) * un, "piFineCount", &bOk);
    w->piFineCoarse = (int*)AllocWork(sizeof(int) * un, "piFineCoarse", &bOk);
    w->piFineRenumber = (int*)AllocWork(sizeof(int) * un, "piFineRenumber", &bOk);
    w->piCoarseHead = (int*)AllocWork(sizeof(int) * un, "piCoarseHead", &bOk);
    w->puiHeap = (uint64_t*)AllocWork(sizeof(uint64_t) * 2 * un, "puiHeap", &bOk);
    w->piFineRead = (int*)AllocWork(sizeof(int) * un, "piFineRead", &bOk);
    w->piFineWrite = (int*)AllocWork(sizeof(int) * un, "piFineWrite", &bOk);
    w->piFineStamp = (int*)AllocWork(sizeof(int) * un, "piFineStamp", &bOk);
    w->piMembers = (int*)AllocWork(sizeof(int) * un, "piMembers", &bOk);
    w->piGroupStart = (int*)AllocWork(sizeof(int) * (un + 1), "piGroupStart", &bOk);
    w->pGroups = (GroupBox*)AllocWork(sizeof(GroupBox) * un, "pGroups", &bOk);
    return bOk;
}

void FreeGroupWork(GroupWork* w) {
    void* ap[] = {w->pfBounds,
                  w->pucPlaced,
                  w->pfBoxes,
                  w->piMeshes,
                  w->piElementCoarse,
                  w->piElementFine,
                  w->coarseTable.puiKey,
                  w->coarseTable.piCell,
                  w->puiCoarseKey,
                  w->piGrid,
                  w->fineTable.puiKey,
                  w->fineTable.piCell,
                  w->coarse.piStart,
                  w->coarse.piCount,
                  w->coarse.piOrder,
                  w->coarse.pfBounds,
                  w->fine.piStart,
                  w->fine.piCount,
                  w->fine.piOrder,
                  w->fine.pfBounds,
                  w->piFineFirst,
                  w->piFineCount,
                  w->piFineCoarse,
                  w->piFineRenumber,
                  w->piCoarseHead,
                  w->puiHeap,
                  w->piFineRead,
                  w->piFineWrite,
                  w->piFineStamp,
                  w->piMembers,
                  w->piGroupStart,
                  w->pGroups};
    for (void* p : ap) {
        if (p) tqMem_Free(p);
    }
    memset(w, 0, sizeof(*w));
}

// Lays out a level's runs from each element's cell (file order inside a cell) and their bounds.
void FillLevel(CellLevel* pLevel, const int* piElementCell, const float* pfElementBounds, int n) {
    memset(pLevel->piCount, 0, sizeof(int) * (size_t)pLevel->nCells);
    for (int i = 0; i < n; i++) pLevel->piCount[piElementCell[i]]++;
    int iStart = 0;
    for (int c = 0; c < pLevel->nCells; c++) {
        pLevel->piStart[c] = iStart;
        iStart += pLevel->piCount[c];
        pLevel->piCount[c] = 0;
        for (int k = 0; k < 3; k++) {
            pLevel->pfBounds[6 * c + k] = -HUGE_VALF;
            pLevel->pfBounds[6 * c + 3 + k] = HUGE_VALF;
        }
    }
    for (int i = 0; i < n; i++) {
        int c = piElementCell[i];
        pLevel->piOrder[pLevel->piStart[c] + pLevel->piCount[c]++] = i;
        const float* pf = &pfElementBounds[6 * i];
        float* pfCell = &pLevel->pfBounds[6 * c];
        for (int k = 0; k < 3; k++) {
            pfCell[k] = std::max(pfCell[k], pf[k]);
            pfCell[3 + k] = std::min(pfCell[3 + k], pf[3 + k]);
        }
    }
}

// The two levels are laid out side by side on the pool: neither reads what the other writes.
void FillLevelJob(void* pData, int iJob, int) {
    GroupWork* w = (GroupWork*)pData;
    if (iJob == 0) {
        FillLevel(&w->coarse, w->piElementCoarse, w->pfBounds, w->n);
    } else {
        FillLevel(&w->fine, w->piElementFine, w->pfBounds, w->n);
    }
}

// Elements per job of the copy out of the element records.
const int kElementsPerCopyJob = 2048;

struct CopyOutWork {
    GroupWork* w;
    tqElement* pElements;
    uint64_t* puiFineKey;    // per element
    uint64_t* puiCoarseKey;  // per element
};

// Each element's box, mesh count and cell keys, out of the element records, which are visited
// once here and scattered in memory: on the pool, as no element depends on another.
void CopyOutJob(void* pData, int iJob, int) {
    CopyOutWork* c = (CopyOutWork*)pData;
    GroupWork* w = c->w;
    int iEnd = std::min(w->n, (iJob + 1) * kElementsPerCopyJob);
    for (int i = iJob * kElementsPerCopyJob; i < iEnd; i++) {
        tqElement* e = &c->pElements[i];
        // Every element ends as a seed or a member: marked here, while its record is at hand.
        e->iGroupMark = 1;
        for (int k = 0; k < 3; k++) {
            w->pfBounds[6 * i + k] = e->vCenter[k] - e->vHalf[k];
            w->pfBounds[6 * i + 3 + k] = e->vCenter[k] + e->vHalf[k];
        }
        memcpy(&w->pfBoxes[6 * i], e->vCenter, sizeof(e->vCenter));
        memcpy(&w->pfBoxes[6 * i + 3], e->vHalf, sizeof(e->vHalf));
        w->piMeshes[i] = e->nMeshes;
        int64_t aiFine[3];
        for (int k = 0; k < 3; k++) aiFine[k] = FineCoordinate(e->vCenter[k]);
        c->puiFineKey[i] = PackKey(aiFine[0], aiFine[1], aiFine[2]);
        c->puiCoarseKey[i] = PackKey(CoarseOf(aiFine[0]), CoarseOf(aiFine[1]), CoarseOf(aiFine[2]));
    }
}

int64_t KeyCoordinate(uint64_t uiKey, int iAxis) {
    return (int64_t)((uiKey >> (21 * iAxis)) & (((uint64_t)1 << 21) - 1)) - kCellLimit;
}

void BuildGrid(GroupWork* w) {
    w->piGrid = nullptr;
    if (w->coarse.nCells == 0) return;
    int64_t aiHi[3];
    for (int k = 0; k < 3; k++) w->aiGridLo[k] = aiHi[k] = KeyCoordinate(w->puiCoarseKey[0], k);
    for (int c = 1; c < w->coarse.nCells; c++) {
        for (int k = 0; k < 3; k++) {
            int64_t i = KeyCoordinate(w->puiCoarseKey[c], k);
            w->aiGridLo[k] = std::min(w->aiGridLo[k], i);
            aiHi[k] = std::max(aiHi[k], i);
        }
    }
    int64_t iVolume = 1;
    for (int k = 0; k < 3; k++) {
        w->aiGridSize[k] = aiHi[k] - w->aiGridLo[k] + 1;
        iVolume *= w->aiGridSize[k];
        if (iVolume > 2 * (int64_t)w->n + 64) return;
    }
    // Without the block the table serves, only slower.
    w->piGrid = (int*)tqMem_AllocUncleared(sizeof(int) * (size_t)iVolume, "piCoarseGrid");
    if (!w->piGrid) return;
    for (int64_t i = 0; i < iVolume; i++) w->piGrid[i] = -1;
    for (int c = 0; c < w->coarse.nCells; c++) {
        int64_t aiAt[3];
        for (int k = 0; k < 3; k++) aiAt[k] = KeyCoordinate(w->puiCoarseKey[c], k) - w->aiGridLo[k];
        w->piGrid[(aiAt[0] * w->aiGridSize[1] + aiAt[1]) * w->aiGridSize[2] + aiAt[2]] = c;
    }
}

// Buckets every element by its fine and its coarse cell. Fine cells are numbered coarse cell
// by coarse cell, so that a coarse cell's fine cells are one range.
void BuildIndex(GroupWork* w, tqElement* pElements) {
    // The heap is not in use yet: it holds two keys per element meanwhile.
    CopyOutWork copy = {w, pElements, w->puiHeap, w->puiHeap + w->n};
    tqThreads_Run((w->n + kElementsPerCopyJob - 1) / kElementsPerCopyJob, CopyOutJob, &copy);
    // Neighbours in the file often share a cell, and a fine cell's coarse one is looked up
    // only when the fine cell is new: the tables are far apart in memory on a large model.
    uint64_t uiLastKey = 0;
    int iLastFine = -1;
    for (int i = 0; i < w->n; i++) {
        uint64_t uiKey = copy.puiFineKey[i];
        int iFine = iLastFine;
        if (iFine < 0 || uiKey != uiLastKey) {
            int nBefore = w->fine.nCells;
            iFine = CellOfKey(&w->fineTable, &w->fine, uiKey);
            if (iFine == nBefore) {
                int nCoarseBefore = w->coarse.nCells;
                int iCoarse = CellOfKey(&w->coarseTable, &w->coarse, copy.puiCoarseKey[i]);
                if (iCoarse == nCoarseBefore) w->puiCoarseKey[iCoarse] = copy.puiCoarseKey[i];
                w->piFineCoarse[iFine] = iCoarse;
            }
            uiLastKey = uiKey;
            iLastFine = iFine;
        }
        w->piElementFine[i] = iFine;
        w->piElementCoarse[i] = w->piFineCoarse[iFine];
    }
    memset(w->piFineCount, 0, sizeof(int) * (size_t)w->coarse.nCells);
    for (int f = 0; f < w->fine.nCells; f++) w->piFineCount[w->piFineCoarse[f]]++;
    int iFirst = 0;
    for (int c = 0; c < w->coarse.nCells; c++) {
        w->piFineFirst[c] = iFirst;
        iFirst += w->piFineCount[c];
        w->piFineCount[c] = 0;
    }
    for (int f = 0; f < w->fine.nCells; f++) {
        int c = w->piFineCoarse[f];
        w->piFineRenumber[f] = w->piFineFirst[c] + w->piFineCount[c]++;
    }
    for (int i = 0; i < w->n; i++) w->piElementFine[i] = w->piFineRenumber[w->piElementFine[i]];
    tqThreads_Run(2, FillLevelJob, w);
    memset(w->piCoarseHead, 0, sizeof(int) * (size_t)w->coarse.nCells);
    memset(w->piFineStamp, 0, sizeof(int) * (size_t)w->fine.nCells);
    BuildGrid(w);
}

// What can join a seed's group: the joint box of the group and the element contains the joint
// box of the seed and the element, so that box must already keep its half diagonal within 6 m.
// The tests run in double with a margin that absorbs the rounding of the float box arithmetic
// at any magnitude: that arithmetic is off by a few float steps of the coordinates, some 3e-7
// of their size, well inside the 1e-5 of it allowed. The margin must stay small, as every
// tenth of a metre of it widens the reach of a full group and keeps more cells in the merge.
// The exact test follows for every element that passes.
struct Window {
    double vSeedMin[3], vSeedMax[3];
    double vMin[3], vMax[3];  // the cells to visit: 12 m beyond the seed on each axis
    double fLimitSq;          // squared half diagonal allowed, margin included
};

int SeedWindow(const float* vCenter, const float* vHalf, Window* pWin) {
    double fMagnitude = 0.0;
    for (int i = 0; i < 3; i++) {
        pWin->vSeedMin[i] = (double)vCenter[i] - vHalf[i];
        pWin->vSeedMax[i] = (double)vCenter[i] + vHalf[i];
        fMagnitude = std::max(fMagnitude, std::max(fabs(pWin->vSeedMin[i]), fabs(pWin->vSeedMax[i])));
    }
    double fLimit = TQ_GROUP_MAX_HALF_DIAGONAL + 0.01 + 1e-5 * fMagnitude;
    pWin->fLimitSq = fLimit * fLimit;
    for (int i = 0; i < 3; i++) {
        pWin->vMin[i] = pWin->vSeedMax[i] - 2.0 * fLimit;
        pWin->vMax[i] = pWin->vSeedMin[i] + 2.0 * fLimit;
        if (pWin->vMin[i] > pWin->vMax[i]) return 0;
    }
    return 1;
}

// The squared half diagonal, in double, of the box from vMin to vMax joined with the box given
// as minimum and maximum in pfBounds. With a cell's bounds in pfBounds it is at most that of
// any of the cell's elements: their minima are at most, their maxima at least the cell's.
// It is the most frequent test of the grouping: x and y go in one pair of lanes where the
// processor has them, with each lane's operations, their operand order (which decides min and
// max on ties) and the order of the sum those of the plain form below, so both give the same
// value to the last bit.
inline double JointHalfDiagonalSq(const double* vMin, const double* vMax, const float* pfBounds) {
#if defined(__SSE2__) || defined(_M_X64)
    __m128d vBoundsLo = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)pfBounds)));
    __m128d vBoundsHi = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)(pfBounds + 3))));
    __m128d vLo = _mm_min_pd(vBoundsLo, _mm_loadu_pd(vMin));  // std::min(vMin, bound)
    __m128d vHi = _mm_max_pd(vBoundsHi, _mm_loadu_pd(vMax));  // std::max(vMax, bound)
    __m128d vSpan = _mm_max_pd(_mm_sub_pd(vHi, vLo), _mm_setzero_pd());
    __m128d vSq = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.25), vSpan), vSpan);
    double fLo = std::min(vMin[2], (double)pfBounds[2]);
    double fHi = std::max(vMax[2], (double)pfBounds[5]);
    double fSpan = std::max(0.0, fHi - fLo);
    // The plain form starts from 0, which adds nothing to a square (never -0).
    double fSq = _mm_cvtsd_f64(_mm_add_sd(vSq, _mm_unpackhi_pd(vSq, vSq)));
    return fSq + 0.25 * fSpan * fSpan;
#else
    double fSq = 0.0;
    for (int i = 0; i < 3; i++) {
        double fLo = std::min(vMin[i], (double)pfBounds[i]);
        double fHi = std::max(vMax[i], (double)pfBounds[3 + i]);
        double fSpan = std::max(0.0, fHi - fLo);
        fSq += 0.25 * fSpan * fSpan;
    }
    return fSq;
#endif
}

// Whether no element of the cell can join the box from vMin to vMax.
inline int CellOutOfReach(const CellLevel* pLevel, int iCell, const double* vMin, const double* vMax,
                          double fLimitSq) {
    return JointHalfDiagonalSq(vMin, vMax, &pLevel->pfBounds[6 * iCell]) > fLimitSq;
}

// The heap of the merge: the smallest element number on top.
uint64_t HeapEntry(int iElement, int iCell) {
    return ((uint64_t)(uint32_t)iElement << 32) | (uint32_t)iCell;
}
int EntryElement(uint64_t uiEntry) { return (int)(uiEntry >> 32); }
int EntryCell(uint64_t uiEntry) { return (int)(uint32_t)uiEntry; }

// The smaller child is picked without a branch: which one it is follows the file order of
// scattered cells, a coin toss for the branch predictor at every level.
void SiftDown(GroupWork* w, int i) {
    uint64_t* puiHeap = w->puiHeap;
    const int nHeap = w->nHeap;
    uint64_t uiEntry = puiHeap[i];
    for (;;) {
        int c = 2 * i + 1;
        if (c >= nHeap) break;
        uint64_t uiChild = puiHeap[c];
        if (c + 1 < nHeap) {
            uint64_t uiRight = puiHeap[c + 1];
            int bRight = uiRight < uiChild;
            c += bRight;
            uiChild = bRight ? uiRight : uiChild;
        }
        if (uiChild >= uiEntry) break;
        puiHeap[i] = uiChild;
        i = c;
    }
    puiHeap[i] = uiEntry;
}

void PopTop(GroupWork* w) {
    w->nHeap--;
    if (w->nHeap == 0) return;
    w->puiHeap[0] = w->puiHeap[w->nHeap];
    SiftDown(w, 0);
}

void Push(GroupWork* w, uint64_t uiEntry) {
    int i = w->nHeap++;
    while (i > 0) {
        int p = (i - 1) / 2;
        if (w->puiHeap[p] <= uiEntry) break;
        w->puiHeap[i] = w->puiHeap[p];
        i = p;
    }
    w->puiHeap[i] = uiEntry;
}

// Enters a coarse cell of the window at its first free element, unless none of its elements
// can join the seed.
void OpenCoarse(GroupWork* w, int iCoarse, const Window* pWin) {
    if (CellOutOfReach(&w->coarse, iCoarse, pWin->vSeedMin, pWin->vSeedMax, pWin->fLimitSq)) return;
    const int* piRun = &w->coarse.piOrder[w->coarse.piStart[iCoarse]];
    int iHead = w->piCoarseHead[iCoarse];
    while (iHead < w->coarse.piCount[iCoarse] && w->pucPlaced[piRun[iHead]]) iHead++;
    w->piCoarseHead[iCoarse] = iHead;
    if (iHead == w->coarse.piCount[iCoarse]) return;
    w->puiHeap[w->nHeap++] = HeapEntry(piRun[iHead], iCoarse);
}

// Enters a fine cell at its first free element; placed elements met on the way are dropped
// from the cell for good.
void OpenFine(GroupWork* w, int iFine) {
    const int* piRun = &w->fine.piOrder[w->fine.piStart[iFine]];
    int iRead = 0;
    while (iRead < w->fine.piCount[iFine] && w->pucPlaced[piRun[iRead]]) iRead++;
    if (iRead == w->fine.piCount[iFine]) {
        w->fine.piCount[iFine] = 0;
        return;
    }
    w->piFineRead[iFine] = iRead;
    w->piFineWrite[iFine] = 0;
    Push(w, HeapEntry(piRun[iRead], w->coarse.nCells + iFine));
}

// Puts the part of a fine cell's run that the merge did not reach behind the part it rewrote.
void CloseFine(GroupWork* w, int iFine) {
    int* piRun = &w->fine.piOrder[w->fine.piStart[iFine]];
    int iRead = w->piFineRead[iFine], iWrite = w->piFineWrite[iFine];
    int nLeft = w->fine.piCount[iFine] - iRead;
    if (iWrite != iRead && nLeft > 0) memmove(piRun + iWrite, piRun + iRead, sizeof(int) * (size_t)nLeft);
    w->fine.piCount[iFine] = iWrite + nLeft;
}

// Enters every coarse cell of the seed's window that holds an element able to join the seed.
void OpenWindow(GroupWork* w, const Window* pWin) {
    int64_t aiLo[3], aiHi[3];
    int64_t iRange = 1;
    for (int i = 0; i < 3; i++) {
        aiLo[i] = CoarseOf(FineCoordinate(pWin->vMin[i]));
        aiHi[i] = CoarseOf(FineCoordinate(pWin->vMax[i]));
        iRange *= aiHi[i] - aiLo[i] + 1;
        if (iRange > w->coarse.nCells) iRange = (int64_t)w->coarse.nCells + 1;
    }
    w->nHeap = 0;
    if (w->piGrid) {
        // Cells outside the occupied box do not exist.
        iRange = 1;
        for (int i = 0; i < 3; i++) {
            aiLo[i] = std::max(aiLo[i], w->aiGridLo[i]) - w->aiGridLo[i];
            aiHi[i] = std::min(aiHi[i], w->aiGridLo[i] + w->aiGridSize[i] - 1) - w->aiGridLo[i];
            if (aiLo[i] > aiHi[i]) return;
            iRange *= aiHi[i] - aiLo[i] + 1;
        }
    }
    if (iRange > w->coarse.nCells) {
        // A window wider than the grid has cells: walking the cells is cheaper than the keys.
        for (int c = 0; c < w->coarse.nCells; c++) OpenCoarse(w, c, pWin);
    } else if (w->piGrid) {
        for (int64_t ix = aiLo[0]; ix <= aiHi[0]; ix++) {
            for (int64_t iy = aiLo[1]; iy <= aiHi[1]; iy++) {
                const int* piRow = &w->piGrid[(ix * w->aiGridSize[1] + iy) * w->aiGridSize[2]];
                for (int64_t iz = aiLo[2]; iz <= aiHi[2]; iz++) {
                    if (piRow[iz] >= 0) OpenCoarse(w, piRow[iz], pWin);
                }
            }
        }
    } else {
        for (int64_t ix = aiLo[0]; ix <= aiHi[0]; ix++) {
            for (int64_t iy = aiLo[1]; iy <= aiHi[1]; iy++) {
                for (int64_t iz = aiLo[2]; iz <= aiHi[2]; iz++) {
                    int iSlot = FindSlot(&w->coarseTable, PackKey(ix, iy, iz));
                    if (w->coarseTable.piCell[iSlot] >= 0) OpenCoarse(w, w->coarseTable.piCell[iSlot], pWin);
                }
            }
        }
    }
    for (int i = w->nHeap / 2 - 1; i >= 0; i--) SiftDown(w, i);
}

float Length3(const float* v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void SetBox(GroupBox* g, const float* vCenter, const float* vHalf) {
    memcpy(g->vCenter, vCenter, sizeof(g->vCenter));
    memcpy(g->vHalf, vHalf, sizeof(g->vHalf));
    g->fRadius = Length3(vHalf);
    g->fRadiusSq = vHalf[0] * vHalf[0] + vHalf[1] * vHalf[1] + vHalf[2] * vHalf[2];
}

// A group as it grows: its box, its corners as the box union takes them, and the same box in
// double for the tests with margin.
struct Grower {
    GroupBox* g;
    float fMin[3], fMax[3];
    double vMin[3], vMax[3];
    double fLimitSq;
};

inline void SetCorners(Grower* pGrow) {
    const GroupBox* g = pGrow->g;
    for (int i = 0; i < 3; i++) {
        pGrow->fMin[i] = g->vCenter[i] - g->vHalf[i];
        pGrow->fMax[i] = g->vCenter[i] + g->vHalf[i];
        pGrow->vMin[i] = (double)g->vCenter[i] - g->vHalf[i];
        pGrow->vMax[i] = (double)g->vCenter[i] + g->vHalf[i];
    }
}

// tqCore_BoxUnion of the group and an element, step for step (its empty box included), from
// corners already at hand: the call rebuilt both boxes' corners and cost as much as the rest
// of a visit.
inline void JointBox(const Grower* pGrow, const float* pfBounds, float* vCenter, float* vHalf) {
    for (int i = 0; i < 3; i++) {
        float fLo = TQ_BOX_EMPTY_MIN, fHi = TQ_BOX_EMPTY_MAX;
        if (pGrow->fMin[i] < fLo) fLo = pGrow->fMin[i];
        if (pfBounds[i] < fLo) fLo = pfBounds[i];
        if (pGrow->fMax[i] > fHi) fHi = pGrow->fMax[i];
        if (pfBounds[3 + i] > fHi) fHi = pfBounds[3 + i];
        vCenter[i] = (fLo + fHi) * 0.5f;
        vHalf[i] = (fHi - fLo) * 0.5f;
    }
}

// The element at the top of a fine cell: it joins when the exact rule lets it, else it stays
// in the cell's run for later seeds.
void VisitFine(GroupWork* w, Grower* pGrow, int iFine, int* pnMembers) {
    int* piRun = &w->fine.piOrder[w->fine.piStart[iFine]];
    int iElement = EntryElement(w->puiHeap[0]);
    int bJoined = 0;
    // The joint box with the group as it stands now, in double with the seed's margin: an
    // element far outside needs no exact test.
    const float* pfBounds = &w->pfBounds[6 * iElement];
    if (!(JointHalfDiagonalSq(pGrow->vMin, pGrow->vMax, pfBounds) > pGrow->fLimitSq)) {
        GroupBox* g = pGrow->g;
        float vCenter[3], vHalf[3];
        JointBox(pGrow, pfBounds, vCenter, vHalf);
        // The length and its square as SetBox takes them, from one sum.
        float fRadiusSq = vHalf[0] * vHalf[0] + vHalf[1] * vHalf[1] + vHalf[2] * vHalf[2];
        float fRadius = sqrtf(fRadiusSq);
        if (!(fRadius > TQ_GROUP_MAX_HALF_DIAGONAL)) {
            bJoined = 1;
            w->pucPlaced[iElement] = 1;
            w->piMembers[(*pnMembers)++] = iElement;
            g->nMeshes += w->piMeshes[iElement];
            memcpy(g->vCenter, vCenter, sizeof(g->vCenter));
            memcpy(g->vHalf, vHalf, sizeof(g->vHalf));
            g->fRadius = fRadius;
            g->fRadiusSq = fRadiusSq;
            SetCorners(pGrow);
            w->iStamp++;
        }
    }
    if (!bJoined) piRun[w->piFineWrite[iFine]++] = iElement;
    int iRead = w->piFineRead[iFine] + 1;
    while (iRead < w->fine.piCount[iFine] && w->pucPlaced[piRun[iRead]]) iRead++;
    w->piFineRead[iFine] = iRead;
    if (iRead == w->fine.piCount[iFine]) {
        w->fine.piCount[iFine] = w->piFineWrite[iFine];
        PopTop(w);
    } else {
        // The cell's next element is often still the first of the merge (file order runs along
        // a row through a cell): then its entry stays on top without a sift.
        uint64_t* puiHeap = w->puiHeap;
        uint64_t uiEntry = HeapEntry(piRun[iRead], EntryCell(puiHeap[0]));
        puiHeap[0] = uiEntry;
        if ((w->nHeap > 1 && puiHeap[1] < uiEntry) || (w->nHeap > 2 && puiHeap[2] < uiEntry)) SiftDown(w, 0);
    }
}

// Takes the free elements able to join, in file order, until the group is full.
void GrowGroup(GroupWork* w, Grower* pGrow, int* pnMembers) {
    w->iStamp++;
    while (w->nHeap > 0 && pGrow->g->nMeshes <= TQ_GROUP_MAX_MESHES) {
        int iCell = EntryCell(w->puiHeap[0]);
        if (iCell < w->coarse.nCells) {
            // A coarse cell's turn: it opens into those of its fine cells still in reach.
            PopTop(w);
            if (CellOutOfReach(&w->coarse, iCell, pGrow->vMin, pGrow->vMax, pGrow->fLimitSq)) continue;
            int iFirst = w->piFineFirst[iCell], iEnd = iFirst + w->piFineCount[iCell];
            for (int f = iFirst; f < iEnd; f++) {
                w->piFineStamp[f] = w->iStamp;
                if (!CellOutOfReach(&w->fine, f, pGrow->vMin, pGrow->vMax, pGrow->fLimitSq)) OpenFine(w, f);
            }
            continue;
        }
        int iFine = iCell - w->coarse.nCells;
        if (w->piFineStamp[iFine] != w->iStamp) {
            w->piFineStamp[iFine] = w->iStamp;
            if (CellOutOfReach(&w->fine, iFine, pGrow->vMin, pGrow->vMax, pGrow->fLimitSq)) {
                CloseFine(w, iFine);
                PopTop(w);
                continue;
            }
        }
        VisitFine(w, pGrow, iFine, pnMembers);
    }
    for (int h = 0; h < w->nHeap; h++) {
        int iCell = EntryCell(w->puiHeap[h]);
        if (iCell >= w->coarse.nCells) CloseFine(w, iCell - w->coarse.nCells);
    }
    w->nHeap = 0;
}

void BuildGroups(GroupWork* w) {
    int nMembers = 0;
    for (int iSeed = 0; iSeed < w->n; iSeed++) {
        if (w->pucPlaced[iSeed]) continue;
        const float* pfSeed = &w->pfBoxes[6 * iSeed];
        GroupBox* g = &w->pGroups[w->nGroups];
        w->piGroupStart[w->nGroups++] = nMembers;
        w->pucPlaced[iSeed] = 1;
        w->piMembers[nMembers++] = iSeed;
        g->nMeshes = w->piMeshes[iSeed];
        SetBox(g, pfSeed, pfSeed + 3);
        Window win;
        if (!SeedWindow(pfSeed, pfSeed + 3, &win)) continue;
        OpenWindow(w, &win);
        Grower grow;
        grow.g = g;
        SetCorners(&grow);
        grow.fLimitSq = win.fLimitSq;
        GrowGroup(w, &grow, &nMembers);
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
    // Every group's list, null-terminated, in one block: a block per group cost more than
    // filling them, with the physics tree's thread allocating beside this one.
    if (w->nGroups) {
        pWorld->ppGroupElements = (tqElement**)tqMem_AllocUncleared(
            sizeof(tqElement*) * ((size_t)w->piGroupStart[w->nGroups] + (size_t)w->nGroups), "pElementGroup->ppElements");
    }
    if (w->nGroups && !pWorld->ppGroupElements) {
        tqCore_LogError(kName, "!malloc : pElementGroup->ppElements\n");
        return 0;
    }
    tqElement** ppNext = pWorld->ppGroupElements;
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
        pGroup->ppElements = ppNext;
        ppNext += nMembers + 1;
        for (int k = 0; k < nMembers; k++) {
            pGroup->ppElements[k] = &pWorld->pElements[w->piMembers[iFirst + k]];
        }
        pGroup->ppElements[nMembers] = nullptr;
        pGroup->nElements = nMembers;
    }
    return 1;
}

}  // namespace

int tqWorld_CreateElementGroups() {
    if (!pWorld) return 0;
    GroupWork w;
    if (!AllocGroupWork(&w, pWorld->nElements)) {
        FreeGroupWork(&w);
        for (int i = 0; i < pWorld->nElements; i++) pWorld->pElements[i].iGroupMark = 0;
        return 0;
    }
    BuildIndex(&w, pWorld->pElements);
    BuildGroups(&w);
    int iResult = StoreGroups(&w);
    FreeGroupWork(&w);
    if (iResult) tqCore_Log(kName, "Number of elementgroups = %d\n", pWorld->nElementGroups);
    return iResult;
}
