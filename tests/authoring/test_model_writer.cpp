// The model writer against the reference reader: every field read back, refusals of models the
// viewer could not load, and mesh splitting of large geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "authoring/auth_image.h"
#include "authoring/auth_model.h"
#include "authoring/mesh_build.h"
#include "authoring/model_writer.h"
#include "core/log.h"
#include "core/core.h"
#include "tests/authoring/reference_reader.h"
#include "tests/support/test_support.h"

namespace {

// Copies the bytes, so the result stays usable after the tqAuthBuffer is freed. The reference
// reader takes a vector, while the writer fills a tqAuthBuffer.
std::vector<unsigned char> ToVector(const tqAuthBuffer& buffer) {
    return std::vector<unsigned char>(buffer.pucData, buffer.pucData + buffer.iSize);
}

// Fills all eight floats in the order position, normal, texture coordinates. A float left unset
// would make the byte comparison of whole vertices in EveryFieldReadsBack meaningless.
void Vertex(tqAuthVertex* p, float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    p->fX = x;
    p->fY = y;
    p->fZ = z;
    p->fNx = nx;
    p->fNy = ny;
    p->fNz = nz;
    p->fU = u;
    p->fV = v;
}

// A small model written by hand: two textures (TGA and DDS), two materials, two layers, a wall
// with one lightmap-lit quad and an object with a lit quad and a vertex-lit triangle.
void MakeSmallModel(tqAuthModel* pModel) {
    // The helper returns void because the ASSERT macros can only leave a void function. The tests
    // depend on the exact indices, names and numbers built here, so a change to this model has to
    // be carried into their expectations and log texts.
    tqAuthModel_Init(pModel);
    tqCore_CopyText(pModel->env.szProjectName, sizeof(pModel->env.szProjectName), "Round trip");
    // These positions are in the viewer's axes with y up. The file holds them in z-up axes, so the
    // eye (1, 1.6, 2) is expected back as (1, -2, 1.6).
    const float vEye[3] = {1.0f, 1.6f, 2.0f}, vTarget[3] = {4.0f, 1.5f, -3.0f};
    tqAuthModel_SetCamera(pModel, vEye, vTarget);
    pModel->env.fSunElevation = 33.5f;
    pModel->env.fSunAzimuth = 270.5f;

    tqAuthPicture picture;
    ASSERT_EQ(1, tqAuthPicture_Alloc(&picture, 8, 8));
    // Sets the first and last byte of each 4-byte pixel to a ramp. The largest value is 63 * 4 =
    // 252, so the cast to a byte never wraps.
    for (int i = 0; i < 64; i++) picture.pucPixels[4 * i] = picture.pucPixels[4 * i + 3] = (unsigned char)(i * 4);
    tqAuthBuffer tga = {}, dds = {};
    ASSERT_EQ(1, tqAuthImage_EncodeTga(&picture, 1, &tga));
    ASSERT_EQ(1, tqAuthImage_EncodeDds(&picture, TQ_DDS_DXT1, 1, &dds));
    // The two scales differ, 1.5 and 2.5, so a writer that swapped U and V would be caught. The
    // returned index is checked because materials name their texture by it.
    EXPECT_EQ(0, tqAuthModel_AddTexture(pModel, "Cut.tga", 8, 8, 1.5f, 2.5f, 1, tga.pucData, (int)tga.iSize));
    EXPECT_EQ(1, tqAuthModel_AddTexture(pModel, "Floor.dds", 8, 8, 1.0f, 1.0f, 0, dds.pucData, (int)dds.iSize));
    // The model's image bytes are compared with the file long after these buffers are gone, so the
    // tests rely on the model holding its own copy.
    tqAuthBuffer_Free(&tga);
    tqAuthBuffer_Free(&dds);
    tqAuthPicture_Free(&picture);

    tqAuthMaterial material;
    // Texture -1 means no texture. It is the lowest value the writer's range check accepts.
    tqAuthModel_MakeMaterial(&material, "Plain", 0.5f, 0.25f, 0.125f, -1);
    EXPECT_EQ(0, tqAuthModel_AddMaterial(pModel, &material));
    tqAuthModel_MakeMaterial(&material, "Glass", 0.1f, 0.2f, 0.3f, 1);
    // These fields are set after MakeMaterial and before AddMaterial, on the struct that is reused
    // from the first material. Both materials must therefore differ in what reads back.
    material.bIsTransparent = 1;
    material.fTransparency = 0.75f;
    material.fShininess = 42.0f;
    EXPECT_EQ(1, tqAuthModel_AddMaterial(pModel, &material));
    EXPECT_EQ(0, tqAuthModel_AddLayer(pModel, "Walls"));
    EXPECT_EQ(1, tqAuthModel_AddLayer(pModel, "Objects"));

    // The two numbers after the type are layer and floor: layer 0 and floor 1 here, the reverse
    // for the object below, so a mix-up of the two shows.
    tqAuthElement* pWall = tqAuthModel_AddElement(pModel, TQ_ELEMENT_WALL, 0, 1, "Wall one");
    pWall->iSourceNumber = 77;
    // The half thickness of 0.1 deliberately disagrees with the flat quad below. The box read back
    // must have zero depth, which shows that it is computed from the vertices and not from these
    // dimensions.
    pWall->vHalfDims[0] = 1.0f;
    pWall->vHalfDims[1] = 1.5f;
    pWall->vHalfDims[2] = 0.1f;
    pWall->fRotation = 0.5f;
    tqAuthMesh* pMesh = tqAuthElement_AddMesh(pWall);
    // The sizes are vertices, indices, edge indices and surfaces, in that order.
    ASSERT_EQ(1, tqAuthMesh_Allocate(pMesh, 4, 6, 4, 1));
    Vertex(&pMesh->pVerts[0], 0, 0, 0, 0, 0, 1, 0, 0);
    Vertex(&pMesh->pVerts[1], 2, 0, 0, 0, 0, 1, 1, 0);
    Vertex(&pMesh->pVerts[2], 2, 3, 0, 0, 0, 1, 1, 1);
    Vertex(&pMesh->pVerts[3], 0, 3, 0, 0, 0, 1, 0, 1);
    const uint16_t ausIndices[6] = {0, 1, 2, 0, 2, 3}, ausEdges[4] = {0, 1, 2, 3};
    memcpy(pMesh->pusIndices, ausIndices, sizeof(ausIndices));
    memcpy(pMesh->pusEdgeIndices, ausEdges, sizeof(ausEdges));
    // First index, index count and area. The quad measures 2 by 3, so its area is 6, and its one
    // surface covers all 6 indices; the writer refuses a lit mesh whose surfaces cover fewer.
    pMesh->pSurfaces[0] = {0, 6, 6.0f};
    pMesh->iMaterial = 0;

    tqAuthElement* pObject = tqAuthModel_AddElement(pModel, TQ_ELEMENT_OBJECT, 1, 0, "Object two");
    pObject->aiObjectValues[0] = 5;
    pObject->aiObjectValues[1] = 9;
    pMesh = tqAuthElement_AddMesh(pObject);
    ASSERT_EQ(1, tqAuthMesh_Allocate(pMesh, 3, 3, 0, 1));
    Vertex(&pMesh->pVerts[0], 5, 0, 5, 0, 1, 0, 0, 0);
    Vertex(&pMesh->pVerts[1], 6, 0, 5, 0, 1, 0, 1, 0);
    Vertex(&pMesh->pVerts[2], 5, 0, 4, 0, 1, 0, 0, 1);
    const uint16_t ausTri[3] = {0, 1, 2};
    memcpy(pMesh->pusIndices, ausTri, sizeof(ausTri));
    // The right triangle has two legs of length 1, which gives the area 0.5.
    pMesh->pSurfaces[0] = {0, 3, 0.5f};
    pMesh->iMaterial = 1;
    // A vertex-lit mesh keeps a surface in memory that the file must not carry.
    pMesh = tqAuthElement_AddMesh(pObject);
    ASSERT_EQ(1, tqAuthMesh_Allocate(pMesh, 3, 3, 2, 1));
    // The slanted normal is still of unit length: 0.36 + 0.64 = 1.
    Vertex(&pMesh->pVerts[0], 5, 1, 5, 0, 0.6f, 0.8f, 0, 0);
    Vertex(&pMesh->pVerts[1], 5.5f, 2, 5, 0, 0.6f, 0.8f, 1, 0);
    Vertex(&pMesh->pVerts[2], 5, 1.5f, 4.5f, 0, 0.6f, 0.8f, 0, 1);
    memcpy(pMesh->pusIndices, ausTri, sizeof(ausTri));
    pMesh->pusEdgeIndices[0] = 1;
    pMesh->pusEdgeIndices[1] = 2;
    pMesh->pSurfaces[0] = {0, 3, 1.0f};
    pMesh->iMaterial = 0;
    pMesh->bVertexLit = 1;
}

// Checks an element's stored box against the given corners, and the centre, half size and radius
// that follow from them. The radius is the length of the half-size vector: the wall's halves (1,
// 1.5, 0) give a squared radius of 3.25 and a radius of about 1.803.
void ExpectBox(const tqRefElement& e, const float vMin[3], const float vMax[3]) {
    float fSq = 0;
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(vMin[a], e.vMin[a]);
        EXPECT_FLOAT_EQ(vMax[a], e.vMax[a]);
        EXPECT_FLOAT_EQ((vMin[a] + vMax[a]) * 0.5f, e.vCenter[a]);
        EXPECT_FLOAT_EQ((vMax[a] - vMin[a]) * 0.5f, e.vHalf[a]);
        // Sums the halves as read from the file; each has just been compared with the expected
        // value, so the radius is tested for agreement with the stored box.
        fSq += e.vHalf[a] * e.vHalf[a];
    }
    EXPECT_FLOAT_EQ(sqrtf(fSq), e.fRadius);
    EXPECT_FLOAT_EQ(fSq, e.fRadiusSq);
}

}  // namespace

