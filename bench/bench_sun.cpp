// The cost of the sun on a furnished interior of about 200 000 triangles, on the real driver
// (headless), side by side in one run: the same frame (identifier pass and headlight view from
// inside a room, full screen at 1920 x 1080, where the cost per pixel shows) with the sun and its shadows against the frame without the sun
// (target: within 1.4 x). Beside it, for finding where the time goes: the sun with a single
// shadow tap everywhere, and the shadow-map pass on its own (drawn only when the sun moves).
// The building is a grid of rooms on two floors, rooms joined by doorways, windows in the
// outer walls, and boxes of finely divided faces standing for the furniture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "camera/camera.h"
#include "core/core.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/shadows.h"
#include "render/texture.h"
#include "render/visibility_pass.h"
#include "render/world_draw.h"
#include "render/world_render.h"
#include "render/world_steps.h"
#include "tests/model/model_fixture.h"

namespace {
const int kWidth = 1920, kHeight = 1080;
const int kRoomsX = 8, kRoomsZ = 6, kFloors = 2;
const float kRoom = 4.0f, kStorey = 3.0f;
tqCamera g_cam, g_sun;

// A rectangle from o along u and v as nU x nV quads, facing u x v, each quad its own surface.
void AddGrid(tqFxMesh* m, const float* o, const float* u, const float* v, int nU, int nV) {
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float fLen = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& f : n) f /= fLen;
    for (int j = 0; j < nV; j++) {
        for (int i = 0; i < nU; i++) {
            uint16_t usFirst = (uint16_t)m->verts.size(), usIndex = (uint16_t)m->indices.size();
            for (int k = 0; k < 4; k++) {
                float s = (float)(i + (k == 1 || k == 2)) / (float)nU, t = (float)(j + (k >= 2)) / (float)nV;
                tqFxVertex x;
                x.fU = s;
                x.fV = t;
                memcpy(x.vNormal, n, sizeof(n));
                for (int c = 0; c < 3; c++) x.vPos[c] = o[c] + s * u[c] + t * v[c];
                m->verts.push_back(x);
            }
            for (int k : {0, 1, 2, 0, 2, 3}) m->indices.push_back((uint16_t)(usFirst + k));
            for (int k = 0; k < 4; k++) {
                m->edges.push_back((uint16_t)(usFirst + k));
                m->edges.push_back((uint16_t)(usFirst + (k + 1) % 4));
            }
            m->surfaces.push_back({usIndex, 6, fLen / (float)(nU * nV)});
        }
    }
}

// A wall piece or slab seen from both sides: the rectangle o, u, v and its back.
void AddPanel(tqFxMesh* m, const float* o, const float* u, const float* v) {
    AddGrid(m, o, u, v, 1, 1);
    float vOther[3] = {o[0] + u[0], o[1] + u[1], o[2] + u[2]}, vBack[3] = {-u[0], -u[1], -u[2]};
    AddGrid(m, vOther, vBack, v, 1, 1);
}

tqFxElement Element(int iType, uint32_t uiMaterial) {
    tqFxElement e;
    e.iType = iType;
    e.meshes.resize(1);
    e.meshes[0].uiMaterial = uiMaterial;
    return e;
}

// A wall along axis a (0 x, 2 z) from o, kRoom long: whole, with a doorway in the middle, or
// with a window (sill 0.9 m, head 2.1 m).
tqFxElement Wall(const float* o, int a, int iKind, uint32_t uiMaterial) {
    tqFxElement e = Element(1, uiMaterial);
    tqFxMesh* m = &e.meshes[0];
    auto Piece = [&](float s0, float s1, float y0, float y1) {
        float p[3] = {o[0], o[1] + y0, o[2]}, u[3] = {0, 0, 0}, v[3] = {0, y1 - y0, 0};
        p[a] += s0;
        u[a] = s1 - s0;
        AddPanel(m, p, u, v);
    };
    if (iKind == 0) {
        Piece(0, kRoom, 0, kStorey);
    } else {
        float fBottom = iKind == 1 ? 0.0f : 0.9f;
        Piece(0, 1.4f, 0, kStorey);
        Piece(2.6f, kRoom, 0, kStorey);
        Piece(1.4f, 2.6f, 2.1f, kStorey);
        if (fBottom > 0) Piece(1.4f, 2.6f, 0, fBottom);
    }
    return e;
}

