// The converter: the public models of every format, models made here (OBJ and glTF), packages,
// and the refusals that must name the file and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "authoring/auth_image.h"
#include "authoring/convert.h"
#include "authoring/model_writer.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "tests/authoring/reference_reader.h"
#include "tests/support/test_support.h"

#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <sys/stat.h>

namespace {

// The public models beside the repository; TQ_SHARED_MODELS names another place (a checkout
// that does not sit beside them).
std::string ModelsDir() {
    const char* pstrDir = getenv("TQ_SHARED_MODELS");
    if (pstrDir && pstrDir[0]) return std::string(pstrDir) + "/";
    return TQ_SOURCE_DIR "/../shared/models/";
}
const std::string kModels = ModelsDir();

bool HaveModels() {
    FILE* p = fopen((kModels + "README.md").c_str(), "rb");
    if (p) fclose(p);
    return p != nullptr;
}

// Converts into a temporary model file and reads it back.
struct Converted {
    int bOk = 0;
    tqConvertStats stats;
    tqRefModel model;
    std::string strError;
};

Converted Convert(const tqTestEnv& env, const std::string& strInput, const tqImportOptions* pOptions = nullptr) {
    Converted c;
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    std::string strOut = env.Dir().File("Converted.bin");
    c.bOk = tqConvert_File(strInput.c_str(), strOut.c_str(), pOptions ? pOptions : &options, &c.stats);
    if (c.bOk && !tqRef_Read(tqTest_ReadFile(strOut), &c.model, &c.strError)) c.bOk = 0;
    remove(strOut.c_str());
    return c;
}

std::string WriteText(const tqTestEnv& env, const char* pstrName, const std::string& strText) {
    std::string strPath = env.Dir().File(pstrName);
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (pFile) {
        if (!strText.empty()) fwrite(strText.data(), 1, strText.size(), pFile);
        fclose(pFile);
    }
    return strPath;
}

// A closed room of 6 x 3 x 4 units, faces turned inwards, with a box on its floor.
std::string RoomObj(double fScale) {
    auto v = [&](double x, double y, double z) {
        char sz[128];
        snprintf(sz, sizeof(sz), "v %g %g %g\n", x * fScale, y * fScale, z * fScale);
        return std::string(sz);
    };
    std::string s = "# room\no room\n";
    const double X = 6, Y = 3, Z = 4;
    s += v(0, 0, 0) + v(X, 0, 0) + v(X, 0, Z) + v(0, 0, Z) + v(0, Y, 0) + v(X, Y, 0) + v(X, Y, Z) + v(0, Y, Z);
    // Seen from inside: floor up, ceiling down, walls inwards.
    s += "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 4 1 5 8\n";
    s += "o box\n";
    s += v(4, 0, 1) + v(5, 0, 1) + v(5, 0, 2) + v(4, 0, 2) + v(4, 1, 1) + v(5, 1, 1) + v(5, 1, 2) + v(4, 1, 2);
    s += "f 9 10 11 12\nf 13 16 15 14\nf 9 13 14 10\nf 11 15 16 12\nf 10 14 15 11\nf 12 16 13 9\n";
    return s;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = (uint32_t)bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        s += k[(n >> 18) & 63];
        s += k[(n >> 12) & 63];
        s += i + 1 < bytes.size() ? k[(n >> 6) & 63] : '=';
        s += i + 2 < bytes.size() ? k[n & 63] : '=';
    }
    return s;
}

void CollectBytes(void* pContext, void* pData, int nBytes) {
    auto* pOut = static_cast<std::vector<unsigned char>*>(pContext);
    pOut->insert(pOut->end(), (unsigned char*)pData, (unsigned char*)pData + nBytes);
}

// The start camera in viewer axes (y up); the model file keeps z up.
void CameraOf(const tqRefModel& model, float vEye[3], float vTarget[3]) {
    const float* p = model.vCameraPos;
    const float* t = model.vCameraTarget;
    vEye[0] = p[0], vEye[1] = p[2], vEye[2] = -p[1];
    vTarget[0] = t[0], vTarget[1] = t[2], vTarget[2] = -t[1];
}

// The widest angle, in degrees, between the view and a corner of the model's box.
float WidestCornerAngle(const tqRefModel& model) {
    float vEye[3], vTarget[3];
    CameraOf(model, vEye, vTarget);
    float vMin[3] = {3e38f, 3e38f, 3e38f}, vMax[3] = {-3e38f, -3e38f, -3e38f};
    for (const tqRefElement& e : model.elements) {
        for (int a = 0; a < 3; a++) {
            vMin[a] = std::min(vMin[a], e.vMin[a]);
            vMax[a] = std::max(vMax[a], e.vMax[a]);
        }
    }
    float d[3] = {vTarget[0] - vEye[0], vTarget[1] - vEye[1], vTarget[2] - vEye[2]};
    float fLen = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float fWidest = 0.0f;
    for (int k = 0; k < 8; k++) {
        float c[3] = {(k & 1 ? vMax : vMin)[0] - vEye[0], (k & 2 ? vMax : vMin)[1] - vEye[1], (k & 4 ? vMax : vMin)[2] - vEye[2]};
        float fC = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        float fCos = (c[0] * d[0] + c[1] * d[1] + c[2] * d[2]) / (fC * fLen);
        fWidest = std::max(fWidest, acosf(std::min(1.0f, fCos)) * 57.29578f);
    }
    return fWidest;
}

// An axis-aligned box as OBJ text, faces turned outwards, vertices numbered from iFirst.
std::string BoxObj(const char* pstrName, float x0, float y0, float z0, float x1, float y1, float z1, int iFirst) {
    char sz[512];
    std::string s = std::string("o ") + pstrName + "\n";
    for (int k = 0; k < 8; k++) {
        snprintf(sz, sizeof(sz), "v %g %g %g\n", k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0);
        s += sz;
    }
    static const int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : kFaces) {
        snprintf(sz, sizeof(sz), "f %d %d %d %d\n", iFirst + f[0], iFirst + f[1], iFirst + f[2], iFirst + f[3]);
        s += sz;
    }
    return s;
}

