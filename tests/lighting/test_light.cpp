// Stored light on the real driver: the preparation on the sample building (packing over all
// pages, sizes by quality, open surfaces at full light, the byte counts), the five files
// saved and read back byte for byte from the Temp folder, the own archive and another one,
// a table of hostile light files, and a frame whose hand-made light shows where it was put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/sample_building.h"
#include "core/containers.h"
#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/threads.h"
#include "render/gl.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/world_draw.h"
#include "render/world_render.h"
#include "resources/geometry.h"
#include "resources/string_table.h"
#include "tests/render/draw_params.h"
#include "tests/render/render_fixture.h"

namespace {

// Tests index saved files by position here: 0 holds the settings, 1 the order, 2 the frames, 3 the
// lightmaps with the surfaces' lit flags, and 4 the vertex light. Changing the order would
// silently swap what they corrupt and compare.
const char* const kFiles[5] = {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"};

// Collects the pages by walking groups, then render arrays, then each array's linked list. Loading
// the same model and preparing it again gives the same walk, so a position in this vector can be
// compared before and after a reload.
std::vector<tqLightmap*> Lightmaps() {
    std::vector<tqLightmap*> out;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) out.push_back((tqLightmap*)p->pItem);
        }
    }
    return out;
}

// The mesh table ends with a null pointer, and the table itself may be null. Only vertex-lit
// meshes are returned, in table order, so the tests can match them by position after a reload.
std::vector<tqMesh*> SmoothMeshes() {
    std::vector<tqMesh*> out;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        if ((*pp)->bVertexLit) out.push_back(*pp);
    }
    return out;
}

// A texel is one byte, so the buffer is width times height. The texels are read back from what the
// page shows, which also works for a page that has no texture of its own yet.
std::vector<unsigned char> Texels(const tqLightmap* m) {
    std::vector<unsigned char> out((size_t)m->iWidth * m->iHeight);
    EXPECT_EQ(1, tqWorld_ReadLightmapTexels(m, out.data()));
    return out;
}

// Light put in by hand: every other lightmap a pattern, every third surface lit, every smooth
// mesh a colour ramp with its flag on every other mesh.
void HandMadeLight() {
    std::vector<tqLightmap*> maps = Lightmaps();
    for (size_t i = 0; i < maps.size(); i += 2) {
        tqLightmap* m = maps[i];
        std::vector<unsigned char> t((size_t)m->iWidth * m->iHeight);
        // The pattern depends on both texel and page, so a shifted row or two exchanged pages
        // would be noticed. On page 2, texel 5 gets 5 * 7 + 2 * 13 = 61, and values past 255 wrap.
        for (size_t k = 0; k < t.size(); k++) t[k] = (unsigned char)(k * 7 + i * 13);
        ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m), m->iWidth, m->iHeight, t.data()));
        // The flag is what makes a save write the page's texels. A page without it leaves only its
        // short record in LightS.bin and comes back white.
        m->bHasLight = 1;
    }
    for (int i = 0; i < pWorld->iNumSurfaces; i += 3) pWorld->ppSurfaces[i]->bLit = 1;
    int n = 0;
    for (tqMesh* m : SmoothMeshes()) {
        // The ramp goes into every smooth mesh, flagged or not, because the bytes are saved either
        // way. The start value n differs from mesh to mesh, so exchanged meshes would show.
        for (int v = 0; v < 4 * m->nVerts; v++) m->pucVertexLight[v] = (unsigned char)(v * 3 + n);
        m->bHasVertexLight = n++ % 2 == 0;
    }
}

tqWorldDrawParams LitParams(const tqCamera* c) {
    tqWorldDrawParams p = tqTest_NoLightsParams(c);
    p.iModeType = TQ_MODE_LIT;
    return p;
}

// The expected block size, worked out apart from the code under test: the largest power of two not
// above density times extent, held between 1 and 512. An extent of 0.3 at density 20 gives 6
// texels and so 4; an extent of 35 gives 700 and stops at 512.
int Quality(float fDist, int iDensity) {
    int w = (int)(iDensity * fDist), s = 1;
    while (s * 2 <= w && s * 2 <= 512) s *= 2;
    return s;
}

class LightTest : public WorldRenderTest {
  protected:
    // Writes the sample building on the first call in this test folder and loads that file on
    // later ones. Light can be prepared only once for a loaded model, so tests call this again
    // whenever they need a fresh preparation.
    int LoadSample() {
        std::string strPath = m_pEnv->Dir().File("Sample.bin");
        if (!tqFile_Ok(strPath)) {
            // An EXPECT is used because the ASSERT macros return without a value and so cannot
            // stand in a function that returns an int.
            EXPECT_EQ(1, tqSample_WriteBuilding(strPath.c_str())) << m_pLog->All();
        }
        int iResult =
            tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &m_cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(), nullptr);
        // The load result is kept until the renderer state has been reset, so the reset happens
        // after a failed load as well.
        tqRender_ResetRendererState();
        return iResult;
    }
    static bool tqFile_Ok(const std::string& strPath) { return !tqTest_ReadFile(strPath).empty(); }
    std::string Temp(const char* pstrName) const { return m_pEnv->Dir().Path() + "Temp/" + pstrName; }
    std::vector<tqTestResource> TempFiles() const {
        std::vector<tqTestResource> out;
        // The files come in the order of kFiles, each under its resource name, so the list can go
        // straight into an archive or be indexed by file number.
        for (const char* f : kFiles) out.push_back({f, tqTest_ReadFile(Temp(f))});
        return out;
    }
    // Another viewer file whose archive holds the given resources.
    std::string OtherArchive(const std::vector<tqTestResource>& resources) {
        // The name is the same each time, so a new call replaces the archive of the call before. A
        // test that needs two archives at once would have to name them apart.
        std::string strPath = m_pEnv->Dir().File("Other.tqp");
        EXPECT_TRUE(tqTest_WriteFile(strPath, tqTest_BuildArchive({'E', 'L', 'F'}, resources)));
        return strPath;
    }
};

}  // namespace

