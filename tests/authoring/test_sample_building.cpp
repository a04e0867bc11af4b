// The sample building: what it must contain, and that its documented coordinates are true of
// its geometry (read back through the reference reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "authoring/auth_image.h"
#include "authoring/model_writer.h"
#include "authoring/sample_building.h"
#include "core/bytes.h"
#include "tests/authoring/reference_reader.h"
#include "tests/support/test_support.h"

namespace {

class SampleBuilding : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tqTestEnv env;
        tqAuthModel model;
        ASSERT_EQ(1, tqSample_BuildBuilding(&model));
        tqAuthBuffer buffer = {};
        ASSERT_EQ(1, tqModelWriter_WriteBuffer(&model, &buffer));
        s_bytes.assign(buffer.pucData, buffer.pucData + buffer.iSize);
        tqAuthBuffer_Free(&buffer);
        tqAuthModel_Free(&model);
        std::string strError;
        ASSERT_TRUE(tqRef_Read(s_bytes, &s_model, &strError)) << strError;
    }
    static std::vector<unsigned char> s_bytes;
    static tqRefModel s_model;
};
std::vector<unsigned char> SampleBuilding::s_bytes;
tqRefModel SampleBuilding::s_model;

int Type(const tqRefModel& model, int iElement) { return model.elements[iElement].iType; }

// What a walker collides with: not windows, doors or curtain-wall parts.
bool Solid(const tqRefModel& model, int iElement, int) {
    int t = Type(model, iElement);
    return t != 4 && t != 5 && !(t >= 37 && t <= 42);
}

// What light and sight cannot pass: solid and not glass.
bool Opaque(const tqRefModel& model, int iElement, int iMesh) {
    const tqRefMesh& mesh = model.elements[iElement].meshes[iMesh];
    return Solid(model, iElement, iMesh) && !model.materials[mesh.uiMaterial].iIsTransparent;
}

int FindElement(const tqRefModel& model, const char* pstrLabel) {
    for (size_t i = 0; i < model.elements.size(); i++) {
        if (model.elements[i].strLabel == pstrLabel) return (int)i;
    }
    return -1;
}

// Heights of the upward-facing surfaces of an element.
std::vector<float> UpwardHeights(const tqRefElement& e) {
    std::vector<float> heights;
    for (const tqRefMesh& mesh : e.meshes) {
        for (const tqRefSurface& s : mesh.surfaces) {
            const tqRefVertex& v = mesh.verts[mesh.indices[s.usFirst]];
            if (v.af[3] > 0.99f) heights.push_back(v.af[6]);
        }
    }
    std::sort(heights.begin(), heights.end());
    return heights;
}

}  // namespace

