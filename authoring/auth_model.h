// The model as the authoring tools build it before it is written as "Export.bin": environment,
// textures (complete image files), elements with their meshes, materials and layers.
//
// Everything is held in viewer axes (y up, metres) except the environment's camera, which the
// file keeps in the model's own axes (z up): tqAuthModel_SetCamera converts. Element and mesh
// boxes are not stored here; the writer derives them from the vertices. The model owns every
// array it points to (memory-manager blocks); tqAuthModel_Free releases them all.
// Limits: the file's 16-bit counts (tqAuthModel_* refuse nothing; the writer checks).
#pragma once

#include <cstdint>

#include "model/model_file.h"

// Element types of the model file.
enum {
    TQ_ELEMENT_WALL = 1,
    TQ_ELEMENT_COLUMN = 2,
    TQ_ELEMENT_BEAM = 3,
    TQ_ELEMENT_WINDOW = 4,
    TQ_ELEMENT_DOOR = 5,
    TQ_ELEMENT_OBJECT = 6,
    TQ_ELEMENT_SLAB = 8,
    TQ_ELEMENT_ROOF = 9,
    TQ_ELEMENT_FREE_MESH = 10,
    TQ_ELEMENT_CURTAIN_WALL = 37,
    TQ_ELEMENT_CURTAIN_SEGMENT = 38,
    TQ_ELEMENT_CURTAIN_FRAME = 39,
    TQ_ELEMENT_CURTAIN_PANEL = 40,
    TQ_ELEMENT_CURTAIN_JUNCTION = 41,
    TQ_ELEMENT_CURTAIN_ACCESSORY = 42,
};

// One vertex in file order: texture coordinate, unit normal, position.
struct tqAuthVertex {
    float fU, fV;
    float fNx, fNy, fNz;
    float fX, fY, fZ;
};
static_assert(sizeof(tqAuthVertex) == TQ_MODEL_VERTEX_SIZE, "the writer puts a vertex as its floats");

// A planar run of a mesh's triangles: its indices are contiguous in the index list.
struct tqAuthSurface {
    uint16_t usFirstIndex;
    uint16_t usNumIndices;
    float fArea;  // square metres, the sum of its triangles' areas
};

struct tqAuthMesh {
    tqAuthVertex* pVerts;
    uint16_t* pusIndices;      // triangle list
    uint16_t* pusEdgeIndices;  // line pairs
    tqAuthSurface* pSurfaces;  // none for vertex-lit meshes
    int nVerts;
    int nIndices;
    int nEdgeIndices;
    int nSurfaces;
    int iMaterial;
    int bVertexLit;  // lit per vertex (a curved, smooth mesh) rather than by lightmaps
};

struct tqAuthElement {
    int iType;
    int iLayer;
    int iFloor;
    int iSourceNumber;      // unique together with the type
    int aiObjectValues[2];  // written for objects only
    float vHalfDims[3];     // half length, height and thickness along the element's own axes
    float fRotation;        // radians about the vertical axis; the length axis is (cos, 0, -sin)
    char szLabel[TQ_MODEL_LABEL_SIZE];
    tqAuthMesh* pMeshes;
    int nMeshes;
    int nMeshesCapacity;
};

struct tqAuthTexture {
    char szName[TQ_MODEL_TEXTURE_NAME_SIZE];  // its extension names the image kind
    int iWidth;
    int iHeight;
    float fScaleU;  // metres covered by one repeat of the picture, across and up
    float fScaleV;
    int bUseAlpha;  // alpha-tested cut-out
    unsigned char* pucImage;  // the complete image file
    int nImageBytes;
};

struct tqAuthMaterial {
    char szName[TQ_MODEL_MATERIAL_NAME_SIZE];
    float fDiffuse[4];  // alpha is written as 0
    float fSpecular[4];
    float fAmbient[4];
    float fEmission[4];
    float fTransparency;  // share of light passing through, 0 opaque .. 1 clear
    float fShininess;
    int iTexture;  // -1 untextured
    int bIsTransparent;
};

struct tqAuthLayer {
    char szName[TQ_MODEL_LAYER_NAME_SIZE];
};

