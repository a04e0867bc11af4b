// The shares of a sharded light computation: which rows of which surfaces, and which smooth
// meshes, one process of several computes, and which share the merge takes each row from.
//
// The rows of every surface, then the smooth meshes, in order, are cut into 4 n pieces of
// about equal cost (a row or a mesh is never cut), and piece j goes to share j mod n: each
// share then holds open ground and rooms alike, so an estimate that weighs one of them wrong
// still leaves the shares close. Every process of a bake and its merge work the plan out
// alike from the model and the light settings alone.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lighting/light_compute.h"
#include "lighting/light_local.h"
#include "model/light.h"
#include "model/world.h"
#include "resources/geometry.h"
#include "spatial/box_tree.h"

namespace {

int s_iShard = 0, s_nShards = 1;

// A view costs the driver about as much as drawing this many triangles into it (fitted to the
// times of the shares of a building on an open site and of a furnished block, batched 16 x 16
// views on the software driver: both fits gave this within a few per cent). A sample on the
// open ground of a site draws next to nothing, so counting samples alone gave the share that
// held the ground under half the others' time.
const long long kViewCost = 2048;
// More pieces mix the shares better; each piece's ends cost a part-filled batch.
const int kPiecesPerShare = 4;

struct Shares {
    // What the plan was made for: a plan outlives the model it was made from.
    int nShards = 0, nSurfaces = -1, nGroups = -1, nMeshes = -1;
    float fRange = -1.0f;
    const void* pKey = nullptr;
    const void* pGroupsKey = nullptr;
    // One per lightmap row (1 for full light), surface after surface: rows of surface i from
    // rowFirst[i] to rowFirst[i + 1].
    std::vector<short> rowShard;
    std::vector<int> rowFirst;
    std::vector<int> meshShard;                // by mesh number
};

Shares s_shares;

int IsTransparentMaterial(int iMaterial) {
    return iMaterial >= 0 && iMaterial < pWorld->nMaterials && pWorld->pMaterials[iMaterial].bIsTransparent;
}

// The triangles the sample views draw, by group.
std::vector<long long> GroupTriangles() {
    std::vector<long long> out((size_t)(pWorld->nElementGroups > 0 ? pWorld->nElementGroups : 0), 0);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqRenderArray* a = &pGroup->pRenderArrays[r];
            if (IsTransparentMaterial(a->iMaterial) || !a->pBatchList) continue;
            for (tqPointerNode* p = a->pBatchList->pFirst; p; p = p->pNext) {
                if (p->pItem) out[(size_t)g] += ((const tqBatch*)p->pItem)->nIndices / 3;
            }
        }
    }
    return out;
}

// Triangles of the groups overlapping the box: what a view from inside it draws, about. With
// a plane (a surface's views look along its normal), only groups reaching in front of it: a
// view leaves out what lies behind its surface, and a wall with a full room behind it is no
// dearer than one facing the open.
long long TrianglesNear(const std::vector<long long>& triangles, const float* vCentre, const float* vHalf,
                        const float* pPlane = nullptr) {
    long long n = 0;
    auto Add = [&](const tqElementGroup* g) {
        if (!tqCore_BoxesOverlap(g->vCenter, g->vHalf, vCentre, vHalf, 0.0f)) return;
        if (pPlane) {
            float fFront = pPlane[3];
            for (int a = 0; a < 3; a++) fFront += pPlane[a] * g->vCenter[a] + std::fabs(pPlane[a]) * g->vHalf[a];
            if (fFront < 0.0f) return;
        }
        n += triangles[(size_t)(g - pWorld->pElementGroups)];
    };
    if (pWorld->pElementGroupTree && pWorld->ppElementGroupItemsFromTree) {
        tqTree_Query(pWorld->pElementGroupTree, vCentre, vHalf, pWorld->ppElementGroupItemsFromTree);
        for (void** pp = pWorld->ppElementGroupItemsFromTree; *pp; pp++) Add((const tqElementGroup*)*pp);
    } else {
        for (int g = 0; g < pWorld->nElementGroups; g++) Add(&pWorld->pElementGroups[g]);
    }
    return n;
}

