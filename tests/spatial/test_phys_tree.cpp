#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/threads.h"
#include "render/world_steps.h"
#include "spatial/box_tree.h"
#include "spatial/phys_tree.h"
#include "spatial/phys_tree_index.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct LoadedWorld {
    tqTestEnv env;
    tqCamera cam;
    LoadedWorld() {
        tqLayers_Init(12);
        tqWorld_Init(640, 480, 0);
        tqRender_InstallWorldSteps();
        tqCamera_SetDefaults(&cam);
    }
    ~LoadedWorld() {
        tqWorld_Shutdown();
        tqLayers_Shutdown();
    }
    int Load(const tqFxModel& m) {
        std::string strPath = env.Dir().File("Export.bin");
        tqTest_WriteFile(strPath, tqFx_WriteModel(m));
        return tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, nullptr);
    }
};

void CollectLeaves(const tqVolume* v, std::vector<const tqVolume*>* pOut) {
    if (v->bLeaf) {
        pOut->push_back(v);
        return;
    }
    CollectLeaves(v->pFront, pOut);
    CollectLeaves(v->pBack, pOut);
}

}  // namespace

TEST(PhysTree, HoldsEverySolidTriangle) {
    // A field of 20 x 20 boxes (4800 triangles) and one window that must stay out.
    tqFxModel m;
    for (int i = 0; i < 20; i++) {
        for (int j = 0; j < 20; j++) {
            float vMin[3] = {i * 2.0f, 0.0f, j * 2.0f},
                  vMax[3] = {i * 2.0f + 1.5f, 1.0f + (i % 3), j * 2.0f + 1.5f};
            m.elements.push_back(tqFx_BoxElement(vMin, vMax, (i + j) % 2 ? 1 : 8));
        }
    }
    const float aWindow[2][3] = {{5, 0, 5}, {6, 1, 5.1f}};
    m.elements.push_back(tqFx_BoxElement(aWindow[0], aWindow[1], 4));
    LoadedWorld w;
    tqLogCapture capture;
    ASSERT_EQ(1, w.Load(m));
    EXPECT_EQ(4800, pWorld->nSolidTriangles);
    EXPECT_TRUE(capture.Contains("Bsp leaves="));
    std::vector<const tqVolume*> leaves;
    CollectLeaves(pWorld->pBspVolume, &leaves);
    EXPECT_GT(leaves.size(), 2u);
    EXPECT_EQ((size_t)pWorld->nPhysLeaves, leaves.size());
    EXPECT_EQ(pWorld->nPhysNodes + 1, 2 * pWorld->nPhysSplits + 1);
    std::set<const tqVertex*> corners;
    for (const tqVolume* v : leaves) {
        EXPECT_LE(v->nTris, 2000u);
        for (unsigned int i = 0; i < v->nTris; i++) {
            const tqPhysTri& t = v->ppPhysTris[i];
            corners.insert(t.apVerts[0]);
            // A leaf holds only triangles that reach into its volume on its split axes.
            for (int a = 0; a < 3; a++) {
                float fLo = std::min({t.apVerts[0]->vPos[a], t.apVerts[1]->vPos[a], t.apVerts[2]->vPos[a]});
                float fHi = std::max({t.apVerts[0]->vPos[a], t.apVerts[1]->vPos[a], t.apVerts[2]->vPos[a]});
                EXPECT_LE(fLo, v->vCenter[a] + v->vHalf[a] + 1e-4f);
                EXPECT_GE(fHi, v->vCenter[a] - v->vHalf[a] - 1e-4f);
            }
        }
    }
    // Every solid triangle's first corner is in some leaf; the window's never.
    std::set<const tqVertex*> expected;
    for (int e = 0; e < pWorld->nElements; e++) {
        const tqMesh& mesh = pWorld->pElements[e].pMeshes[0];
        for (int t = 0; t < mesh.nIndices; t += 3) {
            const tqVertex* p = &mesh.pVerts[mesh.pusIndices[t]];
            if (pWorld->pElements[e].iType == 4) {
                EXPECT_EQ(0u, corners.count(p));
            } else {
                expected.insert(p);
            }
        }
    }
    for (const tqVertex* p : expected) EXPECT_EQ(1u, corners.count(p));

    // A small model is one leaf, the root.
    tqFxModel small;
    small.elements.push_back(m.elements[0]);
    ASSERT_EQ(1, w.Load(small));
    EXPECT_EQ(1, pWorld->pBspVolume->bLeaf);
    EXPECT_EQ(0, pWorld->nPhysNodes);
}