TEST_F(LightTest, TheSampleBuildingIsPackedIntoPagesWithoutOverlap) {
    ASSERT_EQ(1, LoadSample());
    // A first argument of 1 computes the preparation and writes its files to the Temp folder; 0
    // reads it from an archive instead, the viewer's own one when the path is null.
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    EXPECT_EQ(1, tqWorld_IsLightInitialized());
    EXPECT_GT(pWorld->iNumSurfaces, 20);
    EXPECT_TRUE(m_pLog->Contains("Total number of surfaces = ")) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Contains("Number of bytes in RAM = "));
    EXPECT_TRUE(m_pLog->Contains("Number of bytes in VRAM = "));
    EXPECT_GT(pWorld->iLightRamBytes, 0);
    EXPECT_GT(pWorld->iLightVramBytes, 0);
    EXPECT_STRNE("", tqWorld_GetLightVramText());

    int nFull = 0, nPlaced = 0, iRoofSurface = -1;
    float fRoofY = -1e9f;
    for (tqLightmap* m : Lightmaps()) {
        SCOPED_TRACE(testing::Message() << "lightmap " << m->iListIndex);
        EXPECT_EQ(nullptr, m->pTexture) << "no texture of its own until light";
        EXPECT_EQ(512, m->iWidth);
        EXPECT_TRUE(m->iHeight == 512 || m->iHeight == 256 || m->iHeight == 128 || m->iHeight == 64 ||
                    m->iHeight == 32 || m->iHeight == 16 || m->iHeight == 8 || m->iHeight == 4 || m->iHeight == 2 ||
                    m->iHeight == 1);
        // A page's index count is 16 bits wide and is held to 60000. A surface that alone needs
        // more cannot be placed at all, which a later test uses.
        EXPECT_LE(m->usNumIndices, 60000);
        std::vector<unsigned char> t = Texels(m);
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](unsigned char c) { return c == 255; })) << "white until light";
        std::vector<const tqSurface*> placed;
        int iIndices = 0;
        for (int k = 0; k < m->nSurfaces; k++) {
            const tqSurface* s = &m->pSurfaces[k];
            EXPECT_EQ(m, s->pLightmap);
            EXPECT_GE(s->iLmX, 0);
            EXPECT_GE(s->iLmY, 0);
            EXPECT_LE(s->iLmX + s->usLmWidth, m->iWidth);
            EXPECT_LE(s->iLmY + s->usLmHeight, m->iHeight);
            // Each block is compared with every block placed before it on the page. Two blocks are
            // apart when one ends at or before the start of the other on either axis; touching
            // edges are allowed.
            for (const tqSurface* o : placed) {
                bool bApart = s->iLmX + s->usLmWidth <= o->iLmX || o->iLmX + o->usLmWidth <= s->iLmX ||
                              s->iLmY + s->usLmHeight <= o->iLmY || o->iLmY + o->usLmHeight <= s->iLmY;
                EXPECT_TRUE(bApart) << "surfaces " << s->iIndex << " and " << o->iIndex << " overlap";
            }
            placed.push_back(s);
            iIndices += s->usNumIndices;
        }
        EXPECT_EQ(m->usNumIndices, iIndices) << "the surfaces' indices fill the page's index array";
        nPlaced += (int)placed.size();
    }
    EXPECT_EQ(pWorld->iNumSurfaces, nPlaced) << "every surface in exactly one page";
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        EXPECT_EQ(i, s->iIndex);
        if (s->bFullLight) {
            // An open surface needs no computed light, so one texel is enough for it whatever its
            // extent.
            nFull++;
            EXPECT_EQ(1, s->usLmWidth);
            EXPECT_EQ(1, s->usLmHeight);
        } else {
            // 20 is the density that goes with the quality the loaded model starts with. If that
            // starting quality changes, this number has to change with it.
            EXPECT_EQ(Quality(s->fDistU, 20), s->usLmWidth) << "surface " << i;
            EXPECT_EQ(Quality(s->fDistV, 20), s->usLmHeight) << "surface " << i;
        }
        // Frames are orthonormal with V = U x N.
        const float *N = s->fPlane, *U = s->fPlaneU, *V = s->fPlaneV;
        // A surface with no extent along U has no usable axis, so only the others are tested. The
        // cross product is checked in its first component.
        if (s->fDistU > 0) {
            EXPECT_NEAR(0.0f, N[0] * U[0] + N[1] * U[1] + N[2] * U[2], 1e-3f);
            EXPECT_NEAR(V[0], U[1] * N[2] - U[2] * N[1], 1e-3f);
        }
        // The roof is found by geometry instead of by index: among surfaces whose normal points
        // almost straight up, the one with the highest centre.
        if (N[1] > 0.99f && s->vCentre[1] > fRoofY) {
            fRoofY = s->vCentre[1];
            iRoofSurface = i;
        }
    }
    ASSERT_GE(iRoofSurface, 0);
    EXPECT_EQ(1, pWorld->ppSurfaces[iRoofSurface]->bFullLight) << "the roof's top faces open air";
    EXPECT_GT(nFull, 0);
    EXPECT_LT(nFull, pWorld->iNumSurfaces) << "rooms are computed";
    // Surfaces of an array stand by descending area.
    for (int i = 1; i < pWorld->iNumSurfaces; i++) {
        // Surfaces next to each other in the index table may belong to different arrays. The test
        // a + 1 == b keeps only pairs that are also neighbours in memory, and areas are compared
        // in whole millionths so that rounding does not matter.
        const tqSurface *a = pWorld->ppSurfaces[i - 1], *b = pWorld->ppSurfaces[i];
        if (a->pLightmap && b->pLightmap && a + 1 == b) {
            EXPECT_GE((int)(a->fArea * 1e6f), (int)(b->fArea * 1e6f));
        }
    }
    for (const char* f : {"LightInit.bin", "LightSort.bin", "LightEq.bin"}) {
        EXPECT_FALSE(tqTest_ReadFile(Temp(f)).empty()) << f << " is written by a new init";
    }
    // A second preparation of the same model is refused, and so is one after a failed attempt.
    // That is why the tests that prepare in a loop reload the model each time.
    EXPECT_EQ(0, tqWorld_InitLight(1, nullptr)) << "once per model";
    EXPECT_TRUE(m_pLog->Contains("Surfaces already initialized (or previous attempt failed)\n"));
    for (tqMesh* m : SmoothMeshes()) {
        ASSERT_NE(nullptr, m->pucVertexLight);
        EXPECT_EQ(255, m->pucVertexLight[0]);
    }
}

// Everything the preparation decides, as one number: the order and frames it writes, every
// surface's block and lightmap coordinates, every page's size and its vertices and indices as
// the driver holds them.
uint64_t PreparationDigest(const std::vector<unsigned char>& sort, const std::vector<unsigned char>& eq) {
    // Each byte is xored in and the sum multiplied, so the order of bytes counts as well as their
    // values. The start value, the multiplier and the order of the Add calls are all part of the
    // recorded digests; changing one of them makes every recorded number useless.
    uint64_t h = 1469598103934665603ull;
    auto Add = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ ((const unsigned char*)p)[i]) * 1099511628211ull;
    };
    Add(sort.data(), sort.size());
    Add(eq.data(), eq.size());
    for (int i = 0; i < pWorld->iNumSurfaces; i++) {
        const tqSurface* s = pWorld->ppSurfaces[i];
        // The fields are copied into fixed-width arrays first, so neither the padding of tqSurface
        // nor a reordering of its members enters the number. The vertices below are hashed as they
        // lie in memory, so the layout of tqLightmapVertex does count.
        const int32_t ai[6] = {s->iLmX, s->iLmY, s->usLmWidth, s->usLmHeight, s->pLightmap->iListIndex, s->bFullLight};
        const float af[4] = {s->fLmU0, s->fLmV0, s->fLmUScale, s->fLmVScale};
        Add(ai, sizeof(ai));
        Add(af, sizeof(af));
        Add(s->vCentre, sizeof(s->vCentre));
        Add(s->vHalfSize, sizeof(s->vHalfSize));
    }
    for (tqLightmap* m : Lightmaps()) {
        const int32_t ai[4] = {m->iWidth, m->iHeight, m->usNumVerts, m->usNumIndices};
        Add(ai, sizeof(ai));
        std::vector<unsigned char> verts((size_t)m->usNumVerts * sizeof(tqLightmapVertex)), indices((size_t)m->usNumIndices * 2);
        // With buffer objects the vertices and indices are read back from the driver at the page's
        // own offsets; otherwise they are still in memory. The index buffer is also bound to the
        // array target, which leaves the element binding alone.
        if (m->hVboVerts) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->hVboVerts);
            glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, m->uiVboVertOffset, (GLsizeiptrARB)verts.size(), verts.data());
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->hVboIndices);
            glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, m->uiVboIndexOffset, (GLsizeiptrARB)indices.size(),
                                  indices.data());
            // The binding is cleared because with a buffer still bound, OpenGL would take later
            // vertex pointers as offsets into it.
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        } else {
            memcpy(verts.data(), m->pVerts, verts.size());
            memcpy(indices.data(), m->pusIndices, indices.size());
        }
        Add(verts.data(), verts.size());
        Add(indices.data(), indices.size());
    }
    return h;
}