// A PNG of w x h pixels from a function of (x, y) giving RGBA.
template <typename F>
std::vector<unsigned char> Png(int w, int h, F pixel) {
    std::vector<unsigned char> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) pixel(x, y, &rgba[4 * ((size_t)y * w + x)]);
    }
    std::vector<unsigned char> png;
    stbi_write_png_to_func(CollectBytes, &png, w, h, 4, rgba.data(), w * 4);
    return png;
}

// One square of 2 x 2 units on the ground with texture coordinates, using material "Skin".
std::string TileObj(const char* pstrLibrary) {
    return std::string("mtllib ") + pstrLibrary +
           "\no tile\nv 0 0 0\nv 2 0 0\nv 2 0 -2\nv 0 0 -2\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Skin\n"
           "f 1/1 2/2 3/3 4/4\n";
}

}  // namespace

// One row per public model: counts of the converted model, and where the camera starts.
TEST(Convert, PublicModelsOfEveryFormat) {
    if (!HaveModels()) GTEST_SKIP() << "no public models at " << kModels;
    tqTestEnv env;
    struct Case {
        const char* pstrFile;
        int nElements, nMeshes, nTriangles, nSurfaces, nLayers, nTextures;
        bool bInside;
        int nFloors;
    } cases[] = {
        {"ifc/IfcOpenHouse_IFC4.ifc", 14, 19, 1246, 218, 2, 0, true, 1},
        {"ifc/IfcOpenHouse2x3.ifc", 14, 19, 1246, 218, 2, 0, true, 1},
        {"ifc/tested_sample_project.ifc", 93, 219, 75189, 3452, 7, 0, true, 2},
        {"gltf/living_room.glb", 2, 9, 1515, 70, 2, 0, true, 1},
        {"gltf/room.glb", 17, 17, 63720, 28, 17, 0, true, 1},
        {"gltf/kenney/building-garage.glb", 1, 2, 195, 69, 1, 1, false, 1},
        {"gltf/kenney/building-small-a.glb", 1, 2, 440, 143, 1, 1, false, 1},
        {"gltf/kenney/building-small-c.glb", 1, 2, 817, 246, 1, 1, false, 1},
        {"obj/holodeck/holodeck.obj", 4, 11, 4004, 242, 4, 1, true, 1},
        {"obj/cornellbox/CornellBox-Original.obj", 7, 8, 36, 17, 7, 0, false, 1},
        {"obj/cornellbox/CornellBox-Sphere.obj", 8, 8, 2188, 7, 8, 0, false, 1},
    };
    for (const Case& c : cases) {
        Converted out = Convert(env, kModels + c.pstrFile);
        ASSERT_EQ(1, out.bOk) << c.pstrFile << " " << out.strError;
        tqRefCounts counts = tqRef_Count(out.model);
        EXPECT_EQ(c.nElements, counts.nElements) << c.pstrFile;
        EXPECT_EQ(c.nMeshes, counts.nMeshes) << c.pstrFile;
        EXPECT_EQ(c.nTriangles, counts.nTriangles) << c.pstrFile;
        EXPECT_EQ(c.nSurfaces, counts.nSurfaces) << c.pstrFile;
        EXPECT_EQ(c.nLayers, (int)out.model.layers.size()) << c.pstrFile;
        EXPECT_EQ(c.nTextures, (int)out.model.textures.size()) << c.pstrFile;
        EXPECT_EQ(c.bInside, out.stats.scene.bCameraInside != 0) << c.pstrFile;
        // The surfaces cover every lightmap-lit triangle, area for area.
        EXPECT_NEAR(counts.fTriangleArea, counts.fSurfaceArea, 1e-4 * counts.fTriangleArea + 1e-6) << c.pstrFile;
        std::set<int> floors;
        for (const tqRefElement& e : out.model.elements) floors.insert(e.iFloor);
        EXPECT_EQ(c.nFloors, (int)floors.size()) << c.pstrFile;
        // A camera was stored; from outside, the whole model is in view.
        EXPECT_TRUE(out.model.vCameraPos[0] != 0 || out.model.vCameraPos[1] != 0 || out.model.vCameraPos[2] != 0);
        if (!c.bInside) {
            EXPECT_LT(WidestCornerAngle(out.model), 26.0f) << c.pstrFile;
        }
    }
}

// The whole model file of each public model, bit for bit, against numbers recorded from an
// earlier converter: a faster mesh search must write the same files. IFC has its own check
// below, as its files also follow the IFC library's version.
TEST(Convert, PublicModelsConvertAsRecorded) {
    if (!HaveModels()) GTEST_SKIP() << "no public models at " << kModels;
    tqTestEnv env;
    const struct {
        const char* pstrFile;
        uint64_t uiDigest;
    } cases[] = {
        {"gltf/living_room.glb", 0xa04a48f9c307efaaull},
        {"gltf/room.glb", 0xec0ea43826c4930bull},
        {"gltf/kenney/building-garage.glb", 0x2f2922e0da2b5d9bull},
        {"gltf/kenney/building-small-a.glb", 0x4459bd37cb792f90ull},
        {"gltf/kenney/building-small-c.glb", 0x5b6140c53ff11453ull},
        {"obj/holodeck/holodeck.obj", 0x8246c228dd6cae54ull},
        {"obj/cornellbox/CornellBox-Original.obj", 0x52862a389d4198cfull},
        {"obj/cornellbox/CornellBox-Sphere.obj", 0x04bc92d4310c6d7bull},
    };
    for (const auto& c : cases) {
        tqImportOptions options;
        tqImport_DefaultOptions(&options);
        std::string strOut = env.Dir().File("Recorded.bin");
        ASSERT_EQ(1, tqConvert_File((kModels + c.pstrFile).c_str(), strOut.c_str(), &options, nullptr)) << c.pstrFile;
        std::vector<unsigned char> bytes = tqTest_ReadFile(strOut);
        remove(strOut.c_str());
        uint64_t h = 1469598103934665603ull;
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(c.uiDigest, h) << c.pstrFile;
    }
}

