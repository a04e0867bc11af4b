// Mesh building: from one element's triangle soup to the meshes of the model file.
//
// Corners closer than the weld distance become one position. Triangles are then grouped into
// surfaces: connected runs (sharing an edge) of one material whose planes stay within a small
// angle and distance of the run's first triangle. A run whose borders are mostly soft (its
// neighbours turn by less than the crease angle) is part of a curved shape and becomes smooth,
// lit per vertex, with normals averaged across soft edges where the source gave none. Edge
// lines run along borders (an edge of one triangle) and creases. Meshes are filled surface by
// surface, one material each, and a new mesh starts before the vertex, index or edge limits
// would be passed; a surface too large for one lightmap is cut into runs that fit.
// Every search works through hash tables over positions and edges: the cost grows linearly with
// the triangles.
#pragma once

#include <cstddef>

#include "authoring/auth_model.h"

enum {
    TQ_SOUP_SHADE_AUTO = 0,    // decided from the shape
    TQ_SOUP_SHADE_FLAT = 1,    // always surfaces
    TQ_SOUP_SHADE_SMOOTH = 2,  // always lit per vertex
    TQ_SOUP_SHADE_MASK = 3,
    TQ_SOUP_HAS_NORMALS = 4,
    TQ_SOUP_HAS_UVS = 8,
};

// Triangles of one element, three corners each, in viewer axes.
struct tqAuthSoup {
    float* pfPositions;  // 9 per triangle
    float* pfNormals;    // 9 per triangle, meaningful with TQ_SOUP_HAS_NORMALS
    float* pfUVs;        // 6 per triangle, meaningful with TQ_SOUP_HAS_UVS
    int* piMaterials;
    unsigned char* pucFlags;
    int nTriangles;
    int nCapacity;
};

// Appends a triangle. pfNormals (9 floats) and pfUVs (6 floats) may be null. Returns 1; on 0 it
// has logged.
int tqAuthSoup_AddTriangle(tqAuthSoup* pSoup, const float* pfPositions, const float* pfNormals,
                           const float* pfUVs, int iMaterial, int iShade);
// Appends a convex planar polygon of n corners as a fan. Returns 1/0 as above.
int tqAuthSoup_AddPolygon(tqAuthSoup* pSoup, int n, const float* pfPositions, const float* pfUVs,
                          int iMaterial, int iShade);
void tqAuthSoup_Free(tqAuthSoup* pSoup);

struct tqMeshBuildOptions {
    float fWeldDistance;      // metres
    float fCoplanarDegrees;   // largest turn between a surface's triangles and its first
    float fPlaneDistance;     // metres a surface's corners may stand off its first plane
    float fCreaseDegrees;     // turns of at least this much are creases: edge lines, hard borders
    int nMaxMeshVerts;
    int nMaxMeshIndices;
    int nMaxSurfaceIndices;
};

// Weld 0.1 mm, coplanar within 1 degree and 2 mm, creases from 40 degrees; meshes of at most
// 54 000 vertices (what the viewer stages for one batch) and 65 535 indices; surfaces of at
// most 54 000 indices (a lightmap takes 60 000).
void tqMeshBuild_DefaultOptions(tqMeshBuildOptions* pOptions);

struct tqMeshBuildStats {
    int nTrianglesIn;
    int nDegenerate;  // dropped: collapsed corners or no area
    int nTriangles;   // written
    int nSurfaces;
    int nSmoothTriangles;
    int nEdges;
    int nDroppedEdges;  // beyond a mesh's edge limit
    int nMeshes;
};

// Builds the element's meshes from the soup (appended to pElement->pMeshes). A soup whose
// triangles are all degenerate yields no mesh. Returns 1; on 0 it has logged and the element's
// meshes are as they were. A large element (tens of thousands of triangles) is built in pieces
// on the worker pool (platform/threads.h) when it has workers; the output is the same for any
// number of threads.
int tqMeshBuild_Element(const tqAuthSoup* pSoup, const tqMeshBuildOptions* pOptions,
                        tqAuthElement* pElement, tqMeshBuildStats* pStats);

// Working memory kept from one element build to the next (zero-filled to start). A large
// element's arrays then land in pages already mapped instead of fresh ones the system must
// clear on every build. It grows to the largest element built with it; free it when done.
struct tqMeshBuildScratch {
    unsigned char* pucBlock;
    size_t iSize;
    void* pWeldSlots;
    size_t iWeldBytes;
};

// As tqMeshBuild_Element, with its working memory from pScratch (grown when too small). The
// output is the same as tqMeshBuild_Element's. On 0 pScratch stays usable.
int tqMeshBuild_ElementWith(const tqAuthSoup* pSoup, const tqMeshBuildOptions* pOptions,
                            tqMeshBuildScratch* pScratch, tqAuthElement* pElement, tqMeshBuildStats* pStats);
void tqMeshBuild_FreeScratch(tqMeshBuildScratch* pScratch);

// The element's own axes from its shape: the rotation about the vertical axis that the
// horizontal edges follow most (length-weighted), turned so that the length axis is the longer
// one, and the half extents along length, height and thickness. Returns 1; 0 for an empty soup.
int tqMeshBuild_OwnAxes(const tqAuthSoup* pSoup, float* pfRotation, float vHalfDims[3]);
