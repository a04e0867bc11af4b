// Physics tree build: the solid triangles of the building sorted into axis-aligned volumes,
// each split in two across its longest axis until a leaf holds few enough triangles.
// Limits: the volumes are walked with a stack of their own, and a volume kMaxDepth splits
// below the root stays a leaf, so no input reaches the machine's stack.
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "spatial/phys_tree.h"

namespace {

const char* const kName = "tqWorld_CreatePhysBsp";
const char* const kRecursiveName = "tqWorld_CreatePhysBspRecursive";

// Triangles that straddle a split go to both children, so a pile of long triangles can copy
// itself into every leaf; the build stops splitting once the children's arrays hold this much
// more than the root's.
const size_t kRamLimitFactor = 8;
const size_t kRamLimitMin = 64u << 20;
// Halving a world box of the largest size a model may have down to the smallest volume takes
// under a hundred levels; only a box that is not a number or a pile of equal triangles in an
// endless box gets here.
const int kMaxDepth = 256;

struct BuildWork {
    tqProgressFunc pfnProgress;
    int iExpectedLeaves;
    unsigned char* pucSides;  // 1 front, 2 back, 3 both, per triangle of the volume being split
    int bFailed;              // a split could not be made; that volume stayed a leaf
};

// A volume that could not be split keeps all its triangles: the tree stays usable, but the
// build is reported as failed.
void FailSplit(BuildWork* w, tqVolume* v, const char* pstrWhat) {
    tqCore_LogError(kRecursiveName, "%s", pstrWhat);
    w->bFailed = 1;
    v->bLeaf = 1;
    pWorld->nPhysLeaves++;
}

void MakeLeaf(BuildWork* w, tqVolume* v) {
    pWorld->nPhysLeaves++;
    v->bLeaf = 1;
    if (w->pfnProgress && w->iExpectedLeaves > 0) {
        w->pfnProgress(0.5f + 0.5f * ((float)pWorld->nPhysLeaves / (float)w->iExpectedLeaves),
                       "Computing physics", nullptr);
    }
}

int SplitAxis(const float* vSplit) { return vSplit[0] != 0.0f ? 0 : vSplit[1] != 0.0f ? 1 : 2; }

// On the split axis a corner below the centre is behind it, any other in front.
inline int Classify(int a, const float* vCenter, const float* vA, const float* vB, const float* vC) {
    int nBack = (vA[a] < vCenter[a]) + (vB[a] < vCenter[a]) + (vC[a] < vCenter[a]);
    return nBack == 0 ? 1 : nBack == 3 ? 2 : 3;
}

int FillRoot(tqVolume* pRoot) {
    size_t n = (size_t)pWorld->nSolidTriangles;
    pRoot->ppPhysTris =
        (tqPhysTri*)tqMem_Alloc(sizeof(tqPhysTri) * (n ? n : 1), "pWorld->pBspVolume->ppPhysTris");
    if (!pRoot->ppPhysTris) {
        tqCore_LogError("tqWorld_ComputePhysTree", "!malloc : pWorld->pBspVolume->ppPhysTris\n");
        return 0;
    }
    size_t k = 0;
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (!tqWorld_IsSolidType(e->iType) || !e->pMeshes) continue;
        for (int j = 0; j < e->nMeshes; j++) {
            const tqMesh* m = &e->pMeshes[j];
            for (int t = 0; t + 2 < m->nIndices && k < n; t += 3, k++) {
                for (int c = 0; c < 3; c++)
                    pRoot->ppPhysTris[k].apVerts[c] = &m->pVerts[m->pusIndices[t + c]];
            }
        }
    }
    pRoot->nTris = (unsigned int)k;
    return 1;
}

}  // namespace

