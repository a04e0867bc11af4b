/*
 * Checks how the world's elements are gathered into groups and how a group's meshes become render
 * arrays and batches. The tests write elements straight into the global pWorld and run
 * tqWorld_CreateElementGroups; those about geometry then call tqWorld_CreateElementGroupGeometry,
 * which works on the groups just made. Random scenes are compared with a slow reference kept here,
 * while limits and batch contents are checked against worked numbers. The fill helpers overwrite
 * the element pointer without releasing the old one, so tqWorld_Free has to run before a world is
 * filled again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <random>
#include <vector>

#include "core/containers.h"
#include "core/mem.h"
#include "model/element_groups.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "resources/geometry.h"
#include "tests/support/test_support.h"

namespace {

// Centre and half extents, the form tqCore_BoxUnion takes, with the mesh count that is summed
// against the group limit.
struct Box {
    float vCenter[3], vHalf[3];
    int nMeshes;
};

// The grouping rule read literally: every seed scans every element after it.
std::vector<std::vector<int>> ReferenceGroups(const std::vector<Box>& boxes) {
    std::vector<std::vector<int>> groups;
    std::vector<int> marked(boxes.size(), 0);
    // Seeds are taken in file order, so groups come out ordered by their lowest element number,
    // and the comparison depends on that order.
    for (size_t s = 0; s < boxes.size(); s++) {
        if (marked[s]) continue;
        marked[s] = 1;
        std::vector<int> members{(int)s};
        float vCenter[3], vHalf[3];
        memcpy(vCenter, boxes[s].vCenter, 12);
        memcpy(vHalf, boxes[s].vHalf, 12);
        int nMeshes = boxes[s].nMeshes;
        // Starting at 0 is the same as starting after the seed, because every element before it is
        // already marked; members therefore come out in ascending order.
        for (size_t e = 0; e < boxes.size(); e++) {
            // The count is tested before an element is added, not after, so the element that
            // crosses the limit is still taken and only later ones are refused.
            if (marked[e] || nMeshes > TQ_GROUP_MAX_MESHES) continue;
            float c[3], h[3];
            // The union goes into c and h, so a refused element leaves the group's own box as it
            // was.
            tqCore_BoxUnion(vCenter, vHalf, boxes[e].vCenter, boxes[e].vHalf, c, h);
            // The length of the half extents is half the box's diagonal. The comparison is strict:
            // a union exactly at the limit still joins.
            if (sqrtf(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) > TQ_GROUP_MAX_HALF_DIAGONAL) continue;
            marked[e] = 1;
            members.push_back((int)e);
            nMeshes += boxes[e].nMeshes;
            // Later candidates are measured against the grown box, so the outcome depends on the
            // order of the scan. An element refused earlier is not tried again for this seed.
            memcpy(vCenter, c, 12);
            memcpy(vHalf, h, 12);
        }
        groups.push_back(members);
    }
    return groups;
}

// Elements with these boxes in the world record, without meshes: all the grouping reads.
void FillWorld(const std::vector<Box>& boxes) {
    pWorld->nElements = (int)boxes.size();
    // The spare element keeps the request above zero bytes when the list is empty.
    pWorld->pElements = (tqElement*)tqMem_Alloc(sizeof(tqElement) * (boxes.size() + 1), "pWorld->pElements");
    for (size_t i = 0; i < boxes.size(); i++) {
        tqElement* e = &pWorld->pElements[i];
        e->iElement = (int)i;
        memcpy(e->vCenter, boxes[i].vCenter, 12);
        memcpy(e->vHalf, boxes[i].vHalf, 12);
        e->nMeshes = boxes[i].nMeshes;
    }
}

// Turns the groups' element pointers back into element numbers, giving the same shape as
// ReferenceGroups so that the two compare directly.
std::vector<std::vector<int>> GroupsOfWorld() {
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        std::vector<int> members;
        for (int k = 0; k < g->nElements; k++) members.push_back(g->ppElements[k]->iElement);
        // Each element list is expected to end with a null pointer after its nElements entries.
        EXPECT_EQ(nullptr, g->ppElements[g->nElements]);
        groups.push_back(members);
    }
    return groups;
}

Box MakeBox(float x, float y, float z, float hx, float hy, float hz, int nMeshes = 1) {
    return Box{{x, y, z}, {hx, hy, hz}, nMeshes};
}

struct GroupFixture : ::testing::Test {
    tqTestEnv env;
    void SetUp() override {
        ASSERT_EQ(1, tqWorld_Init(640, 480, 0));
        ASSERT_EQ(1, tqRender_InstallWorldSteps());
    }
    void TearDown() override { tqWorld_Shutdown(); }
    // Frees the previous world first, so a test can call it repeatedly; pointers into
    // pElementGroups from an earlier call must not be used afterwards.
    std::vector<std::vector<int>> Run(const std::vector<Box>& boxes) {
        tqWorld_Free();
        FillWorld(boxes);
        EXPECT_EQ(1, tqWorld_CreateElementGroups());
        return GroupsOfWorld();
    }
};

}  // namespace

TEST_F(GroupFixture, SameGroupsAsTheDirectRule) {
    // One generator with a fixed seed serves all scenes in turn, so adding or moving a scene
    // changes the boxes of those after it.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Scene {
        const char* pstrWhat;
        int n;
        // fSpread is the side of the area the elements fill, but in the rows scene it is the
        // distance between neighbours. fOffset shifts all three axes.
        float fSpread, fMaxHalf, fOffset;
        int iMaxMeshes;
        bool bClustered;
        bool bRows = false;  // floors of rows in file order, as buildings are written
        float fSiteGap = 0.0f;  // every other element on a second site this far off
    } scenes[] = {
        {"scattered", 3000, 150.0f, 2.5f, 0.0f, 3, false},
        {"dense, up to the mesh limit", 2500, 14.0f, 0.6f, 0.0f, 40, false},
        {"clusters", 3000, 120.0f, 1.5f, 0.0f, 4, true},
        {"large and small mixed", 1500, 80.0f, 9.0f, 0.0f, 2, false},
        {"far from the origin", 2000, 60.0f, 2.0f, 250000.0f, 2, false},
        {"near the edge of the box range, floats 6 cm apart", 2000, 60.0f, 2.0f, 900000.0f, 2, false},
        {"flat plan", 2000, 90.0f, 3.0f, -40.0f, 1, false},
        {"floors of rows", 4000, 1.5f, 1.2f, 0.0f, 2, false, true},
        {"two sites far apart, in one file", 3000, 100.0f, 2.0f, 0.0f, 2, false, false, 4000.0f},
    };
    for (const Scene& s : scenes) {
        std::vector<Box> boxes;
        std::vector<std::array<float, 3>> centres;
        for (int c = 0; c < 40; c++)
            centres.push_back({unit(rng) * s.fSpread, unit(rng) * 10.0f, unit(rng) * s.fSpread});
        for (int i = 0; i < s.n; i++) {
            float v[3];
            if (s.bRows) {
                // 40 by 40 places a floor, on a pitch that puts many centres on cell borders.
                v[0] = (float)(i % 40) * s.fSpread;
                // Element 1700 is on floor 1, row 2, place 20: x = 30, z = 3, and y = 15, which
                // the factor 0.2 below turns into 3.
                v[1] = (float)(i / 1600) * 15.0f;  // 3 m floors once squeezed below
                v[2] = (float)((i / 40) % 40) * s.fSpread;
            } else if (s.bClustered) {
                // A factor just under 40 keeps the index at 39 or less even if the draw rounds up
                // to 1.
                const auto& c = centres[(size_t)(unit(rng) * 39.99f)];
                for (int k = 0; k < 3; k++) v[k] = c[(size_t)k] + (unit(rng) - 0.5f) * 8.0f;
            } else {
                for (int k = 0; k < 3; k++) v[k] = unit(rng) * s.fSpread;
            }
            // Odd elements move to the second site, so file neighbours alternate between the
            // sites. A gap of 0 leaves them in place.
            if (i % 2) {
                v[0] += s.fSiteGap;
                v[2] -= s.fSiteGap;
            }
            // The flat scene is picked by its label, so renaming that row would give it heights
            // again.
            float fY = strcmp(s.pstrWhat, "flat plan") == 0 ? 0.0f : v[1] * 0.2f;
            // The mesh count is 1 plus a whole part: with iMaxMeshes 40, a draw of 0.5 gives 1 +
            // 19 = 20, and with 1 it is always 1.
            boxes.push_back(MakeBox(v[0] + s.fOffset, fY + s.fOffset, v[2] + s.fOffset,
                                    unit(rng) * s.fMaxHalf, unit(rng) * s.fMaxHalf, unit(rng) * s.fMaxHalf,
                                    1 + (int)(unit(rng) * (float)(s.iMaxMeshes - 1))));
        }
        std::vector<std::vector<int>> expected = ReferenceGroups(boxes);
        std::vector<std::vector<int>> actual = Run(boxes);
        ASSERT_EQ(expected.size(), actual.size()) << s.pstrWhat;
        EXPECT_EQ(expected, actual) << s.pstrWhat;
        // A scene that formed one single group, or only groups of one, would compare equal without
        // exercising the rule.
        EXPECT_GT(expected.size(), 1u);
        EXPECT_LT(expected.size(), boxes.size()) << s.pstrWhat << ": the scene should form real groups";
    }
}

TEST_F(GroupFixture, BoundariesOfTheRule) {
    // Joint half diagonal of exactly 6 joins; 6.01 does not.
    EXPECT_EQ(1u, Run({MakeBox(-3, 0, 0, 3, 0, 0), MakeBox(3, 0, 0, 3, 0, 0)}).size());
    // The joint box now runs from -6 to 6.01, a half length of 6.005, which is just over the
    // limit.
    EXPECT_EQ(2u, Run({MakeBox(-3, 0, 0, 3, 0, 0), MakeBox(3.01f, 0, 0, 3, 0, 0)}).size());

    // Close in space, far apart in the file: they still share a group.
    std::vector<Box> boxes{MakeBox(0, 0, 0, 0.5f, 0.5f, 0.5f)};
    // Neighbours 20 apart have a joint half length of 10.5, so each of these fifty stays alone and
    // the box added after them is element 51.
    for (int i = 0; i < 50; i++) boxes.push_back(MakeBox(100.0f + 20 * i, 0, 0, 0.5f, 0.5f, 0.5f));
    boxes.push_back(MakeBox(1, 0, 0, 0.5f, 0.5f, 0.5f));
    std::vector<std::vector<int>> groups = Run(boxes);
    EXPECT_EQ((std::vector<int>{0, 51}), groups[0]);

    // A group stops taking elements once it holds more than 6000 meshes, and may end above.
    groups =
        Run({MakeBox(0, 0, 0, 1, 1, 1, 5999), MakeBox(1, 0, 0, 1, 1, 1, 500), MakeBox(2, 0, 0, 1, 1, 1, 1)});
    // 5999 is not over the limit, so the 500 are taken and make 6499. The third box would fit in
    // space but finds the group closed.
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ((std::vector<int>{0, 1}), groups[0]);
    EXPECT_EQ(6499, pWorld->pElementGroups[0].nMeshes);

    // The group's box, radius and squared radius are those of its joint box.
    Run({MakeBox(0, 0, 0, 1, 1, 1), MakeBox(2, 0, 0, 1, 1, 1)});
    // The joint box spans -1 to 3 in x and -1 to 1 in y and z: half extents 2, 1, 1, whose squares
    // add up to 6.
    const tqElementGroup* g = &pWorld->pElementGroups[0];
    EXPECT_FLOAT_EQ(1.0f, g->vCenter[0]);
    EXPECT_FLOAT_EQ(2.0f, g->vHalf[0]);
    EXPECT_FLOAT_EQ(sqrtf(6.0f), g->fRadius);
    EXPECT_FLOAT_EQ(6.0f, g->fRadiusSq);
    EXPECT_EQ(g, g->pSelf);
}

namespace {

// A mesh of n indices over m vertices, each vertex carrying its mesh tag in u and its
// number in v, so that a batch can be read back to its source.
tqMesh MakeMesh(int nIndices, int nVerts, int iMaterial, int iTag) {
    tqMesh m;
    memset(&m, 0, sizeof(m));
    // Both counts are stored in 16 bits, so callers must stay at or below 65535.
    m.nIndices = (uint16_t)nIndices;
    m.nVerts = (uint16_t)nVerts;
    m.iMaterial = iMaterial;
    m.pVerts = (tqVertex*)tqMem_Alloc(sizeof(tqVertex) * (size_t)nVerts, "pMesh->pVerts");
    m.pusIndices = (uint16_t*)tqMem_Alloc(2 * (size_t)(nIndices ? nIndices : 1), "pMesh->pusIndices");
    for (int i = 0; i < nVerts; i++) {
        m.pVerts[i].fU = (float)iTag;
        m.pVerts[i].fV = (float)i;
    }
    // Steps of 7 make an index differ from its position: over 10 vertices they run 0, 7, 4, 1, 8.
    // A batch that merely numbered its vertices in sequence would be noticed.
    for (int i = 0; i < nIndices; i++) m.pusIndices[i] = (uint16_t)((i * 7) % nVerts);
    return m;
}

// One element per list of meshes, all in one group.
void FillWorldWithMeshes(const std::vector<std::vector<tqMesh>>& elements, int nMaterials) {
    pWorld->nElements = (int)elements.size();
    pWorld->pElements = (tqElement*)tqMem_Alloc(sizeof(tqElement) * elements.size(), "pWorld->pElements");
    pWorld->nMaterials = nMaterials;
    pWorld->pMaterials =
        (tqMaterial*)tqMem_Alloc(sizeof(tqMaterial) * (size_t)nMaterials, "pWorld->pMaterials");
    for (size_t i = 0; i < elements.size(); i++) {
        tqElement* e = &pWorld->pElements[i];
        e->iElement = (int)i;
        e->vHalf[0] = e->vHalf[1] = e->vHalf[2] = 0.5f;
        e->nMeshes = (int)elements[i].size();
        e->pMeshes = (tqMesh*)tqMem_Alloc(sizeof(tqMesh) * elements[i].size(), "pElement->pMeshes");
        for (size_t j = 0; j < elements[i].size(); j++) {
            // This copies the record but not its arrays. The caller's tqMesh and the world share
            // them, and tqWorld_Free releases them, so the caller's copy must not be read after
            // that.
            e->pMeshes[j] = elements[i][j];
            e->pMeshes[j].pElement = e;
        }
    }
}

struct BatchInfo {
    int nVerts, nIndices;
};

std::vector<BatchInfo> Batches(const tqRenderArray* pArray) {
    std::vector<BatchInfo> out;
    for (tqPointerNode* p = pArray->pBatchList->pFirst; p; p = p->pNext) {
        const tqBatch* b = (const tqBatch*)p->pItem;
        out.push_back({b->nVerts, b->nIndices});
    }
    return out;
}

}  // namespace

TEST_F(GroupFixture, RenderArraysAndBatches) {
    struct Case {
        const char* pstrWhat;
        std::vector<int> aiIndices;  // per mesh of one material
        std::vector<int> aiVerts;
        // Expected index count of each batch. 17999 indices share a batch, but three times 6000
        // would reach 18000, so the third mesh opens a new one. A mesh is not split, hence 30000
        // alone. Vertices limit too: 40000 + 30000 pass what 16 bits can number, while 30000 +
        // 20000 fit and give 3 + 3 indices.
        std::vector<int> aiBatchIndices;
    } cases[] = {
        {"10000 + 9000 reach the bound", {10000, 9000}, {100, 100}, {10000, 9000}},
        {"10000 + 7999 stay below", {10000, 7999}, {100, 100}, {17999}},
        {"a large first mesh stands alone", {30000}, {500}, {30000}},
        {"16-bit indices run out of vertices", {3, 3, 3}, {40000, 30000, 20000}, {3, 6}},
        {"several small", {6000, 6000, 6000, 6000}, {10, 10, 10, 10}, {12000, 12000}},
    };
    for (const Case& c : cases) {
        tqWorld_Free();
        std::vector<tqMesh> meshes;
        for (size_t i = 0; i < c.aiIndices.size(); i++)
            meshes.push_back(MakeMesh(c.aiIndices[i], c.aiVerts[i], 0, (int)i));
        FillWorldWithMeshes({meshes}, 1);
        ASSERT_EQ(1, tqWorld_CreateElementGroups());
        // With 0 the batches stay in memory, which lets the loop below read their vertices and
        // indices directly.
        ASSERT_EQ(1, tqWorld_CreateElementGroupGeometry(0)) << c.pstrWhat;
        const tqRenderArray* pArray = &pWorld->pElementGroups[0].pRenderArrays[0];
        std::vector<BatchInfo> batches = Batches(pArray);
        ASSERT_EQ(c.aiBatchIndices.size(), batches.size()) << c.pstrWhat;
        // Read every batch back: each index names its own vertices, and the vertices it names
        // are the source mesh's, in mesh order.
        size_t iMesh = 0, iIndexInMesh = 0;
        // iMesh and iIndexInMesh run on across batches instead of restarting, so a mesh that was
        // dropped, repeated or reordered shows up as a mismatch.
        for (size_t b = 0; b < batches.size(); b++) {
            EXPECT_EQ(c.aiBatchIndices[b], batches[b].nIndices) << c.pstrWhat;
            const tqBatch* pBatch = (const tqBatch*)tqList_GetPointer(pArray->pBatchList, (int)b);
            EXPECT_EQ(0u, pBatch->hVboVerts);
            ASSERT_NE(nullptr, pBatch->pVerts);
            for (int i = 0; i < pBatch->nIndices; i++) {
                ASSERT_LT(pBatch->pusIndices[i], pBatch->nVerts);
                const tqVertex& v = pBatch->pVerts[pBatch->pusIndices[i]];
                const tqMesh& m = meshes[iMesh];
                EXPECT_EQ((float)iMesh, v.fU);
                // fV holds the vertex's number in its source mesh, so this holds however the batch
                // renumbered its indices.
                EXPECT_EQ((float)m.pusIndices[iIndexInMesh], v.fV);
                if (++iIndexInMesh == m.nIndices) {
                    iMesh++;
                    iIndexInMesh = 0;
                }
            }
        }
        EXPECT_EQ(meshes.size(), iMesh) << c.pstrWhat;
    }
}

TEST_F(GroupFixture, OneArrayPerMaterialInAscendingOrder) {
    tqWorld_Free();
    FillWorldWithMeshes(
        {{MakeMesh(3, 3, 3, 0), MakeMesh(6, 4, 1, 1)}, {MakeMesh(3, 3, 3, 2), MakeMesh(3, 3, 2, 3)}}, 5);
    ASSERT_EQ(1, tqWorld_CreateElementGroups());
    ASSERT_EQ(1, pWorld->nElementGroups);
    ASSERT_EQ(1, tqWorld_CreateElementGroupGeometry(0));
    const tqElementGroup* g = &pWorld->pElementGroups[0];
    // Of the five materials only 1, 2 and 3 are used by a mesh; 0 and 4 get no array.
    ASSERT_EQ(3, g->nRenderArrays);
    EXPECT_EQ(1, g->pRenderArrays[0].iMaterial);
    EXPECT_EQ(2, g->pRenderArrays[1].iMaterial);
    EXPECT_EQ(3, g->pRenderArrays[2].iMaterial);
    const tqRenderArray* pThree = &g->pRenderArrays[2];
    EXPECT_EQ(g, pThree->pElementGroup);
    ASSERT_EQ(2, tqList_CountPointers(pThree->pMeshListBatch));
    // The list points at the world's own mesh records, in element order, not at copies.
    EXPECT_EQ(&pWorld->pElements[0].pMeshes[0], tqList_GetPointer(pThree->pMeshListBatch, 0));
    EXPECT_EQ(&pWorld->pElements[1].pMeshes[0], tqList_GetPointer(pThree->pMeshListBatch, 1));
    EXPECT_EQ(1, tqList_CountPointers(pThree->pBatchList));
    // The two meshes of material 3 have 3 vertices each and share one batch.
    EXPECT_EQ(6, ((const tqBatch*)tqList_GetPointer(pThree->pBatchList, 0))->nVerts);
}

// A group without meshes stops the geometry where the group-by-group order meets it: the
// groups before it keep their arrays, the line names it, and the release frees all of it.
TEST_F(GroupFixture, AGroupWithoutMeshesFailsAfterTheGroupsBeforeIt) {
    tqWorld_Free();
    // Measured after the release and before the fill, so the final comparison covers everything
    // the fill, the grouping and the failed geometry allocated.
    long long iBaseline = env.Allocated();
    FillWorldWithMeshes({{MakeMesh(3, 3, 0, 0)}, {}, {MakeMesh(3, 3, 1, 1)}}, 2);
    // Three groups: the elements lie far apart.
    for (int i = 0; i < 3; i++) pWorld->pElements[i].vCenter[0] = 100.0f * (float)i;
    ASSERT_EQ(1, tqWorld_CreateElementGroups());
    ASSERT_EQ(3, pWorld->nElementGroups);
    tqLogCapture capture;
    EXPECT_EQ(0, tqWorld_CreateElementGroupGeometry(0));
    EXPECT_TRUE(capture.Has("[error] tqWorld_CreateElementGroupGeometry", "Element group 1 has zero materials\n"))
        << capture.All();
    EXPECT_FALSE(capture.Contains("Number of batches"));
    ASSERT_EQ(1, pWorld->pElementGroups[0].nRenderArrays);
    EXPECT_EQ(1, tqList_CountPointers(pWorld->pElementGroups[0].pRenderArrays[0].pBatchList));
    // Group 2 does have a mesh, so a null pointer here shows that the failure at group 1 left it
    // unbuilt.
    EXPECT_EQ(nullptr, pWorld->pElementGroups[2].pRenderArrays);
    tqWorld_Free();
    EXPECT_EQ(iBaseline, env.Allocated());
}
