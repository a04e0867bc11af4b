// Developer view of the physics tree around the eye.
#include <cstdlib>

#include "model/world.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "resources/geometry.h"
#include "spatial/phys_tree.h"

namespace {
struct VolumeWalk {
    float vCenter[3], vHalf[3];  // the query box
    int nVisited;
};

void DrawVolume(VolumeWalk* w, const tqVolume* v) {
    if (!v) return;
    w->nVisited++;
    if (v->bLeaf) {
        // The leaf's colour follows from its number, so that it keeps it from frame to frame.
        srand((unsigned int)v->iId);
        int r1 = rand(), r2 = rand(), r3 = rand();
        glColor3ub((unsigned char)(r2 % 151 + 50), (unsigned char)(r1 % 151 + 50), (unsigned char)(r3 % 151 + 50));
        for (unsigned int i = 0; i < v->nTris && v->ppPhysTris; i++) {
            const tqPhysTri* t = &v->ppPhysTris[i];
            glBegin(GL_TRIANGLES);
            for (int k = 0; k < 3; k++) glVertex3fv(t->apVerts[k]->vPos);
            glEnd();
        }
        return;
    }
    const tqVolume* apChildren[2] = {v->pFront, v->pBack};
    for (const tqVolume* pChild : apChildren) {
        if (pChild && tqCore_BoxesOverlap(pChild->vCenter, pChild->vHalf, w->vCenter, w->vHalf, 0.0f)) {
            DrawVolume(w, pChild);
        }
    }
}
}  // namespace

void tqWorld_DrawPhysicsVolumes(const float* vPos, float fHalfWidth) {
    if (!tqWorld_IsLoaded() || !pWorld->pBspVolume || !vPos) return;
    srand(0);
    VolumeWalk w = {{vPos[0], vPos[1], vPos[2]}, {1.5f * fHalfWidth, 2.0f, 1.5f * fHalfWidth}, 0};
    DrawVolume(&w, pWorld->pBspVolume);
    glColor3f(1.0f, 1.0f, 1.0f);
}
