// Mesh building: welding, surfaces, smooth parts, normals, edge lines and mesh packing.
#include "authoring/mesh_build.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "authoring/auth_buffer.h"
#include "core/log.h"
#include "core/mem.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace {

const char* const kName = "tqMeshBuild_Element";
const double kPi = 3.14159265358979323846;
// What a half-edge's twin says of an edge without exactly two: it has one half-edge, or more
// than two, and then which edge's list holds them (CrowdedTwin(e), kCrowdedEdge and below), so
// that no half-edge needs its edge's number beside its twin.
const int kBorderEdge = -1;
const int kCrowdedEdge = -2;
int CrowdedTwin(int iEdge) { return kCrowdedEdge - iEdge; }
int CrowdedEdgeOf(int iTwin) { return kCrowdedEdge - iTwin; }
// The most any phase borrows: the corners grouped by position (at most 3 n positions), and
// beside them the edge search's run ends, one per half-edge, and one position's half-edges (at
// most 2 n, two ints each), with room to align them.
const size_t kScratchPerTriangle = 13;
// Corners whose weld slots are fetched ahead of their probe.
const int kWeldAhead = 16;
// Weld tables from this many slots on (4 bytes each) are taken to be larger than the caches.
const size_t kWeldAheadSlots = 1 << 18;
// Recent corners remembered by the weld, by their floats: 2^kRecentBits of them.
const int kRecentBits = 12;
const int kRecentCorners = 1 << kRecentBits;
// Triangles from which an element's independent pieces of work go to the worker pool. Below,
// its arrays stay in the calling thread's caches from one phase to the next, and handing them
// to other threads costs more than their share of the work saves.
const int kLargeElement = 1 << 16;
// Corners at one position up to which their vertices are found by comparing with each other.
const int kLinearGroup = 32;

// The splitmix64 step. Adding the odd constant first keeps an input of 0 from hashing to 0, and
// every step can be inverted, so two different inputs give two different 64-bit results. The
// tables then mask off the low bits, which is where collisions come from.
uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}


// A hint to the caches; nothing where the compiler has no such built-in.
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Stores a large element's vertex past the caches. Its vertices are read back only once the
// meshes are filled, on the pool's threads; written through the caches, their lines would still
// be held by those threads' caches at the next element, and every store of the next element's
// vertices would have to take its line back from them first. A small element's vertices stay
// in the caches, where its fill on the calling thread finds them.
inline void StoreStreaming(tqAuthVertex* pOut, const float* pfData, const float* pfP) {
#if defined(__SSE2__) || defined(_M_X64)
    static_assert(sizeof(tqAuthVertex) == 32, "a vertex is two 16-byte stores");
    _mm_stream_ps((float*)pOut, _mm_setr_ps(pfData[0], pfData[1], pfData[2], pfData[3]));
    _mm_stream_ps((float*)pOut + 4, _mm_setr_ps(pfData[4], pfP[0], pfP[1], pfP[2]));
#else
    const tqAuthVertex vertex = {pfData[0], pfData[1], pfData[2], pfData[3], pfData[4], pfP[0], pfP[1], pfP[2]};
    *pOut = vertex;
#endif
}

// Orders the thread's streamed stores before what it does next (telling another thread that
// they are there to read).
inline void StoresStreamedDone() {
#if defined(__SSE2__) || defined(_M_X64)
    _mm_sfence();
#endif
}

