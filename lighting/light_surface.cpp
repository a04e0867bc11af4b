// A surface's own geometry: its frame (plane, axes along the longest outline edge, the
// smallest rectangle in that frame), its box, the volume in front of it, whether anything lies
// there, and its size in texels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/world.h"
#include "resources/geometry.h"
#include "spatial/box_tree.h"

namespace {

const float* PositionOf(const tqMesh* m, const tqSurface* s, int i) {
    return m->pVerts[m->pusIndices[s->usFirstIndex + i]].vPos;
}

// The corner an edge of its triangle runs to: the next one, the first after the third.
int EdgeEnd(int e) { return (unsigned)e % 3u == 2u ? e - 2 : e + 1; }

void Sub(const float* a, const float* b, float* o) {
    for (int i = 0; i < 3; i++) o[i] = a[i] - b[i];
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* o) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalize(float* v) {
    float f = std::sqrt(Dot(v, v));
    if (f > 0.0f) {
        for (int i = 0; i < 3; i++) v[i] /= f;
    }
}

// fmin and fmax as the C library answers them (a number over a NaN; the first of two equal
// values, which keeps the sign of a zero bound), without a call per corner.
float Min(float x, float y) {
    if (x != x) return y;
    if (y != y) return x;
    return x <= y ? x : y;
}

float Max(float x, float y) {
    if (x != x) return y;
    if (y != y) return x;
    return x >= y ? x : y;
}

void PlaneThrough(const float* n, const float* p, float* plane) {
    for (int i = 0; i < 3; i++) plane[i] = n[i];
    plane[3] = -Dot(n, p);
}

// The volume in front of a surface: its six planes and their normals' absolute values, made
// once for the thousands of boxes one volume meets, laid out plane by plane per component so
// that all planes are tested at once. The two planes past the six never reject.
const int kVolumePlanes = 8;
struct Volume {
    float afPlanes[6][4];
    float afX[kVolumePlanes], afY[kVolumePlanes], afZ[kVolumePlanes], afD[kVolumePlanes];
    float afAbsX[kVolumePlanes], afAbsY[kVolumePlanes], afAbsZ[kVolumePlanes];
};

void MakeVolume(Volume* v) {
    for (int p = 0; p < kVolumePlanes; p++) {
        const float* pl = p < 6 ? v->afPlanes[p] : nullptr;
        v->afX[p] = pl ? pl[0] : 0.0f;
        v->afY[p] = pl ? pl[1] : 0.0f;
        v->afZ[p] = pl ? pl[2] : 0.0f;
        v->afD[p] = pl ? pl[3] : 1.0f;
        v->afAbsX[p] = std::fabs(v->afX[p]);
        v->afAbsY[p] = std::fabs(v->afY[p]);
        v->afAbsZ[p] = std::fabs(v->afZ[p]);
    }
}

// A box is outside when all its corners lie at or below one of the planes. Each plane's sums
// are taken in the order of a dot product and its offset, then the reach, as one plane at a
// time would.
inline int BoxInside(const float* vCentre, const float* vHalf, const Volume& v) {
    int bOut = 0;
    for (int p = 0; p < kVolumePlanes; p++) {
        float fCentre = v.afX[p] * vCentre[0] + v.afY[p] * vCentre[1] + v.afZ[p] * vCentre[2] + v.afD[p];
        float fReach = v.afAbsX[p] * vHalf[0] + v.afAbsY[p] * vHalf[1] + v.afAbsZ[p] * vHalf[2];
        bOut |= fCentre + fReach <= 0.0f;
    }
    return !bOut;
}

}  // namespace

