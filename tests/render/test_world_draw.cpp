// The world renderer on the real driver: every mode type on a small scene of a wall, glass and
// a floor, layers, sun shadows with both filters and both kinds of sun, stored light drawn
// from lightmaps built here, and the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/containers.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/shadows.h"
#include "render/texture.h"
#include "render/world_draw.h"
#include "render/world_render.h"
#include "resources/geometry.h"
#include "spatial/visibility.h"
#include "tests/render/render_fixture.h"

namespace {
const float kWall[3] = {0.8f, 0.2f, 0.2f};
const float kGlass[3] = {0.2f, 0.2f, 0.9f};

// A red wall facing +z at z = 0 (x -2..2, y 0..2), a glass pane in front of it (x -1..1,
// y 0.5..1.5, z 2), and a textured wall beside it (x 3..5) on layer 1.
tqFxModel WallAndGlass() {
    tqFxModel m;
    const unsigned char kRed[4] = {255, 0, 0, 255};
    m.textures.push_back({"Red.tga", 8, 8, 0, tqRenderFixture_Tga(8, 8, 3, kRed)});
    m.materials = {tqRenderFixture_Material(kWall[0], kWall[1], kWall[2]),
                   tqRenderFixture_Material(kGlass[0], kGlass[1], kGlass[2], 1),
                   tqRenderFixture_Material(1, 1, 1, 0, 0)};
    m.layers.resize(2);
    const float g0[3] = {-1, 0.5f, 2}, g1[3] = {1, 0.5f, 2}, g2[3] = {1, 1.5f, 2}, g3[3] = {-1, 1.5f, 2};
    m.elements.push_back(tqRenderFixture_QuadElement(g0, g1, g2, g3, 1, 4));
    const float w0[3] = {-2, 0, 0}, w1[3] = {2, 0, 0}, w2[3] = {2, 2, 0}, w3[3] = {-2, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(w0, w1, w2, w3, 0));
    const float t0[3] = {3, 0, 0}, t1[3] = {5, 0, 0}, t2[3] = {5, 2, 0}, t3[3] = {3, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(t0, t1, t2, t3, 2, 1, 1));
    return m;
}

unsigned char Byte(float f) { return (unsigned char)lroundf(f * 255.0f); }

class WorldDrawTest : public WorldRenderTest {
  protected:
    void SetUp() override {
        m_iWidth = 320;
        m_iHeight = 240;
        WorldRenderTest::SetUp();
    }
    void Front() {
        const float vEye[3] = {1, 1, 6}, vTarget[3] = {1, 1, 0};
        LookFrom(vEye, vTarget);
    }
    // Window pixel of a world point.
    std::vector<unsigned char> At(float x, float y, float z) {
        const float v[3] = {x, y, z};
        const int aiViewport[4] = {0, 0, m_iWidth, m_iHeight};
        float w[3];
        tqCore_Project(v, m_cam.mViewProj, aiViewport, w);
        return Pixel((int)w[0], (int)w[1]);
    }
    // The frame's parameters for mode type iType: buffers, untextured alpha 0.6, headlight 1 m up.
    tqWorldDrawParams Params(int iType, int bTransparency = 1, int bOutlines = 0, float fSun = 0.0f,
                             int bSampling = 1, float fElevation = 45, float fAzimuth = 0) {
        tqWorldDrawParams p = {};
        p.pCamera = &m_cam;
        p.iModeType = iType;
        p.bUseVbo = 1;
        p.fSun = fSun;
        p.fSunElevation = fElevation;
        p.fSunAzimuth = fAzimuth;
        p.fUntexturedAlpha = 0.6f;
        p.fHeadlightHeight = 1.0f;
        p.bOutlines = bOutlines;
        p.bTransparency = bTransparency;
        p.bShadowSampling = bSampling;
        return p;
    }
    void Draw(int iType, int bTransparency = 1, int bOutlines = 0, float fSun = 0.0f, int bSampling = 1,
              float fElevation = 45, float fAzimuth = 0) {
        BeginView(0, 0, 0);
        tqWorldDrawParams p = Params(iType, bTransparency, bOutlines, fSun, bSampling, fElevation, fAzimuth);
        tqWorld_Draw(&p);
    }
    void ExpectNear(const std::vector<unsigned char>& px, int r, int g, int b, int iTolerance, const char* pstrWhat) {
        EXPECT_NEAR(r, px[0], iTolerance) << pstrWhat;
        EXPECT_NEAR(g, px[1], iTolerance) << pstrWhat;
        EXPECT_NEAR(b, px[2], iTolerance) << pstrWhat;
    }
    // Leaves the fixed-function state as it found it.
    void ExpectCleanState() {
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
        EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        GLint iUnit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &iUnit);
        EXPECT_EQ(GL_TEXTURE0_ARB, iUnit);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &iUnit);
        EXPECT_EQ(GL_TEXTURE0_ARB, iUnit);
    }
};
}  // namespace

