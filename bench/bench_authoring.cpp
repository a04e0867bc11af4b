// Conversion throughput: the surface and edge search of the mesh builder against a plain pass
// over the same triangles (normals and areas), both at N and 10 N triangles, in the same run.
//
// Prints triangles per second for each, the builder's cost relative to the plain pass, and the
// cost of 10 N against N for both: the search works through hash tables, so 10 times the
// triangles should cost about 10 times as much, not 100. The figures compared are medians of
// the iterations' own times: on a shared machine a mean follows the few iterations that another
// process slowed down, and the plain pass, a tenth of a millisecond, is slowed most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "authoring/auth_tool.h"
#include "authoring/mesh_build.h"
#include "authoring/sample_shapes.h"
#include "core/mem.h"

namespace {

const int kSmall = 24000;
const int kLarge = 240000;

// A building-like soup: rows of boxes (walls, furniture) standing on a tessellated floor, in
// several materials, about n triangles in all.
void MakeSoup(int n, tqAuthSoup* pSoup) {
    memset(pSoup, 0, sizeof(*pSoup));
    int nBoxes = n / 24;
    int nSide = (int)ceil(sqrt((double)nBoxes));
    for (int b = 0; b < nBoxes; b++) {
        float x = (float)(b % nSide) * 1.5f, z = (float)(b / nSide) * 1.5f;
        const float vMin[3] = {x, 0.0f, z}, vMax[3] = {x + 1.0f, 0.5f + 0.01f * (b % 7), z + 0.4f};
        tqShapeMaterials materials = tqShape_OneMaterial(b % 4, 1.0f);
        tqShape_AddBox(pSoup, vMin, vMax, &materials);
    }
    // The floor: a grid of cells as large again as the boxes' share.
    int nCells = (n - pSoup->nTriangles) / 2;
    int nGrid = (int)ceil(sqrt((double)(nCells > 1 ? nCells : 1)));
    float fCell = nSide * 1.5f / nGrid;
    for (int c = 0; c < nCells; c++) {
        float x = (float)(c % nGrid) * fCell, z = (float)(c / nGrid) * fCell;
        const float afQuad[12] = {x, 0, z, x, 0, z + fCell, x + fCell, 0, z + fCell, x + fCell, 0, z};
        tqAuthSoup_AddPolygon(pSoup, 4, afQuad, nullptr, 4, TQ_SOUP_SHADE_AUTO);
    }
}

struct tqSoups {
    tqAuthSoup small;
    tqAuthSoup large;
};
tqSoups* s_pSoups = nullptr;

const tqAuthSoup* SoupFor(int n) { return n == kSmall ? &s_pSoups->small : &s_pSoups->large; }

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median of the samples, in seconds, as the run's counter "median_s".
void SetMedian(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    state.counters["median_s"] = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) * 0.5;
}

void BM_PlainPass(benchmark::State& state) {
    const tqAuthSoup* pSoup = SoupFor((int)state.range(0));
    std::vector<double> samples;
    for (auto _ : state) {
        double fStart = Now();
        double fArea = 0.0, n[3] = {0, 0, 0};
        for (int t = 0; t < pSoup->nTriangles; t++) {
            const float* p = pSoup->pfPositions + 9 * t;
            double u[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, v[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
            double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            double fLen = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            fArea += 0.5 * fLen;
            for (int k = 0; k < 3; k++) n[k] += fLen > 0 ? c[k] / fLen : 0.0;
        }
        benchmark::DoNotOptimize(fArea);
        benchmark::DoNotOptimize(n[0]);
        samples.push_back(Now() - fStart);
    }
    SetMedian(state, std::move(samples));
    state.SetItemsProcessed(state.iterations() * pSoup->nTriangles);
}

void BM_SurfacesAndEdges(benchmark::State& state) {
    const tqAuthSoup* pSoup = SoupFor((int)state.range(0));
    tqMeshBuildOptions options;
    tqMeshBuild_DefaultOptions(&options);
    // As the converter builds its elements: one working block kept from one build to the next.
    // What a build frees is not kept for the next here: the converter keeps every element's
    // output, so its pages are fresh there and are left fresh here.
    tqMeshBuildScratch scratch;
    memset(&scratch, 0, sizeof(scratch));
    std::vector<double> samples;
    for (auto _ : state) {
        double fStart = Now();
        tqAuthElement element;
        memset(&element, 0, sizeof(element));
        tqMeshBuildStats stats;
        if (!tqMeshBuild_ElementWith(pSoup, &options, &scratch, &element, &stats)) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(stats.nSurfaces);
        samples.push_back(Now() - fStart);
        state.PauseTiming();
        for (int m = 0; m < element.nMeshes; m++) tqAuthMesh_Free(&element.pMeshes[m]);
        if (element.pMeshes) tqMem_Free(element.pMeshes);
        state.ResumeTiming();
    }
    tqMeshBuild_FreeScratch(&scratch);
    SetMedian(state, std::move(samples));
    state.SetItemsProcessed(state.iterations() * pSoup->nTriangles);
}

BENCHMARK(BM_PlainPass)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfacesAndEdges)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// Keeps the median seconds per iteration of every run, by name (the mean where a run has none).
class tqCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations <= 0) continue;
            auto it = run.counters.find("median_s");
            m_seconds[run.benchmark_name()] =
                it != run.counters.end() ? it->second.value : run.real_accumulated_time / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Seconds(const char* pstrName, int n) const {
        auto it = m_seconds.find(std::string(pstrName) + "/" + std::to_string(n));
        return it == m_seconds.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
    if (!tqTool_Start("bench_authoring", 0)) return 1;
    tqSoups soups;
    MakeSoup(kSmall, &soups.small);
    MakeSoup(kLarge, &soups.large);
    s_pSoups = &soups;
    benchmark::Initialize(&argc, argv);
    tqCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    double fPlainSmall = collector.Seconds("BM_PlainPass", kSmall), fPlainLarge = collector.Seconds("BM_PlainPass", kLarge);
    double fBuildSmall = collector.Seconds("BM_SurfacesAndEdges", kSmall);
    double fBuildLarge = collector.Seconds("BM_SurfacesAndEdges", kLarge);
    if (fPlainSmall > 0 && fPlainLarge > 0 && fBuildSmall > 0 && fBuildLarge > 0) {
        printf("\nsurfaces and edges: %.0f triangles/s at %d, %.0f triangles/s at %d\n",
               soups.small.nTriangles / fBuildSmall, soups.small.nTriangles, soups.large.nTriangles / fBuildLarge,
               soups.large.nTriangles);
        printf("plain pass:         %.0f triangles/s at %d, %.0f triangles/s at %d\n",
               soups.small.nTriangles / fPlainSmall, soups.small.nTriangles, soups.large.nTriangles / fPlainLarge,
               soups.large.nTriangles);
        printf("builder / plain pass: %.1f x at %d, %.1f x at %d\n", fBuildSmall / fPlainSmall, soups.small.nTriangles,
               fBuildLarge / fPlainLarge, soups.large.nTriangles);
        printf("10x the triangles costs: %.1f x (builder), %.1f x (plain pass); linear is 10 x\n",
               fBuildLarge / fBuildSmall, fPlainLarge / fPlainSmall);
    }
    tqAuthSoup_Free(&soups.small);
    tqAuthSoup_Free(&soups.large);
    benchmark::Shutdown();
    return tqTool_Stop() ? 0 : 1;
}