// IFC++ and carve order their work by memory addresses, which differ between conversions in
// one process as they do between processes; the files must not. The second round converts
// after the heap has been churned by the first, so that records land elsewhere.
TEST(Convert, IfcConvertsToTheSameBytesEveryTime) {
    if (!HaveModels()) GTEST_SKIP() << "no public models at " << kModels;
    tqTestEnv env;
    for (const char* pstrFile : {"ifc/IfcOpenHouse2x3.ifc", "ifc/IfcOpenHouse_IFC4.ifc", "ifc/tested_sample_project.ifc"}) {
        std::vector<std::vector<unsigned char>> outputs;
        std::vector<void*> held;
        for (int iRound = 0; iRound < 3; iRound++) {
            tqImportOptions options;
            tqImport_DefaultOptions(&options);
            std::string strOut = env.Dir().File("Again.bin");
            ASSERT_EQ(1, tqConvert_File((kModels + pstrFile).c_str(), strOut.c_str(), &options, nullptr)) << pstrFile;
            outputs.push_back(tqTest_ReadFile(strOut));
            remove(strOut.c_str());
            for (int i = 0; i < 1000; i++) held.push_back(malloc((size_t)(16 + 48 * (i % 7) + 4096 * (iRound == 0 && i % 50 == 0))));
        }
        for (void* p : held) free(p);
        ASSERT_FALSE(outputs[0].empty()) << pstrFile;
        EXPECT_TRUE(outputs[0] == outputs[1]) << pstrFile;
        EXPECT_TRUE(outputs[0] == outputs[2]) << pstrFile;
    }
}

TEST(Convert, IfcTypesLayersAndLabels) {
    if (!HaveModels()) GTEST_SKIP() << "no public models at " << kModels;
    tqTestEnv env;
    Converted house = Convert(env, kModels + "ifc/IfcOpenHouse_IFC4.ifc");
    ASSERT_EQ(1, house.bOk);
    std::multiset<int> types;
    for (const tqRefElement& e : house.model.elements) types.insert(e.iType);
    EXPECT_EQ(4u, types.count(1));  // walls
    EXPECT_EQ(5u, types.count(4));  // windows, each one element with its frame and glass
    EXPECT_EQ(1u, types.count(5));  // the door
    EXPECT_EQ(1u, types.count(9));  // the roof, its two slabs joined
    bool bSouthWall = false, bGlass = false;
    for (const tqRefElement& e : house.model.elements) {
        if (e.strLabel == "South wall") {
            bSouthWall = true;
            // A wall along x, 10 m long, 3 m high, y up.
            EXPECT_NEAR(5.0f, e.vDims[0], 0.01f);
            EXPECT_NEAR(1.5f, e.vDims[1], 0.01f);
            EXPECT_NEAR(0.0f, e.vMin[1], 0.01f);
        }
        if (e.iType == 4) {
            for (const tqRefMesh& mesh : e.meshes) bGlass = bGlass || house.model.materials[mesh.uiMaterial].iIsTransparent;
        }
    }
    EXPECT_TRUE(bSouthWall);
    EXPECT_TRUE(bGlass);

    Converted project = Convert(env, kModels + "ifc/tested_sample_project.ifc");
    ASSERT_EQ(1, project.bOk);
    std::set<std::string> layers;
    for (const tqRefLayer& l : project.model.layers) layers.insert(l.strName);
    EXPECT_TRUE(layers.count("A-GLAZ-____-OTLN"));  // from the presentation layers
    int nFurniture = 0, nPanels = 0, nFrames = 0;
    for (const tqRefElement& e : project.model.elements) {
        nFurniture += e.iType == 6;
        nPanels += e.iType == 40;
        nFrames += e.iType == 39;
    }
    EXPECT_EQ(35, nFurniture);
    EXPECT_GT(nPanels, 0);
    EXPECT_GT(nFrames, 0);
}

TEST(Convert, ObjUnitsCameraAndPackage) {
    tqTestEnv env;
    // In centimetres (300 high) the unit is guessed; a unit given wins.
    std::string strCm = WriteText(env, "room_cm.obj", RoomObj(100.0));
    Converted cm = Convert(env, strCm);
    ASSERT_EQ(1, cm.bOk) << cm.strError;
    ASSERT_EQ(2u, cm.model.elements.size());
    EXPECT_NEAR(3.0f, cm.model.elements[0].vMax[1], 1e-4);
    EXPECT_EQ("room", cm.model.elements[0].strLabel);
    EXPECT_EQ(2u, cm.model.layers.size());
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    options.fUnitScale = 0.001;
    Converted mm = Convert(env, strCm, &options);
    ASSERT_EQ(1, mm.bOk);
    EXPECT_NEAR(0.3f, mm.model.elements[0].vMax[1], 1e-5);

    // The camera stands in the room at eye height, clear of the box.
    EXPECT_EQ(1, cm.stats.scene.bCameraInside);
    float vEye[3] = {cm.model.vCameraPos[0], cm.model.vCameraPos[2], -cm.model.vCameraPos[1]};
    EXPECT_NEAR(1.6f, vEye[1], 1e-4);
    EXPECT_GT(vEye[0], 0.3f);
    EXPECT_LT(vEye[0], 5.7f);
    EXPECT_GT(vEye[2], 0.3f);
    EXPECT_LT(vEye[2], 3.7f);
    EXPECT_FALSE(vEye[0] > 3.7f && vEye[0] < 5.3f && vEye[2] > 0.7f && vEye[2] < 2.3f);

    // A package holds the same model as "Export.bin".
    std::string strPlain = env.Dir().File("room.bin"), strPackage = env.Dir().File("room.tqp");
    ASSERT_EQ(1, tqConvert_File(strCm.c_str(), strPlain.c_str(), &options, nullptr));
    ASSERT_EQ(1, tqConvert_File(strCm.c_str(), strPackage.c_str(), &options, nullptr));
    uint32_t uiSize = 0;
    FILE* pFile = tqCore_GetResourceExt("Export.bin", strPackage.c_str(), &uiSize);
    ASSERT_NE(nullptr, pFile);
    std::vector<unsigned char> inPackage(uiSize);
    EXPECT_EQ(uiSize, fread(inPackage.data(), 1, uiSize, pFile));
    fclose(pFile);
    EXPECT_TRUE(inPackage == tqTest_ReadFile(strPlain));
}

