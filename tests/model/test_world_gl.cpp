// The model on the real driver in a headless window: its textures and buffer objects, the
// sample building and the converted shared models with their counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/convert.h"
#include "authoring/model_writer.h"
#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "core/log.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "tests/model/model_fixture.h"
#include "tests/render/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Writes the low byte first, as TGA stores its sizes, and drops whatever lies above 16 bits: 300
// becomes 0x2C, 0x01.
void Put16(std::vector<unsigned char>* p, int v) {
    p->push_back((unsigned char)(v & 0xff));
    p->push_back((unsigned char)((v >> 8) & 0xff));
}

// An uncompressed TGA of one grey; iPixelsKept cuts the pixel data short.
std::vector<unsigned char> Tga(int w, int h, int iChannels, int iPixelsKept = -1) {
    // Twelve bytes of the 18-byte TGA header: type 2 is uncompressed true colour, with no id text,
    // no colour map and the origin at 0,0. Size, depth and descriptor follow.
    std::vector<unsigned char> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(&out, w);
    Put16(&out, h);
    out.push_back((unsigned char)(iChannels * 8));
    // The low four bits of the descriptor byte give the number of alpha bits, which is 8 for a
    // 32-bit picture.
    out.push_back(iChannels == 4 ? 8 : 0);
    // The header keeps the full w x h even when the pixels are cut, so a reader that trusts it
    // asks for more than is there. With 1000 kept of a 300 x 200 picture at 3 channels, 3000 of
    // 180000 bytes exist.
    int nPixels = iPixelsKept >= 0 ? iPixelsKept : w * h;
    out.resize(out.size() + (size_t)nPixels * iChannels, 128);
    return out;
}

// A DXT5 DDS of zero blocks with its full mipmap chain.
std::vector<unsigned char> Dds(int w, int h, int iMips) {
    std::vector<unsigned char> out = {'D', 'D', 'S', ' '};
    // 31 words make the 124-byte DDS header that follows the magic, and its first word repeats
    // that size. Fields that are not set stay 0.
    uint32_t header[31] = {0};
    header[0] = 124;
    // 0x1007 marks the caps, height, width and pixel format fields as valid, and 0x20000 the
    // mipmap count in header[6].
    header[1] = 0x1007 | 0x20000;
    header[2] = (uint32_t)h;
    header[3] = (uint32_t)w;
    header[6] = (uint32_t)iMips;
    header[18] = 32;
    header[19] = 4;
    // The loop below writes each word low byte first, so on a little-endian machine the four
    // letters come out in this order again.
    memcpy(&header[20], "DXT5", 4);
    for (uint32_t v : header) {
        for (int i = 0; i < 4; i++) out.push_back((unsigned char)(v >> (8 * i)));
    }
    // DXT5 packs 4 x 4 pixels into 16 bytes, and a level smaller than a block still takes a whole
    // one. For 64 x 64 with 7 levels that is 4096 + 1024 + 256 + 64 + 16 + 16 + 16 = 5488 bytes.
    for (int i = 0, lw = w, lh = h; i<iMips; i++, lw = lw> 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
        out.resize(out.size() + (size_t)((lw + 3) / 4) * ((lh + 3) / 4) * 16, 0);
    }
    return out;
}

// Builds a model with one plain and one compressed texture, so a load passes through both upload
// paths. Material 0 is given no texture here, material 1 uses the TGA and material 2 the DDS.
tqFxModel TexturedRoom() {
    tqFxModel m;
    m.textures.push_back({"Brick.tga", 300, 200, 0, Tga(300, 200, 3)});
    m.textures.push_back({"Leaves.DDS", 64, 64, 1, Dds(64, 64, 7)});
    m.materials.resize(3);
    m.materials[1].iTexture = 0;
    m.materials[2].iTexture = 1;
    // The boxes stand in 5 rows of 8 and take the three materials in turn. Box 13 starts at x = 5,
    // z = 1 and gets material 1.
    for (int i = 0; i < 40; i++) {
        float vMin[3] = {(float)(i % 8), 0.0f, (float)(i / 8)},
              vMax[3] = {vMin[0] + 0.9f, 2.5f, vMin[2] + 0.2f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1, 0, (uint32_t)(i % 3)));
    }
    return m;
}

using WorldGl = tqWorldGlTest;

}  // namespace

