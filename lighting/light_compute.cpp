// The light computation: surfaces texel by texel, then smooth meshes vertex by vertex, each
// sample a view of the nearby geometry (render/sample_draw.h). Samples are queued and drawn
// in batches; a surface's block goes into its lightmap once all its samples are read back.
#include "lighting/light_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "camera/camera.h"
#include "core/containers.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/world.h"
#include "platform/timer.h"
#include "render/sample_draw.h"
#include "render/texture.h"
#include "resources/geometry.h"
#include "resources/string_table.h"
#include "spatial/box_tree.h"

namespace {

tqLightProgress s_progress = {};
int s_bBatched = 1;

void SetText(char* pstrOut, size_t iSize, int iString) {
    const char* p = tqStrings_Get(iString);
    tqCore_CopyText(pstrOut, (int)iSize, p ? p : "");
}

void SetStatus(int iString) { SetText(pWorld->szLightStatus, sizeof(pWorld->szLightStatus), iString); }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* o) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

// Any unit vector perpendicular to n: n crossed with the axis it leans on least.
void Perpendicular(const float* n, float* o) {
    // The axis with the smallest component is the one furthest from parallel to n, so the cross
    // product cannot come out near zero for a unit n. For n = (0, 0, 1) the x axis is taken and
    // the result is (0, 1, 0).
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    float axis[3] = {0, 0, 0};
    if (ax <= ay && ax <= az) axis[0] = 1;
    else if (ay <= az) axis[1] = 1;
    else axis[2] = 1;
    Cross(n, axis, o);
    float f = std::sqrt(Dot(o, o));
    if (f > 0) {
        for (int i = 0; i < 3; i++) o[i] /= f;
    } else {
        // Reached for a zero vector, where the cross product has no length to divide by; a fixed
        // unit vector keeps NaN out of the sample view.
        o[0] = 0, o[1] = 1, o[2] = 0;
    }
}

// A box is outside when all of it lies at or below one of the planes.
int BoxInside(const float* vCentre, const float* vHalf, const float afPlanes[6][4]) {
    for (int p = 0; p < 6; p++) {
        const float* pl = afPlanes[p];
        float fCentre = Dot(pl, vCentre) + pl[3];
        // fReach is how far the box extends from its centre along the plane's normal. With normal
        // (1, 0, 0), d = -2, centre x 1 and half size 1.5, fCentre is -1 and fReach 1.5, so the
        // box still reaches 0.5 inside. Testing plane by plane can keep a box that misses the
        // volume near a corner, which costs drawing time but loses no geometry.
        float fReach = std::fabs(pl[0]) * vHalf[0] + std::fabs(pl[1]) * vHalf[1] + std::fabs(pl[2]) * vHalf[2];
        if (fCentre + fReach <= 0.0f) return 0;
    }
    return 1;
}

// Groups whose boxes may overlap the query box, from the tree when there is one.
template <typename F>
void ForGroupsNear(const float* vCentre, const float* vHalf, F fn) {
    if (pWorld->pElementGroupTree && pWorld->ppElementGroupItemsFromTree) {
        // The found items go into one buffer of the world that is then walked up to its null
        // entry, so fn must not start another query of this tree.
        tqTree_Query(pWorld->pElementGroupTree, vCentre, vHalf, pWorld->ppElementGroupItemsFromTree);
        for (void** pp = pWorld->ppElementGroupItemsFromTree; *pp; pp++) fn((tqElementGroup*)*pp);
        return;
    }
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* p = &pWorld->pElementGroups[g];
        if (tqCore_BoxesOverlap(p->vCenter, p->vHalf, vCentre, vHalf, 0.0f)) fn(p);
    }
}

const float* Position(const tqMesh* m, int iIndex) { return m->pVerts[m->pusIndices[iIndex]].vPos; }

// Squared distance from p to the box (0 inside): no point of the box is nearer.
float BoxDistanceSquared(const float* p, const float* vCentre, const float* vHalf) {
    float f = 0.0f;
    for (int a = 0; a < 3; a++) {
        const float e = std::fabs(p[a] - vCentre[a]) - vHalf[a];
        if (e > 0.0f) f += e * e;
    }
    return f;
}

// ---- Boxes over the surfaces of each render array, for the neighbour search. ----

// A tree of boxes over one array's surfaces: a node outside the search volume has all its
// surfaces outside, so whole runs are passed over; the surfaces left are visited in their own
// order, as a plain pass over the array would, and tested the same way.
struct SurfaceNode {
    float vCentre[3], vHalf[3];  // holds the boxes of its surfaces, with room for rounding
    int iFirst, iEnd;            // into SurfaceTree::order
    int iLeft, iRight;           // children, -1 for a leaf
};

struct SurfaceTree {
    std::vector<int> order;  // surface numbers, grouped by node
    std::vector<SurfaceNode> nodes;
};

// Built during a computation, for the arrays its surfaces look at (the model cannot change).
struct SurfaceTrees {
    std::unordered_map<const tqSurfaceArray*, SurfaceTree> trees;
    std::vector<int> found;
    int bActive = 0;
};

SurfaceTrees s_trees;

enum { kSurfaceLeaf = 8 };

