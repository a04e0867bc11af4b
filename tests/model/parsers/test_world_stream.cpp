// The model stream over a viewed file and over a buffered one, and the element section read in
// place by the worker pool against the same section read one element at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "model/world_load_local.h"
#include "platform/threads.h"
#include "render/world_steps.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

// What a fixed walk through a stream saw: values, bytes and whether each call passed.
std::vector<long long> WalkStream(tqModelStream* s) {
    std::vector<long long> seen;
    uint32_t u = 0;
    seen.push_back(tqModelStream_ReadU32(s, &u));
    seen.push_back(u);
    seen.push_back(tqModelStream_ReadTag(s, "ABC"));
    seen.push_back(tqModelStream_ReadTag(s, "ABC"));  // the next three bytes are not the tag
    const unsigned char* p = tqModelStream_TakeInPlace(s, 100);
    // A buffered stream has the bytes in place only while its buffer holds them.
    unsigned char aucCopy[200];
    if (!p && tqModelStream_Read(s, aucCopy, 100)) p = aucCopy;
    seen.push_back(p ? p[0] + 256 * p[99] : -1);
    // Across the end of the first megabyte, where a buffered stream refills.
    seen.push_back(tqModelStream_Skip(s, (1u << 20) - 150));
    seen.push_back(tqModelStream_Read(s, aucCopy, 200));
    seen.push_back(aucCopy[0] + 256 * aucCopy[199]);
    float afValues[4];
    seen.push_back(tqModelStream_ReadFloats(s, afValues, 4));
    seen.push_back((long long)afValues[3]);
    // Another reader takes bytes from the file itself, then the stream goes on after them.
    seen.push_back(tqModelStream_Handoff(s));
    seen.push_back(fgetc(s->pFile));
    seen.push_back(fgetc(s->pFile));
    seen.push_back(tqModelStream_Resync(s));
    seen.push_back((long long)s->iPos);
    seen.push_back(tqModelStream_Skip(s, tqModelStream_Remaining(s) - 2));
    seen.push_back(tqModelStream_TakeInPlace(s, 3) == nullptr);
    seen.push_back(tqModelStream_Read(s, aucCopy, 3));
    seen.push_back((long long)tqModelStream_Remaining(s));
    return seen;
}

}  // namespace

// Both ways of reading give the same values and the same refusals, in place or copied.
TEST(WorldStream, AViewedAndABufferedFileReadAlike) {
    tqTestEnv env;
    std::vector<unsigned char> bytes((1u << 20) + 5000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 7 + i / 251);
    const float f = 1234.0f;
    memcpy(&bytes[4], "ABCXYZ", 6);
    memcpy(&bytes[4 + 6 + 100 + (1u << 20) - 150 + 200 + 12], &f, 4);
    std::string strPath = env.Dir().File("stream.bin");
    ASSERT_TRUE(tqTest_WriteFile(strPath, bytes));

    tqModelStream viewed;
    ASSERT_EQ(1, tqModelStream_Open(&viewed, fopen(strPath.c_str(), "rb"), bytes.size()));
    EXPECT_NE(nullptr, viewed.view.pucBytes) << "a regular file is viewed";
    tqLogCapture viewedLog;
    std::vector<long long> fromView = WalkStream(&viewed);
    tqModelStream_Close(&viewed);

#if !defined(_WIN32)
    // A stream without a file underneath cannot be viewed and is read through the buffer.
    tqModelStream buffered;
    ASSERT_EQ(1, tqModelStream_Open(&buffered, fmemopen(bytes.data(), bytes.size(), "rb"), bytes.size()));
    EXPECT_EQ(nullptr, buffered.view.pucBytes);
    tqLogCapture bufferedLog;
    std::vector<long long> fromBuffer = WalkStream(&buffered);
    tqModelStream_Close(&buffered);
    EXPECT_EQ(fromView, fromBuffer);
    EXPECT_EQ(viewedLog.All(), bufferedLog.All());
#endif
    EXPECT_EQ(1234, fromView[9]);
    EXPECT_EQ(2, fromView.back());
    EXPECT_TRUE(viewedLog.Has("[error] tqWorld_LoadModel", "Failed to find ABC\n")) << viewedLog.All();
    EXPECT_TRUE(viewedLog.Contains("more needed")) << viewedLog.All();
}