// Loads the same room with buffer objects and then without. The driver itself is asked whether
// each object exists, so a record that merely holds a number does not pass.
TEST_F(WorldGl, TexturesAndBuffersLiveWithTheModel) {
    ASSERT_EQ(1, tqOgl_HasVbo()) << "llvmpipe offers buffer objects";
    // Taken before the load, this is the level the counter must return to once the model is freed.
    int iVideoBefore = pOgl->iVideoMemoryUsed;
    tqLogCapture capture;
    ASSERT_EQ(1, Load(tqFx_WriteModel(TexturedRoom()), 1)) << capture.All();
    EXPECT_TRUE(capture.Has("tqWorld_LoadModel", "  W x H = 300 x 200\n"));
    EXPECT_TRUE(capture.Has("tqWorld_CreateElementGroupGeometry", "Vbo is enabled\n"));

    // The records carry the picture's size and flags from the model; the driver's texture
    // object and format stay.
    ASSERT_EQ(2, pWorld->nTextures);
    const tqTexture* pBrick = pWorld->ppTextures[0];
    EXPECT_STREQ("Brick.tga", pBrick->szTextureName);
    EXPECT_EQ(300, pBrick->iTextureWidth);
    EXPECT_EQ(200, pBrick->iTextureHeight);
    EXPECT_NE(0u, pBrick->hTextureGL);
    EXPECT_EQ(GL_TRUE, glIsTexture(pBrick->hTextureGL));
    const tqTexture* pLeaves = pWorld->ppTextures[1];
    EXPECT_EQ(1, pLeaves->UseAlpha);
    EXPECT_GT(pOgl->iVideoMemoryUsed, iVideoBefore);
    EXPECT_EQ(0, pWorld->pMaterials[1].iTexture);
    // Whether the DDS can be used depends on the driver, so the expected index does too: 1 with
    // S3TC, otherwise -1. The uncompressed texture of material 1 keeps index 0 either way.
    EXPECT_EQ(tqOgl_HasS3tc() ? 1 : -1, pWorld->pMaterials[2].iTexture)
        << "DXT without S3TC is drawn untextured";

    // Every batch lives in two buffer objects and keeps no memory copy.
    std::vector<unsigned int> buffers;
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        for (int r = 0; r < g->nRenderArrays; r++) {
            // Batches hang in a linked list under each render array, and the list nodes carry them
            // as untyped items, hence the cast.
            for (tqPointerNode* p = g->pRenderArrays[r].pBatchList->pFirst; p; p = p->pNext) {
                const tqBatch* b = (const tqBatch*)p->pItem;
                EXPECT_NE(0u, b->hVboVerts);
                EXPECT_NE(0u, b->hVboIndices);
                EXPECT_EQ(nullptr, b->pVerts);
                EXPECT_EQ(nullptr, b->pusIndices);
                // The names are copied out because the batches cannot be read any more after
                // tqWorld_Free, while the driver must still be asked about them.
                buffers.push_back(b->hVboVerts);
                buffers.push_back(b->hVboIndices);
                // The index buffer holds what the batch's vertices need, nothing more.
                GLint iSize = 0;
                // The size query answers for whichever buffer is bound to the target, so the
                // batch's own index buffer has to be bound first.
                glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, b->hVboIndices);
                glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &iSize);
                // Indices are 16 bits wide, two bytes each: a batch of 36 indices needs a buffer
                // of exactly 72 bytes.
                EXPECT_EQ(2 * b->nIndices, iSize);
                // While an index buffer stays bound, GL takes index pointers as offsets into it,
                // so the binding is put back to none.
                glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            }
        }
    }
    // Without a batch the loops above would check nothing and still pass.
    ASSERT_FALSE(buffers.empty());
    for (unsigned int h : buffers) EXPECT_EQ(GL_TRUE, glIsBufferARB(h));

    tqWorld_Free();
    // glIsBufferARB can only answer while the context is current, so freeing the model must leave
    // the window alone.
    for (unsigned int h : buffers) EXPECT_EQ(GL_FALSE, glIsBufferARB(h)) << "released with the model";
    EXPECT_EQ(iVideoBefore, pOgl->iVideoMemoryUsed) << "textures released with the model";

    // With buffer objects off, every batch keeps memory arrays instead.
    ASSERT_EQ(1, Load(tqFx_WriteModel(TexturedRoom()), 0));
    // Looks at the first batch of the first group only, and relies on that group having a render
    // array with at least one batch.
    const tqBatch* b = (const tqBatch*)pWorld->pElementGroups[0].pRenderArrays[0].pBatchList->pFirst->pItem;
    EXPECT_EQ(0u, b->hVboVerts);
    EXPECT_NE(nullptr, b->pVerts);
}

