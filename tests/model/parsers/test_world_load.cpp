/*
 * Checks what a good model looks like once loaded, and which sources a load accepts. A fixture
 * sets up layers, world and render steps, writes a model built in memory to a file and hands it to
 * tqWorld_LoadModel; the tests then read the result from the global pWorld and pLayers and from
 * the camera. They compare counts, bounds, mesh arrays and sun angles with the written model,
 * follow the progress reports, and check what remains after a free or a refused load. Digests of
 * the derived groups, batches and trees let two loads of the same bytes be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "core/core.h"
#include "spatial/box_tree.h"
#include "spatial/phys_tree.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Error lines of the loader are looked up with this mark in front, its plain lines by the function
// name alone.
const char* const kLoad = "[error] tqWorld_LoadModel";

// Two walls on layer 0, a slab on layer 1, a window and a door; two materials.
tqFxModel SmallHouse() {
    // The boxes are given with y up, as in the viewer, but the camera further down with z up, so
    // its height is the third number.
    tqFxModel m;
    const float aWallA[2][3] = {{0, 0, 0}, {4, 3, 0.2f}};
    const float aWallB[2][3] = {{0, 0, 0.2f}, {0.2f, 3, 4}};
    const float aSlab[2][3] = {{-1, -0.3f, -1}, {5, 0, 5}};
    const float aWindow[2][3] = {{1, 1, -0.05f}, {2, 2, 0.05f}};
    const float aDoor[2][3] = {{2.5f, 0, -0.05f}, {3.5f, 2.1f, 0.05f}};
    // The last three arguments are type, layer and material; type 1 is a wall, 8 a slab, 4 a
    // window and 5 a door.
    m.elements.push_back(tqFx_BoxElement(aWallA[0], aWallA[1], 1, 0, 0));
    m.elements.push_back(tqFx_BoxElement(aWallB[0], aWallB[1], 1, 0, 0));
    m.elements.push_back(tqFx_BoxElement(aSlab[0], aSlab[1], 8, 1, 1));
    m.elements.push_back(tqFx_BoxElement(aWindow[0], aWindow[1], 4, 0, 1));
    m.elements.push_back(tqFx_BoxElement(aDoor[0], aDoor[1], 5, 0, 0));
    // The slab carries a second, vertex-lit mesh whose surface count must not be read.
    tqFxMesh lit = tqFx_BoxMesh(aSlab[0], aSlab[1], 1);
    lit.uiVertexLit = 1;
    // The file announces 6 surfaces for this mesh, yet the loaded mesh must have none.
    lit.iSurfaceCountOverride = 6;
    m.elements[2].meshes.push_back(lit);
    m.materials.resize(3);
    m.materials[1].strName = "Concrete";
    m.materials[2].strName = "Unused";
    m.layers.resize(2);
    m.layers[1].strName = "Slabs";
    m.layers[1].bVisible = 0;
    m.vCameraPos[0] = 1.0f;
    m.vCameraPos[1] = -2.0f;
    m.vCameraPos[2] = 1.7f;
    m.vCameraTarget[0] = 1.0f;
    m.vCameraTarget[1] = -1.0f;
    m.vCameraTarget[2] = 1.7f;
    m.trailer = {1, 2, 3, 4, 5};
    return m;
}

struct WorldFixture : ::testing::Test {
    // Members are destroyed after TearDown has run, so world and layers are already shut down when
    // the environment ends.
    tqTestEnv env;
    // Shared by the loads of one test, so a later load starts from the view that an earlier one
    // left.
    tqCamera cam;
    // When an ASSERT fails in here, gtest skips the test body but still calls TearDown.
    void SetUp() override {
        ASSERT_EQ(1, tqLayers_Init(12));
        ASSERT_EQ(1, tqWorld_Init(1280, 800, 0));
        ASSERT_EQ(1, tqRender_InstallWorldSteps());
        tqCamera_SetDefaults(&cam);
    }
    void TearDown() override {
        tqWorld_Shutdown();
        tqLayers_Shutdown();
    }
    std::string Write(const std::vector<unsigned char>& bytes, const char* pstrName = "Export.bin") {
        std::string strPath = env.Dir().File(pstrName);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a string.
        EXPECT_TRUE(tqTest_WriteFile(strPath, bytes));
        return strPath;
    }
    // Writes the bytes over Export.bin and loads that file, so a successful call replaces both the
    // file and the loaded model. Outputs left at null are not asked for.
    int Load(const std::vector<unsigned char>& bytes, int* piResult = nullptr, int* piElevation = nullptr,
             int* piAzimuth = nullptr, char* pstrProject = nullptr) {
        std::string strPath = Write(bytes);
        return tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, pstrProject, piElevation, piAzimuth, 0,
                                 piResult);
    }
};

}  // namespace

TEST_F(WorldFixture, LoadsEveryFieldAndCount) {
    tqLogCapture capture;
    char szProject[256] = "";
    int iElevation = 0, iAzimuth = 0, iResult = 0;
    ASSERT_EQ(1, Load(tqFx_WriteModel(SmallHouse()), &iResult, &iElevation, &iAzimuth, szProject))
        << capture.All();
    EXPECT_EQ(1, iResult);
    EXPECT_STREQ("Fixture", szProject);
    EXPECT_EQ(45, iElevation);
    EXPECT_EQ(120, iAzimuth);
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "Number of elements to load = 5\n"));
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "Total number of meshes to load = 6\n"));
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "Number of door elements = 1\n"));
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "Total number of triangles = 72\n"));
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "World was successfully loaded\n"));
    EXPECT_TRUE(capture.Has("tqWorld_PostLoadProcess", "Creating physics bsp\n"));

    EXPECT_EQ(1, pWorld->bWorldLoaded);
    // 3 stands for a plain file at a path; the archives in SourcesOfTheModel give 1 and 2.
    EXPECT_EQ(3, pWorld->iModelSource);
    EXPECT_EQ(5, pWorld->nElements);
    EXPECT_EQ(6, pWorld->nMeshes);
    EXPECT_EQ(3, pWorld->nMaterials);
    // Each mesh is a box of 36 indices, which is 12 triangles: 6 * 12 = 72 in all, and 4 * 12 = 48
    // solid ones for the two walls and the slab's two meshes.
    EXPECT_EQ(72, pWorld->nTriangles);
    EXPECT_EQ(48, pWorld->nSolidTriangles) << "window and door are not solid";
    EXPECT_STREQ("72", tqWorld_GetTriangleText());
    EXPECT_FLOAT_EQ(0.9f, pWorld->fSunColor[1]);
    EXPECT_FLOAT_EQ(0.7f, pWorld->fSkyColor[2]);

    // Bounds: all elements, and the walls alone for the structure.
    EXPECT_FLOAT_EQ(-1.0f, pWorld->vWorldMin[0]);
    // The slab sets these limits: it goes down to -0.3 and out to 5, farther than the walls.
    EXPECT_FLOAT_EQ(-0.3f, pWorld->vWorldMin[1]);
    EXPECT_FLOAT_EQ(5.0f, pWorld->vWorldMax[2]);
    EXPECT_FLOAT_EQ(0.0f, pWorld->vStructMin[1]);
    EXPECT_FLOAT_EQ(3.0f, pWorld->vStructMax[1]);
    EXPECT_FLOAT_EQ(4.0f, pWorld->vStructMax[2]);
    EXPECT_FLOAT_EQ(-0.3f, cam.fGroundLevel);

    // Meshes: global numbers, owners, the pointer array and its null, material use counts.
    for (int i = 0; i < 6; i++) EXPECT_EQ(i, pWorld->ppMeshes[i]->iMesh);
    // The array has one entry more than there are meshes, so that it can be walked up to the null
    // without a count.
    EXPECT_EQ(nullptr, pWorld->ppMeshes[6]);
    // Meshes are numbered through the elements in order: walls 0 and 1, slab 2 and 3, window 4,
    // door 5.
    EXPECT_EQ(&pWorld->pElements[2], pWorld->ppMeshes[3]->pElement);
    // Uses are counted per mesh: material 0 has the two walls and the door, material 1 the slab's
    // two meshes and the window.
    EXPECT_EQ(3, pWorld->pMaterials[0].nUses);
    EXPECT_EQ(3, pWorld->pMaterials[1].nUses);
    EXPECT_EQ(0, pWorld->pMaterials[2].nUses) << "a material no mesh uses";
    EXPECT_STREQ("Concrete", pWorld->pMaterials[1].szName);
    const tqMesh* pLit = pWorld->ppMeshes[3];
    EXPECT_EQ(1, pLit->bVertexLit);
    EXPECT_EQ(0, pLit->nSurfaces);
    EXPECT_EQ(nullptr, pLit->pSurfaces);
    EXPECT_EQ(6, pWorld->ppMeshes[0]->nSurfaces);
    // Each of the six sides has its own four vertices and two triangles: 6 * 4 = 24 and 6 * 6 =
    // 36.
    EXPECT_EQ(24, pWorld->pElements[0].nVerts);
    EXPECT_EQ(36, pWorld->pElements[0].nIndices);

    // Layers: shown after loading whatever the file stored.
    EXPECT_EQ(2, pLayers->nLayers);
    EXPECT_EQ(1, tqLayers_IsVisible(1));
    EXPECT_STREQ("Slabs", tqLayers_GetLayer(1)->szName);

    // The camera stands at the stored view, converted to y up, looking along -z.
    EXPECT_FLOAT_EQ(1.0f, cam.vPos[0]);
    EXPECT_FLOAT_EQ(1.7f, cam.vPos[1]);
    EXPECT_FLOAT_EQ(2.0f, cam.vPos[2]);
    // The target is as high as the camera and one unit further along the file's y, which is the
    // viewer's -z, so pitch and yaw are both 0.
    EXPECT_NEAR(0.0f, cam.fPitch, 1e-4);
    // Adding a turn before fmodf brings -360, 0 and 360 to the same 0.
    EXPECT_NEAR(0.0f, fmodf(cam.fYaw + 360.0f, 360.0f), 1e-3);
    EXPECT_FLOAT_EQ(-45.0f, cam.fOverPitch);
    EXPECT_FLOAT_EQ(pWorld->fWorldRadius, cam.fOverHalfWidth);
}

// Each mesh's arrays read back exactly as written, whatever mix of them a mesh has: the arrays
// share one block, and an odd number of 16-bit values before the surfaces moves them to their
// alignment.
TEST_F(WorldFixture, MeshArraysReadBackAsWritten) {
    const float aBox[2][3] = {{0, 0, 0}, {1, 2, 3}};
    tqFxMesh box = tqFx_BoxMesh(aBox[0], aBox[1], 0);
    tqFxMesh tri = tqFx_TriangleMesh();
    // Without edges, fewer 16-bit values stand before the surfaces. Three indices alone, for
    // example, take 6 bytes, so surfaces that need a 4-byte boundary have to start 2 bytes later.
    tqFxMesh noEdges = tri;
    noEdges.edges.clear();
    tqFxMesh onlySurfaces;  // an empty surface with nothing to refer to
    // First index 0 plus count 0 stays within the mesh's 0 indices, so this has to load.
    onlySurfaces.surfaces = {{0, 0, 2.0f}};
    tqFxMesh lit = box;
    // A vertex-lit mesh is loaded without surfaces, so they are dropped here to let the written
    // and the loaded counts agree.
    lit.uiVertexLit = 1;
    lit.surfaces.clear();
    tqFxModel m = SmallHouse();
    // Meshes of different sizes follow each other, so an array placed by the sizes of a neighbour
    // would read back wrong.
    m.elements[0].meshes = {tri, box, noEdges, onlySurfaces, lit, tri};
    ASSERT_EQ(1, Load(tqFx_WriteModel(m)));
    const tqElement* e = &pWorld->pElements[0];
    ASSERT_EQ((int)m.elements[0].meshes.size(), e->nMeshes);
    for (int j = 0; j < e->nMeshes; j++) {
        const tqFxMesh& f = m.elements[0].meshes[(size_t)j];
        const tqMesh* pMesh = &e->pMeshes[j];
        // These four stop the test on a difference, because the counts serve as array lengths in
        // the comparisons below.
        ASSERT_EQ(f.verts.size(), pMesh->nVerts) << "mesh " << j;
        ASSERT_EQ(f.indices.size(), pMesh->nIndices) << "mesh " << j;
        ASSERT_EQ(f.edges.size(), pMesh->nEdgeIndices) << "mesh " << j;
        ASSERT_EQ(f.surfaces.size(), pMesh->nSurfaces) << "mesh " << j;
        // Vertices are compared as raw bytes, which needs the fixture's vertex to have the layout
        // of tqVertex. For a mesh without vertices both ranges are empty.
        const unsigned char* pucWritten = (const unsigned char*)f.verts.data();
        const unsigned char* pucRead = (const unsigned char*)pMesh->pVerts;
        size_t iVertBytes = f.verts.size() * sizeof(tqVertex);
        EXPECT_EQ(std::vector<unsigned char>(pucWritten, pucWritten + iVertBytes),
                  std::vector<unsigned char>(pucRead, pucRead + iVertBytes))
            << "mesh " << j;
        EXPECT_EQ(f.indices, std::vector<uint16_t>(pMesh->pusIndices, pMesh->pusIndices + pMesh->nIndices))
            << "mesh " << j;
        EXPECT_EQ(f.edges, std::vector<uint16_t>(pMesh->pusEdgeIndices, pMesh->pusEdgeIndices + pMesh->nEdgeIndices))
            << "mesh " << j;
        for (size_t k = 0; k < f.surfaces.size(); k++) {
            EXPECT_EQ(0u, (uintptr_t)&pMesh->pSurfaces[k] % alignof(tqMeshSurface)) << "mesh " << j;
            EXPECT_EQ(f.surfaces[k].usFirst, pMesh->pSurfaces[k].usFirstIndex) << "mesh " << j;
            EXPECT_EQ(f.surfaces[k].usCount, pMesh->pSurfaces[k].usNumIndices) << "mesh " << j;
            EXPECT_EQ(f.surfaces[k].fArea, pMesh->pSurfaces[k].fArea) << "mesh " << j;
        }
        // An array of length 0 must have a null pointer, not one into the shared block.
        if (f.verts.empty()) {
            EXPECT_EQ(nullptr, pMesh->pVerts);
        }
        if (f.edges.empty()) {
            EXPECT_EQ(nullptr, pMesh->pusEdgeIndices);
        }
        if (f.surfaces.empty()) {
            EXPECT_EQ(nullptr, pMesh->pSurfaces);
        }
    }
}

TEST_F(WorldFixture, EnvironmentEdgeCases) {
    // The expected values fit one rule: add 90, take off 360 once if that reaches a full turn, and
    // use 1 in place of 0. So 300 becomes 390 and then 30, 270.5 becomes 360, 0 and then 1, and
    // -90 becomes 0 and then 1. For 1e30 the value is held at the largest int, 2147483647, and a
    // single 360 comes off.
    struct Case {
        float fAzimuth;
        int iExpected;
    } cases[] = {{270.5f, 1}, {300.0f, 30}, {0.0f, 90}, {-90.0f, 1}, {1e30f, 2147483647 - 360}};
    for (const Case& c : cases) {
        tqFxModel m = SmallHouse();
        m.fSunAzimuth = c.fAzimuth;
        int iElevation = 0, iAzimuth = 0;
        ASSERT_EQ(1, Load(tqFx_WriteModel(m), nullptr, &iElevation, &iAzimuth));
        EXPECT_EQ(c.iExpected, iAzimuth) << c.fAzimuth;
    }
    // One output alone is not written.
    int iElevation = -5;
    ASSERT_EQ(1, Load(tqFx_WriteModel(SmallHouse()), nullptr, &iElevation, nullptr));
    // The model's own elevation is 45, so -5 shows that the output was not written.
    EXPECT_EQ(-5, iElevation);

    // A camera position of zero leaves the camera where it was, even with a target.
    tqFxModel m = SmallHouse();
    m.vCameraPos[0] = m.vCameraPos[1] = m.vCameraPos[2] = 0.0f;
    // The stored view would have given x = 1 and yaw 0, so these values show whether the camera
    // was moved.
    cam.vPos[0] = 7.0f;
    cam.fYaw = 33.0f;
    ASSERT_EQ(1, Load(tqFx_WriteModel(m)));
    EXPECT_FLOAT_EQ(7.0f, cam.vPos[0]);
    EXPECT_FLOAT_EQ(33.0f, cam.fYaw);

    // Without walls, columns, beams or objects the structural bounds keep their start values.
    m.elements.erase(m.elements.begin(), m.elements.begin() + 2);
    ASSERT_EQ(1, Load(tqFx_WriteModel(m)));
    // A minimum above the maximum is how a model without structure shows, and code that uses these
    // bounds has to expect it.
    EXPECT_FLOAT_EQ(999999.0f, pWorld->vStructMin[0]);
    EXPECT_FLOAT_EQ(-999999.0f, pWorld->vStructMax[2]);

    // Any version from 226 on is read with the same layout.
    m.uiVersion = 300;
    EXPECT_EQ(1, Load(tqFx_WriteModel(m)));
}

TEST_F(WorldFixture, SourcesOfTheModel) {
    tqLogCapture capture;
    std::vector<unsigned char> model = tqFx_WriteModel(SmallHouse());
    // This archive holds Export.bin, the entry the loader asks for. The next one holds another
    // entry, so the lookup in it fails.
    std::string strViewer =
        Write(tqTest_BuildArchive({'E', 'L', 'F'}, {{"Export.bin", model}}), "viewer.exe");
    std::string strPackage = Write(tqTest_BuildArchive({}, {{"Other", {1, 2}}}), "empty.tqp");

    // The 1 after the path asks for the archive at that path, where 0 means a plain file.
    ASSERT_EQ(1,
              tqWorld_LoadModel(nullptr, strViewer.c_str(), 1, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    char szPath[512];
    EXPECT_EQ(2, tqWorld_GetModelSource(szPath));
    EXPECT_EQ(strViewer, szPath);

    // The own archive is the core record's resource source.
    tqCore_Shutdown();
    // The core gets its archive at start, so it is shut down and started again to change it. The
    // world stays up meanwhile, and its model is still there for the next load to free.
    ASSERT_EQ(1, tqCore_Init("Ambulor 2", strViewer.c_str()));
    tqCore_SetLogPath(env.LogPath().c_str());
    capture.Clear();
    // A null path selects the core's own archive, and the source path then reads back empty.
    ASSERT_EQ(1, tqWorld_LoadModel(nullptr, nullptr, 0, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "Freeing prev data\n"));
    EXPECT_EQ(1, tqWorld_GetModelSource(szPath));
    EXPECT_STREQ("", szPath);

    EXPECT_EQ(0,
              tqWorld_LoadModel(nullptr, strPackage.c_str(), 1, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(capture.Has(kLoad, "!tqCore_GetResourceExt\n"));
    std::string strMissing = env.Dir().File("missing.bin");
    EXPECT_EQ(0,
              tqWorld_LoadModel(nullptr, strMissing.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(capture.Has(kLoad, ("!fopen : '" + strMissing + "'\n").c_str()));
    // Damage found while reading is different: by then the old model has been released, and none
    // is loaded afterwards.
    EXPECT_EQ(1, tqWorld_IsLoaded()) << "a stream that cannot be opened leaves the model";

    tqCore_Shutdown();
    ASSERT_EQ(1, tqCore_Init("Ambulor 2", strPackage.c_str()));
    tqCore_SetLogPath(env.LogPath().c_str());
    // The entry is missing here too, but the lookup goes through the core's own archive, so
    // another call is named in the error.
    EXPECT_EQ(0, tqWorld_LoadModel(nullptr, nullptr, 0, &cam, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(capture.Has(kLoad, "!tqCore_GetResource\n"));
}

namespace {

// Collects the fractions reported during a load. The vector is static because the loader takes a
// plain function pointer, which cannot carry an object.
struct Progress {
    static std::vector<float> s_fractions;
    static void Report(float f, const char*, const char*) { s_fractions.push_back(f); }
};
std::vector<float> Progress::s_fractions;

}  // namespace

TEST_F(WorldFixture, ProgressRisesToOne) {
    tqFxModel m = SmallHouse();
    const float aBox[2][3] = {{0, 0, 0}, {1, 1, 1}};
    for (int i = 0; i < 400; i++) m.elements.push_back(tqFx_BoxElement(aBox[0], aBox[1]));
    std::string strPath = Write(tqFx_WriteModel(m));
    // A static vector keeps its values when the test is repeated in one process, and old values
    // would break the rising order.
    Progress::s_fractions.clear();
    ASSERT_EQ(1, tqWorld_LoadModel(&Progress::Report, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0,
                                   nullptr));
    ASSERT_GE(Progress::s_fractions.size(), 10u);
    // The model has 405 elements, so one report per element would go past this limit.
    EXPECT_LT(Progress::s_fractions.size(), 300u) << "reports are spaced, not one per element";
    for (size_t i = 1; i < Progress::s_fractions.size(); i++) {
        EXPECT_GE(Progress::s_fractions[i], Progress::s_fractions[i - 1]);
    }
    // Compared exactly: the last report has to be 1 itself, not a sum that comes near it.
    EXPECT_EQ(1.0f, Progress::s_fractions.back());
}

TEST_F(WorldFixture, FreeClearsTheModelAndKeepsTheWindow) {
    ASSERT_EQ(1, Load(tqFx_WriteModel(SmallHouse())));
    long long iAllocated = env.Allocated();
    tqLogCapture capture;
    EXPECT_EQ(1, tqWorld_Free());
    EXPECT_TRUE(capture.Has("tqWorld_Free", "Done freeing world\n"));
    EXPECT_EQ(0, pWorld->bWorldLoaded);
    EXPECT_EQ(nullptr, pWorld->pElements);
    EXPECT_EQ(nullptr, pWorld->pElementGroups);
    EXPECT_EQ(nullptr, pWorld->pBspVolume);
    EXPECT_EQ(nullptr, pWorld->pElementGroupTree);
    // Counts are not negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(0, pWorld->nElements + pWorld->nMeshes + pWorld->nElementGroups + pWorld->nTriangles);
    // Width and height come from tqWorld_Init and not from the model, so a free must leave them.
    EXPECT_EQ(1280, pWorld->iWidth);
    EXPECT_EQ(800, pWorld->iHeight);
    EXPECT_LT(env.Allocated(), iAllocated);
    EXPECT_EQ(1, tqWorld_Free()) << "freeing an empty world is harmless";
}

namespace {

// Everything the pipeline derives, as numbers: a second load must give the same list.
void DigestVolume(const tqVolume* v, std::vector<double>* pOut) {
    // The kind of node and its size go in first, then the front child before the back one, so the
    // order of the numbers follows the shape of the tree.
    pOut->push_back(v->bLeaf);
    pOut->push_back(v->nTris);
    // One number per axis takes in centre and half size together: centre 2 and half size 1 give 5.
    for (int i = 0; i < 3; i++) pOut->push_back(v->vCenter[i] + 3.0 * v->vHalf[i]);
    if (v->bLeaf) {
        double fSum = 0.0;
        for (unsigned int t = 0; t < v->nTris; t++) {
            // Corner c adds its coordinate c with weight c + 1: x of corner 0, twice y of corner 1
            // and three times z of corner 2.
            for (int c = 0; c < 3; c++) fSum += v->ppPhysTris[t].apVerts[c]->vPos[c] * (c + 1.0);
        }
        pOut->push_back(fSum);
        return;
    }
    // A node that is not a leaf must have both children, since they are followed without a null
    // test.
    DigestVolume(v->pFront, pOut);
    DigestVolume(v->pBack, pOut);
}

// Needs a loaded world. Two loads may use different addresses, so elements go in as positions in
// pElements and meshes by number, not as pointers. List order counts: the same meshes in another
// order give another digest.
std::vector<double> DigestWorld() {
    std::vector<double> d = {(double)pWorld->nElements, (double)pWorld->nMeshes, (double)pWorld->nTriangles,
                             (double)pWorld->nElementGroups};
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        for (int k = 0; k < g->nElements; k++) d.push_back(g->ppElements[k] - pWorld->pElements);
        for (int r = 0; r < g->nRenderArrays; r++) {
            const tqRenderArray* a = &g->pRenderArrays[r];
            d.push_back(a->iMaterial);
            for (tqPointerNode* p = a->pMeshListBatch->pFirst; p; p = p->pNext)
                d.push_back(((tqMesh*)p->pItem)->iMesh);
            for (tqPointerNode* p = a->pBatchList->pFirst; p; p = p->pNext) {
                const tqBatch* b = (const tqBatch*)p->pItem;
                d.push_back(b->nVerts);
                d.push_back(b->nIndices);
                double fSum = 0.0;
                // Takes in both the index and the height of the vertex it points to, so the two
                // arrays of a batch are covered by one sum.
                for (int v = 0; v < b->nIndices; v++)
                    fSum += b->pusIndices[v] * 0.5 + b->pVerts[b->pusIndices[v]].vPos[1];
                d.push_back(fSum);
            }
        }
    }
    d.push_back(tqList_CountPointers(pWorld->pElementGroupTree->pBoxList));
    d.push_back(pWorld->nPhysNodes);
    d.push_back(pWorld->nPhysLeaves);
    DigestVolume(pWorld->pBspVolume, &d);
    return d;
}

}  // namespace

TEST_F(WorldFixture, LoadingTwiceGivesTheSameStructures) {
    tqFxModel m = SmallHouse();
    // Enough elements for several groups, batches and tree levels.
    for (int i = 0; i < 300; i++) {
        // Fills 3 storeys of 5 rows with 20 elements each. Element 145, for example, stands at x =
        // 5 * 1.3 = 6.5, y = 1 * 3 = 3 and z = (7 % 5) * 2.1 = 4.2.
        float vMin[3] = {(float)(i % 20) * 1.3f, (float)(i / 100) * 3.0f, (float)((i / 20) % 5) * 2.1f};
        float vMax[3] = {vMin[0] + 1.0f, vMin[1] + 2.5f, vMin[2] + 0.3f};
        // Layers 0 to 1 and materials 0 to 2 stay within the 2 layers and 3 materials of the
        // house.
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1 + i % 3, i % 2, (uint32_t)(i % 3)));
    }
    std::vector<unsigned char> bytes = tqFx_WriteModel(m);
    // World and layers are already set up, so this counts what exists without a model.
    long long iBefore = env.Allocated();
    ASSERT_EQ(1, Load(bytes));
    std::vector<double> first = DigestWorld();
    long long iLoaded = env.Allocated();
    EXPECT_GT(pWorld->nElementGroups, 3);
    ASSERT_EQ(1, Load(bytes)) << "the second load releases the first";
    // Compared without tolerance: the same bytes have to give the same order and the same floats.
    EXPECT_EQ(first, DigestWorld());
    EXPECT_EQ(iLoaded, env.Allocated());
    tqWorld_Free();
    EXPECT_EQ(iBefore, env.Allocated()) << "nothing of the model is left after tqWorld_Free";
}

// The model folder builds nothing above itself: without the steps of the folders above, a load
// is refused before it reads anything, rather than leaving a model without trees or textures.
TEST_F(WorldFixture, ALoadWithoutTheStepsAboveIsRefused) {
    tqLogCapture capture;
    // Null is accepted and takes away the steps that SetUp installed.
    ASSERT_EQ(1, tqWorld_SetSteps(nullptr));
    EXPECT_EQ(0, Load(tqFx_WriteModel(SmallHouse())));
    EXPECT_TRUE(capture.Has("[error] tqWorld_LoadModel", "!tqWorld_SetSteps\n")) << capture.All();
    EXPECT_EQ(0, tqWorld_IsLoaded());
    // The same model loads once the steps are back, so the refusal came from their absence and
    // does not block a later load.
    ASSERT_EQ(1, tqRender_InstallWorldSteps());
    EXPECT_EQ(1, Load(tqFx_WriteModel(SmallHouse()))) << capture.All();
    EXPECT_EQ(1, tqWorld_IsLoaded());
}