int tqLight_TrackFrame(const tqMesh* m, tqSurface* s, tqSurfaceWork* w, int* piDetail) {
    const int E = s->usNumIndices;
    if (E < 3 || !m || !m->pVerts || !m->pusIndices || s->usFirstIndex + E > m->nIndices) return TQ_FRAME_BAD_INDICES;
    // The surface's corners copied once, with every edge's squared length and the edges by
    // falling length (equal ones in index order: the order the longest-first search takes).
    const int kLocal = 96;
    float afLocal[kLocal * 4];
    int aiLocal[kLocal];
    float* P = afLocal;
    float* pfLength = afLocal + kLocal * 3;
    int* piOrder = aiLocal;
    if (E > kLocal) {
        if (E > w->nCornerRoom) {
            // Threads share no allocator but the C library's.
            void* p = realloc(w->pCorners, (size_t)E * 20);
            if (!p) return TQ_FRAME_NO_ROOM;
            w->pCorners = (unsigned char*)p;
            w->nCornerRoom = E;
        }
        P = (float*)w->pCorners;
        pfLength = P + (size_t)E * 3;
        piOrder = (int*)(pfLength + E);
    }
    for (int i = 0; i < E; i++) memcpy(P + 3 * i, PositionOf(m, s, i), 12);
    int nEdges = 0;
    for (int e = 0, iCorner = 0; e < E; e++, iCorner = iCorner == 2 ? 0 : iCorner + 1) {
        float d[3];
        Sub(P + 3 * (iCorner == 2 ? e - 2 : e + 1), P + 3 * e, d);
        pfLength[e] = Dot(d, d);
        // An edge whose length is not a number is never taken as the longest.
        if (pfLength[e] == pfLength[e]) piOrder[nEdges++] = e;
    }
    if (nEdges <= 8) {
        for (int i = 1; i < nEdges; i++) {
            int e = piOrder[i], k = i;
            while (k > 0 && pfLength[piOrder[k - 1]] < pfLength[e]) piOrder[k] = piOrder[k - 1], k--;
            piOrder[k] = e;
        }
    } else {
        std::stable_sort(piOrder, piOrder + nEdges, [&](int a, int b) { return pfLength[a] > pfLength[b]; });
    }

    float vAB[3], vAC[3], vN[3];
    Sub(P + 3, P, vAB);
    Sub(P + 6, P, vAC);
    Cross(vAB, vAC, vN);
    Normalize(vN);
    PlaneThrough(vN, P, s->fPlane);

    float vU[3] = {}, vV[3] = {}, vStart[3] = {};
    float dU = 0.0f, dV = 0.0f;
    int nTested = 0, bAccepted = 0;
    while (nTested < nEdges && !bAccepted) {
        const int iBest = piOrder[nTested++];
        const float* pStart = P + 3 * iBest;
        const float* pEnd = P + 3 * EdgeEnd(iBest);
        Sub(pStart, pEnd, vU);
        Normalize(vU);
        memcpy(vStart, pStart, sizeof(vStart));
        dU = -Dot(vU, vStart);
        Cross(vU, vN, vV);
        dV = -Dot(vV, vStart);
        bAccepted = 1;
        for (int i = 0; i < E && bAccepted; i++) {
            if (Dot(vV, P + 3 * i) + dV < -0.0001f) bAccepted = 0;
        }
    }
    if (!bAccepted) {
        *piDetail = nTested;
        return TQ_FRAME_NO_EDGE;
    }
    float uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    for (int i = 0; i < E; i++) {
        const float* p = P + 3 * i;
        float u = Dot(vU, p) + dU, v = Dot(vV, p) + dV;
        uMin = Min(uMin, u);
        uMax = Max(uMax, u);
        vMin = Min(vMin, v);
        vMax = Max(vMax, v);
    }
    s->fDistU = uMax - uMin;
    if (s->fDistU == 0.0f) return TQ_FRAME_FLAT_U;
    s->fDistV = vMax - vMin;
    if (s->fDistV == 0.0f) return TQ_FRAME_FLAT_V;
    for (int i = 0; i < 3; i++) s->vOrigin[i] = vStart[i] + vU[i] * uMin + vV[i] * vMin;
    PlaneThrough(vU, s->vOrigin, s->fPlaneU);
    PlaneThrough(vV, s->vOrigin, s->fPlaneV);
    return TQ_FRAME_OK;
}