// A split that cannot be made leaves a usable leaf behind, but the build must say it failed,
// and the failed load must hand back every block it took.
TEST(PhysTree, ASplitThatCannotBeMadeFailsTheBuild) {
    tqFxModel m;
    for (int i = 0; i < 30; i++) {
        for (int j = 0; j < 30; j++) {
            float vMin[3] = {i * 2.0f, 0.0f, j * 2.0f}, vMax[3] = {i * 2.0f + 1.5f, 1.0f, j * 2.0f + 1.5f};
            m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1));
        }
    }
    struct Row {
        const char* pstrLabel;
        const char* pstrLine;
    } rows[] = {
        {"pfPhysTriBoxes", "!malloc : pfPhysTriBoxes\n"},
        {"puiPhysTriIds", "!malloc : puiPhysTriIds\n"},
        {"pVolume", "!tqWorld_CreateNewVolume : pFront\n"},
        {"pFront->ppPhysTris", "!malloc : pFront->ppPhysTris\n"},
        {"pBack->ppPhysTris", "!malloc : pBack->ppPhysTris\n"},
    };
    LoadedWorld w;
    for (const Row& r : rows) {
        tqLogCapture capture;
        long long iBefore = g_pMem->iAllocated;
        tqMem_FailNextAllocation(r.pstrLabel);
        EXPECT_EQ(0, w.Load(m)) << r.pstrLabel;
        EXPECT_TRUE(capture.Has("[error] tqWorld_CreatePhysBspRecursive", r.pstrLine)) << capture.All();
        EXPECT_TRUE(capture.Has("[error] tqWorld_CreatePhysBsp", "!tqWorld_CreatePhysBspRecursive\n"));
        EXPECT_EQ(0, tqWorld_IsLoaded());
        EXPECT_EQ(iBefore, g_pMem->iAllocated) << r.pstrLabel;
    }
    tqMem_FailNextAllocation(nullptr);
    ASSERT_EQ(1, w.Load(m));
    EXPECT_GT(pWorld->nPhysSplits, 0);
}

// A pile of equal triangles in a volume of endless size halves without end; the build stops by
// depth, long before the split limit and without using the machine's stack for it.
TEST(PhysTree, EndlessVolumesStopAtTheDepthLimit) {
    tqFxModel m;
    const float vMin[3] = {0, 0, 0}, vMax[3] = {1, 1, 1};
    m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1));
    LoadedWorld w;
    ASSERT_EQ(1, w.Load(m));
    tqVolume* pRoot = tqWorld_CreateNewVolume();
    ASSERT_NE(nullptr, pRoot);
    const unsigned int nTris = (unsigned int)pWorld->iPhysMaxTris + 1;
    pRoot->ppPhysTris = (tqPhysTri*)tqMem_Alloc(sizeof(tqPhysTri) * nTris, "pRoot->ppPhysTris");
    ASSERT_NE(nullptr, pRoot->ppPhysTris);
    ASSERT_EQ(1, pWorld->pBspVolume->bLeaf) << "twelve triangles make a one-leaf tree";
    for (unsigned int i = 0; i < nTris; i++) pRoot->ppPhysTris[i] = pWorld->pBspVolume->ppPhysTris[0];
    pRoot->nTris = nTris;
    for (int i = 0; i < 3; i++) pRoot->vHalf[i] = INFINITY;
    int nSplitsBefore = pWorld->nPhysSplits;
    EXPECT_EQ(1, tqWorld_CreatePhysBspRecursive(pRoot, nullptr, 0));
    EXPECT_LE(pWorld->nPhysSplits - nSplitsBefore, 256);
    std::vector<const tqVolume*> leaves;
    CollectLeaves(pRoot, &leaves);
    EXPECT_EQ((size_t)(pWorld->nPhysSplits - nSplitsBefore + 1), leaves.size());
    EXPECT_EQ(256, pWorld->nPhysSplits - nSplitsBefore) << "one split per level, to the limit";
}