struct tqAuthEnvironment {
    char szProjectName[TQ_MODEL_PROJECT_NAME_SIZE];
    float vCameraPos[3];     // model axes (z up); all zero leaves the viewer's camera alone
    float vCameraTarget[3];  // model axes
    float fSunElevation;     // degrees
    float fSunAzimuth;       // degrees, model convention (the viewer turns it by 90)
    float fSunColor[4];
    float fSkyColor[4];
};

struct tqAuthModel {
    tqAuthEnvironment env;
    tqAuthTexture* pTextures;
    int nTextures;
    int nTexturesCapacity;
    tqAuthElement* pElements;
    int nElements;
    int nElementsCapacity;
    tqAuthMaterial* pMaterials;
    int nMaterials;
    int nMaterialsCapacity;
    tqAuthLayer* pLayers;
    int nLayers;
    int nLayersCapacity;
};

// Clears the record and sets the environment defaults (sun 45 degrees high, white sun, pale
// blue sky, no camera).
void tqAuthModel_Init(tqAuthModel* pModel);
// Releases every array of the model and of its elements and meshes; the record is cleared.
void tqAuthModel_Free(tqAuthModel* pModel);

// Stores the start camera given in viewer axes (y up) as the file wants it (z up).
void tqAuthModel_SetCamera(tqAuthModel* pModel, const float vEye[3], const float vTarget[3]);

// Appends a texture whose image file is copied from pucImage. Returns its number, or -1 when
// it could not be stored (logged).
int tqAuthModel_AddTexture(tqAuthModel* pModel, const char* pstrName, int iWidth, int iHeight,
                           float fScaleU, float fScaleV, int bUseAlpha,
                           const unsigned char* pucImage, int nImageBytes);
// Appends a copy of *pMaterial. Returns its number, or -1 (logged).
int tqAuthModel_AddMaterial(tqAuthModel* pModel, const tqAuthMaterial* pMaterial);
// An opaque material of one colour (specular grey, ambient = diffuse), textured when
// iTexture >= 0. Fills *pOut.
void tqAuthModel_MakeMaterial(tqAuthMaterial* pOut, const char* pstrName, float fRed,
                              float fGreen, float fBlue, int iTexture);
// Appends a layer. Returns its number, or -1 (logged).
int tqAuthModel_AddLayer(tqAuthModel* pModel, const char* pstrName);
// Number of the layer called pstrName, appending it when there is none. -1 on failure.
int tqAuthModel_FindOrAddLayer(tqAuthModel* pModel, const char* pstrName);
// Appends an element without meshes; the caller fills its fields. Null on failure (logged).
// The pointer stays valid until the next element is added.
tqAuthElement* tqAuthModel_AddElement(tqAuthModel* pModel, int iType, int iLayer, int iFloor,
                                      const char* pstrLabel);
// Appends an empty mesh to the element. Null on failure (logged).
tqAuthMesh* tqAuthElement_AddMesh(tqAuthElement* pElement);

// Allocates a mesh's arrays for the given counts (zero-filled). Returns 1; on 0 it has logged.
int tqAuthMesh_Allocate(tqAuthMesh* pMesh, int nVerts, int nIndices, int nEdgeIndices,
                        int nSurfaces);
// As tqAuthMesh_Allocate, the arrays left as the heap hands them over, for a caller that
// writes every vertex, index, edge index and surface: clearing recycled memory first is a pass
// over the whole mesh for nothing.
int tqAuthMesh_AllocateUncleared(tqAuthMesh* pMesh, int nVerts, int nIndices, int nEdgeIndices,
                                 int nSurfaces);
// Releases a mesh's arrays.
void tqAuthMesh_Free(tqAuthMesh* pMesh);

// Totals over the model (for logs and tests).
struct tqAuthModelCounts {
    int nElements;
    int nMeshes;
    int nVertexLitMeshes;
    int nVerts;
    int nTriangles;
    int nSurfaces;
    int nEdges;
    double fTriangleArea;  // of meshes lit by lightmaps
    double fSurfaceArea;
};
void tqAuthModel_Count(const tqAuthModel* pModel, tqAuthModelCounts* pOut);
