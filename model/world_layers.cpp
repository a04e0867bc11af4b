// Layer refresh on the world record: which element groups and lightmaps hold geometry on
// hidden layers.
#include "model/layers.h"
#include "model/world.h"

// A null element counts as hidden, so callers can pass an owner pointer without testing it first.
int tqWorld_IsElementVisible(const tqElement* pElement) {
    return pElement && tqLayers_IsVisible(pElement->iLayer);
}

// Each group's flag is rebuilt from zero, so showing a layer again clears it. One hidden element
// settles a group, hence the early break; the outer loop still visits the remaining groups because
// each needs its own flag.
void tqWorld_UpdateLayerFlags() {
    if (!tqWorld_IsLoaded()) return;
    int bAny = 0;
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        tqElementGroup* g = &pWorld->pElementGroups[i];
        g->bHasHiddenElement = 0;
        for (int j = 0; j < g->nElements; j++) {
            if (!tqWorld_IsElementVisible(g->ppElements[j])) {
                g->bHasHiddenElement = 1;
                bAny = 1;
                break;
            }
        }
    }
    pWorld->bAnyHiddenElement = bAny;
}

void tqWorld_UpdateLightmapLayerFlags() {
    if (!tqWorld_IsLoaded()) return;
    // Every surface belongs to one of the world's meshes: when none of them is hidden, no page
    // holds a hidden surface, and the walk over every surface of every page is not needed.
    int bAnyHidden = 0;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp && !bAnyHidden; pp++) {
        if (!tqWorld_IsElementVisible((*pp)->pElement)) bAnyHidden = 1;
    }
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        for (int j = 0; j < g->nRenderArrays; j++) {
            const tqSurfaceArray* a = g->pRenderArrays[j].pSurfaceArray2;
            if (!a || !a->pLightmapList) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) {
                tqLightmap* m = (tqLightmap*)p->pItem;
                if (!m) continue;
                // Cleared first, so that a layer shown again brings back the single draw call.
                m->bHasHiddenSurfaces = 0;
                if (!bAnyHidden) continue;
                for (int k = 0; k < m->nSurfaces; k++) {
                    const tqSurface* s = &m->pSurfaces[k];
                    if (s->pMesh && !tqWorld_IsElementVisible(s->pMesh->pElement)) {
                        m->bHasHiddenSurfaces = 1;
                        break;
                    }
                }
            }
        }
    }
}