// A resource inside a larger file is viewed from its own first byte (the mapping starts on a
// page boundary before it) and ends where the resource ends.
TEST(WorldStream, AViewStartsAtItsOffset) {
    tqTestEnv env;
    std::vector<unsigned char> bytes(20000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i % 253);
    std::string strPath = env.Dir().File("archive.bin");
    ASSERT_TRUE(tqTest_WriteFile(strPath, bytes));
    FILE* pFile = fopen(strPath.c_str(), "rb");
    ASSERT_EQ(0, fseek(pFile, 5001, SEEK_SET));
    tqModelStream s;
    ASSERT_EQ(1, tqModelStream_Open(&s, pFile, 10000));
    ASSERT_NE(nullptr, s.view.pucBytes);
    EXPECT_EQ(0, memcmp(s.view.pucBytes, &bytes[5001], 10000));
    tqLogCapture capture;
    EXPECT_EQ(1, tqModelStream_Skip(&s, 9990));
    unsigned char auc[11];
    EXPECT_EQ(0, tqModelStream_Read(&s, auc, 11));
    EXPECT_TRUE(capture.Has("[error] tqWorld_LoadModel", "Model ends at byte 10000, 1 more needed\n")) << capture.All();
    tqModelStream_Close(&s);

    // A range past the end of the file is not viewed: it is read, and fails as a short read.
    tqFileView view;
    pFile = fopen(strPath.c_str(), "rb");
    EXPECT_EQ(0, tqFile_MapView(pFile, 15000, 5001, &view));
    EXPECT_EQ(nullptr, view.pucBytes);
    EXPECT_EQ(1, tqFile_MapView(pFile, 15000, 5000, &view));
    EXPECT_EQ(bytes[19999], view.pucBytes[4999]);
    tqFile_UnmapView(&view);
    EXPECT_EQ(nullptr, view.pucBytes);
    fclose(pFile);
}

namespace {

// Elements enough for several chunks of the in-place reader, with what makes an element
// unusual: several meshes, a vertex-lit one, meshes without vertices or edges, doors, and boxes
// whose corners are zeros of both signs (the world's box keeps the first of two equal zeros).
tqFxModel ManyElements(int nElements) {
    tqFxModel m;
    m.materials.resize(3);
    m.layers.resize(2);
    tqFxMesh tri = tqFx_TriangleMesh();
    tqFxMesh onlySurfaces;
    onlySurfaces.surfaces = {{0, 0, 2.0f}};
    for (int i = 0; i < nElements; i++) {
        float vMin[3] = {(float)(i % 30) * 1.5f, (float)(i / 300) * 3.0f, (float)((i / 30) % 10) * 1.5f};
        float vMax[3] = {vMin[0] + 1.0f, vMin[1] + 2.5f, vMin[2] + 0.3f};
        const int aiTypes[5] = {1, 5, 8, 6, 2};
        tqFxElement e = tqFx_BoxElement(vMin, vMax, aiTypes[i % 5], i % 2, (uint32_t)(i % 3));
        if (i % 7 == 3) {
            tqFxMesh lit = e.meshes[0];
            lit.uiVertexLit = 1;
            lit.iSurfaceCountOverride = 6;
            tqFxMesh noEdges = tri;
            noEdges.edges.clear();
            e.meshes.push_back(lit);
            e.meshes.push_back(noEdges);
            e.meshes.push_back(onlySurfaces);
            e.meshes.push_back(tri);
        }
        if (i % 97 == 5) {
            e.bBoxOverride = true;
            memcpy(e.vMin, vMin, sizeof(vMin));
            memcpy(e.vMax, vMax, sizeof(vMax));
            e.vMin[0] = e.vMin[2] = (i % 2) ? -0.0f : 0.0f;
            e.vMax[1] = (i % 2) ? 0.0f : -0.0f;
            e.vMin[1] = -1.0f;
        }
        m.elements.push_back(std::move(e));
    }
    return m;
}

void PutBits(std::vector<long long>* pOut, const float* pf, int n) {
    for (int i = 0; i < n; i++) {
        uint32_t u;
        memcpy(&u, &pf[i], 4);
        pOut->push_back(u);
    }
}

// Every field and array the element section gives the world, bit for bit.
std::vector<long long> DigestElements() {
    std::vector<long long> d = {pWorld->nElements, pWorld->nMeshes, pWorld->nTriangles, pWorld->nSolidTriangles,
                                pWorld->nDoors};
    PutBits(&d, pWorld->vWorldMin, 3);
    PutBits(&d, pWorld->vWorldMax, 3);
    PutBits(&d, pWorld->vStructMin, 3);
    PutBits(&d, pWorld->vStructMax, 3);
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        d.insert(d.end(), {e->iElement, e->nMeshes, e->nVerts, e->nIndices, e->iSourceNumber, e->iType, e->iLayer,
                           e->iFloor, e->aiObjectData[0], e->aiObjectData[1], (long long)strlen(e->szLabel)});
        PutBits(&d, e->vMin, 15);  // the min, max, centre, half and half-dimension corners
        for (int j = 0; j < e->nMeshes; j++) {
            const tqMesh* m = &e->pMeshes[j];
            d.insert(d.end(), {m->iMesh, m->nVerts, m->nIndices, m->nEdgeIndices, m->nSurfaces, m->iMaterial,
                               m->bVertexLit, m->pVerts != nullptr, m->pusIndices != nullptr,
                               m->pusEdgeIndices != nullptr, m->pSurfaces != nullptr, m->pucArrays != nullptr});
            PutBits(&d, m->vCenter, 6);
            PutBits(&d, (const float*)m->pVerts, m->nVerts * 8);
            for (int k = 0; k < m->nIndices; k++) d.push_back(m->pusIndices[k]);
            for (int k = 0; k < m->nEdgeIndices; k++) d.push_back(m->pusEdgeIndices[k]);
            for (int k = 0; k < m->nSurfaces; k++) {
                d.insert(d.end(), {m->pSurfaces[k].usFirstIndex, m->pSurfaces[k].usNumIndices});
                PutBits(&d, &m->pSurfaces[k].fArea, 1);
            }
        }
    }
    return d;
}