// A floor of many triangles in one surface, turned off the axes so that every edge is a
// candidate, and two boxes on it: long searches for the outline edge among equal diagonals.
tqFxModel TurnedFloor() {
    tqFxModel m;
    m.materials.resize(2);
    m.layers.resize(1);
    tqFxElement floor;
    tqFxMesh mesh;
    const int n = 9;
    // 0.8 and 0.6 are the cosine and sine of one angle, as 0.64 + 0.36 = 1, so the floor is turned
    // without being stretched. The grid point i = 1, j = 0 at x = 0.7 moves to (0.56, 0.42), still
    // 0.7 from the origin.
    const float c = 0.8f, sn = 0.6f;
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i <= n; i++) {
            tqFxVertex v = {};
            const float x = 0.7f * (float)i, z = 0.5f * (float)j;
            v.vPos[0] = c * x - sn * z;
            v.vPos[2] = sn * x + c * z;
            v.vNormal[1] = 1.0f;
            v.fU = (float)i;
            v.fV = (float)j;
            mesh.verts.push_back(v);
        }
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            // Corners are numbered row by row with n + 1 = 10 to a row. The first cell has a = 0,
            // b = 1 and d = 10 and gives the triangles 0, 10, 1 and 1, 10, 11.
            const uint16_t a = (uint16_t)(j * (n + 1) + i), b = (uint16_t)(a + 1), d = (uint16_t)(a + n + 1);
            mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, (uint16_t)(d + 1)});
        }
    }
    // All 9 * 9 * 2 = 162 triangles, 486 indices, form a single surface. Its area is that of the
    // cells, 0.7 * 0.5 = 0.35 each, times 81.
    mesh.surfaces.push_back({0, (uint16_t)mesh.indices.size(), 0.35f * n * n});
    floor.meshes.push_back(mesh);
    m.elements.push_back(floor);
    const float a0[3] = {1, 0, 1}, a1[3] = {2, 1, 1.6f}, b0[3] = {-1, 0, 2}, b1[3] = {0.5f, 2.5f, 2.2f};
    m.elements.push_back(tqFx_BoxElement(a0, a1, 1, 0, 1));
    m.elements.push_back(tqFx_BoxElement(b0, b1, 1, 0, 0));
    return m;
}

TEST_F(LightTest, ThePreparationDecidesWhatItAlwaysDecided) {
    // Recorded from the first implementation: a faster one must pack, frame and order alike.
    struct Row {
        const char* pstrModel;
        int iQuality;
        uint64_t uiDigest;
    } rows[] = {
        {"sample", 0, 0x2e0ccff44e8db5f1ull}, {"sample", 1, 0x3119e309a5ed47a1ull},
        {"sample", 2, 0x2a5a8158678127c7ull}, {"floor", 1, 0x3f55ef5dbe3de75dull},
        {"floor", 2, 0xeb3c659f99a4fdf1ull},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pstrModel << " at quality " << r.iQuality);
        ASSERT_EQ(1, strcmp(r.pstrModel, "sample") == 0 ? LoadSample() : Load(TurnedFloor()));
        // The quality is set after the load and before the preparation, which takes its block
        // sizes from it. The model is loaded anew for each row because a model is prepared only
        // once.
        pWorld->iLightmapQuality = r.iQuality;
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
        // Order and frames are read from the files this preparation has just written, so the
        // digest covers what reaches the disk as well as what is in memory.
        const uint64_t uiDigest = PreparationDigest(tqTest_ReadFile(Temp("LightSort.bin")), tqTest_ReadFile(Temp("LightEq.bin")));
        EXPECT_EQ(r.uiDigest, uiDigest) << std::hex << uiDigest;
    }
}

// Rows of boxes on four floors, close enough that many faces are blocked by a neighbour, and
// every 97th box carrying a sliver whose corners lie on one line, whose frame fails and is logged.
tqFxModel BoxRows(int nBoxes) {
    tqFxModel m;
    m.materials.resize(4);
    m.layers.resize(1);
    for (int i = 0; i < nBoxes; i++) {
        // Four boxes share a column, one on each floor, with 40 columns to a row. Box 165 is in
        // column 41 % 40 = 1, row 1 and floor 1, so it stands at (1.2, 3.0, 1.2) and is 0.3 + 0.4
        // = 0.7 wide. The widest box, 0.9, leaves a gap of 0.3 to the next.
        const float x = (float)(i / 4 % 40) * 1.2f, z = (float)(i / 160) * 1.2f, y = (float)(i % 4) * 3.0f;
        const float vMin[3] = {x, y, z}, vMax[3] = {x + 0.3f + 0.1f * (float)(i % 7), y + 2.5f, z + 0.4f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 6, 0, (uint32_t)(i % 4)));
        if (i % 97 == 0) {
            tqFxMesh sliver;
            for (int k = 0; k < 3; k++) {
                tqFxVertex v = {};
                // Only x changes from corner to corner, so the three lie on one line and the
                // surface has no extent across it. That is the case logged as fDistV==0; the
                // preparation goes on in spite of it.
                v.vPos[0] = x + 0.1f * (float)k;
                v.vPos[1] = y + 2.6f;
                v.vPos[2] = z;
                v.vNormal[1] = 1.0f;
                sliver.verts.push_back(v);
            }
            sliver.indices = {0, 1, 2};
            sliver.surfaces.push_back({0, 3, 0.01f});
            m.elements.back().meshes.push_back(sliver);
        }
    }
    return m;
}

TEST_F(LightTest, AnyNumberOfThreadsPreparesAlike) {
    // Far more surfaces than one thread's share, so that runs of them finish out of order.
    const tqFxModel model = BoxRows(2000);
    struct Run {
        int nThreads;
        uint64_t uiDigest;
        std::vector<std::string> lines;
    };
    std::vector<Run> runs;
    for (int nThreads : {1, 3, kMaxThreads}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        ASSERT_EQ(1, Load(model));
        // Loading writes lines of its own. Clearing here leaves only those of the preparation,
        // whose order is compared between the runs.
        m_pLog->Clear();
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
        Run r{nThreads, PreparationDigest(tqTest_ReadFile(Temp("LightSort.bin")), tqTest_ReadFile(Temp("LightEq.bin"))), {}};
        for (const tqCapturedLine& l : m_pLog->Lines()) r.lines.push_back(l.strName + ": " + l.strMessage);
        EXPECT_GT(pWorld->iNumSurfaces, 10000);
        int nFull = 0;
        for (int i = 0; i < pWorld->iNumSurfaces; i++) nFull += pWorld->ppSurfaces[i]->bFullLight;
        EXPECT_GT(nFull, 0);
        // At least a thousand surfaces must not be open. Otherwise the runs would agree without
        // the search for blocking neighbours having done much.
        EXPECT_LT(nFull, pWorld->iNumSurfaces - 1000) << "many faces are blocked";
        runs.push_back(r);
    }
    // The forced count is taken back before the comparisons, so that it is not still in force for
    // the tests that follow.
    tqThreads_SetCount(0);
    EXPECT_TRUE(m_pLog->Has("[error] tqWorld_TrackSurfacePlaneEqs", "fDistV==0\n")) << m_pLog->All();
    for (const Run& r : runs) {
        // The first run used a single thread, so it is the reference for both the digest and the
        // lines.
        EXPECT_EQ(runs[0].uiDigest, r.uiDigest) << r.nThreads << " threads";
        EXPECT_EQ(runs[0].lines, r.lines) << r.nThreads << " threads: the same lines in the same order";
    }
}

TEST_F(LightTest, AnArrayThatCannotBePackedFailsAlikeOnAnyNumberOfThreads) {
    // Many arrays packed well, and among them one surface of more corners than a page holds:
    // the preparation stops there with the lines it always wrote, whoever packed the arrays.
    tqFxModel model = BoxRows(600);
    // The boxes use materials 0 to 3. A fifth one keeps the oversized surface out of their arrays,
    // so that only its own array cannot be packed.
    model.materials.resize(5);
    tqFxMesh big;
    for (int k = 0; k < 3; k++) {
        tqFxVertex v = {};
        v.vPos[0] = (float)(k == 1);
        v.vPos[2] = (float)(k == 2);
        v.vNormal[1] = 1.0f;
        big.verts.push_back(v);
    }
    // 20001 triangles make 60003 indices, just above the 60000 a page takes and still below 65536,
    // so the 16-bit count of the surface holds the true number. A much larger surface would wrap
    // round and test something else.
    for (int t = 0; t < 20001; t++) big.indices.insert(big.indices.end(), {0, 2, 1});
    big.surfaces.push_back({0, (uint16_t)big.indices.size(), 0.5f});
    big.uiMaterial = 4;
    // Element 300 of 600 puts the failing mesh amid the good ones, so with several threads other
    // arrays are in work around it.
    model.elements[300].meshes.push_back(big);
    std::vector<std::vector<std::string>> logs;
    for (int nThreads : {1, kMaxThreads}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        ASSERT_EQ(1, Load(model));
        m_pLog->Clear();
        EXPECT_EQ(0, tqWorld_InitLight(1, nullptr));
        EXPECT_TRUE(m_pLog->Has("[error] tqWorld_InitSurfacesPart2", "!tqWorld_FitSurfaceInLightmap2\n")) << m_pLog->All();
        logs.emplace_back();
        for (const tqCapturedLine& l : m_pLog->Lines()) logs.back().push_back(l.strName + ": " + l.strMessage);
    }
    tqThreads_SetCount(0);
    // Text and order of the lines must agree, so a failure found by one thread may not bring extra
    // lines from arrays that others were packing.
    EXPECT_EQ(logs[0], logs[1]);
}