// The cost of each lightmap row of surface s. Texels are taken in cells about one range on a
// side, whose views all reach about the same groups; each view reaches fReach around it.
void RowCosts(const tqSurface* s, const std::vector<long long>& triangles, float fRange, float fReach,
              long long* pCosts) {
    const int W = s->usLmWidth, H = s->usLmHeight;
    const float du = W > 0 ? s->fDistU / W : 0.0f, dv = H > 0 ? s->fDistV / H : 0.0f;
    auto Cell = [&](float d, int n) {
        const float f = d > 0.0f && fRange > 0.0f ? fRange / d : (float)n;
        return std::max(1, std::min(n, f < (float)n ? (int)f : n));
    };
    const int cu = Cell(du, W), cv = Cell(dv, H);
    for (int y0 = 0; y0 < H; y0 += cv) {
        const int y1 = std::min(H, y0 + cv);
        long long iRow = 0;
        for (int x0 = 0; x0 < W; x0 += cu) {
            const int x1 = std::min(W, x0 + cu);
            float vLo[3], vHi[3];
            for (int a = 0; a < 3; a++) {
                const float u0 = s->fPlaneU[a] * du * ((float)x0 + 0.5f), u1 = s->fPlaneU[a] * du * ((float)x1 - 0.5f);
                const float v0 = s->fPlaneV[a] * dv * ((float)y0 + 0.5f), v1 = s->fPlaneV[a] * dv * ((float)y1 - 0.5f);
                vLo[a] = s->vOrigin[a] + std::min(u0, u1) + std::min(v0, v1);
                vHi[a] = s->vOrigin[a] + std::max(u0, u1) + std::max(v0, v1);
            }
            float vCentre[3], vHalf[3];
            for (int a = 0; a < 3; a++) {
                vCentre[a] = (vLo[a] + vHi[a]) * 0.5f;
                vHalf[a] = (vHi[a] - vLo[a]) * 0.5f + fReach;
            }
            iRow += (long long)(x1 - x0) * (kViewCost + TrianglesNear(triangles, vCentre, vHalf, s->fPlane));
        }
        for (int y = y0; y < y1; y++) pCosts[y] = iRow;
    }
}

const Shares& CurrentShares() {
    Shares& out = s_shares;
    const float fRange = pWorld->fOcclusionRange;
    if (out.nShards == s_nShards && out.nSurfaces == pWorld->iNumSurfaces && out.pKey == pWorld->ppSurfaces &&
        out.fRange == fRange && out.nGroups == pWorld->nElementGroups && out.pGroupsKey == pWorld->pElementGroups &&
        out.nMeshes == pWorld->nMeshes) {
        return out;
    }
    out.nShards = s_nShards;
    out.nSurfaces = pWorld->iNumSurfaces;
    out.pKey = pWorld->ppSurfaces;
    out.fRange = fRange;
    out.nGroups = pWorld->nElementGroups;
    out.pGroupsKey = pWorld->pElementGroups;
    out.nMeshes = pWorld->nMeshes;
    out.meshShard.assign((size_t)(pWorld->nMeshes > 0 ? pWorld->nMeshes : 0), 0);
    // A sample view draws the groups within this of its point (render/id_draws.cpp).
    const float fReach = 1.9f * fRange;
    const std::vector<long long> triangles = GroupTriangles();
    const size_t nSurfaces = (size_t)(pWorld->iNumSurfaces > 0 ? pWorld->iNumSurfaces : 0);
    out.rowFirst.assign(nSurfaces + 1, 0);
    for (size_t i = 0; i < nSurfaces; i++) {
        const tqSurface* t = pWorld->ppSurfaces[i];
        out.rowFirst[i + 1] = out.rowFirst[i] + (t->bFullLight ? 1 : t->usLmHeight);
    }
    std::vector<long long> rowCost((size_t)out.rowFirst[nSurfaces], 0);
    long long iTotal = 0;
    for (size_t i = 0; i < nSurfaces; i++) {
        const tqSurface* t = pWorld->ppSurfaces[i];
        long long* c = &rowCost[(size_t)out.rowFirst[i]];
        if (t->bFullLight) c[0] = 1;
        else RowCosts(t, triangles, fRange, fReach, c);
        for (int k = out.rowFirst[i]; k < out.rowFirst[i + 1]; k++) iTotal += rowCost[(size_t)k];
    }
    std::vector<long long> meshCost((size_t)(pWorld->nMeshes > 0 ? pWorld->nMeshes : 0), 0);
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        const tqMesh* m = *pp;
        if (!m->bVertexLit || m->iMesh < 0 || m->iMesh >= pWorld->nMeshes) continue;
        long long iView = kViewCost;
        if (m->pElement) {
            const float* c = m->pElement->vCenter;
            const float vHalf[3] = {m->pElement->vHalf[0] + fReach, m->pElement->vHalf[1] + fReach,
                                    m->pElement->vHalf[2] + fReach};
            iView += TrianglesNear(triangles, c, vHalf);
        }
        meshCost[(size_t)m->iMesh] = (long long)(m->nVerts + 1) * iView;
        iTotal += meshCost[(size_t)m->iMesh];
    }
    long long iRunning = 0;
    auto ShardOf = [&](long long iCost) {
        // The share is chosen by the middle of the unit.
        long long iMid = iRunning + iCost / 2;
        iRunning += iCost;
        const long long nPieces = (long long)s_nShards * kPiecesPerShare;
        long long k = iTotal > 0 ? iMid * nPieces / iTotal : 0;
        k = k < 0 ? 0 : k >= nPieces ? nPieces - 1 : k;
        return (short)(k % s_nShards);
    };
    out.rowShard.resize(rowCost.size());
    for (size_t k = 0; k < rowCost.size(); k++) out.rowShard[k] = ShardOf(rowCost[k]);
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        const tqMesh* m = *pp;
        if (m->bVertexLit && m->iMesh >= 0 && m->iMesh < pWorld->nMeshes) {
            out.meshShard[(size_t)m->iMesh] = ShardOf(meshCost[(size_t)m->iMesh]);
        }
    }
    return out;
}

}  // namespace