TEST_F(SampleBuilding, HoldsEveryKindOfPart) {
    const tqRefModel& m = s_model;
    EXPECT_GE(m.layers.size(), 13u);
    EXPECT_EQ((size_t)TQ_SAMPLE_LAYER_COUNT, m.layers.size());
    std::set<int> types, floors, layersUsed;
    for (const tqRefElement& e : m.elements) {
        types.insert(e.iType);
        floors.insert(e.iFloor);
        layersUsed.insert(e.iLayer);
    }
    for (int t : {1, 2, 3, 4, 5, 6, 8, 9, 10, 39, 40}) EXPECT_TRUE(types.count(t)) << "type " << t;
    EXPECT_EQ(std::set<int>({0, 1}), floors);
    EXPECT_EQ((size_t)TQ_SAMPLE_LAYER_COUNT, layersUsed.size());  // no empty layer

    // Textures: TGA and DDS files, DXT1 and DXT5 with full mip chains, one cut-out.
    int nTga = 0, nDxt1 = 0, nDxt5 = 0, nCutOut = 0;
    for (const tqRefTexture& t : m.textures) {
        nCutOut += t.iUseAlpha;
        if (t.strName.size() > 4 && t.strName.compare(t.strName.size() - 4, 4, ".tga") == 0) nTga++;
        if (t.image.size() >= 128 && memcmp(t.image.data(), "DDS ", 4) == 0) {
            int iLevels = (int)tqLe_GetU32(t.image.data() + 28);
            int iExpected = 1;
            for (int s = std::max(t.iWidth, t.iHeight); s > 1; s /= 2) iExpected++;
            EXPECT_EQ(iExpected, iLevels) << t.strName;
            if (memcmp(t.image.data() + 84, "DXT1", 4) == 0) nDxt1++;
            if (memcmp(t.image.data() + 84, "DXT5", 4) == 0) nDxt5++;
        }
    }
    EXPECT_GE(nTga, 1);
    EXPECT_GE(nDxt1, 1);
    EXPECT_GE(nDxt5, 1);
    EXPECT_EQ(1, nCutOut);

    // Textured floors and walls, glass, and a smooth vertex-lit mesh.
    bool bTexturedFloor = false, bTexturedWall = false, bGlass = false, bSmooth = false;
    for (const tqRefElement& e : m.elements) {
        for (const tqRefMesh& mesh : e.meshes) {
            const tqRefMaterial& mat = m.materials[mesh.uiMaterial];
            if (mat.iTexture >= 0 && e.iType == 8) bTexturedFloor = true;
            if (mat.iTexture >= 0 && e.iType == 1) bTexturedWall = true;
            if (mat.iIsTransparent && (e.iType == 4 || e.iType == 40)) bGlass = true;
            if (mesh.uiVertexLit) bSmooth = true;
        }
    }
    EXPECT_TRUE(bTexturedFloor);
    EXPECT_TRUE(bTexturedWall);
    EXPECT_TRUE(bGlass);
    EXPECT_TRUE(bSmooth);

    // Front faces (counter-clockwise) agree with the normals, so culling keeps what is lit.
    int nDisagree = 0;
    for (const tqRefElement& e : m.elements) {
        for (const tqRefMesh& mesh : e.meshes) {
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                const float* a = mesh.verts[mesh.indices[t]].af;
                const float* b = mesh.verts[mesh.indices[t + 1]].af;
                const float* c = mesh.verts[mesh.indices[t + 2]].af;
                float u[3] = {b[5] - a[5], b[6] - a[6], b[7] - a[7]}, v[3] = {c[5] - a[5], c[6] - a[6], c[7] - a[7]};
                float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                if (n[0] * a[2] + n[1] * a[3] + n[2] * a[4] <= 0) nDisagree++;
            }
        }
    }
    EXPECT_EQ(0, nDisagree);

    // Every lightmap-lit triangle is in a surface.
    tqRefCounts counts = tqRef_Count(m);
    EXPECT_NEAR(counts.fTriangleArea, counts.fSurfaceArea, 1e-3 * counts.fTriangleArea);
}

TEST_F(SampleBuilding, StartsInsideAtEyeHeight) {
    const tqRefModel& m = s_model;
    // Stored in the model's z-up axes.
    EXPECT_FLOAT_EQ(TQ_SAMPLE_START_EYE[0], m.vCameraPos[0]);
    EXPECT_FLOAT_EQ(-TQ_SAMPLE_START_EYE[2], m.vCameraPos[1]);
    EXPECT_FLOAT_EQ(TQ_SAMPLE_START_EYE[1], m.vCameraPos[2]);
    EXPECT_FLOAT_EQ(-TQ_SAMPLE_START_TARGET[2], m.vCameraTarget[1]);
    const float vDown[3] = {0, -1, 0}, vUp[3] = {0, 1, 0};
    EXPECT_NEAR(TQ_SAMPLE_EYE_HEIGHT, tqRef_CastRay(m, TQ_SAMPLE_START_EYE, vDown, 10, Solid, nullptr), 1e-4);
    // It stands in the double-height part of the hall: the roof is its ceiling.
    EXPECT_NEAR(TQ_SAMPLE_ROOF_BOTTOM_Y - TQ_SAMPLE_START_EYE[1],
                tqRef_CastRay(m, TQ_SAMPLE_START_EYE, vUp, 10, Opaque, nullptr), 1e-4);
}