TEST_F(LightTest, ALightFileOfManyBlocksReadsBackWholeOrNotAtAll) {
    // Several megabytes of texels, so that pages and their records straddle the blocks the file
    // is read through; loaded whole on one thread and on all of them, cut short it is refused.
    ASSERT_EQ(1, Load(BoxRows(2000)));
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    HandMadeLight();
    ASSERT_EQ(1, tqWorld_SaveLight()) << m_pLog->All();
    const std::vector<unsigned char> S = tqTest_ReadFile(Temp("LightS.bin"));
    // More than 2 MiB is required here; a smaller file might pass without any page crossing from
    // one read to the next.
    ASSERT_GT(S.size(), 2u << 20);
    std::vector<std::vector<unsigned char>> texels;
    for (tqLightmap* m : Lightmaps()) texels.push_back(Texels(m));
    for (int nThreads : {1, kMaxThreads}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        // The light is cleared before each load, so the texels compared below must come from the
        // file and not from the hand-made light still in the pages.
        tqWorld_ClearLight();
        ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();
        std::vector<tqLightmap*> maps = Lightmaps();
        ASSERT_EQ(texels.size(), maps.size());
        for (size_t i = 0; i < maps.size(); i++) ASSERT_EQ(texels[i], Texels(maps[i])) << "lightmap " << i;
        // The missing 100 bytes are texels of the last lightmaps, so the reader has taken in
        // nearly the whole file before it meets the end.
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), std::vector<unsigned char>(S.begin(), S.end() - 100)));
        m_pLog->Clear();
        EXPECT_EQ(0, tqWorld_LoadLight(1, nullptr));
        EXPECT_TRUE(m_pLog->Contains("!File ends inside lightmap")) << m_pLog->All();
        // The whole file is put back, because the next thread count begins by loading it.
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), S));
    }
    tqThreads_SetCount(0);
}

TEST_F(LightTest, SizesFollowTheQualityRule) {
    struct Row {
        int iQuality;
        float fU, fV;
        int bFull;
        int w, h;
    } rows[] = {
        {1, 0.3f, 0.05f, 0, 4, 1}, {0, 0.3f, 0.05f, 0, 2, 1},   {2, 0.3f, 0.05f, 0, 8, 2},
        {1, 35.0f, 0.2f, 0, 512, 4}, {1, 12.8f, 12.8f, 0, 256, 256}, {1, 5.0f, 5.0f, 1, 1, 1},
    };
    for (const Row& r : rows) {
        pWorld->iLightmapQuality = r.iQuality;
        // A bare surface with nothing but its extents and the open flag is enough, since the size
        // depends only on these and on the world's quality. An extent of 0.3 gives 2, 4 and 8
        // texels at quality 0, 1 and 2, and the open surface gets 1 x 1 whatever its extent.
        tqSurface s = {};
        s.fDistU = r.fU;
        s.fDistV = r.fV;
        s.bFullLight = (uint8_t)r.bFull;
        tqWorld_ComputeSurfaceLightmapSize(&s);
        EXPECT_EQ(r.w, s.usLmWidth) << r.iQuality << " " << r.fU;
        EXPECT_EQ(r.h, s.usLmHeight) << r.iQuality << " " << r.fV;
    }
}

TEST_F(LightTest, SavedLightReadsBackByteForByteFromEverySource) {
    ASSERT_EQ(1, LoadSample());
    // Both settings are chosen before the preparation, which writes them to LightInit.bin: four
    // bytes for the quality and four for the range, the 8 bytes checked below.
    pWorld->iLightmapQuality = 0;
    pWorld->fOcclusionRangeSetting = 1.5f;
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    HandMadeLight();
    ASSERT_EQ(1, tqWorld_SaveLight()) << m_pLog->All();
    std::vector<tqTestResource> saved = TempFiles();
    ASSERT_EQ(8u, saved[0].data.size());
    std::vector<std::vector<unsigned char>> texels;
    std::vector<int> abHasLight, abLit;
    for (tqLightmap* m : Lightmaps()) {
        texels.push_back(Texels(m));
        abHasLight.push_back(m->bHasLight);
    }
    for (int i = 0; i < pWorld->iNumSurfaces; i++) abLit.push_back(pWorld->ppSurfaces[i]->bLit);
    std::vector<std::vector<unsigned char>> light;
    // The vertex light has four bytes to a vertex. It is copied here because the meshes are gone
    // once the sample is loaded again.
    for (tqMesh* m : SmoothMeshes()) light.emplace_back(m->pucVertexLight, m->pucVertexLight + 4 * m->nVerts);
    ASSERT_FALSE(light.empty()) << "the sample building has a smooth sphere";

    // The settings, order and frames of the files are those in force now, whatever the defaults.
    for (int iSource = 0; iSource < 3; iSource++) {
        SCOPED_TRACE(iSource == 0 ? "own archive" : iSource == 1 ? "another archive" : "Temp folder");
        ASSERT_EQ(1, LoadSample());
        // These values differ from the saved 0 and 1.5 on purpose. The preparation has to replace
        // them with those of the file, and the checks below would fail if it kept what was set
        // here.
        pWorld->iLightmapQuality = 1;
        pWorld->fOcclusionRangeSetting = 2.0f;
        std::string strOther;
        const char* pstrPath = nullptr;
        if (iSource == 0) {
            WriteArchive(saved);
        } else {
            strOther = OtherArchive(saved);
            pstrPath = strOther.c_str();
        }
        // In all three cases the preparation itself is read from an archive. Only the light of the
        // third case comes from the Temp folder, where the last save left it.
        ASSERT_EQ(1, tqWorld_InitLight(0, pstrPath)) << m_pLog->All();
        EXPECT_EQ(0, pWorld->iLightmapQuality);
        EXPECT_EQ(1.5f, pWorld->fOcclusionRangeSetting);
        EXPECT_EQ(1.5f, pWorld->fOcclusionRange);
        if (iSource == 2) {
            // Right after a computation the light comes from Temp, the rest from an archive.
            ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();
        } else {
            ASSERT_EQ(1, tqWorld_LoadLight(0, pstrPath)) << m_pLog->All();
        }
        std::vector<tqLightmap*> maps = Lightmaps();
        ASSERT_EQ(texels.size(), maps.size());
        for (size_t i = 0; i < maps.size(); i++) {
            EXPECT_EQ(abHasLight[i], maps[i]->bHasLight);
            EXPECT_TRUE(texels[i] == Texels(maps[i])) << "lightmap " << i << " texel for texel";
        }
        for (int i = 0; i < pWorld->iNumSurfaces; i++) EXPECT_EQ(abLit[(size_t)i], pWorld->ppSurfaces[i]->bLit);
        std::vector<tqMesh*> smooth = SmoothMeshes();
        for (size_t i = 0; i < smooth.size(); i++) {
            EXPECT_EQ(0, memcmp(light[i].data(), smooth[i]->pucVertexLight, light[i].size()));
            // HandMadeLight flagged every other mesh from the first on, so the flag must come back
            // on even positions, while the bytes must be equal for all of them.
            EXPECT_EQ(i % 2 == 0 ? 1 : 0, smooth[i]->bHasVertexLight);
        }
        // Saving what was just loaded must give the same files again. Only frames, lightmaps and
        // vertex light are written here, so the comparison starts at index 2; settings and order
        // are covered by the new preparation after the loop.
        ASSERT_EQ(1, tqWorld_SaveLight());
        ASSERT_EQ(1, tqWorld_SaveSurfacePlaneEqs2());
        for (int f = 2; f < 5; f++) EXPECT_TRUE(saved[f].data == tqTest_ReadFile(Temp(kFiles[f]))) << kFiles[f];
    }
    // A new init with the same settings writes the same order and frames again.
    ASSERT_EQ(1, LoadSample());
    pWorld->iLightmapQuality = 0;
    pWorld->fOcclusionRangeSetting = 1.5f;
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr));
    for (int f = 0; f < 3; f++) EXPECT_TRUE(saved[f].data == tqTest_ReadFile(Temp(kFiles[f]))) << kFiles[f];
}

