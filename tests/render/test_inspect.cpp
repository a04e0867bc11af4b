// The plan view, the element outlines and information panel, the light sampler's scene and the
// identifier images, on the real driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/inspect.h"
#include "render/ogl.h"
#include "render/world_render.h"
#include "resources/geometry.h"
#include "resources/string_table.h"
#include "tests/render/render_fixture.h"

namespace {
// Two walls facing +z at z = 0 (x -2..0 on layer 0, x 0..2 on layer 1), a vertex-lit quad
// above them, and a far box 30 m away.
tqFxModel Scene() {
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(0.8f, 0.8f, 0.8f)};
    m.layers.resize(2);
    const float a0[3] = {-2, 0, 0}, a1[3] = {0, 0, 0}, a2[3] = {0, 2, 0}, a3[3] = {-2, 2, 0};
    const float b0[3] = {0, 0, 0}, b1[3] = {2, 0, 0}, b2[3] = {2, 2, 0}, b3[3] = {0, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(a0, a1, a2, a3, 0, 1, 0));
    m.elements.push_back(tqRenderFixture_QuadElement(b0, b1, b2, b3, 0, 4, 1));
    const float c0[3] = {-2, 2.5f, 0}, c1[3] = {2, 2.5f, 0}, c2[3] = {2, 3.5f, 0}, c3[3] = {-2, 3.5f, 0};
    tqFxElement smooth = tqRenderFixture_QuadElement(c0, c1, c2, c3, 0, 6, 0);
    smooth.meshes[0].uiVertexLit = 1;
    smooth.meshes[0].surfaces.clear();
    m.elements.push_back(smooth);
    const float vMin[3] = {29, 0, -1}, vMax[3] = {31, 2, 1};
    m.elements.push_back(tqFx_BoxElement(vMin, vMax, 6));
    return m;
}

uint32_t Id(const std::vector<unsigned char>& px) {
    return (uint32_t)px[0] | ((uint32_t)px[1] << 8) | ((uint32_t)px[2] << 16) | ((uint32_t)px[3] << 24);
}

class InspectTest : public WorldRenderTest {
  protected:
    void SetUp() override {
        m_iWidth = 640;
        m_iHeight = 480;
        WorldRenderTest::SetUp();
    }
    void Front() {
        const float vEye[3] = {0, 1.75f, 6}, vTarget[3] = {0, 1.75f, 0};
        LookFrom(vEye, vTarget);
    }
    void Begin2D() {
        tqOgl_Begin2D(m_iWidth, m_iHeight);
        glDisable(GL_DEPTH_TEST);
    }
    // The window pixel of a world point.
    void Project(float x, float y, float z, int* px, int* py) {
        const float v[3] = {x, y, z};
        const int aiViewport[4] = {0, 0, m_iWidth, m_iHeight};
        float w[3];
        tqCore_Project(v, m_cam.mViewProj, aiViewport, w);
        *px = (int)w[0];
        *py = (int)w[1];
    }
    int CountColour(int r, int g, int b) {
        std::vector<unsigned char> all = ReadPixels(0, 0, m_iWidth, m_iHeight);
        int n = 0;
        for (size_t i = 0; i < all.size(); i += 4) n += all[i] == r && all[i + 1] == g && all[i + 2] == b;
        return n;
    }
};
}  // namespace