TEST_F(SampleBuilding, StairRisesInStepsAWalkerCanClimb) {
    const tqRefModel& m = s_model;
    int iStair = FindElement(m, "Stair");
    ASSERT_GE(iStair, 0);
    std::vector<float> heights = UpwardHeights(m.elements[iStair]);
    ASSERT_EQ((size_t)TQ_SAMPLE_STAIR_RISERS - 1, heights.size());
    float fPrevious = TQ_SAMPLE_FLOOR0_Y;
    for (float h : heights) {
        EXPECT_LT(h - fPrevious, 0.25f);
        EXPECT_NEAR(TQ_SAMPLE_STAIR_RISER, h - fPrevious, 1e-4);
        fPrevious = h;
    }
    EXPECT_NEAR(TQ_SAMPLE_STAIR_RISER, TQ_SAMPLE_FLOOR1_Y - fPrevious, 1e-4);  // the last riser to the slab
    // Along the walk line, each tread is where the header says.
    const float vDown[3] = {0, -1, 0};
    for (int i = 1; i < TQ_SAMPLE_STAIR_RISERS; i++) {
        float vAbove[3] = {TQ_SAMPLE_STAIR_X0 + (i - 0.5f) * TQ_SAMPLE_STAIR_TREAD, 5.0f, TQ_SAMPLE_STAIR_WALK_Z};
        int iHit = -1;
        float fDistance = tqRef_CastRay(m, vAbove, vDown, 10, Solid, &iHit);
        EXPECT_EQ(iStair, iHit) << i;
        EXPECT_NEAR(5.0f - i * TQ_SAMPLE_STAIR_RISER, fDistance, 1e-4) << i;
    }
    // Beyond the top the walker steps onto the upper slab at floor height.
    float vTop[3] = {TQ_SAMPLE_STAIR_X1 + 0.3f, 5.0f, TQ_SAMPLE_STAIR_WALK_Z};
    EXPECT_NEAR(5.0f - TQ_SAMPLE_FLOOR1_Y, tqRef_CastRay(m, vTop, vDown, 10, Solid, nullptr), 1e-4);
    // The start camera looks along the walk line at the first riser.
    const float vAlong[3] = {1, 0, 0};
    float vKnee[3] = {TQ_SAMPLE_START_EYE[0], 0.1f, TQ_SAMPLE_STAIR_WALK_Z};
    int iHit = -1;
    EXPECT_NEAR(TQ_SAMPLE_STAIR_X0 - TQ_SAMPLE_START_EYE[0], tqRef_CastRay(m, vKnee, vAlong, 20, Solid, &iHit), 1e-4);
    EXPECT_EQ(iStair, iHit);
}

TEST_F(SampleBuilding, RampIsWalkable) {
    const tqRefModel& m = s_model;
    const float vDown[3] = {0, -1, 0};
    float fZ = (TQ_SAMPLE_RAMP_Z0 + TQ_SAMPLE_RAMP_Z1) * 0.5f;
    for (float t : {0.1f, 0.5f, 0.9f}) {
        float x = TQ_SAMPLE_RAMP_X0 + t * (TQ_SAMPLE_RAMP_X1 - TQ_SAMPLE_RAMP_X0);
        float vAbove[3] = {x, 2.0f, fZ};
        int iHit = -1;
        float fDistance = tqRef_CastRay(m, vAbove, vDown, 10, Solid, &iHit);
        ASSERT_GE(iHit, 0);
        EXPECT_EQ("Ramp", m.elements[iHit].strLabel);
        EXPECT_NEAR(2.0f - t * TQ_SAMPLE_RAMP_TOP_Y, fDistance, 1e-4) << t;
    }
    float vPodium[3] = {(TQ_SAMPLE_RAMP_X1 + TQ_SAMPLE_PODIUM_X1) * 0.5f - 0.3f, 2.0f, fZ};
    EXPECT_NEAR(2.0f - TQ_SAMPLE_RAMP_TOP_Y, tqRef_CastRay(m, vPodium, vDown, 10, Solid, nullptr), 1e-4);
    // The slope's normal leans less than 60 degrees from up, so the walker keeps ground contact.
    const tqRefElement& ramp = m.elements[FindElement(m, "Ramp")];
    bool bFound = false;
    for (const tqRefMesh& mesh : ramp.meshes) {
        for (const tqRefVertex& v : mesh.verts) {
            if (v.af[3] > 0.9f && v.af[3] < 0.999f) {
                bFound = true;
                EXPECT_NEAR(cosf(atanf(0.1f)), v.af[3], 1e-4);
            }
        }
    }
    EXPECT_TRUE(bFound);
}