int BuildSurfaceNode(SurfaceTree* t, const tqSurfaceArray* a, int iFirst, int iEnd) {
    float vMin[3] = {3.0e38f, 3.0e38f, 3.0e38f}, vMax[3] = {-3.0e38f, -3.0e38f, -3.0e38f};
    float cMin[3] = {3.0e38f, 3.0e38f, 3.0e38f}, cMax[3] = {-3.0e38f, -3.0e38f, -3.0e38f};
    for (int k = iFirst; k < iEnd; k++) {
        const tqSurface* o = &a->pSurfaces2[t->order[(size_t)k]];
        for (int i = 0; i < 3; i++) {
            vMin[i] = std::min(vMin[i], o->vCentre[i] - o->vHalfSize[i]);
            vMax[i] = std::max(vMax[i], o->vCentre[i] + o->vHalfSize[i]);
            cMin[i] = std::min(cMin[i], o->vCentre[i]);
            cMax[i] = std::max(cMax[i], o->vCentre[i]);
        }
    }
    SurfaceNode n;
    for (int i = 0; i < 3; i++) {
        n.vCentre[i] = 0.5f * (vMin[i] + vMax[i]);
        const float fRoom = 1.0e-3f + 1.0e-5f * (std::fabs(vMin[i]) + std::fabs(vMax[i]));
        n.vHalf[i] = 0.5f * (vMax[i] - vMin[i]) + fRoom;
    }
    n.iFirst = iFirst;
    n.iEnd = iEnd;
    n.iLeft = n.iRight = -1;
    const int iNode = (int)t->nodes.size();
    t->nodes.push_back(n);
    if (iEnd - iFirst <= kSurfaceLeaf) return iNode;
    int iAxis = 0;
    for (int i = 1; i < 3; i++) {
        if (cMax[i] - cMin[i] > cMax[iAxis] - cMin[iAxis]) iAxis = i;
    }
    const int iMid = (iFirst + iEnd) / 2;
    std::nth_element(t->order.begin() + iFirst, t->order.begin() + iMid, t->order.begin() + iEnd, [&](int x, int y) {
        const float fx = a->pSurfaces2[x].vCentre[iAxis], fy = a->pSurfaces2[y].vCentre[iAxis];
        return fx < fy || (fx == fy && x < y);
    });
    const int iLeft = BuildSurfaceNode(t, a, iFirst, iMid);
    const int iRight = BuildSurfaceNode(t, a, iMid, iEnd);
    t->nodes[(size_t)iNode].iLeft = iLeft;
    t->nodes[(size_t)iNode].iRight = iRight;
    return iNode;
}

const SurfaceTree& TreeOf(const tqSurfaceArray* a) {
    auto it = s_trees.trees.find(a);
    if (it != s_trees.trees.end()) return it->second;
    SurfaceTree& t = s_trees.trees[a];
    t.order.resize((size_t)a->iNumSurfaces);
    for (int j = 0; j < a->iNumSurfaces; j++) t.order[(size_t)j] = j;
    t.nodes.reserve((size_t)(2 * (a->iNumSurfaces / kSurfaceLeaf + 1)));
    BuildSurfaceNode(&t, a, 0, a->iNumSurfaces);
    return t;
}

// ---- The sample queue: views waiting for a batch, and what their results finish. ----

struct PendingSurface {
    tqSurface* pSurface;
    std::vector<unsigned char> block;  // W x H light, row 0 first
    int iQueued;                       // samples of it still in the queue
    int bComplete;                     // every texel was queued
};

struct PendingMesh {
    tqMesh* pMesh;
    int iQueued;
    // Needed beside iQueued because a batch can be flushed in the middle of a mesh: iQueued is
    // then 0 although later vertices have not been queued yet.
    int bComplete;
};

struct Segment {
    // A copy is required because the world's list is refilled for the next surface or element
    // while views of this one still wait in the queue.
    std::vector<tqElementGroup*> groups;  // null-terminated copy of the groups in range
    // Index into the queue's views of the first one drawn with these groups; the segment ends
    // where the next one starts, or at the last view.
    int iFirst;
};

struct SampleQueue {
    std::vector<tqSampleView> views;
    std::vector<int> tiles;                // where each view is drawn
    std::vector<unsigned char*> dests;     // a texel of a block, or a vertex's four bytes
    std::vector<PendingSurface*> surfaceOf;  // the owner of each view: a surface ...
    std::vector<PendingMesh*> meshOf;        // ... or a mesh
    std::vector<Segment> segments;
    std::vector<std::unique_ptr<PendingSurface>> surfaces;
    std::vector<std::unique_ptr<PendingMesh>> meshes;
    std::vector<unsigned char> results;
    // The batch drawn and not yet read back, as above.
    std::vector<int> sentTiles;
    std::vector<unsigned char*> sentDests;
    std::vector<PendingSurface*> sentSurfaceOf;
    std::vector<PendingMesh*> sentMeshOf;
    // Raised whenever the groups in range are rebuilt; Queue compares it with iSegmentVersion to
    // decide whether the next view needs a new segment.
    int iGroupsVersion = 0;
    int iSegmentVersion = -1;
    int iCapacity = 1;
    int bUseVbo = 0;
    // Every sample's number in the order of a whole run: surfaces, then smooth meshes.
    std::vector<long long> surfaceBase;  // by surface index
    std::vector<long long> meshBase;     // by mesh number
    // The number of the sample queued last. It is kept across a flush, but Queue looks at it only
    // while views are waiting.
    long long iLastOrdinal = -1;
};

// Points at a local of tqWorld_LightWorld during a run and is null otherwise, which is how the
// surface and mesh steps refuse to work outside one.
SampleQueue* s_pQueue = nullptr;

void UploadBlock(tqSurface* s, const unsigned char* pBlock) {
    const int W = s->usLmWidth, H = s->usLmHeight;
    tqLightmap* m = s->pLightmap;
    std::vector<unsigned char> white;
    if (s->bFullLight || !pBlock) {
        // White into a page that still shows the blank texture changes nothing it shows or saves.
        if (m && !m->pTexture) {
            m->bHasLight = 1;
            s->bLit = 1;
            return;
        }
        white.assign((size_t)W * H, 255);
        pBlock = white.data();
    }
    tqTexture* pTexture = m ? tqWorld_GetLightmapTexture(m) : nullptr;
    if (pTexture) {
        tqRender_UploadLightmapBlock(pTexture->hTextureGL, s->iLmX, s->iLmY, W, H, pBlock);
        m->bHasLight = 1;
    }
    s->bLit = 1;
}