// Three loads that must fail at different points of reading an image. After each one the world has
// to report that nothing is loaded.
TEST_F(WorldGl, ImagesThatDoNotFit) {
    tqLogCapture capture;
    // The image reader refuses an extension that is neither lower nor upper case.
    tqFxModel m = TexturedRoom();
    m.textures[0].strName = "Brick.Tga";
    EXPECT_EQ(0, Load(tqFx_WriteModel(m), 1));
    EXPECT_TRUE(capture.Has("[error] tqImage_Read", "Unsupported texture format for 'Brick.Tga'\n"));
    EXPECT_TRUE(capture.Has("[error] tqWorld_LoadModel", "!tqImage_Read\n"));
    EXPECT_EQ(0, tqWorld_IsLoaded());

    // An image whose pixels run past the end of the model, into the next resource of the
    // archive, is caught when the stream takes over again.
    capture.Clear();
    m = TexturedRoom();
    // Only the brick texture stays. Material 2 pointed at the second texture, so it goes as well,
    // and the elements that used it wrap round to material 0 (2 % 2 = 0).
    m.textures.resize(1);
    m.materials.resize(2);
    for (tqFxElement& e : m.elements) e.meshes[0].uiMaterial %= 2;
    m.textures[0].image = Tga(300, 200, 3, 1000);
    std::vector<unsigned char> model = tqFx_WriteModel(m);
    // As long as the whole picture, so the image reader finds all the bytes it wants and succeeds.
    // Without the padding the file would end first and a different error would be tested.
    std::vector<unsigned char> pad(300 * 200 * 3, 7);
    std::string strViewer = m_pEnv->Dir().File("viewer.exe");
    ASSERT_TRUE(tqTest_WriteFile(
        strViewer, tqTest_BuildArchive({'E', 'L', 'F'}, {{"Export.bin", model}, {"Pad.bin", pad}})));
    // The third argument is 1 for this archive, while the later tests pass 0 for plain model
    // files.
    EXPECT_EQ(0,
              tqWorld_LoadModel(nullptr, strViewer.c_str(), 1, &cam, nullptr, nullptr, nullptr, 1, nullptr));
    EXPECT_TRUE(capture.Has("[error] tqWorld_LoadModel", "Image read past the end of the model\n"))
        << capture.All();
    EXPECT_EQ(0, tqWorld_IsLoaded());
    // The failed load must also leave no texture table behind.
    EXPECT_EQ(nullptr, pWorld->ppTextures);

    // A file that ends inside an image fails in the image reader.
    capture.Clear();
    tqFxOffsets offsets;
    std::vector<unsigned char> cut = tqFx_WriteModel(TexturedRoom(), &offsets);
    // The last two numbers are the 18-byte TGA header and 500 of the picture's 180000 pixel bytes,
    // so the header reads well and the pixels run out.
    cut.resize(offsets.at("texture.0") + 172 + 18 + 500);
    EXPECT_EQ(0, Load(cut, 1));
    EXPECT_TRUE(capture.Has("[error] tqWorld_LoadModel", "!tqImage_Read\n")) << capture.All();
    EXPECT_EQ(0, tqWorld_IsLoaded());
}