int tqLight_ShardCount() { return s_nShards; }

int tqLight_RowInCurrentShard(int i, int y) {
    if (s_nShards <= 1) return 1;
    const Shares& s = CurrentShares();
    const int iFirst = s.rowFirst[(size_t)i], n = s.rowFirst[(size_t)i + 1] - iFirst;
    return y >= 0 && y < n && s.rowShard[(size_t)(iFirst + y)] == s_iShard;
}

int tqLight_SurfaceSamplesInShard(int i) {
    const tqSurface* t = pWorld->ppSurfaces[i];
    if (t->bFullLight) return 0;
    if (s_nShards <= 1) return t->usLmWidth * t->usLmHeight;
    int n = 0;
    for (int y = 0; y < t->usLmHeight; y++) n += tqLight_RowInCurrentShard(i, y) ? t->usLmWidth : 0;
    return n;
}

void tqWorld_SetLightShard(int iShard, int nShards) {
    s_nShards = nShards > 1 ? nShards : 1;
    s_iShard = iShard < 0 ? 0 : iShard >= s_nShards ? s_nShards - 1 : iShard;
}

int tqLight_SurfaceInShard(int iSurface) {
    if (s_nShards <= 1) return 1;
    if (!pWorld || iSurface < 0 || iSurface >= pWorld->iNumSurfaces) return 0;
    const Shares& s = CurrentShares();
    for (int k = s.rowFirst[(size_t)iSurface]; k < s.rowFirst[(size_t)iSurface + 1]; k++) {
        if (s.rowShard[(size_t)k] == s_iShard) return 1;
    }
    return 0;
}

int tqLight_RowInShard(int iSurface, int iRow, int iShard, int nShards) {
    if (!pWorld || iSurface < 0 || iSurface >= pWorld->iNumSurfaces) return 0;
    const int iSavedShard = s_iShard, nSaved = s_nShards;
    tqWorld_SetLightShard(iShard, nShards);
    const int bIn = tqLight_RowInCurrentShard(iSurface, iRow);
    tqWorld_SetLightShard(iSavedShard, nSaved);
    return bIn;
}

int tqLight_MeshInShard(int iMesh) {
    if (s_nShards <= 1) return 1;
    if (!pWorld || iMesh < 0 || iMesh >= pWorld->nMeshes) return 0;
    return CurrentShares().meshShard[(size_t)iMesh] == s_iShard;
}
