// The model on the real driver in a headless window: its textures and buffer objects, the
// sample building and the converted shared models with their counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/convert.h"
#include "authoring/model_writer.h"
#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/light_upload.h"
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

// Every batch of the loaded model in build order: groups, their render arrays, their batches.
std::vector<const tqBatch*> AllBatches() {
    std::vector<const tqBatch*> out;
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        for (int r = 0; r < g->nRenderArrays; r++) {
            for (tqPointerNode* p = g->pRenderArrays[r].pBatchList->pFirst; p; p = p->pNext) {
                out.push_back((const tqBatch*)p->pItem);
            }
        }
    }
    return out;
}

GLint BufferSize(GLenum iTarget, unsigned int hBuffer) {
    GLint iSize = 0;
    glBindBufferARB(iTarget, hBuffer);
    glGetBufferParameterivARB(iTarget, GL_BUFFER_SIZE_ARB, &iSize);
    glBindBufferARB(iTarget, 0);
    return iSize;
}

std::vector<unsigned char> BufferBytes(GLenum iTarget, unsigned int hBuffer, uint32_t uiOffset, size_t iBytes) {
    std::vector<unsigned char> out(iBytes);
    glBindBufferARB(iTarget, hBuffer);
    glGetBufferSubDataARB(iTarget, uiOffset, (GLsizeiptrARB)iBytes, out.data());
    glBindBufferARB(iTarget, 0);
    return out;
}

// Batch i's ranges in its buffer objects hold the bytes it had when built in memory.
void ExpectBatchInBuffers(size_t i, const tqBatch* b, const std::vector<std::vector<unsigned char>>& memVerts,
                          const std::vector<std::vector<unsigned char>>& memIndices) {
    EXPECT_EQ(memVerts[i], BufferBytes(GL_ARRAY_BUFFER_ARB, b->hVboVerts, b->uiVboVertOffset, memVerts[i].size()))
        << "batch " << i;
    EXPECT_EQ(memIndices[i],
              BufferBytes(GL_ELEMENT_ARRAY_BUFFER_ARB, b->hVboIndices, b->uiVboIndexOffset, memIndices[i].size()))
        << "batch " << i;
}

// The vertex and index bytes of every batch held in memory, in build order.
void MemoryBatches(std::vector<std::vector<unsigned char>>* pVerts, std::vector<std::vector<unsigned char>>* pIndices) {
    for (const tqBatch* b : AllBatches()) {
        ASSERT_NE(nullptr, b->pVerts);
        const unsigned char* pv = (const unsigned char*)b->pVerts;
        const unsigned char* pi = (const unsigned char*)b->pusIndices;
        pVerts->emplace_back(pv, pv + sizeof(tqVertex) * b->nVerts);
        pIndices->emplace_back(pi, pi + 2u * b->nIndices);
    }
}

// A driver that refuses every second run's index buffer, staged (g_bRefuseStaged) or mapped
// (g_bRefuseMapped), or loses the bytes of every second mapped one (g_bLoseMapped); it
// remembers every buffer it made and counts the staged and mapped ones.
std::vector<unsigned int> g_made;
bool g_bRefuseStaged = false, g_bRefuseMapped = false, g_bLoseMapped = false;
int g_nStagedIndexBuffers = 0, g_nMappedIndexBuffers = 0, g_nFinishedIndexBuffers = 0;
unsigned int RefusingCreateBuffer(const char* pstrLabel, int bElements, int iBytes, const void* pData) {
    bool bRunIndices = bElements && strcmp(pstrLabel, "pBatch->hVboIndices") == 0;  // not the outlines'
    if (bRunIndices && g_nStagedIndexBuffers++ % 2 == 1 && g_bRefuseStaged) return 0;
    unsigned int h = tqOgl_CreateVbo(pstrLabel, bElements, iBytes, pData);
    g_made.push_back(h);
    return h;
}
unsigned int RefusingWrittenBuffer(int bElements, int iBytes, void** ppStore) {
    if (bElements && g_nMappedIndexBuffers++ % 2 == 1 && g_bRefuseMapped) {
        *ppStore = nullptr;
        return 0;
    }
    unsigned int h = tqRender_CreateWrittenBuffer(bElements, iBytes, ppStore);
    g_made.push_back(h);
    return h;
}
int LosingFinishWrittenBuffer(unsigned int hBuffer, int bElements) {
    int iKept = tqRender_FinishWrittenBuffer(hBuffer, bElements);
    return bElements && g_nFinishedIndexBuffers++ % 2 == 1 && g_bLoseMapped ? 0 : iKept;
}

