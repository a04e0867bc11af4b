// Drawing a generated building of about one million triangles on the real driver (headless),
// side by side in one run:
// - a whole view in mode 5 (no lights) against a baseline that draws the same batches from
//   their buffer objects with no state change between them (target: within 1.3 x);
// - an interior view, with the identifier pass and the drawing rule, against the same view
//   with every group drawn.
// The building is a grid of rooms on four floors with plain walls and slabs and three finely
// divided objects in every room.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "camera/camera.h"
#include "core/containers.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_draw.h"
#include "tests/render/draw_params.h"
#include "render/world_render.h"
#include "core/core.h"
#include "render/visibility_pass.h"
#include "spatial/visibility.h"
#include "tests/model/model_fixture.h"

namespace {
// The grid measures 40 x 40 m in plan and 12 m in height. Each floor has 220 wall panels and 100
// slabs of 4 triangles, and 300 objects of 972, which makes 292,880 triangles a floor and
// 1,171,520 in all.
const int kWidth = 640, kHeight = 480;
const int kRooms = 10, kFloors = 4;
const float kRoom = 4.0f, kStorey = 3.0f;
tqCamera g_cam;

// A rectangle from vOrigin along vU and vV, split into nU x nV quads, facing vU x vV.
void AddGrid(tqFxMesh* m, const float* vOrigin, const float* vU, const float* vV, int nU, int nV) {
    // The cross product gives the facing direction, and its length is the area of the rectangle,
    // so one value serves both the unit normal and the surface record. vU and vV must not be
    // parallel or zero, or the division below has no valid result.
    float n[3] = {vU[1] * vV[2] - vU[2] * vV[1], vU[2] * vV[0] - vU[0] * vV[2], vU[0] * vV[1] - vU[1] * vV[0]};
    float fArea = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& f : n) f /= fArea;
    // The grid is appended to whatever the mesh already holds, so its indices start from the
    // current vertex count. Indices are 16 bits wide, which limits a mesh to 65,536 vertices; the
    // largest one built here, an Object, has 1,944.
    uint16_t usFirstVert = (uint16_t)m->verts.size();
    uint16_t usFirstIndex = (uint16_t)m->indices.size();
    for (int j = 0; j <= nV; j++) {
        for (int i = 0; i <= nU; i++) {
            float s = (float)i / (float)nU, t = (float)j / (float)nV;
            tqFxVertex v;
            v.fU = s;
            v.fV = t;
            memcpy(v.vNormal, n, sizeof(n));
            for (int c = 0; c < 3; c++) v.vPos[c] = vOrigin[c] + s * vU[c] + t * vV[c];
            m->verts.push_back(v);
        }
    }
    for (int j = 0; j < nV; j++) {
        for (int i = 0; i < nU; i++) {
            // a and b lie on row j, d and c on the row above, and the order a, b, c runs
            // counter-clockwise when seen from the side the normal points to. For a 1 x 1 grid the
            // six indices are 0 1 3 0 3 2.
            uint16_t a = (uint16_t)(usFirstVert + j * (nU + 1) + i), b = (uint16_t)(a + 1);
            uint16_t d = (uint16_t)(a + nU + 1), c = (uint16_t)(d + 1);
            for (uint16_t k : {a, b, c, a, c, d}) m->indices.push_back(k);
        }
    }
    // Only the outline of the whole rectangle becomes edges, not the lines between quads. The
    // corners go round in order, so a 1 x 1 grid gives 0, 1, 3, 2 and the edges 0-1, 1-3, 3-2 and
    // 2-0.
    uint16_t usCorners[4] = {usFirstVert, (uint16_t)(usFirstVert + nU),
                             (uint16_t)(usFirstVert + (nU + 1) * (nV + 1) - 1),
                             (uint16_t)(usFirstVert + (nU + 1) * nV)};
    for (int k = 0; k < 4; k++) {
        m->edges.push_back(usCorners[k]);
        m->edges.push_back(usCorners[(k + 1) % 4]);
    }
    // The whole grid is one surface, however many quads it has. A caller that wants a surface per
    // quad calls this once per quad with a 1 x 1 grid, as Object does.
    m->surfaces.push_back({usFirstIndex, (uint16_t)(m->indices.size() - usFirstIndex), fArea});
}