// Furniture: a box of finely divided faces.
tqFxElement Box(const float* vMin, const float* vSize, int nGrid, uint32_t uiMaterial) {
    tqFxElement e = Element(6, uiMaterial);
    for (int a = 0; a < 3; a++) {
        float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
        int b = (a + 1) % 3, c = (a + 2) % 3;
        u[b] = vSize[b];
        v[c] = vSize[c];
        float vFar[3] = {vMin[0], vMin[1], vMin[2]};
        vFar[a] += vSize[a];
        AddGrid(&e.meshes[0], vFar, u, v, nGrid, nGrid);
        float vNear[3] = {vMin[0], vMin[1], vMin[2]}, vNegU[3] = {-u[0], -u[1], -u[2]};
        vNear[b] += vSize[b];
        AddGrid(&e.meshes[0], vNear, vNegU, v, nGrid, nGrid);
    }
    return e;
}

tqFxModel Interior() {
    tqFxModel m;
    for (int i = 0; i < 8; i++) {
        float f = 0.35f + 0.07f * (float)i;
        tqFxMaterial mat;
        mat.fDiffuse[0] = f;
        mat.fDiffuse[1] = 0.85f - f * 0.4f;
        mat.fDiffuse[2] = 0.45f + 0.05f * (float)(i % 3);
        m.materials.push_back(mat);
    }
    // Table, two cabinets, a bed-like block and a shelf per room.
    const float kPieces[5][6] = {{1.2f, 0.0f, 1.4f, 1.6f, 0.75f, 0.9f}, {0.2f, 0.0f, 0.2f, 0.6f, 1.8f, 0.5f},
                                 {3.1f, 0.0f, 0.2f, 0.6f, 1.2f, 0.5f}, {0.3f, 0.0f, 2.5f, 1.0f, 0.5f, 1.3f},
                                 {2.5f, 0.0f, 3.3f, 1.3f, 2.0f, 0.4f}};
    for (int y = 0; y < kFloors; y++) {
        float fy = (float)y * kStorey;
        for (int i = 0; i <= kRoomsX; i++) {
            for (int j = 0; j < kRoomsZ; j++) {
                int bOuter = i == 0 || i == kRoomsX;
                float o[3] = {(float)i * kRoom, fy, (float)j * kRoom};
                m.elements.push_back(Wall(o, 2, bOuter ? 2 : 1, (uint32_t)((i + j) % 8)));
            }
        }
        for (int j = 0; j <= kRoomsZ; j++) {
            for (int i = 0; i < kRoomsX; i++) {
                int bOuter = j == 0 || j == kRoomsZ;
                float o[3] = {(float)i * kRoom, fy, (float)j * kRoom};
                m.elements.push_back(Wall(o, 0, bOuter ? 2 : ((i + j) % 2 ? 1 : 0), (uint32_t)((i + j + 3) % 8)));
            }
        }
        for (int i = 0; i < kRoomsX; i++) {
            for (int j = 0; j < kRoomsZ; j++) {
                float o[3] = {(float)i * kRoom, fy, (float)j * kRoom};
                tqFxElement slab = Element(8, (uint32_t)((i * j) % 8));
                float u[3] = {0, 0, kRoom}, v[3] = {kRoom, 0, 0};
                AddGrid(&slab.meshes[0], o, u, v, 1, 1);
                // The upper floor has no roof, so that the sun reaches into its rooms.
                if (y + 1 < kFloors) {
                    float oTop[3] = {o[0], o[1] + kStorey - 0.01f, o[2]};
                    AddGrid(&slab.meshes[0], oTop, v, u, 1, 1);
                }
                m.elements.push_back(slab);
                for (int k = 0; k < 5; k++) {
                    const float* p = kPieces[k];
                    float vMin[3] = {o[0] + p[0], fy + p[1], o[2] + p[2]};
                    m.elements.push_back(Box(vMin, p + 3, 6, (uint32_t)((i + j + k) % 8)));
                }
            }
        }
    }
    return m;
}

