// Visibility on the real driver: occluders and outline boxes built from fixture models, the
// identifier pass from inside a closed room, layers, the frustum-only marking and the sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/layers.h"
#include "model/world.h"
#include "render/flare.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/world_draw.h"
#include "tests/render/draw_params.h"
#include "render/world_render.h"
#include "render/visibility_pass.h"
#include "spatial/visibility.h"
#include "tests/render/render_fixture.h"

namespace {
tqFxElement Box(float x0, float y0, float z0, float x1, float y1, float z1, int iType = 1, int iLayer = 0,
                uint32_t uiMaterial = 0) {
    const float vMin[3] = {x0, y0, z0}, vMax[3] = {x1, y1, z1};
    return tqFx_BoxElement(vMin, vMax, iType, iLayer, uiMaterial);
}

// A closed room 16 x 3 x 16 around the origin (its north wall on layer 1), box A inside ahead
// of the eye, box B inside behind it, boxes C and D outside beyond the north wall.
enum { N, S, W, E, FLOOR, CEILING, A, B, C, D };
tqFxModel ClosedRoom() {
    tqFxModel m;
    m.layers.resize(2);
    m.elements = {Box(-8, 0, -8.2f, 8, 3, -8, 1, 1), Box(-8, 0, 8, 8, 3, 8.2f),
                  Box(-8.2f, 0, -8, -8, 3, 8),       Box(8, 0, -8, 8.2f, 3, 8),
                  Box(-8.2f, -0.2f, -8.2f, 8.2f, 0, 8.2f), Box(-8.2f, 3, -8.2f, 8.2f, 3.2f, 8.2f),
                  Box(-0.5f, 0, -4.5f, 0.5f, 1, -3.5f, 6), Box(-0.5f, 0, 7, 0.5f, 1, 8, 6),
                  Box(-0.5f, 0, -20.5f, 0.5f, 2, -19.5f, 6), Box(-3.5f, 0, -35.5f, -2.5f, 2, -34.5f, 6)};
    return m;
}

// A driver that refuses the first outline vertex buffer asked of it while g_bRefuseOutlines is
// set; it remembers every buffer it made.
bool g_bRefuseOutlines = false;
std::vector<unsigned int> g_made;
unsigned int RefuseFirstOutlines(const char* pstrLabel, int bElements, int iBytes, const void* pData) {
    if (g_bRefuseOutlines && !bElements && strcmp(pstrLabel, "hVboVisVerts") == 0) {
        g_bRefuseOutlines = false;
        return 0;
    }
    unsigned int h = tqOgl_CreateVbo(pstrLabel, bElements, iBytes, pData);
    g_made.push_back(h);
    return h;
}

class VisibilityTest : public WorldRenderTest {
  protected:
    tqElementGroup* GroupOf(int iElement) {
        const tqElement* e = &pWorld->pElements[iElement];
        for (int g = 0; g < pWorld->nElementGroups; g++) {
            for (int i = 0; i < pWorld->pElementGroups[g].nElements; i++) {
                if (pWorld->pElementGroups[g].ppElements[i] == e) return &pWorld->pElementGroups[g];
            }
        }
        return nullptr;
    }
    bool Seen(int iElement) { return tqVis_IsGroupSeen(GroupOf(iElement)); }
    // Enough passes for a group unseen since the last full image to drop out.
    void Settle() {
        for (int i = 0; i < 2; i++) SeeAllQuarters();
    }
    void Inside() {
        const float vEye[3] = {0, 1.6f, 4}, vTarget[3] = {0, 1.6f, -8};
        LookFrom(vEye, vTarget);
    }
    // The world without lights, as the frame draws it.
    void DrawNoLights() {
        tqWorldDrawParams p = tqTest_NoLightsParams(&m_cam);
        tqWorld_Draw(&p);
    }
};
}  // namespace

