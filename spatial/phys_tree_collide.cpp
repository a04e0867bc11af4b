// Walking collision: the walker's body is a vertical segment from the eye down to the height of
// its radius above the feet, with that radius. Every solid triangle near the eye pushes the
// segment out, and floors it rests on count as ground contact.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "model/layers.h"
#include "resources/geometry.h"
#include "spatial/phys_tree.h"
#include "spatial/phys_tree_index.h"

namespace {

// A floor is a triangle whose normal on the walker's side rises more than this (less steep
// than 60 degrees).
const float kFloorNormalY = 0.5f;

struct CollideWork {
    float vQueryCenter[3];
    float vQueryHalf[3];
    float* vPos;
    float fEyeHeight;
    float fRadius;
    float* pfGroundContact;
    float vReachMin[3], vReachMax[3];
    int bUseIndex;
    int nVolumes;
    int nTris;
};

void CollideLeafWhole(CollideWork* w, const tqVolume* v) {
    for (unsigned int i = 0; i < v->nTris; i++) {
        const tqPhysTri* t = &v->ppPhysTris[i];
        tqPhys_CollideTriangle(t->apVerts[0]->vPos, t->apVerts[1]->vPos, t->apVerts[2]->vPos, w->vPos,
                                w->fEyeHeight, w->fRadius, w->pfGroundContact);
    }
    w->nTris += (int)v->nTris;
}

// Inside a leaf only the triangles that reach into the reach box are tested: the body's
// segment grown by its radius, as the triangle test grows it, and by kReachSlack all round.
// A triangle outside it can only be skipped while the grown segment stays inside it: then
// the test would have left that triangle alone. A body pushed further than the slack within
// one frame (a fall onto a stair, a squeeze) has the query made again, testing every
// triangle of the leaves. The margin keeps rounding on the safe side.
const float kReachSlack = 0.3f;

bool BodyInReachBox(const CollideWork* w) {
    const float kMargin = 1e-3f;
    const float* p = w->vPos;
    float r = w->fRadius + kMargin, e = w->fEyeHeight - w->fRadius;
    return p[0] - r > w->vReachMin[0] && p[0] + r < w->vReachMax[0] && p[2] - r > w->vReachMin[2] &&
           p[2] + r < w->vReachMax[2] && p[1] + r < w->vReachMax[1] && p[1] - e - r > w->vReachMin[1];
}

// A corner that is not a number keeps the triangle, as the triangle test would.
bool TriangleInReachBox(const CollideWork* w, const tqPhysTri* t) {
    const float* a = t->apVerts[0]->vPos;
    const float* b = t->apVerts[1]->vPos;
    const float* c = t->apVerts[2]->vPos;
    for (int k = 0; k < 3; k++) {
        float fLo = w->vReachMin[k], fHi = w->vReachMax[k];
        if ((a[k] > fHi && b[k] > fHi && c[k] > fHi) || (a[k] < fLo && b[k] < fLo && c[k] < fLo)) return false;
    }
    return true;
}

// The leaf's triangles that reach into the reach box, tested in the leaf's order. Returns
// false when the body left the box on the way, and the whole query must be made again
// without the indexes.
bool CollideLeafIndexed(CollideWork* w, const tqVolume* v) {
    const tqCollideIndex* pIndex = v->pCollideIndex;
    const tqCollideNode* pNodes = tqCollide_Nodes(pIndex);
    const unsigned int* puiOrder = tqCollide_Order(pIndex);
    unsigned int* puiHits = pWorld->puiCollideScratch;
    unsigned int nHits = 0;
    unsigned int aStack[64];
    int nStack = 0;
    aStack[nStack++] = 0;
    while (nStack > 0) {
        const tqCollideNode* n = &pNodes[aStack[--nStack]];
        if (n->vMin[0] > w->vReachMax[0] || n->vMax[0] < w->vReachMin[0] || n->vMin[1] > w->vReachMax[1] ||
            n->vMax[1] < w->vReachMin[1] || n->vMin[2] > w->vReachMax[2] || n->vMax[2] < w->vReachMin[2]) {
            continue;
        }
        if (n->uiCount) {
            for (unsigned int i = n->uiFirst; i < n->uiFirst + n->uiCount; i++) {
                if (TriangleInReachBox(w, &v->ppPhysTris[puiOrder[i]])) puiHits[nHits++] = puiOrder[i];
            }
        } else {
            aStack[nStack++] = n->uiFirst;
            aStack[nStack++] = (unsigned int)(n - pNodes) + 1;
        }
    }
    std::sort(puiHits, puiHits + nHits);
    if (!BodyInReachBox(w)) return false;
    for (unsigned int i = 0; i < nHits; i++) {
        const tqPhysTri* t = &v->ppPhysTris[puiHits[i]];
        tqPhys_CollideTriangle(t->apVerts[0]->vPos, t->apVerts[1]->vPos, t->apVerts[2]->vPos, w->vPos,
                                w->fEyeHeight, w->fRadius, w->pfGroundContact);
        if (!BodyInReachBox(w)) return false;
    }
    w->nTris += (int)nHits;
    return true;
}

// Returns false when an indexed leaf gave up (see CollideLeafIndexed).
bool VisitVolume(CollideWork* w, const tqVolume* v) {
    w->nVolumes++;
    if (v->bLeaf) {
        if (w->bUseIndex && v->pCollideIndex && pWorld->nCollideScratch >= v->nTris) {
            return CollideLeafIndexed(w, v);
        }
        CollideLeafWhole(w, v);
        return true;
    }
    const tqVolume* apChildren[2] = {v->pFront, v->pBack};
    for (const tqVolume* pChild : apChildren) {
        if (pChild &&
            tqCore_BoxesOverlap(pChild->vCenter, pChild->vHalf, w->vQueryCenter, w->vQueryHalf, 0.0f)) {
            if (!VisitVolume(w, pChild)) return false;
        }
    }
    return true;
}

// With a layer hidden the tree would still hold its triangles: walk the visible solid
// elements and their opaque meshes instead.
void CollideDirect(CollideWork* w) {
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (!tqWorld_IsSolidType(e->iType) || !tqLayers_IsVisible(e->iLayer)) continue;
        if (!tqCore_BoxesOverlap(e->vCenter, e->vHalf, w->vQueryCenter, w->vQueryHalf, 0.0f)) continue;
        for (int j = 0; j < e->nMeshes; j++) {
            const tqMesh* m = &e->pMeshes[j];
            if (pWorld->pMaterials[m->iMaterial].bIsTransparent) continue;
            if (!tqCore_BoxesOverlap(m->vCenter, m->vHalf, w->vQueryCenter, w->vQueryHalf, 0.0f)) continue;
            for (int t = 0; t + 2 < m->nIndices; t += 3) {
                tqPhys_CollideTriangle(m->pVerts[m->pusIndices[t]].vPos,
                                        m->pVerts[m->pusIndices[t + 1]].vPos,
                                        m->pVerts[m->pusIndices[t + 2]].vPos, w->vPos, w->fEyeHeight,
                                        w->fRadius, w->pfGroundContact);
            }
            w->nTris += m->nIndices / 3;
        }
    }
}

