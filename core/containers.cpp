// Pointer list and sorted integer array.
#include "core/containers.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"

namespace {

// List nodes come from the heap, not the memory manager, so that a list's own bookkeeping
// stays out of the manager's totals and leak report. They are made in runs that follow each
// other in memory: a world's lists hold one node per mesh, batch or volume, and one heap block
// per node was a good part of making them. Where a run starts follows from the index alone
// (runs of four, then doubling, then of kMaxRun), so the list needs no record of its runs.
const int kFirstRun = 4;
const int kMaxRun = 256;

bool StartsRun(int iIndex) {
    if (iIndex < kFirstRun) return iIndex == 0;
    if (iIndex < kMaxRun) return (iIndex & (iIndex - 1)) == 0;
    return iIndex % kMaxRun == 0;
}

int RunLength(int iIndex) { return iIndex < kFirstRun ? kFirstRun : iIndex < kMaxRun ? iIndex : kMaxRun; }

int AppendNode(tqPointerList* pList, void* pItem, int iIndex) {
    tqPointerNode* pTail = pList->pLast;
    if (!pTail && pList->pFirst) {
        pTail = pList->pFirst;
        while (pTail->pNext) pTail = pTail->pNext;
    }
    tqPointerNode* pNew = nullptr;
    if (pTail && !StartsRun(iIndex)) {
        pNew = pTail + 1;
    } else {
        pNew = (tqPointerNode*)calloc((size_t)RunLength(iIndex), sizeof(tqPointerNode));
        if (!pNew) {
            tqCore_Log("tqList_AddPointer", "!malloc : pNew\n");
            return -1;
        }
    }
    pNew->pItem = pItem;
    if (pTail) pTail->pNext = pNew;
    else pList->pFirst = pNew;
    pList->pLast = pNew;
    pList->iLastIndex = iIndex;
    return iIndex;
}

}  // namespace

int tqList_AddPointer(tqPointerList* pList, void* pItem) {
    if (!pList) return -1;
    // With a known tail the item is appended unseen: a pointer already in the list gets a second
    // node, and cleared slots are not refilled. Only a list without pLast is searched for an empty
    // slot or the same pointer.
    if (pList->pLast) return AppendNode(pList, pItem, pList->iLastIndex + 1);
    int iPosition = 0;
    for (tqPointerNode* pNode = pList->pFirst; pNode; pNode = pNode->pNext, iPosition++) {
        if (!pNode->pItem) {
            pNode->pItem = pItem;
            return iPosition;
        }
        if (pNode->pItem == pItem) return iPosition;
    }
    return AppendNode(pList, pItem, iPosition);
}

// Cleared slots are not counted, so the result is no bound for indices: after clearing index 1 of
// three items it is 2, yet index 2 is still valid.
int tqList_CountPointers(const tqPointerList* pList) {
    int iCount = 0;
    if (!pList) return 0;
    for (const tqPointerNode* pNode = pList->pFirst; pNode; pNode = pNode->pNext) {
        if (pNode->pItem) iCount++;
    }
    return iCount;
}

// Null can mean an index past the end as well as a cleared slot.
void* tqList_GetPointer(const tqPointerList* pList, int iIndex) {
    if (!pList || iIndex < 0) return nullptr;
    const tqPointerNode* pNode = pList->pFirst;
    for (int i = 0; pNode && i < iIndex; i++) pNode = pNode->pNext;
    return pNode ? pNode->pItem : nullptr;
}

int tqList_ClearPointer(tqPointerList* pList, int iIndex) {
    if (!pList || iIndex < 0) return 0;
    tqPointerNode* pNode = pList->pFirst;
    for (int i = 0; pNode && i < iIndex; i++) pNode = pNode->pNext;
    if (!pNode) return 0;
    // The node stays so that later items keep their indices; the item itself is not freed.
    pNode->pItem = nullptr;
    return 1;
}

