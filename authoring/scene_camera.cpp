// Start camera placement: a floor point under a ceiling, with room for a walker, at eye height,
// facing the most open direction; without one, outside in front with the whole building in view.
//
// Candidates are the centroids of the largest triangles of the largest upward surfaces; each is
// tested by casting rays against every triangle of the model, so the cost is candidates times
// triangles (a few dozen candidates).
#include <cmath>
#include <cstring>

#include "authoring/auth_scene.h"
#include "core/mem.h"

namespace {

const float kEyeHeight = 1.6f;
const int kMaxCandidates = 64;
const float kReach = 40.0f;
const float kHalfViewRadians = 0.436332f;  // 25 degrees

struct tqCandidate {
    float vPoint[3];
    float fArea;
};

struct tqTriangleSet {
    float* pfCorners;  // 9 per triangle
    int nTriangles;
};

// Glass and doors neither make a floor nor hold a walker.
int Holds(int iType) {
    return iType != TQ_ELEMENT_WINDOW && iType != TQ_ELEMENT_DOOR &&
           !(iType >= TQ_ELEMENT_CURTAIN_WALL && iType <= TQ_ELEMENT_CURTAIN_ACCESSORY);
}

// What the rays stop at: every solid element, doors included (a closed door is what a walker
// sees first), but not the glass a view passes through.
int Blocks(int iType) {
    return iType != TQ_ELEMENT_WINDOW && iType != TQ_ELEMENT_CURTAIN_PANEL;
}

int CollectTriangles(const tqAuthModel* pModel, tqTriangleSet* pSet) {
    int n = 0;
    for (int i = 0; i < pModel->nElements; i++) {
        if (!Blocks(pModel->pElements[i].iType)) continue;
        for (int m = 0; m < pModel->pElements[i].nMeshes; m++) n += pModel->pElements[i].pMeshes[m].nIndices / 3;
    }
    pSet->nTriangles = 0;
    pSet->pfCorners = (float*)tqMem_Alloc(sizeof(float) * 9 * (size_t)(n + 1), "pSet->pfCorners");
    if (!pSet->pfCorners) return 0;
    for (int i = 0; i < pModel->nElements; i++) {
        if (!Blocks(pModel->pElements[i].iType)) continue;
        for (int m = 0; m < pModel->pElements[i].nMeshes; m++) {
            const tqAuthMesh* pMesh = &pModel->pElements[i].pMeshes[m];
            for (int t = 0; t + 2 < pMesh->nIndices; t += 3) {
                float* pf = pSet->pfCorners + 9 * pSet->nTriangles++;
                for (int k = 0; k < 3; k++) memcpy(pf + 3 * k, &pMesh->pVerts[pMesh->pusIndices[t + k]].fX, 3 * sizeof(float));
            }
        }
    }
    return 1;
}

// Distance along the unit direction to the nearest triangle, or fMax when none is nearer.
float CastRay(const tqTriangleSet* pSet, const float* pfOrigin, const float* pfDir, float fMax) {
    float fBest = fMax;
    for (int t = 0; t < pSet->nTriangles; t++) {
        const float* a = pSet->pfCorners + 9 * t;
        float e1[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
        float e2[3] = {a[6] - a[0], a[7] - a[1], a[8] - a[2]};
        float p[3] = {pfDir[1] * e2[2] - pfDir[2] * e2[1], pfDir[2] * e2[0] - pfDir[0] * e2[2],
                      pfDir[0] * e2[1] - pfDir[1] * e2[0]};
        float fDet = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (fabsf(fDet) < 1e-12f) continue;
        float fInv = 1.0f / fDet;
        float s[3] = {pfOrigin[0] - a[0], pfOrigin[1] - a[1], pfOrigin[2] - a[2]};
        float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * fInv;
        if (u < 0.0f || u > 1.0f) continue;
        float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        float v = (pfDir[0] * q[0] + pfDir[1] * q[1] + pfDir[2] * q[2]) * fInv;
        if (v < 0.0f || u + v > 1.0f) continue;
        float fT = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * fInv;
        if (fT > 1e-4f && fT < fBest) fBest = fT;
    }
    return fBest;
}

// Keeps the kMaxCandidates largest entries, sorted by area.
void Offer(tqCandidate* pOut, int* pn, const float vPoint[3], float fArea) {
    int j = *pn < kMaxCandidates ? (*pn)++ : kMaxCandidates - 1;
    if (j == kMaxCandidates - 1 && *pn == kMaxCandidates && pOut[j].fArea >= fArea) return;
    while (j > 0 && pOut[j - 1].fArea < fArea) {
        pOut[j] = pOut[j - 1];
        j--;
    }
    memcpy(pOut[j].vPoint, vPoint, 3 * sizeof(float));
    pOut[j].fArea = fArea;
}

// Points on upward surfaces (normal within 18 degrees of up) of walkable elements: the centroids
// of each surface's largest triangles, which lie on the surface whatever its outline. Ranked by
// the surface's area, a little less for each further point of the same surface.
int GatherCandidates(const tqAuthModel* pModel, tqCandidate* pOut) {
    int n = 0;
    for (int i = 0; i < pModel->nElements; i++) {
        const tqAuthElement* pElement = &pModel->pElements[i];
        if (!Holds(pElement->iType)) continue;
        for (int m = 0; m < pElement->nMeshes; m++) {
            const tqAuthMesh* pMesh = &pElement->pMeshes[m];
            if (pMesh->bVertexLit) continue;
            for (int s = 0; s < pMesh->nSurfaces; s++) {
                const tqAuthSurface* pSurface = &pMesh->pSurfaces[s];
                if (pSurface->fArea < 1.0f) continue;
                const tqAuthVertex* pFirst = &pMesh->pVerts[pMesh->pusIndices[pSurface->usFirstIndex]];
                if (pFirst->fNy < 0.95f) continue;
                enum { kPerSurface = 4 };
                float afArea[kPerSurface] = {-1, -1, -1, -1}, afPoint[kPerSurface][3];
                for (int t = pSurface->usFirstIndex; t < pSurface->usFirstIndex + pSurface->usNumIndices; t += 3) {
                    const tqAuthVertex* a = &pMesh->pVerts[pMesh->pusIndices[t]];
                    const tqAuthVertex* b = &pMesh->pVerts[pMesh->pusIndices[t + 1]];
                    const tqAuthVertex* c = &pMesh->pVerts[pMesh->pusIndices[t + 2]];
                    float ux = b->fX - a->fX, uz = b->fZ - a->fZ, vx = c->fX - a->fX, vz = c->fZ - a->fZ;
                    float fArea = 0.5f * fabsf(ux * vz - uz * vx);
                    int k = kPerSurface - 1;
                    if (fArea <= afArea[k]) continue;
                    while (k > 0 && afArea[k - 1] < fArea) {
                        afArea[k] = afArea[k - 1];
                        memcpy(afPoint[k], afPoint[k - 1], sizeof(afPoint[k]));
                        k--;
                    }
                    afArea[k] = fArea;
                    afPoint[k][0] = (a->fX + b->fX + c->fX) / 3.0f;
                    afPoint[k][1] = (a->fY + b->fY + c->fY) / 3.0f;
                    afPoint[k][2] = (a->fZ + b->fZ + c->fZ) / 3.0f;
                }
                for (int k = 0; k < kPerSurface && afArea[k] > 0; k++) {
                    Offer(pOut, &n, afPoint[k], pSurface->fArea * (1.0f - 0.05f * k));
                }
            }
        }
    }
    return n;
}

// 1 when every corner of the box lies within the half field of view of a view from vEye to
// vTarget.
int CornersInView(const float vMin[3], const float vMax[3], const float vEye[3], const float vTarget[3]) {
    float d[3] = {vTarget[0] - vEye[0], vTarget[1] - vEye[1], vTarget[2] - vEye[2]};
    float fLen = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float fCosLimit = cosf(kHalfViewRadians);
    for (int k = 0; k < 8; k++) {
        float c[3] = {(k & 1 ? vMax : vMin)[0] - vEye[0], (k & 2 ? vMax : vMin)[1] - vEye[1],
                      (k & 4 ? vMax : vMin)[2] - vEye[2]};
        float fC = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (fC * fLen <= 0.0f || c[0] * d[0] + c[1] * d[1] + c[2] * d[2] < fCosLimit * fC * fLen) return 0;
    }
    return 1;
}

// Height of the lowest upward surface of at least 1 m2 on an element that holds a walker;
// fDefault when there is none.
float GroundHeight(const tqAuthModel* pModel, float fDefault) {
    float fLowest = 3e38f;
    for (int i = 0; i < pModel->nElements; i++) {
        const tqAuthElement* pElement = &pModel->pElements[i];
        if (!Holds(pElement->iType)) continue;
        for (int m = 0; m < pElement->nMeshes; m++) {
            const tqAuthMesh* pMesh = &pElement->pMeshes[m];
            for (int s = 0; s < pMesh->nSurfaces; s++) {
                const tqAuthSurface* pSurface = &pMesh->pSurfaces[s];
                if (pSurface->fArea < 1.0f || pSurface->usNumIndices == 0) continue;
                const tqAuthVertex* pFirst = &pMesh->pVerts[pMesh->pusIndices[pSurface->usFirstIndex]];
                if (pFirst->fNy < 0.95f) continue;
                if (pFirst->fY < fLowest) fLowest = pFirst->fY;
            }
        }
    }
    return fLowest < 3e38f ? fLowest : fDefault;
}

}  // namespace

int tqAuthScene_FindStartCamera(const tqAuthModel* pModel, float vEye[3], float vTarget[3]) {
    float vMin[3] = {3e38f, 3e38f, 3e38f}, vMax[3] = {-3e38f, -3e38f, -3e38f};
    for (int i = 0; i < pModel->nElements; i++) {
        for (int m = 0; m < pModel->pElements[i].nMeshes; m++) {
            const tqAuthMesh* pMesh = &pModel->pElements[i].pMeshes[m];
            for (int v = 0; v < pMesh->nVerts; v++) {
                const float* p = &pMesh->pVerts[v].fX;
                for (int a = 0; a < 3; a++) {
                    if (p[a] < vMin[a]) vMin[a] = p[a];
                    if (p[a] > vMax[a]) vMax[a] = p[a];
                }
            }
        }
    }
    if (vMin[0] > vMax[0]) {
        vMin[0] = vMin[1] = vMin[2] = vMax[0] = vMax[1] = vMax[2] = 0.0f;
    }
    // Without a room to stand in, the walker starts outside on the ground in front of the
    // building (its +z side) at eye height, far enough back that the whole of it is in view.
    // The ground is the lowest large upward surface: the model's lowest point may be the foot
    // of a pile or a foundation well below it.
    float fGround = GroundHeight(pModel, vMin[1]);
    float vCentre[3] = {(vMin[0] + vMax[0]) * 0.5f, (vMin[1] + vMax[1]) * 0.5f, (vMin[2] + vMax[2]) * 0.5f};
    float fRadius = 0.0f;
    for (int a = 0; a < 3; a++) fRadius += (vMax[a] - vMin[a]) * (vMax[a] - vMin[a]) * 0.25f;
    fRadius = sqrtf(fRadius);
    // The bounding sphere within the narrower half field of view (25 degrees suits the viewer's
    // 80 degrees across on windows up to 16:9), with a little margin.
    float fDistance = fRadius / sinf(kHalfViewRadians) * 1.05f;
    if (fDistance < 3.0f) fDistance = 3.0f;
    vEye[0] = vCentre[0];
    vEye[1] = fGround + kEyeHeight;
    float fRise = vCentre[1] - vEye[1];
    float fAcross = fDistance * fDistance - fRise * fRise;
    fAcross = fAcross > 0.0f ? sqrtf(fAcross) : 0.0f;
    float fHalfDepth = (vMax[2] - vMin[2]) * 0.5f;
    if (fAcross < fHalfDepth + 1.0f) fAcross = fHalfDepth + 1.0f;
    // The sphere is generous for a box: come closer while every corner stays in view.
    float fNear = fHalfDepth + 1.0f;
    for (int i = 0; i < 20 && fAcross - fNear > 0.01f; i++) {
        float fTry = (fAcross + fNear) * 0.5f;
        float vTry[3] = {vEye[0], vEye[1], vCentre[2] + fTry};
        if (CornersInView(vMin, vMax, vTry, vCentre)) {
            fAcross = fTry;
        } else {
            fNear = fTry;
        }
    }
    vEye[2] = vCentre[2] + fAcross;
    memcpy(vTarget, vCentre, sizeof(vCentre));

    tqTriangleSet set;
    memset(&set, 0, sizeof(set));
    tqCandidate aCandidates[kMaxCandidates];
    int nCandidates = GatherCandidates(pModel, aCandidates);
    if (nCandidates == 0 || !CollectTriangles(pModel, &set)) {
        if (set.pfCorners) tqMem_Free(set.pfCorners);
        return 0;
    }
    const float vUp[3] = {0, 1, 0};
    float fBestScore = -1.0f;
    int bInside = 0;
    for (int c = 0; c < nCandidates; c++) {
        const float* p = aCandidates[c].vPoint;
        float vFoot[3] = {p[0], p[1] + 0.05f, p[2]};
        // Head room for a standing walker.
        if (CastRay(&set, vFoot, vUp, kEyeHeight + 0.3f) < kEyeHeight + 0.3f) continue;
        float vEyeHere[3] = {p[0], p[1] + kEyeHeight, p[2]};
        // Under a ceiling: this is a room, not a roof or a terrace.
        if (CastRay(&set, vEyeHere, vUp, 12.0f) >= 12.0f) continue;
        // The walker faces the most open direction: the longest free view at eye and at knee
        // height, so that a door or a cupboard close by is never what it looks at.
        int nWalls = 0;
        float fNearest = kReach, fLongest = -1.0f, vLook[3] = {1, 0, 0};
        for (int d = 0; d < 8; d++) {
            float fAngle = d * 0.785398f;
            float vDir[3] = {cosf(fAngle), 0.0f, sinf(fAngle)};
            float fHigh = CastRay(&set, vEyeHere, vDir, kReach);
            float vKnee[3] = {p[0], p[1] + 0.5f, p[2]};
            float fLow = CastRay(&set, vKnee, vDir, kReach);
            float fFree = fHigh < fLow ? fHigh : fLow;
            if (fHigh < kReach) nWalls++;
            if (fFree < fNearest) fNearest = fFree;
            if (fFree > fLongest) {
                fLongest = fFree;
                memcpy(vLook, vDir, sizeof(vLook));
            }
        }
        if (fNearest < 0.3f) continue;
        float fArea = aCandidates[c].fArea < 200.0f ? aCandidates[c].fArea : 200.0f;
        float fScore = nWalls * 500.0f + fArea + (fNearest < 3.0f ? fNearest : 3.0f);
        if (fScore <= fBestScore) continue;
        fBestScore = fScore;
        bInside = 1;
        memcpy(vEye, vEyeHere, sizeof(vEyeHere));
        for (int a = 0; a < 3; a++) vTarget[a] = vEye[a] + vLook[a] * 5.0f;
    }
    tqMem_Free(set.pfCorners);
    return bInside;
}