TEST_F(WorldDrawTest, GlassIsBlendedAfterTheOpaqueWallsAndLeftOutWithoutTheTransparencyPass) {
    ASSERT_EQ(1, Load(WallAndGlass())) << m_pLog->All();
    Front();
    Draw(TQ_MODE_NO_LIGHTS);
    ExpectCleanState();
    // Glass comes first in the file and in its group, and is still blended over the wall.
    ExpectNear(At(0, 1, 2), Byte(0.6f * kGlass[0] + 0.4f * kWall[0]), Byte(0.6f * kGlass[1] + 0.4f * kWall[1]),
               Byte(0.6f * kGlass[2] + 0.4f * kWall[2]), 3, "glass over wall");
    ExpectNear(At(-1.8f, 0.1f, 0), Byte(kWall[0]), Byte(kWall[1]), Byte(kWall[2]), 2, "the wall's own colour");
    ExpectNear(At(4, 1, 0), 255, 0, 0, 2, "the red texture");
    EXPECT_STREQ("6 / 6", tqRender_GetDrawStats());

    Draw(TQ_MODE_NO_LIGHTS, 0);
    ExpectNear(At(0, 1, 2), Byte(kWall[0]), Byte(kWall[1]), Byte(kWall[2]), 2, "no glass without the pass");
    EXPECT_STREQ("4 / 6", tqRender_GetDrawStats());
}

TEST_F(WorldDrawTest, EachModeTypeShadesItsOwnWay) {
    ASSERT_EQ(1, Load(WallAndGlass()));
    ASSERT_EQ(1, tqWorld_InitShaders()) << m_pLog->All();
    Front();

    Draw(TQ_MODE_HIDDEN_LINE, 0);
    ExpectCleanState();
    ExpectNear(At(-1.5f, 0.5f, 0), 255, 255, 255, 1, "hidden line: white faces");
    ExpectNear(At(4, 1, 0), 255, 255, 255, 1, "whatever the material");
    // The wall's left edge at x = -2 is a black line, whatever the outline switch says.
    int nBlack = 0;
    const float v[3] = {-2, 1, 0};
    const int aiViewport[4] = {0, 0, m_iWidth, m_iHeight};
    float w[3];
    tqCore_Project(v, m_cam.mViewProj, aiViewport, w);
    for (int dx = -1; dx <= 1; dx++) {
        std::vector<unsigned char> px = Pixel((int)w[0] + dx, (int)w[1]);
        nBlack += px[0] < 40 && px[1] < 40 && px[2] < 40;
    }
    EXPECT_GE(nBlack, 1) << "black edge";

    Draw(TQ_MODE_METAL, 0);
    std::vector<unsigned char> metal = At(4, 1, 0);
    EXPECT_GT(metal[0], 40);
    EXPECT_NEAR(metal[0], metal[1], 2) << "metal: grey, no texture";
    EXPECT_NEAR(metal[0], metal[2], 2);
    std::vector<unsigned char> metalWall = At(-1.5f, 1, 0);
    EXPECT_NEAR(metalWall[0], metalWall[1], 2) << "and no material colour";

    Draw(TQ_MODE_HEADLIGHT, 0);
    std::vector<unsigned char> head = At(4, 1, 0);
    EXPECT_GT(head[0], 100) << "headlight: the texture's red";
    EXPECT_LT(head[1], 10);
    std::vector<unsigned char> headWall = At(-1.5f, 1, 0);
    EXPECT_GT(headWall[0], 3 * headWall[1]) << "the material's red";

    // Gouraud: the sun in front of the wall lights it, the sun behind it leaves it dark.
    Draw(TQ_MODE_GOURAUD, 0, 0, 0, 1, 10, 0);
    ExpectCleanState();
    std::vector<unsigned char> lit = At(-1.5f, 1, 0);
    EXPECT_GT(lit[0], 150);
    Draw(TQ_MODE_GOURAUD, 0, 0, 0, 1, 10, 180);
    std::vector<unsigned char> dark = At(-1.5f, 1, 0);
    EXPECT_LT(dark[0], lit[0] / 2) << "only the sky's ambient light";
}