TEST(Convert, GltfEmbeddedTextureKeepsItsOrientation) {
    tqTestEnv env;
    // A 4 x 4 picture: the top half red, the bottom half blue, embedded as PNG.
    unsigned char aucPixels[64];
    for (int i = 0; i < 16; i++) {
        bool bTop = i < 8;
        unsigned char* p = aucPixels + 4 * i;
        p[0] = bTop ? 255 : 0;
        p[1] = 0;
        p[2] = bTop ? 0 : 255;
        p[3] = 255;
    }
    std::vector<unsigned char> png;
    ASSERT_NE(0, stbi_write_png_to_func(CollectBytes, &png, 4, 4, 4, aucPixels, 16));
    // One quad of 2 x 2 m on the ground, texture coordinates (0, 0) at the corner (0, 0, 0).
    const float afData[] = {0, 0, 0, 2, 0, 0, 2, 0, -2, 0, 0, -2,  // positions
                            0, 0, 1, 0, 1, 1, 0, 1};               // uvs
    const uint16_t ausIndices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<unsigned char> buffer((const unsigned char*)afData, (const unsigned char*)afData + sizeof(afData));
    buffer.insert(buffer.end(), (const unsigned char*)ausIndices, (const unsigned char*)ausIndices + sizeof(ausIndices));
    std::string strJson = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Floor tile","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],
      "materials":[{"name":"Painted","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
      "textures":[{"source":0}],
      "images":[{"uri":"data:image/png;base64,)") + Base64(png) + R"("}],
      "buffers":[{"byteLength":92,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},
                     {"buffer":0,"byteOffset":80,"byteLength":12}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,-2],"max":[2,0,0]},
                   {"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},
                   {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    Converted out = Convert(env, WriteText(env, "tile.gltf", strJson));
    ASSERT_EQ(1, out.bOk) << out.strError;
    ASSERT_EQ(1u, out.model.textures.size());
    const tqRefTexture& texture = out.model.textures[0];
    EXPECT_EQ("Embedded0.dds", texture.strName);
    EXPECT_EQ(4, texture.iWidth);
    EXPECT_EQ(0, memcmp(texture.image.data() + 84, "DXT1", 4));
    EXPECT_EQ(3u, tqLe_GetU32(texture.image.data() + 28));  // 4x4, 2x2, 1x1
    ASSERT_EQ(1u, out.model.elements.size());
    EXPECT_EQ(8, out.model.elements[0].iType);  // "Floor" in the name
    // The corner with glTF's (0, 0), the top left of the picture, gets v = 1 in the viewer's
    // convention, and the DDS starts with the picture's bottom (blue) row.
    const tqRefMesh& mesh = out.model.elements[0].meshes[0];
    bool bFound = false;
    for (const tqRefVertex& v : mesh.verts) {
        if (fabsf(v.af[5]) < 1e-6f && fabsf(v.af[7]) < 1e-6f) {
            bFound = true;
            EXPECT_NEAR(0.0f, v.af[0], 1e-6);
            EXPECT_NEAR(1.0f, v.af[1], 1e-6);
        }
    }
    EXPECT_TRUE(bFound);
    uint16_t usColor0 = tqLe_GetU16(texture.image.data() + 128), usColor1 = tqLe_GetU16(texture.image.data() + 130);
    int iIndex0 = texture.image[128 + 4] & 3;
    uint16_t usFirst = iIndex0 == 0 ? usColor0 : usColor1;
    if (iIndex0 >= 2) usFirst = usColor0;  // interpolated: both ends lean the same way here
    EXPECT_GT(usFirst & 31, 20) << "blue";
    EXPECT_LT(usFirst >> 11, 8) << "not red";
}

// A conversion over earlier outputs on a disk with no room left fails and keeps them whole.
TEST(Convert, FullDiskKeepsEarlierOutputs) {
    tqTestEnv env;
    std::string strRoom = WriteText(env, "room.obj", RoomObj(1.0));
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    for (const char* pstrName : {"room.bin", "room.tqp"}) {
        std::string strOut = env.Dir().File(pstrName);
        ASSERT_EQ(1, tqConvert_File(strRoom.c_str(), strOut.c_str(), &options, nullptr)) << pstrName;
        std::vector<unsigned char> old = tqTest_ReadFile(strOut);
        ASSERT_FALSE(old.empty());
        const double fDefaultScale = options.fUnitScale;
        options.fUnitScale = 0.01;  // different bytes, so an overwrite would show
        {
            tqFullDiskScope full(100);
            tqLogCapture capture;
            EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strOut.c_str(), &options, nullptr)) << pstrName;
            EXPECT_TRUE(capture.Contains("No space left on device")) << capture.All();
        }
        options.fUnitScale = fDefaultScale;
        EXPECT_EQ(old, tqTest_ReadFile(strOut)) << pstrName;
    }
    EXPECT_EQ(std::vector<std::string>({"Amb2_Log.txt", "room.bin", "room.obj", "room.tqp"}),
              tqTest_FolderNames(env.Dir().Path()));
}