// Surfaces and meshes whose samples are all read back go into use; with bDrop, the ones that
// will never be complete (a stop) are forgotten, their light not put anywhere.
void FinishPending(SampleQueue* q, int bDrop = 0) {
    // k is the write position for the entries that stay, and never passes the read position.
    // Entries that are finished or dropped are overwritten or cut off by the resize, which frees
    // them together with their blocks; any pointer to such an entry is dead after this call.
    size_t k = 0;
    for (auto& p : q->surfaces) {
        if (p->iQueued == 0 && p->bComplete) UploadBlock(p->pSurface, p->block.data());
        else if (!(bDrop && p->iQueued == 0)) q->surfaces[k++] = std::move(p);
    }
    q->surfaces.resize(k);
    k = 0;
    for (auto& m : q->meshes) {
        if (m->iQueued == 0 && m->bComplete) m->pMesh->bHasVertexLight = 1;
        else if (!(bDrop && m->iQueued == 0)) q->meshes[k++] = std::move(m);
    }
    q->meshes.resize(k);
}

// Reads back the batch sent last and puts its results where they belong.
void Collect(SampleQueue* q) {
    const int n = (int)q->sentTiles.size();
    if (n == 0) return;
    q->results.assign((size_t)n, 255);
    tqRender_ReadSampleViews(q->sentTiles.data(), n, q->results.data());
    for (int i = 0; i < n; i++) {
        const unsigned char a = q->results[(size_t)i];
        unsigned char* d = q->sentDests[(size_t)i];
        if (q->sentSurfaceOf[(size_t)i]) {
            *d = a;
            q->sentSurfaceOf[(size_t)i]->iQueued--;
        } else {
            d[0] = d[1] = d[2] = a;
            d[3] = 255;
            q->sentMeshOf[(size_t)i]->iQueued--;
        }
    }
    q->sentTiles.clear();
    q->sentDests.clear();
    q->sentSurfaceOf.clear();
    q->sentMeshOf.clear();
}

// Hands the queued views to the driver; the next Collect reads them back.
void Send(SampleQueue* q) {
    const int n = (int)q->views.size();
    if (n == 0) return;
    tqElementGroup** ppSaved = pWorld->ppElementGroupsInRange;
    for (size_t i = 0; i < q->segments.size(); i++) {
        const int iFirst = q->segments[i].iFirst;
        const int iEnd = i + 1 < q->segments.size() ? q->segments[i + 1].iFirst : n;
        pWorld->ppElementGroupsInRange = q->segments[i].groups.data();
        tqRender_DrawSampleViews(&q->views[(size_t)iFirst], &q->tiles[(size_t)iFirst], iEnd - iFirst,
                                 pWorld->fOcclusionRange, q->bUseVbo);
    }
    pWorld->ppElementGroupsInRange = ppSaved;
    q->sentTiles.swap(q->tiles);
    q->sentDests.swap(q->dests);
    q->sentSurfaceOf.swap(q->surfaceOf);
    q->sentMeshOf.swap(q->meshOf);
    q->views.clear();
    q->tiles.clear();
    q->dests.clear();
    q->surfaceOf.clear();
    q->meshOf.clear();
    q->segments.clear();
    q->iSegmentVersion = -1;
}

// Draws and reads back every queued view, puts the results where they belong and finishes
// the surfaces and meshes whose samples are all in.
void Flush(SampleQueue* q, int bDrop = 0) {
    Collect(q);
    Send(q);
    Collect(q);
    FinishPending(q, bDrop);
}

// A batch that is full or must end: with batches its read-back waits for the next one, so the
// driver draws it while the next batch's samples are placed (the views of one batch go to the
// frame buffer only after the last one's are read, and to the same tiles: the same bytes).
void EndBatch(SampleQueue* q) {
    if (q->iCapacity <= 1) {
        Flush(q);
        return;
    }
    Collect(q);
    Send(q);
    FinishPending(q);
}

// A sample's tile is its number in a whole run modulo the batch: the same view lands on the
// same pixels in a whole run, a share of one, a resumed one or another process, so that all of
// them give the same bytes. A batch ends early where a tile would come round again.
void Queue(SampleQueue* q, long long iOrdinal, const float* vPos, const float* vDir, const float* vUp,
           unsigned char* pDest, PendingSurface* pSurface, PendingMesh* pMesh) {
    const int iTile = (int)(iOrdinal % q->iCapacity);
    if (!q->views.empty() && (iOrdinal <= q->iLastOrdinal || iTile <= q->tiles.back() ||
                              iOrdinal - q->iLastOrdinal >= q->iCapacity)) {
        EndBatch(q);
    }
    q->iLastOrdinal = iOrdinal;
    if (q->iSegmentVersion != q->iGroupsVersion || q->segments.empty()) {
        Segment seg;
        for (tqElementGroup** pp = pWorld->ppElementGroupsInRange; pp && *pp; pp++) seg.groups.push_back(*pp);
        seg.groups.push_back(nullptr);
        seg.iFirst = (int)q->views.size();
        q->segments.push_back(std::move(seg));
        q->iSegmentVersion = q->iGroupsVersion;
    }
    tqSampleView v;
    for (int i = 0; i < 3; i++) v.vPos[i] = vPos[i], v.vDir[i] = vDir[i], v.vUp[i] = vUp[i];
    q->views.push_back(v);
    q->tiles.push_back(iTile);
    q->dests.push_back(pDest);
    q->surfaceOf.push_back(pSurface);
    q->meshOf.push_back(pMesh);
    if (pSurface) pSurface->iQueued++;
    else pMesh->iQueued++;
    if (iTile == q->iCapacity - 1) EndBatch(q);
}

// ---- Counting and progress. ----

void RefreshRule() {
    // The display is refreshed about every 2000 counted samples. The count restarts at 0 without a
    // remainder, so a lit surface that adds 5000 at once causes one refresh, not two.
    if (s_progress.iProgressCount >= 2000) s_progress.iProgressCount = 0;
    if (s_progress.iProgressCount == 0) tqWorld_RefreshProgress();
}

void Count(int n) {
    s_progress.iTexelsDone += n;
    s_progress.iProgressCount += n;
    s_progress.fSamplesCounted += (float)n;
}

int AskAbort() {
    // The answer is kept in bStopRequested, which ends the surface loop of tqWorld_LightWorld and
    // keeps the mesh pass from starting; it stays set until a new run or a count clears it.
    if (pWorld->pfnAbort && pWorld->pfnAbort()) {
        s_progress.bStopRequested = 1;
        return 1;
    }
    return 0;
}