TEST_F(VisibilityTest, FromAClosedRoomGroupsBehindItsWallsAreNotDrawn) {
    ASSERT_EQ(1, Load(ClosedRoom())) << m_pLog->All();
    ASSERT_EQ(10, pWorld->nElementGroups) << "every wall, the slabs and each box apart";
    Inside();
    Settle();
    EXPECT_TRUE(Seen(N));
    EXPECT_TRUE(Seen(A)) << "in view";
    EXPECT_TRUE(Seen(FLOOR));
    EXPECT_FALSE(Seen(C)) << "behind the north wall";
    EXPECT_FALSE(Seen(D));
    EXPECT_FALSE(Seen(B)) << "behind the eye";
    EXPECT_TRUE(tqVis_IsGroupDrawn(GroupOf(B), m_cam.vPos)) << "but within 6 m of the eye";
    EXPECT_FALSE(tqVis_IsGroupDrawn(GroupOf(C), m_cam.vPos));
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(i != C && i != D, tqVis_IsGroupDrawn(GroupOf(i), m_cam.vPos)) << "element " << i;
    }

    BeginView();
    DrawNoLights();
    EXPECT_STREQ("96 / 120", tqRender_GetDrawStats()) << "the two boxes outside are left out";

    // From outside, beyond box D, the far boxes are in view and the room hides its inside and
    // its far wall.
    const float vEye[3] = {-3, 1.0f, -45}, vTarget[3] = {0, 1.0f, 0};
    LookFrom(vEye, vTarget);
    Settle();
    EXPECT_TRUE(Seen(C));
    EXPECT_TRUE(Seen(D));
    EXPECT_TRUE(Seen(N));
    EXPECT_FALSE(Seen(A));
    EXPECT_FALSE(Seen(S));
    BeginView();
    DrawNoLights();
    EXPECT_STREQ("84 / 120", tqRender_GetDrawStats());
}

TEST_F(VisibilityTest, HidingALayerRemovesItsOccluders) {
    ASSERT_EQ(1, Load(ClosedRoom()));
    Inside();
    Settle();
    ASSERT_FALSE(Seen(C));
    pLayers->pLayers[1].bVisible = 0;
    tqWorld_UpdateLayerFlags();
    ASSERT_EQ(1, GroupOf(N)->bHasHiddenElement);
    Settle();
    EXPECT_TRUE(Seen(C)) << "the hidden wall no longer hides what lies behind it";
    EXPECT_TRUE(Seen(D));
}

TEST_F(VisibilityTest, TheFrustumMarkingTakesEveryGroupAhead) {
    ASSERT_EQ(1, Load(ClosedRoom()));
    Inside();
    int iBefore = pWorld->iVisFrame;
    tqVis_MarkVisibleInFrustum(&m_cam);
    EXPECT_EQ(iBefore + 1, pWorld->iVisFrame);
    EXPECT_EQ(pWorld->iVisFrame, GroupOf(C)->iLastSeenFrame) << "no occlusion here";
    EXPECT_EQ(pWorld->iVisFrame, GroupOf(A)->iLastSeenFrame);
    EXPECT_NE(pWorld->iVisFrame, GroupOf(B)->iLastSeenFrame) << "behind the eye";
    for (int i = 0; i < 5; i++) tqVis_MarkVisibleInFrustum(&m_cam);
    EXPECT_FALSE(Seen(B)) << "not seen for five frames";
}

