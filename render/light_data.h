// Stored light as the world renderer draws it: surface arrays with their lightmaps per render
// array, and the smooth (vertex-lit) meshes with their per-vertex light. The lighting builds
// and owns these records; it hands them to the renderer per render array with
// tqRender_SetRenderArrayLight and says when the whole model's light is ready.
//
// Limits: one model at a time; the attachments are forgotten when a model is loaded
// (tqRender_ResetRendererState) and ignored for any model other than the one they were made for.
#pragma once

#include <cstdint>

struct tqMesh;
struct tqTexture;
struct tqPointerList;
struct tqRenderArray;
struct tqLightmap;

// A flat run of one mesh's triangles with its block of texels in a lightmap.
struct tqSurface {
    uint16_t usFirstIndex;
    uint16_t usNumIndices;
    float fArea;
    int32_t iIndex;            // global index (position in the surface list)
    tqMesh* pMesh;
    float fPlane[4];
    float fPlaneU[4];
    float fPlaneV[4];
    float vOrigin[3];
    float fDistU, fDistV;
    uint16_t usLmWidth, usLmHeight;
    int32_t iLmX, iLmY;
    float fLmU0, fLmV0;
    float fLmUScale, fLmVScale;
    uint8_t bFullLight;
    uint8_t bLit;
    uint8_t aucPad[2];
    tqLightmap* pLightmap;
    float vCentre[3];
    float vHalfSize[3];
};

// The surfaces of one render array and the lightmaps they were packed into.
struct tqSurfaceArray {
    int32_t iId;               // group index x 1500 + render-array index
    tqSurface* pSurfaces2;
    int32_t iNumSurfaces;
    int32_t iNumIndices;
    tqPointerList* pLightmapList;
};

// Vertex of a lightmap's own buffers, 32 bytes.
struct tqLightmapVertex {
    float vPos[3];
    float fU, fV;              // material texture coordinate
    float fLmU, fLmV;          // lightmap coordinate
    signed char acNormal[3];   // x 127, truncated
    unsigned char ucPad;
};
static_assert(sizeof(tqLightmapVertex) == 32, "lightmap vertices are drawn straight from these arrays");

struct tqLightmap {
    int32_t iListIndex;
    int32_t iWidth, iHeight;
    int32_t iCursorX, iRowY, iLastWidth, iRowHeight, iRowSpace, iSpaceLeft;
    tqTexture* pTexture;
    unsigned int hVboVerts, hVboIndices;  // 0 when the memory arrays are used
    tqLightmapVertex* pVerts;
    uint16_t* pusIndices;
    uint16_t usNumVerts, usNumIndices;
    uint8_t bHasHiddenSurfaces;           // some surface lies on a hidden layer
    uint8_t bHasLight;
    tqPointerList* pSurfaceList;          // tqSurface, in the order of their indices
};

// Attaches the lighting's records to a render array of the loaded model (either may be null).
// Returns 1; 0 after logging when the array does not belong to the loaded model.
int tqRender_SetRenderArrayLight(const tqRenderArray* pArray, tqSurfaceArray* pSurfaceArray2,
                                tqPointerList* pMeshListSmooth);
tqSurfaceArray* tqRender_GetSurfaceArray(const tqRenderArray* pArray);
tqPointerList* tqRender_GetSmoothMeshes(const tqRenderArray* pArray);
// The model's light is ready to be drawn (mode 0), or no longer.
void tqRender_SetLightInitialized(int bInitialized);
int tqRender_IsLightInitialized();
// A new model: the bound programs, the sun's last sighting and the light attachments are
// forgotten. The engine calls it after every model load.
void tqRender_ResetRendererState();