TEST_F(InspectTest, IdentifierImagesNameElementsSmoothMeshesAndSurfaces) {
    ASSERT_EQ(1, Load(Scene()));
    Front();
    int xa, ya, xb, yb, xc, yc;
    Project(-1, 1, 0, &xa, &ya);
    Project(1, 1, 0, &xb, &yb);
    Project(0, 3, 0, &xc, &yc);
    BeginView();
    tqWorld_DrawElementIds(&m_cam, 1);
    EXPECT_EQ(0u + 1, Id(Pixel(xa, ya))) << "element 0 + 1";
    EXPECT_EQ(1u + 1, Id(Pixel(xb, yb)));
    EXPECT_EQ(2u + 1, Id(Pixel(xc, yc)));
    EXPECT_EQ(0u, Id(Pixel(2, 2))) << "nothing drawn: 0";

    // Smooth meshes only: the vertex-lit quad by its mesh number.
    BeginView();
    tqWorld_DrawSmoothMeshIds(&m_cam, 1);
    EXPECT_EQ(0u, Id(Pixel(xa, ya)));
    EXPECT_EQ((uint32_t)pWorld->pElements[2].pMeshes[0].iMesh + 1, Id(Pixel(xc, yc)));

    // A hidden layer leaves the element and smooth-mesh images but not the surface image.
    pLayers->pLayers[1].bVisible = 0;
    tqWorld_UpdateLayerFlags();
    BeginView();
    tqWorld_DrawElementIds(&m_cam, 1);
    EXPECT_EQ(0u, Id(Pixel(xb, yb)));
    tqSurface aSurfaces[2] = {};
    tqSurface* apSurfaces[3] = {&aSurfaces[0], &aSurfaces[1], nullptr};
    for (int i = 0; i < 2; i++) {
        aSurfaces[i].usNumIndices = 6;
        aSurfaces[i].iIndex = 10 + i;
        aSurfaces[i].pMesh = &pWorld->pElements[i].pMeshes[0];
    }
    pWorld->ppSurfaces = apSurfaces;
    BeginView();
    tqWorld_DrawSurfaceIds(&m_cam, 1);
    EXPECT_EQ(11u, Id(Pixel(xa, ya)));
    EXPECT_EQ(12u, Id(Pixel(xb, yb))) << "surfaces on a hidden layer are drawn too";
    pWorld->ppSurfaces = nullptr;
}

TEST_F(InspectTest, TheSamplerSceneTakesTheGeometryNearTheSampleAndAFloorBeneath) {
    ASSERT_EQ(1, Load(Scene()));
    // Looking straight down from high above the building's centre, orthographic.
    auto TopDown = [&] {
        glViewport(0, 0, m_iWidth, m_iHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-40, 40, -30, 30, -100, 100);
        glRotatef(90, 1, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(-pWorld->vWorldCenter[0], 0, -pWorld->vWorldCenter[2]);
        glDisable(GL_CULL_FACE);
        glColor3f(1, 1, 1);
    };
    const float vSample[3] = {0, 1, 0.5f};
    tqRender_SetSample(vSample, 2.0f);
    TopDown();
    tqWorld_DrawSamplerFloor();
    // The floor reaches 1.46 x 2 m beyond the building on every side.
    std::vector<unsigned char> row = ReadPixels(0, m_iHeight / 2, m_iWidth, 1);
    int x0 = -1, x1 = -1;
    for (int x = 0; x < m_iWidth; x++) {
        if (row[4 * x] == 255) {
            if (x0 < 0) x0 = x;
            x1 = x;
        }
    }
    float fMetresPerPixel = 80.0f / (float)m_iWidth;
    float fExpected = 2.0f * (pWorld->vWorldHalf[0] + 1.46f * 2.0f);
    EXPECT_NEAR(fExpected, (float)(x1 - x0 + 1) * fMetresPerPixel, 2 * fMetresPerPixel);

    // Geometry: only the groups within 1.9 x 2 m of the sample on every axis. Seen from above
    // the walls are edge-on, so what the scene adds to the floor is the far box's top alone.
    for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->ppElementGroupsInRange[g] = &pWorld->pElementGroups[g];
    pWorld->ppElementGroupsInRange[pWorld->nElementGroups] = nullptr;
    auto Samples = [&](bool bScene) {
        TopDown();
        GLuint hQuery = 0;
        glGenQueriesARB(1, &hQuery);
        glBeginQueryARB(GL_SAMPLES_PASSED_ARB, hQuery);
        if (bScene) tqWorld_DrawSamplerScene(1);
        else tqWorld_DrawSamplerFloor();
        glEndQueryARB(GL_SAMPLES_PASSED_ARB);
        GLuint nSamples = 0;
        glGetQueryObjectuivARB(hQuery, GL_QUERY_RESULT_ARB, &nSamples);
        glDeleteQueriesARB(1, &hQuery);
        return (long)nSamples;
    };
    EXPECT_LE(Samples(true) - Samples(false), 4) << "the far box is out of range";
    const float vFarSample[3] = {30, 1, 0};
    tqRender_SetSample(vFarSample, 2.0f);
    EXPECT_GT(Samples(true) - Samples(false), 30) << "near the far box, it is drawn";
    float afEnv[4];
    glGetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 9, afEnv);
    EXPECT_EQ(1.0f, afEnv[1]) << "the back-face factor for the faces";
    glEnable(GL_CULL_FACE);
}