// Rows of rooms' walls, enough vertices for several megabytes of batches.
tqFxModel ManyWalls(int nWalls) {
    tqFxModel m;
    m.materials.resize(4);
    for (int i = 0; i < nWalls; i++) {
        float vMin[3] = {(float)(i % 40) * 1.5f, (float)(i / 1600) * 3.0f, (float)(i / 40 % 40) * 1.5f},
              vMax[3] = {vMin[0] + 1.4f, vMin[1] + 2.5f, vMin[2] + 0.2f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 1, 0, (uint32_t)(i % 4)));
    }
    return m;
}

// Walls of two sizes: the wider ones have faces large enough to be occluders.
tqFxModel WallsAndOccluders(int nWalls) {
    tqFxModel m = ManyWalls(nWalls);
    for (int i = 0; i < nWalls; i += 3) {
        tqFxElement& e = m.elements[(size_t)i];
        float vMin[3] = {(float)(i % 40) * 1.5f, (float)(i / 1600) * 3.0f, (float)(i / 40 % 40) * 1.5f},
              vMax[3] = {vMin[0] + 3.0f, vMin[1] + 2.5f, vMin[2] + 0.2f};
        e = tqFx_BoxElement(vMin, vMax, 1, 0, (uint32_t)(i % 4));
    }
    return m;
}

template <typename T>
void PutBytes(std::string* pOut, const T* p, size_t n) {
    pOut->append((const char*)p, sizeof(T) * n);
}

// Everything the group geometry, the outlines and the occluders made, in build order, with
// the driver's copies read back (buffer names left out: they differ from load to load).
std::string GroupDerivedData() {
    std::string out;
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        out += "group " + std::to_string(i) + " arrays " + std::to_string(g->nRenderArrays) + "\n";
        for (int r = 0; r < g->nRenderArrays; r++) {
            const tqRenderArray* a = &g->pRenderArrays[r];
            out += " material " + std::to_string(a->iMaterial) + (a->pElementGroup == g ? "" : " foreign") + ":";
            for (tqPointerNode* p = a->pMeshListBatch->pFirst; p; p = p->pNext) {
                const tqMesh* m = (const tqMesh*)p->pItem;
                out += " " + std::to_string(m->pElement - pWorld->pElements) + "." +
                       std::to_string(m - m->pElement->pMeshes);
            }
            out += "\n";
            for (tqPointerNode* p = a->pBatchList->pFirst; p; p = p->pNext) {
                const tqBatch* b = (const tqBatch*)p->pItem;
                PutBytes(&out, &b->nVerts, 1);
                PutBytes(&out, &b->nIndices, 1);
                PutBytes(&out, &b->uiVboVertOffset, 1);
                PutBytes(&out, &b->uiVboIndexOffset, 1);
                PutBytes(&out, &b->bOwnsBuffers, 1);
                std::vector<unsigned char> v = BufferBytes(GL_ARRAY_BUFFER_ARB, b->hVboVerts, b->uiVboVertOffset,
                                                           sizeof(tqVertex) * b->nVerts);
                std::vector<unsigned char> x = BufferBytes(GL_ELEMENT_ARRAY_BUFFER_ARB, b->hVboIndices,
                                                           b->uiVboIndexOffset, 2u * b->nIndices);
                out.append(v.begin(), v.end());
                out.append(x.begin(), x.end());
            }
        }
        PutBytes(&out, g->pVisVerts, (size_t)g->nVisVerts);
        PutBytes(&out, g->pusVisIndices, (size_t)g->nVisIndices);
        PutBytes(&out, &g->uiVisVertOffset, 1);
        PutBytes(&out, &g->bOwnsVisVerts, 1);
        std::vector<unsigned char> v = BufferBytes(GL_ARRAY_BUFFER_ARB, g->hVboVisVerts, g->uiVisVertOffset,
                                                   sizeof(tqVisVertex) * (size_t)g->nVisVerts);
        out.append(v.begin(), v.end());
        PutBytes(&out, &g->nOccluderVerts, 1);
        PutBytes(&out, &g->nOccluderIndices, 1);
        PutBytes(&out, g->pOccluderVerts, (size_t)g->nOccluderVerts);
        PutBytes(&out, g->pusOccluderIndices, (size_t)g->nOccluderIndices);
    }
    return out;
}

}  // namespace