// A wall or slab: its two large faces as grids (both sides are seen).
tqFxElement Panel(const float* vOrigin, const float* vU, const float* vV, int nU, int nV, int iType,
                  uint32_t uiMaterial) {
    tqFxElement e;
    e.iType = iType;
    tqFxMesh m;
    m.uiMaterial = uiMaterial;
    AddGrid(&m, vOrigin, vU, vV, nU, nV);
    // The back starts at the far end of vU and runs backwards, so it covers the same rectangle
    // while the cross product, and with it the normal and the winding, is reversed.
    float vOther[3];
    for (int c = 0; c < 3; c++) vOther[c] = vOrigin[c] + vU[c];
    float vBack[3] = {-vU[0], -vU[1], -vU[2]};
    AddGrid(&m, vOther, vBack, vV, nU, nV);
    e.meshes.push_back(m);
    return e;
}

// Per room: walls, floor and ceiling of two triangles a face (the occluders), and three
// objects whose faces are grids of small quads, each quad a surface of its own: the
// triangles are in the furniture, as in real buildings.
tqFxElement Object(const float* vMin, float fSize, int nGrid, uint32_t uiMaterial) {
    tqFxElement e;
    e.iType = 6;
    tqFxMesh m;
    m.uiMaterial = uiMaterial;
    const float kAxes[3][3] = {{fSize, 0, 0}, {0, fSize, 0}, {0, 0, fSize}};
    for (int a = 0; a < 3; a++) {
        // Taking the next two axes in cyclic order makes u x v point along +a, so the far face
        // looks outwards. The near face starts at vMin + u and runs along -u, which turns it
        // towards -a.
        const float* u = kAxes[(a + 1) % 3];
        const float* v = kAxes[(a + 2) % 3];
        float vFar[3] = {vMin[0] + kAxes[a][0], vMin[1] + kAxes[a][1], vMin[2] + kAxes[a][2]};
        float vNegU[3] = {-u[0], -u[1], -u[2]};
        float vNear[3] = {vMin[0] + u[0], vMin[1] + u[1], vMin[2] + u[2]};
        // The face at the far side along a, and the one at vMin turned the other way.
        for (int iQuad = 0; iQuad < nGrid * nGrid; iQuad++) {
            // iQuad counts along u first: with nGrid 9, quad 20 is i = 2, j = 2. For fSize 0.9
            // each quad is 0.1 m wide and has an area of 0.01.
            int i = iQuad % nGrid, j = iQuad / nGrid;
            float du[3], dv[3], o1[3], o2[3];
            for (int c = 0; c < 3; c++) {
                du[c] = u[c] / (float)nGrid;
                dv[c] = v[c] / (float)nGrid;
                o1[c] = vFar[c] + du[c] * (float)i + dv[c] * (float)j;
                o2[c] = vNear[c] - du[c] * (float)i + dv[c] * (float)j;
            }
            float vNegDu[3] = {vNegU[0] / (float)nGrid, vNegU[1] / (float)nGrid, vNegU[2] / (float)nGrid};
            AddGrid(&m, o1, du, dv, 1, 1);
            AddGrid(&m, o2, vNegDu, dv, 1, 1);
        }
    }
    e.meshes.push_back(m);
    return e;
}

