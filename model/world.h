// World record: the single owner of the loaded building. It holds the arrays read from the
// model file (textures, elements with their meshes, materials), the bounds of the building,
// and every structure derived from them after loading: element groups with their render arrays
// and batches, the box tree over the groups and the physics tree for walking.
//
// Entry points: tqWorld_Init / tqWorld_SetSteps / tqWorld_Shutdown around the program's run,
// tqWorld_LoadModel (which runs tqWorld_PostLoadProcess) and tqWorld_Free per model, the layer
// refresh, the per-frame clip distances and two small accessors.
// Limits: one model at a time; whatever reads model data checks bWorldLoaded first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers.h"
#include "model/light.h"
#include "model/model_file.h"

struct tqTexture;
struct tqImage;
struct tqTree;
struct tqVolume;
struct tqCamera;
struct tqElement;
struct tqElementGroup;

// Vertex as the model file stores it and as the renderer hands it to OpenGL unchanged:
// texture coordinates, unit normal, position.
struct tqVertex {
    float fU, fV;
    float vNormal[3];
    float vPos[3];
};
static_assert(sizeof(tqVertex) == TQ_MODEL_VERTEX_SIZE,
              "vertices are read and drawn straight from these arrays");

// A planar patch of a mesh: its part of the index list and its area in square metres.
struct tqMeshSurface {
    uint16_t usFirstIndex;
    uint16_t usNumIndices;
    float fArea;
};

struct tqMesh {
    int iMesh;  // global mesh number, 0-based in load order
    int aiReserved[2];
    tqVertex* pVerts;
    uint16_t* pusIndices;      // triangle list into pVerts
    uint16_t* pusEdgeIndices;  // line pairs into pVerts
    uint16_t nVerts, nIndices, nEdgeIndices;
    unsigned int hVboVerts, hVboIndices, hVboLight;  // buffer objects of the vertex light
    int iMaterial;                                   // index into pMaterials
    int bVertexLit;                                  // smooth: lit per vertex, no surfaces
    int bHasVertexLight;                             // its vertex light is present
    float vCenter[3], vHalf[3];
    float fRadius, fRadiusSq;
    int iReserved;
    tqElement* pElement;       // owner, set after loading
    tqMeshSurface* pSurfaces;  // null for vertex-lit meshes
    uint16_t nSurfaces;
    unsigned char* pucVertexLight;  // 4 bytes per vertex for vertex-lit meshes
    // The one block the loader reads pVerts, pusIndices, pusEdgeIndices and pSurfaces into (for
    // an element's first mesh, the end of the element's pMeshes block; for a carved element, a
    // part of its slab); null when each of them is a block of its own.
    unsigned char* pucArrays;
};

// Element types the viewer treats specially.
enum {
    TQ_TYPE_WALL = 1,
    TQ_TYPE_COLUMN = 2,
    TQ_TYPE_BEAM = 3,
    TQ_TYPE_WINDOW = 4,
    TQ_TYPE_DOOR = 5,
    TQ_TYPE_OBJECT = 6,
    TQ_TYPE_SLAB = 8,
    TQ_TYPE_ROOF = 9,
    TQ_TYPE_FREE_MESH = 10,
    TQ_TYPE_CURTAIN_FIRST = 37,
    TQ_TYPE_CURTAIN_LAST = 42,
};

struct tqElement {
    int iElement;  // number = index in file order
    tqMesh* pMeshes;
    int nMeshes;
    int nVerts;    // sum over the meshes
    int nIndices;  // sum over the meshes
    float vMin[3], vMax[3];
    float vCenter[3], vHalf[3];
    float vHalfDims[3];  // half length, height, thickness along the element's own axes
    float fRadius, fRadiusSq;
    int iSourceNumber;
    char szLabel[TQ_MODEL_LABEL_SIZE];
    int iType;
    int aiObjectData[2];
    int iLayer;  // index into the layer table
    int iFloor;
    int aiReserved[3];
    float fRotation;  // own axes about the vertical, radians
    int aiReserved2[2];
    int iGroupMark;  // working mark of the grouping
};

struct tqMaterial {
    int iMaterial;
    char szName[TQ_MODEL_MATERIAL_NAME_SIZE];
    float fDiffuse[4];
    float fSpecular[4];
    float fAmbient[4];
    float fEmission[4];
    float fTransparency;
    float fShininess;
    int iReserved;
    int iTexture;  // texture number, negative = untextured
    int iReserved2;
    int bIsTransparent;
    int nUses;  // meshes that use the material
};