namespace {

// Sends one triangle down the tree by the corner rule, appending it to every leaf it reaches.
void Route(const tqVolume* v, const tqPhysTri& t, std::map<const tqVolume*, std::vector<tqPhysTri>>* pOut) {
    if (v->bLeaf) {
        (*pOut)[v].push_back(t);
        return;
    }
    int iSide = tqWorld_ClassifyTriangle(v->vCenter, v->vSplit, t.apVerts[0]->vPos, t.apVerts[1]->vPos,
                                         t.apVerts[2]->vPos);
    if (iSide & 1) Route(v->pFront, t, pOut);
    if (iSide & 2) Route(v->pBack, t, pOut);
}

// Every leaf must hold exactly the solid triangles the corner rule sends it, in the order of
// the elements: the collision tests them in that order.
void ExpectLeavesFollowTheCornerRule() {
    std::map<const tqVolume*, std::vector<tqPhysTri>> routed;
    for (int e = 0; e < pWorld->nElements; e++) {
        const tqElement& el = pWorld->pElements[e];
        if (!tqWorld_IsSolidType(el.iType)) continue;
        for (int j = 0; j < el.nMeshes; j++) {
            const tqMesh& m = el.pMeshes[j];
            for (int t = 0; t + 2 < m.nIndices; t += 3) {
                tqPhysTri tri;
                for (int c = 0; c < 3; c++) tri.apVerts[c] = &m.pVerts[m.pusIndices[t + c]];
                Route(pWorld->pBspVolume, tri, &routed);
            }
        }
    }
    std::vector<const tqVolume*> leaves;
    CollectLeaves(pWorld->pBspVolume, &leaves);
    for (const tqVolume* v : leaves) {
        const std::vector<tqPhysTri>& expected = routed[v];
        ASSERT_EQ(expected.size(), (size_t)v->nTris) << "leaf " << v->iId;
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(0, memcmp(&expected[i], &v->ppPhysTris[i], sizeof(tqPhysTri)))
                << "leaf " << v->iId << " at " << i;
        }
    }
}

}  // namespace

