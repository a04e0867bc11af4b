// Test fixture builder: model files ("Export.bin") made in memory, field by field, for the
// loader, grouping, collision and walking tests and the benchmarks. Every field the loader
// checks can be reached through the recorded offsets, so a test can corrupt exactly one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct tqFxVertex {
    float fU, fV;
    float vNormal[3];
    float vPos[3];
};

struct tqFxSurface {
    uint16_t usFirst, usCount;
    float fArea;
};

struct tqFxMesh {
    std::vector<tqFxVertex> verts;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> edges;
    std::vector<tqFxSurface> surfaces;
    uint32_t uiMaterial = 0;
    uint32_t uiVertexLit = 0;
    int iSurfaceCountOverride = -1;  // written instead of surfaces.size()
};

struct tqFxElement {
    int iType = 1;
    int iLayer = 0;
    int iFloor = 0;
    std::string strLabel = "Element";
    std::vector<tqFxMesh> meshes;
    bool bBoxOverride = false;  // else the box is that of the vertices
    float vMin[3] = {0, 0, 0}, vMax[3] = {0, 0, 0};
};

struct tqFxMaterial {
    std::string strName = "Material";
    int iTexture = -1;
    int bIsTransparent = 0;
    float fDiffuse[4] = {0.8f, 0.8f, 0.8f, 0.0f};
};

struct tqFxTexture {
    std::string strName;
    int iWidth = 0, iHeight = 0, bUseAlpha = 0;
    std::vector<unsigned char> image;  // a complete image file
};

struct tqFxLayer {
    std::string strName = "Layer";
    int bVisible = 1;
};

struct tqFxModel {
    uint32_t uiVersion = 226;
    std::string strProject = "Fixture";
    float vCameraPos[3] = {0, 0, 0};  // model axes, z up
    float vCameraTarget[3] = {0, 0, 0};
    float fSunElevation = 45.0f, fSunAzimuth = 30.0f;
    float fSunColor[4] = {1.0f, 0.9f, 0.8f, 1.0f};
    float fSkyColor[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    std::vector<tqFxTexture> textures;
    std::vector<tqFxElement> elements;
    std::vector<tqFxMaterial> materials{tqFxMaterial()};
    std::vector<tqFxLayer> layers{tqFxLayer()};
    int iTotalMeshOverride = -1;
    std::vector<unsigned char> trailer;  // bytes after the last layer record
};

// Named byte offsets of the written file: "elements.count", "meshes.total", "textures.count",
// "materials.count", "layers.count", tags as "tag.ENV" ..., and per item "element.<e>.layer",
// "element.<e>.box", "element.<e>.meshes", "mesh.<e>.<m>.header", ".verts", ".indices",
// ".edges", ".surfaces", "material.<i>.texture", "layer.<i>".
typedef std::map<std::string, size_t> tqFxOffsets;

// pVertexRanges (optional) receives the offset and size of every mesh's vertex block.
std::vector<unsigned char> tqFx_WriteModel(const tqFxModel& model, tqFxOffsets* pOffsets = nullptr,
                                           std::vector<std::pair<size_t, size_t>>* pVertexRanges = nullptr);

// A closed box mesh (24 vertices, 12 triangles, 12 edges, one surface per face) with outward
// normals, from vMin to vMax.
tqFxMesh tqFx_BoxMesh(const float* vMin, const float* vMax, uint32_t uiMaterial = 0);
// One quad (4 vertices, 2 triangles) with corners a, b, c, d counter-clockwise seen from the
// side its normal faces.
tqFxMesh tqFx_QuadMesh(const float* a, const float* b, const float* c, const float* d,
                       uint32_t uiMaterial = 0);
// One triangle whose every field differs (3 + 2 values of 16 bits before its one surface), for
// reading arrays back as written.
tqFxMesh tqFx_TriangleMesh();
// An element of the given type holding one box mesh.
tqFxElement tqFx_BoxElement(const float* vMin, const float* vMax, int iType = 1, int iLayer = 0,
                            uint32_t uiMaterial = 0);

// Overwrites a little-endian 32-bit value at an offset.
void tqFx_PutU32(std::vector<unsigned char>& bytes, size_t iOffset, uint32_t uiValue);
void tqFx_PutU16(std::vector<unsigned char>& bytes, size_t iOffset, uint16_t usValue);
void tqFx_PutF32(std::vector<unsigned char>& bytes, size_t iOffset, float fValue);