void WriteStats(int nTested, int nTotal) {
    char szTested[16], szTotal[16];
    tqCore_GroupDigits(nTested, szTested);
    tqCore_GroupDigits(nTotal, szTotal);
    snprintf(pWorld->szCollideStats, sizeof(pWorld->szCollideStats), "%s / %s", szTested, szTotal);
}

}  // namespace

void tqPhys_CollideTriangle(const float* vA, const float* vB, const float* vC, float* p, float fEyeHeight,
                             float r, float* pfGroundContact) {
    float e = fEyeHeight - r;
    // Only a triangle within r of the body's segment can push it: one whose box stays clear of
    // the segment's box grown by r changes nothing, and costs no plane.
    if (fminf(fminf(vA[0], vB[0]), vC[0]) >= p[0] + r || fmaxf(fmaxf(vA[0], vB[0]), vC[0]) <= p[0] - r ||
        fminf(fminf(vA[2], vB[2]), vC[2]) >= p[2] + r || fmaxf(fmaxf(vA[2], vB[2]), vC[2]) <= p[2] - r ||
        fminf(fminf(vA[1], vB[1]), vC[1]) >= p[1] + r || fmaxf(fmaxf(vA[1], vB[1]), vC[1]) <= p[1] - e - r) {
        return;
    }
    tqPlane plane;
    tqCore_TrianglePlane(vA, vB, vC, plane);
    const float* n = plane;
    float d = plane[3];
    // A triangle without area has no plane to push against.
    if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.5f)) return;
    // Floors and walls are met by the lower end of the body, ceilings by the eye.
    float q[3] = {p[0], p[1], p[2]};
    if (n[1] >= 0.0f) q[1] -= e;
    float fDist = n[0] * q[0] + n[1] * q[1] + n[2] * q[2] + d;
    if (!(fDist > -2.0f * e && fDist < 2.0f * e)) return;
    float c[3];
    if (!tqCore_ClosestPointOnTriangle(vA, vB, vC, q, c, r + 2.0f, plane)) return;
    // The point of the body's segment nearest to the contact.
    float s[3] = {p[0], p[1], p[2]};
    if (c[1] > p[1]) {
        s[1] = p[1];
    } else if (c[1] >= p[1] - e) {
        s[1] = c[1] + 0.01f;
    } else {
        s[1] = p[1] - e;
    }
    float v = n[0] * s[0] + n[1] * s[1] + n[2] * s[2] + d;
    if (!(v > -r && v < r)) return;
    float delta[3] = {c[0] - s[0], c[1] - s[1], c[2] - s[2]};
    float L = sqrtf(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    if (!(L > 0.0f && L < r)) return;
    for (int i = 0; i < 3; i++) p[i] += delta[i] / L * (L - r);
    float f = v <= 0.0f ? -n[1] : n[1];
    if (f > kFloorNormalY) *pfGroundContact += f;
}