struct InPlaceFixture : ::testing::Test {
    tqTestEnv env;
    tqCamera cam;
    std::string strPath;
    void SetUp() override {
        ASSERT_EQ(1, tqLayers_Init(12));
        ASSERT_EQ(1, tqWorld_Init(800, 600, 0));
        ASSERT_EQ(1, tqRender_InstallWorldSteps());
        tqCamera_SetDefaults(&cam);
        strPath = env.Dir().File("Export.bin");
    }
    void TearDown() override {
        tqWorld_SetReadInPlace(1);
        tqThreads_SetCount(0);
        tqWorld_Shutdown();
        tqLayers_Shutdown();
    }
    // Loads the file one way: the result, with every line the load logged.
    int Load(int bInPlace, std::vector<std::string>* pLines) {
        tqWorld_SetReadInPlace(bInPlace);
        tqWorld_Free();
        tqLogCapture capture;
        int bLoaded = tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 0, nullptr);
        for (const tqCapturedLine& l : capture.Lines()) pLines->push_back(l.strName + ": " + l.strMessage);
        return bLoaded;
    }
};

}  // namespace

TEST_F(InPlaceFixture, InPlaceReadsWhatOneByOneReads) {
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqFx_WriteModel(ManyElements(1300))));
    std::vector<std::string> oneByOneLines;
    ASSERT_EQ(1, Load(0, &oneByOneLines));
    const std::vector<long long> oneByOne = DigestElements();
    for (int nThreads : {1, 8}) {
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        std::vector<std::string> lines;
        ASSERT_EQ(1, Load(1, &lines)) << nThreads << " threads";
        EXPECT_EQ(oneByOne, DigestElements()) << nThreads << " threads";
        EXPECT_EQ(oneByOneLines, lines) << nThreads << " threads";
    }
}

// Read in place, an element's mesh records and arrays come out of a slab shared by its chunk:
// a load makes a few blocks where one by one it makes one or more per element, and every one
// goes with the world. A refused slab, or a refused list of them, leaves the rest to the
// one-by-one reader, which reads the same world.
TEST_F(InPlaceFixture, ElementBlocksComeFromFewSlabs) {
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqFx_WriteModel(ManyElements(1300))));
    long long iBaseline = env.Allocated();
    int nBaselineBlocks = tqMem_CountTracked();
    std::vector<std::string> oneByOneLines;
    ASSERT_EQ(1, Load(0, &oneByOneLines));
    const std::vector<long long> oneByOne = DigestElements();
    int nOneByOneBlocks = tqMem_CountTracked() - nBaselineBlocks;
    ASSERT_GT(nOneByOneBlocks, 1300);
    for (const char* pstrRefused : {(const char*)nullptr, "pElement->pMeshes", "pWorld->ppucMeshSlabs"}) {
        std::string strWhat = pstrRefused ? pstrRefused : "nothing refused";
        std::vector<std::string> lines;
        tqMem_FailNextAllocation(pstrRefused);
        ASSERT_EQ(1, Load(1, &lines)) << strWhat;
        tqMem_FailNextAllocation(nullptr);
        EXPECT_EQ(oneByOne, DigestElements()) << strWhat;
        EXPECT_EQ(oneByOneLines, lines) << strWhat;
        int nBlocks = tqMem_CountTracked() - nBaselineBlocks;
        if (pstrRefused) {
            EXPECT_EQ(0, pWorld->nCarvedElements) << strWhat;
        } else {
            EXPECT_EQ(pWorld->nElements, pWorld->nCarvedElements);
            EXPECT_LT(nBlocks, nOneByOneBlocks - 1200) << "blocks of the loaded world";
        }
        tqWorld_Free();
        EXPECT_EQ(iBaseline, env.Allocated()) << strWhat;
        EXPECT_EQ(nBaselineBlocks, tqMem_CountTracked()) << strWhat;
    }
}