int tqList_Free(tqPointerList* pList, int iMode) {
    if (!pList) return 1;
    // A run is released once the walk has left it: its later nodes are still to be read.
    tqPointerNode* pRun = nullptr;
    tqPointerNode* pNode = pList->pFirst;
    for (int i = 0; pNode; i++) {
        tqPointerNode* pNext = pNode->pNext;
        if (pNode->pItem) {
            if (iMode == 1) tqMem_Free(pNode->pItem);
            else if (iMode == 2) free(pNode->pItem);
        }
        if (StartsRun(i)) {
            free(pRun);
            pRun = pNode;
        }
        pNode = pNext;
    }
    free(pRun);
    pList->pFirst = nullptr;
    pList->pLast = nullptr;
    pList->iLastIndex = 0;
    return 1;
}

int tqSort_Init(tqSortArray* pSort, int iMaxItems) {
    memset(pSort, 0, sizeof(*pSort));
    pSort->iMaxItems = iMaxItems;
    // Asks for at least one element so that a capacity of 0 still yields a valid array.
    pSort->piArray = (int*)tqMem_Alloc(sizeof(int) * (size_t)(iMaxItems > 0 ? iMaxItems : 1),
                                       "pSort->piArray");
    if (!pSort->piArray) {
        tqCore_Log("tqSort_Init", "!malloc : piArray\n");
        return 0;
    }
    return 1;
}

int tqSort_AddValue(tqSortArray* pSort, int iValue) {
    if (pSort->iNumItems >= pSort->iMaxItems) {
        tqCore_Log("tqSort_AddValue", "NumItems %d >= MaxItems %d\n", pSort->iNumItems,
                   pSort->iMaxItems);
        return 0;
    }
    pSort->piArray[pSort->iNumItems++] = iValue;
    return 1;
}

namespace {
// Middle-element pivot with the two-index partition; recursion into the left part and a loop
// over the right part keep the stack shallow on that side.
void QuickSort(int* piValues, int iLeft, int iRight) {
    while (iLeft < iRight) {
        // The pivot is copied by value because the swaps below may move its element.
        int iPivot = piValues[(iLeft + iRight) / 2];
        int i = iLeft;
        int j = iRight;
        while (i <= j) {
            while (piValues[i] < iPivot) i++;
            while (piValues[j] > iPivot) j--;
            if (i <= j) {
                int iSwap = piValues[i];
                piValues[i] = piValues[j];
                piValues[j] = iSwap;
                // Stepping both indices even after swapping equal values guarantees progress. {3,
                // 1, 2} with pivot 1 becomes {1, 3, 2} with i = 1 and j = 0, leaving only the
                // right part to sort.
                i++;
                j--;
            }
        }
        if (iLeft < j) QuickSort(piValues, iLeft, j);
        iLeft = i;
    }
}
}  // namespace

void tqSort_Sort(tqSortArray* pSort) {
    if (pSort->iNumItems > 1) QuickSort(pSort->piArray, 0, pSort->iNumItems - 1);
    pSort->bSorted = 1;
}

// The values must be added first, then sorted, then looked up. The result is the value's rank in
// ascending order.
int tqSort_GetIndex(tqSortArray* pSort, int iValue) {
    if (!pSort->bSorted) {
        tqCore_Log("tqSort_GetIndex", "!List not sorted\n");
        return -1;
    }
    for (int i = 0; i < pSort->iNumItems; i++) {
        if (pSort->piArray[i] == iValue) {
            // Marks the entry as taken so that equal values get different indices: in {5, 5, 8}
            // the first request for 5 returns 0, the second 1 and a third fails. The marker breaks
            // the order, which rules out a binary search, and must not occur as a real value.
            pSort->piArray[i] = -99999999;
            return i;
        }
    }
    tqCore_Log("tqSort_GetIndex", "!Failed to find value %d\n", iValue);
    return -1;
}

// Keeps the array and its capacity, so it can be filled again without a new allocation.
void tqSort_Clear(tqSortArray* pSort) {
    if (pSort->piArray) memset(pSort->piArray, 0, sizeof(int) * (size_t)pSort->iMaxItems);
    pSort->iNumItems = 0;
    pSort->bSorted = 0;
}

int tqSort_Free(tqSortArray* pSort) {
    if (pSort->piArray) tqMem_Free(pSort->piArray);
    pSort->piArray = nullptr;
    pSort->iNumItems = 0;
    // With a capacity of 0, tqSort_AddValue refuses values instead of writing through the null
    // array.
    pSort->iMaxItems = 0;
    pSort->bSorted = 0;
    return 1;
}