int SurfaceSamples(const tqSurface* s) { return s->bFullLight ? 0 : s->usLmWidth * s->usLmHeight; }

// This run's share of the work (lighting/light_shares.cpp).
int RowInShare(int i, int y) { return tqLight_RowInCurrentShard(i, y); }
int SurfaceSamplesInShare(int i) { return tqLight_SurfaceSamplesInShard(i); }

int Totals(int bOnlyVisible) {
    long long iTotal = 0;
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        if (bOnlyVisible && !pWorld->piSurfacesVisible[i]) continue;
        // A visible surface may hold only some rows of this share, so its rows are counted one by
        // one; the full count is for the whole model and ignores shares.
        iTotal += bOnlyVisible ? SurfaceSamplesInShare(i) : SurfaceSamples(pWorld->ppSurfaces[i]);
    }
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        const tqMesh* m = *pp;
        if (!m->bVertexLit) continue;
        // There is no share test for meshes here because tqWorld_LightWorld has already cleared
        // the flags of other shares' meshes before it asks for the visible total.
        if (bOnlyVisible && pWorld->piMeshesVisible && !pWorld->piMeshesVisible[m->iMesh]) continue;
        iTotal += m->nVerts;
    }
    // The sum is made in 64 bits and held at the largest int, so a huge model cannot turn the
    // total negative.
    return iTotal > 0x7fffffff ? 0x7fffffff : (int)iTotal;
}

}  // namespace

// ---- Settings and callbacks. ----

void tqWorld_SetRedrawCallback(tqLightRedrawFunc pfnRedraw) {
    if (pWorld) pWorld->pfnRedraw = pfnRedraw;
}

void tqWorld_SetAbortCallback(tqLightAbortFunc pfnAbort) {
    if (pWorld) pWorld->pfnAbort = pfnAbort;
}

void tqWorld_SetLightBatching(int bBatched) { s_bBatched = bBatched ? 1 : 0; }

const tqLightProgress* tqWorld_GetLightProgress() { return &s_progress; }

// ---- Accounting and progress. ----

void tqLight_FormatProgress(tqLightProgress* p) {
    const double fDone = p->iTexelsTotal > 0 ? (double)p->iTexelsDone / p->iTexelsTotal * 100.0 : 0.0;
    snprintf(p->szProgressText, sizeof(p->szProgressText), "%.1f %%", fDone);
    tqCore_GroupDigits(p->iTexelsTotal, p->szTotalText);
    tqCore_GroupDigits(p->iTexelsDone, p->szDoneText);
    snprintf(p->szSpeedText, sizeof(p->szSpeedText), "%.0f", (double)p->fRate);
    // The remaining samples at the average rate of the run so far. A value of 5400 is shown as 1.5
    // with string 215; exactly 3600 still falls into the next branch and shows 60.0 with string
    // 216. Without a rate it is 0.
    const double r = p->fRate > 0.0f ? (double)(p->iTexelsTotal - p->iTexelsDone) / p->fRate : 0.0;
    // Below 1000 counted samples the speed written above is replaced as well, because an average
    // over so few says little.
    if (p->fSamplesCounted < 1000.0f) {
        SetText(p->szSpeedText, sizeof(p->szSpeedText), 214);
        SetText(p->szTimeLeftText, sizeof(p->szTimeLeftText), 214);
    } else if (r > 3600.0) {
        snprintf(p->szTimeLeftText, sizeof(p->szTimeLeftText), "%.1f %s", r / 3600.0, tqStrings_Get(215));
    } else if (r > 60.0) {
        snprintf(p->szTimeLeftText, sizeof(p->szTimeLeftText), "%.1f %s", r / 60.0, tqStrings_Get(216));
    } else {
        snprintf(p->szTimeLeftText, sizeof(p->szTimeLeftText), "%.0f %s", r, tqStrings_Get(217));
    }
}

void tqWorld_RefreshProgress() {
    if (!pWorld) return;
    s_progress.fElapsed = tqTimer_ReadWatch();
    s_progress.fRate = s_progress.fElapsed > 0.0f ? s_progress.fSamplesCounted / s_progress.fElapsed : 0.0f;
    SetStatus(213);
    tqLight_FormatProgress(&s_progress);
    if (pWorld->pfnRedraw) {
        // A refresh can come in the middle of queuing, so the sampler has to let go of the drawing
        // state for the callback and take it back afterwards. The refreshes of tqWorld_LightWorld
        // all lie between begin and end of sampling for this reason.
        tqRender_SuspendSampling();
        pWorld->pfnRedraw();
        tqRender_ResumeSampling();
    }
}

int tqWorld_CountLight() {
    if (!pWorld) return 1;
    s_progress.iTexelsTotal = Totals(0);
    // Clears the stop flag too; tqWorld_LightWorld keeps a copy and restores it after calling
    // this.
    s_progress.iTexelsDone = s_progress.iProgressCount = s_progress.bStopRequested = 0;
    s_progress.fSamplesCounted = s_progress.fElapsed = s_progress.fRate = 0.0f;
    long long iDone = 0;
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        // Uses the same sample count as the total, so done and total meet exactly when everything
        // is lit. Full light adds nothing to either.
        if (s->bLit) iDone += SurfaceSamples(s);
    }
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        if ((*pp)->bVertexLit && (*pp)->bHasVertexLight) iDone += (*pp)->nVerts;
    }
    s_progress.iTexelsDone = s_progress.iProgressCount = (int)iDone;
    SetStatus(tqWorld_IsLightComplete() ? 219 : 161);
    tqLight_FormatProgress(&s_progress);
    // No run is being timed, so the texts that the formatting has just filled are emptied again.
    s_progress.szSpeedText[0] = 0;
    s_progress.szTimeLeftText[0] = 0;
    return 1;
}

// A model without any samples is not reported as complete, because 0 of 0 is excluded.
int tqWorld_IsLightComplete() { return s_progress.iTexelsTotal > 0 && s_progress.iTexelsDone == s_progress.iTexelsTotal; }

// ---- Identifier passes. ----