tqVolume* tqWorld_CreateNewVolume() {
    const char* const kVolumeName = "tqWorld_CreateNewVolume";
    tqVolume* v = (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pVolume");
    if (!v) {
        tqCore_LogError(kVolumeName, "!malloc : pVolume\n");
        return nullptr;
    }
    if (tqList_AddPointer(pWorld->pBspVolumeList, v) < 0) {
        tqMem_Free(v);
        tqCore_LogError(kVolumeName, "!tqList_AddPointer\n");
        return nullptr;
    }
    v->iId = pWorld->nPhysNodes++;
    return v;
}

int tqWorld_ClassifyTriangle(const float* vCenter, const float* vSplit, const float* vA, const float* vB,
                             const float* vC) {
    return Classify(SplitAxis(vSplit), vCenter, vA, vB, vC);
}

namespace {

// Splits one volume into the two children it hands back in ppChildren (front, back), or makes
// it a leaf and hands back none; the side of every triangle is kept in the work record's
// scratch between counting and copying. Returns the number of children.
int Split(BuildWork* w, tqVolume* v, int iDepth, tqVolume** ppChildren) {
    if (iDepth >= kMaxDepth || v->nTris <= (unsigned int)pWorld->iPhysMaxTris ||
        (v->vHalf[0] < pWorld->vPhysMinHalf[0] && v->vHalf[1] < pWorld->vPhysMinHalf[1] &&
         v->vHalf[2] < pWorld->vPhysMinHalf[2]) ||
        pWorld->nPhysSplits >= pWorld->iPhysMaxSplits || pWorld->iPhysRam > pWorld->iPhysRamLimit) {
        MakeLeaf(w, v);
        return 0;
    }
    pWorld->nPhysSplits++;
    tqVolume* pFront = tqWorld_CreateNewVolume();
    if (!pFront) {
        FailSplit(w, v, "!tqWorld_CreateNewVolume : pFront\n");
        return 0;
    }
    tqVolume* pBack = tqWorld_CreateNewVolume();
    if (!pBack) {
        FailSplit(w, v, "!tqWorld_CreateNewVolume : pBack\n");
        return 0;
    }
    int a = 0;
    if (v->vHalf[1] > v->vHalf[0]) a = 1;
    if (v->vHalf[2] > v->vHalf[a]) a = 2;

    unsigned int nFront = 0, nBack = 0;
    for (unsigned int i = 0; i < v->nTris; i++) {
        const tqPhysTri* t = &v->ppPhysTris[i];
        int iSide = Classify(a, v->vCenter, t->apVerts[0]->vPos, t->apVerts[1]->vPos, t->apVerts[2]->vPos);
        w->pucSides[i] = (unsigned char)iSide;
        nFront += iSide & 1;
        nBack += iSide >> 1;
    }
    pFront->ppPhysTris =
        (tqPhysTri*)tqMem_Alloc(sizeof(tqPhysTri) * (nFront ? nFront : 1), "pFront->ppPhysTris");
    if (!pFront->ppPhysTris) {
        FailSplit(w, v, "!malloc : pFront->ppPhysTris\n");
        return 0;
    }
    pBack->ppPhysTris = (tqPhysTri*)tqMem_Alloc(sizeof(tqPhysTri) * (nBack ? nBack : 1), "pBack->ppPhysTris");
    if (!pBack->ppPhysTris) {
        FailSplit(w, v, "!malloc : pBack->ppPhysTris\n");
        return 0;
    }
    pWorld->iPhysRam += sizeof(tqPhysTri) * ((size_t)nFront + nBack);
    if (pWorld->iPhysRam > pWorld->iPhysMaxRam) pWorld->iPhysMaxRam = pWorld->iPhysRam;

    float h[3] = {0.0f, 0.0f, 0.0f};
    h[a] = v->vHalf[a] * 0.5f;
    for (int i = 0; i < 3; i++) {
        pFront->vHalf[i] = pBack->vHalf[i] = v->vHalf[i] - h[i];
        pFront->vCenter[i] = v->vCenter[i] + h[i];
        pBack->vCenter[i] = v->vCenter[i] - h[i];
    }
    for (unsigned int i = 0; i < v->nTris; i++) {
        if (w->pucSides[i] & 1) pFront->ppPhysTris[pFront->nTris++] = v->ppPhysTris[i];
        if (w->pucSides[i] & 2) pBack->ppPhysTris[pBack->nTris++] = v->ppPhysTris[i];
    }
    tqMem_Free(v->ppPhysTris);
    v->ppPhysTris = nullptr;
    pWorld->iPhysRam -= sizeof(tqPhysTri) * (size_t)v->nTris;
    memcpy(v->vSplit, h, sizeof(h));
    v->pFront = pFront;
    v->pBack = pBack;
    ppChildren[0] = pFront;
    ppChildren[1] = pBack;
    return 2;
}

// Depth first, front before back, as the volumes were numbered when they were made. Each
// split takes one volume off the stack and puts two on, so it never holds more than one
// waiting volume per level.
void Build(BuildWork* w, tqVolume* pRoot) {
    struct Pending {
        tqVolume* pVolume;
        int iDepth;
    } aStack[kMaxDepth + 2];
    int nStack = 0;
    aStack[nStack++] = {pRoot, 0};
    while (nStack > 0) {
        Pending top = aStack[--nStack];
        tqVolume* apChildren[2];
        if (Split(w, top.pVolume, top.iDepth, apChildren) == 2) {
            aStack[nStack++] = {apChildren[1], top.iDepth + 1};
            aStack[nStack++] = {apChildren[0], top.iDepth + 1};
        }
    }
}


// The scratch holds one side per triangle of the largest volume, the one it starts from.
// Returns 1 when every split was made; on 0 it has logged which failed.
int BuildFrom(tqVolume* v, tqProgressFunc pfnProgress, int iExpectedLeaves) {
    BuildWork w = {pfnProgress, iExpectedLeaves, nullptr, 0};
    w.pucSides = (unsigned char*)tqMem_Alloc(v->nTris ? v->nTris : 1, "pucSides");
    if (!w.pucSides) {
        FailSplit(&w, v, "!malloc : pucSides\n");
        return 0;
    }
    Build(&w, v);
    tqMem_Free(w.pucSides);
    return !w.bFailed;
}

}  // namespace

int tqWorld_CreatePhysBspRecursive(tqVolume* v, tqProgressFunc pfnProgress, int iExpectedLeaves) {
    if (!v) return 0;
    return BuildFrom(v, pfnProgress, iExpectedLeaves);
}

int tqWorld_CreatePhysBsp() {
    tqVolume* pRoot = (tqVolume*)tqMem_Alloc(sizeof(tqVolume), "pWorld->pBspVolume");
    if (!pRoot) {
        tqCore_LogError(kName, "!malloc : pBspVolume\n");
        return 0;
    }
    pWorld->pBspVolume = pRoot;
    pWorld->pBspVolumeList = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pWorld->pBspVolumeList");
    if (!pWorld->pBspVolumeList) {
        tqCore_LogError(kName, "!malloc : pBspVolumeList\n");
        return 0;
    }
    memcpy(pRoot->vCenter, pWorld->vWorldCenter, sizeof(pRoot->vCenter));
    memcpy(pRoot->vHalf, pWorld->vWorldHalf, sizeof(pRoot->vHalf));
    if (!FillRoot(pRoot)) return 0;
    pWorld->nPhysNodes = pWorld->nPhysLeaves = pWorld->nPhysSplits = 0;
    pWorld->iPhysRam = pWorld->iPhysMaxRam = 0;
    pWorld->iPhysMaxSplits = 80000;
    pWorld->iPhysMaxTris = 2000;
    for (int i = 0; i < 3; i++) pWorld->vPhysMinHalf[i] = 0.2f;
    size_t iRootBytes = sizeof(tqPhysTri) * (size_t)pRoot->nTris;
    pWorld->iPhysRamLimit = kRamLimitFactor * iRootBytes;
    if (pWorld->iPhysRamLimit < kRamLimitMin) pWorld->iPhysRamLimit = kRamLimitMin;

    if (!BuildFrom(pRoot, nullptr, 0)) {
        tqCore_LogError(kName, "!tqWorld_CreatePhysBspRecursive\n");
        return 0;
    }
    // Without the index the collision only reads more triangles; the load goes on.
    tqWorld_CreateCollideIndex();
    tqCore_Log(kName, "Ram used=%u K\n", (unsigned int)(pWorld->iPhysRam / 1000));
    tqCore_Log(kName, "Max ram used=%u K\n", (unsigned int)(pWorld->iPhysMaxRam / 1000));
    tqCore_Log(kName, "Recurse count=%d\n", pWorld->nPhysSplits);
    tqCore_Log(kName, "Bsp nodes=%d\n", pWorld->nPhysNodes);
    tqCore_Log(kName, "Bsp leaves=%d\n", pWorld->nPhysLeaves);
    return 1;
}
