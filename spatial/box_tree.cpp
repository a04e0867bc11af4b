// Box tree: build by halving the longest axis, query by walking the split planes, and the
// world's tree over its element groups.
// Limits: boxes are split from a stack of their own, and a box kMaxDepth splits below the root
// stays a leaf, so the builds and the queries never go deeper than that on the machine's stack.
#include "spatial/box_tree.h"

#include <cstddef>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"

namespace {

const char* const kBuildName = "tqTree_BuildRecursive";
const int kBoxBytes = 60;
const int kItemPointerBytes = 4;
// Halving the largest world box a model may have down to 4 m takes under a hundred levels;
// only a box that is not a number gets here.
const int kMaxDepth = 256;
const int kKeptSides = 4096;

// Query stamps are negative, so that they can never equal a frame number that the visibility
// pass writes into the same field of an element group, nor the 0 of a fresh item.
int QueryStamp(const tqTree* pTree) { return -1 - pTree->iQueryCount; }

int SplitAxis(const float* vSplit) {
    for (int i = 0; i < 3; i++) {
        if (vSplit[i] != 0.0f) return i;
    }
    return 0;
}

void MakeLeaf(tqTree* pTree, tqTreeBox* pBox) {
    pBox->bLeaf = 1;
    pTree->iNextId++;
}

void AddMemory(tqTree* pTree, int iBytes) {
    pTree->iMemory += iBytes;
    if (pTree->iMemory > pTree->iPeakMemory) pTree->iPeakMemory = pTree->iMemory;
}

void Visit(tqTree* pTree, const tqTreeBox* pBox, const float* vCenter, const float* vHalf) {
    int iStamp = QueryStamp(pTree);
    while (pBox) {
        if (pBox->bLeaf) {
            for (int i = 0; i < pBox->nItems; i++) {
                tqTreeItem head;
                tqTree_ReadItem(pBox->ppItems[i], &head);
                if (head.iStamp == iStamp) continue;
                tqTree_StampItem(pBox->ppItems[i], iStamp);
                *pTree->ppQueryCursor++ = pBox->ppItems[i];
            }
            return;
        }
        int a = SplitAxis(pBox->vSplit);
        if (vCenter[a] + vHalf[a] > pBox->vCenter[a]) Visit(pTree, pBox->pFront, vCenter, vHalf);
        if (!(vCenter[a] - vHalf[a] < pBox->vCenter[a])) return;
        pBox = pBox->pBack;
    }
}

// Visit without the stamps: every leaf's items, until one is found.
int Find(const tqTreeBox* pBox, const float* vCenter, const float* vHalf, int (*pfnItem)(void*, void*),
         void* pUser) {
    while (pBox) {
        if (pBox->bLeaf) {
            for (int i = 0; i < pBox->nItems; i++) {
                if (pfnItem(pBox->ppItems[i], pUser)) return 1;
            }
            return 0;
        }
        int a = SplitAxis(pBox->vSplit);
        if (vCenter[a] + vHalf[a] > pBox->vCenter[a] && Find(pBox->pFront, vCenter, vHalf, pfnItem, pUser)) return 1;
        if (!(vCenter[a] - vHalf[a] < pBox->vCenter[a])) return 0;
        pBox = pBox->pBack;
    }
    return 0;
}

}  // namespace

void tqTree_ReadItem(const void* pItem, tqTreeItem* pHead) { memcpy(pHead, pItem, sizeof(*pHead)); }

void tqTree_StampItem(void* pItem, int iStamp) {
    memcpy((char*)pItem + offsetof(tqTreeItem, iStamp), &iStamp, sizeof(iStamp));
}

tqTree* tqTree_InitNewTree() {
    const char* const kName = "tqTree_InitNewTree";
    tqTree* pTree = (tqTree*)tqMem_Alloc(sizeof(tqTree), "pTree");
    if (!pTree) {
        tqCore_LogError(kName, "!malloc : pTree\n");
        return nullptr;
    }
    pTree->pBoxList = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pTree->pBoxList");
    if (!pTree->pBoxList) {
        tqMem_Free(pTree);
        tqCore_LogError(kName, "!malloc : pTree->pBoxList\n");
        return nullptr;
    }
    return pTree;
}

tqTreeBox* tqTree_AllocateNewBox(tqTree* pTree) {
    const char* const kName = "tqTree_AllocateNewBox";
    tqTreeBox* pBox = (tqTreeBox*)tqMem_Alloc(sizeof(tqTreeBox), "pBox");
    if (!pBox) {
        tqCore_LogError(kName, "!malloc : pBox\n");
        return nullptr;
    }
    if (tqList_AddPointer(pTree->pBoxList, pBox) < 0) {
        tqMem_Free(pBox);
        tqCore_LogError(kName, "!tqList_AddPointer : pBox\n");
        return nullptr;
    }
    pBox->iId = pTree->iNextId;
    AddMemory(pTree, kBoxBytes);
    return pBox;
}

