// Collision index of the physics tree's leaves: a leaf may hold two thousand triangles while
// the body reaches a few dozen of them, so each large leaf gets a bounding-volume tree over
// its triangles with a few triangles per box. It is built once after the physics tree and
// lives only in memory.
//
// Layout: one block per leaf, the header, then the nodes depth first (a node's first child
// follows it, uiFirst names the second), then the triangles' positions in the leaf in the
// order the boxes hold them.
// Limits: the build walks the nodes with a stack of its own; the halves of a median split
// keep the depth under 40 for any count of triangles a leaf can hold.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "spatial/phys_tree.h"
#include "spatial/phys_tree_index.h"

namespace {

const char* const kName = "tqWorld_CreateCollideIndex";

// The nodes of a run of n triangles halved until its boxes hold few enough. The two halves of
// a run differ by one at most, so every level of the halving holds runs of two lengths only,
// m and m + 1: counting those per level is a loop of a few steps instead of a call per node.
unsigned int CountNodes(unsigned int n) {
    unsigned int nNodes = 0, m = n;
    unsigned int anRuns[2] = {1, 0};  // of the lengths m and m + 1
    while (anRuns[0] || anRuns[1]) {
        unsigned int h = m / 2, anNext[2] = {0, 0};
        for (unsigned int k = 0; k < 2; k++) {
            unsigned int uiLength = m + k, nRuns = anRuns[k];
            nNodes += nRuns;
            if (!nRuns || uiLength <= kCollideBoxTris) continue;
            anNext[uiLength / 2 - h] += nRuns;
            anNext[uiLength - uiLength / 2 - h] += nRuns;
        }
        m = h;
        anRuns[0] = anNext[0];
        anRuns[1] = anNext[1];
    }
    return nNodes;
}

// The ten bits of a coordinate spread three apart, for a Morton code; a table, as spreading them
// with shifts for every triangle's three coordinates was a fifth of the index build.
struct SpreadTable {
    uint32_t a[1024];
    constexpr SpreadTable() : a() {
        for (uint32_t u = 0; u < 1024; u++) {
            uint32_t x = u;
            x = (x | (x << 16)) & 0x030000ff;
            x = (x | (x << 8)) & 0x0300f00f;
            x = (x | (x << 4)) & 0x030c30c3;
            x = (x | (x << 2)) & 0x09249249;
            a[u] = x;
        }
    }
};
constexpr SpreadTable kSpread;

// Orders the keys (a 30-bit code above a triangle's place) by code, and equal codes by place,
// ten bits of the code at a time, and writes the places in that order to puiOrder: the keys
// start in the order of their places and every pass keeps the order of equal digits, so this
// is the order of the whole keys. A comparison sort was a third of the index build. aCount
// holds the count of every digit of every pass; puiTemp is room for n keys.
void SortKeys(uint64_t* puiKeys, uint64_t* puiTemp, unsigned int n, unsigned int (*aCount)[1024],
              unsigned int* puiOrder) {
    for (int p = 0; p < 3; p++) {
        unsigned int uiAt = 0;
        for (int d = 0; d < 1024; d++) {
            unsigned int c = aCount[p][d];
            aCount[p][d] = uiAt;
            uiAt += c;
        }
    }
    for (unsigned int i = 0; i < n; i++) puiTemp[aCount[0][(puiKeys[i] >> 32) & 1023]++] = puiKeys[i];
    for (unsigned int i = 0; i < n; i++) puiKeys[aCount[1][(puiTemp[i] >> 42) & 1023]++] = puiTemp[i];
    for (unsigned int i = 0; i < n; i++) puiOrder[aCount[2][(puiKeys[i] >> 52) & 1023]++] = (unsigned int)puiKeys[i];
}

// puiKeys holds two keys per triangle of the leaf, scratch for the sort. The triangles are
// ordered along a Morton curve through their centres, so that halving a run of them halves
// space; the nodes are numbered depth first, and their boxes are gathered from the last node
// back to the first, children before parents.
void BuildIndex(const float* pfBoxes, unsigned int nTris, tqCollideIndex* pIndex, uint64_t* puiKeys) {
    tqCollideNode* pNodes = tqCollide_Nodes(pIndex);
    unsigned int* puiOrder = tqCollide_Order(pIndex);
    // The axes are spelled out in the loops over the triangles: a loop over them in each was
    // a tenth of the build in its counting alone.
    float fMinX = 1e30f, fMinY = 1e30f, fMinZ = 1e30f, fMaxX = -1e30f, fMaxY = -1e30f, fMaxZ = -1e30f;
    for (unsigned int i = 0; i < nTris; i++) {
        const float* b = &pfBoxes[i * 6];
        float fX = b[0] + b[3], fY = b[1] + b[4], fZ = b[2] + b[5];
        fMinX = std::min(fMinX, fX);
        fMinY = std::min(fMinY, fY);
        fMinZ = std::min(fMinZ, fZ);
        fMaxX = std::max(fMaxX, fX);
        fMaxY = std::max(fMaxY, fY);
        fMaxZ = std::max(fMaxZ, fZ);
    }
    auto Scale = [](float fMin, float fMax) { return fMax > fMin ? 1023.0f / (fMax - fMin) : 0.0f; };
    float fScaleX = Scale(fMinX, fMaxX), fScaleY = Scale(fMinY, fMaxY), fScaleZ = Scale(fMinZ, fMaxZ);
    auto Spread = [](float f) { return kSpread.a[f > 0.0f ? (f < 1023.0f ? (uint32_t)f : 1023u) : 0u]; };
    unsigned int aCount[3][1024] = {};
    for (unsigned int i = 0; i < nTris; i++) {
        const float* b = &pfBoxes[i * 6];
        uint32_t uiCode = Spread((b[0] + b[3] - fMinX) * fScaleX) | Spread((b[1] + b[4] - fMinY) * fScaleY) << 1 |
                          Spread((b[2] + b[5] - fMinZ) * fScaleZ) << 2;
        puiKeys[i] = ((uint64_t)uiCode << 32) | i;
        aCount[0][uiCode & 1023]++;
        aCount[1][(uiCode >> 10) & 1023]++;
        aCount[2][(uiCode >> 20) & 1023]++;
    }
    SortKeys(puiKeys, puiKeys + nTris, nTris, aCount, puiOrder);

    struct Pending {
        unsigned int uiFirst, uiCount;
        int iParent;  // for a second child, else -1
    } aStack[64];
    int nStack = 0;
    unsigned int nNodes = 0;
    aStack[nStack++] = {0, nTris, -1};
    while (nStack > 0) {
        Pending top = aStack[--nStack];
        unsigned int uiNode = nNodes++;
        if (top.iParent >= 0) pNodes[top.iParent].uiFirst = uiNode;
        tqCollideNode* pNode = &pNodes[uiNode];
        if (top.uiCount <= kCollideBoxTris) {
            pNode->uiFirst = top.uiFirst;
            pNode->uiCount = top.uiCount;
            continue;
        }
        unsigned int nLeft = top.uiCount / 2;
        pNode->uiCount = 0;
        aStack[nStack++] = {top.uiFirst + nLeft, top.uiCount - nLeft, (int)uiNode};
        aStack[nStack++] = {top.uiFirst, nLeft, -1};
    }
    for (unsigned int k = nNodes; k-- > 0;) {
        tqCollideNode* n = &pNodes[k];
        if (n->uiCount) {
            float vBox[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
            for (unsigned int i = n->uiFirst; i < n->uiFirst + n->uiCount; i++) {
                const float* b = &pfBoxes[puiOrder[i] * 6];
                vBox[0] = std::min(vBox[0], b[0]);
                vBox[1] = std::min(vBox[1], b[1]);
                vBox[2] = std::min(vBox[2], b[2]);
                vBox[3] = std::max(vBox[3], b[3]);
                vBox[4] = std::max(vBox[4], b[4]);
                vBox[5] = std::max(vBox[5], b[5]);
            }
            memcpy(n->vMin, &vBox[0], sizeof(n->vMin));
            memcpy(n->vMax, &vBox[3], sizeof(n->vMax));
        } else {
            const tqCollideNode* l = &pNodes[k + 1];
            const tqCollideNode* r = &pNodes[n->uiFirst];
            for (int a = 0; a < 3; a++) {
                n->vMin[a] = std::min(l->vMin[a], r->vMin[a]);
                n->vMax[a] = std::max(l->vMax[a], r->vMax[a]);
            }
        }
    }
}

}  // namespace

tqCollideIndex* tqCollide_BuildIndex(const float* pfBoxes, unsigned int nTris, uint64_t* puiKeys) {
    tqCollideIndex* pIndex = (tqCollideIndex*)tqMem_AllocUncleared(tqCollide_IndexBytes(nTris), "pCollideIndex");
    if (!pIndex) return nullptr;
    pIndex->nTris = nTris;
    pIndex->nNodes = CountNodes(nTris);
    BuildIndex(pfBoxes, nTris, pIndex, puiKeys);
    return pIndex;
}

int tqCollide_MakeQueryScratch(unsigned int nLargest) {
    if (pWorld->puiCollideScratch) tqMem_Free(pWorld->puiCollideScratch);
    pWorld->puiCollideScratch = nullptr;
    pWorld->nCollideScratch = 0;
    if (nLargest < kCollideMinIndexedTris) return 1;
    pWorld->puiCollideScratch =
        (unsigned int*)tqMem_Alloc(sizeof(unsigned int) * nLargest, "pWorld->puiCollideScratch");
    if (!pWorld->puiCollideScratch) {
        tqCore_LogError(kName, "!malloc : collision scratch\n");
        tqWorld_FreeCollideIndex();
        return 0;
    }
    pWorld->nCollideScratch = nLargest;
    return 1;
}

size_t tqCollide_IndexBytes(unsigned int nTris) {
    return sizeof(tqCollideIndex) + sizeof(tqCollideNode) * CountNodes(nTris) + sizeof(unsigned int) * nTris;
}

int tqWorld_CreateCollideIndex() {
    tqWorld_FreeCollideIndex();
    if (!pWorld->pBspVolumeList) return 1;
    unsigned int nLargest = 0;
    for (tqPointerNode* pNode = pWorld->pBspVolumeList->pFirst; pNode; pNode = pNode->pNext) {
        const tqVolume* v = (const tqVolume*)pNode->pItem;
        if (v->bLeaf && v->nTris > nLargest) nLargest = v->nTris;
    }
    if (pWorld->pBspVolume && pWorld->pBspVolume->bLeaf && pWorld->pBspVolume->nTris > nLargest) {
        nLargest = pWorld->pBspVolume->nTris;
    }
    if (nLargest < kCollideMinIndexedTris) return 1;
    pWorld->puiCollideScratch =
        (unsigned int*)tqMem_Alloc(sizeof(unsigned int) * nLargest, "pWorld->puiCollideScratch");
    float* pfBoxes = (float*)tqMem_Alloc(sizeof(float) * 6 * nLargest, "pfCollideBoxes");
    uint64_t* puiKeys = (uint64_t*)tqMem_Alloc(sizeof(uint64_t) * 2 * nLargest, "puiCollideKeys");
    if (!pWorld->puiCollideScratch || !pfBoxes || !puiKeys) {
        tqCore_LogError(kName, "!malloc : collision scratch\n");
        if (pfBoxes) tqMem_Free(pfBoxes);
        if (puiKeys) tqMem_Free(puiKeys);
        tqWorld_FreeCollideIndex();
        return 0;
    }
    pWorld->nCollideScratch = nLargest;
    int bAll = 1;
    auto Index = [&](tqVolume* v) {
        if (!v->bLeaf || v->nTris < kCollideMinIndexedTris || v->pCollideIndex) return;
        for (unsigned int i = 0; i < v->nTris; i++) {
            const tqPhysTri& t = v->ppPhysTris[i];
            tqCollide_TriangleBox(t.apVerts[0]->vPos, t.apVerts[1]->vPos, t.apVerts[2]->vPos, &pfBoxes[i * 6],
                                  &pfBoxes[i * 6 + 3]);
        }
        v->pCollideIndex = tqCollide_BuildIndex(pfBoxes, v->nTris, puiKeys);
        if (!v->pCollideIndex) bAll = 0;
    };
    for (tqPointerNode* pNode = pWorld->pBspVolumeList->pFirst; pNode; pNode = pNode->pNext) {
        Index((tqVolume*)pNode->pItem);
    }
    if (pWorld->pBspVolume) Index(pWorld->pBspVolume);
    tqMem_Free(pfBoxes);
    tqMem_Free(puiKeys);
    if (!bAll) tqCore_LogError(kName, "!malloc : pCollideIndex (those leaves are tested whole)\n");
    return bAll;
}

void tqWorld_FreeCollideIndex() {
    auto Free = [](tqVolume* v) {
        if (v && v->pCollideIndex) {
            tqMem_Free(v->pCollideIndex);
            v->pCollideIndex = nullptr;
        }
    };
    if (pWorld->pBspVolumeList) {
        for (tqPointerNode* pNode = pWorld->pBspVolumeList->pFirst; pNode; pNode = pNode->pNext) {
            Free((tqVolume*)pNode->pItem);
        }
    }
    Free(pWorld->pBspVolume);
    if (pWorld->puiCollideScratch) tqMem_Free(pWorld->puiCollideScratch);
    pWorld->puiCollideScratch = nullptr;
    pWorld->nCollideScratch = 0;
}