TEST_F(VisibilityTest, OccludersAreLargeOpaqueSurfacesWithSharedVertices) {
    tqFxModel m;
    m.materials.push_back(tqRenderFixture_Material(0.5f, 0.5f, 0.5f, 1));
    m.layers.resize(1);
    // Group 1: two 3 x 2 quads sharing an edge. Group 2 (far away): a quad of 5.99 m².
    const float a0[3] = {0, 0, 0}, a1[3] = {3, 0, 0}, a2[3] = {3, 2, 0}, a3[3] = {0, 2, 0};
    const float b1[3] = {6, 0, 0}, b2[3] = {6, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(a0, a1, a2, a3, 0));
    m.elements.push_back(tqRenderFixture_QuadElement(a1, b1, b2, a2, 0));
    const float c0[3] = {100, 0, 0}, c1[3] = {102.995f, 0, 0}, c2[3] = {102.995f, 2, 0}, c3[3] = {100, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(c0, c1, c2, c3, 0));
    // Group 3: big doors and a free mesh, group 4: glass, group 5: a vertex-lit wall.
    m.elements.push_back(Box(200, 0, 0, 203, 3, 0.1f, 5));
    m.elements.push_back(Box(200, 0, 1, 203, 3, 1.1f, 10));
    m.elements.push_back(Box(300, 0, 0, 303, 3, 0.1f, 4, 0, 1));
    tqFxElement lit = Box(400, 0, 0, 403, 3, 0.1f);
    lit.meshes[0].uiVertexLit = 1;
    lit.meshes[0].surfaces.clear();
    m.elements.push_back(lit);
    ASSERT_EQ(1, Load(m, 0)) << m_pLog->All();
    ASSERT_EQ(5, pWorld->nElementGroups);
    const tqElementGroup* g = GroupOf(0);
    ASSERT_EQ(g, GroupOf(1));
    EXPECT_EQ(12, g->nOccluderIndices);
    EXPECT_EQ(6, g->nOccluderVerts) << "the shared edge's two vertices once";
    EXPECT_EQ(0, GroupOf(2)->nOccluderIndices) << "5.99 m² is too small";
    EXPECT_EQ(0, GroupOf(3)->nOccluderIndices) << "doors and free meshes hide nothing";
    EXPECT_EQ(0, GroupOf(5)->nOccluderIndices) << "glass";
    EXPECT_EQ(0, GroupOf(6)->nOccluderIndices) << "vertex-lit";
    EXPECT_TRUE(m_pLog->Has("tqWorld_CreateVisibilityOccluders", "Total number of occluder triangles = 4\n"));
    EXPECT_TRUE(m_pLog->Has("tqWorld_CreateVisibilityOccluders", "Total number of occluder vertices = 6\n"));

    // Outline boxes: the group's and one per element, in buffer objects whenever the driver
    // has them (the identifier pass uses them whatever the batches do).
    const tqElementGroup* pDoors = GroupOf(3);
    EXPECT_EQ(24, pDoors->nVisVerts);
    EXPECT_EQ(90, pDoors->nVisIndices);
    EXPECT_NE(0u, pDoors->hVboVisVerts);
    EXPECT_EQ(3 + 8, pDoors->pusVisIndices[30]) << "box 1 starts at vertex 8";
    EXPECT_EQ(5 + 16, pDoors->pusVisIndices[60 + 5]) << "box 2 at vertex 16";
    int iGroup = (int)(pDoors - pWorld->pElementGroups);
    for (int i = 0; i < pDoors->nVisVerts; i++) EXPECT_EQ(iGroup + 1, pDoors->pVisVerts[i].iId);

    // The doors' group is still seen through its outlines.
    const float vEye[3] = {201.5f, 1.5f, 10}, vTarget[3] = {201.5f, 1.5f, 0};
    LookFrom(vEye, vTarget);
    SeeAllQuarters();
    EXPECT_TRUE(tqVis_IsGroupSeen(pDoors));
}

