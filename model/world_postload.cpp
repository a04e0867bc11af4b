// Post-load pipeline: turns a freshly read model into a drawable and walkable one, step by
// step in a fixed order, and the camera's per-frame view of the building's bounds.
//
// The order matters: groups before their geometry and before anything kept per group; the
// group tree after the groups' final bounds; the physics tree last, from the meshes. The
// visibility data and both trees are the spatial folder's, reached through the world's steps.
// The physics tree needs only the meshes and the bounds, so it is built on a worker thread
// while this one makes the groups and their geometry (which need the driver), and joined
// where it would have run: its log lines are kept until then, and the result is the same
// whatever the number of threads.
#include <atomic>
#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"
#include "platform/threads.h"
#include "resources/geometry.h"

namespace {
const char* const kName = "tqWorld_PostLoadProcess";

void FinishBounds(const float* vMin, const float* vMax, float* vCenter, float* vHalf, float* pfRadius,
                  float* pfRadiusSq) {
    float vDiag[3];
    for (int i = 0; i < 3; i++) {
        vCenter[i] = (vMin[i] + vMax[i]) * 0.5f;
        vHalf[i] = (vMax[i] - vMin[i]) * 0.5f;
        vDiag[i] = vMax[i] - vMin[i];
    }
    *pfRadius = 0.5f * sqrtf(vDiag[0] * vDiag[0] + vDiag[1] * vDiag[1] + vDiag[2] * vDiag[2]);
    *pfRadiusSq = *pfRadius * *pfRadius;
}

// The camera's floor is the building's lowest point; its overview looks at the building's
// centre from above at 45 degrees and frames its whole sphere.
void PrepareCamera(tqCamera* c) {
    if (!c) return;
    c->fGroundLevel = pWorld->vWorldCenter[1] - pWorld->vWorldHalf[1];
    c->fOverPitch = -45.0f;
    c->fOverYaw = 45.0f;
    c->fOverRoll = 0.0f;
    tqCamera_DirectionFromAngles(c->fOverPitch, c->fOverYaw, c->vOverDir);
    for (int i = 0; i < 3; i++) {
        c->vOverCenter[i] = pWorld->vWorldCenter[i];
        c->vOverCenter2[i] = pWorld->vWorldCenter[i];
    }
    c->fOverRadius = pWorld->fWorldRadius;
    c->fOverHalfWidth = pWorld->fWorldRadius;
    c->fOverHalfHeight = pWorld->fWorldRadius;
}

int FinalizeBounds(tqCamera* pCamera, int) {
    FinishBounds(pWorld->vWorldMin, pWorld->vWorldMax, pWorld->vWorldCenter, pWorld->vWorldHalf,
                 &pWorld->fWorldRadius, &pWorld->fWorldRadiusSq);
    FinishBounds(pWorld->vStructMin, pWorld->vStructMax, pWorld->vStructCenter, pWorld->vStructHalf,
                 &pWorld->fStructRadius, &pWorld->fStructRadiusSq);
    PrepareCamera(pCamera);
    return 1;
}

int CreateMeshPointers(tqCamera*, int) {
    pWorld->ppMeshes =
        (tqMesh**)tqMem_Alloc(sizeof(tqMesh*) * ((size_t)pWorld->nMeshes + 1), "pWorld->ppMeshes");
    if (!pWorld->ppMeshes) {
        tqCore_LogError(kName, "!malloc : pWorld->ppMeshes\n");
        return 0;
    }
    pWorld->piMeshesVisible =
        (int*)tqMem_Alloc(sizeof(int) * ((size_t)pWorld->nMeshes + 1), "pWorld->piMeshesVisible");
    if (!pWorld->piMeshesVisible) {
        tqCore_LogError(kName, "!malloc : pWorld->piMeshesVisible\n");
        return 0;
    }
    return 1;
}

int CountMaterials(tqCamera*, int) {
    int n = 0;
    for (int i = 0; i < pWorld->nElements; i++) {
        tqElement* e = &pWorld->pElements[i];
        for (int j = 0; j < e->nMeshes; j++) {
            tqMesh* m = &e->pMeshes[j];
            m->pElement = e;
            pWorld->pMaterials[m->iMaterial].nUses++;
            pWorld->ppMeshes[n++] = m;
        }
    }
    return 1;
}

int CreateGroups(tqCamera*, int) { return tqWorld_CreateElementGroups(); }

int CreateGeometry(tqCamera*, int bUseVbo) { return tqWorld_CreateElementGroupGeometry(bUseVbo); }

int CreateVisArrays(tqCamera*, int) { return pWorld->steps.pfnCreateVisibilityArrays(); }

int CreateVisOccluders(tqCamera*, int) { return pWorld->steps.pfnCreateVisibilityOccluders(); }

int CreateQueryBuffers(tqCamera*, int) {
    pWorld->ppElementGroupItemsFromTree = (void**)tqMem_Alloc(
        sizeof(void*) * ((size_t)pWorld->nElementGroups + 1), "ppElementGroupItemsFromTree");
    if (!pWorld->ppElementGroupItemsFromTree) {
        tqCore_LogError(kName, "!malloc : ppElementGroupItemsFromTree\n");
        return 0;
    }
    return 1;
}

int CreateRangeBuffers(tqCamera*, int) {
    pWorld->ppElementGroupsInRange = (tqElementGroup**)tqMem_Alloc(
        sizeof(tqElementGroup*) * ((size_t)pWorld->nElementGroups + 1), "ppElementGroupsInRange");
    if (!pWorld->ppElementGroupsInRange) {
        tqCore_LogError(kName, "!malloc : ppElementGroupsInRange\n");
        return 0;
    }
    return 1;
}

int CreateGroupTree(tqCamera*, int) { return pWorld->steps.pfnCreateElementGroupBsp(); }

// The physics tree in flight beside the steps on this thread.
struct PhysTreeWork {
    tqThreadsAside aside;
    std::atomic<int> bCancel{0};  // a step failed before the join: the tree is not wanted
    int bBuilt = 0;
    tqLogLines lines = {nullptr, 0, 0, 0};
};

PhysTreeWork* s_pPhysTree = nullptr;

// On a thread of its own rather than the pool's: each pool worker keeps a heap of its own,
// and the tree, taken by a different worker at each load, found the memory of the one before
// kept in another worker's heap and came out of fresh pages, twice as slow. Run by the caller
// (thread 0), it runs at the join, with nothing beside it.
void BuildPhysTreeJob(void* pData, int, int iThread) {
    PhysTreeWork* w = (PhysTreeWork*)pData;
    if (w->bCancel.load(std::memory_order_acquire)) return;
    tqCore_LogKeepBegin(&w->lines);
    w->bBuilt = pWorld->steps.pfnCreatePhysBsp(iThread != 0);
    tqCore_LogKeepEnd();
}

void StartPhysTree(PhysTreeWork* w) {
    s_pPhysTree = w;
    tqThreads_StartAside(&w->aside, BuildPhysTreeJob, w);
}

// Waits for the tree; its lines are written when it is wanted, else dropped. A tree built for
// a load that failed is released with the rest of the world.
int JoinPhysTree(int bWanted) {
    PhysTreeWork* w = s_pPhysTree;
    if (!w) return 0;
    if (!bWanted) w->bCancel.store(1, std::memory_order_release);
    tqThreads_JoinAside(&w->aside);
    tqCore_LogKeptLines(&w->lines, bWanted);
    s_pPhysTree = nullptr;
    return w->bBuilt;
}

int CreatePhysTree(tqCamera*, int) { return JoinPhysTree(1); }

struct PostLoadStep {
    const char* pstrLine;  // announces the step
    int (*pfnRun)(tqCamera* pCamera, int bUseVbo);
    const char* pstrError;  // logged when the step fails, or null when it logs its own
    int bStartsPhysTree;    // the tree's inputs are ready once this step has run
};

// The per-group visibility data (outline arrays, then occluders) are built between the
// group geometry and the query buffers.
const PostLoadStep kSteps[] = {
    {"Finalizing bounding volumes\n", FinalizeBounds, nullptr, 0},
    {"Creating pointer array for all meshes\n", CreateMeshPointers, nullptr, 0},
    {"Counting materials accessed by meshes\n", CountMaterials, nullptr, 1},
    {"Creating element groups\n", CreateGroups, "!tqWorld_CreateElementGroups\n", 0},
    {"Creating element group geometry\n", CreateGeometry, "!tqWorld_CreateElementGroupGeometry\n", 0},
    {"Creating visibility arrays\n", CreateVisArrays, "!tqWorld_CreateVisibilityArrays\n", 0},
    {"Creating visibility occluders\n", CreateVisOccluders, "!tqWorld_CreateVisibilityOccluders\n", 0},
    {"Creating item pointer arrays for bsp intersect\n", CreateQueryBuffers, nullptr, 0},
    {"Creating element group pointer arrays\n", CreateRangeBuffers, nullptr, 0},
    {"Creating element group bsp\n", CreateGroupTree, "!tqWorld_CreateElementGroupBsp\n", 0},
    {"Creating physics bsp\n", CreatePhysTree, "!tqWorld_CreatePhysBsp\n", 0},
};

}  // namespace