TEST_F(InspectTest, PlanViewOutlinesAndTheInformationPanel) {
    ASSERT_EQ(1, Load(Scene()));
    Front();
    BeginView(1, 1, 1);
    glDisable(GL_DEPTH_TEST);
    tqWorld_DrawPlan(&m_cam, 1, 16.0f);
    glEnable(GL_DEPTH_TEST);
    EXPECT_GT(CountColour(0, 0, 255), 20) << "the edges in blue";
    EXPECT_GT(CountColour(0, 255, 255), 5) << "the camera's arrow in cyan";
    // The walls lie 6 m ahead, up on the plan: half the height is 16 x 3/4 m.
    int nBlueAbove = 0;
    for (int y = m_iHeight / 2 + 5; y < m_iHeight; y++) {
        std::vector<unsigned char> p = Pixel(m_iWidth / 2, y);
        nBlueAbove += p[2] == 255 && p[0] == 0;
    }
    EXPECT_GT(nBlueAbove, 0);

    // Outlines of the picked (white) and the selected (cyan) element.
    BeginView(0, 0, 0);
    pWorld->pTrackedElement = &pWorld->pElements[1];
    pWorld->pSelectedElement = &pWorld->pElements[0];
    tqWorld_DrawElementOutlines(&m_cam, 0);
    EXPECT_GT(CountColour(255, 255, 255), 20);
    EXPECT_GT(CountColour(0, 255, 255), 20);

    // The panel: a translucent black body beside the centre, an opaque bar along its top.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Begin2D();
    tqWorld_DrawElementInfo(&m_cam, 0);
    int xc, yc;
    Project(pWorld->pElements[0].vCenter[0], pWorld->pElements[0].vCenter[1], pWorld->pElements[0].vCenter[2], &xc,
            &yc);
    std::vector<unsigned char> body = Pixel(xc + 40 + 330, yc);
    EXPECT_NEAR(255 - 160, body[0], 2);
    std::vector<unsigned char> bar = Pixel(xc + 40 + 330, yc - 10 + 110 - 5);
    EXPECT_EQ(0, bar[0]);
    EXPECT_EQ(255, Pixel(xc + 40 - 3, yc)[0]) << "40 pixels right of the centre";
    tqWorld_ClearSelectedElement();
    EXPECT_EQ(nullptr, pWorld->pSelectedElement);

    // Behind the eye: no panel.
    pWorld->pSelectedElement = &pWorld->pElements[0];
    const float vBack[3] = {0, 1.75f, -6}, vAway[3] = {0, 1.75f, -12};
    LookFrom(vBack, vAway);
    glClear(GL_COLOR_BUFFER_BIT);
    Begin2D();
    tqWorld_DrawElementInfo(&m_cam, 0);
    EXPECT_EQ(m_iWidth * m_iHeight, CountColour(255, 255, 255));
    glEnable(GL_DEPTH_TEST);

    tqWorld_ClearSurfaceSelection();
    EXPECT_STREQ("No surface selected\n", tqRender_GetSurfaceInfo());
    EXPECT_EQ(-1, pRenderer->iCurrentSurface);
}