TEST_F(WorldDrawTest, HiddenLayersAndUnseenGroupsFarAwayAreNotDrawn) {
    ASSERT_EQ(1, Load(WallAndGlass(), 0));
    Front();
    pLayers->pLayers[1].bVisible = 0;
    tqWorld_UpdateLayerFlags();
    Draw(TQ_MODE_NO_LIGHTS);
    ExpectNear(At(4, 1, 0), 0, 0, 0, 0, "the textured wall's layer is hidden");
    ExpectNear(At(-1.8f, 0.1f, 0), Byte(kWall[0]), Byte(kWall[1]), Byte(kWall[2]), 2, "its group's other meshes stay");
    EXPECT_STREQ("4 / 6", tqRender_GetDrawStats());

    // Not seen for five frames and more than 6 m from the sphere: left out.
    pLayers->pLayers[1].bVisible = 1;
    tqWorld_UpdateLayerFlags();
    for (int i = 0; i < 5; i++) pWorld->iVisFrame++;
    const float vFar[3] = {1, 1, 40}, vTarget[3] = {1, 1, 0};
    LookFrom(vFar, vTarget);
    Draw(TQ_MODE_NO_LIGHTS);
    EXPECT_STREQ("0 / 6", tqRender_GetDrawStats());
    const float vNear[3] = {1, 1, 7};
    LookFrom(vNear, vTarget);
    Draw(TQ_MODE_NO_LIGHTS);
    EXPECT_STREQ("6 / 6", tqRender_GetDrawStats()) << "within 6 m of the sphere";
}

namespace {
// A 10 x 10 floor facing up and a 1 x 1 table top at y 1.5 above its centre.
tqFxModel FloorAndTable() {
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(0.9f, 0.9f, 0.9f)};
    const float f0[3] = {-5, 0, 5}, f1[3] = {5, 0, 5}, f2[3] = {5, 0, -5}, f3[3] = {-5, 0, -5};
    m.elements.push_back(tqRenderFixture_QuadElement(f0, f1, f2, f3, 0, 1));
    const float vMin[3] = {-0.5f, 1.4f, -0.5f}, vMax[3] = {0.5f, 1.5f, 0.5f};
    m.elements.push_back(tqFx_BoxElement(vMin, vMax, 6));
    return m;
}
}  // namespace