TEST(ModelWriter, EveryFieldReadsBack) {
    tqTestEnv env;
    tqAuthModel model;
    MakeSmallModel(&model);
    tqAuthBuffer buffer = {};
    ASSERT_EQ(1, tqModelWriter_WriteBuffer(&model, &buffer));
    std::vector<unsigned char> bytes = ToVector(buffer);
    tqRefModel ref;
    std::string strError;
    ASSERT_TRUE(tqRef_Read(bytes, &ref, &strError)) << strError;
    EXPECT_EQ(bytes.size(), ref.iBytesRead);  // nothing after the layers
    // The layout, section by section: the tags stand where the fixed sizes put them.
    ASSERT_GT(bytes.size(), 860u);
    EXPECT_EQ(0, memcmp(bytes.data() + 527, "ENV", 3));
    EXPECT_EQ(0, memcmp(bytes.data() + 527 + 3 + 320, "TEX", 3));
    // The expected size is rebuilt from the model alone, independently of the reader. The fixed
    // start comes to 857 bytes, and each texture then adds a 172-byte record plus its image.
    size_t iExpected = 527 + 3 + 320 + 3 + 4;
    for (int i = 0; i < model.nTextures; i++) iExpected += 172 + (size_t)model.pTextures[i].nImageBytes;
    iExpected += 3 + 8;
    for (int i = 0; i < model.nElements; i++) {
        iExpected += 400 + 3 + 4;
        for (int m = 0; m < model.pElements[i].nMeshes; m++) {
            const tqAuthMesh& mesh = model.pElements[i].pMeshes[m];
            // A mesh takes 60 bytes, then 32 per vertex, 2 per index or edge index and 8 per
            // surface. The wall's quad comes to 60 + 128 + 12 + 8 + 8 = 216. The vertex-lit
            // triangle has no surface bytes and comes to 60 + 96 + 6 + 4 = 166.
            iExpected += 60 + 32 * (size_t)mesh.nVerts + 2 * (size_t)mesh.nIndices + 2 * (size_t)mesh.nEdgeIndices +
                         (mesh.bVertexLit ? 0 : 8 * (size_t)mesh.nSurfaces);
        }
    }
    iExpected += 3 + 4 + 608 * (size_t)model.nMaterials + 3 + 4 + 268 * (size_t)model.nLayers;
    EXPECT_EQ(iExpected, bytes.size());

    EXPECT_EQ(226u, ref.uiVersion);
    EXPECT_TRUE(ref.bHeaderReservedZero);
    EXPECT_EQ("Round trip", ref.strProject);
    // Camera in the model's z-up axes: viewer (x, y, z) is stored as (x, -z, y).
    const float vPos[3] = {1.0f, -2.0f, 1.6f}, vTarget[3] = {4.0f, 3.0f, 1.5f};
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(vPos[a], ref.vCameraPos[a]);
        EXPECT_FLOAT_EQ(vTarget[a], ref.vCameraTarget[a]);
    }
    EXPECT_FLOAT_EQ(33.5f, ref.fSunElevation);
    EXPECT_FLOAT_EQ(270.5f, ref.fSunAzimuth);
    // Sixteen bytes are four floats, compared bit for bit.
    EXPECT_EQ(0, memcmp(ref.afSunColor, model.env.fSunColor, 16));
    EXPECT_EQ(0, memcmp(ref.afSkyColor, model.env.fSkyColor, 16));

    ASSERT_EQ(2u, ref.textures.size());
    for (int i = 0; i < 2; i++) {
        const tqAuthTexture& in = model.pTextures[i];
        const tqRefTexture& out = ref.textures[i];
        EXPECT_EQ(in.szName, out.strName);
        EXPECT_EQ(in.iWidth, out.iWidth);
        EXPECT_EQ(in.iHeight, out.iHeight);
        EXPECT_EQ(in.fScaleU, out.fScaleU);
        EXPECT_EQ(in.fScaleV, out.fScaleV);
        EXPECT_EQ(in.bUseAlpha, out.iUseAlpha);
        EXPECT_TRUE(out.bReservedZero);
        EXPECT_EQ(std::vector<unsigned char>(in.pucImage, in.pucImage + in.nImageBytes), out.image);
    }

    ASSERT_EQ(2u, ref.elements.size());
    EXPECT_EQ(3, ref.nTotalMeshes);
    const tqRefElement& wall = ref.elements[0];
    EXPECT_EQ(0, wall.iNumber);
    EXPECT_EQ(77, wall.iSource);
    EXPECT_EQ("Wall one", wall.strLabel);
    EXPECT_EQ(TQ_ELEMENT_WALL, wall.iType);
    EXPECT_EQ(0, wall.aiObject[0]);  // object values only for objects
    EXPECT_EQ(0, wall.iLayer);
    EXPECT_EQ(1, wall.iFloor);
    EXPECT_FLOAT_EQ(0.5f, wall.fRotation);
    EXPECT_FLOAT_EQ(1.5f, wall.vDims[1]);
    EXPECT_TRUE(wall.bReservedZero);
    const float vWallMin[3] = {0, 0, 0}, vWallMax[3] = {2, 3, 0};
    ExpectBox(wall, vWallMin, vWallMax);
    ASSERT_EQ(1u, wall.meshes.size());
    const tqRefMesh& quad = wall.meshes[0];
    // Mesh numbers run on through the whole model and do not restart per element: the wall has
    // mesh 0, the object meshes 1 and 2.
    EXPECT_EQ(0u, quad.uiNumber);
    EXPECT_EQ(0u, quad.uiVertexLit);
    EXPECT_EQ(0u, quad.uiReserved18);
    EXPECT_EQ(0u, quad.uiReserved54);
    EXPECT_FLOAT_EQ(1.0f, quad.vCenter[0]);
    EXPECT_FLOAT_EQ(1.5f, quad.vHalf[1]);
    ASSERT_EQ(4u, quad.verts.size());
    // Four vertices of 32 bytes each must be stored exactly as they lie in memory, with no axis
    // change, unlike the camera.
    EXPECT_EQ(0, memcmp(quad.verts.data(), model.pElements[0].pMeshes[0].pVerts, 4 * 32));
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2, 0, 2, 3}), quad.indices);
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2, 3}), quad.edges);
    ASSERT_EQ(1u, quad.surfaces.size());
    EXPECT_EQ(0, quad.surfaces[0].usFirst);
    EXPECT_EQ(6, quad.surfaces[0].usCount);
    EXPECT_FLOAT_EQ(6.0f, quad.surfaces[0].fArea);

    const tqRefElement& object = ref.elements[1];
    EXPECT_EQ(1, object.iNumber);
    EXPECT_EQ(5, object.aiObject[0]);
    EXPECT_EQ(9, object.aiObject[1]);
    // The box has to enclose both of the object's meshes: x reaches 6 only in the first one, while
    // y reaches 2 only in the second.
    const float vObjectMin[3] = {5, 0, 4}, vObjectMax[3] = {6, 2, 5};
    ExpectBox(object, vObjectMin, vObjectMax);
    ASSERT_EQ(2u, object.meshes.size());
    EXPECT_EQ(1u, object.meshes[0].uiNumber);
    EXPECT_EQ(1u, object.meshes[0].uiMaterial);
    EXPECT_EQ(2u, object.meshes[1].uiNumber);
    EXPECT_EQ(1u, object.meshes[1].uiVertexLit);
    // The model holds one surface for this mesh, but since it is vertex-lit both the stored count
    // and the surface list must be empty.
    EXPECT_EQ(0, object.meshes[1].usSurfaceCountField);
    EXPECT_TRUE(object.meshes[1].surfaces.empty());
    EXPECT_EQ(std::vector<uint16_t>({1, 2}), object.meshes[1].edges);

    ASSERT_EQ(2u, ref.materials.size());
    const tqRefMaterial& glass = ref.materials[1];
    EXPECT_EQ(1, glass.iNumber);
    EXPECT_EQ("Glass", glass.strName);
    EXPECT_FLOAT_EQ(0.2f, glass.afDiffuse[1]);
    EXPECT_EQ(0.0f, glass.afDiffuse[3]);  // the renderer supplies its own alpha
    EXPECT_FLOAT_EQ(0.75f, glass.fTransparency);
    EXPECT_FLOAT_EQ(42.0f, glass.fShininess);
    EXPECT_EQ(1, glass.iTexture);
    EXPECT_EQ(1, glass.iIsTransparent);
    EXPECT_TRUE(glass.bReservedZero);
    EXPECT_EQ(-1, ref.materials[0].iTexture);

    ASSERT_EQ(2u, ref.layers.size());
    EXPECT_EQ(1, ref.layers[1].iIndex);
    EXPECT_EQ(1, ref.layers[1].iVisible);
    EXPECT_EQ("Objects", ref.layers[1].strName);

    // Every prefix of the file is refused cleanly by the reader (its bounds checks work).
    for (size_t n = 0; n < bytes.size(); n += 7) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + (long)n);
        tqRefModel partial;
        EXPECT_FALSE(tqRef_Read(cut, &partial, &strError)) << n;
    }
    tqAuthBuffer_Free(&buffer);
    tqAuthModel_Free(&model);
}