// A field of boxes, a pile of thin slabs that straddle every split of their column, the field
// again with corners that are not numbers (never behind a split), and slabs that every early
// split copies.
TEST(PhysTree, LeavesHoldWhatTheCornerRuleSendsThem) {
    tqFxModel field;
    for (int i = 0; i < 30; i++) {
        for (int j = 0; j < 30; j++) {
            float vMin[3] = {i * 1.1f, 0.0f, j * 1.1f};
            float vMax[3] = {i * 1.1f + 0.8f, 0.5f + (i % 4), j * 1.1f + 0.8f};
            field.elements.push_back(tqFx_BoxElement(vMin, vMax, (i + j) % 3 ? 1 : 8));
        }
    }
    tqFxModel pile = field;
    for (int k = 0; k < 400; k++) {
        float vMin[3] = {0.0f, k * 0.01f, 10.0f + (k % 3) * 0.3f};
        float vMax[3] = {33.0f, k * 0.01f + 0.005f, 10.2f + (k % 3) * 0.3f};
        pile.elements.push_back(tqFx_BoxElement(vMin, vMax, 1));
    }
    tqFxModel nan = field;
    for (int k = 0; k < 900; k += 37) {
        tqFxElement& e = nan.elements[k];
        e.bBoxOverride = true;
        memcpy(e.vMin, e.meshes[0].verts[0].vPos, sizeof(e.vMin));
        memcpy(e.vMax, e.meshes[0].verts[0].vPos, sizeof(e.vMax));
        for (const tqFxVertex& v : e.meshes[0].verts) {
            for (int a = 0; a < 3; a++) {
                e.vMin[a] = std::min(e.vMin[a], v.vPos[a]);
                e.vMax[a] = std::max(e.vMax[a], v.vPos[a]);
            }
        }
        e.meshes[0].verts[k % e.meshes[0].verts.size()].vPos[k % 3] = NAN;
    }
    // Slabs as long as the building, so that the first splits across them copy every one
    // into both halves.
    tqFxModel spans;
    for (int k = 0; k < 400; k++) {
        float vMin[3] = {0.0f, k * 0.05f, (k % 10) * 0.5f};
        float vMax[3] = {40.0f, k * 0.05f + 0.02f, (k % 10) * 0.5f + 0.3f};
        spans.elements.push_back(tqFx_BoxElement(vMin, vMax, 1));
    }
    LoadedWorld w;
    for (const tqFxModel* m : {&field, &pile, &nan, &spans}) {
        ASSERT_EQ(1, w.Load(*m));
        EXPECT_GT(pWorld->nPhysSplits, 2);
        ExpectLeavesFollowTheCornerRule();
    }
    // Where the temp buffer cannot hold the build's working arrays, it takes blocks of its own.
    for (const tqFxModel* m : {&field, &nan}) {
        ASSERT_EQ(1, w.Load(*m));
        tqSpatial_FreeTrees();
        struct TempBufferSize {
            int iSaved = g_pMem->iTempBufferSize;
            ~TempBufferSize() { g_pMem->iTempBufferSize = iSaved; }
        } restore;
        g_pMem->iTempBufferSize = 1024;
        ASSERT_EQ(1, tqWorld_CreateElementGroupBsp());
        ASSERT_EQ(1, tqWorld_CreatePhysBsp(0));
        ExpectLeavesFollowTheCornerRule();
    }
}

TEST(PhysTree, ClassifiesByTheSplitAxis) {
    const float vCenter[3] = {0, 0, 0}, vSplitY[3] = {0, 2, 0};
    const float a[3] = {1, 0, 0}, b[3] = {2, 0, 5}, c[3] = {-3, 0, 1};
    EXPECT_EQ(1, tqWorld_ClassifyTriangle(vCenter, vSplitY, a, b, c)) << "on the plane goes front only";
    const float d[3] = {0, -0.1f, 0};
    EXPECT_EQ(3, tqWorld_ClassifyTriangle(vCenter, vSplitY, a, b, d));
    const float e[3] = {0, -1, 0}, f[3] = {7, -2, 0};
    EXPECT_EQ(2, tqWorld_ClassifyTriangle(vCenter, vSplitY, d, e, f));
}

namespace {

// A big triangle through the origin, rising along +x by the slope, its normal upwards.
void SlopeTriangle(float fDegrees, float* a, float* b, float* c) {
    float s = sinf(fDegrees * 0.0174533f), co = cosf(fDegrees * 0.0174533f);
    // The plane rises along +x by the slope; it spans z freely.
    float vAlong[3] = {co, s, 0};
    for (int i = 0; i < 3; i++) {
        a[i] = 20.0f * vAlong[i];
        b[i] = -20.0f * vAlong[i];
    }
    a[2] = -20.0f;
    b[2] = -20.0f;
    c[0] = 0;
    c[1] = 0;
    c[2] = 20.0f;
}

}  // namespace

