// Model loading and walking collision against baselines measured in the same run.
//
// Two generated buildings, 10 000 and 100 000 elements (a box mesh of 12 triangles each, about
// 1.2 million triangles in the larger), are written to a temporary folder. Loading (reading
// and post-load processing, timed apart) into buffer objects of the real driver is set against
// reading the same file whole and uploading its vertex data alone in one buffer object; the
// larger model should cost about ten times the smaller. The ratios compare the medians of the
// timed iterations. The first load of each size, into memory the process never had, is reported
// apart.
// One frame's collision is set against one pass of the triangle test over exactly the
// triangles that reach into the query box.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_building.h"
#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "camera/camera.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "platform/timer.h"
#include "core/core.h"
#include "resources/geometry.h"
#include "spatial/phys_tree.h"
#include "tests/model/model_fixture.h"

namespace {

using ModelFile = tqBenchBuildingFile;

std::string g_strDir;
std::map<int, ModelFile> g_files;

void RemoveFiles() { tqBench_RemoveBuildings(g_strDir, g_files); }

// Timed runs of a size: enough at the smaller one that a few slow iterations on a busy machine
// do not move the figure, few at the larger, where each takes a tenth of a second.
int IterationsFor(int nElements) { return nElements <= 10000 ? 25 : 5; }

// The figures compared are medians of the iterations' own times: a mean follows the one load
// that another process slowed down.
double MedianMs(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    double f = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) * 0.5;
    return f * 1000.0;
}

double Seconds(int64_t iTicks) { return (double)iTicks / (double)tqSystem_CounterFrequency(); }

// The baseline: the file read whole into fresh memory, as a load must, then its vertex data
// gathered and handed over once.
void BM_ReadAndUpload(benchmark::State& state) {
    const ModelFile& f = g_files[(int)state.range(0)];
    std::vector<double> samples;
    for (auto _ : state) {
        int64_t iStart = tqSystem_ReadCounter();
        std::vector<unsigned char> file(f.iBytes), verts(f.iVertexBytes);
        FILE* pFile = fopen(f.strPath.c_str(), "rb");
        size_t n = fread(file.data(), 1, file.size(), pFile);
        fclose(pFile);
        size_t iAt = 0;
        for (const auto& r : f.vertexRanges) {
            memcpy(verts.data() + iAt, file.data() + r.first, r.second);
            iAt += r.second;
        }
        unsigned int hVbo = tqOgl_CreateVbo("pBenchVerts", 0, (int)verts.size(), verts.data());
        if (!hVbo) state.SkipWithError("upload failed");
        tqOgl_FreeVbo(hVbo);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        samples.push_back(Seconds(tqSystem_ReadCounter() - iStart));
    }
    state.counters["median_ms"] = MedianMs(samples);
    state.SetBytesProcessed(state.iterations() * (int64_t)f.iBytes);
}

// Reading ends where the loader reports its progress as complete; post-load follows.
int64_t g_iReadDone = 0;
// The callback receives no context pointer, so the time passes to BM_LoadModel through the global.
// If completion is reported more than once, the last report counts.
void MarkReadDone(float fFraction, const char*, const char*) {
    if (fFraction >= 1.0f) g_iReadDone = tqSystem_ReadCounter();
}