TEST_F(WorldDrawTest, TheSunCastsShadowsWithOneAndEightTaps) {
    ASSERT_EQ(1, Load(FloorAndTable()));
    ASSERT_EQ(1, tqWorld_InitShaders());
    ASSERT_EQ(1, tqWorld_InitShadows());
    tqCamera sun;
    tqCamera_SetDefaults(&sun);
    sun.bOverview = 1;
    sun.fOverPitch = -60.0f;
    sun.fOverYaw = 0.0f;
    ASSERT_EQ(1, tqWorld_FitSunCamera(&sun));
    EXPECT_FLOAT_EQ(pWorld->fWorldRadius, sun.fOverRadius);
    EXPECT_NEAR(-0.866f, sun.vOverDir[1], 0.001f) << "looking down from the sun";
    tqCamera_UpdateSunMatrices(&sun);
    ASSERT_EQ(1, tqWorld_SetShadowMatrix(&sun));
    ASSERT_EQ(1, tqWorld_RenderShadowMap(&sun, 1));
    EXPECT_EQ(-1, pRenderer->iCurrentVertexProgram) << "the depth pass leaves no world program bound";

    // From the side, so that the table hides none of the shadow.
    const float vEye[3] = {6, 6, 0}, vTarget[3] = {0, 0, 0};
    LookFrom(vEye, vTarget);
    // The sun at +z, 60 degrees up: the table's shadow lies 0.87 m towards -z.
    const float fShadowZ = -1.5f / tanf(60.0f * 0.017453f);
    // The same points without the sun: the headlight's shading varies over the floor.
    const float afProbeZ[3] = {fShadowZ, fShadowZ - 0.4f, fShadowZ - 1.2f};
    Draw(TQ_MODE_HEADLIGHT, 0);
    std::vector<unsigned char> plainLit = At(2.5f, 0, 2.5f), plain[3];
    for (int i = 0; i < 3; i++) plain[i] = At(0, 0, afProbeZ[i]);

    for (int bSampling = 0; bSampling <= 1; bSampling++) {
        SCOPED_TRACE(bSampling ? "eight taps" : "one tap");
        tqOgl_SetFragmentEnv(8, 0.5f, 0.5f, 0.5f, 0.5f);  // a darkening sun leaves half the light
        Draw(TQ_MODE_HEADLIGHT, 0, 0, -0.5f, bSampling);
        ExpectCleanState();
        EXPECT_NEAR(plainLit[0], At(2.5f, 0, 2.5f)[0], 3) << "in the sun: as without it";
        EXPECT_NEAR(plain[0][0] / 2, At(0, 0, afProbeZ[0])[0], 4) << "in the shadow: half the light";
        EXPECT_NEAR(plain[1][0] / 2, At(0, 0, afProbeZ[1])[0], 4) << "near its far edge, still shadow";
        EXPECT_NEAR(plain[2][0], At(0, 0, afProbeZ[2])[0], 4) << "beyond the edge, sun";

        tqOgl_SetFragmentEnv(8, 0.5f, 0.5f, 0.5f, 0.5f);
        Draw(TQ_MODE_HEADLIGHT, 0, 0, 0.5f, bSampling);
        std::vector<unsigned char> addShadow = At(0, 0, fShadowZ), addLit = At(2.5f, 0, 2.5f);
        EXPECT_NEAR(plain[0][0], addShadow[0], 3) << "additive sun: nothing added in the shadow";
        EXPECT_GT(addLit[0], plainLit[0] + 40) << "and the sun's light added outside it";
    }
}

namespace {
// Facing the eye on the z axis, in file order: a green quad at z 1, a larger blue one behind it
// drawn after it, a red quad in the green one's plane over half of it, and a glass pane in
// front of them all.
tqFxModel OverlappingQuads() {
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(0.1f, 0.8f, 0.1f), tqRenderFixture_Material(0.1f, 0.1f, 0.8f),
                   tqRenderFixture_Material(0.8f, 0.1f, 0.1f), tqRenderFixture_Material(0.5f, 0.5f, 0.5f, 1)};
    auto Quad = [&](float x0, float x1, float y0, float y1, float z, uint32_t uiMaterial) {
        const float a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
        m.elements.push_back(tqRenderFixture_QuadElement(a, b, c, d, uiMaterial));
    };
    Quad(-1, 1, -1, 1, 1, 0);
    Quad(-3, 3, -2, 2, 0, 1);
    Quad(0, 1, -1, 1, 1, 2);
    Quad(-0.5f, 0.5f, -0.5f, 0.5f, 2, 3);
    return m;
}
}  // namespace