void tqLight_LogFrameError(int iError, int iDetail, const tqSurface* s) {
    const char* const kName = "tqWorld_TrackSurfacePlaneEqs";
    switch (iError) {
        case TQ_FRAME_BAD_INDICES: tqCore_LogError(kName, "!surface indices\n"); break;
        case TQ_FRAME_NO_ROOM: tqCore_LogError(kName, "!malloc : surface corners\n"); break;
        case TQ_FRAME_NO_EDGE:
            tqCore_LogError(kName, "uiNumEdgesTested(%u)==uiNumEdges(%u)\n", (unsigned)iDetail,
                            (unsigned)s->usNumIndices);
            break;
        case TQ_FRAME_FLAT_U: tqCore_LogError(kName, "fDistU==0\n"); break;
        case TQ_FRAME_FLAT_V: tqCore_LogError(kName, "fDistV==0\n"); break;
        default: break;
    }
}

namespace {
// The scratch of the calls made on the caller's thread outside a preparation's jobs.
tqSurfaceWork s_mainWork;
}  // namespace

int tqWorld_TrackSurfacePlaneEqs(const tqMesh* m, tqSurface* s) {
    int iDetail = 0;
    const int iError = tqLight_TrackFrame(m, s, &s_mainWork, &iDetail);
    if (iError) tqLight_LogFrameError(iError, iDetail, s);
    return iError == TQ_FRAME_OK;
}

void tqWorld_GetSurfaceRangePlanes(const tqSurface* s, float fSide, float fDepth, float afPlanes[6][4]) {
    const float* N = s->fPlane;
    const float* U = s->fPlaneU;
    const float* V = s->fPlaneV;
    float c0[3], p[3], n[3];
    for (int i = 0; i < 3; i++) c0[i] = s->vOrigin[i] + 0.02f * N[i];
    PlaneThrough(N, c0, afPlanes[0]);
    for (int i = 0; i < 3; i++) p[i] = c0[i] - (fSide + s->fDistU) * U[i];
    PlaneThrough(U, p, afPlanes[1]);
    for (int i = 0; i < 3; i++) p[i] = c0[i] + (fSide + s->fDistU) * U[i], n[i] = -U[i];
    PlaneThrough(n, p, afPlanes[2]);
    for (int i = 0; i < 3; i++) p[i] = c0[i] - (fSide + s->fDistV) * V[i];
    PlaneThrough(V, p, afPlanes[3]);
    for (int i = 0; i < 3; i++) p[i] = c0[i] + (fSide + s->fDistV) * V[i], n[i] = -V[i];
    PlaneThrough(n, p, afPlanes[4]);
    for (int i = 0; i < 3; i++) p[i] = c0[i] + fDepth * N[i], n[i] = -N[i];
    PlaneThrough(n, p, afPlanes[5]);
}