// The group geometry, the outline boxes and the occluders are built on the worker pool: the
// arrays, batches, buffers, outlines, occluders and the log come out the same for any number
// of threads.
TEST_F(WorldGl, GroupDataDoNotDependOnTheThreadCount) {
    std::vector<unsigned char> model = tqFx_WriteModel(WallsAndOccluders(6000));
    std::string strFirst, strFirstLog;
    for (int nThreads : {1, 4, 8}) {
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        // The outlines are jittered from the one random sequence.
        srand(5);
        tqLogCapture capture;
        ASSERT_EQ(1, Load(model, 1)) << nThreads;
        std::string strData = GroupDerivedData(), strLog = capture.All();
        int nOccluderIndices = 0;
        for (int i = 0; i < pWorld->nElementGroups; i++) nOccluderIndices += pWorld->pElementGroups[i].nOccluderIndices;
        EXPECT_GT(nOccluderIndices, 0) << "the wide walls give occluders";
        if (nThreads == 1) {
            strFirst = strData;
            strFirstLog = strLog;
        } else {
            EXPECT_TRUE(strFirst == strData) << nThreads << " threads";
            EXPECT_EQ(strFirstLog, strLog) << nThreads << " threads";
        }
        tqWorld_Free();
    }
    tqThreads_SetCount(0);
}

// A group's arrays, lists and batches are one block, and every group's element list and
// outline arrays one block each for the model: a refused one fails the load with its line,
// releases what was made (the partly packed groups included) and leaves the next load whole.
TEST_F(WorldGl, RefusedPackedBlocksFailTheLoadAndLeaveNothing) {
    const struct {
        const char* pstrLabel;
        const char* pstrLine;
    } rows[] = {
        {"pElementGroup->ppElements", "!malloc : pElementGroup->ppElements\n"},
        {"pElementGroup->pRenderArrays", "!malloc : pRenderArrays\n"},
        {"pElementGroup->pVisVerts", "!malloc : pElementGroup->pVisVerts\n"},
        {"pElementGroup->pusVisIndices", "!malloc : pElementGroup->pusVisIndices\n"},
    };
    std::vector<unsigned char> model = tqFx_WriteModel(WallsAndOccluders(600));
    long long iBaseline = m_pEnv->Allocated();
    for (const auto& row : rows) {
        tqLogCapture capture;
        tqMem_FailNextAllocation(row.pstrLabel);
        EXPECT_EQ(0, Load(model, 1)) << row.pstrLabel;
        tqMem_FailNextAllocation(nullptr);
        EXPECT_TRUE(capture.Contains(row.pstrLine)) << row.pstrLabel << "\n" << capture.All();
        EXPECT_EQ(0, tqWorld_IsLoaded()) << row.pstrLabel;
        EXPECT_EQ(iBaseline, m_pEnv->Allocated()) << row.pstrLabel;
        ASSERT_EQ(1, Load(model, 1)) << row.pstrLabel;
        tqWorld_Free();
        EXPECT_EQ(iBaseline, m_pEnv->Allocated()) << row.pstrLabel;
    }
}