TEST(Convert, RefusalsNameTheFileAndWriteNothing) {
    tqTestEnv env;
    std::string strOut = env.Dir().File("out.bin");
    std::string strRoom = WriteText(env, "room.obj", RoomObj(1.0));
    struct Case {
        const char* pstrName;
        std::string strInput;
        const char* pstrReason;
    } cases[] = {
        {"missing", env.Dir().File("missing.ifc"), "No such file or directory"},
        {"empty", WriteText(env, "empty.obj", ""), "is empty"},
        {"not an IFC file", WriteText(env, "letter.ifc", "Dear reader,\n"), "is not an IFC file"},
        {"IFC without entities", WriteText(env, "hollow.ifc", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"),
         "holds no IFC entities"},
        {"unknown format", WriteText(env, "notes.xyz2", "plain words that no importer reads\n"), "could not be read"},
        {"broken glTF", WriteText(env, "broken.gltf", "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":["),
         "could not be read"},
        {"no faces", WriteText(env, "points.obj", "v 0 0 0\nv 1 0 0\n"), "points.obj"},
        {"only degenerate faces", WriteText(env, "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n"), "flat.obj"},
    };
    // An earlier output survives every failed conversion.
    tqTest_WriteFile(strOut, {'o', 'l', 'd'});
    for (const Case& c : cases) {
        tqLogCapture capture;
        Converted out;
        tqImportOptions options;
        tqImport_DefaultOptions(&options);
        EXPECT_EQ(0, tqConvert_File(c.strInput.c_str(), strOut.c_str(), &options, nullptr)) << c.pstrName;
        std::string strFile = c.strInput.substr(c.strInput.find_last_of('/') + 1);
        EXPECT_TRUE(capture.Contains(strFile.c_str())) << c.pstrName << "\n" << capture.All();
        EXPECT_TRUE(capture.Contains(c.pstrReason)) << c.pstrName << "\n" << capture.All();
        EXPECT_EQ(std::vector<unsigned char>({'o', 'l', 'd'}), tqTest_ReadFile(strOut)) << c.pstrName;
    }
    // A folder that does not exist: nothing written, no temporary file left.
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    std::string strNowhere = env.Dir().File("no/such/folder/out.bin");
    {
        // Said before any conversion work.
        tqLogCapture folder;
        EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strNowhere.c_str(), &options, nullptr));
        EXPECT_TRUE(folder.Contains("does not exist")) << folder.All();
        EXPECT_FALSE(folder.Contains("Building the meshes")) << folder.All();
    }
    {
        // A viewer from an application that has no Data folder beside it.
        std::string strBare = env.Dir().File("Bare");
        tqTest_WriteFile(strBare, {'M', 'Z'});
        options.pstrApplication = strBare.c_str();
        tqLogCapture viewer;
        EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strOut.c_str(), &options, nullptr));
        EXPECT_TRUE(viewer.Contains("has no Data folder beside it")) << viewer.All();
        EXPECT_FALSE(viewer.Contains("Building the meshes")) << viewer.All();
        EXPECT_EQ(std::vector<unsigned char>({'o', 'l', 'd'}), tqTest_ReadFile(strOut));
        options.pstrApplication = nullptr;
    }
    // The input itself is never overwritten.
    tqLogCapture capture;
    EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strRoom.c_str(), &options, nullptr));
    EXPECT_TRUE(capture.Contains("is the input file"));
    EXPECT_EQ(RoomObj(1.0).size(), tqTest_ReadFile(strRoom).size());
}


// A long room (12 x 3 x 3) split by two door leaves, each half a metre from where a walker can
// stand: the start view looks down the free part of the room, never into a door.
TEST(Convert, StartViewFacesAwayFromADoorAndFramesARoomlessModel) {
    tqTestEnv env;
    std::string s = "o room\nv 0 0 0\nv 12 0 0\nv 12 0 3\nv 0 0 3\nv 0 3 0\nv 12 3 0\nv 12 3 3\nv 0 3 3\n";
    s += "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 4 1 5 8\n";
    s += BoxObj("door east", 7.45f, 0, 0, 7.55f, 2.1f, 3, 9) + BoxObj("door west", 4.45f, 0, 0, 4.55f, 2.1f, 3, 17);
    Converted out = Convert(env, WriteText(env, "doors.obj", s));
    ASSERT_EQ(1, out.bOk) << out.strError;
    EXPECT_EQ(1, out.stats.scene.bCameraInside);
    float vEye[3], vTarget[3];
    CameraOf(out.model, vEye, vTarget);
    EXPECT_NEAR(1.6f, vEye[1], 1e-4);
    float d[2] = {vTarget[0] - vEye[0], vTarget[2] - vEye[2]};
    float fNearestDoor = 1e9f;
    for (float fX : {4.45f, 4.55f, 7.45f, 7.55f}) {
        if (fabsf(d[0]) < 1e-6f) continue;
        float t = (fX - vEye[0]) / d[0];
        float z = vEye[2] + t * d[1];
        if (t > 0 && z >= 0 && z <= 3) fNearestDoor = std::min(fNearestDoor, t * sqrtf(d[0] * d[0] + d[1] * d[1]));
    }
    EXPECT_GT(fNearestDoor, 1.5f) << "eye " << vEye[0] << " " << vEye[2] << " looking " << d[0] << " " << d[1];

    // A deck on piles without a roof: no room, so the walker stands on the deck's level (not at
    // the feet of the piles) in front of it, with all of it in view.
    std::string strDeck = BoxObj("slab", 0, 0, 0, 20, 0.3f, 10, 1) + BoxObj("wall", 0, 0.3f, 0, 20, 3.3f, 0.2f, 9);
    for (int i = 0; i < 4; i++) {
        char szName[16];
        snprintf(szName, sizeof(szName), "pile %d", i);
        float x = i & 1 ? 18.0f : 2.0f, z = i & 2 ? 8.0f : 2.0f;
        strDeck += BoxObj(szName, x, -12.0f, z, x + 0.4f, 0, z + 0.4f, 17 + 8 * i);
    }
    tqLogCapture capture;
    Converted deck = Convert(env, WriteText(env, "deck.obj", strDeck));
    ASSERT_EQ(1, deck.bOk) << deck.strError;
    EXPECT_EQ(0, deck.stats.scene.bCameraInside);
    CameraOf(deck.model, vEye, vTarget);
    EXPECT_NEAR(0.3f + 1.6f, vEye[1], 1e-3) << "eye height over the deck";
    EXPECT_GT(vEye[2], 10.0f) << "in front of it";
    EXPECT_LT(WidestCornerAngle(deck.model), 26.0f);
    EXPECT_TRUE(capture.Contains("starts outside")) << capture.All();
}