// With the sun on, the opaque depth is laid down before the shading: the picture must stay the
// one drawn without it. A darkening sun of brightness 1 changes no colour, so the frames with
// and without the sun must agree pixel for pixel: nearest surface, the later of two in one
// plane, glass over them, and the outlines' offset.
TEST_F(WorldDrawTest, DepthFirstWithTheSunKeepsThePictureToThePixel) {
    ASSERT_EQ(1, Load(OverlappingQuads()));
    ASSERT_EQ(1, tqWorld_InitShaders());
    ASSERT_EQ(1, tqWorld_InitShadows());
    tqCamera sun;
    tqCamera_SetDefaults(&sun);
    sun.bOverview = 1;
    sun.fOverPitch = -60.0f;
    ASSERT_EQ(1, tqWorld_FitSunCamera(&sun));
    tqCamera_UpdateSunMatrices(&sun);
    ASSERT_EQ(1, tqWorld_SetShadowMatrix(&sun));
    ASSERT_EQ(1, tqWorld_RenderShadowMap(&sun, 1));
    const float vEye[3] = {0.3f, 0.2f, 6}, vTarget[3] = {0.3f, 0.2f, 0};
    LookFrom(vEye, vTarget);
    tqOgl_SetFragmentEnv(8, 1.0f, 1.0f, 1.0f, 1.0f);
    // (The metal type's sun programs shade with the material, so its frames differ by design.)
    for (int iType : {TQ_MODE_HIDDEN_LINE, TQ_MODE_HEADLIGHT}) {
        for (int bOutlines = 0; bOutlines <= 1; bOutlines++) {
            SCOPED_TRACE(testing::Message() << "mode type " << iType << (bOutlines ? ", outlines" : ""));
            Draw(iType, 1, bOutlines);
            std::vector<unsigned char> plain = ReadPixels(0, 0, m_iWidth, m_iHeight);
            std::string strStats = tqRender_GetDrawStats();
            Draw(iType, 1, bOutlines, -0.5f);
            ExpectCleanState();
            std::vector<unsigned char> sunny = ReadPixels(0, 0, m_iWidth, m_iHeight);
            EXPECT_EQ(strStats, tqRender_GetDrawStats()) << "the depth pass is not counted";
            int nDiffer = 0;
            for (size_t i = 0; i < plain.size(); i++) nDiffer += plain[i] != sunny[i];
            EXPECT_EQ(0, nDiffer);
            if (iType == TQ_MODE_HEADLIGHT && !bOutlines) {
                EXPECT_GT(At(0.6f, -0.6f, 1)[0], 150) << "the red quad, later in the green one's plane";
                EXPECT_GT(At(-0.8f, -0.8f, 1)[1], 150) << "the green quad before the blue one behind it";
                EXPECT_GT(At(-2.5f, 0, 0)[2], 150) << "the blue one around it";
            }
        }
    }
    tqOgl_SetFragmentEnv(8, 0.26f, 0.26f, 0.26f, 0.26f);
}

namespace {
// Two quads side by side (A at x -2..0 on layer 0, B at x 0..2 on layer 1), lit from one
// lightmap of grey 0.5 that holds both surfaces; and a vertex-lit quad above them.
struct LitScene {
    tqSurface aSurfaces[2] = {};
    tqSurfaceArray surfaceArray = {};
    tqLightmap lightmap = {};
    tqLightmapVertex aVerts[8] = {};
    uint16_t ausIndices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    tqPointerList lightmaps = {}, smooth = {};
};

tqFxModel LitModel() {
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(0.8f, 0.4f, 0.2f), tqRenderFixture_Material(1, 1, 1)};
    m.layers.resize(2);
    const float a0[3] = {-2, 0, 0}, a1[3] = {0, 0, 0}, a2[3] = {0, 2, 0}, a3[3] = {-2, 2, 0};
    const float b0[3] = {0, 0, 0}, b1[3] = {2, 0, 0}, b2[3] = {2, 2, 0}, b3[3] = {0, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(a0, a1, a2, a3, 0, 1, 0));
    m.elements.push_back(tqRenderFixture_QuadElement(b0, b1, b2, b3, 0, 1, 1));
    const float c0[3] = {-2, 2.5f, 0}, c1[3] = {2, 2.5f, 0}, c2[3] = {2, 3.5f, 0}, c3[3] = {-2, 3.5f, 0};
    tqFxElement smooth = tqRenderFixture_QuadElement(c0, c1, c2, c3, 1, 6, 0);
    smooth.meshes[0].uiVertexLit = 1;
    smooth.meshes[0].surfaces.clear();
    m.elements.push_back(smooth);
    return m;
}
}  // namespace