// Outline vertex of the visibility pass: position and the group's number + 1.
struct tqVisVertex {
    float vPos[3];
    int iId;
};
struct tqOccluderVertex {
    float vPos[3];
    float fUnused;
};

// A batch of one render array: vertices and 16-bit indices drawn with one call, held either in
// two buffer objects or in two memory arrays. Batches built one after another share their
// buffer objects, each at its own offsets; its indices still count from its first vertex.
struct tqBatch {
    uint16_t nVerts;
    uint16_t nIndices;
    unsigned int hVboVerts;
    unsigned int hVboIndices;
    uint32_t uiVboVertOffset;   // bytes into hVboVerts where the batch's vertices start
    uint32_t uiVboIndexOffset;  // bytes into hVboIndices where its indices start
    tqVertex* pVerts;
    uint16_t* pusIndices;
    int bOwnsBuffers;  // frees hVboVerts and hVboIndices: the first batch of those that share them
};

// The meshes of one material inside one element group, and their batches.
struct tqRenderArray {
    int iMaterial;
    tqElementGroup* pElementGroup;
    tqPointerList* pMeshListBatch;  // meshes in group order; not owned
    tqPointerList* pBatchList;      // tqBatch records; owned
    tqSurfaceArray* pSurfaceArray2; // its surfaces and lightmaps; null without surfaces
    tqPointerList* pMeshListSmooth; // its smooth meshes; null without any
};

// A cluster of neighbouring elements. The first four fields are the item head the box tree
// reads (model/world.h and spatial/box_tree.h agree on it by static_assert).
struct tqElementGroup {
    float vCenter[3], vHalf[3];
    int iLastSeenFrame;
    tqElementGroup* pSelf;
    float fRadius, fRadiusSq;
    tqElement** ppElements;  // in joining order, null-terminated
    int nElements;
    int nMeshes;
    // Outline boxes and occluders of the visibility pass; counts are int because a group of
    // a few thousand elements outgrows 16 bits.
    int nVisVerts, nVisIndices, nVisIndicesPerBox;
    tqVisVertex* pVisVerts;
    uint16_t* pusVisIndices;
    unsigned int hVboVisVerts, hVboVisIndices;  // the indices are the world's shared buffer
    // Groups built one after another share their outline vertex buffer, each at its own offset;
    // the first of them frees it.
    uint32_t uiVisVertOffset;
    int bOwnsVisVerts;
    int nOccluderVerts;
    tqOccluderVertex* pOccluderVerts;
    int nOccluderIndices;
    uint16_t* pusOccluderIndices;
    int bHasHiddenElement;
    tqRenderArray* pRenderArrays;
    int nRenderArrays;
};

// A texture header of the model file's texture section.
struct tqTextureHeader {
    char szName[TQ_MODEL_TEXTURE_NAME_SIZE];
    int iWidth, iHeight;
    float fScaleU, fScaleV;
    int bUseAlpha;  // alpha-tested: the texture keeps its alpha channel
};

// The parts of a model that live in the folders above this one: the driver's copies of its
// textures and geometry (render/) and the spatial structures (spatial/). The model reads the
// file and prepares its arrays; these run at their places in the load and the post-load order,
// and tqWorld_Free hands back what they made. tqRender_InstallWorldSteps installs them all.
struct tqWorldSteps {
    // The driver's texture for a decoded image of the texture section, its record filled from
    // the header; null after logging why.
    tqTexture* (*pfnCreateTexture)(const tqTextureHeader* pHeader, const tqImage* pImage);
    // 1 for the stand-in handed out for a compressed image the driver cannot take; such
    // materials are drawn untextured.
    int (*pfnIsStandInTexture)(const tqTexture* pTexture);
    // Releases a texture of pfnCreateTexture; shared stand-ins are left alone.
    void (*pfnFreeTexture)(tqTexture* pTexture);
    // A buffer object of iBytes from pData (bElements: an index buffer), 0 when refused; null
    // when the driver has none, and the arrays stay in memory.
    unsigned int (*pfnCreateBuffer)(const char* pstrLabel, int bElements, int iBytes, const void* pData);
    void (*pfnFreeBuffer)(unsigned int hBuffer);  // 0 is ignored
    // A buffer object of iBytes made with no bytes and its store mapped for writing, the store in
    // *ppStore (null for 0 bytes, which need no finishing); 0 when refused or not mapped. Any
    // thread may write the store; the buffer is drawn from only after pfnFinishWrittenBuffer,
    // which returns 0 when the driver lost the bytes. Null, or a refusal, and the bytes are
    // staged for pfnCreateBuffer instead.
    unsigned int (*pfnCreateWrittenBuffer)(int bElements, int iBytes, void** ppStore);
    int (*pfnFinishWrittenBuffer)(unsigned int hBuffer, int bElements);
    // Post-load steps, in this order after the group geometry; the physics tree, which reads
    // only the meshes and the bounds, may be built on a worker beside the others. Return 1;
    // on 0 they have logged why.
    int (*pfnCreateVisibilityArrays)();
    int (*pfnCreateVisibilityOccluders)();
    int (*pfnCreateElementGroupBsp)();
    int (*pfnCreatePhysBsp)(int bBesideOthers);  // see tqWorld_CreatePhysBsp
    // Releases the trees, before the groups and meshes they point into.
    void (*pfnFreeTrees)();
};