namespace {
// Whether tqTree_Query with this box lists the group (one of the world's, all in the tree) for
// certain: it overlaps the query box with room on every axis, so that each split the query
// meets sends it to a side that holds the group, by the tree's own comparisons.
int TreeSurelyLists(tqTree* pTree, const tqElementGroup* g, const float* vCenter, const float* vHalf) {
    if (!tqTree_RootMet(pTree, vCenter, vHalf)) return 0;
    for (int i = 0; i < 3; i++) {
        const float fLo = vCenter[i] - vHalf[i], fHi = vCenter[i] + vHalf[i];
        const float fItemLo = g->vCenter[i] - g->vHalf[i], fItemHi = g->vCenter[i] + g->vHalf[i];
        if (!(fLo < fHi) || !(fHi > fItemLo) || !(fLo < fItemHi)) return 0;
    }
    return 1;
}

void RememberBlocker(tqSurfaceWork* w, const tqElementGroup* g, int iElement) {
    int k = 0;
    while (k < kRememberedBlockers - 1 && w->apBlockingGroup[k] != g) k++;
    for (; k > 0; k--) {
        w->apBlockingGroup[k] = w->apBlockingGroup[k - 1];
        w->aiBlockingElement[k] = w->aiBlockingElement[k - 1];
    }
    w->apBlockingGroup[0] = g;
    w->aiBlockingElement[0] = iElement;
}

int IsWorldGroup(const tqElementGroup* g) {
    return g && (uintptr_t)g >= (uintptr_t)pWorld->pElementGroups &&
           (uintptr_t)g < (uintptr_t)(pWorld->pElementGroups + pWorld->nElementGroups);
}

// One open-air test: the surface's volume and query box, and the thread's scratch.
struct OpenTest {
    Volume vol;
    float vCentre[3], vHalf[3];
    tqSurfaceWork* w;
    int bStamps;  // the stamps are sized to the world's groups
};

// Whether an element of the group lies in the volume, trying iFirst (when one of the group's)
// and its followers first.
int GroupBlocks(OpenTest* t, const tqElementGroup* g, int iFirst) {
    if (!tqCore_BoxesOverlap(g->vCenter, g->vHalf, t->vCentre, t->vHalf, 0.0f)) return 0;
    // The group's box holds its elements' boxes: outside the volume, so is every element.
    if (!BoxInside(g->vCenter, g->vHalf, t->vol)) return 0;
    if (!g->ppElements) return 0;
    const Volume& vol = t->vol;
    const float* pFront = vol.afPlanes[0];
    if (iFirst < 0 || iFirst >= g->nElements) iFirst = 0;
    // The remembered element first (one of the group's: its list holds nElements), then its
    // followers, which joined the group next to it and so mostly lie near it, then the rest.
    // One loop for both runs keeps the test inline.
    for (int iPass = 0; iPass < 2; iPass++) {
        const int iFrom = iPass ? 0 : iFirst, iTo = iPass ? iFirst : 0x7fffffff;
        for (int i = iFrom; i < iTo && g->ppElements[i]; i++) {
            const tqElement* e = g->ppElements[i];
            if (Dot(pFront, e->vCenter) + pFront[3] + e->fRadius > 0.0f && BoxInside(e->vCenter, e->vHalf, vol)) {
                RememberBlocker(t->w, g, i);
                return 1;
            }
        }
        if (iFirst == 0) break;
    }
    return 0;
}

// Each of the world's groups once per test: one in several leaves, or tried first as a
// remembered blocker, is not tested again. Without stamps every visit is a first one.
int FirstVisit(OpenTest* t, const tqElementGroup* g) {
    if (!t->bStamps || !IsWorldGroup(g)) return 1;
    int* pStamp = &t->w->piGroupStamp[g - pWorld->pElementGroups];
    if (*pStamp == t->w->iStamp) return 0;
    *pStamp = t->w->iStamp;
    return 1;
}

int TreeItemBlocks(void* pItem, void* pUser) {
    OpenTest* t = (OpenTest*)pUser;
    const tqElementGroup* g = (const tqElementGroup*)pItem;
    return FirstVisit(t, g) && GroupBlocks(t, g, -1);
}

// A fresh stamp for a test, the stamps sized to the world's groups.
int NextStamp(tqSurfaceWork* w) {
    const int n = pWorld->nElementGroups > 0 ? pWorld->nElementGroups : 1;
    if (n != w->nGroupStamps || w->iStamp == 0x7fffffff) {
        int* p = (int*)realloc(w->piGroupStamp, sizeof(int) * (size_t)n);
        if (!p) return 0;
        memset(p, 0, sizeof(int) * (size_t)n);
        w->piGroupStamp = p;
        w->nGroupStamps = n;
        w->iStamp = 0;
    }
    w->iStamp++;
    return 1;
}
}  // namespace

void tqWorld_GetSurfaceRangeBox(const tqSurface* s, float fRange, float vCentre[3], float vHalf[3]) {
    const float fHalf = std::fmax(s->fDistU, s->fDistV) + fRange;
    for (int i = 0; i < 3; i++) {
        vCentre[i] = s->vOrigin[i] + s->fPlaneU[i] * s->fDistU * 0.5f + s->fPlaneV[i] * s->fDistV * 0.5f;
        vHalf[i] = fHalf;
    }
}