// Small boxes in rows on four floors: thousands of pages of a few kilobytes each, far more
// texels than a light file is read with at a time, so pages and their records lie across the
// ends of the reads in every way.
tqFxModel ManyBoxes(int nBoxes) {
    tqFxModel m;
    m.materials.resize(4);
    m.layers.resize(1);
    // The grid of each floor is as near to a square as fits: 3000 boxes are 750 to a floor, whose
    // root of about 27.4 rounds up to 28 columns. Box 115 is then on floor 3 as number 28, the
    // first of the second row.
    const int nSide = (int)ceil(sqrt((double)nBoxes / 4.0));
    for (int i = 0; i < nBoxes; i++) {
        const int iFloor = i % 4, k = i / 4;
        const float x = (float)(k % nSide) * 1.2f, z = (float)(k / nSide) * 1.2f, y = (float)iFloor * 3.0f;
        const float vMin[3] = {x, y, z}, vMax[3] = {x + 0.3f + 0.1f * (float)(i % 7), y + 2.5f, z + 0.4f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 6, 0, (uint32_t)(i % 4)));
    }
    return m;
}

TEST_F(LightTest, ALightFileOfManyPagesReadsBackPageForPageAndACutOneIsRefusedWhole) {
    const tqFxModel boxes = ManyBoxes(3000);
    ASSERT_EQ(1, Load(boxes));
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    std::vector<tqLightmap*> maps = Lightmaps();
    std::vector<std::vector<unsigned char>> texels(maps.size());
    size_t iTexels = 0;
    for (size_t i = 0; i < maps.size(); i++) {
        tqLightmap* m = maps[i];
        // The expected texels start out white for every page, so the pages skipped below already
        // have the value they must show after a load.
        texels[i].assign((size_t)m->iWidth * m->iHeight, 255);
        // Every fifth page keeps its white and leaves only its record in the file.
        if (i % 5 == 3) continue;
        for (size_t k = 0; k < texels[i].size(); k++) texels[i][k] = (unsigned char)(k * 7 + i * 13);
        ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m), m->iWidth, m->iHeight,
                                                    texels[i].data()));
        m->bHasLight = 1;
        iTexels += texels[i].size();
    }
    // The pages together must pass 3 MiB, which also keeps the second of the cuts below, a little
    // over 2.5 MiB, inside the file.
    ASSERT_GT(iTexels, (size_t)3 << 20) << "the texels fill several reads";
    for (int i = 0; i < pWorld->iNumSurfaces; i += 2) pWorld->ppSurfaces[i]->bLit = 1;
    ASSERT_EQ(1, tqWorld_SaveLight()) << m_pLog->All();
    const std::vector<tqTestResource> saved = TempFiles();
    const std::string strOther = OtherArchive(saved);

    auto ExpectSaved = [&](const char* pstrWhen) {
        SCOPED_TRACE(pstrWhen);
        std::vector<tqLightmap*> now = Lightmaps();
        ASSERT_EQ(maps.size(), now.size());
        int nWrong = 0;
        for (size_t i = 0; i < now.size(); i++) {
            // Wrong pages are counted instead of reported one by one, since a single slip in the
            // reader can spoil thousands of them. Pages at positions 3, 8, 13 and so on must be
            // unflagged and white.
            nWrong += now[i]->bHasLight != (i % 5 == 3 ? 0 : 1) || Texels(now[i]) != texels[i];
        }
        EXPECT_EQ(0, nWrong) << "pages not as saved";
        for (int i = 0; i < pWorld->iNumSurfaces; i++) ASSERT_EQ(i % 2 == 0, pWorld->ppSurfaces[i]->bLit) << i;
    };
    // Pages that have no texture yet, from the Temp folder; then pages showing other texels, from
    // another archive, where the vertex light comes right after the lightmaps.
    ASSERT_EQ(1, Load(boxes));
    // The preparation is read from the archive so that the pages have the order and sizes the
    // saved light was written for.
    ASSERT_EQ(1, tqWorld_InitLight(0, strOther.c_str())) << m_pLog->All();
    ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();
    ExpectSaved("new pages from the Temp folder");
    // A page is at most 512 x 512, so this one buffer serves them all. Black also goes into the
    // pages without saved light, and the load has to turn those white again.
    const std::vector<unsigned char> black(512 * 512, 0);
    for (tqLightmap* m : Lightmaps()) {
        ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m), m->iWidth, m->iHeight,
                                                    black.data()));
    }
    ASSERT_EQ(1, tqWorld_LoadLight(0, strOther.c_str())) << m_pLog->All();
    ExpectSaved("pages with texels from another archive");

    const std::vector<unsigned char>& S = saved[3].data;
    // The cuts fall one byte past 1 MiB, three bytes past 2.5 MiB, and one byte before the end.
    // They test an end early in the file, well inside it, and in the very last texel.
    for (size_t iCut : {((size_t)1 << 20) + 1, ((size_t)5 << 19) + 3, S.size() - 1}) {
        SCOPED_TRACE(iCut);
        ASSERT_LT(iCut, S.size());
        const std::vector<unsigned char> cut(S.begin(), S.begin() + (long)iCut);
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), cut));
        m_pLog->Clear();
        EXPECT_EQ(0, tqWorld_LoadLight(1, nullptr));
        EXPECT_TRUE(m_pLog->Contains("!File ends")) << m_pLog->All();
        int nLit = 0;
        // A texture left on a page counts too, so a refused load has to drop the pages' textures
        // as well as their flags.
        for (tqLightmap* m : Lightmaps()) nLit += m->bHasLight || m->pTexture;
        for (int i = 0; i < pWorld->iNumSurfaces; i++) nLit += pWorld->ppSurfaces[i]->bLit;
        EXPECT_EQ(0, nLit) << "a cut file leaves every page white and no surface lit";
    }
}

TEST_F(LightTest, LoadedLightIsCompleteOnlyWhenEverySurfaceAndSmoothMeshHasIt) {
    struct Row {
        const char* pstrWhat;
        int bDarkSurface, bDarkMesh;
        int iStatus;
    } rows[] = {
        {"everything lit", 0, 0, 219},
        {"one computed surface dark", 1, 0, 161},
        {"one smooth mesh dark", 0, 1, 161},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pstrWhat);
        ASSERT_EQ(1, LoadSample());
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
        int iComputed = -1;
        for (int i = 0; i < pWorld->iNumSurfaces; i++) {
            pWorld->ppSurfaces[i]->bLit = 1;
            // Ends up as the last surface that is not open. Row two needs such a one, since it is
            // about a surface whose light has to be computed.
            if (!pWorld->ppSurfaces[i]->bFullLight) iComputed = i;
        }
        ASSERT_GE(iComputed, 0);
        if (r.bDarkSurface) pWorld->ppSurfaces[iComputed]->bLit = 0;
        std::vector<tqMesh*> smooth = SmoothMeshes();
        ASSERT_FALSE(smooth.empty());
        for (tqMesh* m : smooth) m->bHasVertexLight = 1;
        if (r.bDarkMesh) smooth.back()->bHasVertexLight = 0;
        ASSERT_EQ(1, tqWorld_SaveLight()) << m_pLog->All();
        // Without this the flags set by hand would still be there, and the status would not show
        // that the load works it out from the file alone.
        tqWorld_ClearLight();
        ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();
        // The expected status is given by its number in the string table, so the test does not
        // depend on the wording of the text.
        EXPECT_STREQ(tqStrings_Get(r.iStatus), tqWorld_GetLightStatus());
    }
}