// n must lie in 1..63, because with 0 the right shift would be by 64, which C++ leaves undefined.
// The callers pass 21 and 42.
uint64_t Rotate(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

// One mixing round over the three coordinates: only the table's spread depends on it, never
// which corners weld.
uint64_t HashPosition(const long long* q) {
    // The three products use different multipliers and rotations, so that permuted coordinates
    // such as (1, 2, 3) and (3, 2, 1) do not simply cancel into the same value under xor.
    return Mix((uint64_t)q[0] * 0x9e3779b97f4a7c15ull ^ Rotate((uint64_t)q[1] * 0xc2b2ae3d27d4eb4full, 21) ^
               Rotate((uint64_t)q[2] * 0x165667b19e3779f9ull, 42));
}

// llround without the library call below 2^62, where the fraction x - trunc(x) is exact.
long long RoundHalfAway(double x) {
    if (!(fabs(x) < 4.0e18)) return llround(x);
    long long i = (long long)x;
    double f = x - (double)i;
    // Without branches: the fractions of a model's coordinates fall either way at random.
    return i + (long long)(f >= 0.5) - (long long)(f <= -0.5);
}



void FreeIf(void* p) {
    if (p) tqMem_Free(p);
}

// Open-addressing table of item numbers, each in one word beside the top bits of its hash: a
// probe passes other items by those bits without reading them. No larger than its load needs,
// and four bytes a slot, so that probes stay in the caches.
struct tqSlotTable {
    uint32_t* puiSlots;  // the hash's top bits above uiItemMask, the item in it; all ones when empty
    uint32_t uiMask;
    uint32_t uiItemMask;  // all ones over the item's bits, above every item
    int nItems;
    tqMeshBuildScratch* pKept;  // where the slots come from while large enough, and go back to
    int bKept;                  // whether puiSlots is the kept block
};

// A slot of the weld's pieces of a large element: the hash's high half above the item.
const uint64_t kEmptySlot = ~0ull;

uint64_t Slot(uint64_t uiHash, int iItem) { return (uiHash & 0xffffffff00000000ull) | (uint32_t)iItem; }
int SlotItem(uint64_t uiSlot) { return (int)(uint32_t)uiSlot; }

const uint32_t kEmptyTableSlot = ~0u;

uint32_t TableSlot(const tqSlotTable* pTable, uint64_t uiHash, int iItem) {
    return ((uint32_t)(uiHash >> 32) & ~pTable->uiItemMask) | (uint32_t)iItem;
}
int TableItem(const tqSlotTable* pTable, uint32_t uiSlot) { return (int)(uiSlot & pTable->uiItemMask); }
// Whether the slot's item may have this hash: their top bits agree.
bool TableMayHold(const tqSlotTable* pTable, uint32_t uiSlot, uint64_t uiHash) {
    return ((uiSlot ^ (uint32_t)(uiHash >> 32)) & ~pTable->uiItemMask) == 0;
}

// Items are below nMaxItems.
int Table_Init(tqSlotTable* pTable, int nExpected, int nMaxItems, tqMeshBuildScratch* pKept, const char* pstrLabel) {
    uint32_t uiSize = 16;
    while (uiSize < (uint32_t)nExpected * 2u && uiSize < 0x40000000u) uiSize *= 2;
    // An item never has all the item bits set, which is how an empty slot reads.
    uint32_t uiItemMask = 1;
    while (uiItemMask < (uint32_t)nMaxItems) uiItemMask = uiItemMask * 2 + 1;
    pTable->uiItemMask = uiItemMask;
    pTable->pKept = pKept;
    pTable->bKept = pKept->iWeldBytes >= sizeof(uint32_t) * uiSize;
    pTable->puiSlots = pTable->bKept ? (uint32_t*)pKept->pWeldSlots
                                     : (uint32_t*)tqMem_AllocUncleared(sizeof(uint32_t) * uiSize, pstrLabel);
    if (!pTable->puiSlots) {
        tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
        return 0;
    }
    memset(pTable->puiSlots, 0xff, sizeof(uint32_t) * uiSize);
    pTable->uiMask = uiSize - 1;
    pTable->nItems = 0;
    return 1;
}

// The slots go back to the kept block, or replace it when they are larger.
void Table_Free(tqSlotTable* pTable) {
    tqMeshBuildScratch* pKept = pTable->pKept;
    size_t iBytes = sizeof(uint32_t) * ((size_t)pTable->uiMask + 1);
    if (pTable->puiSlots && !pTable->bKept) {
        if (iBytes > pKept->iWeldBytes) {
            FreeIf(pKept->pWeldSlots);
            pKept->pWeldSlots = pTable->puiSlots;
            pKept->iWeldBytes = iBytes;
        } else {
            tqMem_Free(pTable->puiSlots);
        }
    }
    pTable->puiSlots = nullptr;
}

// Doubles the table once it is half full, placing every item again by hash(item).
template <typename Hash>
int Table_Reserve(tqSlotTable* pTable, Hash hash, const char* pstrLabel) {
    if ((uint32_t)(pTable->nItems + 1) * 2u <= pTable->uiMask + 1) return 1;
    uint32_t uiSize = (pTable->uiMask + 1) * 2u;
    uint32_t* puiSlots = (uint32_t*)tqMem_AllocUncleared(sizeof(uint32_t) * uiSize, pstrLabel);
    if (!puiSlots) {
        tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
        return 0;
    }
    memset(puiSlots, 0xff, sizeof(uint32_t) * uiSize);
    uint32_t uiMask = uiSize - 1;
    for (uint32_t i = 0; i <= pTable->uiMask; i++) {
        if (pTable->puiSlots[i] == kEmptyTableSlot) continue;
        int iItem = TableItem(pTable, pTable->puiSlots[i]);
        uint64_t uiHash = hash(iItem);
        uint32_t s = (uint32_t)uiHash & uiMask;
        while (puiSlots[s] != kEmptyTableSlot) s = (s + 1) & uiMask;
        puiSlots[s] = TableSlot(pTable, uiHash, iItem);
    }
    if (!pTable->bKept) tqMem_Free(pTable->puiSlots);
    pTable->puiSlots = puiSlots;
    pTable->bKept = 0;
    pTable->uiMask = uiMask;
    return 1;
}

// A corner the weld remembers by its floats' bits.
struct tqRecentCorner {
    uint32_t auiBits[3];
    int iCorner;  // -1 while unused
};
static_assert(sizeof(tqRecentCorner) == 16, "four recent corners to a line of memory");

// One mesh of the packing: its counts, and where its stretches of the staged arrays start.
struct tqMeshWork {
    int nVerts, nIndices, nSurfaces, nEdges;  // nEdges: the edge lines' count, then fill cursor
    int iMaterial;
    int bVertexLit;
    int iFirstVertex, iFirstIndex, iFirstSurface;
};

// Per-call scratch of one element build.
struct tqBuildWork {
    const tqAuthSoup* pSoup;
    const tqMeshBuildOptions* pOptions;
    int nTris;
    int bLarge;             // kLargeElement triangles or more, and workers: its pieces go to the pool
    double fMinDoubleArea;  // twice the smallest area a kept triangle has
    // positions
    int* piCornerPos;  // 3 per triangle
    float* pfPos;      // 3 per position
    int nPos;
    // triangles
    unsigned char* pucKept;
    unsigned char* pucSmooth;
    float* pfTriNormal;  // 3 per triangle
    float* pfTriD;
    double* pfTriArea;
    int* piComp;
    int nMaterialSlots;  // one past the highest material of a kept triangle, at least 1
    int bAnySmooth;      // whether a kept triangle is lit per vertex, once the surfaces are found
    // edges
    int* piHalfNext;  // a crowded edge's next half-edge (half-edge 3t+k runs from corner k to k+1)
    int* piTwin;      // the other half-edge of an edge of two; kBorderEdge, CrowdedTwin(edge)
    int* piEdgeFirst;
    int nEdges;
    // components (surfaces before cutting), triangles in flood order
    int* piOrder;
    int* piCompStart;
    int* piCompCount;
    float* pfCompNormal;
    unsigned char* pucCompCurved;
    int nComps;
    // global vertices
    int* piCornerVertex;
    tqAuthVertex* pVertices;  // as the meshes take them: a mesh's fill copies one, not three pieces
    int nVertices;            // the numbers below are the vertices' (a large element leaves some unused)
    // packing
    int* piTriMesh;
    int* piTriFirstIndex;  // where a triangle's three indices start in its mesh
    int* piStagedVertex;   // the packing's staged arrays (tqPackState)
    uint16_t* pusStagedIndex;
    tqAuthSurface* pStagedSurface;
    tqMeshWork* pMeshes;
    int nMeshes, nMeshesCapacity;
    tqRecentCorner* pRecent;  // kRecentCorners
    // the block all of the above come from (kept by the caller), and the piece of it each
    // phase borrows
    tqMeshBuildScratch* pKept;
    unsigned char* pucArena;
    int* piScratch;  // kScratchPerTriangle per triangle, and one
};

// A count of 0 is raised to 1, so that a null result means failure and not an empty request. *pbOk
// is cleared on failure but not set on success, so the caller sets it to 1 once and tests it after
// a whole series of calls.
void* Alloc(size_t iCount, size_t iSize, const char* pstrLabel, int* pbOk) {
    void* p = tqMem_Alloc((iCount ? iCount : 1) * iSize, pstrLabel);
    if (!p) {
        *pbOk = 0;
        tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
    }
    return p;
}

void Work_Free(tqBuildWork* pWork) {
    FreeIf(pWork->pMeshes);
    memset(pWork, 0, sizeof(*pWork));
}

// Hands out the next piece of the arena, on a 16-byte boundary.
void* Take(unsigned char** ppucNext, size_t iCount, size_t iSize) {
    void* p = *ppucNext;
    *ppucNext += ((iCount ? iCount : 1) * iSize + 15) / 16 * 16;
    return p;
}

// Every array of the build comes from one block: many blocks of a few hundred kilobytes each
// cost a fresh run of pages from the system on every element, where one block is reused by
// the heap from one element to the next. The scratch piece is lent to one phase at a time.
// Arrays are sized for the worst case (every corner its own position and vertex); only what a
// phase writes is ever touched.
int Work_Alloc(tqBuildWork* pWork) {
    size_t n = (size_t)pWork->nTris;
    const struct {
        void** ppArray;
        size_t iCount, iSize;
    } arrays[] = {
        {(void**)&pWork->piCornerPos, 3 * n, sizeof(int)},
        {(void**)&pWork->pfPos, 9 * n, sizeof(float)},
        {(void**)&pWork->pucKept, n, 1},
        {(void**)&pWork->pucSmooth, n, 1},
        {(void**)&pWork->pfTriNormal, 3 * n, sizeof(float)},
        {(void**)&pWork->pfTriD, n, sizeof(float)},
        {(void**)&pWork->pfTriArea, n, sizeof(double)},
        {(void**)&pWork->piComp, n, sizeof(int)},
        {(void**)&pWork->piHalfNext, 3 * n, sizeof(int)},
        {(void**)&pWork->piTwin, 3 * n, sizeof(int)},
        {(void**)&pWork->piEdgeFirst, 3 * n, sizeof(int)},
        {(void**)&pWork->piOrder, n, sizeof(int)},
        {(void**)&pWork->piCompStart, n, sizeof(int)},
        {(void**)&pWork->piCompCount, n, sizeof(int)},
        {(void**)&pWork->pfCompNormal, 3 * n, sizeof(float)},
        {(void**)&pWork->pucCompCurved, n, 1},
        {(void**)&pWork->piCornerVertex, 3 * n, sizeof(int)},
        {(void**)&pWork->pVertices, 3 * n, sizeof(tqAuthVertex)},
        {(void**)&pWork->piTriMesh, n, sizeof(int)},
        {(void**)&pWork->piTriFirstIndex, n, sizeof(int)},
        {(void**)&pWork->piStagedVertex, 3 * n + 1, sizeof(int)},
        {(void**)&pWork->pusStagedIndex, 3 * n, sizeof(uint16_t)},
        {(void**)&pWork->pStagedSurface, n, sizeof(tqAuthSurface)},
        {(void**)&pWork->piScratch, kScratchPerTriangle * n + 4, sizeof(int)},
        {(void**)&pWork->pRecent, kRecentCorners, sizeof(tqRecentCorner)},
    };
    size_t iTotal = 0;
    for (const auto& a : arrays) iTotal += ((a.iCount ? a.iCount : 1) * a.iSize + 15) / 16 * 16;
    tqMeshBuildScratch* pKept = pWork->pKept;
    if (pKept->iSize < iTotal) {
        // Uncleared: each phase writes what it reads, and clearing the worst case for nothing
        // was a pass over several times the soup.
        unsigned char* pucBlock = (unsigned char*)tqMem_AllocUncleared(iTotal, "pWork->pucArena");
        if (!pucBlock) {
            tqCore_LogError(kName, "!malloc : pWork->pucArena\n");
            return 0;
        }
        FreeIf(pKept->pucBlock);
        pKept->pucBlock = pucBlock;
        pKept->iSize = iTotal;
        // A new block is fresh from the system: filling it in large pages saves most of the
        // faults (the pages the arrays leave untouched are never filled at all).
        tqSystem_AdviseLargePages(pucBlock, iTotal);
    }
    pWork->pucArena = pKept->pucBlock;
    unsigned char* pucNext = pWork->pucArena;
    for (const auto& a : arrays) *a.ppArray = Take(&pucNext, a.iCount, a.iSize);
    return 1;
}

// Runs job(iJob, iBegin, iEnd, iThread) over 0..n in pieces of nPiece: on the pool's threads
// for a large element, else on the caller in order. Each piece writes only what is its own.
template <typename Job>
void RunPieces(const tqBuildWork* pWork, int n, int nPiece, const Job& job) {
    struct tqPieces {
        const Job* pJob;
        int n, nPiece;
    } pieces = {&job, n, nPiece};
    tqThreadsJob pfnRun = [](void* pData, int iJob, int iThread) {
        const tqPieces* p = (const tqPieces*)pData;
        int iBegin = iJob * p->nPiece;
        (*p->pJob)(iJob, iBegin, p->n - iBegin < p->nPiece ? p->n : iBegin + p->nPiece, iThread);
    };
    int nJobs = n > 0 ? (n + nPiece - 1) / nPiece : 0;
    if (pWork->bLarge) {
        tqThreads_Run(nJobs, pfnRun, &pieces);
    } else {
        for (int i = 0; i < nJobs; i++) pfnRun(&pieces, i, 0);
    }
}

// A large element's corners are welded in three steps: the hashes of their cells, in pieces;
// then, for each of kWeldParts parts of the hash values, the first corner of every cell among
// the corners whose hashes fall in it, in corner order, each part on a worker with a table of
// its own; then, on the caller, the positions numbered in the order of their first corners.
// All the corners of a cell fall in one part, so the positions and their numbers are those
// of Weld's pass over the corners.
const int kWeldParts = 8;
const int kCornerPiece = 32768;

struct tqWeldParts {
    const tqBuildWork* pWork;
    double fInv;
    uint64_t* puiHash;  // by corner: its cell's hash, the lowest bit set; 0 where it is not finite
    int* piFirst;       // by corner: the first corner of its cell, or -1 where it is not finite
    int abFailed[kWeldParts];
};

bool SameCell(const float* a, const float* b, double fInv) {
    for (int k = 0; k < 3; k++) {
        if (RoundHalfAway(a[k] * fInv) != RoundHalfAway(b[k] * fInv)) return false;
    }
    return true;
}

// The part's first corners. Its table starts as large as its share of Weld's and doubles once
// half full, placing its corners again by the hashes they keep.
void WeldPart(void* pData, int iPart, int) {
    tqWeldParts* pParts = (tqWeldParts*)pData;
    const float* pfIn = pParts->pWork->pSoup->pfPositions;
    const int n3 = 3 * pParts->pWork->nTris;
    uint32_t uiSize = 16;
    while (uiSize < (uint32_t)(2 * pParts->pWork->nTris / kWeldParts) && uiSize < 0x40000000u) uiSize *= 2;
    uint64_t* puiSlots = (uint64_t*)tqMem_AllocUncleared(sizeof(uint64_t) * uiSize, "pWeldTable");
    if (!puiSlots) {
        pParts->abFailed[iPart] = 1;
        return;
    }
    memset(puiSlots, 0xff, sizeof(uint64_t) * uiSize);
    uint32_t uiMask = uiSize - 1, nItems = 0;
    for (int c = 0; c < n3; c++) {
        uint64_t uiHash = pParts->puiHash[c];
        if (!(uiHash & 1) || (int)(uiHash >> 61) != iPart) continue;
        if ((nItems + 1) * 2 > uiMask + 1) {
            uint32_t uiGrown = (uiMask + 1) * 2;
            uint64_t* puiGrown = (uint64_t*)tqMem_AllocUncleared(sizeof(uint64_t) * uiGrown, "pWeldTable");
            if (!puiGrown) {
                tqMem_Free(puiSlots);
                pParts->abFailed[iPart] = 1;
                return;
            }
            memset(puiGrown, 0xff, sizeof(uint64_t) * uiGrown);
            for (uint32_t i = 0; i <= uiMask; i++) {
                if (puiSlots[i] == kEmptySlot) continue;
                uint64_t uiItemHash = pParts->puiHash[SlotItem(puiSlots[i])];
                uint32_t s = (uint32_t)(uiItemHash >> 1) & (uiGrown - 1);
                while (puiGrown[s] != kEmptySlot) s = (s + 1) & (uiGrown - 1);
                puiGrown[s] = puiSlots[i];
            }
            tqMem_Free(puiSlots);
            puiSlots = puiGrown;
            uiMask = uiGrown - 1;
        }
        const float* p = pfIn + 3 * c;
        uint32_t s = (uint32_t)(uiHash >> 1) & uiMask;
        int iFirst = c;
        while (puiSlots[s] != kEmptySlot) {
            uint64_t uiSlot = puiSlots[s];
            if ((uiSlot ^ uiHash) >> 32 == 0) {
                int iItem = SlotItem(uiSlot);
                const float* q = pfIn + 3 * iItem;
                if (memcmp(q, p, 3 * sizeof(float)) == 0 || SameCell(q, p, pParts->fInv)) {
                    iFirst = iItem;
                    break;
                }
            }
            s = (s + 1) & uiMask;
        }
        if (iFirst == c) {
            puiSlots[s] = Slot(uiHash, c);
            nItems++;
        }
        pParts->piFirst[c] = iFirst;
    }
    tqMem_Free(puiSlots);
}

int WeldInParts(tqBuildWork* pWork) {
    const float* pfIn = pWork->pSoup->pfPositions;
    const int n3 = 3 * pWork->nTris;
    tqWeldParts parts;
    memset(&parts, 0, sizeof(parts));
    parts.pWork = pWork;
    parts.fInv = 1.0 / (pWork->pOptions->fWeldDistance > 0 ? pWork->pOptions->fWeldDistance : 1e-4);
    // The vertices' array is free until the vertices are found, and then written past the
    // caches: the calling thread's next stores (grouping the corners in the scratch) are not
    // held up taking back lines the workers wrote here. 36 of its 96 bytes a triangle.
    static_assert(sizeof(tqAuthVertex) * 3 >= 3 * (sizeof(uint64_t) + sizeof(int)), "a hash and a first corner a corner");
    parts.puiHash = (uint64_t*)pWork->pVertices;
    parts.piFirst = (int*)(parts.puiHash + n3);
    RunPieces(pWork, n3, kCornerPiece, [&parts, pfIn](int, int iBegin, int iEnd, int) {
        for (int c = iBegin; c < iEnd; c++) {
            const float* p = pfIn + 3 * c;
            long long q[3];
            int bFinite = 1;
            for (int a = 0; a < 3; a++) {
                if (!std::isfinite(p[a]) || fabs(p[a]) > 1.0e7) bFinite = 0;
                q[a] = bFinite ? RoundHalfAway(p[a] * parts.fInv) : 0;
            }
            parts.puiHash[c] = bFinite ? HashPosition(q) | 1 : 0;
            parts.piFirst[c] = -1;
        }
    });
    tqThreads_Run(kWeldParts, WeldPart, &parts);
    for (int i = 0; i < kWeldParts; i++) {
        if (parts.abFailed[i]) {
            tqCore_LogError(kName, "!malloc : pWeldTable\n");
            return 0;
        }
    }
    int* piCount = pWork->piScratch;
    for (int c = 0; c < n3; c++) {
        int iFirst = parts.piFirst[c];
        if (iFirst == c) {
            memcpy(pWork->pfPos + 3 * pWork->nPos, pfIn + 3 * c, 3 * sizeof(float));
            piCount[pWork->nPos] = 1;
            pWork->piCornerPos[c] = pWork->nPos++;
        } else if (iFirst >= 0) {
            int iPos = pWork->piCornerPos[iFirst];
            piCount[iPos]++;
            pWork->piCornerPos[c] = iPos;
        } else {
            pWork->piCornerPos[c] = -1;
        }
    }
    return 1;
}

// Welds corners into positions, and counts each position's corners at its number in the
// scratch (the dropped triangles' too, which GroupCorners takes back): the numbering walks
// every corner anyway, where a count of its own was one more pass over them.
int Weld(tqBuildWork* pWork) {
    if (pWork->bLarge) return WeldInParts(pWork);
    tqSlotTable table;
    if (!Table_Init(&table, pWork->nTris, 3 * pWork->nTris, pWork->pKept, "pWeldTable")) return 0;
    double fInv = 1.0 / (pWork->pOptions->fWeldDistance > 0 ? pWork->pOptions->fWeldDistance : 1e-4);
    // A position keeps only its first corner: its cell is worked out again from it when needed,
    // which costs less than carrying the cells through the caches.
    auto cellOf = [pWork, fInv](int i, long long* k) {
        const float* p = pWork->pfPos + 3 * i;
        for (int a = 0; a < 3; a++) k[a] = RoundHalfAway(p[a] * fInv);
    };
    auto hash = [cellOf](int i) {
        long long k[3];
        cellOf(i, k);
        return HashPosition(k);
    };
    const float* pfIn = pWork->pSoup->pfPositions;
    // Corners of a soup come back soon after they first appear (a polygon's fan, a quad's
    // diagonal, a box's faces, the next row of a grid). A small table of recent corners by their
    // floats' bits names an earlier corner with the same floats, whose position is this one's:
    // identical floats always weld to one position (the table finds it too), so which corners
    // it remembers decides only how often the table is asked, never the positions. It lives in
    // the nearest caches, where the table of cells may not.
    // A small element takes no more of it than its corners fill, so that its setup stays small.
    tqRecentCorner* pRecent = pWork->pRecent;
    int nRecentBits = 4;
    while (nRecentBits < kRecentBits && (1 << nRecentBits) < 6 * pWork->nTris) nRecentBits++;
    const int iRecentShift = 64 - nRecentBits;
    for (int i = 0; i < 1 << nRecentBits; i++) pRecent[i].iCorner = -1;
    // The earlier corner with corner c's floats, or -1 once c is remembered in its place.
    auto sameAsRecent = [pfIn, pRecent, iRecentShift](int c) {
        uint32_t b[3];
        memcpy(b, pfIn + 3 * c, sizeof(b));
        uint64_t x = ((uint64_t)b[0] | (uint64_t)b[1] << 32) * 0x9e3779b97f4a7c15ull ^ (uint64_t)b[2] * 0xc2b2ae3d27d4eb4full;
        tqRecentCorner* pEntry = &pRecent[x >> iRecentShift];
        if (pEntry->iCorner >= 0 && ((pEntry->auiBits[0] ^ b[0]) | (pEntry->auiBits[1] ^ b[1]) | (pEntry->auiBits[2] ^ b[2])) == 0) {
            return pEntry->iCorner;
        }
        memcpy(pEntry->auiBits, b, sizeof(b));
        pEntry->iCorner = c;
        return -1;
    };
    // In a table larger than the caches, corners are rounded and hashed a few ahead of their
    // probe and their slots fetched, so that the probes do not each wait on memory in turn; a
    // smaller one is served from the caches anyway. A corner found among the recent ones is
    // never rounded at all, ahead or not.
    struct tqPending {
        long long q[3];
        uint64_t uiHash;
        int bFinite;
        int iSame;  // an earlier corner with the same floats, or -1
    } ring[kWeldAhead];
    auto prepare = [&](int c, tqPending* pPending) {
        const float* p = pfIn + 3 * c;
        pPending->bFinite = 1;
        for (int a = 0; a < 3; a++) {
            if (!std::isfinite(p[a]) || fabs(p[a]) > 1.0e7) pPending->bFinite = 0;
            pPending->q[a] = pPending->bFinite ? RoundHalfAway(p[a] * fInv) : 0;
        }
        pPending->uiHash = HashPosition(pPending->q);
    };
    int n3 = 3 * pWork->nTris;
    int* piCount = pWork->piScratch;
    const int bAhead = (size_t)table.uiMask + 1 > kWeldAheadSlots;
    auto prepareAhead = [&](int c, tqPending* pPending) {
        pPending->iSame = sameAsRecent(c);
        if (pPending->iSame >= 0) return;
        prepare(c, pPending);
        Prefetch(table.puiSlots + ((uint32_t)pPending->uiHash & table.uiMask));
    };
    for (int c = 0; c < kWeldAhead && c < n3 && bAhead; c++) prepareAhead(c, &ring[c]);
    // The loop is made once for each way of finding the corners, so that a small table's
    // corners do not each test which way it is.
    auto weldAll = [&](auto ahead) {
        for (int c = 0; c < n3; c++) {
            const float* p = pfIn + 3 * c;
            tqPending* pPending = &ring[c % kWeldAhead];
            tqPending pending;
            if constexpr (decltype(ahead)::value) {
                if (pPending->iSame >= 0) {
                    int iPos = pWork->piCornerPos[pPending->iSame];
                    piCount[iPos]++;
                    pWork->piCornerPos[c] = iPos;
                    if (c + kWeldAhead < n3) prepareAhead(c + kWeldAhead, pPending);
                    continue;
                }
                pending = *pPending;
                if (c + kWeldAhead < n3) prepareAhead(c + kWeldAhead, pPending);
            } else {
                int iSame = sameAsRecent(c);
                if (iSame >= 0) {
                    int iPos = pWork->piCornerPos[iSame];
                    piCount[iPos]++;
                    pWork->piCornerPos[c] = iPos;
                    continue;
                }
                prepare(c, &pending);
            }
            const long long* q = pending.q;
            if (!pending.bFinite) {
                pWork->piCornerPos[c] = -1;
                continue;
            }
            if (!Table_Reserve(&table, hash, "pWeldTable")) return 0;
            uint64_t uiHash = pending.uiHash;
            uint32_t s = (uint32_t)uiHash & table.uiMask;
            int iFound = -1;
            while (table.puiSlots[s] != kEmptyTableSlot) {
                uint32_t uiSlot = table.puiSlots[s];
                if (TableMayHold(&table, uiSlot, uiHash)) {
                    // The same corner twice is the usual match, and the same cell for certain.
                    int iItem = TableItem(&table, uiSlot);
                    if (memcmp(pWork->pfPos + 3 * iItem, p, 3 * sizeof(float)) == 0) {
                        iFound = iItem;
                        break;
                    }
                    long long k[3];
                    cellOf(iItem, k);
                    if (k[0] == q[0] && k[1] == q[1] && k[2] == q[2]) {
                        iFound = iItem;
                        break;
                    }
                }
                s = (s + 1) & table.uiMask;
            }
            if (iFound < 0) {
                iFound = pWork->nPos++;
                table.puiSlots[s] = TableSlot(&table, uiHash, iFound);
                table.nItems++;
                memcpy(pWork->pfPos + 3 * iFound, p, 3 * sizeof(float));
                piCount[iFound] = 0;
            }
            piCount[iFound]++;
            pWork->piCornerPos[c] = iFound;
        }
        return 1;
    };
    int bOk = bAhead ? weldAll(std::true_type()) : weldAll(std::false_type());
    Table_Free(&table);
    return bOk;
}

// Triangles, and positions, of a piece of work on them.
const int kTrianglePiece = 16384;
const int kPositionPiece = 16384;

// Triangles iBegin..iEnd of ComputeTriangles; returns how many it dropped, and in
// *piMaterialSlots one past the highest material it kept (at least 1).
int ComputeTriangleRange(tqBuildWork* pWork, int iBegin, int iEnd, int* piMaterialSlots) {
    int nDegenerate = 0, nMaterialSlots = 1;
    for (int t = iBegin; t < iEnd; t++) {
        const int* piP = pWork->piCornerPos + 3 * t;
        pWork->pucKept[t] = 0;
        pWork->pucSmooth[t] = 0;
        if (piP[0] < 0 || piP[1] < 0 || piP[2] < 0 || piP[0] == piP[1] || piP[1] == piP[2] || piP[0] == piP[2]) {
            nDegenerate++;
            continue;
        }
        const float* a = pWork->pfPos + 3 * piP[0];
        const float* b = pWork->pfPos + 3 * piP[1];
        const float* c = pWork->pfPos + 3 * piP[2];
        double u[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
        double v[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double fLen = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Without area below a hundredth of the weld distance squared (1e-10 at 0.1 mm), so that
        // the threshold follows the tolerance of a small model.
        if (fLen < pWork->fMinDoubleArea) {
            nDegenerate++;
            continue;
        }
        float* pfN = pWork->pfTriNormal + 3 * t;
        for (int k = 0; k < 3; k++) pfN[k] = (float)(n[k] / fLen);
        pWork->pfTriD[t] = -(pfN[0] * a[0] + pfN[1] * a[1] + pfN[2] * a[2]);
        pWork->pfTriArea[t] = 0.5 * fLen;
        pWork->pucKept[t] = 1;
        int iShade = pWork->pSoup->pucFlags[t] & TQ_SOUP_SHADE_MASK;
        pWork->pucSmooth[t] = iShade == TQ_SOUP_SHADE_SMOOTH;
        if (pWork->pSoup->piMaterials[t] >= nMaterialSlots) nMaterialSlots = pWork->pSoup->piMaterials[t] + 1;
    }
    *piMaterialSlots = nMaterialSlots;
    return nDegenerate;
}

// Planes and areas; collapsed and arealess triangles are dropped. piCounts holds two ints per
// piece of kTrianglePiece triangles.
void ComputeTriangles(tqBuildWork* pWork, int* piCounts, tqMeshBuildStats* pStats) {
    // Set here, on the thread that writes them next, rather than by the pieces: a line a worker
    // wrote has to be taken back from its caches first.
    memset(pWork->piComp, 0xff, sizeof(int) * (size_t)pWork->nTris);
    memset(pWork->piTriMesh, 0xff, sizeof(int) * (size_t)pWork->nTris);
    RunPieces(pWork, pWork->nTris, kTrianglePiece, [pWork, piCounts](int iPiece, int iBegin, int iEnd, int) {
        piCounts[2 * iPiece] = ComputeTriangleRange(pWork, iBegin, iEnd, &piCounts[2 * iPiece + 1]);
    });
    pWork->nMaterialSlots = 1;
    for (int i = 0; i * kTrianglePiece < pWork->nTris; i++) {
        pStats->nDegenerate += piCounts[2 * i];
        if (piCounts[2 * i + 1] > pWork->nMaterialSlots) pWork->nMaterialSlots = piCounts[2 * i + 1];
    }
}

// Kept corners grouped by position: piStart[p]..piStart[p + 1] in piList holds the corners at
// position p in ascending order. The edge search and the vertices both work from it. Returns
// the most corners at one position (at most one per triangle). piStart comes holding every
// position's corners as the weld counted them, the dropped triangles' among them.
int GroupCorners(const tqBuildWork* pWork, int nDropped, int* piStart, int* piList) {
    const int* piPos = pWork->piCornerPos;
    for (int t = 0; t < pWork->nTris && nDropped > 0; t++) {
        if (pWork->pucKept[t]) continue;
        nDropped--;
        for (int k = 0; k < 3; k++) {
            if (piPos[3 * t + k] >= 0) piStart[piPos[3 * t + k]]--;
        }
    }
    int nLargest = 1, nRunning = 0;
    for (int p = 0; p < pWork->nPos; p++) {
        if (piStart[p] > nLargest) nLargest = piStart[p];
        nRunning += piStart[p];
        piStart[p] = nRunning;
    }
    piStart[pWork->nPos] = nRunning;
    // piStart[p] starts at the end of position p's corners and is their fill cursor: filled
    // from the last corner back, it ends at their start, in ascending order.
    for (int t = pWork->nTris - 1; t >= 0; t--) {
        if (!pWork->pucKept[t]) continue;
        for (int k = 2; k >= 0; k--) piList[--piStart[piPos[3 * t + k]]] = 3 * t + k;
    }
    return nLargest;
}

// Edges of kept triangles: an edge of one or two half-edges is known by its twins, a crowded
// one by the list of half-edges that run along it. Each half-edge is met at its lower
// position, among the corners there (piStart, piList from GroupCorners), and sorted by its
// upper one, so that an edge's half-edges come together without a table and in ascending
// order: a crowded list, newest first, is that order backwards, and a run of two are each
// other's twin. Edges are then numbered in the order of their first half-edge, as one pass
// over the half-edges would. piSpare holds 3 n ints and then 4 nLargest more on an 8-byte
// boundary. The positions are taken in pieces, as a half-edge belongs to one position only.
int BuildEdges(tqBuildWork* pWork, const int* piStart, const int* piList, int nLargest, int* piSpare) {
    const int* piPos = pWork->piCornerPos;
    // An edge's first half-edge names its last here (as kCrowdedRun - last for an edge of more
    // than two, whose twins wait for its number); every other kept half-edge holds kNotFirst.
    int* piRunLast = piSpare;
    const int kNotFirst = -1;
    const int kCrowdedRun = -2;
    // A position's half-edges as (upper position, half-edge) in one word each, so that their
    // order is that of the words: the caller's in the scratch, each worker's in a block.
    uint64_t* puiCallerGroup = (uint64_t*)(((uintptr_t)(piSpare + 3 * (size_t)pWork->nTris) + 7) & ~(uintptr_t)7);
    const size_t iGroupWords = 2 * (size_t)nLargest;
    int nWorkers = pWork->bLarge ? tqThreads_Count() - 1 : 0;
    uint64_t* puiWorkerGroups = nullptr;
    if (nWorkers > 0) {
        int bOk = 1;
        puiWorkerGroups = (uint64_t*)Alloc((size_t)nWorkers * iGroupWords, sizeof(uint64_t), "puiEdgeGroups", &bOk);
        if (!bOk) return 0;
    }
    RunPieces(pWork, pWork->nPos, kPositionPiece, [&](int, int pBegin, int pEnd, int iThread) {
        uint64_t* puiGroup = iThread == 0 ? puiCallerGroup : puiWorkerGroups + (size_t)(iThread - 1) * iGroupWords;
        for (int p = pBegin; p < pEnd; p++) {
            int nGroup = 0;
            for (int q = piStart[p]; q < piStart[p + 1]; q++) {
                // Corner k of triangle t is the start of half-edge 3t + k and the end of the one
                // before it; either belongs to this position when its other end is higher.
                // The neighbours' corners by table: a corner's place in its triangle varies from
                // one to the next, and a branch on it is guessed wrong a third of the time.
                static const int kToNext[3] = {1, 1, -2}, kToPrev[3] = {2, -1, -1};
                int c = piList[q], k = c - 3 * (c / 3);
                int cNext = c + kToNext[k], cPrev = c + kToPrev[k];
                if (piPos[cNext] > p) puiGroup[nGroup++] = (uint64_t)piPos[cNext] << 32 | (uint32_t)c;
                if (piPos[cPrev] > p) puiGroup[nGroup++] = (uint64_t)piPos[cPrev] << 32 | (uint32_t)cPrev;
            }
            if (nGroup > 24) {
                std::sort(puiGroup, puiGroup + nGroup);
            } else {
                for (int i = 1; i < nGroup; i++) {
                    uint64_t v = puiGroup[i];
                    int j = i;
                    for (; j > 0 && v < puiGroup[j - 1]; j--) puiGroup[j] = puiGroup[j - 1];
                    puiGroup[j] = v;
                }
            }
            for (int i = 0; i < nGroup;) {
                int j = i + 1;
                while (j < nGroup && puiGroup[j] >> 32 == puiGroup[i] >> 32) j++;
                int hFirst = (int)(uint32_t)puiGroup[i], hLast = (int)(uint32_t)puiGroup[j - 1];
                // Most edges join two triangles: everything steps across those by their twins,
                // and only a crowded edge's half-edges are ever listed.
                if (j - i == 1) {
                    pWork->piTwin[hFirst] = kBorderEdge;
                    piRunLast[hFirst] = hFirst;
                } else if (j - i == 2) {
                    pWork->piTwin[hFirst] = hLast;
                    pWork->piTwin[hLast] = hFirst;
                    piRunLast[hFirst] = hLast;
                    piRunLast[hLast] = kNotFirst;
                } else {
                    pWork->piHalfNext[hFirst] = -1;
                    for (int r = i + 1; r < j; r++) {
                        int h = (int)(uint32_t)puiGroup[r];
                        pWork->piHalfNext[h] = (int)(uint32_t)puiGroup[r - 1];
                        piRunLast[h] = kNotFirst;
                    }
                    piRunLast[hFirst] = kCrowdedRun - hLast;
                }
                i = j;
            }
        }
    });
    FreeIf(puiWorkerGroups);
    for (int t = 0; t < pWork->nTris; t++) {
        if (!pWork->pucKept[t]) continue;
        for (int k = 0; k < 3; k++) {
            // An edge of two is first at one of its half-edges and not at the other, in no order
            // a branch could learn: the next edge's place is written either way and kept by the
            // count. It is never past the end, as there are no more edges than half-edges.
            int iRun = piRunLast[3 * t + k];
            int iEdge = pWork->nEdges;
            pWork->piEdgeFirst[iEdge] = iRun;
            pWork->nEdges += iRun != kNotFirst;
            if (iRun >= kNotFirst) continue;
            pWork->piEdgeFirst[iEdge] = kCrowdedRun - iRun;
            for (int g = kCrowdedRun - iRun; g >= 0; g = pWork->piHalfNext[g]) pWork->piTwin[g] = CrowdedTwin(iEdge);
        }
    }
    return 1;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether a vertex's five floats (coordinate, normal) are the same to the bit; either may be
// the start of a vertex, whose first five floats they are. Word by word: a corner's data was
// just stored float by float, and a wider load could not be served from those stores.
inline bool SameData(const void* a, const void* b) {
    const unsigned char* pa = (const unsigned char*)a;
    const unsigned char* pb = (const unsigned char*)b;
    // Spelled out, one word at a time: the compiler keeps a loop of five, whose counting costs as
    // much as the test.
    auto diff = [pa, pb](int i) {
        uint32_t x, y;
        memcpy(&x, pa + 4 * i, sizeof(x));
        memcpy(&y, pb + 4 * i, sizeof(y));
        return x ^ y;
    };
    return (diff(0) | diff(1) | diff(2) | diff(3) | diff(4)) == 0;
}
static_assert(offsetof(tqAuthVertex, fU) == 0 && offsetof(tqAuthVertex, fNz) == 16, "a vertex starts with its five floats");

// Flood fill of coplanar runs: each run is measured against its first triangle, so a gently
// curved shape cannot creep into one surface step by step. A run whose borders mostly meet
// neighbours at soft angles is a facet of a curved shape; its borders are counted in the same
// walk over the edges, which is sound because a triangle the run turns down now is one it
// never takes (the test is against the seed alone).
void FloodSurfaces(tqBuildWork* pWork) {
    const tqAuthSoup* pSoup = pWork->pSoup;
    float fCos = (float)cos(pWork->pOptions->fCoplanarDegrees * kPi / 180.0);
    float fTol = pWork->pOptions->fPlaneDistance;
    float fCosCrease = (float)cos(pWork->pOptions->fCreaseDegrees * kPi / 180.0);
    int nOrdered = 0;
    for (int iSeed = 0; iSeed < pWork->nTris; iSeed++) {
        if (!pWork->pucKept[iSeed] || pWork->pucSmooth[iSeed] || pWork->piComp[iSeed] >= 0) continue;
        int c = pWork->nComps++;
        const float* pfSeedN = pWork->pfTriNormal + 3 * iSeed;
        float fSeedD = pWork->pfTriD[iSeed];
        int iMaterial = pSoup->piMaterials[iSeed];
        pWork->piCompStart[c] = nOrdered;
        pWork->piComp[iSeed] = c;
        pWork->piOrder[nOrdered++] = iSeed;
        int nBorder = 0, nSoft = 0, bForcedFlat = 0;
        double n[3] = {0, 0, 0};
        for (int q = pWork->piCompStart[c]; q < nOrdered; q++) {
            int u = pWork->piOrder[q];
            const float* pfN = pWork->pfTriNormal + 3 * u;
            for (int k = 0; k < 3; k++) n[k] += pfN[k] * pWork->pfTriArea[u];
            if ((pSoup->pucFlags[u] & TQ_SOUP_SHADE_MASK) == TQ_SOUP_SHADE_FLAT) bForcedFlat = 1;
            for (int k = 0; k < 3; k++) {
                int bInside = 0, bNeighbour = 0;
                float fBestCos = -2.0f;
                // The edge's other half-edges, newest first; a twin is the only one.
                int hTwin = pWork->piTwin[3 * u + k];
                int hFirst = hTwin <= kCrowdedEdge ? pWork->piEdgeFirst[CrowdedEdgeOf(hTwin)] : hTwin;
                for (int h = hFirst; h >= 0; h = hTwin <= kCrowdedEdge ? pWork->piHalfNext[h] : -1) {
                    int v = h / 3;
                    if (v == u) continue;
                    const float* pfV = pWork->pfTriNormal + 3 * v;
                    if (pWork->piComp[v] < 0 && !pWork->pucSmooth[v] && pSoup->piMaterials[v] == iMaterial &&
                        Dot3(pfV, pfSeedN) >= fCos) {
                        // A triangle the run took has all its corners near the seed's plane,
                        // and v shares the two on this edge with u: past the seed, only v's
                        // third corner can stand off. The seed's own corners are tested, as
                        // rounding may put them off their plane far from the origin.
                        int bNear = 1;
                        const int* piVPos = pWork->piCornerPos + 3 * v;
                        if (u == iSeed) {
                            for (int j = 0; j < 3; j++) {
                                if (fabsf(Dot3(pWork->pfPos + 3 * piVPos[j], pfSeedN) + fSeedD) > fTol) bNear = 0;
                            }
                        } else {
                            int j = h - 3 * v;
                            const float* p = pWork->pfPos + 3 * piVPos[j == 0 ? 2 : j - 1];
                            bNear = !(fabsf(Dot3(p, pfSeedN) + fSeedD) > fTol);
                        }
                        if (bNear) {
                            pWork->piComp[v] = c;
                            pWork->piOrder[nOrdered++] = v;
                        }
                    }
                    if (pWork->piComp[v] == c) {
                        bInside = 1;
                    } else {
                        bNeighbour = 1;
                        float fTurn = Dot3(pfN, pfV);
                        if (fTurn > fBestCos) fBestCos = fTurn;
                    }
                }
                if (bInside) continue;
                nBorder++;
                if (bNeighbour && fBestCos >= fCosCrease) nSoft++;
            }
        }
        pWork->piCompCount[c] = nOrdered - pWork->piCompStart[c];
        double fLen = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float* pfCompN = pWork->pfCompNormal + 3 * c;
        for (int k = 0; k < 3; k++) pfCompN[k] = fLen > 0 ? (float)(n[k] / fLen) : 0.0f;
        pWork->pucCompCurved[c] = !bForcedFlat && nSoft > 0 && 2 * nSoft >= nBorder;
    }
    // Marked only now: a curved run's triangles are not smooth to the flood of later runs.
    for (int c = 0; c < pWork->nComps; c++) {
        if (!pWork->pucCompCurved[c]) continue;
        for (int q = pWork->piCompStart[c]; q < pWork->piCompStart[c] + pWork->piCompCount[c]; q++) {
            pWork->pucSmooth[pWork->piOrder[q]] = 1;
        }
    }
}

// Texture coordinates in metres on the plane that the normal faces most.
void ProjectUV(const float* p, const float* n, float* pfUV) {
    float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
    // Ties go to y first and then to x, so the choice is the same for equal components. The y
    // plane ignores the sign of the normal, so faces looking up and down share one mapping.
    if (ay >= ax && ay >= az) {
        pfUV[0] = p[0];
        pfUV[1] = -p[2];
    } else if (ax >= az) {
        // The sign follows the side the face looks to, so that opposite walls, each seen from its
        // front, do not show mirrored textures. For a normal of (0.6, 0, 0.8) the z branch below
        // wins and u is x.
        pfUV[0] = n[0] >= 0 ? -p[2] : p[2];
        pfUV[1] = p[1];
    } else {
        pfUV[0] = n[2] >= 0 ? p[0] : -p[0];
        pfUV[1] = p[1];
    }
}

// Averaged normal at corner c of smooth triangle t over the smooth triangles around its position
// that turn by less than the crease angle. piBegin..piEnd are the kept corners at the position,
// in ascending order.
void SmoothNormal(const tqBuildWork* pWork, const int* piBegin, const int* piEnd, int t, float* pfOut) {
    float fCosCrease = (float)cos(pWork->pOptions->fCreaseDegrees * kPi / 180.0);
    const float* pfN = pWork->pfTriNormal + 3 * t;
    double n[3] = {0, 0, 0};
    for (const int* q = piBegin; q < piEnd; q++) {
        int v = *q / 3;
        if (!pWork->pucSmooth[v]) continue;
        const float* pfV = pWork->pfTriNormal + 3 * v;
        if (v != t && Dot3(pfV, pfN) < fCosCrease) continue;
        for (int k = 0; k < 3; k++) n[k] += pfV[k] * pWork->pfTriArea[v];
    }
    double fLen = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; k++) pfOut[k] = fLen > 0 ? (float)(n[k] / fLen) : pfN[k];
}

// The texture coordinate of corner iCorner at pfP, whose face faces pfFaceN: its own where it
// has one, else projected.
inline void CornerCoordinate(const tqBuildWork* pWork, int iCorner, const float* pfFaceN, const float* pfP,
                             float* pfData) {
    const tqAuthSoup* pSoup = pWork->pSoup;
    if ((pSoup->pucFlags[iCorner / 3] & TQ_SOUP_HAS_UVS) && std::isfinite(pSoup->pfUVs[2 * iCorner]) &&
        std::isfinite(pSoup->pfUVs[2 * iCorner + 1])) {
        pfData[0] = pSoup->pfUVs[2 * iCorner];
        pfData[1] = pSoup->pfUVs[2 * iCorner + 1];
    } else {
        ProjectUV(pfP, pfFaceN, pfData);
    }
}

// Final texture coordinate and normal of corner iCorner (5 floats, in the order of a vertex);
// piBegin..piEnd are the kept corners at its position.
void CornerData(const tqBuildWork* pWork, const int* piBegin, const int* piEnd, int iCorner, float* pfData) {
    const tqAuthSoup* pSoup = pWork->pSoup;
    int t = iCorner / 3;
    unsigned char ucFlags = pSoup->pucFlags[t];
    const float* pfFaceN = pWork->pucSmooth[t] ? pWork->pfTriNormal + 3 * t : pWork->pfCompNormal + 3 * pWork->piComp[t];
    float* pfNormal = pfData + 2;
    if (!pWork->pucSmooth[t]) {
        memcpy(pfNormal, pfFaceN, 3 * sizeof(float));
    } else if (ucFlags & TQ_SOUP_HAS_NORMALS) {
        const float* pfIn = pSoup->pfNormals + 3 * iCorner;
        float fLen = sqrtf(Dot3(pfIn, pfIn));
        if (std::isfinite(fLen) && fLen > 1e-6f) {
            for (int k = 0; k < 3; k++) pfNormal[k] = pfIn[k] / fLen;
        } else {
            SmoothNormal(pWork, piBegin, piEnd, t, pfNormal);
        }
    } else {
        SmoothNormal(pWork, piBegin, piEnd, t, pfNormal);
    }
    CornerCoordinate(pWork, iCorner, pfFaceN, pWork->pfPos + 3 * pWork->piCornerPos[iCorner], pfData);
}

// CornerData of a flat corner at position p: its run's normal, and nothing of its neighbours.
// Inline where the vertices are found, as most corners are flat.
inline void FlatCornerData(const tqBuildWork* pWork, int p, int iCorner, float* pfData) {
    const float* pfFaceN = pWork->pfCompNormal + 3 * pWork->piComp[iCorner / 3];
    memcpy(pfData + 2, pfFaceN, 3 * sizeof(float));
    CornerCoordinate(pWork, iCorner, pfFaceN, pWork->pfPos + 3 * p, pfData);
}

// One vertex number per distinct (position, normal, coordinate), the data compared bit for bit.
// Corners are taken position by position, so that a position's corners and the smooth triangles
// they average over are at hand together; the numbers then follow the positions, which nothing
// downstream depends on (packing numbers a mesh's vertices in the order its triangles meet them).
// The vertices of positions pBegin..pEnd, numbered from iFirst on. pfGroup holds 5 nLargest
// floats, piClass nLargest ints (a group's vertices so far). Returns the number after the last.
int MakeVertexRange(tqBuildWork* pWork, const int* piStart, const int* piList, int pBegin, int pEnd, int iFirst,
                    float* pfGroup, int* piClass) {
    int aiClassData[kLinearGroup];  // where in pfGroup the data of each of the group's vertices is
    int nVertices = iFirst;
    // A new vertex of position p from a corner's data.
    auto newVertex = [pWork, &nVertices](int p, const float* pfMine) {
        int v = nVertices++;
        const float* pfP = pWork->pfPos + 3 * p;
        tqAuthVertex* pVertex = &pWork->pVertices[v];
        if (pWork->bLarge) {
            StoreStreaming(pVertex, pfMine, pfP);
            return v;
        }
        pVertex->fU = pfMine[0];
        pVertex->fV = pfMine[1];
        pVertex->fNx = pfMine[2];
        pVertex->fNy = pfMine[3];
        pVertex->fNz = pfMine[4];
        pVertex->fX = pfP[0];
        pVertex->fY = pfP[1];
        pVertex->fZ = pfP[2];
        return v;
    };
    for (int p = pBegin; p < pEnd; p++) {
        const int* piBegin = piList + piStart[p];
        const int* piEnd = piList + piStart[p + 1];
        int n = (int)(piEnd - piBegin), nClasses = 0;
        if (n > kLinearGroup) {
            // Many corners at one point (the centre of a large fan): sorted, equal data meet.
            for (int j = 0; j < n; j++) {
                CornerData(pWork, piBegin, piEnd, piBegin[j], pfGroup + 5 * (size_t)j);
                piClass[j] = j;
            }
            // Ordered by the bytes of the normal, then of the coordinate.
            std::sort(piClass, piClass + n, [pfGroup](int i, int j) {
                const float* a = pfGroup + 5 * (size_t)i;
                const float* b = pfGroup + 5 * (size_t)j;
                int iOrder = memcmp(a + 2, b + 2, 3 * sizeof(float));
                if (iOrder == 0) iOrder = memcmp(a, b, 2 * sizeof(float));
                return iOrder < 0 || (iOrder == 0 && i < j);
            });
            int v = -1;
            for (int q = 0; q < n; q++) {
                const float* pfMine = pfGroup + 5 * (size_t)piClass[q];
                if (q == 0 || !SameData(pfGroup + 5 * (size_t)piClass[q - 1], pfMine)) v = newVertex(p, pfMine);
                pWork->piCornerVertex[piBegin[piClass[q]]] = v;
            }
            continue;
        }
        // A flat corner without its own coordinate takes its run's normal and a coordinate
        // projected from the position: at one position, the same run gives the same data, and
        // no other vertex there has that data (a group's vertices differ), so the run decides.
        int aiClassComp[kLinearGroup];
        for (int j = 0; j < n; j++) {
            int iCorner = piBegin[j], t = iCorner / 3;
            int iComp = !pWork->pucSmooth[t] && !(pWork->pSoup->pucFlags[t] & TQ_SOUP_HAS_UVS) ? pWork->piComp[t] : -1;
            int v = -1;
            for (int k = 0; k < nClasses && iComp >= 0 && v < 0; k++) {
                if (aiClassComp[k] == iComp) v = piClass[k];
            }
            if (v < 0) {
                float* pfMine = pfGroup + 5 * (size_t)j;
                if (pWork->pucSmooth[t]) {
                    CornerData(pWork, piBegin, piEnd, iCorner, pfMine);
                } else {
                    FlatCornerData(pWork, p, iCorner, pfMine);
                }
                int k = 0;
                while (k < nClasses && !SameData(pfMine, pfGroup + 5 * (size_t)aiClassData[k])) k++;
                if (k < nClasses) {
                    v = piClass[k];
                    // The class may have come from another run with the same normal.
                    if (aiClassComp[k] < 0) aiClassComp[k] = iComp;
                } else {
                    v = newVertex(p, pfMine);
                    aiClassComp[nClasses] = iComp;
                    aiClassData[nClasses] = j;
                    piClass[nClasses++] = v;
                }
            }
            pWork->piCornerVertex[iCorner] = v;
        }
    }
    if (pWork->bLarge) StoresStreamedDone();
    return nVertices;
}

// A large element's positions are taken in pieces on the workers, each numbering its vertices
// from the place of its first corner on: a piece has no more vertices than corners, so the
// numbers of two pieces never meet, and the numbers left unused between them cost only room.
int MakeVertices(tqBuildWork* pWork, const int* piStart, const int* piList, int nLargest, int* piSpare) {
    int bOk = 1;
    int nThreads = pWork->bLarge ? tqThreads_Count() : 1;
    int nPieces = pWork->bLarge ? (pWork->nPos + kPositionPiece - 1) / kPositionPiece : 0;
    float* pfGroups = (float*)Alloc(5 * (size_t)nLargest * nThreads, sizeof(float), "pfCornerData", &bOk);
    int* piClasses = nThreads > 1 ? (int*)Alloc((size_t)nLargest * (nThreads - 1), sizeof(int), "piVertexClasses", &bOk) : nullptr;
    int* piEnds = nPieces ? (int*)Alloc((size_t)nPieces, sizeof(int), "piVertexPieces", &bOk) : nullptr;
    if (bOk && !nPieces) {
        pWork->nVertices = MakeVertexRange(pWork, piStart, piList, 0, pWork->nPos, 0, pfGroups, piSpare);
    } else if (bOk) {
        RunPieces(pWork, pWork->nPos, kPositionPiece, [&](int iPiece, int pBegin, int pEnd, int iThread) {
            int* piClass = iThread == 0 ? piSpare : piClasses + (size_t)nLargest * (iThread - 1);
            piEnds[iPiece] = MakeVertexRange(pWork, piStart, piList, pBegin, pEnd, piStart[pBegin],
                                             pfGroups + 5 * (size_t)nLargest * iThread, piClass);
        });
        pWork->nVertices = piEnds[nPieces - 1];
    }
    FreeIf(pfGroups);
    FreeIf(piClasses);
    FreeIf(piEnds);
    return bOk;
}

// Packing state. The plan takes the meshes in turn and never goes back, and each mesh takes the
// next stretch of three staged arrays: the global numbers of its vertices in the order its
// triangles meet them, its indices and its surfaces. Filling a mesh is then copying its
// stretches, which the meshes do at once on the workers.
struct tqPackState {
    // By global vertex: its place among the staged vertices of the meshes so far (negative
    // before any). A vertex is in the current mesh when that place is past the mesh's first, and
    // its local number is the difference: one word per vertex.
    int* piFill;
    int* piStagedVertex;  // the global vertex of each staged one, and one spare slot
    uint16_t* pusStagedIndex;
    tqAuthSurface* pStagedSurface;
    int nStagedVerts, nStagedIndices, nStagedSurfaces;
};

tqMeshWork* NewMesh(tqBuildWork* pWork, const tqPackState* pState, int iMaterial, int bVertexLit) {
    if (!tqAuth_GrowArray((void**)&pWork->pMeshes, &pWork->nMeshesCapacity, pWork->nMeshes + 1,
                          sizeof(tqMeshWork), "pWork->pMeshes")) {
        return nullptr;
    }
    tqMeshWork* pMesh = &pWork->pMeshes[pWork->nMeshes++];
    memset(pMesh, 0, sizeof(*pMesh));
    pMesh->iMaterial = iMaterial;
    pMesh->bVertexLit = bVertexLit;
    pMesh->iFirstVertex = pState->nStagedVerts;
    pMesh->iFirstIndex = pState->nStagedIndices;
    pMesh->iFirstSurface = pState->nStagedSurfaces;
    return pMesh;
}

// The marks of the triangles a run's walk reaches a few steps on: they lie anywhere in an
// array larger than the caches, so they are fetched ahead of their turn, and the corners'
// vertex numbers further ahead still, as finding the marks needs them.
const int kPackAhead = 8;
inline void PrefetchAhead(const tqBuildWork* pWork, const int* piFill, const int* piTris, int i, int n) {
    if (i + 2 * kPackAhead < n) Prefetch(pWork->piCornerVertex + 3 * piTris[i + 2 * kPackAhead]);
    if (i + kPackAhead < n) {
        const int* piV = pWork->piCornerVertex + 3 * piTris[i + kPackAhead];
        for (int k = 0; k < 3; k++) Prefetch(&piFill[piV[k]]);
    }
}

// Stages n triangles into mesh iMesh: their indices, and each vertex new to the mesh at the end
// of its vertices. Returns the triangles' area. Without branches: whether a corner's vertex is
// new falls either way at random (the spare slot takes the number of one that is not).
double StageTriangles(tqBuildWork* pWork, tqPackState* pState, const tqMeshWork* pMesh, int iMesh,
                      const int* piTris, int n) {
    const int iFirst = pMesh->iFirstVertex, iFirstIndex = pMesh->iFirstIndex;
    int* piFill = pState->piFill;
    int* piStaged = pState->piStagedVertex;
    uint16_t* pusIndex = pState->pusStagedIndex;
    int nVerts = pState->nStagedVerts, nIndices = pState->nStagedIndices;
    double fArea = 0.0;
    for (int i = 0; i < n; i++) {
        PrefetchAhead(pWork, piFill, piTris, i, n);
        int t = piTris[i];
        pWork->piTriMesh[t] = iMesh;
        pWork->piTriFirstIndex[t] = nIndices - iFirstIndex;
        for (int c = 0; c < 3; c++) {
            int v = pWork->piCornerVertex[3 * t + c];
            int iFilled = piFill[v];
            int bNew = iFilled < iFirst;
            int iPlace = bNew ? nVerts : iFilled;
            piFill[v] = iPlace;
            piStaged[nVerts] = v;
            nVerts += bNew;
            pusIndex[nIndices++] = (uint16_t)(iPlace - iFirst);
        }
        fArea += pWork->pfTriArea[t];
    }
    pState->nStagedVerts = nVerts;
    pState->nStagedIndices = nIndices;
    return fArea;
}

// Takes back what was staged since nVerts and nIndices: its vertices are in no mesh again.
void Unstage(tqPackState* pState, int nVerts, int nIndices) {
    for (int i = nVerts; i < pState->nStagedVerts; i++) pState->piFill[pState->piStagedVertex[i]] = -1;
    pState->nStagedVerts = nVerts;
    pState->nStagedIndices = nIndices;
}

// The meshes' fill, in pieces of at most kFillPiece vertices: each copies its vertices' data
// from the global numbers staged for them, and a mesh's first piece its indices and surfaces.
const int kFillPiece = 8192;
struct tqFillJobs {
    const tqBuildWork* pWork;
    const tqPackState* pState;
    tqAuthMesh* pOut;        // the element's first new mesh
    const int* piPieceMesh;  // by piece: its mesh, and its first vertex there
};

void FillPiece(void* pData, int iPiece, int) {
    const tqFillJobs* pJobs = (const tqFillJobs*)pData;
    const tqBuildWork* pWork = pJobs->pWork;
    const tqPackState* pState = pJobs->pState;
    int m = pJobs->piPieceMesh[2 * iPiece], iBegin = pJobs->piPieceMesh[2 * iPiece + 1];
    const tqMeshWork* pMesh = &pWork->pMeshes[m];
    tqAuthMesh* pOut = &pJobs->pOut[m];
    int iEnd = pMesh->nVerts - iBegin > kFillPiece ? iBegin + kFillPiece : pMesh->nVerts;
    const int* piStaged = pState->piStagedVertex + pMesh->iFirstVertex;
    const int kAhead = 16;
    for (int i = iBegin; i < iEnd; i++) {
        if (i + kAhead < iEnd) Prefetch(&pWork->pVertices[piStaged[i + kAhead]]);
        pOut->pVerts[i] = pWork->pVertices[piStaged[i]];
    }
    if (iBegin > 0) return;
    memcpy(pOut->pusIndices, pState->pusStagedIndex + pMesh->iFirstIndex, sizeof(uint16_t) * (size_t)pMesh->nIndices);
    if (pMesh->nSurfaces) {
        memcpy(pOut->pSurfaces, pState->pStagedSurface + pMesh->iFirstSurface, sizeof(tqAuthSurface) * (size_t)pMesh->nSurfaces);
    }
}

// Material order: the order in which materials first appear among the kept triangles; and
// whether any of them is smooth.
int MaterialRank(tqBuildWork* pWork, int* piRankOfMaterial, int nMaterialSlots, int* piMaterials, int* pnRanks) {
    int nRanks = 0, bAnySmooth = 0;
    for (int i = 0; i < nMaterialSlots; i++) piRankOfMaterial[i] = -1;
    for (int t = 0; t < pWork->nTris; t++) {
        if (!pWork->pucKept[t]) continue;
        bAnySmooth |= pWork->pucSmooth[t];
        int m = pWork->pSoup->piMaterials[t];
        if (m < 0 || m >= nMaterialSlots) return 0;
        if (piRankOfMaterial[m] < 0) {
            piRankOfMaterial[m] = nRanks;
            piMaterials[nRanks++] = m;
        }
    }
    pWork->bAnySmooth = bAnySmooth;
    *pnRanks = nRanks;
    return 1;
}

// What each material packs, in order: its flat runs (surfaces) by first triangle, then its
// smooth triangles.
struct tqPackOrder {
    int* piComps;      // flat runs, material by material
    int* piCompStart;  // nRanks + 1
    int* piSmooth;     // smooth triangles, material by material
    int* piSmoothStart;
};

// Items 0..nItems-1 grouped by rankOf(i) (-1 leaves one out), in order within a group, as
// GroupCorners does.
template <typename RankOf>
void GroupByRank(int nItems, int nRanks, RankOf rankOf, int* piStart, int* piList) {
    memset(piStart, 0, sizeof(int) * ((size_t)nRanks + 1));
    for (int i = 0; i < nItems; i++) {
        int r = rankOf(i);
        if (r >= 0) piStart[r + 1]++;
    }
    for (int r = 0; r < nRanks; r++) piStart[r + 1] += piStart[r];
    for (int i = 0; i < nItems; i++) {
        int r = rankOf(i);
        if (r >= 0) piList[piStart[r]++] = i;
    }
    for (int r = nRanks; r > 0; r--) piStart[r] = piStart[r - 1];
    piStart[0] = 0;
}

void MakePackOrder(const tqBuildWork* pWork, const int* piRank, int nRanks, tqPackOrder* pOrder) {
    const int* piMat = pWork->pSoup->piMaterials;
    GroupByRank(pWork->nComps, nRanks, [&](int c) {
        return pWork->pucCompCurved[c] ? -1 : piRank[piMat[pWork->piOrder[pWork->piCompStart[c]]]];
    }, pOrder->piCompStart, pOrder->piComps);
    // Two passes over the triangles that an element of surfaces alone can do without.
    if (!pWork->bAnySmooth) {
        memset(pOrder->piSmoothStart, 0, sizeof(int) * ((size_t)nRanks + 1));
        return;
    }
    GroupByRank(pWork->nTris, nRanks, [&](int t) {
        return pWork->pucKept[t] && pWork->pucSmooth[t] ? piRank[piMat[t]] : -1;
    }, pOrder->piSmoothStart, pOrder->piSmooth);
}

// The triangles of every material in packing order: visit(-1, iMaterial, 0, null) as each
// material starts, visit(0, iMaterial, n, piTris) for each run of a surface, then
// visit(1, iMaterial, 1, &t) for each smooth triangle. Returns 0 when visit does.
template <typename Visit>
int ForEachPacked(const tqBuildWork* pWork, const tqPackOrder* pOrder, const int* piMaterials, int nRanks, int nRun,
                  Visit visit) {
    for (int r = 0; r < nRanks; r++) {
        int iMaterial = piMaterials[r];
        if (!visit(-1, iMaterial, 0, nullptr)) return 0;
        for (int i = pOrder->piCompStart[r]; i < pOrder->piCompStart[r + 1]; i++) {
            int c = pOrder->piComps[i];
            for (int iOff = 0; iOff < pWork->piCompCount[c]; iOff += nRun) {
                int n = pWork->piCompCount[c] - iOff < nRun ? pWork->piCompCount[c] - iOff : nRun;
                if (!visit(0, iMaterial, n, pWork->piOrder + pWork->piCompStart[c] + iOff)) return 0;
            }
        }
        for (int i = pOrder->piSmoothStart[r]; i < pOrder->piSmoothStart[r + 1]; i++) {
            if (!visit(1, iMaterial, 1, pOrder->piSmooth + i)) return 0;
        }
    }
    return 1;
}

// IsEdgeLine of an edge of more than two half-edges, hFirst first.
int IsCrowdedEdgeLine(const tqBuildWork* pWork, int hFirst, float fCosCrease) {
    int nChecked = 0;
    for (int h = hFirst; h >= 0 && nChecked < 16; h = pWork->piHalfNext[h], nChecked++) {
        for (int g = pWork->piHalfNext[h]; g >= 0; g = pWork->piHalfNext[g]) {
            if (Dot3(pWork->pfTriNormal + 3 * (h / 3), pWork->pfTriNormal + 3 * (g / 3)) < fCosCrease) return 1;
        }
    }
    return 0;
}

// Whether edge e draws a line: a border, or a crease between two of its triangles. Inline
// where the lines are counted, as most edges join two triangles.
inline int IsEdgeLine(const tqBuildWork* pWork, int e, float fCosCrease) {
    int hFirst = pWork->piEdgeFirst[e];
    int hTwin = pWork->piTwin[hFirst];
    if (hTwin == kBorderEdge) return 1;
    if (hTwin >= 0) return Dot3(pWork->pfTriNormal + 3 * (hFirst / 3), pWork->pfTriNormal + 3 * (hTwin / 3)) < fCosCrease;
    return IsCrowdedEdgeLine(pWork, hFirst, fCosCrease);
}

// Edges of a piece of work marking edge lines.
const int kEdgePiece = 32768;
struct tqEdgeLineJobs {
    const tqBuildWork* pWork;
    unsigned char* pucLine;  // by edge: whether it draws a line
    float fCosCrease;
};

void MarkEdgeLines(void* pData, int iPiece, int) {
    const tqEdgeLineJobs* pJobs = (const tqEdgeLineJobs*)pData;
    int iEnd = pJobs->pWork->nEdges - iPiece * kEdgePiece > kEdgePiece ? (iPiece + 1) * kEdgePiece : pJobs->pWork->nEdges;
    for (int e = iPiece * kEdgePiece; e < iEnd; e++) pJobs->pucLine[e] = (unsigned char)IsEdgeLine(pJobs->pWork, e, pJobs->fCosCrease);
}

// Packs the triangles into meshes of the element, each allocated at its final size: a plan
// decides where each mesh ends and stages what it holds in the order the mesh takes it, edge
// lines are counted against the meshes of their first triangles, then the meshes are filled
// from what was staged.
int Pack(tqBuildWork* pWork, tqAuthElement* pElement, tqMeshBuildStats* pStats) {
    const tqMeshBuildOptions* pOptions = pWork->pOptions;
    int nRun = pOptions->nMaxSurfaceIndices / 3;
    if (pOptions->nMaxMeshVerts / 3 < nRun) nRun = pOptions->nMaxMeshVerts / 3;
    if (pOptions->nMaxMeshIndices / 3 < nRun) nRun = pOptions->nMaxMeshIndices / 3;
    if (nRun < 1) nRun = 1;
    int nMaterialSlots = pWork->nMaterialSlots;
    int bOk = 1;
    tqPackState state;
    state.piFill = pWork->piScratch;
    state.piStagedVertex = pWork->piStagedVertex;
    state.pusStagedIndex = pWork->pusStagedIndex;
    state.pStagedSurface = pWork->pStagedSurface;
    state.nStagedVerts = state.nStagedIndices = state.nStagedSurfaces = 0;
    unsigned char* pucLine = (unsigned char*)(pWork->piScratch + (size_t)pWork->nVertices);  // nEdges <= 3 n
    // Runs and smooth triangles, at most 2 n together: the scratch holds 52 n + 16 bytes.
    tqPackOrder order;
    order.piComps = (int*)(pucLine + ((size_t)pWork->nEdges + 3) / 4 * 4);
    order.piSmooth = order.piComps + pWork->nComps;
    int* piRank = (int*)Alloc((size_t)nMaterialSlots, sizeof(int), "piRank", &bOk);
    int* piMaterials = (int*)Alloc((size_t)nMaterialSlots, sizeof(int), "piMaterials", &bOk);
    order.piCompStart = (int*)Alloc(2 * ((size_t)nMaterialSlots + 1), sizeof(int), "piRankStarts", &bOk);
    order.piSmoothStart = bOk ? order.piCompStart + nMaterialSlots + 1 : nullptr;
    int* piPieceMesh = nullptr;
    int nRanks = 0;
    if (bOk && !MaterialRank(pWork, piRank, nMaterialSlots, piMaterials, &nRanks)) {
        tqCore_LogError(kName, "!negative material number\n");
        bOk = 0;
    }
    if (bOk) {
        MakePackOrder(pWork, piRank, nRanks, &order);
        memset(state.piFill, 0xff, sizeof(int) * (size_t)pWork->nVertices);
    }
    // Which edges draw lines follows from the edges and planes alone: a large element's are
    // marked on the workers while the plan runs.
    float fCosCrease = (float)cos(pOptions->fCreaseDegrees * kPi / 180.0);
    tqEdgeLineJobs lineJobs = {pWork, pucLine, fCosCrease};
    tqThreadsBatch lines;
    tqThreads_Begin(&lines, bOk && pWork->bLarge ? (pWork->nEdges + kEdgePiece - 1) / kEdgePiece : 0, MarkEdgeLines,
                    &lineJobs);
    // The plan: a run that would pass a limit of the current mesh starts the next one.
    tqMeshWork* pMesh = nullptr;
    bOk = bOk && ForEachPacked(pWork, &order, piMaterials, nRanks, nRun, [&](int iKind, int iMaterial, int n, const int* piTris) {
        if (iKind < 0) {
            pMesh = nullptr;
            return 1;
        }
        if (iKind == 0) {
            int bFresh = !pMesh;
            if (bFresh && !(pMesh = NewMesh(pWork, &state, iMaterial, 0))) return 0;
            int nVertsBefore = state.nStagedVerts, nIndicesBefore = state.nStagedIndices;
            double fArea = StageTriangles(pWork, &state, pMesh, pWork->nMeshes - 1, piTris, n);
            // The run is staged into the current mesh at once: only a run that starts a new
            // one is taken back and staged again.
            if (!bFresh && (state.nStagedVerts - pMesh->iFirstVertex > pOptions->nMaxMeshVerts ||
                            state.nStagedIndices - pMesh->iFirstIndex > pOptions->nMaxMeshIndices ||
                            pMesh->nSurfaces >= TQ_MODEL_MAX_SURFACES)) {
                Unstage(&state, nVertsBefore, nIndicesBefore);
                if (!(pMesh = NewMesh(pWork, &state, iMaterial, 0))) return 0;
                fArea = StageTriangles(pWork, &state, pMesh, pWork->nMeshes - 1, piTris, n);
            }
            tqAuthSurface* pSurface = &state.pStagedSurface[state.nStagedSurfaces++];
            pSurface->usFirstIndex = (uint16_t)(pMesh->nIndices);
            pSurface->usNumIndices = (uint16_t)(3 * n);
            pSurface->fArea = (float)fArea;
            pMesh->nSurfaces++;
            pStats->nSurfaces++;
        } else {
            if (!pMesh || !pMesh->bVertexLit || pMesh->nVerts + 3 > pOptions->nMaxMeshVerts ||
                pMesh->nIndices + 3 > pOptions->nMaxMeshIndices) {
                if (!(pMesh = NewMesh(pWork, &state, iMaterial, 1))) return 0;
            }
            StageTriangles(pWork, &state, pMesh, pWork->nMeshes - 1, piTris, 1);
            pStats->nSmoothTriangles++;
        }
        pMesh->nVerts = state.nStagedVerts - pMesh->iFirstVertex;
        pMesh->nIndices = state.nStagedIndices - pMesh->iFirstIndex;
        return 1;
    });
    tqThreads_End(&lines);
    // Edge lines, each kept by the mesh of the first triangle on it while the mesh has room.
    for (int e = 0; e < pWork->nEdges && bOk; e++) {
        int bLine = pWork->bLarge ? pucLine[e] : IsEdgeLine(pWork, e, fCosCrease);
        pucLine[e] = 0;
        int t = pWork->piEdgeFirst[e] / 3;
        if (!bLine || pWork->piTriMesh[t] < 0) continue;
        tqMeshWork* pLineMesh = &pWork->pMeshes[pWork->piTriMesh[t]];
        if (pLineMesh->nEdges + 2 > TQ_MODEL_MAX_MESH_EDGE_INDICES) {
            pStats->nDroppedEdges++;
            continue;
        }
        pLineMesh->nEdges += 2;
        pucLine[e] = 1;
    }
    // The meshes at their final sizes; the edge counts start again as fill cursors.
    int nBefore = pElement->nMeshes;
    int nPieces = 0;
    for (int i = 0; i < pWork->nMeshes && bOk; i++) {
        tqMeshWork* pPlanned = &pWork->pMeshes[i];
        tqAuthMesh* pOut = tqAuthElement_AddMesh(pElement);
        // The fill writes every vertex, index, edge index and surface the plan counted.
        bOk = pOut && tqAuthMesh_AllocateUncleared(pOut, pPlanned->nVerts, pPlanned->nIndices, pPlanned->nEdges,
                                                   pPlanned->nSurfaces);
        if (!bOk) break;
        pOut->iMaterial = pPlanned->iMaterial;
        pOut->bVertexLit = pPlanned->bVertexLit;
        pPlanned->nEdges = 0;
        nPieces += pPlanned->nVerts > kFillPiece ? (pPlanned->nVerts + kFillPiece - 1) / kFillPiece : 1;
    }
    piPieceMesh = bOk ? (int*)Alloc(2 * (size_t)nPieces, sizeof(int), "piPieceMesh", &bOk) : nullptr;
    if (bOk) {
        int iPiece = 0;
        for (int i = 0; i < pWork->nMeshes; i++) {
            int iVertex = 0;
            do {
                piPieceMesh[2 * iPiece] = i;
                piPieceMesh[2 * iPiece++ + 1] = iVertex;
                iVertex += kFillPiece;
            } while (iVertex < pWork->pMeshes[i].nVerts);
        }
        // The edge lines are filled meanwhile: their ends are the local numbers staged for
        // their triangles' indices, and they go where no piece writes.
        tqFillJobs jobs = {pWork, &state, pElement->pMeshes + nBefore, piPieceMesh};
        tqThreadsBatch batch;
        tqThreads_Begin(&batch, pWork->bLarge ? nPieces : 0, FillPiece, &jobs);
        for (int i = 0; i < nPieces && !pWork->bLarge; i++) FillPiece(&jobs, i, 0);
        for (int e = 0; e < pWork->nEdges; e++) {
            if (!pucLine[e]) continue;
            int h = pWork->piEdgeFirst[e], t = h / 3, k = h % 3;
            tqMeshWork* pFill = &pWork->pMeshes[pWork->piTriMesh[t]];
            tqAuthMesh* pOut = &pElement->pMeshes[nBefore + pWork->piTriMesh[t]];
            const uint16_t* pusTri = state.pusStagedIndex + pFill->iFirstIndex + pWork->piTriFirstIndex[t];
            pOut->pusEdgeIndices[pFill->nEdges++] = pusTri[k];
            pOut->pusEdgeIndices[pFill->nEdges++] = pusTri[(k + 1) % 3];
            pStats->nEdges++;
        }
        tqThreads_End(&batch);
    }
    if (bOk) {
        for (int i = 0; i < pWork->nMeshes; i++) pStats->nTriangles += pWork->pMeshes[i].nIndices / 3;
        pStats->nMeshes += pWork->nMeshes;
    } else {
        while (pElement->nMeshes > nBefore) tqAuthMesh_Free(&pElement->pMeshes[--pElement->nMeshes]);
    }
    FreeIf(piPieceMesh);
    FreeIf(piRank);
    FreeIf(piMaterials);
    FreeIf(order.piCompStart);
    return bOk;
}

}  // namespace

int tqAuthSoup_AddTriangle(tqAuthSoup* pSoup, const float* pfPositions, const float* pfNormals,
                           const float* pfUVs, int iMaterial, int iShade) {
    int nCapacity = pSoup->nCapacity;
    int n = pSoup->nTriangles + 1;
    // All five arrays share one capacity, so each call starts from its own copy of the old value,
    // and the stored capacity changes just after all have succeeded. After a failure some arrays
    // may be larger than recorded, but the soup is still valid. tqAuth_GrowArray must reach the
    // same capacity whatever the item size.
    if (n > nCapacity) {
        int nNew = nCapacity;
        if (!tqAuth_GrowArray((void**)&pSoup->pfPositions, &nNew, n, 9 * sizeof(float), "pSoup->pfPositions")) return 0;
        nNew = nCapacity;
        if (!tqAuth_GrowArray((void**)&pSoup->pfNormals, &nNew, n, 9 * sizeof(float), "pSoup->pfNormals")) return 0;
        nNew = nCapacity;
        if (!tqAuth_GrowArray((void**)&pSoup->pfUVs, &nNew, n, 6 * sizeof(float), "pSoup->pfUVs")) return 0;
        nNew = nCapacity;
        if (!tqAuth_GrowArray((void**)&pSoup->piMaterials, &nNew, n, sizeof(int), "pSoup->piMaterials")) return 0;
        nNew = nCapacity;
        if (!tqAuth_GrowArray((void**)&pSoup->pucFlags, &nNew, n, 1, "pSoup->pucFlags")) return 0;
        pSoup->nCapacity = nNew;
    }
    int t = pSoup->nTriangles++;
    memcpy(pSoup->pfPositions + 9 * t, pfPositions, 9 * sizeof(float));
    // Normals and texture coordinates that are not given leave their slots unwritten; the flag
    // bits tell later readers whether the slots may be used. Bits of iShade outside the mask are
    // cut off so that they cannot pose as such flags.
    unsigned char ucFlags = (unsigned char)(iShade & TQ_SOUP_SHADE_MASK);
    if (pfNormals) {
        memcpy(pSoup->pfNormals + 9 * t, pfNormals, 9 * sizeof(float));
        ucFlags |= TQ_SOUP_HAS_NORMALS;
    }
    if (pfUVs) {
        memcpy(pSoup->pfUVs + 6 * t, pfUVs, 6 * sizeof(float));
        ucFlags |= TQ_SOUP_HAS_UVS;
    }
    pSoup->piMaterials[t] = iMaterial;
    pSoup->pucFlags[t] = ucFlags;
    return 1;
}

int tqAuthSoup_AddPolygon(tqAuthSoup* pSoup, int n, const float* pfPositions, const float* pfUVs,
                          int iMaterial, int iShade) {
    // Cuts the polygon into a fan around corner 0, which suits convex outlines: 5 corners give
    // (0,1,2), (0,2,3) and (0,3,4). Fewer than 3 corners add nothing and still return 1. If an
    // addition fails, the triangles added before it stay in the soup.
    for (int i = 1; i + 1 < n; i++) {
        const int aiCorner[3] = {0, i, i + 1};
        float afP[9], afUV[6];
        for (int k = 0; k < 3; k++) {
            memcpy(afP + 3 * k, pfPositions + 3 * aiCorner[k], 3 * sizeof(float));
            if (pfUVs) memcpy(afUV + 2 * k, pfUVs + 2 * aiCorner[k], 2 * sizeof(float));
        }
        if (!tqAuthSoup_AddTriangle(pSoup, afP, nullptr, pfUVs ? afUV : nullptr, iMaterial, iShade)) return 0;
    }
    return 1;
}

void tqAuthSoup_Free(tqAuthSoup* pSoup) {
    FreeIf(pSoup->pfPositions);
    FreeIf(pSoup->pfNormals);
    FreeIf(pSoup->pfUVs);
    FreeIf(pSoup->piMaterials);
    FreeIf(pSoup->pucFlags);
    // Clears counts and capacity along with the pointers, so the soup can be filled again like a
    // new one.
    memset(pSoup, 0, sizeof(*pSoup));
}

// Lengths are in metres: welding at 0.1 mm, plane tolerance 2 mm. 54000 vertices stay below the
// 65536 that 16-bit indices can address, and 54000 surface indices are 18000 triangles.
void tqMeshBuild_DefaultOptions(tqMeshBuildOptions* pOptions) {
    pOptions->fWeldDistance = 1.0e-4f;
    pOptions->fCoplanarDegrees = 1.0f;
    pOptions->fPlaneDistance = 0.002f;
    pOptions->fCreaseDegrees = 40.0f;
    pOptions->nMaxMeshVerts = 54000;
    pOptions->nMaxMeshIndices = TQ_MODEL_MAX_MESH_INDICES;
    pOptions->nMaxSurfaceIndices = 54000;
}

int tqMeshBuild_Element(const tqAuthSoup* pSoup, const tqMeshBuildOptions* pOptions,
                        tqAuthElement* pElement, tqMeshBuildStats* pStats) {
    tqMeshBuildScratch scratch;
    memset(&scratch, 0, sizeof(scratch));
    int bOk = tqMeshBuild_ElementWith(pSoup, pOptions, &scratch, pElement, pStats);
    tqMeshBuild_FreeScratch(&scratch);
    return bOk;
}

void tqMeshBuild_FreeScratch(tqMeshBuildScratch* pScratch) {
    FreeIf(pScratch->pucBlock);
    FreeIf(pScratch->pWeldSlots);
    memset(pScratch, 0, sizeof(*pScratch));
}

int tqMeshBuild_ElementWith(const tqAuthSoup* pSoup, const tqMeshBuildOptions* pOptions,
                            tqMeshBuildScratch* pScratch, tqAuthElement* pElement, tqMeshBuildStats* pStats) {
    tqMeshBuildStats stats;
    memset(&stats, 0, sizeof(stats));
    stats.nTrianglesIn = pSoup->nTriangles;
    tqBuildWork work;
    memset(&work, 0, sizeof(work));
    work.pSoup = pSoup;
    work.pOptions = pOptions;
    work.nTris = pSoup->nTriangles;
    // Without workers the pieces would run on the caller alone, and the large element's
    // vertices are better left in the caches there.
    work.bLarge = work.nTris >= kLargeElement && tqThreads_Count() > 1;
    work.pKept = pScratch;
    double fWeld = pOptions->fWeldDistance > 0 ? pOptions->fWeldDistance : 1e-4;
    work.fMinDoubleArea = 0.01 * fWeld * fWeld;
    int bOk = work.nTris == 0 || (Work_Alloc(&work) && Weld(&work));
    if (bOk && work.nTris) {
        // The scratch holds the weld's counts, and past the corners' lists is free until the
        // edges are found.
        int* piStart = work.piScratch;
        int* piList = piStart + work.nPos + 1;
        int* piSpare = piList + 3 * (size_t)work.nTris;
        ComputeTriangles(&work, piSpare, &stats);
        // The corners by position, for the edges and the vertices.
        int nLargest = GroupCorners(&work, stats.nDegenerate, piStart, piList);
        bOk = BuildEdges(&work, piStart, piList, nLargest, piSpare);
        if (bOk) {
            FloodSurfaces(&work);
            bOk = MakeVertices(&work, piStart, piList, nLargest, piSpare) && Pack(&work, pElement, &stats);
        }
    }
    Work_Free(&work);
    if (!bOk) {
        tqCore_LogError(kName, "!could not build the meshes of '%s'\n", pElement->szLabel);
        return 0;
    }
    if (pStats) *pStats = stats;
    return 1;
}

// Finds the rotation about the y axis that best fits the horizontal edges, then measures the
// extents in that frame. Returns 0 without writing the results if there are no triangles or no
// corner with finite coordinates.
int tqMeshBuild_OwnAxes(const tqAuthSoup* pSoup, float* pfRotation, float vHalfDims[3]) {
    if (pSoup->nTriangles == 0) return 0;
    // Directions of horizontal edge runs, folded into a quarter turn, weighted by length.
    enum { kBins = 180 };
    double afWeight[kBins];
    double afSin[kBins], afCos[kBins];
    memset(afWeight, 0, sizeof(afWeight));
    memset(afSin, 0, sizeof(afSin));
    memset(afCos, 0, sizeof(afCos));
    for (int t = 0; t < pSoup->nTriangles; t++) {
        const float* p = pSoup->pfPositions + 9 * t;
        for (int k = 0; k < 3; k++) {
            const float* a = p + 3 * k;
            const float* b = p + 3 * ((k + 1) % 3);
            // Just the horizontal part of an edge counts, so vertical edges have length 0 here and
            // drop out. The negated comparison below also catches NaN.
            double dx = (double)b[0] - a[0], dz = (double)b[2] - a[2];
            double fLen = sqrt(dx * dx + dz * dz);
            if (!(fLen > 1e-6) || !std::isfinite(fLen)) continue;
            double fAngle = atan2(-dz, dx);
            // Fourfold symmetry: an angle and the same angle turned by 90 degrees are one axis pair.
            double f4 = 4.0 * fAngle;
            // Folds the angle into 0 to 90 degrees; floor also handles negative angles, so -10
            // becomes 80 and lands in bin 160, each bin being half a degree wide. Rounding can
            // yield the full quarter turn, which the range check puts into bin 0.
            double fQuarter = fAngle - floor(fAngle / (kPi / 2)) * (kPi / 2);
            int iBin = (int)(fQuarter / (kPi / 2) * kBins);
            if (iBin < 0 || iBin >= kBins) iBin = 0;
            afWeight[iBin] += fLen;
            // Summing the quadrupled angle as a vector avoids the jump at the fold: edges at 89.9
            // and 0.1 degrees become 359.6 and 0.4, which average to 0, whereas a plain mean would
            // give 45.
            afSin[iBin] += fLen * sin(f4);
            afCos[iBin] += fLen * cos(f4);
        }
    }
    int iBest = 0;
    for (int i = 1; i < kBins; i++) {
        if (afWeight[i] > afWeight[iBest]) iBest = i;
    }
    double fS = 0, fC = 0;
    // The neighbouring bins are included, as one direction may be split over a bin border. The
    // index wraps, so bin 0 is joined by bin 179.
    for (int d = -1; d <= 1; d++) {
        int i = (iBest + d + kBins) % kBins;
        fS += afSin[i];
        fC += afCos[i];
    }
    double fRotation = (fS == 0 && fC == 0) ? 0.0 : atan2(fS, fC) / 4.0;
    // Starts inverted, so the first finite corner sets both ends, and fMinY > fMaxY afterwards
    // means that there was none.
    double afExtent[2][2] = {{1e30, -1e30}, {1e30, -1e30}};
    double fMinY = 1e30, fMaxY = -1e30;
    for (int i = 0; i < 3 * pSoup->nTriangles; i++) {
        const float* p = pSoup->pfPositions + 3 * i;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        // Along the length axis (cos r, 0, -sin r) and the thickness axis (sin r, 0, cos r).
        double fAlong = p[0] * cos(fRotation) - p[2] * sin(fRotation);
        double fAcross = p[0] * sin(fRotation) + p[2] * cos(fRotation);
        if (fAlong < afExtent[0][0]) afExtent[0][0] = fAlong;
        if (fAlong > afExtent[0][1]) afExtent[0][1] = fAlong;
        if (fAcross < afExtent[1][0]) afExtent[1][0] = fAcross;
        if (fAcross > afExtent[1][1]) afExtent[1][1] = fAcross;
        if (p[1] < fMinY) fMinY = p[1];
        if (p[1] > fMaxY) fMaxY = p[1];
    }
    if (fMinY > fMaxY) return 0;
    double fLength = afExtent[0][1] - afExtent[0][0], fThickness = afExtent[1][1] - afExtent[1][0];
    if (fThickness > fLength) {
        double f = fLength;
        fLength = fThickness;
        fThickness = f;
        // A quarter turn swaps the two horizontal axes, so length is the larger extent. The loops
        // below then bring the angle into 0 up to pi, which loses nothing because a box turned by
        // half a turn covers the same axes.
        fRotation += kPi / 2;
    }
    while (fRotation < 0) fRotation += kPi;
    while (fRotation >= kPi) fRotation -= kPi;
    *pfRotation = (float)fRotation;
    // Half extents in the order length, height, thickness.
    vHalfDims[0] = (float)(fLength * 0.5);
    vHalfDims[1] = (float)((fMaxY - fMinY) * 0.5);
    vHalfDims[2] = (float)(fThickness * 0.5);
    return 1;
}
