// Mesh building: surfaces as connected coplanar runs, smooth parts, edge lines, welding, own axes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "authoring/auth_model.h"
#include "authoring/mesh_build.h"
#include "authoring/sample_shapes.h"
#include "core/mem.h"
#include "platform/threads.h"
#include "tests/support/test_support.h"

namespace {

struct Built {
    tqAuthElement element;
    tqMeshBuildStats stats;
    int bOk;
};

Built Build(tqAuthSoup* pSoup) {
    Built b;
    memset(&b, 0, sizeof(b));
    tqMeshBuildOptions options;
    tqMeshBuild_DefaultOptions(&options);
    b.bOk = tqMeshBuild_Element(pSoup, &options, &b.element, &b.stats);
    tqAuthSoup_Free(pSoup);
    return b;
}

void Release(Built* pBuilt) {
    for (int m = 0; m < pBuilt->element.nMeshes; m++) tqAuthMesh_Free(&pBuilt->element.pMeshes[m]);
    if (pBuilt->element.pMeshes) tqMem_Free(pBuilt->element.pMeshes);
}

double SurfaceArea(const tqAuthElement& e) {
    double f = 0;
    for (int m = 0; m < e.nMeshes; m++) {
        for (int s = 0; s < e.pMeshes[m].nSurfaces; s++) f += e.pMeshes[m].pSurfaces[s].fArea;
    }
    return f;
}

void AddBox(tqAuthSoup* pSoup, float x0, float y0, float z0, float x1, float y1, float z1, int iMaterial) {
    const float vMin[3] = {x0, y0, z0}, vMax[3] = {x1, y1, z1};
    tqShapeMaterials materials = tqShape_OneMaterial(iMaterial, 1.0f);
    ASSERT_EQ(1, tqShape_AddBox(pSoup, vMin, vMax, &materials));
}

// A cylinder standing on y = 0 with its caps, shaded by the builder's own judgement.
void AddCylinder(tqAuthSoup* pSoup, int nSegments, float fRadius, float fHeight) {
    for (int i = 0; i < nSegments; i++) {
        float a0 = 6.2831853f * i / nSegments, a1 = 6.2831853f * (i + 1) / nSegments;
        float x0 = fRadius * cosf(a0), z0 = -fRadius * sinf(a0), x1 = fRadius * cosf(a1), z1 = -fRadius * sinf(a1);
        const float afSide[12] = {x0, 0, z0, x1, 0, z1, x1, fHeight, z1, x0, fHeight, z0};
        ASSERT_EQ(1, tqAuthSoup_AddPolygon(pSoup, 4, afSide, nullptr, 0, TQ_SOUP_SHADE_AUTO));
        const float afTop[9] = {0, fHeight, 0, x0, fHeight, z0, x1, fHeight, z1};
        const float afBottom[9] = {0, 0, 0, x1, 0, z1, x0, 0, z0};
        ASSERT_EQ(1, tqAuthSoup_AddTriangle(pSoup, afTop, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO));
        ASSERT_EQ(1, tqAuthSoup_AddTriangle(pSoup, afBottom, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO));
    }
}

}  // namespace

TEST(MeshBuild, BoxHasSixSurfacesAndTwelveEdges) {
    tqTestEnv env;
    tqAuthSoup soup = {};
    AddBox(&soup, 0, 0, 0, 2, 1, 3, 0);
    Built b = Build(&soup);
    ASSERT_EQ(1, b.bOk);
    ASSERT_EQ(1, b.element.nMeshes);
    const tqAuthMesh& mesh = b.element.pMeshes[0];
    EXPECT_EQ(0, mesh.bVertexLit);
    EXPECT_EQ(6, mesh.nSurfaces);
    EXPECT_EQ(24, mesh.nVerts);  // corners are shared within a face, not across faces
    EXPECT_EQ(36, mesh.nIndices);
    EXPECT_EQ(24, mesh.nEdgeIndices);  // the 12 box edges; no diagonals
    EXPECT_NEAR(2 * (2 * 1 + 2 * 3 + 1 * 3), SurfaceArea(b.element), 1e-5);
    // Each surface is one face: its vertices share the face's normal.
    for (int s = 0; s < mesh.nSurfaces; s++) {
        const tqAuthSurface& surface = mesh.pSurfaces[s];
        EXPECT_EQ(6, surface.usNumIndices);
        const tqAuthVertex& first = mesh.pVerts[mesh.pusIndices[surface.usFirstIndex]];
        for (int i = surface.usFirstIndex; i < surface.usFirstIndex + surface.usNumIndices; i++) {
            EXPECT_EQ(first.fNx, mesh.pVerts[mesh.pusIndices[i]].fNx);
            EXPECT_EQ(first.fNy, mesh.pVerts[mesh.pusIndices[i]].fNy);
        }
    }
    Release(&b);
}