void tqWorld_MarkVisibleSurfaces(const tqCamera* pCamera) {
    if (!pWorld || !pWorld->piSurfacesVisible) return;
    // Cleared before the image is read, so a failed read (null) leaves nothing visible rather than
    // the marks of an earlier camera.
    for (int i = 0; i < pWorld->iNumSurfaces; i++) pWorld->piSurfacesVisible[i] = 0;
    int W = 0, H = 0;
    const unsigned int* p = tqRender_ReadIdImage(TQ_ID_SURFACES, pCamera, pWorld->bUseVbo, &W, &H, nullptr);
    for (int i = 0; p && i < W * H; i++) {
        // The image holds surface index + 1, with 0 where no surface was drawn: value 1 marks
        // surface 0. Values above the surface count are ignored, which keeps the write inside the
        // array.
        if (p[i] > 0 && p[i] <= (unsigned int)pWorld->iNumSurfaces) pWorld->piSurfacesVisible[p[i] - 1] = 1;
    }
}

void tqWorld_MarkVisibleMeshes(const tqCamera* pCamera) {
    if (!pWorld || !pWorld->piMeshesVisible) return;
    for (int i = 0; i < pWorld->nMeshes; i++) pWorld->piMeshesVisible[i] = 0;
    int W = 0, H = 0;
    const unsigned int* p = tqRender_ReadIdImage(TQ_ID_SMOOTH_MESHES, pCamera, pWorld->bUseVbo, &W, &H, nullptr);
    for (int i = 0; p && i < W * H; i++) {
        // The same numbering as for surfaces, here with the mesh number: value 3 marks mesh 2.
        if (p[i] > 0 && p[i] <= (unsigned int)pWorld->nMeshes) pWorld->piMeshesVisible[p[i] - 1] = 1;
    }
}

void tqWorld_PickCentre(const tqCamera* pCamera, int bUseVbo) {
    if (!pWorld) return;
    // Cleared first, so a centre without an element, or no loaded model, ends with none tracked
    // and -1 in the debug text.
    pWorld->pTrackedElement = nullptr;
    int W = 0, H = 0;
    unsigned int v = 0;
    if (tqWorld_IsLoaded()) tqRender_ReadIdImage(TQ_ID_ELEMENTS, pCamera, bUseVbo, &W, &H, &v);
    if (v > 0 && v <= (unsigned int)pWorld->nElements) pWorld->pTrackedElement = &pWorld->pElements[v - 1];
    snprintf(s_progress.szSampleDebug, sizeof(s_progress.szSampleDebug), "Tracked element %d",
             pWorld->pTrackedElement ? pWorld->pTrackedElement->iElement : -1);
}

void tqWorld_SelectTrackedElement() {
    if (pWorld && pWorld->pTrackedElement) pWorld->pSelectedElement = pWorld->pTrackedElement;
}

// ---- Surfaces. ----

int tqWorld_PrepareSurface(int i) {
    if (!pWorld || i < 0 || i >= pWorld->iNumSurfaces) return 0;
    pWorld->iCurrentSurface = i;
    const tqSurface* s = pWorld->ppSurfaces[i];
    const float fRange = pWorld->fOcclusionRange;
    float vCentre[3], vHalf[3];
    tqWorld_GetSurfaceRangeBox(s, fRange, vCentre, vHalf);
    float afPlanes[6][4];
    tqWorld_GetSurfaceRangePlanes(s, fRange, fRange, afPlanes);
    int n = 0;
    ForGroupsNear(vCentre, vHalf, [&](tqElementGroup* g) {
        if (BoxInside(g->vCenter, g->vHalf, afPlanes) && n < pWorld->nElementGroups) pWorld->ppElementGroupsInRange[n++] = g;
    });
    pWorld->ppElementGroupsInRange[n] = nullptr;
    if (s_pQueue) s_pQueue->iGroupsVersion++;

    float afNear[6][4];
    tqWorld_GetSurfaceRangePlanes(s, 0.0f, 0.1f, afNear);
    int k = 0;
    for (int g = 0; g < n; g++) {
        const tqElementGroup* pGroup = pWorld->ppElementGroupsInRange[g];
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[r].pSurfaceArray2;
            if (!a) continue;
            // With a tree, only the surfaces of nodes that reach the volume, in array order.
            std::vector<int>& found = s_trees.found;
            found.clear();
            const int bTree = s_trees.bActive && a->iNumSurfaces > kSurfaceLeaf;
            if (bTree) {
                const SurfaceTree& t = TreeOf(a);
                int aiStack[64];
                int nStack = 0;
                aiStack[nStack++] = 0;
                while (nStack > 0) {
                    const SurfaceNode& node = t.nodes[(size_t)aiStack[--nStack]];
                    if (!BoxInside(node.vCentre, node.vHalf, afNear)) continue;
                    if (node.iLeft < 0 || nStack + 2 > 64) {
                        found.insert(found.end(), t.order.begin() + node.iFirst, t.order.begin() + node.iEnd);
                    } else {
                        aiStack[nStack++] = node.iRight;
                        aiStack[nStack++] = node.iLeft;
                    }
                }
                std::sort(found.begin(), found.end());
            }
            const int nCandidates = bTree ? (int)found.size() : a->iNumSurfaces;
            for (int c = 0; c < nCandidates; c++) {
                tqSurface* o = &a->pSurfaces2[bTree ? found[(size_t)c] : c];
                if (!BoxInside(o->vCentre, o->vHalfSize, afNear)) continue;
                if (std::fabs(Dot(o->fPlane, s->fPlane)) > 0.6f) continue;
                const tqMesh* m = o->pMesh;
                int bFront = 0;
                for (int v = 0; v < o->usNumIndices && !bFront && m && o->usFirstIndex + v < m->nIndices; v++) {
                    if (Dot(s->fPlane, Position(m, o->usFirstIndex + v)) + s->fPlane[3] >= 0.0f) bFront = 1;
                }
                if (bFront && k < pWorld->iNumSurfaces) pWorld->ppSurfacesInRange[k++] = o;
            }
        }
    }
    pWorld->ppSurfacesInRange[k] = nullptr;
    return 1;
}