TEST_F(VisibilityTest, AGroupOfThreeElementsHas32OutlineVerticesInBuffers) {
    tqFxModel m;
    m.elements = {Box(0, 0, 0, 1, 1, 1), Box(1, 0, 0, 2, 1, 1), Box(2, 0, 0, 3, 1, 1)};
    ASSERT_EQ(1, Load(m, 1));
    ASSERT_EQ(1, pWorld->nElementGroups);
    const tqElementGroup* g = &pWorld->pElementGroups[0];
    EXPECT_EQ(32, g->nVisVerts);
    EXPECT_EQ(120, g->nVisIndices);
    EXPECT_EQ(30, g->nVisIndicesPerBox);
    EXPECT_NE(0u, g->hVboVisVerts);
    EXPECT_NE(0u, g->hVboVisIndices);
    EXPECT_TRUE(m_pLog->Has("tqWorld_CreateVisibilityArrays", "Number of vis indices = 120\n"));
    // Element boxes keep their corners; the group's own box is shaken by at most 0.1.
    EXPECT_FLOAT_EQ(1.0f, g->pVisVerts[8 + 6].vPos[0]);
    EXPECT_NEAR(3.0f, g->pVisVerts[6].vPos[0], 0.1001f);
}

// Groups of different sizes draw from one index buffer holding the largest group's indices,
// of which every group's own are the start; it goes with the model, once.
TEST_F(VisibilityTest, GroupsShareOneOutlineIndexBufferReleasedWithTheModel) {
    tqFxModel m = ClosedRoom();
    for (int i = 0; i < 3; i++) m.elements.push_back(Box(100.0f + i, 0, 0, 101.0f + i, 1, 1));
    ASSERT_EQ(1, Load(m));
    ASSERT_GT(pWorld->nElementGroups, 1);
    const unsigned int hShared = pWorld->hVboVisSharedIndices;
    ASSERT_NE(0u, hShared);
    int nLargest = 0, nSmallest = 1 << 30;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        EXPECT_NE(0u, pGroup->hVboVisVerts);
        EXPECT_EQ(hShared, pGroup->hVboVisIndices);
        nLargest = std::max(nLargest, pGroup->nVisIndices);
        nSmallest = std::min(nSmallest, pGroup->nVisIndices);
    }
    ASSERT_LT(nSmallest, nLargest) << "the model needs groups of different sizes";
    std::vector<uint16_t> stored((size_t)nLargest);
    GLint iSize = 0;
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, hShared);
    glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &iSize);
    glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 2 * nLargest, stored.data());
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(2 * nLargest, iSize);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        std::vector<uint16_t> own(pGroup->pusVisIndices, pGroup->pusVisIndices + pGroup->nVisIndices);
        EXPECT_EQ(own, std::vector<uint16_t>(stored.begin(), stored.begin() + pGroup->nVisIndices)) << "group " << g;
    }
    // Every outline is still seen: from inside, box A's group answers the identifier pass.
    Inside();
    SeeAllQuarters();
    EXPECT_TRUE(Seen(A));

    tqWorld_Free();
    EXPECT_EQ(GL_FALSE, glIsBufferARB(hShared));
    EXPECT_EQ(0u, pWorld->hVboVisSharedIndices);
}