TEST_F(WorldDrawTest, StoredLightIsDrawnThroughTheExposureTable) {
    for (int bBuffers = 0; bBuffers <= 1; bBuffers++) {
        SCOPED_TRACE(bBuffers ? "from buffer objects" : "from memory");
        ASSERT_EQ(1, Load(LitModel()));
        ASSERT_EQ(1, tqWorld_InitShaders());
        ASSERT_EQ(1, pWorld->nElementGroups);
        tqElementGroup* g = &pWorld->pElementGroups[0];
        ASSERT_EQ(2, g->nRenderArrays);
        LitScene s;
        for (int q = 0; q < 2; q++) {
            const tqMesh* pMesh = &pWorld->pElements[q].pMeshes[0];
            for (int v = 0; v < 4; v++) {
                tqLightmapVertex* lv = &s.aVerts[4 * q + v];
                memcpy(lv->vPos, pMesh->pVerts[v].vPos, sizeof(lv->vPos));
                lv->fLmU = 0.5f;
                lv->fLmV = 0.5f;
                lv->acNormal[2] = 127;
            }
            s.aSurfaces[q].usFirstIndex = 0;
            s.aSurfaces[q].usNumIndices = 6;
            s.aSurfaces[q].iIndex = q;
            s.aSurfaces[q].pMesh = &pWorld->pElements[q].pMeshes[0];
            s.aSurfaces[q].pLightmap = &s.lightmap;
        }
        std::vector<unsigned char> grey(16, 128);
        s.lightmap.pTexture = tqOgl_CreateTexture("Lightmap", 4, 4, GL_LUMINANCE, 1, 0, TQ_WRAP_CLAMP_TO_EDGE,
                                                  GL_LUMINANCE, grey.data());
        s.lightmap.usNumVerts = 8;
        s.lightmap.usNumIndices = 12;
        s.lightmap.pSurfaces = s.aSurfaces;
        s.lightmap.nSurfaces = 2;
        if (bBuffers) {
            s.lightmap.hVboVerts = tqOgl_CreateVbo("lightmap", 0, sizeof(s.aVerts), s.aVerts);
            s.lightmap.hVboIndices = tqOgl_CreateVbo("lightmap", 1, sizeof(s.ausIndices), s.ausIndices);
        } else {
            s.lightmap.pVerts = s.aVerts;
            s.lightmap.pusIndices = s.ausIndices;
        }
        tqList_AddPointer(&s.lightmaps, &s.lightmap);
        s.surfaceArray.pLightmapList = &s.lightmaps;
        s.surfaceArray.iNumSurfaces = 2;
        // The vertex-lit quad: green light below, blue above.
        tqMesh* pSmooth = &pWorld->pElements[2].pMeshes[0];
        pSmooth->pucVertexLight = (unsigned char*)tqMem_Alloc(4 * pSmooth->nVerts, "pMesh->pucVertexLight");
        for (int v = 0; v < pSmooth->nVerts; v++) {
            unsigned char* c = pSmooth->pucVertexLight + 4 * v;
            c[0] = 0;
            c[1] = 128;
            c[2] = 0;
            c[3] = 255;
        }
        tqList_AddPointer(&s.smooth, pSmooth);
        const int iLightmapped = g->pRenderArrays[0].iMaterial == 0 ? 0 : 1;
        tqRenderArray* pLightmapped = &g->pRenderArrays[iLightmapped];
        tqRenderArray* pSmoothArray = &g->pRenderArrays[1 - iLightmapped];
        // The records are the test's own: detached again before the model is released.
        pLightmapped->pSurfaceArray2 = &s.surfaceArray;
        pSmoothArray->pMeshListSmooth = &s.smooth;
        const float vEye[3] = {0, 1.75f, 7}, vTarget[3] = {0, 1.75f, 0};
        LookFrom(vEye, vTarget);

        BeginView();
        const tqWorldDrawParams lit = Params(TQ_MODE_LIT);
        tqWorld_DrawLit(&lit);
        ExpectNear(At(-1, 1, 0), 0, 0, 0, 0, "nothing before the light is ready");
        pWorld->bLightInitialized = 1;
        BeginView();
        tqWorld_DrawLit(&lit);
        ExpectCleanState();
        // Each channel: the exposure table at floor(256 x light x material).
        std::vector<unsigned char> table = tqRenderFixture_Exposure();
        auto Exposed = [&](float f) { return (int)table[std::min(255, (int)(256.0f * f))]; };
        float fLight = 128.0f / 255.0f;
        ExpectNear(At(-1, 1, 0), Exposed(fLight * 0.8f), Exposed(fLight * 0.4f), Exposed(fLight * 0.2f), 3,
                   "lightmapped quad A");
        ExpectNear(At(1, 1, 0), Exposed(fLight * 0.8f), Exposed(fLight * 0.4f), Exposed(fLight * 0.2f), 3,
                   "lightmapped quad B");
        ExpectNear(At(0, 3, 0), 0, Exposed(fLight), 0, 3, "vertex light");
        EXPECT_STREQ("6 / 6", tqRender_GetDrawStats());

        // A hidden layer: exactly the other surface's triangles.
        pLayers->pLayers[1].bVisible = 0;
        tqWorld_UpdateLayerFlags();
        s.lightmap.bHasHiddenSurfaces = 1;
        BeginView();
        tqWorld_DrawLit(&lit);
        ExpectNear(At(1, 1, 0), 0, 0, 0, 0, "B's layer is hidden");
        ExpectNear(At(-1, 1, 0), Exposed(fLight * 0.8f), Exposed(fLight * 0.4f), Exposed(fLight * 0.2f), 3, "A stays");
        EXPECT_STREQ("4 / 6", tqRender_GetDrawStats());

        // With a darkening sun of brightness 1 (the depth drawn first, then the shading): the
        // same colours, the hidden surface still left out.
        if (!pRenderer->bShadowsReady) {
            ASSERT_EQ(1, tqWorld_InitShadows());
        }
        tqOgl_SetFragmentEnv(8, 1.0f, 1.0f, 1.0f, 1.0f);
        tqWorldDrawParams sunLit = Params(TQ_MODE_LIT, 1, 0, -0.5f);
        for (int bHidden = 1; bHidden >= 0; bHidden--) {
            SCOPED_TRACE(bHidden ? "sun, B hidden" : "sun, all shown");
            pLayers->pLayers[1].bVisible = !bHidden;
            tqWorld_UpdateLayerFlags();
            BeginView();
            tqWorld_DrawLit(&sunLit);
            ExpectCleanState();
            ExpectNear(At(-1, 1, 0), Exposed(fLight * 0.8f), Exposed(fLight * 0.4f), Exposed(fLight * 0.2f), 3, "A");
            if (bHidden) ExpectNear(At(1, 1, 0), 0, 0, 0, 0, "B's layer is hidden");
            else ExpectNear(At(1, 1, 0), Exposed(fLight * 0.8f), Exposed(fLight * 0.4f), Exposed(fLight * 0.2f), 3, "B");
            ExpectNear(At(0, 3, 0), 0, Exposed(fLight), 0, 3, "vertex light");
            EXPECT_STREQ(bHidden ? "4 / 6" : "6 / 6", tqRender_GetDrawStats()) << "the depth pass is not counted";
        }
        tqOgl_SetFragmentEnv(8, 0.26f, 0.26f, 0.26f, 0.26f);
        pLayers->pLayers[1].bVisible = 1;

        tqOgl_FreeVbo(s.lightmap.hVboVerts);
        tqOgl_FreeVbo(s.lightmap.hVboIndices);
        tqOgl_FreeTexture(s.lightmap.pTexture);
        tqList_Free(&s.lightmaps, 0);
        tqList_Free(&s.smooth, 0);
        pLightmapped->pSurfaceArray2 = nullptr;
        pSmoothArray->pMeshListSmooth = nullptr;
        pWorld->bLightInitialized = 0;
    }
}