TEST_F(LightTest, HostileLightFilesAreRefusedWholeAndTheModelStaysDrawn) {
    ASSERT_EQ(1, LoadSample());
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    HandMadeLight();
    ASSERT_EQ(1, tqWorld_SaveLight());
    const std::vector<tqTestResource> good = TempFiles();
    const std::vector<unsigned char>&S = good[3].data, &M = good[4].data;
    const int nLightmaps = (int)Lightmaps().size(), nSurfaces = pWorld->iNumSurfaces;
    // The vector is taken by value, so the good file is left as it was and each row spoils a copy
    // of its own.
    auto With = [](std::vector<unsigned char> v, size_t iAt, const std::vector<unsigned char>& bytes) {
        memcpy(&v[iAt], bytes.data(), bytes.size());
        return v;
    };
    // The files hold integers with the low byte first, so -3 becomes fd ff ff ff, an index no mesh
    // has.
    auto I32 = [](int v) {
        return std::vector<unsigned char>{(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                          (unsigned char)(v >> 24)};
    };
    auto Cut = [](std::vector<unsigned char> v, size_t n) {
        v.resize(n);
        return v;
    };
    // The light files of another model: a single quad.
    std::vector<unsigned char> otherS, otherM;
    {
        ASSERT_EQ(1, LoadSample());
        tqFxModel quad;
        quad.materials = {tqRenderFixture_Material(1, 1, 1)};
        const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
        quad.elements.push_back(tqRenderFixture_QuadElement(a, b, c, d, 0));
        ASSERT_EQ(1, Load(quad));
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr));
        ASSERT_EQ(1, tqWorld_SaveLight());
        // Both files are read at once because the rows below write their own over them in the Temp
        // folder.
        otherS = tqTest_ReadFile(Temp("LightS.bin"));
        otherM = tqTest_ReadFile(Temp("LightM.bin"));
    }
    // The offsets used in the rows follow the files' layout. LightS has three bytes of tag, the
    // lightmap count at 3, the surface count at 7, one byte to a surface from 11 on, and then the
    // page records, so the first page's index stands at 11 + nSurfaces. LightM has its mesh count
    // at 3 and the first mesh index at 11.
    struct Row {
        const char* pstrWhat;
        std::vector<unsigned char> s, m;
        const char* pstrLine;
    } rows[] = {
        {"LightS truncated inside the texels", Cut(S, S.size() - 100), M, "!File ends inside lightmap"},
        {"LightS wrong magic", With(S, 0, {'L', 'S', '_'}), M, "!Header not 'L_S'\n"},
        {"LightS surface count past the end", With(S, 7, I32(nSurfaces + 100000)), M, "Surface count mismatch"},
        {"LightS one lightmap more", With(S, 3, I32(nLightmaps + 1)), M, "Lightmap count mismatch"},
        {"LightS lightmap index out of order", With(S, 11 + nSurfaces, I32(5)), M, "Lightmap index mismatch"},
        {"LightS bytes after the end", [&] { auto v = S; v.push_back(0); return v; }(), M, "bytes after the last lightmap"},
        {"LightS empty", {}, M, "!Header not 'L_S'\n"},
        {"LightM truncated", S, Cut(M, M.size() - 1), "!File ends inside mesh"},
        {"LightM wrong magic", S, With(M, 0, {'L', 'M', 'X'}), "!Header not 'L_M'\n"},
        {"LightM mesh count past the end", S, With(M, 3, I32(0x7fffffff)), "Mesh count mismatch"},
        {"LightM mesh index of another mesh", S, With(M, 11, I32(-3)), "Mesh index mismatch"},
        {"light of another model", otherS, otherM, "Lightmap count mismatch"},
    };
    ASSERT_EQ(1, LoadSample());
    ASSERT_EQ(1, tqWorld_InitShaders());
    ASSERT_EQ(1, tqWorld_InitLight(0, OtherArchive(good).c_str())) << m_pLog->All();
    const float vEye[3] = {-6.0f, 4.0f, -9.0f}, vTarget[3] = {6.0f, 2.0f, 4.0f};
    LookFrom(vEye, vTarget);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pstrWhat);
        // The good files are loaded before each bad pair, so every row also shows that a refusal
        // removes light that was in use and does not merely fail to add any.
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), good[3].data));
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightM.bin"), good[4].data));
        ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << "the good light is in use before";
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), r.s));
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightM.bin"), r.m));
        m_pLog->Clear();
        EXPECT_EQ(0, tqWorld_LoadLight(1, nullptr));
        EXPECT_TRUE(m_pLog->Contains(r.pstrLine)) << m_pLog->All();
        EXPECT_TRUE(m_pLog->Contains("!tqWorld_LoadLight")) << m_pLog->All();
        for (tqLightmap* m : Lightmaps()) {
            EXPECT_EQ(0, m->bHasLight);
            // Reading texels back is slow, so only the first page of each list is compared; the
            // flag is checked on every page.
            if (m->iListIndex == 0) {
                std::vector<unsigned char> t = Texels(m);
                EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](unsigned char c) { return c == 255; }))
                    << "a refused file leaves no light of its own or of the one before";
            }
        }
        for (int i = 0; i < pWorld->iNumSurfaces; i++) EXPECT_EQ(0, pWorld->ppSurfaces[i]->bLit);
        for (tqMesh* m : SmoothMeshes()) {
            EXPECT_EQ(0, m->bHasVertexLight);
            EXPECT_EQ(255, m->pucVertexLight[5]);
        }
        BeginView();
        // Drawing straight after the refusal shows that the pages can still be used. The first
        // number of the statistics is the one that must not be zero.
        const tqWorldDrawParams lit = LitParams(&m_cam);
        tqWorld_DrawLit(&lit);
        int iDrawn = 0;
        sscanf(tqRender_GetDrawStats(), "%d", &iDrawn);
        EXPECT_GT(iDrawn, 0) << "the model is still drawn";
    }
}