struct tqWorldRecord {
    // Survive tqWorld_Free.
    int iWidth, iHeight;
    int bUseVbo;
    tqWorldSteps steps;
    int bHasSteps;
    // From the first load on, memory a model frees stays with the process for the next one: a
    // large model's arrays handed back at release came back as page faults at the next load.
    // Given back when a load fails, leaving no model, and at shutdown.
    int bKeepsFreedMemory;

    // Lighting settings, sizes, the sampler's textures and buffers, texts and callbacks.
    int iSamplerSizeLo, iSamplerSizeHi;  // 16, 64
    int iLightmapSize;                   // 512: side of a new lightmap
    tqTexture* pSamplerResultTexLo;
    tqTexture* pSamplerResultTexHi;
    tqTexture* pBlankLightmap;           // 1 x 1 white: the pages that have no light yet
    unsigned char* pSurfaceLightData;    // 512 x 512 x 3
    unsigned char* pSampleDataHi;
    unsigned char* pSampleDataLo;
    int bSamplerHi;                      // 1
    int iLightmapQuality;                // 0, 1, 2: 10, 20, 40 texels per unit; 1
    float fOcclusionRangeSetting;        // 2.0
    float fOcclusionRange;
    char szLightStatus[128];
    char szLightRamText[32];
    char szLightVramText[32];
    char szLightPath[512];               // where the light came from; empty: the own archive
    tqLightRedrawFunc pfnRedraw;
    tqLightAbortFunc pfnAbort;

    // Everything from bWorldLoaded on is cleared by tqWorld_Free.
    int bWorldLoaded;
    int iModelSource;  // 1 own archive, 2 another archive, 3 plain file
    char szModelSourcePath[512];
    int nTriangles;
    int nSolidTriangles;
    char szTriangles[128];
    float fSunColor[4], fSkyColor[4];
    tqElement* pElements;
    int nElements;
    // The first nCarvedElements elements have their mesh records and arrays carved out of the
    // nMeshSlabs blocks of ppucMeshSlabs, released with them; the rest own their blocks.
    int nCarvedElements;
    int nMeshSlabs;
    unsigned char** ppucMeshSlabs;
    tqMaterial* pMaterials;
    int nMaterials;
    tqTexture** ppTextures;
    int nTextures;
    int nMeshes;
    int nDoors;
    tqMesh** ppMeshes;  // every mesh in element order, then a null
    int* piMeshesVisible;
    float vWorldMin[3], vWorldMax[3], vWorldCenter[3], vWorldHalf[3];
    float fWorldRadius, fWorldRadiusSq;
    float vStructMin[3], vStructMax[3], vStructCenter[3], vStructHalf[3];
    float fStructRadius, fStructRadiusSq;
    tqElementGroup* pElementGroups;
    int nElementGroups;
    // When set, every group's element list, outline vertices and outline indices lie in
    // these blocks, group after group, and are freed with them rather than one by one.
    tqElement** ppGroupElements;
    // When set, every group's render arrays, their two lists each and their batch records lie
    // in this block, group after group, and the nodes of those lists in pGroupListNodes (from
    // the heap); freed with them rather than one by one.
    unsigned char* pucGroupArrays;
    tqPointerNode* pGroupListNodes;
    tqVisVertex* pGroupVisVerts;
    uint16_t* pusGroupVisIndices;
    int bAnyHiddenElement;
    tqTree* pElementGroupTree;
    void** ppElementGroupItemsFromTree;       // box-tree query results
    tqElementGroup** ppElementGroupsInRange;  // range query results
    int iVisFrame;
    // The outline index buffer every group's hVboVisIndices names: the outlines of all groups
    // share one index pattern, so the largest group's indices serve them all.
    unsigned int hVboVisSharedIndices;