int tqTree_ClassifyItem(const tqTreeBox* pBox, const float* vSplit, const void* pItem) {
    tqTreeItem head;
    tqTree_ReadItem(pItem, &head);
    int a = SplitAxis(vSplit);
    // Only the split axis decides, so the eight corners reduce to their two coordinates on it.
    float f1 = head.vCenter[a] - head.vHalf[a], f2 = head.vCenter[a] + head.vHalf[a];
    int bFront1 = f1 >= pBox->vCenter[a], bFront2 = f2 >= pBox->vCenter[a];
    if (bFront1 && bFront2) return 1;
    if (!bFront1 && !bFront2) return 2;
    return 3;
}

namespace {

// Splits one box into the two children it hands back in ppChildren (front, back), or makes it
// a leaf. Returns 1 with children, 2 for a leaf, 0 for a leaf made because a limit was reached
// or a split failed (logged).
int SplitBox(tqTree* pTree, tqTreeBox* pBox, int iDepth, tqTreeBox** ppChildren) {
    if (pBox->nItems <= pTree->iMinItems ||
        (pBox->vHalf[0] < 4.0f && pBox->vHalf[1] < 4.0f && pBox->vHalf[2] < 4.0f)) {
        MakeLeaf(pTree, pBox);
        return 2;
    }
    if (iDepth >= kMaxDepth || pTree->nSplits >= pTree->iMaxSplits || pTree->iMemory > pTree->iMaxMemory) {
        MakeLeaf(pTree, pBox);
        return 0;
    }
    pTree->nSplits++;
    tqTreeBox* pFront = tqTree_AllocateNewBox(pTree);
    if (!pFront) {
        tqCore_LogError(kBuildName, "!tqTree_AllocateNewBox : pFront\n");
        MakeLeaf(pTree, pBox);
        return 0;
    }
    tqTreeBox* pBack = tqTree_AllocateNewBox(pTree);
    if (!pBack) {
        tqCore_LogError(kBuildName, "!tqTree_AllocateNewBox : pBack\n");
        MakeLeaf(pTree, pBox);
        return 0;
    }
    int a = 0;
    if (pBox->vHalf[1] > pBox->vHalf[0]) a = 1;
    if (pBox->vHalf[2] > pBox->vHalf[a]) a = 2;
    float v[3] = {0.0f, 0.0f, 0.0f};
    v[a] = pBox->vHalf[a];

    // The sides of a box's items are kept from the count for the filling, up to a few
    // thousand items; a larger box asks each item again.
    unsigned char aucSides[kKeptSides];
    int bKept = pBox->nItems <= kKeptSides;
    int nFront = 0, nBack = 0;
    for (int i = 0; i < pBox->nItems; i++) {
        int iSide = tqTree_ClassifyItem(pBox, v, pBox->ppItems[i]);
        if (bKept) aucSides[i] = (unsigned char)iSide;
        if (iSide & 1) nFront++;
        if (iSide & 2) nBack++;
    }
    pFront->ppItems = (void**)tqMem_Alloc(sizeof(void*) * (size_t)(nFront + 1), "pFront->ppItems");
    if (!pFront->ppItems) {
        tqCore_LogError(kBuildName, "!malloc : pFront->ppItems\n");
        MakeLeaf(pTree, pBox);
        return 0;
    }
    pBack->ppItems = (void**)tqMem_Alloc(sizeof(void*) * (size_t)(nBack + 1), "pBack->ppItems");
    if (!pBack->ppItems) {
        tqCore_LogError(kBuildName, "!malloc : pBack->ppItems\n");
        MakeLeaf(pTree, pBox);
        return 0;
    }
    AddMemory(pTree, kItemPointerBytes * (nFront + nBack));

    float h[3] = {v[0] * 0.5f, v[1] * 0.5f, v[2] * 0.5f};
    for (int i = 0; i < 3; i++) {
        pFront->vHalf[i] = pBox->vHalf[i] - h[i];
        pBack->vHalf[i] = pBox->vHalf[i] - h[i];
        pFront->vCenter[i] = pBox->vCenter[i] + h[i];
        pBack->vCenter[i] = pBox->vCenter[i] - h[i];
    }
    for (int i = 0; i < pBox->nItems; i++) {
        int iSide = bKept ? aucSides[i] : tqTree_ClassifyItem(pBox, v, pBox->ppItems[i]);
        if (iSide & 1) pFront->ppItems[pFront->nItems++] = pBox->ppItems[i];
        if (iSide & 2) pBack->ppItems[pBack->nItems++] = pBox->ppItems[i];
    }
    tqMem_Free(pBox->ppItems);
    pBox->ppItems = nullptr;
    AddMemory(pTree, -kItemPointerBytes * pBox->nItems);
    memcpy(pBox->vSplit, h, sizeof(h));
    pBox->pFront = pFront;
    pBox->pBack = pBack;
    ppChildren[0] = pFront;
    ppChildren[1] = pBack;
    return 1;
}

}  // namespace