TEST_F(LightTest, HostileOrderAndFrameFilesFailTheInitialisation) {
    ASSERT_EQ(1, LoadSample());
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr));
    const std::vector<tqTestResource> good = TempFiles();
    auto Replaced = [&](int iFile, std::vector<unsigned char> data) {
        std::vector<tqTestResource> v = good;
        v[(size_t)iFile].data = std::move(data);
        return v;
    };
    std::vector<unsigned char> eq = good[2].data, sort = good[1].data;
    // Where the first surface array of two or more surfaces stands in both files.
    size_t iSortAt = 0, iEqAt = 3;
    int iGroupOfIt = -1, nItsSurfaces = 0;
    for (int g = 0; g < pWorld->nElementGroups && iGroupOfIt < 0; g++) {
        iEqAt += 4;
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            if (a->iNumSurfaces >= 2) {
                iGroupOfIt = g;
                nItsSurfaces = a->iNumSurfaces;
                // Past the array's own four bytes, so iEqAt stands at its first surface record,
                // while iSortAt still stands at the start of the array. The offsets used below
                // count on this difference.
                iEqAt += 4;
                break;
            }
            iSortAt += 4 + 4 * (size_t)a->iNumSurfaces;
            iEqAt += 4 + 76 * (size_t)a->iNumSurfaces;
        }
    }
    ASSERT_GE(iGroupOfIt, 0);
    std::vector<unsigned char> eqSurface = eq;
    // The second surface of that array carries the index 2.
    eqSurface[iEqAt + 76] = 2;
    std::vector<unsigned char> sortDup = sort;
    // The ranks begin four bytes after the start of the array. Copying the first over the second
    // gives one rank twice and leaves another out.
    memcpy(&sortDup[iSortAt + 8], &sortDup[iSortAt + 4], 4);
    // The same, and the array after it cut inside its ranks: the earlier fault is the one told.
    std::vector<unsigned char> sortDupCut(sortDup.begin(), sortDup.begin() + (ptrdiff_t)(iSortAt + 4 + 4 * (size_t)nItsSurfaces + 6));
    // The cut copy keeps the whole faulty array and six bytes of the next one, its four-byte head
    // and half a rank. There has to be a next array for that, hence the check that something was
    // cut off.
    ASSERT_LT(sortDupCut.size(), sort.size());
    std::vector<unsigned char> eqNan = eq;
    // The bytes of a 32-bit float that is not a number, low byte first. They go 64 bytes into the
    // 76-byte record: past the four-byte index and fifteen floats.
    const unsigned char kNan[4] = {0, 0, 0xc0, 0x7f};
    memcpy(&eqNan[iEqAt + 4 + 60], kNan, 4);
    struct Row {
        const char* pstrWhat;
        std::vector<tqTestResource> files;
        const char* pstrLine;
        const char* pstrNotLine = nullptr;  // a line that must not be there
    } rows[] = {
        {"LightInit short", Replaced(0, {1, 0, 0}), "LightInit.bin holds 3 bytes"},
        {"LightInit quality 7", Replaced(0, {7, 0, 0, 0, 0, 0, 0, 0x40}), "settings out of range"},
        {"LightSort other grouping", Replaced(1, [&] { auto v = sort; v[0] ^= 1; return v; }()),
         "!surface array index mismatch (expected 0 found 1)\n"},
        {"LightSort truncated", Replaced(1, std::vector<unsigned char>(sort.begin(), sort.begin() + 6)),
         "ends inside surface array"},
        {"LightSort rank given twice", Replaced(1, sortDup), "!Surface rank"},
        {"LightSort rank given twice, then cut", Replaced(1, sortDupCut), "!Surface rank", "ends inside surface array"},
        {"LightEq wrong tag", Replaced(2, [&] { auto v = eq; v[1] = 'X'; return v; }()), "!Header not 'LEQ'\n"},
        {"LightEq surface index", Replaced(2, eqSurface), "!Surface count mismatch (expected 1 found 2)\n"},
        {"LightEq truncated", Replaced(2, std::vector<unsigned char>(eq.begin(), eq.end() - 5)), "!File ends before surface"},
        {"LightEq extent not a number", Replaced(2, eqNan), "!Surface frame out of range"},
        {"LightSort missing", [&] { auto v = good; v.erase(v.begin() + 1); return v; }(),
         "!tqCore_GetResourceExt : LightSort\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pstrWhat);
        // Even a failed preparation counts as the one attempt a model gets, so every row needs a
        // freshly loaded model.
        ASSERT_EQ(1, LoadSample());
        m_pLog->Clear();
        EXPECT_EQ(0, tqWorld_InitLight(0, OtherArchive(r.files).c_str()));
        EXPECT_TRUE(m_pLog->Contains(r.pstrLine)) << m_pLog->All();
        // With two faults in one file the log must name the earlier one only, as a reader going
        // from front to back would.
        if (r.pstrNotLine) {
            EXPECT_FALSE(m_pLog->Contains(r.pstrNotLine)) << m_pLog->All();
        }
        EXPECT_EQ(0, tqWorld_IsLightInitialized());
    }
}

TEST_F(LightTest, ACornerSharesItsPageVertexUnlessItsTextureCoordinateIsNotANumber) {
    // One quad, two triangles over four corners: a coordinate that is not a number never
    // equals itself, so each of its corners gets a vertex of its own.
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(1, 1, 1)};
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {2, 2, 0}, d[3] = {0, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(a, b, c, d, 0));
    for (int bNan = 0; bNan <= 1; bNan++) {
        SCOPED_TRACE(bNan ? "not a number" : "numbers");
        ASSERT_EQ(1, Load(m, 0));
        // Buffer objects are switched off so that the page's vertices and indices stay in memory,
        // where the checks below read them.
        pWorld->bUseVbo = 0;
        tqMesh* pMesh = &pWorld->pElements[0].pMeshes[0];
        ASSERT_EQ(6, pMesh->nIndices);
        if (bNan) {
            // Only the second coordinate is spoilt and the positions stay good, so the corners
            // still match by position and fail to match on this value alone.
            for (int i = 0; i < pMesh->nVerts; i++) pMesh->pVerts[i].fV = std::nanf("");
        }
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
        std::vector<tqLightmap*> maps = Lightmaps();
        ASSERT_EQ(1u, maps.size());
        const tqLightmap* pMap = maps[0];
        ASSERT_EQ(6, pMap->usNumIndices);
        // Two triangles have six corners on four positions. Corners that compare equal share a
        // vertex, which gives 4; with a value that never equals itself nothing is shared, which
        // gives 6, numbered in the order of the corners.
        EXPECT_EQ(bNan ? 6 : 4, pMap->usNumVerts);
        for (int i = 0; i < 6; i++) {
            const float* p = pMap->pVerts[pMap->pusIndices[i]].vPos;
            const float* q = pMesh->pVerts[pMesh->pusIndices[i]].vPos;
            EXPECT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << i;
            if (bNan) {
                EXPECT_EQ(i, pMap->pusIndices[i]);
            }
        }
    }
}

TEST_F(LightTest, AHandMadeDarkSurfaceShowsWhereItWasPut) {
    // Two quads side by side in one lightmap: A at x -2..0, B at x 0..2, both facing +z.
    tqFxModel m;
    m.materials = {tqRenderFixture_Material(1, 1, 1)};
    const float a0[3] = {-2, 0, 0}, a1[3] = {0, 0, 0}, a2[3] = {0, 2, 0}, a3[3] = {-2, 2, 0};
    const float b0[3] = {0.01f, 0, 0}, b1[3] = {2, 0, 0}, b2[3] = {2, 2, 0}, b3[3] = {0.01f, 2, 0};
    m.elements.push_back(tqRenderFixture_QuadElement(a0, a1, a2, a3, 0));
    m.elements.push_back(tqRenderFixture_QuadElement(b0, b1, b2, b3, 0));
    // A small blocker in front of both, below the view, so that they are computed, not open.
    const float c0[3] = {-0.1f, -3.1f, 1}, c1[3] = {0.1f, -3.1f, 1}, c2[3] = {0.1f, -2.9f, 1}, c3[3] = {-0.1f, -2.9f, 1};
    m.elements.push_back(tqRenderFixture_QuadElement(c0, c1, c2, c3, 0));
    // The scene runs once from memory and once from buffer objects, since the page's vertices
    // reach the driver in different ways and the dark block has to land on the same quad in both.
    for (int bBuffers = 0; bBuffers <= 1; bBuffers++) {
        SCOPED_TRACE(bBuffers ? "buffer objects" : "memory arrays");
        ASSERT_EQ(1, Load(m, bBuffers));
        pWorld->bUseVbo = bBuffers;
        ASSERT_EQ(1, tqWorld_InitShaders());
        ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
        ASSERT_EQ(3, pWorld->iNumSurfaces);
        std::vector<tqLightmap*> maps = Lightmaps();
        ASSERT_EQ(1u, maps.size());
        tqLightmap* pMap = maps[0];
        EXPECT_EQ(bBuffers && tqOgl_HasVbo() ? 1 : 0, pMap->hVboVerts != 0);
        const tqSurface* pDark = nullptr;
        // Surfaces are sorted during the preparation, so A's is found by its mesh and not by its
        // index.
        for (int i = 0; i < 3; i++) {
            if (pWorld->ppSurfaces[i]->pMesh == &pWorld->pElements[0].pMeshes[0]) pDark = pWorld->ppSurfaces[i];
        }
        ASSERT_NE(nullptr, pDark);
        // An open surface would have a single texel; a computed one has a block of its own that
        // can be blackened.
        ASSERT_EQ(0, pDark->bFullLight);
        std::vector<unsigned char> t = Texels(pMap);
        // The block lies somewhere inside a wider page, so it is cleared row by row: each row
        // starts at iLmX and is one page width after the last. Clearing it as one run would darken
        // B's texels too.
        for (int y = 0; y < pDark->usLmHeight; y++) {
            memset(&t[(size_t)(pDark->iLmY + y) * pMap->iWidth + pDark->iLmX], 0, pDark->usLmWidth);
        }
        ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(pMap),
                                                    pMap->iWidth, pMap->iHeight, t.data()));
        pMap->bHasLight = 1;
        const float vEye[3] = {0, 1, 6}, vTarget[3] = {0, 1, 0};
        LookFrom(vEye, vTarget);
        BeginView();
        const tqWorldDrawParams lit = LitParams(&m_cam);
        tqWorld_DrawLit(&lit);
        auto At = [&](float x, float y) {
            // The point is taken through the same matrix the frame was drawn with, so the pixel
            // read is the one that shows the middle of A or B, whatever the size of the window.
            const float v[3] = {x, y, 0};
            const int aiViewport[4] = {0, 0, m_iWidth, m_iHeight};
            float w[3];
            tqCore_Project(v, m_cam.mViewProj, aiViewport, w);
            return Pixel((int)w[0], (int)w[1]);
        };
        std::vector<unsigned char> dark = At(-1, 1), bright = At(1, 1);
        EXPECT_LT(dark[0], 10) << "A's block is dark";
        EXPECT_GT(bright[0], 200) << "B keeps the starting white";
    }
}

