// The world's part of the engine's frame: moving the camera through the building, walking
// against the physics tree.
#include "camera/camera.h"
#include "model/world.h"
#include "platform/timer.h"
#include "spatial/phys_tree.h"

void tqPhys_MoveCameraStep(tqCamera* c, int bWalkAllowed, float fBodyRadius, float fDelta) {
    if (!c) return;
    tqCamera_Step(c, bWalkAllowed, fDelta);
    if (bWalkAllowed && c->bWalk) {
        tqWorld_CollideCamera(c->vPos, c->fEyeHeight, fBodyRadius, &c->fGroundContact);
    }
    tqWorld_UpdateClipPlanes(c);
}

void tqPhys_MoveCamera(tqCamera* c, int bWalkAllowed, float fBodyRadius) {
    tqPhys_MoveCameraStep(c, bWalkAllowed, fBodyRadius, tqTimer_GetDelta());
}