void tqWorld_PlaceSample() {
    const tqSurface* s = pWorld->ppSurfaces[pWorld->iCurrentSurface];
    const float* N = s->fPlane;
    const float* U = s->fPlaneU;
    const float* V = s->fPlaneV;
    const float du = s->fDistU / s->usLmWidth, dv = s->fDistV / s->usLmHeight;
    const float x = s_progress.usSampleX + 0.5f, y = s_progress.usSampleY + 0.5f;
    float* P = s_progress.vSamplePos;
    for (int a = 0; a < 3; a++) P[a] = s->vOrigin[a] + U[a] * du * x + V[a] * dv * y + N[a] * 0.001f;

    const float t = (du + dv) * 0.5f;
    const tqMesh* m = s->pMesh;
    int iHit = -1;
    for (int i = 0; i + 2 < s->usNumIndices && iHit < 0; i += 3) {
        const int iBase = s->usFirstIndex + i;
        if (iBase + 2 >= m->nIndices) break;
        const float* A = Position(m, iBase);
        const float* B = Position(m, iBase + 1);
        const float* C = Position(m, iBase + 2);
        // Moeller-Trumbore along -N; only whether the ray crosses the triangle matters.
        const float d[3] = {-N[0], -N[1], -N[2]};
        float e1[3], e2[3], pv[3], tv[3], qv[3];
        for (int a = 0; a < 3; a++) e1[a] = B[a] - A[a], e2[a] = C[a] - A[a];
        Cross(d, e2, pv);
        const float det = Dot(e1, pv);
        if (det > -0.00001f && det < 0.00001f) continue;
        const float inv = 1.0f / det;
        for (int a = 0; a < 3; a++) tv[a] = P[a] - A[a];
        const float u = Dot(tv, pv) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        Cross(tv, e1, qv);
        const float v = Dot(d, qv) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        iHit = i / 3;
    }
    int bMoved = 0;
    if (iHit >= 0) {
        float fBest = t < 4600.0f ? t : 4600.0f;
        float vBest[3] = {0, 0, 0};
        const float* pBestNormal = nullptr;
        // What lies farther than the best so far cannot replace it: a surface or triangle whose
        // box is that far (with room for rounding) is passed over without the exact search.
        const float fSlack = 1.0e-3f + 1.0e-5f * (std::fabs(P[0]) + std::fabs(P[1]) + std::fabs(P[2]));
        for (tqSurface** pp = pWorld->ppSurfacesInRange; pp && *pp; pp++) {
            const tqSurface* o = *pp;
            if (o == s) continue;
            if (BoxDistanceSquared(P, o->vCentre, o->vHalfSize) >= (fBest + fSlack) * (fBest + fSlack)) continue;
            const tqMesh* om = o->pMesh;
            for (int i = 0; i + 2 < o->usNumIndices && o->usFirstIndex + i + 2 < om->nIndices; i += 3) {
                float c[3];
                const int iBase = o->usFirstIndex + i;
                const float* A = Position(om, iBase);
                const float* B = Position(om, iBase + 1);
                const float* C = Position(om, iBase + 2);
                float fFar = 0.0f;
                for (int a = 0; a < 3; a++) {
                    const float e = std::max(std::min(A[a], std::min(B[a], C[a])) - P[a],
                                             P[a] - std::max(A[a], std::max(B[a], C[a])));
                    if (e > 0.0f) fFar += e * e;
                }
                if (fFar >= (fBest + fSlack) * (fBest + fSlack)) continue;
                if (!tqCore_ClosestPointOnTriangle(A, B, C, P, c, t, nullptr)) continue;
                const float dd[3] = {c[0] - P[0], c[1] - P[1], c[2] - P[2]};
                const float fDist = std::sqrt(Dot(dd, dd));
                if (fDist < fBest) {
                    fBest = fDist;
                    for (int a = 0; a < 3; a++) vBest[a] = c[a];
                    pBestNormal = o->fPlane;
                }
            }
        }
        if (pBestNormal) {
            for (int a = 0; a < 3; a++) P[a] = vBest[a] + t * pBestNormal[a];
            const float fOff = Dot(N, P) + N[3];
            for (int a = 0; a < 3; a++) P[a] += -N[a] * fOff + N[a] * 0.004f;
            bMoved = 1;
        }
    }
    snprintf(s_progress.szSampleDebug, sizeof(s_progress.szSampleDebug), "Sample in tri %d Was adjusted %d", iHit,
             bMoved);
}

// Returns 0 for a stop or a missing precondition, and 1 otherwise, including for a surface that is
// not visible. A 1 does not mean that the light is in the lightmap yet, because samples may still
// wait in the queue.
int tqWorld_LightSurface() {
    // Only inside tqWorld_LightWorld, which holds the sampler state and the queue.
    if (!pWorld || !s_pQueue || pWorld->iCurrentSurface < 0 || pWorld->iCurrentSurface >= pWorld->iNumSurfaces) return 0;
    tqSurface* s = pWorld->ppSurfaces[pWorld->iCurrentSurface];
    // The flags were set by position in ppSurfaces, so this relies on iIndex being that position.
    const int bVisible = pWorld->piSurfacesVisible[s->iIndex];
    const int W = s->usLmWidth, H = s->usLmHeight;
    if (!s->bFullLight && bVisible) {
        if (s->bLit) {
            // Light that is already there is kept, but its samples are counted because they are
            // part of the total; this is how a stopped run is resumed.
            Count(SurfaceSamplesInShare(s->iIndex));
            RefreshRule();
            if (AskAbort()) return 0;
        } else {
            SampleQueue* q = s_pQueue;
            q->surfaces.push_back(std::make_unique<PendingSurface>());
            PendingSurface* pPending = q->surfaces.back().get();
            pPending->pSurface = s;
            // The block gets its full size before the first sample is queued and must not be
            // resized afterwards, since the queue holds pointers to its texels.
            pPending->block.assign((size_t)W * H, 255);
            pPending->iQueued = 0;
            pPending->bComplete = 0;
            const float vUp[3] = {s->fPlaneV[0], s->fPlaneV[1], s->fPlaneV[2]};
            for (int y = 0; y < H; y++) {
                // Another share's rows stay white here; the merge takes them from that share.
                if (!RowInShare(s->iIndex, y)) continue;
                for (int x = 0; x < W; x++) {
                    s_progress.usSampleX = (unsigned short)x;
                    s_progress.usSampleY = (unsigned short)y;
                    RefreshRule();
                    tqWorld_PlaceSample();
                    // With a base of 1000 and a width of 16, texel (3, 2) has number 1000 + 2 * 16
                    // + 3 = 1035. Rows skipped for another share keep their numbers, so the tiles
                    // of the remaining rows do not shift.
                    Queue(q, q->surfaceBase[(size_t)s->iIndex] + (long long)y * W + x, s_progress.vSamplePos, s->fPlane,
                          vUp, &pPending->block[(size_t)y * W + x], pPending, nullptr);
                    // Counted when queued, so the progress can run ahead of the drawing by up to
                    // one batch.
                    Count(1);
                    if (AskAbort()) {
                        // What was queued is still read back for the surfaces before this one,
                        // which is dropped unlit.
                        Flush(q, 1);
                        // The flush has freed this surface's entry, so pPending must not be used
                        // from here on. Its bLit is still 0, and a later run computes it from the
                        // start.
                        return 0;
                    }
                }
            }
            // Set only after the last texel. That texel may have filled the batch, in which case
            // its results are back already and the call below uploads the block at once; otherwise
            // a later flush does.
            pPending->bComplete = 1;
            FinishPending(q);
            return 1;
        }
    }
    // Reached by a visible full-light surface, which needs no samples: a null block uploads white.
    if (!s->bLit && bVisible) UploadBlock(s, nullptr);
    return 1;
}

