// Stored light records: the surfaces of every render array with the lightmaps they are packed
// into, and the vertex light of smooth meshes. The lighting (lighting/) builds and fills them,
// the renderer draws from them, and tqWorld_Free releases them with the model (textures and
// buffer objects through the world's steps).
//
// Limits: one model at a time; a surface belongs to exactly one lightmap of its own render
// array, and a lightmap holds at most 60000 indices so that 16-bit indices suffice.
#pragma once

#include <cstdint>

struct tqMesh;
struct tqTexture;
struct tqPointerList;
struct tqLightmap;

// A flat run of one mesh's triangles with its block of texels in a lightmap.
struct tqSurface {
    uint16_t usFirstIndex;
    uint16_t usNumIndices;
    float fArea;
    int32_t iIndex;            // global index (position in pWorld->ppSurfaces)
    tqMesh* pMesh;
    float fPlane[4];           // N, d: N.p + d = 0
    float fPlaneU[4];          // U, d: U.p + d runs 0 .. fDistU across the surface
    float fPlaneV[4];          // V = U x N, likewise 0 .. fDistV
    float vOrigin[3];
    float fDistU, fDistV;
    uint16_t usLmWidth, usLmHeight;
    int32_t iLmX, iLmY;
    float fLmU0, fLmV0;
    float fLmUScale, fLmVScale;
    uint8_t bFullLight;        // not computed: full light
    uint8_t bLit;              // its light is in its lightmap
    uint8_t aucPad[2];
    tqLightmap* pLightmap;
    float vCentre[3];
    float vHalfSize[3];
};

// The surfaces of one render array and the lightmaps they were packed into.
struct tqSurfaceArray {
    int32_t iId;               // group index x 1500 + render-array index
    tqSurface* pSurfaces2;     // iNumSurfaces, by descending area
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
    uint32_t uiVboVertOffset;             // bytes into hVboVerts where the page's vertices start
    uint32_t uiVboIndexOffset;            // bytes into hVboIndices where its indices start
    tqLightmapVertex* pVerts;
    uint16_t* pusIndices;
    uint16_t usNumVerts, usNumIndices;
    uint8_t bHasHiddenSurfaces;           // some surface lies on a hidden layer
    uint8_t bHasLight;                    // texels other than the starting white were put in
    uint8_t bOwnsBuffers;                 // frees hVboVerts and hVboIndices (pages share them)
    // Its surfaces, in the order of their indices: the packing fills a page from a run of its
    // array's surfaces, so they lie next to each other there.
    tqSurface* pSurfaces;
    int32_t nSurfaces;
};

// Callbacks of a long light operation, set by the engine.
typedef void (*tqLightRedrawFunc)();
typedef int (*tqLightAbortFunc)();