// Texture files as models made elsewhere name them: another case, WebP, an opacity map, and
// one that is missing, which a warning names.
TEST(Convert, TexturesArriveAsTheirFilesMeantThem) {
    tqTestEnv env;
    auto red = [](int, int, unsigned char* p) { p[0] = 200, p[1] = 30, p[2] = 20, p[3] = 255; };
    // Opaque on the left half, cut away on the right.
    auto mask = [](int x, int, unsigned char* p) { p[0] = p[1] = p[2] = x < 4 ? 255 : 0, p[3] = 255; };
    tqTest_WriteFile(env.Dir().File("sp_luk.png"), Png(8, 8, red));
    tqTest_WriteFile(env.Dir().File("leaf.png"), Png(8, 8, red));
    tqTest_WriteFile(env.Dir().File("leaf_mask.png"), Png(8, 8, mask));
    std::vector<unsigned char> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) red(0, 0, &rgba[i]);
    uint8_t* pucWebp = nullptr;
    size_t nWebp = WebPEncodeLosslessRGBA(rgba.data(), 8, 8, 32, &pucWebp);
    ASSERT_GT(nWebp, 0u);
    tqTest_WriteFile(env.Dir().File("bark.webp"), std::vector<unsigned char>(pucWebp, pucWebp + nWebp));
    WebPFree(pucWebp);
    struct Case {
        const char* pstrName;
        const char* pstrMaps;
        int nTextures;
        const char* pstrFormat;  // of the texture
        const char* pstrLog;     // a line that must be logged
    } cases[] = {
        {"other case", "map_Kd SP_LUK.PNG\n", 1, "DXT1", nullptr},
        {"WebP", "map_Kd bark.webp\n", 1, "DXT1", nullptr},
        {"cut-out", "map_Kd leaf.png\nmap_d leaf_mask.png\n", 1, "DXT5", nullptr},
        {"opacity map alone", "map_d leaf_mask.png\n", 1, "DXT5", nullptr},
        {"missing", "map_Kd nothere.png\n", 0, nullptr, "warning: texture 'nothere.png'"},
    };
    for (const Case& c : cases) {
        std::string strStem = std::string("tile_") + std::to_string(&c - cases);
        WriteText(env, (strStem + ".mtl").c_str(), std::string("newmtl Skin\nKd 1 1 1\n") + c.pstrMaps);
        tqLogCapture capture;
        Converted out = Convert(env, WriteText(env, (strStem + ".obj").c_str(), TileObj((strStem + ".mtl").c_str())));
        ASSERT_EQ(1, out.bOk) << c.pstrName << " " << out.strError;
        ASSERT_EQ(c.nTextures, (int)out.model.textures.size()) << c.pstrName << "\n" << capture.All();
        ASSERT_EQ(1u, out.model.materials.size()) << c.pstrName;
        EXPECT_EQ(c.nTextures ? 0 : -1, out.model.materials[0].iTexture) << c.pstrName;
        if (c.pstrFormat) {
            EXPECT_EQ(8, out.model.textures[0].iWidth) << c.pstrName;
            EXPECT_EQ(0, memcmp(out.model.textures[0].image.data() + 84, c.pstrFormat, 4)) << c.pstrName;
        }
        if (c.pstrLog) {
            EXPECT_TRUE(capture.Contains(c.pstrLog)) << c.pstrName << "\n" << capture.All();
        }
    }
    // glTF names its WebP pictures through the WebP texture extension, which assimp passes over.
    const float afData[] = {0, 0, 0, 2, 0, 0, 2, 0, -2, 0, 0, -2, 0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t ausIndices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<unsigned char> buffer((const unsigned char*)afData, (const unsigned char*)afData + sizeof(afData));
    buffer.insert(buffer.end(), (const unsigned char*)ausIndices, (const unsigned char*)ausIndices + sizeof(ausIndices));
    std::string strJson = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "extensionsUsed":["EXT_texture_webp"],"extensionsRequired":["EXT_texture_webp"],
      "nodes":[{"name":"Tile","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],
      "materials":[{"name":"Bark","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
      "textures":[{"extensions":{"EXT_texture_webp":{"source":0}}}],
      "images":[{"uri":"bark.webp"}],
      "buffers":[{"byteLength":92,"uri":"data:application/octet-stream;base64,)") + Base64(buffer) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},
                     {"buffer":0,"byteOffset":80,"byteLength":12}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,-2],"max":[2,0,0]},
                   {"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},
                   {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    tqLogCapture capture;
    Converted gltf = Convert(env, WriteText(env, "bark.gltf", strJson));
    ASSERT_EQ(1, gltf.bOk) << gltf.strError << "\n" << capture.All();
    ASSERT_EQ(1u, gltf.model.textures.size()) << capture.All();
    EXPECT_EQ(8, gltf.model.textures[0].iWidth);
    EXPECT_EQ(0, gltf.model.materials[0].iTexture);
}

// A model is outside input: its texture references may point out of its folder (absolute, "../",
// a link), at a device, a pipe, a folder or a huge file. Only regular files of a bounded size
// inside the model's folder tree, or a folder the options allow, are read; every refusal is a
// warning naming the texture, and the conversion goes on without it.
TEST(Convert, TextureFilesComeOnlyFromTheModelsFolderTree) {
    tqTestEnv env;
    namespace fs = std::filesystem;
    const std::string strModel = env.Dir().File("model/"), strOutside = env.Dir().File("outside/");
    fs::create_directories(strModel + "sub");
    fs::create_directories(strModel + "folder.png");
    fs::create_directories(strOutside);
    auto red = [](int, int, unsigned char* p) { p[0] = 200, p[1] = 30, p[2] = 20, p[3] = 255; };
    tqTest_WriteFile(strModel + "sub/in.png", Png(8, 8, red));
    tqTest_WriteFile(strOutside + "out.png", Png(8, 8, red));
    fs::create_symlink("../outside/out.png", strModel + "escape.png");
    fs::create_symlink("sub/in.png", strModel + "inner.png");
    ASSERT_EQ(0, mkfifo((strModel + "pipe.png").c_str(), 0600));
    // Sparse: the size is refused before a byte is read.
    tqTest_WriteFile(strModel + "huge.png", Png(8, 8, red));
    fs::resize_file(strModel + "huge.png", (uintmax_t)kImportMaxTextureFileBytes + 1);
    const std::string strAbsolute = strOutside + "out.png";
    struct Case {
        const char* pstrName;
        std::string strReference;
        std::vector<const char*> folders;  // allowed besides the model's
        int nTextures;
        const char* pstrLog;  // the warning, after "warning: texture '<reference>' "
    } cases[] = {
        {"inside, through a subfolder and back", "sub/../sub/in.png", {}, 1, nullptr},
        {"a link that stays inside", "inner.png", {}, 1, nullptr},
        {"absolute path outside", strAbsolute, {}, 0, "is outside the model's folder"},
        {"../ escape", "../outside/out.png", {}, 0, "is outside the model's folder"},
        {"link escaping the tree", "escape.png", {}, 0, "is outside the model's folder"},
        {"a device", "/dev/zero", {}, 0, "is outside the model's folder"},
        {"a device in an allowed folder", "/dev/zero", {"/dev"}, 0, "is not a regular file"},
        {"a pipe", "pipe.png", {}, 0, "is not a regular file"},
        {"a folder", "folder.png", {}, 0, "is not a regular file"},
        {"oversized", "huge.png", {}, 0, "is larger than 256 MB"},
        {"allowed folder", "../outside/out.png", {strOutside.c_str()}, 1, nullptr},
        {"link into an allowed folder", "escape.png", {strOutside.c_str()}, 1, nullptr},
    };
    for (const Case& c : cases) {
        WriteText(env, ("model/tile_" + std::to_string(&c - cases) + ".mtl").c_str(),
                  "newmtl Skin\nKd 1 1 1\nmap_Kd " + c.strReference + "\n");
        std::string strObj = WriteText(env, ("model/tile_" + std::to_string(&c - cases) + ".obj").c_str(),
                                       TileObj(("tile_" + std::to_string(&c - cases) + ".mtl").c_str()));
        tqImportOptions options;
        tqImport_DefaultOptions(&options);
        options.ppstrTextureFolders = c.folders.data();
        options.nTextureFolders = (int)c.folders.size();
        tqLogCapture capture;
        Converted out = Convert(env, strObj, &options);
        ASSERT_EQ(1, out.bOk) << c.pstrName << " " << out.strError << "\n" << capture.All();
        EXPECT_EQ(c.nTextures, (int)out.model.textures.size()) << c.pstrName << "\n" << capture.All();
        if (c.pstrLog) {
            std::string strWarning = "warning: texture '" + c.strReference + "' " + c.pstrLog;
            EXPECT_TRUE(capture.Contains(strWarning.c_str())) << c.pstrName << "\n" << capture.All();
        } else {
            EXPECT_FALSE(capture.Contains("warning")) << c.pstrName << "\n" << capture.All();
        }
    }
}

// glTF colour factors are linear; the material keeps the colour the display shows.
TEST(Convert, GltfColourFactorsBecomeDisplayColours) {
    tqTestEnv env;
    const float afData[] = {0, 0, 0, 2, 0, 0, 2, 0, -2, 0, 0, -2};
    const uint16_t ausIndices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<unsigned char> buffer((const unsigned char*)afData, (const unsigned char*)afData + sizeof(afData));
    buffer.insert(buffer.end(), (const unsigned char*)ausIndices, (const unsigned char*)ausIndices + sizeof(ausIndices));
    // Linear 0.2140 is display 0.5; a dark red (linear 0.1) shows as 0.35, not near black.
    std::string strJson = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Tile","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
      "materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorFactor":[0.2140,0.1,1.0,1.0]}}],
      "buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)") + Base64(buffer) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,-2],"max":[2,0,0]},
                   {"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    Converted out = Convert(env, WriteText(env, "paint.gltf", strJson));
    ASSERT_EQ(1, out.bOk) << out.strError;
    ASSERT_EQ(1u, out.model.materials.size());
    EXPECT_NEAR(0.5f, out.model.materials[0].afDiffuse[0], 0.005f);
    EXPECT_NEAR(0.349f, out.model.materials[0].afDiffuse[1], 0.005f);
    EXPECT_NEAR(1.0f, out.model.materials[0].afDiffuse[2], 1e-5f);
    // Vertex colours are linear too, and tint the base colour.
    const float afTinted[] = {0, 0, 0, 2, 0, 0, 2, 0, -2, 0, 0, -2,                                 // positions
                              0.214f, 0.214f, 0.1f, 0.214f, 0.214f, 0.1f, 0.214f, 0.214f, 0.1f,
                              0.214f, 0.214f, 0.1f};                                               // colours
    std::vector<unsigned char> tinted((const unsigned char*)afTinted, (const unsigned char*)afTinted + sizeof(afTinted));
    tinted.insert(tinted.end(), (const unsigned char*)ausIndices, (const unsigned char*)ausIndices + sizeof(ausIndices));
    std::string strTinted = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Tile","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1},"indices":2,"material":0}]}],
      "materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0]}}],
      "buffers":[{"byteLength":108,"uri":"data:application/octet-stream;base64,)") + Base64(tinted) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":48},
                     {"buffer":0,"byteOffset":96,"byteLength":12}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,-2],"max":[2,0,0]},
                   {"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"},
                   {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    Converted vertex = Convert(env, WriteText(env, "tinted.gltf", strTinted));
    ASSERT_EQ(1, vertex.bOk) << vertex.strError;
    ASSERT_EQ(1u, vertex.model.materials.size());
    EXPECT_NEAR(0.5f, vertex.model.materials[0].afDiffuse[0], 0.005f);
    EXPECT_NEAR(0.349f, vertex.model.materials[0].afDiffuse[2], 0.005f);
    // OBJ colours are display colours already.
    WriteText(env, "paint.mtl", "newmtl Skin\nKd 0.5 0.1 1\n");
    Converted obj = Convert(env, WriteText(env, "paint.obj", TileObj("paint.mtl")));
    ASSERT_EQ(1, obj.bOk) << obj.strError;
    EXPECT_NEAR(0.1f, obj.model.materials[0].afDiffuse[1], 1e-5f);
}

