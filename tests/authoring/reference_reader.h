// Reference reader of model files for the tests: reads every field back with its own code (not
// the writer's), checks every count and length against the bytes that remain and every
// cross-reference, and keeps the reserved fields so tests can see they are zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tqRefVertex {
    float af[8];  // u, v, nx, ny, nz, x, y, z
};

struct tqRefSurface {
    uint16_t usFirst;
    uint16_t usCount;
    float fArea;
};

struct tqRefMesh {
    uint32_t uiNumber;
    uint32_t uiMaterial;
    uint32_t uiVertexLit;
    uint32_t uiReserved18;
    uint32_t uiReserved54;
    float vCenter[3], vHalf[3];
    float fRadius, fRadiusSq;
    uint16_t usSurfaceCountField;  // as stored, also for vertex-lit meshes
    std::vector<tqRefVertex> verts;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> edges;
    std::vector<tqRefSurface> surfaces;
};

struct tqRefElement {
    int32_t iNumber;
    float vMin[3], vMax[3], vCenter[3], vHalf[3], vDims[3];
    float fRadius, fRadiusSq;
    int32_t iSource;
    std::string strLabel;
    int32_t iType;
    int32_t aiObject[2];
    int32_t iLayer;
    int32_t iFloor;
    float fRotation;
    bool bReservedZero;  // bytes 4..19, 372..383, 388..399
    std::vector<tqRefMesh> meshes;
};

struct tqRefTexture {
    std::string strName;
    int32_t iWidth, iHeight;
    float fScaleU, fScaleV;
    int32_t iUseAlpha;
    bool bReservedZero;
    std::vector<unsigned char> image;
};

struct tqRefMaterial {
    int32_t iNumber;
    std::string strName;
    float afDiffuse[4], afSpecular[4], afAmbient[4], afEmission[4];
    float fTransparency, fShininess;
    int32_t iTexture;
    int32_t iIsTransparent;
    bool bReservedZero;
};

struct tqRefLayer {
    int32_t iIndex;
    int32_t iVisible;
    uint16_t usExtra;
    std::string strName;
};

struct tqRefModel {
    uint32_t uiVersion;
    bool bHeaderReservedZero;
    std::string strProject;
    float vCameraPos[3], vCameraTarget[3];
    float fSunElevation, fSunAzimuth;
    float afSunColor[4], afSkyColor[4];
    std::vector<tqRefTexture> textures;
    int32_t nTotalMeshes;
    std::vector<tqRefElement> elements;
    std::vector<tqRefMaterial> materials;
    std::vector<tqRefLayer> layers;
    size_t iBytesRead;
};

// Reads the whole model. Returns true, or false with the reason in *pstrError.
bool tqRef_Read(const std::vector<unsigned char>& bytes, tqRefModel* pOut, std::string* pstrError);

// Bytes an image of this name's kind occupies, from its own header (DDS: 128 + every level;
// TGA: 18 + pixels, run-length packets walked; BMP: data offset + pixels); -1 when unreadable.
long long tqRef_ImageSize(const std::string& strName, const unsigned char* p, size_t n);

// Totals over a read model.
struct tqRefCounts {
    int nElements, nMeshes, nVertexLit, nTriangles, nSurfaces, nEdges;
    double fTriangleArea;  // of lightmap-lit meshes
    double fSurfaceArea;
};
tqRefCounts tqRef_Count(const tqRefModel& model);

// A ray against the model's triangles: distance to the first hit of an element for which
// pfnAccept (null = all) is true, or fMax. *piElement gets the element hit (-1 for none).
typedef bool (*tqRefAccept)(const tqRefModel& model, int iElement, int iMesh);
float tqRef_CastRay(const tqRefModel& model, const float vOrigin[3], const float vDir[3], float fMax,
                    tqRefAccept pfnAccept, int* piElement);
