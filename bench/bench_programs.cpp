// Time to build all world programs (32 vertex, 2048 fragment and the three special ones) on
// the real driver, against the same number of the smallest programs the driver accepts, and
// the share of that time spent writing the texts, all in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "core/mem.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/world_render.h"
#include "core/core.h"

namespace {
const int kNumPrograms = TQ_NUM_WORLD_VERTEX_PROGRAMS + TQ_NUM_WORLD_FRAGMENT_PROGRAMS + 3;

void BM_BuildAllPrograms(benchmark::State& state) {
    for (auto _ : state) {
        if (!tqWorld_InitShaders()) state.SkipWithError("a program was refused");
        glFinish();
    }
}

void BM_WriteAllTexts(benchmark::State& state) {
    char szText[TQ_PROGRAM_TEXT_SIZE];
    for (auto _ : state) {
        int n = 0;
        for (int f = 0; f < TQ_NUM_WORLD_VERTEX_PROGRAMS; f++) {
            n += tqRender_BuildVertexProgramText(f, szText, sizeof(szText));
        }
        for (int f = 0; f < TQ_NUM_WORLD_FRAGMENT_PROGRAMS; f++) {
            n += tqRender_BuildFragmentProgramText(f, szText, sizeof(szText));
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_SmallestPrograms(benchmark::State& state) {
    const char* pstrText = "!!ARBfp1.0MOV result.color,fragment.color;END";
    std::vector<GLuint> names(kNumPrograms);
    for (auto _ : state) {
        for (int i = 0; i < kNumPrograms; i++) {
            tqOgl_CreateFragmentProgram(pstrText, (int)strlen(pstrText), &names[i]);
        }
        glDeleteProgramsARB(kNumPrograms, names.data());
        glFinish();
    }
}

}  // namespace

BENCHMARK(BM_BuildAllPrograms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAllTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallestPrograms)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!tqBench_StartGL("bench_programs", 320, 200)) return 1;
    // Only the program slots are used; the textures of the world start are not needed here.
    pRenderer = (tqRendererRecord*)tqMem_Alloc(sizeof(tqRendererRecord), "pRenderer");

    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double fAll = reporter.Get("BM_BuildAllPrograms"), fTexts = reporter.Get("BM_WriteAllTexts");
    double fSmall = reporter.Get("BM_SmallestPrograms");
    if (fAll > 0 && fSmall > 0) {
        printf("building all %d programs: %.0f ms, %.2f x as long as %d of the smallest programs; "
               "writing the texts is %.1f %% of it\n",
               kNumPrograms, fAll, fAll / fSmall, kNumPrograms, 100.0 * fTexts / fAll);
    }
    tqRender_FreeShaders();
    tqMem_Free(pRenderer);
    pRenderer = nullptr;
    tqBench_StopGL();
    return 0;
}