int tqWorld_PostLoadProcess(tqCamera* pCamera, int bUseVbo) {
    if (!pWorld) return 0;
    if (!pWorld->bHasSteps) {
        tqCore_LogError(kName, "!tqWorld_SetSteps\n");
        return 0;
    }
    PhysTreeWork physTree;
    for (const PostLoadStep& step : kSteps) {
        tqCore_Log(kName, "%s", step.pstrLine);
        if (!step.pfnRun(pCamera, bUseVbo)) {
            if (s_pPhysTree) JoinPhysTree(0);
            if (step.pstrError) tqCore_LogError(kName, "%s", step.pstrError);
            return 0;
        }
        if (step.bStartsPhysTree) StartPhysTree(&physTree);
    }
    return 1;
}

void tqWorld_UpdateClipPlanes(tqCamera* c) {
    if (!tqWorld_IsLoaded() || !c) return;
    if (!tqCore_PointInBox(pWorld->vWorldCenter, pWorld->vWorldHalf, c->vPos, 20.0f)) {
        c->fNear = 10.0f;
    } else if (tqCore_PointInBox(pWorld->vWorldCenter, pWorld->vWorldHalf, c->vPos, 4.0f)) {
        c->fNear = 0.1f;
    } else {
        c->fNear = 1.0f;
    }
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = c->vPos[i] - pWorld->vWorldCenter[i];
    float fFar = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + pWorld->fWorldRadius;
    c->fFar = fFar < 200.0f ? 200.0f : fFar;
}