TEST_F(WorldGl, TexturesAndBuffersLiveWithTheModel) {
    ASSERT_EQ(1, tqOgl_HasVbo()) << "llvmpipe offers buffer objects";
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
    EXPECT_EQ(tqOgl_HasS3tc() ? 1 : -1, pWorld->pMaterials[2].iTexture)
        << "DXT without S3TC is drawn untextured";

    // Every batch lives in buffer objects and keeps no memory copy.
    std::vector<unsigned int> buffers;
    for (const tqBatch* b : AllBatches()) {
        EXPECT_NE(0u, b->hVboVerts);
        EXPECT_NE(0u, b->hVboIndices);
        EXPECT_EQ(nullptr, b->pVerts);
        EXPECT_EQ(nullptr, b->pusIndices);
        buffers.push_back(b->hVboVerts);
        buffers.push_back(b->hVboIndices);
    }
    ASSERT_FALSE(buffers.empty());
    for (unsigned int h : buffers) EXPECT_EQ(GL_TRUE, glIsBufferARB(h));

    tqWorld_Free();
    for (unsigned int h : buffers) EXPECT_EQ(GL_FALSE, glIsBufferARB(h)) << "released with the model";
    EXPECT_EQ(iVideoBefore, pOgl->iVideoMemoryUsed) << "textures released with the model";

    // With buffer objects off, every batch keeps memory arrays instead.
    ASSERT_EQ(1, Load(tqFx_WriteModel(TexturedRoom()), 0));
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

// Batches built one after another share buffer objects: each reads back exactly what the same
// batch holds in memory with buffer objects off, the shared buffers hold nothing else, one batch
// of each run owns them, and a model's release and the next load leave no buffer behind.
TEST_F(WorldGl, BatchesShareBufferObjects) {
    std::vector<unsigned char> model = tqFx_WriteModel(ManyWalls(6000));
    ASSERT_EQ(1, Load(model, 0));
    std::vector<std::vector<unsigned char>> memVerts, memIndices;
    MemoryBatches(&memVerts, &memIndices);

    for (int iLoad = 0; iLoad < 2; iLoad++) {
        ASSERT_EQ(1, Load(model, 1));
        std::vector<const tqBatch*> batches = AllBatches();
        ASSERT_EQ(memVerts.size(), batches.size());
        std::map<unsigned int, size_t> vertUse, indexUse;
        std::map<unsigned int, int> owners;
        std::vector<unsigned int> buffers;
        for (size_t i = 0; i < batches.size(); i++) {
            const tqBatch* b = batches[i];
            ASSERT_NE(0u, b->hVboVerts);
            ASSERT_NE(0u, b->hVboIndices);
            // Within a run, each batch starts where the one before ended.
            EXPECT_EQ(vertUse[b->hVboVerts], b->uiVboVertOffset) << "batch " << i;
            EXPECT_EQ(indexUse[b->hVboIndices], b->uiVboIndexOffset) << "batch " << i;
            vertUse[b->hVboVerts] += memVerts[i].size();
            indexUse[b->hVboIndices] += memIndices[i].size();
            if (b->bOwnsBuffers) {
                owners[b->hVboVerts]++;
                buffers.push_back(b->hVboVerts);
                buffers.push_back(b->hVboIndices);
            }
            ExpectBatchInBuffers(i, b, memVerts, memIndices);
        }
        EXPECT_GT(vertUse.size(), 2u) << "several runs, each closed before it grows too large";
        EXPECT_LT(vertUse.size() * 20, batches.size()) << "and each shared by many batches";
        for (const auto& u : vertUse) {
            EXPECT_EQ((GLint)u.second, BufferSize(GL_ARRAY_BUFFER_ARB, u.first));
            EXPECT_EQ(1, owners[u.first]) << "one owner per run";
        }
        for (const auto& u : indexUse) EXPECT_EQ((GLint)u.second, BufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, u.first));
        tqWorld_Free();
        for (unsigned int h : buffers) EXPECT_EQ(GL_FALSE, glIsBufferARB(h)) << "released with the model";
    }
}