    // Physics tree and walking collision.
    tqVolume* pBspVolume;
    tqPointerList* pBspVolumeList;
    int nPhysNodes, nPhysLeaves, nPhysSplits;
    int iPhysMaxSplits, iPhysMaxTris;
    float vPhysMinHalf[3];
    size_t iPhysRam, iPhysMaxRam, iPhysRamLimit;
    float vCollideHalf[3];
    unsigned int* puiCollideScratch;  // the indexed query's matches, one per triangle of the largest leaf
    unsigned int nCollideScratch;
    int nCollideVolumes;
    int nCollideTris;
    char szCollideStats[64];

    tqElement* pTrackedElement;
    tqElement* pSelectedElement;

    // Light state of this model (lighting/).
    int bLightInitialized;
    int bNewInit;
    int bSurfacesInitialized;            // stays set after a failed preparation
    tqLightmap* pCurrentLightmap;
    tqSurface** ppSurfaces;              // global order, then a null
    tqSurface** ppSurfacesInRange;
    int* piSurfacesVisible;
    int iNumSurfaces;
    int iCurrentSurface;
    int iLightRamBytes, iLightVramBytes;
};

extern tqWorldRecord* pWorld;

// Progress of a long operation: the fraction done (0..1) and up to two lines of text.
typedef void (*tqProgressFunc)(float fFraction, const char* pstrFirst, const char* pstrSecond);

// Creates the world record for the window size and the buffer-object choice. Returns 1; on 0
// it has logged why (also when called twice).
int tqWorld_Init(int iWidth, int iHeight, int bUseVbo);
// Releases a loaded model and the record; logs "Freeing world". Returns 1.
int tqWorld_Shutdown();
// Installs the steps of the folders above (copied into the record; null removes them). A load
// without them fails. Returns 1; 0 without a record.
int tqWorld_SetSteps(const tqWorldSteps* pSteps);

// Loads "Export.bin": from the own archive (no path), from another archive (path, bArchive 1)
// or from a plain model file (path, bArchive 0). A stream that does not open leaves the
// previous model loaded; once it opens, the previous model is released, whatever the outcome.
// Outputs are optional and written only when the whole load (post-load included) succeeds:
// pCamera is placed at the stored view and gets its floor and overview,
// pstrProjectName (256 bytes) gets the name, the two sun angles are written only when both are
// given. *piResult is 1 on entry and 2 for a version that is too old. Returns 1 with the model
// loaded; on 0 it has logged why, camera, name and sun are untouched, and no model is loaded
// (but the previous one, when the stream did not open).
int tqWorld_LoadModel(tqProgressFunc pfnProgress, const char* pstrPath, int bArchive, tqCamera* pCamera,
                      char* pstrProjectName, int* piSunElevation, int* piSunAzimuth, int bUseVbo,
                      int* piResult);
// Builds every derived structure of a freshly read model, in order, and sets the camera's
// floor and overview from the bounds (pCamera may be null). Called by the loader with its
// staged camera. Returns 1; on 0 it has logged why and the caller releases the model.
int tqWorld_PostLoadProcess(tqCamera* pCamera, int bUseVbo);
// Releases the loaded model and all derived structures; tolerates a partly read one. Every
// model field of the record is zero afterwards. The memory freed stays with the process for the
// next load (the viewer releases a model only to load another or to end). Returns 1.
int tqWorld_Free();

// 1 when a model is loaded.
int tqWorld_IsLoaded();
// Copies the model's source path into pstrOut (512 bytes) and returns the source kind
// (0 without a record).
int tqWorld_GetModelSource(char* pstrOut);
// The triangle count with thousands separators ("" without a record).
const char* tqWorld_GetTriangleText();

// Layer refresh: marks every group holding an element on a hidden layer and sets
// bAnyHiddenElement when any is marked. Nothing without a loaded model.
void tqWorld_UpdateLayerFlags();
// Layer refresh of the light: marks every lightmap holding a surface whose element lies on a
// hidden layer (and clears the others), so that the lit draw skips those surfaces. Nothing
// without a loaded model; lightmaps come with the light.
void tqWorld_UpdateLightmapLayerFlags();
// 1 when the element's layer is shown (an element whose layer is not in the table counts as
// hidden; loading refuses such elements).
int tqWorld_IsElementVisible(const tqElement* pElement);
// Element types left out of the solid triangles: windows, doors, curtain-wall parts.
int tqWorld_IsSolidType(int iType);

// Per-frame near and far distances of the camera from the building's bounds. Nothing
// without a loaded model.
void tqWorld_UpdateClipPlanes(tqCamera* pCamera);