namespace {

// The loader's own count lines for a model, as the log shows them.
void ExpectCounts(const tqLogCapture& capture, const std::string& strWhat, int nElements, int nMeshes,
                  int nTriangles, int nTextures, int nMaterials, int nLayers) {
    const char* const kName = "tqWorld_LoadModel";
    // The largest int grouped in threes with one-character separators is 13 characters and the
    // closing 0, so 16 are enough.
    char szTriangles[16];
    tqCore_GroupDigits(nTriangles, szTriangles);
    const std::string lines[] = {
        "Number of elements to load = " + std::to_string(nElements) + "\n",
        "Total number of meshes to load = " + std::to_string(nMeshes) + "\n",
        "Number of meshes loaded = " + std::to_string(nMeshes) + "\n",
        std::string("Total number of triangles = ") + szTriangles + "\n",
        "Number of textures to load = " + std::to_string(nTextures) + "\n",
        "Number of materials to load = " + std::to_string(nMaterials) + "\n",
        "Number of layers to load = " + std::to_string(nLayers) + "\n",
        "World was successfully loaded\n",
    };
    for (const std::string& strLine : lines)
        EXPECT_TRUE(capture.Has(kName, strLine.c_str())) << strWhat << ": " << strLine;
}

// The public models beside the repository; TQ_SHARED_MODELS names another place.
std::string SharedModels() {
    // A variable that is set but empty counts as unset.
    const char* pstrDir = getenv("TQ_SHARED_MODELS");
    if (pstrDir && pstrDir[0]) return std::string(pstrDir) + "/";
    return TQ_SOURCE_DIR "/../shared/models/";
}

}  // namespace

// The expected counts come from the authoring model itself, so the building can change without new
// numbers here, as long as its layers still fill two pages.
TEST_F(WorldGl, SampleBuildingLoadsWithItsCounts) {
    tqAuthModel model;
    ASSERT_EQ(1, tqSample_BuildBuilding(&model));
    tqAuthModelCounts counts;
    tqAuthModel_Count(&model, &counts);
    std::string strPath = m_pEnv->Dir().File("Export.bin");
    ASSERT_EQ(1, tqModelWriter_WriteFile(&model, strPath.c_str()));
    // Started after the file is written, so what it holds comes from the load alone.
    tqLogCapture capture;
    ASSERT_EQ(1, tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, 1, nullptr))
        << capture.All();
    ExpectCounts(capture, "sample", counts.nElements, counts.nMeshes, counts.nTriangles, model.nTextures,
                 model.nMaterials, model.nLayers);
    EXPECT_EQ(model.nLayers, pLayers->nLayers);
    // With twelve to a page, two pages stand for 13 to 24 layers.
    EXPECT_EQ(2, pLayers->nPages) << "more layers than one page of twelve";
    // Freed last, because the checks above still read its counts.
    tqAuthModel_Free(&model);
}

TEST_F(WorldGl, ConvertedSharedModelsLoad) {
    std::string strDir = SharedModels();
    // The readme only shows whether the folder is there. Without it the test is skipped, so a
    // checkout without the models does not fail.
    FILE* pReadme = fopen((strDir + "README.md").c_str(), "rb");
    if (!pReadme) GTEST_SKIP() << "no shared models at " << strDir;
    fclose(pReadme);
    const char* const apstrModels[] = {
        "ifc/IfcOpenHouse_IFC4.ifc",
        "ifc/IfcOpenHouse2x3.ifc",
        "ifc/tested_sample_project.ifc",
        "gltf/living_room.glb",
        "gltf/room.glb",
        "gltf/kenney/building-garage.glb",
        "obj/holodeck/holodeck.obj",
        "obj/cornellbox/CornellBox-Sphere.obj",
    };
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    std::string strOut = m_pEnv->Dir().File("Converted.bin");
    // Each model overwrites the same output file. No call here frees the world between rounds, so
    // a load also has to cope with the model before it.
    for (const char* pstrModel : apstrModels) {
        tqConvertStats stats;
        ASSERT_EQ(1, tqConvert_File((strDir + pstrModel).c_str(), strOut.c_str(), &options, &stats))
            << pstrModel;
        // A new capture for each model, so that lines logged for an earlier one cannot satisfy the
        // checks for this one.
        tqLogCapture capture;
        ASSERT_EQ(1,
                  tqWorld_LoadModel(nullptr, strOut.c_str(), 0, &cam, nullptr, nullptr, nullptr, 1, nullptr))
            << pstrModel << "\n"
            << capture.All();
        // The converter's statistics are the expected values, so this checks that writer and
        // loader agree, not that the conversion found a particular number of elements.
        ExpectCounts(capture, pstrModel, stats.counts.nElements, stats.counts.nMeshes,
                     stats.counts.nTriangles, stats.nTextures, stats.nMaterials, stats.nLayers);
        EXPECT_GT(pWorld->nElementGroups, 0) << pstrModel;
        EXPECT_NE(nullptr, pWorld->pBspVolume) << pstrModel;
    }
}