int tqLight_IsSurfaceOpen(const tqSurface* s, tqSurfaceWork* w) {
    const float fRange = pWorld->fOcclusionRange;
    OpenTest t;
    t.w = w;
    tqWorld_GetSurfaceRangeBox(s, fRange, t.vCentre, t.vHalf);
    tqWorld_GetSurfaceRangePlanes(s, fRange, fRange, t.vol.afPlanes);
    MakeVolume(&t.vol);
    // Without room for the stamps a group may be tested twice, which costs time only.
    t.bStamps = NextStamp(w);
    const int bTree = pWorld->pElementGroupTree && pWorld->ppElementGroupItemsFromTree;
    // The query is most of the test. When a group that blocked lately is one the query is sure
    // to list (without the tree every group counts) and it blocks again, the answer is known;
    // when it does not, the query need not try it again.
    for (int k = 0; k < kRememberedBlockers && w->apBlockingGroup[k]; k++) {
        const tqElementGroup* h = w->apBlockingGroup[k];
        if (IsWorldGroup(h) && (!bTree || TreeSurelyLists(pWorld->pElementGroupTree, h, t.vCentre, t.vHalf)) &&
            FirstVisit(&t, h) && GroupBlocks(&t, h, w->aiBlockingElement[k])) {
            return 0;
        }
    }
    // Whatever order the groups are tried in, the answer is whether any of them blocks.
    if (bTree) return !tqTree_FindItem(pWorld->pElementGroupTree, t.vCentre, t.vHalf, TreeItemBlocks, &t);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        if (FirstVisit(&t, &pWorld->pElementGroups[g]) && GroupBlocks(&t, &pWorld->pElementGroups[g], -1)) return 0;
    }
    return 1;
}

int tqWorld_IsSurfaceOpen(const tqSurface* s) { return tqLight_IsSurfaceOpen(s, &s_mainWork); }

void tqLight_FreeSurfaceWork(tqSurfaceWork* w) {
    free(w->pCorners);
    free(w->piGroupStamp);
    *w = tqSurfaceWork();
}

int tqWorld_ComputeSurfaceLightmapSize(tqSurface* s) {
    if (s->bFullLight) {
        s->usLmWidth = s->usLmHeight = 1;
        return 1;
    }
    static const float kDensity[3] = {10.0f, 20.0f, 40.0f};
    int iQuality = pWorld->iLightmapQuality < 0 ? 0 : pWorld->iLightmapQuality > 2 ? 2 : pWorld->iLightmapQuality;
    const int iPage = pWorld->iLightmapSize;
    auto Side = [&](float fDist) {
        float f = kDensity[iQuality] * fDist;
        int w = !(f >= 0.0f) ? 0 : f >= 65535.0f ? 65535 : (int)f;
        int iSide = 1;
        while (iSide * 2 <= w && iSide * 2 <= iPage) iSide *= 2;
        return (uint16_t)iSide;
    };
    s->usLmWidth = Side(s->fDistU);
    s->usLmHeight = Side(s->fDistV);
    return 1;
}

void tqWorld_ComputeSurfaceBox(tqSurface* s) {
    const tqMesh* m = s->pMesh;
    float vMin[3] = {0, 0, 0}, vMax[3] = {0, 0, 0};
    const int n = m ? std::min((int)s->usNumIndices, (int)m->nIndices - (int)s->usFirstIndex) : 0;
    if (n > 0) {
        const float* p = PositionOf(m, s, 0);
        for (int a = 0; a < 3; a++) vMin[a] = vMax[a] = p[a];
    }
    for (int i = 1; i < n; i++) {
        const float* p = PositionOf(m, s, i);
        for (int a = 0; a < 3; a++) {
            if (p[a] < vMin[a]) vMin[a] = p[a];
            if (p[a] > vMax[a]) vMax[a] = p[a];
        }
    }
    for (int a = 0; a < 3; a++) {
        s->vCentre[a] = (vMin[a] + vMax[a]) * 0.5f;
        s->vHalfSize[a] = (vMax[a] - vMin[a]) * 0.5f;
    }
}