TEST(Collision, FloorsWallsAndSlopes) {
    const float H = 1.6f, r = 0.25f;
    struct Case {
        float fSlope;
        float fContact;
    } cases[] = {{0.0f, 1.0f}, {45.0f, 0.7071f}, {59.0f, 0.515f}, {70.0f, 0.0f}};
    for (const Case& k : cases) {
        float a[3], b[3], c[3];
        SlopeTriangle(k.fSlope, a, b, c);
        float vNormal[3] = {-sinf(k.fSlope * 0.0174533f), cosf(k.fSlope * 0.0174533f), 0};
        // The lower end of the body sinks 0.1 into the slope.
        float p[3];
        for (int i = 0; i < 3; i++) p[i] = vNormal[i] * (r - 0.1f);
        p[1] += H - r;
        float fContact = 0.0f;
        tqPhys_CollideTriangle(a, b, c, p, H, r, &fContact);
        EXPECT_NEAR(k.fContact, fContact, 0.002f) << k.fSlope;
        float fLower[3] = {p[0], p[1] - (H - r), p[2]};
        float fDist = fLower[0] * vNormal[0] + fLower[1] * vNormal[1] + fLower[2] * vNormal[2];
        EXPECT_NEAR(r, fDist, 0.02f) << k.fSlope << ": pushed out to the radius";
    }
    // A degenerate triangle pushes nothing.
    const float z[3] = {0, 0, 0};
    float p[3] = {0, 1.5f, 0}, fContact = 0.0f;
    tqPhys_CollideTriangle(z, z, z, p, H, r, &fContact);
    EXPECT_EQ(1.5f, p[1]);
    EXPECT_EQ(0.0f, fContact);
}