// Groups built one after another share an outline vertex buffer, each at its own offset, over
// more than one run; a run the driver refuses draws from memory; release leaves no buffer.
TEST_F(VisibilityTest, GroupsShareOutlineVertexBuffersInRuns) {
    tqFxModel m;
    for (int i = 0; i < 9000; i++) {
        float x = (float)(i % 95) * 2.0f, z = (float)(i / 95) * 2.0f;
        m.elements.push_back(Box(x, 0, z, x + 1, 1, z + 1));
    }
    tqWorldSteps saved = pWorld->steps, refusing = pWorld->steps;
    refusing.pfnCreateBuffer = RefuseFirstOutlines;
    for (bool bRefuse : {false, true}) {
        SCOPED_TRACE(bRefuse ? "first run refused" : "all runs taken");
        ASSERT_EQ(1, tqWorld_SetSteps(&refusing));
        g_made.clear();
        g_bRefuseOutlines = bRefuse;
        int iLoaded = Load(m);
        ASSERT_EQ(1, tqWorld_SetSteps(&saved));
        ASSERT_EQ(1, iLoaded);
        std::map<unsigned int, uint32_t> used;
        std::map<unsigned int, int> owners;
        int nInMemory = 0;
        const tqElementGroup* pFirstInMemory = nullptr;
        const tqElementGroup* pLastInBuffer = nullptr;
        for (int g = 0; g < pWorld->nElementGroups; g++) {
            const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
            uint32_t iBytes = (uint32_t)(sizeof(tqVisVertex) * pGroup->nVisVerts);
            if (!pGroup->hVboVisVerts) {
                nInMemory++;
                if (!pFirstInMemory) pFirstInMemory = pGroup;
                EXPECT_EQ(0, pGroup->bOwnsVisVerts);
                continue;
            }
            pLastInBuffer = pGroup;
            EXPECT_EQ(used[pGroup->hVboVisVerts], pGroup->uiVisVertOffset) << "group " << g;
            used[pGroup->hVboVisVerts] += iBytes;
            if (pGroup->bOwnsVisVerts) owners[pGroup->hVboVisVerts]++;
            std::vector<unsigned char> stored(iBytes);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, pGroup->hVboVisVerts);
            glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, pGroup->uiVisVertOffset, iBytes, stored.data());
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            EXPECT_EQ(0, memcmp(stored.data(), pGroup->pVisVerts, iBytes)) << "group " << g;
        }
        EXPECT_EQ(bRefuse ? 1u : 2u, used.size()) << "more outline vertices than one run takes";
        EXPECT_EQ(bRefuse, nInMemory > 0);
        for (const auto& u : used) {
            GLint iSize = 0;
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, u.first);
            glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &iSize);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            EXPECT_EQ((GLint)u.second, iSize);
            EXPECT_EQ(1, owners[u.first]) << "one owner per run";
        }
        // A group far into a shared buffer, and one drawn from memory, answer the identifier pass.
        ASSERT_NE(nullptr, pLastInBuffer);
        ASSERT_GT(pLastInBuffer->uiVisVertOffset, 0u);
        for (const tqElementGroup* pGroup : {pLastInBuffer, pFirstInMemory}) {
            if (!pGroup) continue;
            const float* c = pGroup->ppElements[0]->vCenter;
            const float vEye[3] = {c[0] + 0.01f, 4, c[2]}, vTarget[3] = {c[0], 0, c[2]};
            LookFrom(vEye, vTarget);
            Settle();
            EXPECT_TRUE(tqVis_IsGroupSeen(pGroup)) << "group " << (pGroup - pWorld->pElementGroups);
            const tqElementGroup* pFar = pGroup == pWorld->pElementGroups ? pLastInBuffer : pWorld->pElementGroups;
            EXPECT_FALSE(tqVis_IsGroupSeen(pFar)) << "far away";
        }
        tqWorld_Free();
        for (unsigned int h : g_made) EXPECT_EQ(GL_FALSE, glIsBufferARB(h)) << "released with the model";
    }
}

