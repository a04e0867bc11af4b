// Layer refresh on the world record: which element groups hold geometry on hidden layers.
#include "model/layers.h"
#include "model/world.h"

int tqWorld_IsElementVisible(const tqElement* pElement) {
    return pElement && tqLayers_IsVisible(pElement->iLayer);
}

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