// A fault anywhere in a large model, found by the walk or by a job, in the first chunk or a
// later one, fails the load with the lines the one-by-one reader writes, and leaves nothing.
TEST_F(InPlaceFixture, FaultsFailAsTheyDoOneByOne) {
    typedef std::function<void(std::vector<unsigned char>&, const tqFxOffsets&)> Corruption;
    struct Row {
        const char* pstrWhat;
        Corruption corrupt;
        const char* pstrLine;
    };
    const Row rows[] = {
        {"index past the vertices, first chunk",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.10.0.indices") + 10, 24); },
         "Mesh 0 of element 10 has index 24 past its 24 vertices\n"},
        {"index past the vertices, late chunk",
         [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.1250.0.indices") + 10, 24); },
         "Mesh 0 of element 1250 has index 24 past its 24 vertices\n"},
        {"edge index in a later mesh", [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.703.4.edges"), 3); },
         "Mesh 4 of element 703 has edge index 3 past its 3 vertices\n"},
        {"surface outside the indices", [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.600.0.surfaces"), 40); },
         "Mesh 0 of element 600 has surface 0 outside its 36 indices\n"},
        {"box that is not a number",
         [](auto& b, auto& o) { tqFx_PutF32(b, o.at("element.900.box") + 4, std::nanf("")); },
         "Element 900 has a box that is not finite\n"},
        {"tag MSH", [](auto& b, auto& o) { b[o.at("element.700.meshes") - 1] = 'X'; }, "Failed to find MSH\n"},
        {"zero meshes in an element", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.1100.meshes"), 0); },
         "There are zero meshes to load in element\n"},
        {"partial triangle", [](auto& b, auto& o) { tqFx_PutU16(b, o.at("mesh.801.0.header") + 6, 35); },
         "Mesh 0 of element 801 has 35 indices and 48 edge indices\n"},
        {"material out of range", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("mesh.1200.0.header") + 10, 3); },
         "Mesh 0 of element 1200 uses material 3 of 3\n"},
        {"negative layer", [](auto& b, auto& o) { tqFx_PutU32(b, o.at("element.1201.layer"), 0xffffffffu); },
         "Element 1201 uses layer -1 of 2\n"},
        {"cut in a late element", [](auto& b, auto& o) { b.resize(o.at("element.1299.box") + 8); },
         "Model ends inside element 1299\n"},
        {"more meshes announced",
         [](auto& b, auto& o) {
             uint32_t uiTotal;
             memcpy(&uiTotal, &b[o.at("meshes.total")], 4);
             tqFx_PutU32(b, o.at("meshes.total"), uiTotal + 1);
         },
         "NumMeshesLoadedTotal"},
    };
    tqFxOffsets offsets;
    const std::vector<unsigned char> good = tqFx_WriteModel(ManyElements(1300), &offsets);
    long long iBaseline = env.Allocated();
    for (const Row& row : rows) {
        std::vector<unsigned char> bad = good;
        row.corrupt(bad, offsets);
        ASSERT_TRUE(tqTest_WriteFile(strPath, bad));
        std::vector<std::string> oneByOne, inPlace;
        EXPECT_EQ(0, Load(0, &oneByOne)) << row.pstrWhat;
        EXPECT_EQ(0, Load(1, &inPlace)) << row.pstrWhat;
        EXPECT_EQ(oneByOne, inPlace) << row.pstrWhat;
        bool bFound = false;
        for (const std::string& l : inPlace) bFound = bFound || l.find(row.pstrLine) != std::string::npos;
        EXPECT_TRUE(bFound) << row.pstrWhat;
        EXPECT_EQ(iBaseline, env.Allocated()) << row.pstrWhat;
    }
}