TEST(ModelWriter, RefusesModelsTheViewerCannotLoad) {
    tqTestEnv env;
    // Each case makes one change to a fresh valid model, so the refusal can only come from that
    // change. Several use the first value out of range, such as vertex 4 of 4 or layer 2 of 0..1.
    // "Cut.Tga" shows that the file ending is matched by exact case.
    struct Case {
        const char* pstrName;
        std::function<void(tqAuthModel*)> corrupt;
        // The exact line the validator must log, or null where the wording is left open and just
        // the refusal is tested.
        const char* pstrLog;
    } cases[] = {
        {"index past the vertices", [](tqAuthModel* m) { m->pElements[0].pMeshes[0].pusIndices[2] = 4; },
         "Element 0 mesh 0: index 2 names vertex 4 of 4\n"},
        {"edge index past the vertices", [](tqAuthModel* m) { m->pElements[0].pMeshes[0].pusEdgeIndices[3] = 9; },
         "Element 0 mesh 0: edge index 3 names vertex 9 of 4\n"},
        {"material out of range", [](tqAuthModel* m) { m->pElements[1].pMeshes[0].iMaterial = 2; },
         "Element 1 mesh 0: material 2 outside 0..1\n"},
        {"texture out of range", [](tqAuthModel* m) { m->pMaterials[1].iTexture = 2; },
         "Material 1 'Glass': texture 2 outside -1..1\n"},
        {"layer out of range", [](tqAuthModel* m) { m->pElements[1].iLayer = 2; },
         "Element 1 'Object two': layer 2 outside 0..1\n"},
        {"surfaces leave triangles unlit", [](tqAuthModel* m) { m->pElements[0].pMeshes[0].pSurfaces[0].usNumIndices = 3; },
         "Element 0 mesh 0: surfaces cover 3 of 6 indices\n"},
        {"lit mesh without surfaces", [](tqAuthModel* m) { m->pElements[0].pMeshes[0].nSurfaces = 0; },
         "Element 0 mesh 0: surface count 0 outside 1..65535\n"},
        {"element without meshes", [](tqAuthModel* m) { m->pElements[1].nMeshes = 0; }, "Element 1 'Object two' has no meshes\n"},
        {"image shorter than its header says",
         [](tqAuthModel* m) { m->pTextures[1].nImageBytes -= 1; },
         nullptr},
        {"image kind not from the name", [](tqAuthModel* m) { strcpy(m->pTextures[0].szName, "Cut.Tga"); },
         "Texture 0 'Cut.Tga': the name does not end in .dds, .tga or .bmp\n"},
        {"vertex not finite", [](tqAuthModel* m) { m->pElements[0].pMeshes[0].pVerts[1].fY = NAN; },
         "Element 0 mesh 0: vertex 1 is not finite\n"},
    };
    for (const Case& c : cases) {
        tqAuthModel model;
        MakeSmallModel(&model);
        // One case sets this count to 0. It is put back before the model is freed, because a
        // release that goes by the count would otherwise pass over the object's two meshes.
        int nSavedMeshes = model.pElements[1].nMeshes;
        c.corrupt(&model);
        tqLogCapture capture;
        tqAuthBuffer buffer = {};
        EXPECT_EQ(0, tqModelWriter_WriteBuffer(&model, &buffer)) << c.pstrName;
        EXPECT_EQ(0u, buffer.iSize) << c.pstrName;
        if (c.pstrLog) {
            EXPECT_TRUE(capture.Has("[error] tqModelWriter_Validate", c.pstrLog)) << c.pstrName << "\n" << capture.All();
        }
        // A refusal leaves two log lines: the validator names the bad item, then WriteBuffer
        // reports the check that failed.
        EXPECT_TRUE(capture.Has("[error] tqModelWriter_WriteBuffer", "!tqModelWriter_Validate\n")) << c.pstrName;
        // A refused model writes no file either.
        std::string strPath = env.Dir().File("Refused.bin");
        EXPECT_EQ(0, tqModelWriter_WriteFile(&model, strPath.c_str())) << c.pstrName;
        EXPECT_TRUE(tqTest_ReadFile(strPath).empty()) << c.pstrName;
        tqAuthBuffer_Free(&buffer);
        model.pElements[1].nMeshes = nSavedMeshes;
        tqAuthModel_Free(&model);
    }
}