// In the middle of a room of the upper floor, looking through the doorways along its row.
void Inside() {
    const float vEye[3] = {kRoom * 3.5f, kStorey + 1.6f, kRoom * 2.5f};
    memcpy(g_cam.vPos, vEye, sizeof(g_cam.vPos));
    const float vTarget[3] = {kRoom * 0.5f, kStorey + 1.0f, kRoom * 2.25f};
    tqCamera_LookAt(&g_cam, vTarget);
    tqCamera_UpdateDirections(&g_cam);
    tqWorld_UpdateClipPlanes(&g_cam);
    tqCamera_UpdateMatrices(&g_cam, 1);
}

void LoadCamera() {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(g_cam.mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(g_cam.mView);
}

// The sun of the default settings (45 degrees up, from 45 degrees), framed and drawn once.
void PlaceSun() {
    tqCamera_SetDefaults(&g_sun);
    g_sun.bOverview = 1;
    g_sun.fOverPitch = g_sun.fPitch = -45.0f;
    g_sun.fOverYaw = g_sun.fYaw = 45.0f;
    tqWorld_FitSunCamera(&g_sun);
    tqCamera_UpdateSunMatrices(&g_sun);
    tqWorld_SetShadowMatrix(&g_sun);
    tqWorld_RenderShadowMap(&g_sun, 1);
}

// One frame as the viewer draws it in the headlight mode: the identifier pass, then the view.
void Frame(float fSun, int bShadowSampling) {
    tqRender_UpdateVisibility(1, &g_cam, 0.0f);
    Inside();
    LoadCamera();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tqWorldDrawParams p = {};
    p.pCamera = &g_cam;
    p.iModeType = TQ_MODE_HEADLIGHT;
    p.bUseVbo = 1;
    p.fSun = fSun;
    p.fSunElevation = p.fSunAzimuth = 45;
    p.fUntexturedAlpha = 0.6f;
    p.fHeadlightHeight = 1;
    p.bTransparency = 1;
    p.bShadowSampling = bShadowSampling;
    tqWorld_Draw(&p);
    glFinish();
}

void Settle() {
    Inside();
    for (int i = 0; i < 8; i++) Frame(0.0f, 1);
}

void BM_FrameWithoutSun(benchmark::State& state) {
    Settle();
    for (auto _ : state) Frame(0.0f, 1);
}

void BM_FrameWithSun(benchmark::State& state) {
    Settle();
    for (auto _ : state) Frame(0.26f, 1);
}

void BM_FrameWithSunOneTap(benchmark::State& state) {
    Settle();
    for (auto _ : state) Frame(0.26f, 0);
}

// Frame by frame, without and with the sun in turn, so that the load of a shared machine falls
// on both alike: the ratio printed is the one of these sums.
void BM_InterleavedWithAndWithout(benchmark::State& state) {
    Settle();
    double fPlain = 0.0, fSun = 0.0;
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            auto t0 = std::chrono::steady_clock::now();
            Frame(k ? 0.26f : 0.0f, 1);
            std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
            (k ? fSun : fPlain) += d.count();
        }
    }
    state.counters["plain_ms"] = fPlain / (double)state.iterations();
    state.counters["sun_ms"] = fSun / (double)state.iterations();
}

void BM_ShadowMapPass(benchmark::State& state) {
    for (auto _ : state) {
        tqWorld_RenderShadowMap(&g_sun, 1);
        glFinish();
    }
}
}  // namespace

