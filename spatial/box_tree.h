// Box tree: a space partition split in two at every inner box, over items that are
// axis-aligned boxes. It answers which items may overlap a query box, without allocating.
//
// Entry points: tqTree_InitNewTree, tqTree_Build, tqTree_Query (tqTree_FindItem from threads),
// tqTree_Free; the world's tree over its element groups is built by tqWorld_CreateElementGroupBsp.
// Limits: a query lists an item once even when several leaves hold it, by stamping the item;
// items are not tested against the query box, callers test what they get.
#pragma once

#include "core/containers.h"

// The head every item record begins with: the tree reads the box and writes the stamp, through
// byte copies, so an item may be any record that starts with these fields (element groups do).
struct tqTreeItem {
    float vCenter[3], vHalf[3];
    int iStamp;
    void* pOwner;
};

struct tqTreeBox {
    float vCenter[3], vHalf[3];
    int iId;
    int bLeaf;
    float vSplit[3];  // half the split extent on the split axis, 0 on the others
    void** ppItems;   // a leaf's items; released at inner boxes
    int nItems;
    tqTreeBox* pFront;  // positive side of the split
    tqTreeBox* pBack;
};

struct tqTree {
    int iMinItems;  // a box with at most this many items stays a leaf
    int iMaxSplits;
    int iMaxMemory;  // bytes
    int nSplits;
    int iMemory;  // 60 per box plus 4 per item pointer held by children
    int iPeakMemory;
    tqPointerList* pBoxList;  // every box, the root first
    int iNextId;
    void** ppQueryCursor;
    int iQueryCount;  // stamps the items of the running query
};

// What a build starts from: the root's space and its items (the caller's array, which the
// root takes over and the build releases once split).
struct tqTreeRoot {
    float vCenter[3], vHalf[3];
    void** ppItems;
    int nItems;
};

// The head of an item record, read and written as bytes.
void tqTree_ReadItem(const void* pItem, tqTreeItem* pHead);
void tqTree_StampItem(void* pItem, int iStamp);

// A new tree with an empty box list and its limits at 0; null (logged) on failure.
tqTree* tqTree_InitNewTree();
// A new box, numbered and appended to the box list; null (logged) on failure.
tqTreeBox* tqTree_AllocateNewBox(tqTree* pTree);
// Builds the tree from the root description; the item array (allocated with tqMem_Alloc)
// belongs to the tree from now on. Returns 1; on 0 it has logged why.
int tqTree_Build(tqTree* pTree, const tqTreeRoot* pRoot);
int tqTree_BuildRecursive(tqTree* pTree, tqTreeBox* pBox);
// Which side of the box's split the item lies on: 1 front, 2 back, 3 both.
int tqTree_ClassifyItem(const tqTreeBox* pBox, const float* vSplit, const void* pItem);
// Writes the items that may overlap the query box into ppOut, then a null, and returns their
// number. ppOut holds every item of the tree plus one.
// The tree's first box when the query box meets it (a query's first test, NaN meeting nothing),
// else null.
const tqTreeBox* tqTree_RootMet(const tqTree* pTree, const float* vCenter, const float* vHalf);
int tqTree_Query(tqTree* pTree, const float* vCenter, const float* vHalf, void** ppOut);
// The items tqTree_Query would list, without writing anything: pfnItem(pItem, pUser) is called
// for the items of every leaf the query box reaches, in the query's order, an item in several
// such leaves once per leaf, until it returns nonzero. Returns 1 when it did, else 0. Several
// threads may walk one tree at once.
int tqTree_FindItem(const tqTree* pTree, const float* vCenter, const float* vHalf, int (*pfnItem)(void* pItem, void* pUser),
                    void* pUser);
// Releases the leaves' item arrays, every box, the box list and the tree.
void tqTree_Free(tqTree* pTree);

// The world's tree over its element groups, stored in pWorld->pElementGroupTree. Returns 1;
// on 0 it has logged why.
int tqWorld_CreateElementGroupBsp();
// Releases the world's two trees (the physics tree and the tree over the groups) and clears
// their fields; what a model's release hands back to this folder. Nothing without a record.
void tqSpatial_FreeTrees();