TEST(ModelWriter, FailedWriteLeavesNoFile) {
    tqTestEnv env;
    tqAuthModel model;
    MakeSmallModel(&model);
    tqLogCapture capture;
    // The folder is never created, so opening the file has to fail. The model itself is valid,
    // which keeps validation out of the result.
    std::string strPath = env.Dir().File("missing-folder/Export.bin");
    EXPECT_EQ(0, tqModelWriter_WriteFile(&model, strPath.c_str()));
    EXPECT_TRUE(capture.Contains("missing-folder/Export.bin")) << capture.All();
    // The same model is then written to a folder that exists, showing that the failed attempt did
    // not spoil it.
    std::string strGood = env.Dir().File("Export.bin");
    EXPECT_EQ(1, tqModelWriter_WriteFile(&model, strGood.c_str()));
    tqRefModel ref;
    std::string strError;
    EXPECT_TRUE(tqRef_Read(tqTest_ReadFile(strGood), &ref, &strError)) << strError;
    tqAuthModel_Free(&model);
}

// Geometry above one mesh's limits is spread over several meshes, each within the 16-bit
// counts, with nothing lost.
TEST(ModelWriter, LargeGeometrySplitsIntoMeshes) {
    tqTestEnv env;
    tqAuthModel model;
    tqAuthModel_Init(&model);
    tqAuthMaterial material;
    tqAuthModel_MakeMaterial(&material, "Grey", 0.5f, 0.5f, 0.5f, -1);
    tqAuthModel_AddMaterial(&model, &material);
    tqAuthModel_AddLayer(&model, "All");
    tqAuthSoup soup = {};
    // A flat grid of 190 x 190 cells (72 200 triangles): one plane, larger than one mesh and one
    // lightmap can hold.
    const int n = 190;
    // With cells of 0.1 the grid is 19 by 19, an area of 361, which is compared with the surface
    // areas at the end.
    const float s = 0.1f;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            // The corners go round the cell as (i, j), (i+1, j), (i+1, j+1), (i, j+1), which would
            // face down. afUp takes them in the order 0, 3, 2, 1, so the normal points to +y.
            const float afQuad[12] = {i * s, 0, j * s, (i + 1) * s, 0, j * s, (i + 1) * s, 0, (j + 1) * s, i * s, 0, (j + 1) * s};
            const float afUp[12] = {afQuad[0], 0, afQuad[2], afQuad[9], 0, afQuad[11], afQuad[6], 0, afQuad[8], afQuad[3], 0, afQuad[5]};
            ASSERT_EQ(1, tqAuthSoup_AddPolygon(&soup, 4, afUp, nullptr, 0, TQ_SOUP_SHADE_FLAT));
        }
    }
    // And a smooth sphere of 62 400 triangles.
    const int nSeg = 240, nRing = 131;
    // Ring r runs from the top pole at t = 0 to the bottom pole at t = pi. The centre at x = 50
    // with radius 5 keeps the sphere clear of the grid, which ends at x = 19.
    for (int r = 0; r < nRing; r++) {
        for (int k = 0; k < nSeg; k++) {
            float afP[4][3];
            for (int c = 0; c < 4; c++) {
                // Corners 2 and 3 lie on the next ring, corners 1 and 2 on the next segment, so c
                // goes round the patch: (r, k), (r, k+1), (r+1, k+1), (r+1, k).
                int ir = r + (c >= 2), ik = k + (c == 1 || c == 2);
                float t = 3.14159265f * ir / nRing, p = 6.2831853f * ik / nSeg;
                afP[c][0] = 50 + 5 * sinf(t) * cosf(p);
                afP[c][1] = 5 * cosf(t);
                afP[c][2] = -5 * sinf(t) * sinf(p);
            }
            // Both triangles are wound to face outwards. afA contains the patch's upper edge and
            // afB its lower edge.
            const float afA[9] = {afP[0][0], afP[0][1], afP[0][2], afP[2][0], afP[2][1], afP[2][2], afP[1][0], afP[1][1], afP[1][2]};
            const float afB[9] = {afP[0][0], afP[0][1], afP[0][2], afP[3][0], afP[3][1], afP[3][2], afP[2][0], afP[2][1], afP[2][2]};
            // At a pole one edge of the patch shrinks to a point. The first ring therefore skips
            // afA and the last skips afB, as those triangles would have no area and would upset
            // the exact counts below.
            if (r > 0) {
                ASSERT_EQ(1, tqAuthSoup_AddTriangle(&soup, afA, nullptr, nullptr, 0, TQ_SOUP_SHADE_SMOOTH));
            }
            if (r < nRing - 1) {
                ASSERT_EQ(1, tqAuthSoup_AddTriangle(&soup, afB, nullptr, nullptr, 0, TQ_SOUP_SHADE_SMOOTH));
            }
        }
    }
    tqAuthElement* pElement = tqAuthModel_AddElement(&model, TQ_ELEMENT_SLAB, 0, 0, "Big");
    tqMeshBuildOptions options;
    tqMeshBuild_DefaultOptions(&options);
    tqMeshBuildStats stats;
    ASSERT_EQ(1, tqMeshBuild_Element(&soup, &options, pElement, &stats));
    tqAuthSoup_Free(&soup);
    // The grid gives 2 * 190 * 190 = 72200 triangles. The sphere gives 240 * 260 = 62400, two per
    // patch less one for each patch at either pole.
    const int nGrid = 2 * n * n, nSphere = nSeg * (2 * nRing - 2);
    EXPECT_EQ(nGrid + nSphere, stats.nTriangles);
    EXPECT_EQ(nSphere, stats.nSmoothTriangles);
    // A loose lower bound: the grid's 216600 indices alone need four meshes at 65535 indices each.
    EXPECT_GE(pElement->nMeshes, 4);

    tqAuthBuffer buffer = {};
    ASSERT_EQ(1, tqModelWriter_WriteBuffer(&model, &buffer));
    tqRefModel ref;
    std::string strError;
    ASSERT_TRUE(tqRef_Read(ToVector(buffer), &ref, &strError)) << strError;
    int nTriangles = 0, nLit = 0, nSmooth = 0;
    for (const tqRefMesh& mesh : ref.elements[0].meshes) {
        EXPECT_LE(mesh.verts.size(), (size_t)options.nMaxMeshVerts);
        EXPECT_LE(mesh.indices.size(), 65535u);
        for (const tqRefSurface& surface : mesh.surfaces) EXPECT_LE(surface.usCount, 60000);
        // Flat triangles must end up in lightmap-lit meshes and smooth ones in vertex-lit meshes,
        // so the two sums have to match the grid and the sphere separately, not just in total.
        nTriangles += (int)mesh.indices.size() / 3;
        (mesh.uiVertexLit ? nSmooth : nLit) += (int)mesh.indices.size() / 3;
    }
    EXPECT_EQ(nGrid + nSphere, nTriangles);
    EXPECT_EQ(nGrid, nLit);
    EXPECT_EQ(nSphere, nSmooth);
    tqRefCounts counts = tqRef_Count(ref);
    // Vertex-lit meshes carry no surfaces, so the surface area is that of the grid alone, 361.
    EXPECT_NEAR(n * n * s * s, counts.fSurfaceArea, 1e-3);
    // The sphere's area is about 314, so these two agree only if the triangle area leaves
    // vertex-lit meshes out as well.
    EXPECT_NEAR(counts.fTriangleArea, counts.fSurfaceArea, 1e-3);
    tqAuthBuffer_Free(&buffer);
    tqAuthModel_Free(&model);
}
