// Releasing memory-manager blocks against plain malloc/free of the same sizes, in one run.
//
// The manager runs with tracking on, as the viewer starts it. Each run allocates N labelled
// blocks untimed, then times releasing all of them, in allocation order or in reverse (a model
// is torn down both ways). The ratios printed at the end are per block against free(); a
// release must cost the same whatever the number of live blocks, so freeing 100 000 blocks
// should take about 10 times as long as freeing 10 000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/mem.h"

namespace {

// Sizes a model's records and arrays spread over; a fixed cycle keeps the runs comparable.
size_t BlockSize(int i) { return 16 + (size_t)(i % 8) * 24; }

template <typename Alloc, typename Release>
void TimeReleases(benchmark::State& state, Alloc alloc, Release release) {
    const int n = (int)state.range(0);
    const bool bReverse = state.range(1) != 0;
    std::vector<void*> blocks((size_t)n);
    for (auto _ : state) {
        for (int i = 0; i < n; i++) blocks[(size_t)i] = alloc(BlockSize(i));
        auto start = std::chrono::steady_clock::now();
        if (bReverse) {
            for (int i = n - 1; i >= 0; i--) release(blocks[(size_t)i]);
        } else {
            for (int i = 0; i < n; i++) release(blocks[(size_t)i]);
        }
        auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainFree(benchmark::State& state) {
    TimeReleases(state, [](size_t iSize) { return calloc(1, iSize); }, [](void* p) { free(p); });
}

// A fresh manager for each run, so that no run inherits the track list of the one before.
void BM_MemFree(benchmark::State& state) {
    if (!TqMem_Init(1)) {
        state.SkipWithError("TqMem_Init failed");
        return;
    }
    TimeReleases(state, [](size_t iSize) { return tqMem_Alloc(iSize, "pElement->pMeshes"); },
                 [](void* p) { tqMem_Free(p); });
    tqMem_Shutdown();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "reverse"});
    for (int n : {10000, 100000}) {
        for (int iReverse : {0, 1}) b->Args({n, iReverse});
    }
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PlainFree)->Apply(Sizes);
BENCHMARK(BM_MemFree)->Apply(Sizes);

std::string RunName(const char* pstrBench, int n, int iReverse) {
    return std::string(pstrBench) + "/n:" + std::to_string(n) + "/reverse:" + std::to_string(iReverse) +
           "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatios of this run (time per block against free(), and the growth from 10 000 to 100 000):\n");
    for (int iReverse : {0, 1}) {
        const char* pstrOrder = iReverse ? "reverse order" : "allocation order";
        char szWhat[96];
        for (int n : {10000, 100000}) {
            snprintf(szWhat, sizeof(szWhat), "tqMem_Free / free, %d blocks, %s", n, pstrOrder);
            reporter.PrintRatioOf(szWhat, RunName("BM_MemFree", n, iReverse).c_str(),
                                  RunName("BM_PlainFree", n, iReverse).c_str(),
                                  "");
        }
        // Times are per iteration, that is per N releases: the growth for 10 times the blocks.
        snprintf(szWhat, sizeof(szWhat), "tqMem_Free of 100 000 / of 10 000, %s", pstrOrder);
        reporter.PrintRatioOf(szWhat, RunName("BM_MemFree", 100000, iReverse).c_str(),
                              RunName("BM_MemFree", 10000, iReverse).c_str(), "   (target about 10)");
        snprintf(szWhat, sizeof(szWhat), "free of 100 000 / of 10 000, %s", pstrOrder);
        reporter.PrintRatioOf(szWhat, RunName("BM_PlainFree", 100000, iReverse).c_str(),
                              RunName("BM_PlainFree", 10000, iReverse).c_str(), "");
    }
    return 0;
}