// Builds the model in memory only; main writes it to a file and loads it from there. The result is
// the same on every run, so timings of different runs are of the same geometry.
tqFxModel Building() {
    tqFxModel m;
    // Elements pick their material with a remainder of 8, so this count and those remainders must
    // change together.
    for (int i = 0; i < 8; i++) {
        float f = 0.3f + 0.08f * (float)i;
        tqFxMaterial mat;
        mat.fDiffuse[0] = f;
        mat.fDiffuse[1] = 0.9f - f * 0.5f;
        mat.fDiffuse[2] = 0.5f;
        m.materials.push_back(mat);
    }
    for (int y = 0; y < kFloors; y++) {
        float fy = (float)y * kStorey;
        // Eleven wall lines enclose ten rooms, hence the <= here and the < for the pieces along
        // each line. The second panel swaps the roles of i and j to give the walls running along
        // x.
        for (int i = 0; i <= kRooms; i++) {
            for (int j = 0; j < kRooms; j++) {
                float vA[3] = {(float)i * kRoom, fy, (float)j * kRoom};
                float vAlongZ[3] = {0, 0, kRoom}, vUp[3] = {0, kStorey, 0};
                m.elements.push_back(Panel(vA, vAlongZ, vUp, 1, 1, 1, (uint32_t)((i + j) % 8)));
                float vB[3] = {(float)j * kRoom, fy, (float)i * kRoom}, vAlongX[3] = {kRoom, 0, 0};
                m.elements.push_back(Panel(vB, vAlongX, vUp, 1, 1, 1, (uint32_t)((i + j + 3) % 8)));
            }
        }
        for (int i = 0; i < kRooms; i++) {
            for (int j = 0; j < kRooms; j++) {
                float vA[3] = {(float)i * kRoom, fy, (float)j * kRoom}, vX[3] = {kRoom, 0, 0}, vZ[3] = {0, 0, kRoom};
                // vZ x vX points up, so the first face of the slab is the floor and its back is
                // the ceiling of the storey below. No slab closes the top storey.
                m.elements.push_back(Panel(vA, vZ, vX, 1, 1, 8, (uint32_t)((i * j) % 8)));
                for (int k = 0; k < 3; k++) {
                    // The three objects stand on a diagonal and keep clear of each other and of
                    // the walls: in x they cover 0.4 to 1.3, 1.6 to 2.5 and 2.8 to 3.7 of the 4 m
                    // room.
                    float vMin[3] = {vA[0] + 0.4f + 1.2f * (float)k, fy, vA[2] + 0.4f + 1.1f * (float)k};
                    m.elements.push_back(Object(vMin, 0.9f, 9, (uint32_t)((i + j + k) % 8)));
                }
            }
        }
    }
    return m;
}

