/*
 * Checks that loading a damaged model fails in an orderly way. A small valid model is written to
 * bytes together with a table of named offsets; each row changes or cuts a copy of those bytes,
 * writes it to a file and loads it. The first test looks for the expected error line, the result
 * code and the return to the memory baseline. The second looks at the caller's camera, project
 * name and sun angles, which a failed load must leave alone. Both work on the global world and
 * layers, which are set up before the first load and shut down at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Two elements with one box mesh each, so that the rows can aim at element 1 as well as element 0.
// A box mesh has 24 vertices, 36 indices, 48 edge indices and 6 surfaces, and the error lines in
// the tables quote these counts, so a change here changes the expected texts.
tqFxModel TwoRooms() {
    tqFxModel m;
    const float aWall[2][3] = {{0, 0, 0}, {4, 3, 0.2f}};
    const float aSlab[2][3] = {{-1, -0.3f, -1}, {5, 0, 5}};
    m.elements.push_back(tqFx_BoxElement(aWall[0], aWall[1], 1, 0, 0));
    m.elements.push_back(tqFx_BoxElement(aSlab[0], aSlab[1], 8, 1, 1));
    // Two of each make 0 and 1 the valid numbers, so the value 2 written by the range rows is the
    // first one outside.
    m.materials.resize(2);
    m.layers.resize(2);
    return m;
}

// Edits the file's bytes in place. The offsets give the position of a named field in the undamaged
// file, and they stay right because the rows overwrite or cut bytes but insert none.
typedef std::function<void(std::vector<unsigned char>&, const tqFxOffsets&)> Corruption;

struct Row {
    // Names the row in failure messages. The first test also compares it with "old version" to
    // choose the expected result code, so that text cannot be changed alone.
    const char* pstrWhat;
    Corruption corrupt;
    const char* pstrLine;  // an error line of the loader that must appear
};

// Keeps the first iAt bytes. An iAt past the end would lengthen the buffer with zeros instead, so
// the offset must lie inside the file.
void Cut(std::vector<unsigned char>& b, size_t iAt) { b.resize(iAt); }

// The caller's outputs of a load, as tqWorld_LoadModel receives them.
struct Outputs {
    tqCamera cam;
    char szProject[256];
    int iElevation, iAzimuth;
};

// Fills the outputs with values that the good model does not give, such as a floor of -3 against
// -0.3 and sun angles of 11 and 22 against 45 and 120, so that a write by a failed load shows.
void SetBefore(Outputs* o) {
    // Clears the padding as well, because the cameras are later compared byte by byte.
    memset(o, 0, sizeof(*o));
    tqCamera_SetDefaults(&o->cam);
    o->cam.vPos[0] = 7.0f;
    o->cam.fGroundLevel = -3.0f;
    o->cam.fOverRadius = 11.0f;
    strcpy(o->szProject, "Before");
    o->iElevation = 11;
    o->iAzimuth = 22;
}

// The temp buffer made too small for the occluders, so that the post-load fails after it has
// set the camera's floor and overview.
struct PostLoadFailure {
    // The size to put back when the scope ends; g_pMem has to exist for as long as this object
    // does.
    int iSaved;
    PostLoadFailure() : iSaved(g_pMem->iTempBufferSize) { g_pMem->iTempBufferSize = 0; }
    ~PostLoadFailure() { g_pMem->iTempBufferSize = iSaved; }
};

}  // namespace

// One corrupted field per row: every one fails with its line, releases what was read, and
// leaves no model loaded (the test environment fails the test on any leaked block).
TEST(WorldHostile, EveryCorruptedFieldFailsCleanly) {
    const float fNaN = std::nanf("");
    // The numbers follow from the layout. A mesh needs 24 * 32 + 36 * 2 + 48 * 2 + 6 * 8 = 984
    // bytes, and with 65535 vertices 65535 * 32 + 216 = 2097336. A cut 300 bytes after the start
    // of the MAT tag leaves 300 - 3 - 4 = 293 bytes behind tag and count. Surface 5 starts at byte
    // 5 * 8 = 40. Index 24 is the first one past 24 vertices, and 35 indices do not divide by 3.
    // The value -3e38 is still a finite float, so the distance limit has to catch it.
    const Row rows[] = {
        {"magic", [](auto& b, auto&) { b[1] = 'X'; }, "Failed to find AMB\n"},
        {"old version", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("version"), 225); },
         "AMB version 225 < 226\n"},
        {"cut in the header", [](auto& b, auto&) { Cut(b, 100); }, "Model ends inside its header\n"},
        {"cut in the environment", [](auto& b, auto& o) { Cut(b, o.at("tag.ENV") + 40); },
         "Model ends inside the environment\n"},
        {"cut before the texture count", [](auto& b, auto& o) { Cut(b, o.at("textures.count") + 2); },
         "Model ends before the texture count\n"},
        {"cut in an element", [](auto& b, auto& o) { Cut(b, o.at("element.1.box") + 8); },
         "Model ends inside element 1\n"},
        {"cut in the vertices", [](auto& b, auto& o) { Cut(b, o.at("mesh.1.0.verts") + 100); },
         "Mesh 0 of element 1 needs 984 bytes, 100 left\n"},
        {"cut in the indices", [](auto& b, auto& o) { Cut(b, o.at("mesh.1.0.indices") + 3); },
         "Mesh 0 of element 1 needs"},
        {"cut in the materials", [](auto& b, auto& o) { Cut(b, o.at("tag.MAT") + 300); },
         "Invalid material count 2 for the 293 bytes left\n"},
        {"cut in the layers", [](auto& b, auto& o) { Cut(b, o.at("layer.1") + 10); },
         "Invalid layer count 2 for the 278 bytes left\n"},
        {"texture count past the file",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("textures.count"), 0x7fffffff); },
         "Invalid texture count 2147483647"},
        {"element count past the file",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("elements.count"), 0x7fffffff); },
         "Invalid element count 2147483647"},
        {"negative element count",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("elements.count"), 0xffffffffu); },
         "Invalid element count -1"},
        {"zero meshes in total", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("meshes.total"), 0); },
         "There are zero meshes to load in total\n"},
        {"more meshes announced", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("meshes.total"), 3); },
         "NumMeshesLoadedTotal 2 != NumMeshesToLoadTotal 3\n"},
        {"zero meshes in an element", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.0.meshes"), 0); },
         "There are zero meshes to load in element\n"},
        {"mesh count past the file",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.1.meshes"), 1000000); },
         "Invalid mesh count 1000000"},
        {"vertex count past the file",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.1.0.header") + 4, 65535); },
         "Mesh 0 of element 1 needs 2097336 bytes"},
        {"index past the vertices",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.0.0.indices") + 10, 24); },
         "Mesh 0 of element 0 has index 24 past its 24 vertices\n"},
        {"edge index past the vertices",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.1.0.edges"), 999); },
         "Mesh 0 of element 1 has edge index 999 past its 24 vertices\n"},
        {"partial triangle", [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.0.0.header") + 6, 35); },
         "Mesh 0 of element 0 has 35 indices and 48 edge indices\n"},
        {"surface outside the indices",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.0.0.surfaces") + 40, 33); },
         "Mesh 0 of element 0 has surface 5 outside its 36 indices\n"},
        {"material out of range", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("mesh.1.0.header") + 10, 2); },
         "Mesh 0 of element 1 uses material 2 of 2\n"},
        {"material far out of range",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("mesh.0.0.header") + 10, 0xfffffff0u); },
         "Mesh 0 of element 0 uses material -1 of 2\n"},
        {"texture out of range", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("material.1.texture"), 0); },
         "Material 1 uses texture 0 of 0\n"},
        {"layer out of range", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.1.layer"), 2); },
         "Element 1 uses layer 2 of 2\n"},
        {"negative layer", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.0.layer"), 0xffffffffu); },
         "Element 0 uses layer -1 of 2\n"},
        {"layer count past the file", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("layers.count"), 3); },
         "Invalid layer count 3"},
        {"material count past the file",
         [](auto& b, auto& o) { tqFx_PutU32(b, o.at("materials.count"), 99); }, "Invalid material count 99"},
        {"box that is not a number",
         [fNaN](auto& b, auto& o) { tqFx_PutF32(b, o.at("element.1.box") + 4, fNaN); },
         "Element 1 has a box that is not finite\n"},
        {"infinite box", [](auto& b, auto& o) { tqFx_PutF32(b, o.at("element.0.box") + 40, INFINITY); },
         "Element 0 has a box that is not finite\n"},
        {"box near the largest float", [](auto& b, auto& o) { tqFx_PutF32(b, o.at("element.0.box"), -3e38f); },
         "Element 0 has a box beyond 100000000 m from the origin\n"},
        {"half size past the world's limit", [](auto& b, auto& o) { tqFx_PutF32(b, o.at("element.1.box") + 36, 2e8f); },
         "Element 1 has a box beyond 100000000 m from the origin\n"},
        {"tag ENV", [](auto& b, auto& o) { b[o.at("tag.ENV")] = 'X'; }, "Failed to find ENV\n"},
        {"tag TEX", [](auto& b, auto& o) { b[o.at("tag.TEX")] = 'X'; }, "Failed to find TEX\n"},
        {"tag ELM", [](auto& b, auto& o) { b[o.at("tag.ELM") + 2] = 'X'; }, "Failed to find ELM\n"},
        {"tag MSH", [](auto& b, auto& o) { b[o.at("element.1.meshes") - 1] = 'X'; }, "Failed to find MSH\n"},
        {"tag MAT", [](auto& b, auto& o) { b[o.at("tag.MAT")] = 'X'; }, "Failed to find MAT\n"},
        {"tag LAY", [](auto& b, auto& o) { b[o.at("tag.LAY")] = 'X'; }, "Failed to find LAY\n"},
    };
    // Made before the world and destroyed after the shutdown calls at the end, so that memory of
    // world and layers is not taken for a leak.
    tqTestEnv env;
    ASSERT_EQ(1, tqLayers_Init(12));
    ASSERT_EQ(1, tqWorld_Init(800, 600, 0));
    // Without these steps a load is refused before it reads the file, and no row would reach its
    // damage.
    ASSERT_EQ(1, tqRender_InstallWorldSteps());
    tqCamera cam;
    tqCamera_SetDefaults(&cam);
    tqFxOffsets offsets;
    // Written once; each row damages its own copy, so the damage does not add up from row to row.
    const std::vector<unsigned char> good = tqFx_WriteModel(TwoRooms(), &offsets);
    std::string strPath = env.Dir().File("Export.bin");
    // Taken with world and layers set up but no model loaded, the state a failed load has to
    // return to.
    long long iBaseline = env.Allocated();
    for (const Row& row : rows) {
        // A loaded model goes first, whatever the outcome.
        ASSERT_TRUE(tqTest_WriteFile(strPath, good));
        // With a model in place, the failing load below must release both this model and what it
        // has read of the bad one to get back to the baseline.
        ASSERT_EQ(
            1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, nullptr));
        std::vector<unsigned char> bad = good;
        row.corrupt(bad, offsets);
        ASSERT_TRUE(tqTest_WriteFile(strPath, bad));
        // Made anew for each row and after the good load, so that a line from an earlier load
        // cannot satisfy the check.
        tqLogCapture capture;
        int iResult = 0;
        EXPECT_EQ(
            0, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, &iResult))
            << row.pstrWhat;
        EXPECT_TRUE(capture.Contains(row.pstrLine)) << row.pstrWhat << "\n" << capture.All();
        EXPECT_EQ(0, tqWorld_IsLoaded()) << row.pstrWhat;
        EXPECT_EQ(nullptr, pWorld->pElements) << row.pstrWhat;
        EXPECT_EQ(nullptr, pWorld->pMaterials) << row.pstrWhat;
        EXPECT_EQ(iBaseline, env.Allocated()) << row.pstrWhat;
        // The code is 2 for a file that is too old and 1 for the other failures. A good load gives
        // 1 as well, so success has to be read from the return value.
        EXPECT_EQ(strcmp(row.pstrWhat, "old version") == 0 ? 2 : 1, iResult) << row.pstrWhat;
    }
    tqWorld_Shutdown();
    tqLayers_Shutdown();
}

// A failed load, wherever it fails (before the environment, after it, in the post-load), leaves
// the caller's camera, project name and sun angles exactly as they were; a good load sets them.
TEST(WorldHostile, FailedLoadLeavesCameraNameAndSun) {
    struct OutputRow {
        const char* pstrWhat;
        Corruption corrupt;  // null: the file is good and the post-load fails
        const char* pstrLine;
    };
    // The rows go from the header through the environment, the meshes and the layers to the
    // post-load, so that each fails with more of the model already read. The cut 300 bytes after
    // the start of the ENV tag still lies inside the environment.
    const OutputRow rows[] = {
        {"old version", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("version"), 225); }, "AMB version 225"},
        {"cut in the environment", [](auto& b, auto& o) { Cut(b, o.at("tag.ENV") + 300); },
         "Model ends inside the environment\n"},
        {"tag TEX", [](auto& b, auto& o) { b[o.at("tag.TEX")] = 'X'; }, "Failed to find TEX\n"},
        {"cut in the vertices", [](auto& b, auto& o) { Cut(b, o.at("mesh.1.0.verts") + 100); },
         "Mesh 0 of element 1 needs"},
        {"index past the vertices",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.0.0.indices") + 10, 24); },
         "past its 24 vertices\n"},
        {"tag LAY", [](auto& b, auto& o) { b[o.at("tag.LAY")] = 'X'; }, "Failed to find LAY\n"},
        {"layer out of range", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.1.layer"), 2); },
         "Element 1 uses layer 2 of 2\n"},
        {"post-load", nullptr, "!tqWorld_PostLoadProcess\n"},
    };
    tqTestEnv env;
    ASSERT_EQ(1, tqLayers_Init(12));
    ASSERT_EQ(1, tqWorld_Init(800, 600, 0));
    ASSERT_EQ(1, tqRender_InstallWorldSteps());
    tqFxModel model = TwoRooms();
    // The file has z up and the viewer y up: (x, y, z) becomes (x, z, -y), so this position
    // arrives as (1, 1.7, 2).
    const float vPos[3] = {1.0f, -2.0f, 1.7f}, vTarget[3] = {1.0f, -1.0f, 1.7f};
    memcpy(model.vCameraPos, vPos, sizeof(vPos));
    memcpy(model.vCameraTarget, vTarget, sizeof(vTarget));
    tqFxOffsets offsets;
    const std::vector<unsigned char> good = tqFx_WriteModel(model, &offsets);
    std::string strPath = env.Dir().File("Export.bin");
    // No load receives before; it is the reference and refills out for each row.
    Outputs before, out;
    SetBefore(&before);
    // Loads whatever the file holds at that moment, so the file has to be written before each
    // call.
    auto Load = [&](Outputs* o) {
        return tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &o->cam, o->szProject, &o->iElevation,
                                 &o->iAzimuth, 0, nullptr);
    };
    for (const OutputRow& row : rows) {
        std::vector<unsigned char> bad = good;
        if (row.corrupt) row.corrupt(bad, offsets);
        ASSERT_TRUE(tqTest_WriteFile(strPath, bad));
        out = before;
        tqLogCapture capture;
        if (row.corrupt) {
            EXPECT_EQ(0, Load(&out)) << row.pstrWhat;
        } else {
            // Lives for this one load, so the temp buffer has its size back before the next row.
            PostLoadFailure failure;
            EXPECT_EQ(0, Load(&out)) << row.pstrWhat;
        }
        EXPECT_TRUE(capture.Contains(row.pstrLine)) << row.pstrWhat << "\n" << capture.All();
        // Comparing the whole struct also catches a change to a camera field that no check names.
        EXPECT_EQ(0, memcmp(&before.cam, &out.cam, sizeof(tqCamera))) << row.pstrWhat;
        EXPECT_STREQ("Before", out.szProject) << row.pstrWhat;
        EXPECT_EQ(11, out.iElevation) << row.pstrWhat;
        EXPECT_EQ(22, out.iAzimuth) << row.pstrWhat;
        EXPECT_EQ(0, tqWorld_IsLoaded()) << row.pstrWhat;
        // The flag is 0 after each failed load, turns 1 with the good load below and stays 1 after
        // tqWorld_Free.
        EXPECT_EQ(0, pWorld->bKeepsFreedMemory) << row.pstrWhat << ": left without a model, memory goes back";
    }

    ASSERT_TRUE(tqTest_WriteFile(strPath, good));
    // Refilled, so that the new values checked below come from this load.
    out = before;
    ASSERT_EQ(1, Load(&out));
    EXPECT_STREQ("Fixture", out.szProject);
    EXPECT_EQ(45, out.iElevation);
    EXPECT_EQ(120, out.iAzimuth);
    // The stored view in viewer axes, and the post-load's floor and overview.
    EXPECT_FLOAT_EQ(1.0f, out.cam.vPos[0]);
    EXPECT_FLOAT_EQ(1.7f, out.cam.vPos[1]);
    EXPECT_FLOAT_EQ(2.0f, out.cam.vPos[2]);
    // The floor is the lowest point of the model, here the underside of the slab.
    EXPECT_FLOAT_EQ(-0.3f, out.cam.fGroundLevel);
    EXPECT_FLOAT_EQ(pWorld->fWorldRadius, out.cam.fOverRadius);
    EXPECT_EQ(1, pWorld->bKeepsFreedMemory);
    tqWorld_Free();
    EXPECT_EQ(1, pWorld->bKeepsFreedMemory) << "kept for the next load";
    tqWorld_Shutdown();
    tqLayers_Shutdown();
}
