// The physics tree's build on its own, as a load makes it (on a thread beside the caller's),
// set against gathering every solid triangle's corners into one fresh array: the least any
// build that hands the leaves their triangles must do. The buildings are those of the load
// benchmark, 10 000 and 100 000 elements (about 120 000 and 1.2 million triangles).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
#include "platform/system.h"
#include "platform/threads.h"
#include "render/world_steps.h"
#include "spatial/box_tree.h"
#include "spatial/phys_tree.h"

namespace {

std::string g_strDir;
std::map<int, tqBenchBuildingFile> g_files;

void RemoveFiles() { tqBench_RemoveBuildings(g_strDir, g_files); }

int g_iLoaded = 0;

bool EnsureLoaded(int n) { return tqBench_EnsureBuildingLoaded(g_files, n, &g_iLoaded); }

// Carries the build's result back from the side thread. It starts at 0, so a job that never ran
// counts as a failed build.
struct TreeJob {
    int bBuilt = 0;
};

void BuildJob(void* pData, int, int iThread) {
    ((TreeJob*)pData)->bBuilt = tqWorld_CreatePhysBsp(iThread != 0);
}

// Times one whole build per iteration, including starting the side thread and waiting for it. The
// wait also makes bBuilt ready to read.
void BM_BuildPhysTree(benchmark::State& state) {
    if (!EnsureLoaded((int)state.range(0))) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        // Each iteration starts from freed trees and a new element group tree, both made off the
        // clock, so that only the physics tree is measured.
        state.PauseTiming();
        tqSpatial_FreeTrees();
        if (!tqWorld_CreateElementGroupBsp()) state.SkipWithError("group tree failed");
        state.ResumeTiming();
        TreeJob job;
        // The thread works on job through a pointer into this stack frame, so the join must come
        // before the iteration ends.
        tqThreadsAside aside;
        tqThreads_StartAside(&aside, BuildJob, &job);
        tqThreads_JoinAside(&aside);
        if (!job.bBuilt) {
            state.SkipWithError("tree failed");
            break;
        }
    }
    state.counters["leaves"] = pWorld->nPhysLeaves;
}

// Stores three vertex pointers per triangle, not copies of the corners. Allocating and freeing the
// array is part of the measured time.
void BM_GatherTriangles(benchmark::State& state) {
    if (!EnsureLoaded((int)state.range(0))) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        size_t n = (size_t)pWorld->nSolidTriangles, k = 0;
        // With no solid triangles, room for one is still requested, so the size is never zero.
        tqPhysTri* pTris = (tqPhysTri*)tqMem_AllocUncleared(sizeof(tqPhysTri) * (n ? n : 1), "pBenchTris");
        for (int i = 0; i < pWorld->nElements; i++) {
            const tqElement* e = &pWorld->pElements[i];
            if (!tqWorld_IsSolidType(e->iType) || !e->pMeshes) continue;
            for (int j = 0; j < e->nMeshes; j++) {
                const tqMesh* m = &e->pMeshes[j];
                // Indices left over after the last full triple are dropped: with 7 indices, t
                // takes 0 and 3 and stops at 6, since 8 < 7 fails. The test on k keeps the writes
                // inside the n entries allocated, whatever the meshes hold.
                for (int t = 0; t + 2 < m->nIndices && k < n; t += 3, k++) {
                    for (int c = 0; c < 3; c++) pTris[k].apVerts[c] = &m->pVerts[m->pusIndices[t + c]];
                }
            }
        }
        benchmark::DoNotOptimize(pTris);
        benchmark::ClobberMemory();
        tqMem_Free(pTris);
    }
}

// The fixed count becomes part of each run's name, as in BM_BuildPhysTree/10000/iterations:20, so
// it must agree with the 20 main passes when it prints the ratios.
BENCHMARK(BM_GatherTriangles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BuildPhysTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tqBench_StartWorldWithBuildings("bench_phys_tree", &g_strDir, &g_files)) return 1;
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nRatios, this run:\n");
    tqBench_PrintBuildingRatios(reporter, "BM_BuildPhysTree", "BM_GatherTriangles", 20, "physics tree / gathering its triangles",
                                "physics tree of 100 000 / of 10 000 elements");
    RemoveFiles();
    // World and layers go first, while the driver, memory manager and core that tqBench_StopGL
    // takes down are still up.
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    tqBench_StopGL();
    return 0;
}