// A file written as it is built, through a block far smaller than it and appends of every
// size (one larger than the block), holds exactly the bytes appended; one the disk cannot take
// fails and keeps the file that stood there, leaving nothing beside it.
TEST_F(LightTest, AStreamedFileHoldsWhatWasAppendedOrKeepsTheOldOne) {
    std::vector<unsigned char> expected;
    auto Write = [&](long long iRoom) {
        tqLightBytes b = {};
        tqLightStream stream;
        if (!tqLight_BeginStream("Streamed.bin", &b, 64, &stream, "test")) return 0;
        expected.clear();
        int i = 0;
        // With a block of 64 the sizes fall just below, at and just above it, and far beyond, with
        // an empty append among them. One round is 636 bytes and twenty rounds are 12720, so the
        // block fills and empties many times, at shifting places.
        for (size_t n : {1, 7, 63, 64, 65, 300, 2, 0, 129, 5}) {
            for (int r = 0; r < 20; r++) {
                unsigned char* p = tqLight_Extend(&b, n);
                // Adding i >> 8 keeps the pattern from repeating every 256 bytes: byte 0 is 0 and
                // byte 256 is 1. A block written twice or left out would therefore show.
                for (size_t k = 0; k < n; k++, i++) expected.push_back(p[k] = (unsigned char)(i * 7 + (i >> 8)));
            }
        }
        tqFullDiskScope full(iRoom);
        return tqLight_FinishStream(&stream, &b, "test");
    };
    // A room of -1 sets no limit, so this run makes the good file that the limited one below must
    // leave in place.
    ASSERT_EQ(1, Write(-1)) << m_pLog->All();
    ASSERT_GT(expected.size(), 64u * 100);
    EXPECT_TRUE(expected == tqTest_ReadFile(Temp("Streamed.bin")));
    const std::vector<unsigned char> old = expected;
    const std::vector<std::string> names = tqTest_FolderNames(m_pEnv->Dir().Path() + "Temp");
    m_pLog->Clear();
    EXPECT_EQ(0, Write((long long)old.size() / 2));
    EXPECT_TRUE(m_pLog->Contains("!fwrite : '")) << m_pLog->All();
    EXPECT_TRUE(old == tqTest_ReadFile(Temp("Streamed.bin")));
    // The folder must hold the same names as before, so whatever the failed write put beside the
    // old file has been removed.
    EXPECT_EQ(names, tqTest_FolderNames(m_pEnv->Dir().Path() + "Temp")) << "no temporary file left behind";
    tqFile_Delete(Temp("Streamed.bin").c_str());
}

TEST_F(LightTest, AFullDiskFailsTheSaveAndKeepsTheOldLightFiles) {
    ASSERT_EQ(1, LoadSample());
    ASSERT_EQ(1, tqWorld_InitLight(1, nullptr)) << m_pLog->All();
    HandMadeLight();
    ASSERT_EQ(1, tqWorld_SaveLight()) << m_pLog->All();
    const std::vector<tqTestResource> old = TempFiles();
    const std::vector<std::string> names = tqTest_FolderNames(m_pEnv->Dir().Path() + "Temp");
    const size_t iSmallest = std::min(old[3].data.size(), old[4].data.size());
    // A LightS.bin of pages without light: far smaller than the LightM.bin written after it.
    const long long iUnlitS = 11 + pWorld->iNumSurfaces + 5 * (long long)Lightmaps().size();
    ASSERT_LT((size_t)iUnlitS, old[4].data.size());
    // Nothing fits; a room that takes the smaller of the two light files but not the larger;
    // and one where the new LightS.bin fits and the disk fills before LightM.bin.
    struct Case {
        long long iRoom;
        bool bLit;
    } cases[] = {{0, true}, {(long long)iSmallest, true}, {iUnlitS, false}};
    for (const Case& c : cases) {
        const long long iRoom = c.iRoom;
        SCOPED_TRACE(testing::Message() << "room for " << iRoom << " bytes");
        for (tqLightmap* m : Lightmaps()) {
            // The texels and the vertex bytes below differ from the saved light, so a file that
            // was replaced after all could not pass for the old one.
            std::vector<unsigned char> t((size_t)m->iWidth * m->iHeight, 9);
            ASSERT_EQ(1, tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m),
                                                        m->iWidth, m->iHeight, t.data()));
            // The third case leaves the pages unflagged, which shrinks LightS.bin to the size
            // worked out above, so the disk runs out only while LightM.bin is written.
            m->bHasLight = c.bLit ? 1 : 0;
        }
        for (tqMesh* m : SmoothMeshes()) memset(m->pucVertexLight, 3, (size_t)m->nVerts * 4);
        m_pLog->Clear();
        {
            // The limit lasts only for this block. The checks and the files written back after it
            // need the disk to take bytes again.
            tqFullDiskScope full(iRoom);
            EXPECT_EQ(0, tqWorld_SaveLight()) << "a save that ran out of room is a failure";
        }
        EXPECT_TRUE(m_pLog->Contains("the old file is kept")) << m_pLog->All();
        EXPECT_TRUE(m_pLog->Contains("!fwrite : '")) << m_pLog->All();
        // Also when one of them fit: the two are replaced together or not at all, never a new
        // one beside an old one.
        const std::vector<tqTestResource> now = TempFiles();
        for (int f = 3; f < 5; f++) {
            EXPECT_TRUE(old[(size_t)f].data == now[(size_t)f].data) << kFiles[f] << " byte for byte";
        }
        EXPECT_EQ(names, tqTest_FolderNames(m_pEnv->Dir().Path() + "Temp")) << "no temporary file left behind";
        // The light saved before still loads whole.
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightS.bin"), old[3].data));
        ASSERT_TRUE(tqTest_WriteFile(Temp("LightM.bin"), old[4].data));
    }
    ASSERT_EQ(1, tqWorld_LoadLight(1, nullptr)) << m_pLog->All();

    // A new preparation writes order, frames and settings: a full disk fails it and keeps all
    // three, also when the settings (8 bytes) fit and the others did not.
    // And when the order fits but the frames, written as they are made, do not.
    ASSERT_LT(old[1].data.size(), old[2].data.size());
    // The three rooms stop the preparation at different files: with 0 nothing fits, with 8 only
    // the settings do, and with the size of the order file the larger frames do not.
    for (long long iRoom : {0LL, 8LL, (long long)old[1].data.size()}) {
        SCOPED_TRACE(testing::Message() << "preparation with room for " << iRoom << " bytes");
        ASSERT_EQ(1, LoadSample());
        // Another quality than that of the first preparation changes the settings file, so a
        // replaced one would differ from the old bytes.
        pWorld->iLightmapQuality = 2;
        m_pLog->Clear();
        {
            tqFullDiskScope full(iRoom);
            EXPECT_EQ(0, tqWorld_InitLight(1, nullptr));
        }
        EXPECT_TRUE(m_pLog->Contains("the old file is kept")) << m_pLog->All();
        const std::vector<tqTestResource> after = TempFiles();
        for (int f = 0; f < 3; f++) EXPECT_TRUE(old[(size_t)f].data == after[(size_t)f].data) << kFiles[f];
        EXPECT_EQ(names, tqTest_FolderNames(m_pEnv->Dir().Path() + "Temp"));
    }
}