// A run whose index buffer the driver refuses keeps its batches in memory, each with its own part
// of the run, and leaves no vertex buffer behind; the runs the driver takes are unaffected. Runs
// are written into mapped buffers where the driver maps them: one it will not map is staged and
// handed over as before, and one whose bytes the driver lost is copied again into memory.
TEST_F(WorldGl, ARefusedRunFallsBackToMemory) {
    std::vector<unsigned char> model = tqFx_WriteModel(ManyWalls(6000));
    ASSERT_EQ(1, Load(model, 0));
    std::vector<std::vector<unsigned char>> memVerts, memIndices;
    MemoryBatches(&memVerts, &memIndices);

    const struct {
        const char* pstrCase;
        bool bMapped, bRefuseStaged, bRefuseMapped, bLoseMapped;
        bool bStaged, bInMemory;  // some runs staged, some batches in memory
    } rows[] = {
        {"staged, every second refused", false, true, false, false, true, true},
        {"mapped, all taken", true, false, false, false, false, false},
        {"mapped, every second not mapped and staged", true, false, true, false, true, false},
        {"mapped and staged, every second refused", true, true, true, false, true, true},
        {"mapped, every second lost", true, false, false, true, false, true},
    };
    tqWorldSteps saved = pWorld->steps;
    ASSERT_NE(nullptr, saved.pfnCreateWrittenBuffer) << "llvmpipe maps buffer objects";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pstrCase);
        tqWorldSteps refusing = saved;
        refusing.pfnCreateBuffer = RefusingCreateBuffer;
        refusing.pfnCreateWrittenBuffer = row.bMapped ? RefusingWrittenBuffer : nullptr;
        refusing.pfnFinishWrittenBuffer = row.bMapped ? LosingFinishWrittenBuffer : nullptr;
        ASSERT_EQ(1, tqWorld_SetSteps(&refusing));
        g_made.clear();
        g_bRefuseStaged = row.bRefuseStaged;
        g_bRefuseMapped = row.bRefuseMapped;
        g_bLoseMapped = row.bLoseMapped;
        g_nStagedIndexBuffers = g_nMappedIndexBuffers = g_nFinishedIndexBuffers = 0;
        int iLoaded = Load(model, 1);
        ASSERT_EQ(1, tqWorld_SetSteps(&saved));
        ASSERT_EQ(1, iLoaded);
        EXPECT_EQ(row.bStaged, g_nStagedIndexBuffers > 0);
        EXPECT_EQ(row.bMapped, g_nMappedIndexBuffers > 1) << "several runs mapped";
        std::vector<const tqBatch*> batches = AllBatches();
        ASSERT_EQ(memVerts.size(), batches.size());
        int nInMemory = 0, nInBuffers = 0;
        for (size_t i = 0; i < batches.size(); i++) {
            const tqBatch* b = batches[i];
            if (b->hVboVerts) {
                nInBuffers++;
                EXPECT_EQ(nullptr, b->pVerts);
                ExpectBatchInBuffers(i, b, memVerts, memIndices);
                continue;
            }
            nInMemory++;
            EXPECT_EQ(0u, b->hVboIndices);
            ASSERT_NE(nullptr, b->pVerts);
            const unsigned char* pv = (const unsigned char*)b->pVerts;
            const unsigned char* pi = (const unsigned char*)b->pusIndices;
            EXPECT_EQ(memVerts[i], std::vector<unsigned char>(pv, pv + memVerts[i].size())) << "batch " << i;
            EXPECT_EQ(memIndices[i], std::vector<unsigned char>(pi, pi + memIndices[i].size())) << "batch " << i;
        }
        EXPECT_EQ(row.bInMemory, nInMemory > 0);
        EXPECT_GT(nInBuffers, 0);
        tqWorld_Free();
        for (unsigned int h : g_made) EXPECT_EQ(GL_FALSE, glIsBufferARB(h)) << "no buffer left behind";
    }
}