namespace {

void Collide(float* vPos, float fEyeHeight, float fBodyRadius, float* pfGroundContact, int bUseIndex) {
    if (!tqWorld_IsLoaded()) return;
    CollideWork w;
    w.vPos = vPos;
    w.fEyeHeight = fEyeHeight;
    w.fRadius = fBodyRadius;
    w.pfGroundContact = pfGroundContact;
    w.bUseIndex = bUseIndex;
    w.nVolumes = 0;
    w.nTris = 0;
    pWorld->vCollideHalf[0] = fBodyRadius + 0.4f;
    pWorld->vCollideHalf[1] = 2.0f;
    pWorld->vCollideHalf[2] = fBodyRadius + 0.4f;
    for (int i = 0; i < 3; i++) {
        w.vQueryCenter[i] = vPos[i];
        w.vQueryHalf[i] = pWorld->vCollideHalf[i];
    }
    for (int i = 0; i < 3; i++) {
        float fBelow = i == 1 ? fEyeHeight : fBodyRadius;
        w.vReachMin[i] = vPos[i] - fBelow - kReachSlack;
        w.vReachMax[i] = vPos[i] + fBodyRadius + kReachSlack;
    }
    if (pWorld->bAnyHiddenElement) {
        CollideDirect(&w);
        WriteStats(w.nTris, pWorld->nTriangles);
    } else {
        if (pWorld->pBspVolume) {
            float vStart[3] = {vPos[0], vPos[1], vPos[2]}, fStartContact = *pfGroundContact;
            if (!VisitVolume(&w, pWorld->pBspVolume)) {
                for (int i = 0; i < 3; i++) vPos[i] = vStart[i];
                *pfGroundContact = fStartContact;
                w.bUseIndex = 0;
                w.nVolumes = w.nTris = 0;
                VisitVolume(&w, pWorld->pBspVolume);
            }
        }
        WriteStats(w.nTris, pWorld->nSolidTriangles);
    }
    pWorld->nCollideVolumes = w.nVolumes;
    pWorld->nCollideTris = w.nTris;
}

}  // namespace

void tqWorld_CollideCamera(float* vPos, float fEyeHeight, float fBodyRadius, float* pfGroundContact) {
    Collide(vPos, fEyeHeight, fBodyRadius, pfGroundContact, 1);
}

void tqWorld_CollideCameraWhole(float* vPos, float fEyeHeight, float fBodyRadius, float* pfGroundContact) {
    Collide(vPos, fEyeHeight, fBodyRadius, pfGroundContact, 0);
}