TEST_F(VisibilityTest, TheSunCountsItsPixelsAndTheFlareFollowsThem) {
    ASSERT_EQ(1, Load(ClosedRoom()));
    const float vEye[3] = {0, 1.6f, 30}, vTarget[3] = {0, 1.6f, 0};
    LookFrom(vEye, vTarget);
    SeeAllQuarters(1, 180.0f);
    int nPixels = pRenderer->iSunPixelCount;
    EXPECT_GT(nPixels, 100) << "the sun above the room, ahead";
    EXPECT_GE(pRenderer->iSunSeenFrame + 4, pWorld->iVisFrame);
    float k = 0;
    int s = 0;
    tqRender_GetFlareSize(nPixels, &k, &s);
    glViewport(0, 0, m_iWidth, m_iHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_iWidth, 0, m_iHeight, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    tqWorld_DrawFlare(&m_cam, 180.0f, m_iWidth, m_iHeight);
    glEnable(GL_DEPTH_TEST);
    EXPECT_GT(Pixel(m_iWidth / 2, m_iHeight - 10)[0], 0) << "the glow around the sun point";

    // Turned away, the marker leaves no pixel; after five passes the flare is gone.
    SeeAllQuarters(1, 0.0f);
    EXPECT_EQ(0, pRenderer->iSunPixelCount);
    tqRender_UpdateVisibility(1, &m_cam, 0.0f);
    EXPECT_LT(pRenderer->iSunSeenFrame + 4, pWorld->iVisFrame);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_iWidth, 0, m_iHeight, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    tqWorld_DrawFlare(&m_cam, 180.0f, m_iWidth, m_iHeight);
    EXPECT_EQ(0, Pixel(m_iWidth / 2, m_iHeight - 10)[0]);

    // Inside the room the walls and the ceiling hide it.
    Inside();
    SeeAllQuarters(1, 180.0f);
    EXPECT_EQ(0, pRenderer->iSunPixelCount);
}

TEST(FlareSize, GrowsWithTheSunsPixels) {
    const struct {
        int iPixels;
        float fBrightness;
        int iSide;
    } rows[] = {{1000, 1.0f, 1800}, {5000, 1.0f, 1800}, {500, 0.5f, 1500}, {0, 0.0f, 1200}, {1, 0.001f, 1200}};
    for (const auto& r : rows) {
        float k = -1;
        int s = -1;
        tqRender_GetFlareSize(r.iPixels, &k, &s);
        EXPECT_FLOAT_EQ(r.fBrightness, k) << r.iPixels;
        EXPECT_EQ(r.iSide, 2 * s) << r.iPixels;
    }
}

// A closet whose walls and ceiling are all too small to be occluders of the groups: the sun
// behind its wall still leaves no pixel, and no flare is drawn.
TEST_F(VisibilityTest, NoFlareThroughTheSmallWallsOfAClosedRoom) {
    tqFxModel m;
    m.layers.resize(1);
    m.elements = {Box(-1.0f, 0, -1.1f, 1.0f, 2.4f, -1.0f), Box(-1.0f, 0, 1.0f, 1.0f, 2.4f, 1.1f),
                  Box(-1.1f, 0, -1.0f, -1.0f, 2.4f, 1.0f), Box(1.0f, 0, -1.0f, 1.1f, 2.4f, 1.0f),
                  Box(-1.1f, -0.1f, -1.1f, 1.1f, 0, 1.1f, 8), Box(-1.1f, 2.4f, -1.1f, 1.1f, 2.5f, 1.1f, 8)};
    ASSERT_EQ(1, Load(m)) << m_pLog->All();
    for (int g = 0; g < pWorld->nElementGroups; g++) EXPECT_EQ(0, pWorld->pElementGroups[g].nOccluderIndices);
    const float vEye[3] = {0, 1.6f, 0.3f}, vTarget[3] = {0, 2.2f, -1.0f};
    LookFrom(vEye, vTarget);
    SeeAllQuarters(1, 180.0f);
    SeeAllQuarters(1, 180.0f);
    EXPECT_EQ(0, pRenderer->iSunPixelCount) << "the sun is behind the north wall and the ceiling";
    EXPECT_LT(pRenderer->iSunSeenFrame + 4, pWorld->iVisFrame);
    glViewport(0, 0, m_iWidth, m_iHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_iWidth, 0, m_iHeight, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    tqWorld_DrawFlare(&m_cam, 180.0f, m_iWidth, m_iHeight);
    glEnable(GL_DEPTH_TEST);
    for (int x = 0; x < m_iWidth; x += 16) EXPECT_EQ(0, Pixel(x, m_iHeight / 2)[0]);
    // Seen from outside, the same sun shines.
    const float vFar[3] = {0, 1.6f, 30}, vAhead[3] = {0, 1.6f, 0};
    LookFrom(vFar, vAhead);
    SeeAllQuarters(1, 180.0f);
    EXPECT_GT(pRenderer->iSunPixelCount, 100);
}
