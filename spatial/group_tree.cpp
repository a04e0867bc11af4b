// The world's box tree over its element groups, queried by the lighting and the renderer for
// the groups near a point or a surface.
#include <cstddef>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "spatial/box_tree.h"
#include "spatial/phys_tree.h"

// Puts the world's element groups into a box tree without copying them: the tree gets pointers to
// the groups themselves and treats them as its items, so the fields compared here must sit at
// equal offsets. Building stores the tree in the world only once it is complete; freeing takes
// down the physics tree first, then this one, and clears the world's pointers.
static_assert(offsetof(tqElementGroup, vCenter) == offsetof(tqTreeItem, vCenter) &&
                  offsetof(tqElementGroup, vHalf) == offsetof(tqTreeItem, vHalf) &&
                  offsetof(tqElementGroup, iLastSeenFrame) == offsetof(tqTreeItem, iStamp) &&
                  offsetof(tqElementGroup, pSelf) == offsetof(tqTreeItem, pOwner),
              "element groups are box-tree items");

int tqWorld_CreateElementGroupBsp() {
    const char* const kName = "tqWorld_CreateElementGroupBsp";
    tqTree* pTree = tqTree_InitNewTree();
    if (!pTree) {
        tqCore_LogError(kName, "!tqTree_InitNewTree\n");
        return 0;
    }
    tqTreeRoot root;
    memset(&root, 0, sizeof(root));
    // The extra slot keeps the request above zero bytes when the world has no groups.
    root.ppItems = (void**)tqMem_Alloc(sizeof(void*) * ((size_t)pWorld->nElementGroups + 1), "box.ppItems");
    if (!root.ppItems) {
        tqTree_Free(pTree);
        tqCore_LogError(kName, "!malloc : box.ppItems\n");
        return 0;
    }
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        tqElementGroup* g = &pWorld->pElementGroups[i];
        // Shares its offset with the item's pOwner, so an item met in the tree leads back to its
        // group.
        g->pSelf = g;
        root.ppItems[i] = g;
    }
    root.nItems = pWorld->nElementGroups;
    memcpy(root.vCenter, pWorld->vWorldCenter, sizeof(root.vCenter));
    memcpy(root.vHalf, pWorld->vWorldHalf, sizeof(root.vHalf));
    pTree->iMinItems = 6;
    pTree->iMaxSplits = 80000;
    pTree->iMaxMemory = 41943040;
    if (!tqTree_Build(pTree, &root)) {
        tqTree_Free(pTree);
        tqCore_Log(kName, "!tqWorld_BuildBspRecursive\n");
        return 0;
    }
    pWorld->pElementGroupTree = pTree;
    return 1;
}

namespace {
const char* const kFreeName = "tqWorld_Free";

// Leaves the children alone, since they are in the volume list themselves; a volume that was split
// has already given up its triangle array.
void FreeVolume(tqVolume* pVolume) {
    if (!pVolume) return;
    if (pVolume->ppPhysTris) tqMem_Free(pVolume->ppPhysTris);
    tqMem_Free(pVolume);
}

void FreePhysTree() {
    // Must come first, as it reaches the indexes through the volumes freed below.
    tqWorld_FreeCollideIndex();
    if (pWorld->pBspVolumeList) {
        tqCore_Log(kFreeName, "Freeing phys tree\n");
        for (tqPointerNode* pNode = pWorld->pBspVolumeList->pFirst; pNode; pNode = pNode->pNext) {
            FreeVolume((tqVolume*)pNode->pItem);
        }
        tqList_Free(pWorld->pBspVolumeList, 0);
        tqMem_Free(pWorld->pBspVolumeList);
        pWorld->pBspVolumeList = nullptr;
    }
    // The root is allocated on its own and never added to the list, so the loop above has not
    // freed it.
    if (pWorld->pBspVolume) {
        tqCore_Log(kFreeName, "Freeing bsp volume\n");
        FreeVolume(pWorld->pBspVolume);
        pWorld->pBspVolume = nullptr;
    }
}
}  // namespace

// Cleared pointers make a repeated call harmless.
void tqSpatial_FreeTrees() {
    if (!pWorld) return;
    FreePhysTree();
    tqCore_Log(kFreeName, "Freeing element group item tree bsp\n");
    if (pWorld->pElementGroupTree) {
        tqTree_Free(pWorld->pElementGroupTree);
        pWorld->pElementGroupTree = nullptr;
    }
}