int tqWorld_LightSmoothMeshes() {
    if (!pWorld || pWorld->nMeshes <= 0 || !pWorld->piMeshesVisible || !s_pQueue) return 0;
    SampleQueue* q = s_pQueue;
    pWorld->iVisFrame = 0;
    for (int e = 0; e < pWorld->nElements; e++) {
        tqElement* pElement = &pWorld->pElements[e];
        int bAny = 0;
        for (int k = 0; k < pElement->nMeshes; k++) {
            const tqMesh* m = &pElement->pMeshes[k];
            if (m->bVertexLit && pWorld->piMeshesVisible[m->iMesh]) bAny = 1;
        }
        if (!bAny) continue;
        // Large enough for the occlusion range around any point within the element's radius, so
        // one query serves all meshes of the element.
        const float h = pElement->fRadius + pWorld->fOcclusionRange;
        const float vHalf[3] = {h, h, h};
        int n = 0;
        ForGroupsNear(pElement->vCenter, vHalf, [&](tqElementGroup* g) {
            if (n < pWorld->nElementGroups) pWorld->ppElementGroupsInRange[n++] = g;
        });
        pWorld->ppElementGroupsInRange[n] = nullptr;
        q->iGroupsVersion++;
        for (int k = 0; k < pElement->nMeshes; k++) {
            tqMesh* m = &pElement->pMeshes[k];
            // Light is written straight into pucVertexLight, so a mesh without that array cannot
            // be sampled.
            if (!m->bVertexLit || !pWorld->piMeshesVisible[m->iMesh] || !m->pucVertexLight) continue;
            if (m->bHasVertexLight) {
                Count(m->nVerts);
                RefreshRule();
                if (AskAbort()) {
                    Flush(q, 1);
                    return 0;
                }
                continue;
            }
            s_progress.iCurrentSmoothMesh = m->iMesh;
            q->meshes.push_back(std::make_unique<PendingMesh>());
            PendingMesh* pPending = q->meshes.back().get();
            pPending->pMesh = m;
            pPending->iQueued = 0;
            pPending->bComplete = 0;
            for (int v = 0; v < m->nVerts; v++) {
                RefreshRule();
                const tqVertex* pv = &m->pVerts[v];
                for (int a = 0; a < 3; a++) {
                    s_progress.vSamplePos[a] = pv->vPos[a];
                    s_progress.vSampleNormal[a] = pv->vNormal[a];
                }
                float vUp[3];
                Perpendicular(s_progress.vSampleNormal, vUp);
                // Unlike a surface's block, these bytes belong to the mesh itself. After a stop
                // some of them may already hold new values, but bHasVertexLight stays 0, so the
                // mesh is still treated as unlit.
                Queue(q, q->meshBase[(size_t)m->iMesh] + v, s_progress.vSamplePos, s_progress.vSampleNormal, vUp,
                      m->pucVertexLight + (size_t)v * 4, nullptr, pPending);
                Count(1);
                if (AskAbort()) {
                    Flush(q, 1);
                    return 0;
                }
            }
            // As with a surface, a batch may have ended on the very last vertex, so the mesh is
            // finished here if nothing of it is waiting.
            pPending->bComplete = 1;
            FinishPending(q);
        }
    }
    // The last batch is rarely full, and its meshes become usable only once it is read back.
    Flush(q);
    return 1;
}

// ---- The whole computation. ----

namespace {

// The groups a view from any sample of a share can reach (a view draws the groups within 1.9
// ranges of its point; a sample lies on its surface or mesh, moved off it by less than one
// more range), for the batched path's scene buffer. A share sees part of the model; a whole
// run sees it all and asks for no limit.
void LimitSampleGroups() {
    if (tqLight_ShardCount() <= 1 || !pWorld->pElementGroupTree || !pWorld->ppElementGroupItemsFromTree ||
        pWorld->nElementGroups <= 0) {
        tqRender_LimitSampleGroups(nullptr, 0);
        return;
    }
    std::vector<unsigned char> wanted((size_t)pWorld->nElementGroups, 0);
    const float fReach = 2.9f * pWorld->fOcclusionRange + 0.01f;
    auto Mark = [&](const float* vCentre, const float* vHalf) {
        const float h[3] = {vHalf[0] + fReach, vHalf[1] + fReach, vHalf[2] + fReach};
        tqTree_Query(pWorld->pElementGroupTree, vCentre, h, pWorld->ppElementGroupItemsFromTree);
        for (void** pp = pWorld->ppElementGroupItemsFromTree; *pp; pp++) {
            const long long g = (const tqElementGroup*)*pp - pWorld->pElementGroups;
            if (g >= 0 && g < pWorld->nElementGroups) wanted[(size_t)g] = 1;
        }
    };
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* t = pWorld->ppSurfaces[i];
        if (pWorld->piSurfacesVisible[i] && !t->bFullLight && !t->bLit) Mark(t->vCentre, t->vHalfSize);
    }
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        const tqMesh* m = *pp;
        if (m->bVertexLit && !m->bHasVertexLight && m->iMesh >= 0 && m->iMesh < pWorld->nMeshes &&
            (!pWorld->piMeshesVisible || pWorld->piMeshesVisible[m->iMesh])) {
            Mark(m->vCenter, m->vHalf);
        }
    }
    tqRender_LimitSampleGroups(wanted.data(), (int)wanted.size());
}

}  // namespace