// A centimetre OBJ of fine detail (a box of 30 cm with a knob of 1 mm on its lid) keeps every
// triangle: welding runs in metres with a tolerance that follows the model's size, where a
// fixed 0.1 mm would merge the knob's corners and drop most of its triangles as without area.
TEST(Convert, ACentimetreObjKeepsItsFineTriangles) {
    tqTestEnv env;
    std::string s = BoxObj("box", 0, 0, 0, 30, 30, 30, 1) + "o knob\n";
    const int nRings = 24, nSegments = 48;
    char sz[128];
    for (int r = 0; r <= nRings; r++) {
        for (int k = 0; k < nSegments; k++) {
            double fTheta = M_PI * r / nRings, fPhi = 2 * M_PI * k / nSegments;
            snprintf(sz, sizeof(sz), "v %.6f %.6f %.6f\n", 15 + 0.1 * sin(fTheta) * cos(fPhi), 30.1 + 0.1 * cos(fTheta),
                     15 + 0.1 * sin(fTheta) * sin(fPhi));
            s += sz;
        }
    }
    int nKnob = 0;
    for (int r = 1; r < nRings - 1; r++) {
        for (int k = 0; k < nSegments; k++) {
            int a = 9 + r * nSegments + k, b = 9 + r * nSegments + (k + 1) % nSegments;
            snprintf(sz, sizeof(sz), "f %d %d %d %d\n", a, b, b + nSegments, a + nSegments);
            s += sz;
            nKnob += 2;
        }
    }
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    options.fUnitScale = 0.01;
    Converted out = Convert(env, WriteText(env, "knob_cm.obj", s), &options);
    ASSERT_EQ(1, out.bOk) << out.strError;
    EXPECT_NEAR(0.302f, out.model.elements[1].vMax[1], 1e-4) << "in metres";
    EXPECT_EQ(0, out.stats.scene.mesh.nDegenerate);
    EXPECT_EQ(12 + nKnob, tqRef_Count(out.model).nTriangles);
}