// Sets the view twice over: in g_cam, which the visibility pass and the world drawing are given,
// and in GL's own viewport and matrices, which the baseline relies on alone. The position must be
// stored before the camera is turned to the target. GL_MODELVIEW is left as the current matrix
// mode.
void LookFrom(const float* vEye, const float* vTarget) {
    memcpy(g_cam.vPos, vEye, sizeof(g_cam.vPos));
    tqCamera_LookAt(&g_cam, vTarget);
    tqCamera_UpdateDirections(&g_cam);
    tqWorld_UpdateClipPlanes(&g_cam);
    tqCamera_UpdateMatrices(&g_cam, 1);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(g_cam.mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(g_cam.mView);
}

// The eye is beyond one corner and 10 m above the top of the walls, looking down across the
// building.
void Outside() {
    const float vEye[3] = {-12, 22, -12}, vTarget[3] = {20, 3, 20};
    LookFrom(vEye, vTarget);
}

// The eye is at (18, 1.6, 18), the middle of a ground-floor room and 0.7 m above the top of the
// object standing there. It looks slightly across the room, along (1, 0, -1.2).
void Inside() {
    const float vEye[3] = {kRoom * 4.5f, 1.6f, kRoom * 4.5f}, vTarget[3] = {kRoom * 4.5f + 1, 1.6f, kRoom * 4.2f};
    LookFrom(vEye, vTarget);
}

// Marks each group as seen in the current visibility frame, which stands in for the identifier
// pass where a benchmark does not run it.
void SeeEverything() {
    for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->pElementGroups[g].iLastSeenFrame = pWorld->iVisFrame;
}

void Clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

// The world without lights, as the frame draws it.
void DrawNoLights() {
    tqWorldDrawParams p = tqTest_NoLightsParams(&g_cam);
    tqWorld_Draw(&p);
}

void BM_Mode5WholeView(benchmark::State& state) {
    Outside();
    for (auto _ : state) {
        SeeEverything();
        Clear();
        DrawNoLights();
        // GL may queue commands and return early; waiting here makes the measured time include the
        // drawing itself.
        glFinish();
    }
    state.counters["triangles"] = (double)pWorld->nTriangles;
}

// The same batches, buffers bound per batch, no material, group test or pass in between.
void BM_BaselineSameBatches(benchmark::State& state) {
    Outside();
    // The batches are collected before timing starts, so walking the groups and lists is not
    // measured. The pointers still belong to the world, which must stay loaded during the run.
    std::vector<const tqBatch*> batches;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int r = 0; r < pGroup->nRenderArrays; r++) {
            for (tqPointerNode* p = pGroup->pRenderArrays[r].pBatchList->pFirst; p; p = p->pNext) {
                batches.push_back((const tqBatch*)p->pItem);
            }
        }
    }
    glColor3f(0.6f, 0.6f, 0.6f);
    for (auto _ : state) {
        Clear();
        glEnableClientState(GL_VERTEX_ARRAY);
        for (const tqBatch* b : batches) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->hVboVerts);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, b->hVboIndices);
            // With a buffer bound, the pointer argument is a byte offset into it: the start of the
            // batch plus the 20 bytes that precede the position in tqVertex. The indices therefore
            // count from the batch's own first vertex.
            glVertexPointer(3, GL_FLOAT, sizeof(tqVertex), (const char*)(uintptr_t)b->uiVboVertOffset + 20);
            glDrawRangeElements(GL_TRIANGLES, 0, b->nVerts, b->nIndices, GL_UNSIGNED_SHORT,
                                (const char*)(uintptr_t)b->uiVboIndexOffset);
        }
        // A buffer left bound would make GL read later client-memory pointers as offsets into it.
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
}

void BM_InteriorWithCulling(benchmark::State& state) {
    Inside();
    // These untimed passes let the visibility results build up for this view before measuring. The
    // library may call the function several times with different iteration counts, and each call
    // repeats them.
    for (int i = 0; i < 8; i++) tqRender_UpdateVisibility(0, &g_cam, 0);
    for (auto _ : state) {
        tqRender_UpdateVisibility(0, &g_cam, 0);
        // Sets the viewport and matrices again, so the drawing does not depend on what the pass
        // left in them. This small cost is part of the measured frame.
        Inside();
        Clear();
        DrawNoLights();
        glFinish();
    }
    int nDrawn = 0, nAll = 0;
    std::string s;
    // Spaces are dropped because %d stops at one: "1 234/5 678" would fail to match, while
    // "1234/5678" gives 1234 and 5678. If the text has another form, the counter is left out.
    for (const char* p = tqRender_GetDrawStats(); *p; p++) {
        if (*p != ' ') s += *p;
    }
    if (sscanf(s.c_str(), "%d/%d", &nDrawn, &nAll) == 2) state.counters["drawn"] = nDrawn;
}

// The same frame with the flare on: the identifier pass also draws every opaque surface over
// the sun marker. Read against BM_InteriorWithCulling.
void BM_InteriorWithCullingAndFlare(benchmark::State& state) {
    Inside();
    for (int i = 0; i < 8; i++) tqRender_UpdateVisibility(1, &g_cam, 0);
    for (auto _ : state) {
        tqRender_UpdateVisibility(1, &g_cam, 0);
        Inside();
        Clear();
        DrawNoLights();
        glFinish();
    }
}