// Depth first, front before back, as the recursion this replaces went. Only the result for
// pBox itself is returned; what happens further down is logged.
int tqTree_BuildRecursive(tqTree* pTree, tqTreeBox* pBox) {
    if (!pBox) {
        tqCore_LogError(kBuildName, "!pBox\n");
        return 0;
    }
    struct Pending {
        tqTreeBox* pBox;
        int iDepth;
    } aStack[kMaxDepth + 2];
    int nStack = 0;
    aStack[nStack++] = {pBox, 0};
    int iResult = -1;
    while (nStack > 0) {
        Pending top = aStack[--nStack];
        tqTreeBox* apChildren[2];
        int iSplit = SplitBox(pTree, top.pBox, top.iDepth, apChildren);
        if (iResult < 0) iResult = iSplit != 0;
        if (iSplit == 1) {
            aStack[nStack++] = {apChildren[1], top.iDepth + 1};
            aStack[nStack++] = {apChildren[0], top.iDepth + 1};
        }
    }
    return iResult;
}

int tqTree_Build(tqTree* pTree, const tqTreeRoot* pRoot) {
    const char* const kName = "tqTree_Build";
    pTree->nSplits = 0;
    pTree->iMemory = 0;
    pTree->iPeakMemory = 0;
    tqTreeBox* pBox = tqTree_AllocateNewBox(pTree);
    if (!pBox) {
        if (pRoot->ppItems) tqMem_Free(pRoot->ppItems);
        tqCore_LogError(kName, "!tqTree_AllocateNewBox\n");
        return 0;
    }
    memcpy(pBox->vCenter, pRoot->vCenter, sizeof(pBox->vCenter));
    memcpy(pBox->vHalf, pRoot->vHalf, sizeof(pBox->vHalf));
    pBox->ppItems = pRoot->ppItems;
    pBox->nItems = pRoot->nItems;
    tqCore_Log(kName, "Building bsp tree recursive\n");
    int iResult = tqTree_BuildRecursive(pTree, pBox);
    if (!iResult) tqCore_LogError(kName, "!tqTree_BuildRecursive\n");
    tqCore_Log(kName, "Number of bsp volumes = %d\n", tqList_CountPointers(pTree->pBoxList));
    tqCore_Log(kName, "Memory allocated = %.3f MB\n", pTree->iMemory / 1000000.0);
    tqCore_Log(kName, "Max memory used = %.3f MB\n", pTree->iPeakMemory / 1000000.0);
    return iResult;
}

const tqTreeBox* tqTree_RootMet(const tqTree* pTree, const float* vCenter, const float* vHalf) {
    const tqTreeBox* pRoot = (const tqTreeBox*)tqList_GetPointer(pTree->pBoxList, 0);
    if (!pRoot) return nullptr;
    for (int i = 0; i < 3; i++) {
        float d = vCenter[i] - pRoot->vCenter[i];
        if (d < 0.0f) d = -d;
        if (!(d <= vHalf[i] + pRoot->vHalf[i])) return nullptr;
    }
    return pRoot;
}

int tqTree_Query(tqTree* pTree, const float* vCenter, const float* vHalf, void** ppOut) {
    pTree->ppQueryCursor = ppOut;
    const tqTreeBox* pRoot = tqTree_RootMet(pTree, vCenter, vHalf);
    if (pRoot) Visit(pTree, pRoot, vCenter, vHalf);
    *pTree->ppQueryCursor = nullptr;
    pTree->iQueryCount++;
    return (int)(pTree->ppQueryCursor - ppOut);
}

int tqTree_FindItem(const tqTree* pTree, const float* vCenter, const float* vHalf, int (*pfnItem)(void*, void*),
                    void* pUser) {
    const tqTreeBox* pRoot = tqTree_RootMet(pTree, vCenter, vHalf);
    return pRoot ? Find(pRoot, vCenter, vHalf, pfnItem, pUser) : 0;
}

void tqTree_Free(tqTree* pTree) {
    if (!pTree) return;
    if (pTree->pBoxList) {
        for (tqPointerNode* pNode = pTree->pBoxList->pFirst; pNode; pNode = pNode->pNext) {
            tqTreeBox* pBox = (tqTreeBox*)pNode->pItem;
            if (!pBox) continue;
            if (pBox->ppItems) tqMem_Free(pBox->ppItems);
            tqMem_Free(pBox);
        }
        tqList_Free(pTree->pBoxList, 0);
        tqMem_Free(pTree->pBoxList);
    }
    tqMem_Free(pTree);
}