// The schema is logged as the file names it, not as the one IFC++ converts to.
TEST(Convert, IfcSchemaIsLoggedAsWritten) {
    if (!HaveModels()) GTEST_SKIP() << "no public models at " << kModels;
    tqTestEnv env;
    for (const char* pstrFile : {"ifc/IfcOpenHouse2x3.ifc", "ifc/IfcOpenHouse_IFC4.ifc"}) {
        tqLogCapture capture;
        tqImportOptions options;
        tqImport_DefaultOptions(&options);
        options.bVerbose = 1;
        Converted out = Convert(env, kModels + pstrFile, &options);
        ASSERT_EQ(1, out.bOk) << pstrFile;
        EXPECT_TRUE(capture.Contains(strstr(pstrFile, "2x3") ? "schema IFC2X3," : "schema IFC4,")) << capture.All();
    }
}

// The glTF WebP lookup reads JSON and .glb chunks that nobody here wrote: damaged ones are
// refused or yield no picture, never a read past the end.
TEST(Convert, GltfWebpLookupOfDamagedFiles) {
    tqTestEnv env;
    const std::string kMaterial =
        R"("extensionsUsed":["EXT_texture_webp"],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)";
    auto Glb = [](const std::string& strJson, uint32_t uiJsonLength, const std::vector<unsigned char>& binary,
                  uint32_t uiBinaryLength) {
        std::vector<unsigned char> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
        auto U32 = [&out](uint32_t u) {
            for (int i = 0; i < 4; i++) out.push_back((unsigned char)(u >> (8 * i)));
        };
        U32(uiJsonLength);
        out.insert(out.end(), {'J', 'S', 'O', 'N'});
        out.insert(out.end(), strJson.begin(), strJson.end());
        U32(uiBinaryLength);
        out.insert(out.end(), {'B', 'I', 'N', 0});
        out.insert(out.end(), binary.begin(), binary.end());
        return out;
    };
    const std::string strViewJson = "{" + kMaterial +
                                    R"("textures":[{"extensions":{"EXT_texture_webp":{"source":0}}}],
        "images":[{"bufferView":0}],"bufferViews":[{"buffer":0,"byteOffset":2,"byteLength":4}]})";
    const std::vector<unsigned char> binary = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* pstrName;
        std::vector<unsigned char> file;
        int iResult;
        size_t nMaterials;
        size_t nBytes;  // of the first material's picture
    } cases[] = {
        {"picture in the binary chunk", Glb(strViewJson, (uint32_t)strViewJson.size(), binary, 8), 1, 1, 4},
        {"JSON chunk past the end", Glb(strViewJson, 100000, binary, 8), 0, 0, 0},
        {"binary chunk past the end", Glb(strViewJson, (uint32_t)strViewJson.size(), binary, 100000), 1, 1, 0},
        {"view past the binary chunk", Glb(strViewJson, (uint32_t)strViewJson.size(), {1, 2, 3}, 3), 1, 1, 0},
        {"cut-off JSON", Glb(strViewJson.substr(0, 60), 60, binary, 8), 0, 0, 0},
        {"texture index out of range",
         Glb("{" + kMaterial + R"("textures":[]})", (uint32_t)(kMaterial.size() + 15), {}, 0), 1, 1, 0},
        {"nesting deeper than any glTF", Glb(std::string(5000, '[') + "\"EXT_texture_webp\"", 5018, {}, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string strPath = env.Dir().File("damaged.glb");
        tqTest_WriteFile(strPath, c.file);
        std::vector<tqGltfWebpImage> images;
        EXPECT_EQ(c.iResult, tqImport_GltfWebpImages(strPath.c_str(), &images)) << c.pstrName;
        if (c.iResult) {
            ASSERT_EQ(c.nMaterials, images.size()) << c.pstrName;
            EXPECT_EQ(c.nBytes, images[0].bytes.size()) << c.pstrName;
        }
    }
}