void BM_LoadModel(benchmark::State& state) {
    const ModelFile& f = g_files[(int)state.range(0)];
    tqCamera cam;
    tqCamera_SetDefaults(&cam);
    double fRead = 0.0, fPost = 0.0;
    double fTick = 1.0 / (double)tqSystem_CounterFrequency();
    std::vector<double> loads, reads, posts;
    // The first load of a size takes memory the process never had, page by page; it is timed
    // apart. The timed loads follow a released model, as a viewer's next load does.
    int64_t iFirst = tqSystem_ReadCounter();
    if (!tqWorld_LoadModel(nullptr, f.strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, pWorld->bUseVbo,
                           nullptr)) {
        state.SkipWithError("load failed");
        return;
    }
    state.counters["first_ms"] = (double)(tqSystem_ReadCounter() - iFirst) * fTick * 1000.0;
    tqWorld_Free();
    for (auto _ : state) {
        int64_t iStart = tqSystem_ReadCounter();
        if (!tqWorld_LoadModel(&MarkReadDone, f.strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr,
                               pWorld->bUseVbo, nullptr)) {
            state.SkipWithError("load failed");
            break;
        }
        int64_t iEnd = tqSystem_ReadCounter();
        fRead += (double)(g_iReadDone - iStart) * fTick;
        fPost += (double)(iEnd - g_iReadDone) * fTick;
        loads.push_back(Seconds(iEnd - iStart));
        reads.push_back(Seconds(g_iReadDone - iStart));
        posts.push_back(Seconds(iEnd - g_iReadDone));
        state.PauseTiming();
        tqWorld_Free();
        state.ResumeTiming();
    }
    state.counters["read_ms"] = benchmark::Counter(fRead * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["postload_ms"] = benchmark::Counter(fPost * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["median_ms"] = MedianMs(loads);
    state.counters["read_median_ms"] = MedianMs(reads);
    state.counters["postload_median_ms"] = MedianMs(posts);
    state.SetBytesProcessed(state.iterations() * (int64_t)f.iBytes);
}

// Eye positions standing on the floors of the larger building.
std::vector<std::array<float, 3>> EyePositions() {
    std::vector<std::array<float, 3>> eyes;
    for (int i = 0; i < 64; i++) {
        // Since 37 and 53 share no factor with 90, the 64 positions are all different and
        // scattered. x stays within 3.35 to 92.35 and z within 3.8 to 92.8, inside the larger
        // building's 150 by 150 floor.
        float x = 3.0f + (float)((i * 37) % 90) + 0.35f, z = 3.0f + (float)((i * 53) % 90) + 0.8f;
        // The eye is 1.55 above the slab top, slightly less than the 1.6 passed to the collision
        // calls.
        float y = (float)(i % 10) * 3.0f + 1.55f;
        eyes.push_back({x, y, z});
    }
    return eyes;
}

void GatherBoxTriangles();

// The collision runs on the larger building, loaded once when first needed.
bool EnsureCollisionWorld() {
    // 0 means not tried yet, 1 loaded and -1 failed. The library may call a benchmark function
    // several times to settle its iteration count, and the static keeps the load to one attempt; a
    // failure is remembered and not retried.
    static int s_iState = 0;
    if (s_iState == 0) {
        tqCamera cam;
        tqCamera_SetDefaults(&cam);
        s_iState = tqWorld_LoadModel(nullptr, g_files[100000].strPath.c_str(), 0, &cam, nullptr, nullptr,
                                     nullptr, pWorld->bUseVbo, nullptr)
                       ? 1
                       : -1;
        // The lists point into the loaded meshes, so they are built only after a successful load
        // and hold only while this world stays loaded.
        if (s_iState == 1) GatherBoxTriangles();
    }
    return s_iState == 1;
}

int g_nLastTested = 0, g_nLastVolumes = 0;

void BM_CollideCamera(benchmark::State& state) {
    // This runs before the timed loop starts, so neither loading nor gathering enters the measured
    // time.
    if (!EnsureCollisionWorld()) {
        state.SkipWithError("load failed");
        return;
    }
    std::vector<std::array<float, 3>> eyes = EyePositions();
    size_t i = 0;
    for (auto _ : state) {
        // A fresh copy each time, so that a move made to p in one frame does not shift the eye for
        // later rounds.
        float p[3] = {eyes[i][0], eyes[i][1], eyes[i][2]}, fContact = 0.0f;
        tqWorld_CollideCamera(p, 1.6f, 0.25f, &fContact);
        benchmark::DoNotOptimize(p);
        i = (i + 1) % eyes.size();
    }
    // These figures belong to whichever eye came last, whereas main averages the box triangles
    // over all 64 eyes, so the two printed numbers need not match closely.
    g_nLastTested = pWorld->nCollideTris;
    g_nLastVolumes = pWorld->nCollideVolumes;
}

// The triangles that reach into each eye's query box, gathered before the timing.
std::vector<std::vector<const tqVertex*>> g_boxTriangles;

void GatherBoxTriangles() {
    std::vector<std::array<float, 3>> eyes = EyePositions();
    // Half sizes of the query box around the eye: 0.65 to each side and 2.0 up and down. The 0.25
    // is the same value the collision calls receive, so the two should change together.
    const float vHalf[3] = {0.25f + 0.4f, 2.0f, 0.25f + 0.4f};
    g_boxTriangles.assign(eyes.size(), {});
    for (int e = 0; e < pWorld->nElements; e++) {
        const tqElement* pElement = &pWorld->pElements[e];
        // Elements of types that are not solid are left out of the baseline.
        if (!tqWorld_IsSolidType(pElement->iType)) continue;
        for (int j = 0; j < pElement->nMeshes; j++) {
            const tqMesh* m = &pElement->pMeshes[j];
            // Indices are taken in threes; an incomplete group at the end is ignored.
            for (int t = 0; t + 2 < m->nIndices; t += 3) {
                const tqVertex* a = &m->pVerts[m->pusIndices[t]];
                const tqVertex* b = &m->pVerts[m->pusIndices[t + 1]];
                const tqVertex* c = &m->pVerts[m->pusIndices[t + 2]];
                float vMin[3], vMax[3], vCenter[3], vTriHalf[3];
                tqCore_BoxInit(vMin, vMax);
                for (const tqVertex* v : {a, b, c}) {
                    tqCore_BoxGrowMin(v->vPos, vMin);
                    tqCore_BoxGrowMax(v->vPos, vMax);
                }
                for (int k = 0; k < 3; k++) {
                    vCenter[k] = (vMin[k] + vMax[k]) * 0.5f;
                    vTriHalf[k] = (vMax[k] - vMin[k]) * 0.5f;
                }
                for (size_t i = 0; i < eyes.size(); i++) {
                    // The test uses the triangle's bounding box, so a triangle can be kept
                    // although only its bounds reach in. On x, a triangle from 3.0 to 4.5 has
                    // centre 3.75 and half size 0.75; an eye at 3.35 is 0.4 away, less than 0.75 +
                    // 0.65, so they overlap.
                    if (tqCore_BoxesOverlap(vCenter, vTriHalf, eyes[i].data(), vHalf, 0.0f)) {
                        // Three pointers per triangle, stored for each eye whose box it reaches;
                        // one triangle can be in several lists.
                        g_boxTriangles[i].insert(g_boxTriangles[i].end(), {a, b, c});
                    }
                }
            }
        }
    }
}

void BM_BoxTrianglePass(benchmark::State& state) {
    if (!EnsureCollisionWorld()) {
        state.SkipWithError("load failed");
        return;
    }
    std::vector<std::array<float, 3>> eyes = EyePositions();
    size_t i = 0;
    for (auto _ : state) {
        float p[3] = {eyes[i][0], eyes[i][1], eyes[i][2]}, fContact = 0.0f;
        const std::vector<const tqVertex*>& tris = g_boxTriangles[i];
        // The same p goes through all triangles of the list in turn, so a move made by one
        // triangle is seen by the next. An empty list leaves p as it was.
        for (size_t t = 0; t < tris.size(); t += 3) {
            tqPhys_CollideTriangle(tris[t]->vPos, tris[t + 1]->vPos, tris[t + 2]->vPos, p, 1.6f, 0.25f,
                                    &fContact);
        }
        benchmark::DoNotOptimize(p);
        i = (i + 1) % eyes.size();
    }
}

BENCHMARK(BM_ReadAndUpload)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(IterationsFor(10000));
BENCHMARK(BM_ReadAndUpload)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(IterationsFor(100000));
BENCHMARK(BM_LoadModel)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(IterationsFor(10000));
BENCHMARK(BM_LoadModel)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(IterationsFor(100000));
BENCHMARK(BM_CollideCamera);
BENCHMARK(BM_BoxTrianglePass);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tqBench_StartWorldWithBuildings("bench_world", &g_strDir, &g_files)) return 1;
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    if (!g_boxTriangles.empty()) {
        size_t nBox = 0;
        for (const auto& t : g_boxTriangles) nBox += t.size() / 3;
        printf("\ntriangles in the query box on average: %.0f; tested by the tree path last frame: %d in %d volumes\n",
               (double)nBox / (double)g_boxTriangles.size(), g_nLastTested, g_nLastVolumes);
    }

    printf("\nRatios of the medians, this run:\n");
    auto Arg = [](int n) { return "/" + std::to_string(n) + "/iterations:" + std::to_string(IterationsFor(n)); };
    for (int n : {10000, 100000}) {
        std::string strArg = Arg(n);
        double fBase = reporter.Get("BM_ReadAndUpload" + strArg + "/median_ms");
        double fRead = reporter.Get("BM_LoadModel" + strArg + "/read_median_ms");
        double fPost = reporter.Get("BM_LoadModel" + strArg + "/postload_median_ms");
        std::string strWhat = std::to_string(n) + " elements: load / read and upload";
        reporter.PrintRatio(strWhat.c_str(), reporter.Get("BM_LoadModel" + strArg + "/median_ms"), fBase,
                            "   (target below 3)");
        strWhat = std::to_string(n) + " elements: first load / read and upload";
        reporter.PrintRatio(strWhat.c_str(), reporter.Get("BM_LoadModel" + strArg + "/first_ms"), fBase, "");
        strWhat = std::to_string(n) + " elements: reading part / read and upload";
        reporter.PrintRatio(strWhat.c_str(), fRead, fBase, "");
        strWhat = std::to_string(n) + " elements: post-load part / read and upload";
        reporter.PrintRatio(strWhat.c_str(), fPost, fBase, "");
    }
    reporter.PrintRatio("first load of 100 000 / first load of 10 000 elements",
                        reporter.Get("BM_LoadModel" + Arg(100000) + "/first_ms"),
                        reporter.Get("BM_LoadModel" + Arg(10000) + "/first_ms"), "");
    reporter.PrintRatio("load of 100 000 / load of 10 000 elements",
                        reporter.Get("BM_LoadModel" + Arg(100000) + "/median_ms"),
                        reporter.Get("BM_LoadModel" + Arg(10000) + "/median_ms"), "   (about 10)");
    reporter.PrintRatio("one frame's collision / one pass over the box's triangles",
                        reporter.Get("BM_CollideCamera"), reporter.Get("BM_BoxTrianglePass"), "");
    RemoveFiles();
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    tqBench_StopGL();
    return 0;
}
