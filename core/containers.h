// Containers: a singly linked pointer list whose indexes never move, and a fixed-capacity
// integer array that is sorted once and then hands each value out by its rank.
#pragma once

struct tqPointerNode {
    void* pItem;
    tqPointerNode* pNext;
};

// Zero-initialised by its owner.
struct tqPointerList {
    tqPointerNode* pFirst;
    tqPointerNode* pLast;
    int iLastIndex;
};

// Appends pItem and returns its index (its position from 0); -1 when a node cannot be made.
// On a list without a last node the first null slot, or the slot already holding the item,
// is reused.
int tqList_AddPointer(tqPointerList* pList, void* pItem);
// Number of non-null items.
int tqList_CountPointers(const tqPointerList* pList);
// Item at iIndex, or null.
void* tqList_GetPointer(const tqPointerList* pList, int iIndex);
// Sets the item at iIndex to null, keeping its node so later indexes stay. Returns 1/0.
int tqList_ClearPointer(tqPointerList* pList, int iIndex);
// Releases every node; items are freed with tqMem_Free (mode 1), free (mode 2) or left
// (mode 0). The list is empty afterwards. Returns 1.
int tqList_Free(tqPointerList* pList, int iMode);

struct tqSortArray {
    int* piArray;
    int iNumItems;
    int iMaxItems;
    int bSorted;
};

// Clears the record and allocates iMaxItems slots. Returns 1; on 0 it has logged why.
int tqSort_Init(tqSortArray* pSort, int iMaxItems);
// Stores a value at the end. Returns 1; 0 when full (logged).
int tqSort_AddValue(tqSortArray* pSort, int iValue);
// Sorts ascending in place and marks the array sorted.
void tqSort_Sort(tqSortArray* pSort);
// Rank of the first unused slot equal to iValue (each slot is handed out once); -1 when not
// sorted or not found (logged).
int tqSort_GetIndex(tqSortArray* pSort, int iValue);
// Zeroes every slot, the count and the sorted flag.
void tqSort_Clear(tqSortArray* pSort);
// Releases the slots. Returns 1.
int tqSort_Free(tqSortArray* pSort);