TEST_F(SampleBuilding, WallStopsAndSlabEdgeDrops) {
    const tqRefModel& m = s_model;
    // Walking towards +z from the hall meets the interior wall first.
    const float vNorth[3] = {0, 0, 1};
    for (float y : {0.3f, 1.0f, 1.6f}) {
        float vFrom[3] = {TQ_SAMPLE_STOP_WALL_TEST_X, y, TQ_SAMPLE_STOP_WALL_TEST_Z0};
        int iHit = -1;
        float fDistance = tqRef_CastRay(m, vFrom, vNorth, 20, Solid, &iHit);
        EXPECT_NEAR(TQ_SAMPLE_STOP_WALL_Z - TQ_SAMPLE_STOP_WALL_TEST_Z0, fDistance, 1e-4) << y;
        ASSERT_GE(iHit, 0);
        EXPECT_EQ(1, Type(m, iHit));
    }
    // On the upper floor the way to the edge is free; beyond it the floor is 3 m lower.
    const float vWest[3] = {-1, 0, 0}, vDown[3] = {0, -1, 0};
    for (float h : {0.3f, 1.0f, 1.6f}) {
        float vFrom[3] = {TQ_SAMPLE_FALL_TEST_X0, TQ_SAMPLE_FLOOR1_Y + h, TQ_SAMPLE_FALL_TEST_Z};
        EXPECT_GT(tqRef_CastRay(m, vFrom, vWest, 20, Solid, nullptr), TQ_SAMPLE_FALL_TEST_X0 - 0.2f - 0.01f) << h;
    }
    float vBefore[3] = {TQ_SAMPLE_FALL_EDGE_X + 0.2f, 5.0f, TQ_SAMPLE_FALL_TEST_Z};
    float vBeyond[3] = {TQ_SAMPLE_FALL_EDGE_X - 0.3f, 5.0f, TQ_SAMPLE_FALL_TEST_Z};
    EXPECT_NEAR(5.0f - TQ_SAMPLE_FLOOR1_Y, tqRef_CastRay(m, vBefore, vDown, 10, Solid, nullptr), 1e-4);
    EXPECT_NEAR(5.0f - TQ_SAMPLE_FLOOR0_Y, tqRef_CastRay(m, vBeyond, vDown, 10, Solid, nullptr), 1e-4);
}

TEST_F(SampleBuilding, StoreIsClosedOnEverySide) {
    const tqRefModel& m = s_model;
    float vCentre[3], vHalf[3];
    for (int a = 0; a < 3; a++) {
        vCentre[a] = (TQ_SAMPLE_CLOSED_ROOM_MIN[a] + TQ_SAMPLE_CLOSED_ROOM_MAX[a]) * 0.5f;
        vHalf[a] = (TQ_SAMPLE_CLOSED_ROOM_MAX[a] - TQ_SAMPLE_CLOSED_ROOM_MIN[a]) * 0.5f;
    }
    vCentre[1] = 1.5f;
    // Rays to many directions all end on opaque geometry within the room's walls.
    int nRays = 0;
    for (int i = -2; i <= 2; i++) {
        for (int j = -2; j <= 2; j++) {
            for (int k = -2; k <= 2; k++) {
                if (!i && !j && !k) continue;
                float vDir[3] = {(float)i, (float)j, (float)k};
                float fLen = sqrtf(vDir[0] * vDir[0] + vDir[1] * vDir[1] + vDir[2] * vDir[2]);
                for (float& f : vDir) f /= fLen;
                float fDistance = tqRef_CastRay(m, vCentre, vDir, 50, Opaque, nullptr);
                for (int a = 0; a < 3; a++) {
                    float fReach = vCentre[a] + vDir[a] * fDistance;
                    EXPECT_LE(fabsf(fReach - ((a == 1) ? 1.4f : vCentre[a])), ((a == 1) ? 1.4f : vHalf[a]) + 0.21f)
                        << i << " " << j << " " << k;
                }
                nRays++;
            }
        }
    }
    EXPECT_EQ(124, nRays);
}

TEST_F(SampleBuilding, SmoothSculptureAndTheBuiltFile) {
    const tqRefModel& m = s_model;
    int iSphere = FindElement(m, "Sculpture");
    ASSERT_GE(iSphere, 0);
    const tqRefElement& e = m.elements[iSphere];
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(TQ_SAMPLE_SPHERE_CENTER[a], e.vCenter[a], 1e-4);
        EXPECT_NEAR(TQ_SAMPLE_SPHERE_RADIUS, e.vHalf[a], 1e-4);
    }
    for (const tqRefMesh& mesh : e.meshes) EXPECT_EQ(1u, mesh.uiVertexLit);
    // The build step writes the same bytes into the build folder.
    std::vector<unsigned char> built = tqTest_ReadFile(TQ_BINARY_DIR "/samples/Export.bin");
    if (built.empty()) GTEST_SKIP() << "the build has not generated samples/Export.bin";
    EXPECT_TRUE(built == s_bytes);
}
