// The converter: the public models of every format, models made here (OBJ and glTF), packages,
// and the refusals that must name the file and write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "authoring/auth_image.h"
#include "authoring/convert.h"
#include "authoring/model_writer.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "tests/authoring/reference_reader.h"
#include "tests/support/test_support.h"

#include <stb/stb_image_write.h>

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
        // IFC++ cuts openings with a CSG library whose results depend on where the heap places
        // its records: a triangle near zero area may survive one run and not the next.
        int iSlack = 0;
    } cases[] = {
        {"ifc/IfcOpenHouse_IFC4.ifc", 14, 19, 1241, 218, 2, 0, true, 1},
        {"ifc/IfcOpenHouse2x3.ifc", 14, 19, 1241, 218, 2, 0, true, 1},
        {"ifc/tested_sample_project.ifc", 93, 219, 75088, 3445, 7, 0, true, 2, 2},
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
        EXPECT_NEAR(c.nTriangles, counts.nTriangles, c.iSlack) << c.pstrFile;
        EXPECT_NEAR(c.nSurfaces, counts.nSurfaces, c.iSlack) << c.pstrFile;
        EXPECT_EQ(c.nLayers, (int)out.model.layers.size()) << c.pstrFile;
        EXPECT_EQ(c.nTextures, (int)out.model.textures.size()) << c.pstrFile;
        EXPECT_EQ(c.bInside, out.stats.scene.bCameraInside != 0) << c.pstrFile;
        // The surfaces cover every lightmap-lit triangle, area for area.
        EXPECT_NEAR(counts.fTriangleArea, counts.fSurfaceArea, 1e-4 * counts.fTriangleArea + 1e-6) << c.pstrFile;
        std::set<int> floors;
        for (const tqRefElement& e : out.model.elements) floors.insert(e.iFloor);
        EXPECT_EQ(c.nFloors, (int)floors.size()) << c.pstrFile;
        // A camera was stored, at eye height above something.
        EXPECT_TRUE(out.model.vCameraPos[0] != 0 || out.model.vCameraPos[1] != 0 || out.model.vCameraPos[2] != 0);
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
    EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strNowhere.c_str(), &options, nullptr));
    // The input itself is never overwritten.
    tqLogCapture capture;
    EXPECT_EQ(0, tqConvert_File(strRoom.c_str(), strRoom.c_str(), &options, nullptr));
    EXPECT_TRUE(capture.Contains("is the input file"));
    EXPECT_EQ(RoomObj(1.0).size(), tqTest_ReadFile(strRoom).size());
}