TEST(MeshBuild, SurfacesAreConnectedRunsOfOnePlane) {
    tqTestEnv env;
    struct Case {
        const char* pstrName;
        void (*build)(tqAuthSoup*);
        int nSurfaces;
        int nMeshes;
        double fArea;
    } cases[] = {
        // Two quads in one plane that do not touch stay two surfaces.
        {"apart", [](tqAuthSoup* p) {
             const float a[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, b[12] = {3, 0, 0, 4, 0, 0, 4, 1, 0, 3, 1, 0};
             tqAuthSoup_AddPolygon(p, 4, a, nullptr, 0, 0);
             tqAuthSoup_AddPolygon(p, 4, b, nullptr, 0, 0);
         }, 2, 1, 2.0},
        // Corners a hundredth of a millimetre apart are welded, so the quads form one run.
        {"welded", [](tqAuthSoup* p) {
             const float a[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, b[12] = {1.00001f, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1.00001f, 0};
             tqAuthSoup_AddPolygon(p, 4, a, nullptr, 0, 0);
             tqAuthSoup_AddPolygon(p, 4, b, nullptr, 0, 0);
         }, 1, 1, 2.0},
        // The same touching quads in two materials: two meshes, one surface each.
        {"materials", [](tqAuthSoup* p) {
             const float a[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, b[12] = {1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
             tqAuthSoup_AddPolygon(p, 4, a, nullptr, 0, 0);
             tqAuthSoup_AddPolygon(p, 4, b, nullptr, 3, 0);
         }, 2, 2, 2.0},
        // A fold of 10 degrees splits the run although the edge is shared.
        {"fold", [](tqAuthSoup* p) {
             const float a[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
             const float fZ = -sinf(0.1745f), fX = 1 + cosf(0.1745f);
             const float b[12] = {1, 0, 0, fX, 0, fZ, fX, 1, fZ, 1, 1, 0};
             tqAuthSoup_AddPolygon(p, 4, a, nullptr, 0, TQ_SOUP_SHADE_FLAT);
             tqAuthSoup_AddPolygon(p, 4, b, nullptr, 0, TQ_SOUP_SHADE_FLAT);
         }, 2, 1, 2.0},
        // Collapsed and arealess triangles are dropped.
        {"degenerate", [](tqAuthSoup* p) {
             const float a[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, b[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1}, c[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
             tqAuthSoup_AddTriangle(p, a, nullptr, nullptr, 0, 0);
             tqAuthSoup_AddTriangle(p, b, nullptr, nullptr, 0, 0);
             tqAuthSoup_AddTriangle(p, c, nullptr, nullptr, 0, 0);
         }, 1, 1, 0.5},
    };
    for (const Case& c : cases) {
        tqAuthSoup soup = {};
        c.build(&soup);
        Built b = Build(&soup);
        ASSERT_EQ(1, b.bOk) << c.pstrName;
        EXPECT_EQ(c.nSurfaces, b.stats.nSurfaces) << c.pstrName;
        EXPECT_EQ(c.nMeshes, b.element.nMeshes) << c.pstrName;
        EXPECT_NEAR(c.fArea, SurfaceArea(b.element), 1e-4) << c.pstrName;
        Release(&b);
    }
}

TEST(MeshBuild, WallWithOpeningKeepsOneFaceSurface) {
    tqTestEnv env;
    // A 4 x 3 m wall with a 1 x 2 m door: the grid cells of each face share their corners.
    const float afA[4] = {0, 1.5f, 2.5f, 4}, afY[3] = {0, 2, 3};
    const unsigned char aucFilled[6] = {1, 0, 1, 1, 1, 1};
    tqGridShape grid = {0, 1, afA, 4, afY, 3, aucFilled, 0.0f, 0.2f};
    tqShapeMaterials materials = tqShape_OneMaterial(0, 1.0f);
    tqAuthSoup soup = {};
    ASSERT_EQ(1, tqShape_AddGrid(&soup, &grid, &materials));
    Built b = Build(&soup);
    ASSERT_EQ(1, b.bOk);
    // Two faces, the top, the bottom either side of the door, two ends, the door's head and jambs.
    EXPECT_EQ(2 + 1 + 2 + 2 + 3, b.stats.nSurfaces);
    const tqAuthMesh& mesh = b.element.pMeshes[0];
    int nFaces = 0;
    for (int s = 0; s < mesh.nSurfaces; s++) {
        if (fabsf(mesh.pSurfaces[s].fArea - 10.0f) < 1e-4f) nFaces++;
    }
    EXPECT_EQ(2, nFaces);  // 12 m² less the 2 m² door, each side
    Release(&b);
}

TEST(MeshBuild, CurvedPartsBecomeSmooth) {
    tqTestEnv env;
    // A sphere given without normals: found curved, lit per vertex, normals pointing outwards.
    tqAuthSoup soup = {};
    const float vCenter[3] = {1, 2, 3};
    ASSERT_EQ(1, tqShape_AddSphere(&soup, vCenter, 0.5f, 24, 12, 0));
    for (int t = 0; t < soup.nTriangles; t++) soup.pucFlags[t] = TQ_SOUP_SHADE_AUTO;
    Built b = Build(&soup);
    ASSERT_EQ(1, b.bOk);
    ASSERT_EQ(1, b.element.nMeshes);
    const tqAuthMesh& sphere = b.element.pMeshes[0];
    EXPECT_EQ(1, sphere.bVertexLit);
    EXPECT_EQ(0, sphere.nSurfaces);
    EXPECT_EQ(0, sphere.nEdgeIndices);  // closed and without creases
    for (int v = 0; v < sphere.nVerts; v++) {
        const tqAuthVertex& p = sphere.pVerts[v];
        float d[3] = {(p.fX - 1) / 0.5f, (p.fY - 2) / 0.5f, (p.fZ - 3) / 0.5f};
        EXPECT_GT(d[0] * p.fNx + d[1] * p.fNy + d[2] * p.fNz, 0.98f) << v;
    }
    Release(&b);

    // A cylinder of 24 segments: the mantle is smooth, the caps are flat surfaces, and the rims
    // are edge lines.
    soup = {};
    AddCylinder(&soup, 24, 0.3f, 2.0f);
    b = Build(&soup);
    ASSERT_EQ(1, b.bOk);
    EXPECT_EQ(48, b.stats.nSmoothTriangles);
    EXPECT_EQ(2, b.stats.nSurfaces);
    EXPECT_EQ(48, b.stats.nEdges);
    EXPECT_NEAR(2 * 24 * 0.5 * 0.3 * 0.3 * sin(6.2831853 / 24), SurfaceArea(b.element), 1e-4);
    Release(&b);

    // Six segments turn by 60 degrees: creases, so every side stays a flat surface.
    soup = {};
    AddCylinder(&soup, 6, 0.3f, 2.0f);
    b = Build(&soup);
    EXPECT_EQ(0, b.stats.nSmoothTriangles);
    EXPECT_EQ(8, b.stats.nSurfaces);
    Release(&b);
}

TEST(MeshBuild, OwnAxesFollowTheShape) {
    tqTestEnv env;
    struct Case {
        float fDegrees;
        float fLength, fThickness;
    } cases[] = {{0, 4, 0.2f}, {30, 4, 0.2f}, {90, 4, 0.3f}, {135, 6, 1}, {-20, 2, 1.5f}};
    for (const Case& c : cases) {
        tqAuthSoup soup = {};
        float r = c.fDegrees * 3.14159265f / 180.0f;
        float ax = cosf(r), az = -sinf(r), tx = sinf(r), tz = cosf(r);
        float afC[4][2] = {{0, 0}, {c.fLength, 0}, {c.fLength, c.fThickness}, {0, c.fThickness}};
        for (int k = 0; k < 4; k++) {
            int l = (k + 1) % 4;
            float x0 = afC[k][0] * ax + afC[k][1] * tx, z0 = afC[k][0] * az + afC[k][1] * tz;
            float x1 = afC[l][0] * ax + afC[l][1] * tx, z1 = afC[l][0] * az + afC[l][1] * tz;
            const float afSide[12] = {x0, 0, z0, x1, 0, z1, x1, 3, z1, x0, 3, z0};
            tqAuthSoup_AddPolygon(&soup, 4, afSide, nullptr, 0, 0);
        }
        float fRotation, vHalf[3];
        ASSERT_EQ(1, tqMeshBuild_OwnAxes(&soup, &fRotation, vHalf));
        float fExpected = fmodf(c.fDegrees + 360.0f, 180.0f) * 3.14159265f / 180.0f;
        EXPECT_NEAR(fExpected, fRotation, 2e-3) << c.fDegrees;
        EXPECT_NEAR(c.fLength / 2, vHalf[0], 1e-3) << c.fDegrees;
        EXPECT_NEAR(1.5f, vHalf[1], 1e-5) << c.fDegrees;
        EXPECT_NEAR(c.fThickness / 2, vHalf[2], 1e-3) << c.fDegrees;
        tqAuthSoup_Free(&soup);
    }
}

namespace {

// Everything the builder hands back, bit for bit, as one number.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ ((const unsigned char*)p)[i]) * 1099511628211ull;
    }
    void Int(int i) { Add(&i, sizeof(i)); }
};

uint64_t DigestOf(const tqAuthElement& e, const tqMeshBuildStats& s) {
    Digest d;
    const int aiStats[] = {s.nTrianglesIn, s.nDegenerate, s.nTriangles, s.nSurfaces,
                           s.nSmoothTriangles, s.nEdges, s.nDroppedEdges, s.nMeshes};
    d.Add(aiStats, sizeof(aiStats));
    for (int m = 0; m < e.nMeshes; m++) {
        const tqAuthMesh& mesh = e.pMeshes[m];
        const int aiCounts[] = {mesh.nVerts, mesh.nIndices, mesh.nEdgeIndices, mesh.nSurfaces, mesh.iMaterial,
                                mesh.bVertexLit};
        d.Add(aiCounts, sizeof(aiCounts));
        d.Add(mesh.pVerts, sizeof(tqAuthVertex) * (size_t)mesh.nVerts);
        d.Add(mesh.pusIndices, 2 * (size_t)mesh.nIndices);
        if (mesh.nEdgeIndices) d.Add(mesh.pusEdgeIndices, 2 * (size_t)mesh.nEdgeIndices);
        for (int i = 0; i < mesh.nSurfaces; i++) {
            d.Int(mesh.pSurfaces[i].usFirstIndex);
            d.Int(mesh.pSurfaces[i].usNumIndices);
            d.Add(&mesh.pSurfaces[i].fArea, sizeof(float));
        }
    }
    return d.h;
}

// Rows of boxes in four materials on a tessellated floor, as the conversion benchmark has.
void AddBoxesAndFloor(tqAuthSoup* pSoup, int n) {
    int nBoxes = n / 24;
    int nSide = (int)ceil(sqrt((double)nBoxes));
    for (int b = 0; b < nBoxes; b++) {
        float x = (float)(b % nSide) * 1.5f, z = (float)(b / nSide) * 1.5f;
        AddBox(pSoup, x, 0.0f, z, x + 1.0f, 0.5f + 0.01f * (b % 7), z + 0.4f, b % 4);
    }
    int nCells = (n - pSoup->nTriangles) / 2;
    int nGrid = (int)ceil(sqrt((double)(nCells > 1 ? nCells : 1)));
    float fCell = nSide * 1.5f / nGrid;
    for (int c = 0; c < nCells; c++) {
        float x = (float)(c % nGrid) * fCell, z = (float)(c / nGrid) * fCell;
        const float afQuad[12] = {x, 0, z, x, 0, z + fCell, x + fCell, 0, z + fCell, x + fCell, 0, z};
        tqAuthSoup_AddPolygon(pSoup, 4, afQuad, nullptr, 4, TQ_SOUP_SHADE_AUTO);
    }
}

// Curved parts: cylinders whose caps are fans around one centre, a sphere with its own
// normals, and a cone flat-shaded by force.
void AddCurved(tqAuthSoup* pSoup) {
    AddCylinder(pSoup, 8, 0.5f, 1.0f);
    AddCylinder(pSoup, 24, 1.5f, 2.0f);
    AddCylinder(pSoup, 300, 3.0f, 0.5f);
    const float vCenter[3] = {8.0f, 1.0f, 0.0f};
    tqShape_AddSphere(pSoup, vCenter, 1.0f, 32, 16, 2);
    for (int i = 0; i < 64; i++) {
        float a0 = 6.2831853f * i / 64, a1 = 6.2831853f * (i + 1) / 64;
        const float af[9] = {12.0f, 2.0f, 0.0f, 12.0f + cosf(a0), 0.0f, sinf(a0), 12.0f + cosf(a1), 0.0f, sinf(a1)};
        tqAuthSoup_AddTriangle(pSoup, af, nullptr, nullptr, 3, i % 2 ? TQ_SOUP_SHADE_FLAT : TQ_SOUP_SHADE_SMOOTH);
    }
}

// What importers hand over: corners a little apart within the weld distance, twice the same
// triangle, collapsed and arealess triangles, three triangles on one edge, given coordinates
// and normals, corners that are not numbers.
void AddRough(tqAuthSoup* pSoup) {
    for (int i = 0; i < 40; i++) {
        float j = (i % 3) * 2e-5f, x = (float)i;
        const float afA[9] = {x, 0, 0, x + 1, 0, 0, x + 1 + j, 1, 0};
        const float afB[9] = {x, 0, 0, x + 1 + j, 1, 0, x - j, 1, 0};
        const float afUV[6] = {0, 0, 1, 0, 1, 1};
        const float afN[9] = {0, 0, 1, 0, 0, 1, 0.0f, 0.1f, 1};
        tqAuthSoup_AddTriangle(pSoup, afA, i % 4 == 0 ? afN : nullptr, i % 2 ? afUV : nullptr, i % 3,
                               i % 4 == 0 ? TQ_SOUP_SHADE_SMOOTH : TQ_SOUP_SHADE_AUTO);
        tqAuthSoup_AddTriangle(pSoup, afB, nullptr, nullptr, i % 3, TQ_SOUP_SHADE_AUTO);
        if (i % 5 == 0) tqAuthSoup_AddTriangle(pSoup, afB, nullptr, nullptr, i % 3, TQ_SOUP_SHADE_AUTO);
        const float afFin[9] = {x, 0, 0, x + 1, 0, 0, x + 0.5f, 0, 1};
        if (i % 7 == 0) tqAuthSoup_AddTriangle(pSoup, afFin, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO);
        const float afFlat[9] = {x, 5, 0, x + 1, 5, 0, x + 2, 5, 0};
        const float afPoint[9] = {x, 6, 0, x, 6, 0, x + 1, 6, 1};
        const float afNan[9] = {NAN, 0, 0, 1, 0, 0, 1, 1, 0};
        tqAuthSoup_AddTriangle(pSoup, afFlat, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO);
        tqAuthSoup_AddTriangle(pSoup, afPoint, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO);
        if (i % 9 == 0) tqAuthSoup_AddTriangle(pSoup, afNan, nullptr, nullptr, 0, TQ_SOUP_SHADE_AUTO);
    }
}

}  // namespace

// The builder's whole output on shapes of every kind, against numbers recorded from the first
// builder: a faster search must find the same positions, edges, surfaces, vertices and edge
// lines in the same order.
TEST(MeshBuild, OutputStaysAsRecorded) {
    tqTestEnv env;
    struct Row {
        const char* pstrName;
        void (*pfnFill)(tqAuthSoup*);
        int nMaxVerts, nMaxIndices, nMaxSurfaceIndices;  // 0: the defaults
        uint64_t uiDigest;
    } rows[] = {
        {"boxes and floor", [](tqAuthSoup* p) { AddBoxesAndFloor(p, 6000); }, 0, 0, 0, 0x10615b968ea6887aull},
        {"curved", &AddCurved, 0, 0, 0, 0xb94de68feab5e37aull},
        {"rough", &AddRough, 0, 0, 0, 0xc678abbdde58e1f6ull},
        {"small meshes", [](tqAuthSoup* p) { AddBoxesAndFloor(p, 3000); AddCurved(p); }, 300, 600, 90, 0x12f1ca4ebed2fa5aull},
        // Enough corners for a weld table larger than the caches, which is probed differently,
        // and for the pieces a large element is built in when there are workers.
        {"large", [](tqAuthSoup* p) { AddBoxesAndFloor(p, 140000); AddRough(p); AddCurved(p); }, 0, 0, 0, 0x30747bc31793c2ecull},
    };
    // Each shape alone, then all of them through one kept working block, the large one first:
    // what a larger element left in it must not reach a smaller one's output. On the calling
    // thread alone and with workers, which fill a large element's meshes.
    struct ThreadCount {
        ~ThreadCount() { tqThreads_SetCount(0); }
    } restore;
    for (int nThreads : {1, 8}) {
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        tqMeshBuildScratch scratch;
        memset(&scratch, 0, sizeof(scratch));
        const int nRows = (int)(sizeof(rows) / sizeof(rows[0]));
        for (int i = 0; i < 2 * nRows; i++) {
            const Row& row = i < nRows ? rows[i] : rows[2 * nRows - 1 - i];
            const char* pstrHow = i < nRows ? "alone" : "kept block";
            tqAuthSoup soup;
            memset(&soup, 0, sizeof(soup));
            row.pfnFill(&soup);
            tqMeshBuildOptions options;
            tqMeshBuild_DefaultOptions(&options);
            if (row.nMaxVerts) {
                options.nMaxMeshVerts = row.nMaxVerts;
                options.nMaxMeshIndices = row.nMaxIndices;
                options.nMaxSurfaceIndices = row.nMaxSurfaceIndices;
            }
            Built b;
            memset(&b, 0, sizeof(b));
            b.bOk = i < nRows ? tqMeshBuild_Element(&soup, &options, &b.element, &b.stats)
                              : tqMeshBuild_ElementWith(&soup, &options, &scratch, &b.element, &b.stats);
            tqAuthSoup_Free(&soup);
            ASSERT_EQ(1, b.bOk) << row.pstrName << ", " << pstrHow << ", threads " << nThreads;
            EXPECT_GT(b.stats.nSurfaces + b.stats.nSmoothTriangles, 0) << row.pstrName;
            EXPECT_EQ(row.uiDigest, DigestOf(b.element, b.stats)) << row.pstrName << ", " << pstrHow << ", threads " << nThreads;
            // The spare vertex slot stays clear.
            const tqAuthVertex zero = {};
            for (int m = 0; m < b.element.nMeshes; m++) {
                const tqAuthMesh& mesh = b.element.pMeshes[m];
                EXPECT_EQ(0, memcmp(&mesh.pVerts[mesh.nVerts], &zero, sizeof(zero))) << row.pstrName << ", mesh " << m;
            }
            Release(&b);
        }
        tqMeshBuild_FreeScratch(&scratch);
    }
}

// A refused block anywhere in the build leaves the element's earlier meshes as they were and
// nothing of its own behind.
TEST(MeshBuild, RefusedBlocksLeaveTheElementAsItWas) {
    tqTestEnv env;
    for (const char* pstrLabel : {"pWork->pucArena", "pWeldTable", "pfCornerData", "pWork->pMeshes", "pMesh->pVerts",
                                  "pMesh->pusEdgeIndices", "piPieceMesh"}) {
        tqAuthSoup first;
        memset(&first, 0, sizeof(first));
        AddBox(&first, 0, 0, 0, 1, 1, 1, 0);
        Built b = Build(&first);
        ASSERT_EQ(1, b.bOk);
        int nMeshes = b.element.nMeshes, nBlocks = tqMem_CountTracked();
        tqAuthSoup soup;
        memset(&soup, 0, sizeof(soup));
        AddBoxesAndFloor(&soup, 3000);
        AddCurved(&soup);
        tqMeshBuildOptions options;
        tqMeshBuild_DefaultOptions(&options);
        options.nMaxMeshVerts = 300;
        options.nMaxMeshIndices = 600;
        options.nMaxSurfaceIndices = 90;
        tqMem_FailNextAllocation(pstrLabel);
        EXPECT_EQ(0, tqMeshBuild_Element(&soup, &options, &b.element, nullptr)) << pstrLabel;
        tqMem_FailNextAllocation(nullptr);
        tqAuthSoup_Free(&soup);
        EXPECT_EQ(nMeshes, b.element.nMeshes) << pstrLabel;
        EXPECT_EQ(nBlocks, tqMem_CountTracked()) << pstrLabel;
        Release(&b);
    }
}