int tqWorld_LightWorld(tqCamera* pCamera, int bViewOnly) {
    const char* const kName = "tqWorld_LightWorld";
    if (!pWorld || !pWorld->bLightInitialized || !tqWorld_IsLoaded()) {
        tqCore_LogError(kName, "Light is not initialized\n");
        return 0;
    }
    s_progress.iTexelsTotal = s_progress.iTexelsDone = s_progress.iProgressCount = s_progress.bStopRequested = 0;
    s_progress.fSamplesCounted = s_progress.fElapsed = s_progress.fRate = 0.0f;
    s_progress.iCurrentSmoothMesh = -1;
    if (bViewOnly && pCamera) {
        tqCamera_UpdateMatrices(pCamera, 1);
        tqWorld_MarkVisibleSurfaces(pCamera);
        tqWorld_MarkVisibleMeshes(pCamera);
    } else {
        for (int i = 0; i < pWorld->iNumSurfaces; i++) pWorld->piSurfacesVisible[i] = 1;
        for (int i = 0; i < pWorld->nMeshes && pWorld->piMeshesVisible; i++) pWorld->piMeshesVisible[i] = 1;
    }
    if (tqLight_ShardCount() > 1) {
        // Another share's work is left alone, as if it were out of view.
        for (int i = 0; i < pWorld->iNumSurfaces; i++) {
            if (!tqLight_SurfaceInShard(i)) pWorld->piSurfacesVisible[i] = 0;
        }
        for (int i = 0; i < pWorld->nMeshes && pWorld->piMeshesVisible; i++) {
            if (!tqLight_MeshInShard(i)) pWorld->piMeshesVisible[i] = 0;
        }
    }
    s_progress.iTexelsTotal = Totals(1);

    const int n = pWorld->bSamplerHi ? 64 : 16;
    LimitSampleGroups();
    if (!tqRender_BeginSampling(n, s_bBatched)) {
        tqRender_LimitSampleGroups(nullptr, 0);
        tqCore_LogError(kName, "!tqRender_BeginSampling\n");
        return 0;
    }
    SampleQueue queue;
    queue.iCapacity = tqRender_GetSampleCapacity();
    queue.bUseVbo = pWorld->bUseVbo;
    long long iOrdinal = 0;
    queue.surfaceBase.resize((size_t)pWorld->iNumSurfaces);
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        queue.surfaceBase[(size_t)i] = iOrdinal;
        iOrdinal += SurfaceSamples(pWorld->ppSurfaces[i]);
    }
    queue.meshBase.assign((size_t)(pWorld->nMeshes > 0 ? pWorld->nMeshes : 0), 0);
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        if ((*pp)->iMesh < 0 || (*pp)->iMesh >= pWorld->nMeshes) continue;
        queue.meshBase[(size_t)(*pp)->iMesh] = iOrdinal;
        if ((*pp)->bVertexLit) iOrdinal += (*pp)->nVerts;
    }
    s_pQueue = &queue;
    s_trees.trees.clear();
    s_trees.bActive = 1;

    SetStatus(213);
    SetText(s_progress.szSpeedText, sizeof(s_progress.szSpeedText), 214);
    SetText(s_progress.szTimeLeftText, sizeof(s_progress.szTimeLeftText), 214);
    tqTimer_StartWatch();
    tqWorld_RefreshProgress();
    tqCore_Log(kName, "Lighting surfaces\n");
    for (int i = 0; !s_progress.bStopRequested && i < pWorld->iNumSurfaces; i++) {
        // A surface that takes no sample here (another share's, out of view, lit or at full
        // light) needs no neighbours.
        const tqSurface* s = pWorld->ppSurfaces[i];
        if (pWorld->piSurfacesVisible[i] && !s->bFullLight && !s->bLit) {
            if (!tqWorld_PrepareSurface(i)) break;
        } else {
            pWorld->iCurrentSurface = i;
        }
        if (!tqWorld_LightSurface()) break;
    }
    if (!s_progress.bStopRequested) {
        Flush(&queue);
        tqCore_Log(kName, "Lighting smooth meshes\n");
        tqWorld_LightSmoothMeshes();
    }
    Flush(&queue);
    s_pQueue = nullptr;
    s_trees.bActive = 0;
    std::unordered_map<const tqSurfaceArray*, SurfaceTree>().swap(s_trees.trees);
    tqWorld_RefreshProgress();
    SetStatus(s_progress.bStopRequested ? 218 : 219);
    tqRender_EndSampling();
    tqRender_LimitSampleGroups(nullptr, 0);
    pWorld->iCurrentSurface = -1;
    s_progress.iCurrentSmoothMesh = -1;

    const int bStopped = s_progress.bStopRequested;
    if (tqWorld_SaveLight()) {
        if (!tqWorld_LoadLightS(1, nullptr)) {
            tqCore_LogError("tqWorld_LoadLight", "!tqWorld_LoadLightS\n");
        } else if (!tqWorld_LoadLightM(1, nullptr)) {
            tqCore_LogError("tqWorld_LoadLight", "!tqWorld_LoadLightM\n");
        } else {
            tqWorld_CountLight();
            s_progress.bStopRequested = bStopped;
        }
    }
    return 1;
}