// No identifier pass runs here, so the ratio against the culled view weighs the cost of the pass
// against the drawing it saves.
void BM_InteriorCullingOff(benchmark::State& state) {
    Inside();
    for (auto _ : state) {
        SeeEverything();
        Clear();
        DrawNoLights();
        glFinish();
    }
    state.counters["drawn"] = pWorld->nTriangles;
}

}  // namespace

// MinTime also adds a suffix beginning with "/min_time:" to the reported name, and the lookup of
// BM_InteriorWithCulling in main depends on that slash.
BENCHMARK(BM_Mode5WholeView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BaselineSameBatches)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InteriorWithCulling)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InteriorWithCullingAndFlare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InteriorCullingOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char szDir[] = "/tmp/tq_bench_render_XXXXXX";
    if (!mkdtemp(szDir)) return 1;
    std::string strModel = std::string(szDir) + "/Export.bin";
    if (!tqBench_StartGL("bench_render", kWidth, kHeight)) return 1;
    {
        std::vector<unsigned char> bytes = tqFx_WriteModel(Building());
        FILE* f = fopen(strModel.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        fclose(f);
    }
    // The renderer's textures are not needed here: only its drawing state.
    pRenderer = (tqRendererRecord*)tqMem_Alloc(sizeof(tqRendererRecord), "pRenderer");
    pRenderer->iCurrentVertexProgram = pRenderer->iCurrentFragmentProgram = -1;
    tqCamera_SetDefaults(&g_cam);
    tqCamera_SetAspectFromWindow(&g_cam, kWidth, kHeight);
    // The calls run from left to right and stop at the first failure, so the model is loaded only
    // once the layers, the world and its drawing steps are in place.
    if (!tqLayers_Init(12) || !tqWorld_Init(kWidth, kHeight, 1) || !tqRender_InstallWorldSteps() ||
        !tqWorld_LoadModel(nullptr, strModel.c_str(), 0, &g_cam, nullptr, nullptr, nullptr, 1, nullptr)) {
        fprintf(stderr, "bench_render: the generated model did not load\n");
        return 1;
    }
    printf("generated building: %d triangles in %d element groups\n", pWorld->nTriangles, pWorld->nElementGroups);
    glClearColor(0.9f, 0.9f, 0.9f, 1.0f);

    // Takes the library's own options out of argv. A filter given there can leave benchmarks out,
    // which the ratios below allow for.
    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto Time = [&](const char* pstrName) {
        for (const auto& kv : reporter.Times()) {
            // rfind with position 0 tests whether the name starts with pstrName. A benchmark that
            // did not run yields 0.0, and the checks below then skip its ratio instead of dividing
            // by zero.
            if (kv.first.rfind(pstrName, 0) == 0) return kv.second;
        }
        return 0.0;
    };
    double fMode5 = Time("BM_Mode5WholeView"), fBase = Time("BM_BaselineSameBatches");
    // The slash keeps this from also matching BM_InteriorWithCullingAndFlare, which starts with
    // the same text.
    double fCulled = Time("BM_InteriorWithCulling/"), fAll = Time("BM_InteriorCullingOff");
    double fFlare = Time("BM_InteriorWithCullingAndFlare");
    if (fMode5 > 0 && fBase > 0) {
        printf("mode 5 frame / same batches without state changes: %.2f (target 1.3)\n", fMode5 / fBase);
    }
    if (fCulled > 0 && fAll > 0) printf("interior view with culling / without: %.2f\n", fCulled / fAll);
    if (fCulled > 0 && fFlare > 0) printf("interior view with the flare on / off: %.2f\n", fFlare / fCulled);

    tqWorld_Shutdown();
    tqLayers_Shutdown();
    // The framebuffer is reached through pRenderer and belongs to the GL context, so it goes
    // before the record is freed and before GL is stopped.
    tqOgl_FreeFbo(pRenderer->pVisFbo);
    tqMem_Free(pRenderer);
    pRenderer = nullptr;
    tqBench_StopGL();
    // The file goes first, since rmdir removes only an empty directory.
    unlink(strModel.c_str());
    rmdir(szDir);
    return 0;
}