BENCHMARK(BM_FrameWithoutSun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithSun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithSunOneTap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InterleavedWithAndWithout)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_ShadowMapPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    char szDir[] = "/tmp/tq_bench_sun_XXXXXX";
    if (!mkdtemp(szDir)) return 1;
    std::string strModel = std::string(szDir) + "/Export.bin";
    if (!tqBench_StartGL("bench_sun", kWidth, kHeight)) return 1;
    {
        std::vector<unsigned char> bytes = tqFx_WriteModel(Interior());
        FILE* f = fopen(strModel.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        fclose(f);
    }
    // Only the renderer's programs and shadow map are needed, not its textures.
    pRenderer = (tqRendererRecord*)tqMem_Alloc(sizeof(tqRendererRecord), "pRenderer");
    pRenderer->iNumWorldVertexPrograms = TQ_NUM_WORLD_VERTEX_PROGRAMS;
    pRenderer->iNumWorldFragmentPrograms = TQ_NUM_WORLD_FRAGMENT_PROGRAMS;
    pRenderer->iCurrentVertexProgram = pRenderer->iCurrentFragmentProgram = -1;
    pRenderer->fShadowFilterRangeSq = 256.0f;
    pRenderer->iSunSeenFrame = -100;
    tqCamera_SetDefaults(&g_cam);
    tqCamera_SetAspectFromWindow(&g_cam, kWidth, kHeight);
    if (!tqLayers_Init(12) || !tqWorld_Init(kWidth, kHeight, 1) || !tqRender_InstallWorldSteps() ||
        !tqWorld_LoadModel(nullptr, strModel.c_str(), 0, &g_cam, nullptr, nullptr, nullptr, 1, nullptr)) {
        fprintf(stderr, "bench_sun: the generated interior did not load\n");
        return 1;
    }
    if (!tqWorld_InitShaders() || !tqWorld_InitShadows()) {
        fprintf(stderr, "bench_sun: no programs or shadow map on this driver\n");
        return 1;
    }
    tqOgl_SetFragmentEnv(8, 0.26f, 0.26f, 0.26f, 0.26f);
    PlaceSun();
    printf("generated interior: %d triangles in %d element groups, shadow map %d x %d\n", pWorld->nTriangles,
           pWorld->nElementGroups, pRenderer->iShadowMapSize, pRenderer->iShadowMapSize);
    glClearColor(0.9f, 0.9f, 0.9f, 1.0f);

    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto Time = [&](const char* pstrName) {
        for (const auto& kv : reporter.Times()) {
            if (kv.first.rfind(pstrName, 0) == 0) return kv.second;
        }
        return 0.0;
    };
    double fPlain = Time("BM_FrameWithoutSun"), fSun = Time("BM_FrameWithSun/");
    double fOneTap = Time("BM_FrameWithSunOneTap"), fPass = Time("BM_ShadowMapPass");
    double fMixedPlain = Time("BM_InterleavedWithAndWithout/min_time:4.000/plain_ms");
    double fMixedSun = Time("BM_InterleavedWithAndWithout/min_time:4.000/sun_ms");
    reporter.PrintRatio("frame with the sun / without (interleaved)", fMixedSun, fMixedPlain, " (target 1.4)");
    reporter.PrintRatio("frame with the sun / without (runs apart)", fSun, fPlain, "");
    reporter.PrintRatio("frame with the sun, one tap everywhere / without", fOneTap, fPlain, "");
    reporter.PrintRatio("shadow-map pass (when the sun moves) / frame without", fPass, fPlain, "");

    tqRender_FreeShaders();
    tqRender_FreeShadows();
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    tqOgl_FreeFbo(pRenderer->pVisFbo);
    tqMem_Free(pRenderer);
    pRenderer = nullptr;
    tqBench_StopGL();
    unlink(strModel.c_str());
    rmdir(szDir);
    return 0;
}
