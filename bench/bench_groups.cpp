// The element grouping on its own, on the elements a load of the generated building leaves
// (10 000 and 100 000 elements), set against sorting the element numbers by the 5 m cell of
// their centres: the least a grouping over a grid of element centres must do before it meets
// any neighbour. Each run also prints a digest of the groups (members in order, boxes and mesh
// counts), so that a change to the grouping can be checked to leave them as they were.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "model/element_groups.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/threads.h"
#include "render/world_steps.h"

namespace {

std::string g_strDir;
std::map<int, tqBenchBuildingFile> g_files;
std::map<int, uint64_t> g_digests;

void RemoveFiles() { tqBench_RemoveBuildings(g_strDir, g_files); }

int g_iLoaded = 0;

bool EnsureLoaded(int n) { return tqBench_EnsureBuildingLoaded(g_files, n, &g_iLoaded); }

uint64_t Mix(uint64_t h, const void* p, size_t n) {
    const unsigned char* pc = (const unsigned char*)p;
    for (size_t i = 0; i < n; i++) h = (h ^ pc[i]) * 0x100000001b3ULL;
    return h;
}

uint64_t DigestOfGroups() {
    uint64_t h = 0xcbf29ce484222325ULL;
    h = Mix(h, &pWorld->nElementGroups, sizeof(int));
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        const tqElementGroup* g = &pWorld->pElementGroups[i];
        h = Mix(h, g->vCenter, sizeof(g->vCenter));
        h = Mix(h, g->vHalf, sizeof(g->vHalf));
        h = Mix(h, &g->fRadius, sizeof(float));
        h = Mix(h, &g->fRadiusSq, sizeof(float));
        h = Mix(h, &g->nMeshes, sizeof(int));
        h = Mix(h, &g->nElements, sizeof(int));
        for (int k = 0; k <= g->nElements; k++) {
            int iElement = g->ppElements[k] ? g->ppElements[k]->iElement : -1;
            h = Mix(h, &iElement, sizeof(int));
        }
    }
    return h;
}

// The loaded model's groups stand aside while the benchmark makes and frees its own.
struct LoadedGroups {
    tqElementGroup* pGroups;
    tqElement** ppElements;
    int nGroups;
    void Stash() {
        pGroups = pWorld->pElementGroups;
        ppElements = pWorld->ppGroupElements;
        nGroups = pWorld->nElementGroups;
        pWorld->pElementGroups = nullptr;
        pWorld->ppGroupElements = nullptr;
        pWorld->nElementGroups = 0;
    }
    void Restore() {
        pWorld->pElementGroups = pGroups;
        pWorld->ppGroupElements = ppElements;
        pWorld->nElementGroups = nGroups;
    }
};

void FreeOwnGroups() {
    if (pWorld->ppGroupElements) tqMem_Free(pWorld->ppGroupElements);
    if (pWorld->pElementGroups) tqMem_Free(pWorld->pElementGroups);
    pWorld->ppGroupElements = nullptr;
    pWorld->pElementGroups = nullptr;
    pWorld->nElementGroups = 0;
}

void BM_CreateElementGroups(benchmark::State& state) {
    int n = (int)state.range(0);
    if (!EnsureLoaded(n)) {
        state.SkipWithError("load failed");
        return;
    }
    LoadedGroups loaded;
    loaded.Stash();
    for (auto _ : state) {
        if (!tqWorld_CreateElementGroups()) {
            state.SkipWithError("grouping failed");
            break;
        }
        state.PauseTiming();
        g_digests[n] = DigestOfGroups();
        state.counters["groups"] = pWorld->nElementGroups;
        FreeOwnGroups();
        state.ResumeTiming();
    }
    loaded.Restore();
}

void BM_SortByCell(benchmark::State& state) {
    if (!EnsureLoaded((int)state.range(0))) {
        state.SkipWithError("load failed");
        return;
    }
    int n = pWorld->nElements;
    std::vector<uint64_t> keys((size_t)n);
    for (auto _ : state) {
        for (int i = 0; i < n; i++) {
            const tqElement* e = &pWorld->pElements[i];
            uint64_t k = 0;
            for (int a = 0; a < 3; a++) {
                k = (k << 21) | ((uint64_t)((int64_t)floor(e->vCenter[a] / 5.0) + (1 << 20)) & ((1u << 21) - 1));
            }
            keys[(size_t)i] = (k << 20) ^ (uint64_t)i;  // the cell, then file order
        }
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SortByCell)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CreateElementGroups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tqBench_StartWorldWithBuildings("bench_groups", &g_strDir, &g_files)) return 1;
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nRatios, this run:\n");
    tqBench_PrintBuildingRatios(reporter, "BM_CreateElementGroups", "BM_SortByCell", 30, "grouping / sorting by cell",
                                "grouping of 100 000 / of 10 000 elements");
    for (auto& d : g_digests) printf("groups of %d elements: digest %016llx\n", d.first, (unsigned long long)d.second);
    RemoveFiles();
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    tqBench_StopGL();
    return 0;
}
