// The drawing rule built on the visibility stamps, and the frustum-only marking used while the
// engine redraws during long work (no identifier pass then).
#include "camera/camera.h"
#include "model/world.h"
#include "spatial/visibility.h"

int tqVis_IsGroupSeen(const tqElementGroup* g) { return g->iLastSeenFrame + 4 >= pWorld->iVisFrame; }

int tqVis_IsGroupDrawn(const tqElementGroup* g, const float* vEye) {
    if (tqVis_IsGroupSeen(g)) return 1;
    float d[3] = {vEye[0] - g->vCenter[0], vEye[1] - g->vCenter[1], vEye[2] - g->vCenter[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - g->fRadiusSq <= 36.0f;
}

void tqVis_MarkVisibleInFrustum(const tqCamera* pCamera) {
    if (!tqWorld_IsLoaded() || !pCamera) return;
    int iFrame = pWorld->iVisFrame + 1;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (tqCamera_BoxInFrustum(pCamera, pGroup->vCenter, pGroup->vHalf)) pGroup->iLastSeenFrame = iFrame;
    }
    pWorld->iVisFrame = iFrame;
}