// The collision through the leaves' indexes against the one testing every triangle of the
// leaves, on a field of boxes and a pile of thin slabs a body sinks into: there a frame's
// pushes carry it further than the index may skip, and the query is made again whole.
TEST(PhysTree, IndexedCollisionMatchesTheWholeLeaves) {
    tqFxModel m;
    for (int i = 0; i < 30; i++) {
        for (int j = 0; j < 30; j++) {
            float vMin[3] = {i * 1.1f, 0.0f, j * 1.1f},
                  vMax[3] = {i * 1.1f + 0.8f, 0.3f + (float)((i * 7 + j * 3) % 5) * 0.4f, j * 1.1f + 0.8f};
            m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1));
        }
    }
    for (int k = 0; k < 12; k++) {
        float vMin[3] = {40.0f, k * 0.12f, 0.0f}, vMax[3] = {44.0f, k * 0.12f + 0.02f, 4.0f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 8));
    }
    LoadedWorld w;
    ASSERT_EQ(1, w.Load(m));
    auto CountIndexed = []() {
        int n = 0;
        for (tqPointerNode* p = pWorld->pBspVolumeList->pFirst; p; p = p->pNext)
            n += ((tqVolume*)p->pItem)->pCollideIndex != nullptr;
        return n;
    };
    int nIndexed = CountIndexed();
    EXPECT_GT(nIndexed, 0);
    // The build hands the boxes it split by on to the indexes; made again from the leaves'
    // own triangles they must come out the same.
    {
        std::vector<std::vector<unsigned char>> blocks;
        for (tqPointerNode* p = pWorld->pBspVolumeList->pFirst; p; p = p->pNext) {
            const tqVolume* v = (const tqVolume*)p->pItem;
            if (!v->pCollideIndex) continue;
            const unsigned char* b = (const unsigned char*)v->pCollideIndex;
            blocks.emplace_back(b, b + tqCollide_IndexBytes(v->nTris));
        }
        unsigned int nScratch = pWorld->nCollideScratch;
        ASSERT_EQ(1, tqWorld_CreateCollideIndex());
        EXPECT_EQ(nScratch, pWorld->nCollideScratch);
        size_t k = 0;
        for (tqPointerNode* p = pWorld->pBspVolumeList->pFirst; p; p = p->pNext) {
            const tqVolume* v = (const tqVolume*)p->pItem;
            if (!v->pCollideIndex) continue;
            ASSERT_LT(k, blocks.size());
            EXPECT_EQ(0, memcmp(blocks[k].data(), v->pCollideIndex, blocks[k].size())) << "leaf " << v->iId;
            k++;
        }
        EXPECT_EQ(blocks.size(), k);
    }

    int nFewer = 0, nFarPushes = 0;
    for (int i = 0; i < 400; i++) {
        float vPos[3] = {(float)((i * 37) % 330) * 0.1f, 0.2f + (float)(i % 13) * 0.2f, (float)((i * 53) % 330) * 0.1f};
        if (i % 4 == 0) {  // inside the pile of slabs
            vPos[0] = 41.0f + (float)(i % 7) * 0.3f;
            vPos[1] = 0.6f + (float)(i % 5) * 0.15f;
            vPos[2] = 2.0f;
        }
        float vWhole[3] = {vPos[0], vPos[1], vPos[2]}, fWhole = 0.0f, fIndexed = 0.0f;
        const float vStart[3] = {vPos[0], vPos[1], vPos[2]};
        tqWorld_CollideCameraWhole(vWhole, 1.6f, 0.25f, &fWhole);
        int nWholeTris = pWorld->nCollideTris;
        tqWorld_CollideCamera(vPos, 1.6f, 0.25f, &fIndexed);
        ASSERT_EQ(0, memcmp(vWhole, vPos, sizeof(vPos))) << "query " << i;
        ASSERT_EQ(0, memcmp(&fWhole, &fIndexed, sizeof(float))) << "query " << i;
        nFewer += pWorld->nCollideTris < nWholeTris;
        nFarPushes += fabsf(vPos[1] - vStart[1]) > 0.35f;
    }
    EXPECT_GT(nFewer, 200);
    EXPECT_GT(nFarPushes, 0) << "no query needed the whole leaves";

    // A leaf whose index cannot be had is tested whole; the load goes on.
    {
        tqLogCapture capture;
        tqMem_FailNextAllocation("pCollideIndex");
        ASSERT_EQ(1, w.Load(m));
        EXPECT_TRUE(capture.Has("[error] tqWorld_CreateCollideIndex",
                                "!malloc : pCollideIndex (those leaves are tested whole)\n"))
            << capture.All();
        EXPECT_EQ(nIndexed - 1, CountIndexed());
    }

    // A body that is not a number is pushed by nothing, as before.
    float vNan[3] = {NAN, 1.0f, 1.0f}, fContact = 0.0f;
    tqWorld_CollideCamera(vNan, 1.6f, 0.25f, &fContact);
    EXPECT_TRUE(std::isnan(vNan[0]));
    EXPECT_EQ(0.0f, fContact);
}

namespace {

// The tree as bytes that do not depend on where the load put things: each volume's record in
// list order, a leaf's corners by their positions, and its collision index.
std::string TreeBytes() {
    std::string str;
    auto Put = [&str](const void* p, size_t n) { str.append((const char*)p, n); };
    int aiCounts[] = {pWorld->nPhysNodes, pWorld->nPhysLeaves, pWorld->nPhysSplits};
    Put(aiCounts, sizeof(aiCounts));
    Put(&pWorld->iPhysMaxRam, sizeof(pWorld->iPhysMaxRam));
    for (tqPointerNode* p = pWorld->pBspVolumeList->pFirst; p; p = p->pNext) {
        const tqVolume* v = (const tqVolume*)p->pItem;
        Put(&v->iId, sizeof(v->iId));
        Put(v->vCenter, sizeof(v->vCenter));
        Put(v->vHalf, sizeof(v->vHalf));
        Put(v->vSplit, sizeof(v->vSplit));
        Put(&v->bLeaf, sizeof(v->bLeaf));
        Put(&v->nTris, sizeof(v->nTris));
        for (unsigned int i = 0; v->bLeaf && v->ppPhysTris && i < v->nTris; i++) {
            for (const tqVertex* pCorner : v->ppPhysTris[i].apVerts) Put(pCorner->vPos, sizeof(pCorner->vPos));
        }
        if (v->pCollideIndex) {
            const tqCollideIndex* x = v->pCollideIndex;
            Put(x, sizeof(*x) + sizeof(tqCollideNode) * x->nNodes + sizeof(unsigned int) * x->nTris);
        }
    }
    return str;
}

std::vector<std::string> LogLines(const tqLogCapture& capture) {
    std::vector<std::string> lines;
    for (const tqCapturedLine& l : capture.Lines()) lines.push_back(l.strName + ": " + l.strMessage);
    return lines;
}

struct ThreadCount {
    ~ThreadCount() { tqThreads_SetCount(0); }
};

}  // namespace

// The tree is built beside the rest of the load when there are threads for it, and split by
// several; it and the log must come out as when the load runs alone, also when a step fails
// while it is being built. The second building's triangles each span the whole building, so
// every split copies all of them and the memory limit stops the splits partway through the
// tree: the threads' tree must stop where one thread's does.
TEST(PhysTree, AnyNumberOfThreadsBuildsAlike) {
    tqFxModel m;
    for (int i = 0; i < 40; i++) {
        for (int j = 0; j < 40; j++) {
            float vMin[3] = {i * 1.3f, 0.0f, j * 1.3f},
                  vMax[3] = {i * 1.3f + 1.0f, 0.4f + (float)((i * 5 + j * 11) % 7) * 0.3f, j * 1.3f + 1.0f};
            m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1 + (i + j) % 2));
        }
    }
    tqFxModel spans;
    for (int k = 0; k < 4200; k++) {
        float d = (float)(k % 7) * 0.01f;
        const float a[3] = {0, d, 0}, b[3] = {10, 0, d}, c[3] = {10, 10, 10}, e[3] = {d, 10, 10};
        tqFxElement el;
        el.meshes.push_back(tqFx_QuadMesh(a, b, c, e));
        spans.elements.push_back(el);
    }
    ThreadCount restore;
    LoadedWorld w;
    for (const tqFxModel* pModel : {&m, &spans}) {
        std::string strTree;
        std::vector<std::string> lines;
        for (int nThreads : {1, 4, kMaxThreads, 1}) {
            ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
            tqWorld_Free();
            tqLogCapture capture;
            ASSERT_EQ(1, w.Load(*pModel)) << nThreads;
            ASSERT_GT(pWorld->nPhysLeaves, 8);
            if (strTree.empty()) {
                strTree = TreeBytes();
                lines = LogLines(capture);
                if (pModel == &spans) {
                    EXPECT_GT(pWorld->iPhysRam, pWorld->iPhysRamLimit) << "the limit stopped the splits";
                }
                continue;
            }
            EXPECT_TRUE(strTree == TreeBytes()) << nThreads << " threads";
            EXPECT_EQ(lines, LogLines(capture)) << nThreads << " threads";
        }
    }

    // A step after the tree has started fails the load: nothing of the tree is left or logged.
    for (int nThreads : {1, 4}) {
        tqThreads_SetCount(nThreads);
        tqWorld_Free();
        long long iBefore = g_pMem->iAllocated;
        tqLogCapture capture;
        tqMem_FailNextAllocation("box.ppItems");
        EXPECT_EQ(0, w.Load(m)) << nThreads;
        EXPECT_TRUE(capture.Has("[error] tqWorld_PostLoadProcess", "!tqWorld_CreateElementGroupBsp\n"))
            << capture.All();
        EXPECT_FALSE(capture.Contains("Bsp nodes=")) << capture.All();
        EXPECT_EQ(iBefore, g_pMem->iAllocated) << nThreads;
    }
    tqMem_FailNextAllocation(nullptr);
}
