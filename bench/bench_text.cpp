// Cost of one line of text (rasterise, convert, upload, one quad) against one plain textured
// quad of the same 512 x 16 size, both finished on the real driver (headless), in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "render/texture.h"
#include "core/core.h"

namespace {
// Stays null until main creates it; the quad benchmark only borrows it, and main frees it after
// the runs.
tqTexture* s_pQuadTexture = nullptr;

// Called before each timed loop, so this setup is not measured; 640 x 64 matches the size main
// passes to tqBench_StartGL.
void Begin2D() {
    glViewport(0, 0, 640, 64);
    tqOgl_Begin2D(640, 64);
    glDisable(GL_DEPTH_TEST);
}

void BM_TexturedQuad(benchmark::State& state) {
    Begin2D();
    for (auto _ : state) {
        tqOgl_DrawTexturedQuad(10, 10, 0, 0, s_pQuadTexture, 1);
        // Waits for the driver to finish the quad; without it an iteration could time little more
        // than queuing the commands.
        glFinish();
    }
}

void BM_DrawText(benchmark::State& state) {
    Begin2D();
    for (auto _ : state) {
        tqOgl_BeginText();
        tqOgl_DrawText(0, 10, 10, "Gallery item 12 of 40 - Ground floor, entrance hall");
        tqOgl_EndText();
        glFinish();
    }
}

}  // namespace

BENCHMARK(BM_TexturedQuad);
BENCHMARK(BM_DrawText);

int main(int argc, char** argv) {
    if (!tqBench_StartGL("bench_text", 640, 64)) return 1;
    if (!tqOgl_InitFont(0, "Arial", 10, 0)) {
        fprintf(stderr, "bench_text: no font\n");
        return 1;
    }
    // Four bytes per RGBA texel: 512 * 16 * 4 = 32768 bytes, all 200.
    std::vector<unsigned char> texels(512 * 16 * 4, 200);
    s_pQuadTexture = tqOgl_CreateTexture("Quad", 512, 16, GL_RGBA, 0, 0, 0, GL_RGBA, texels.data());

    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double fQuad = reporter.Get("BM_TexturedQuad"), fText = reporter.Get("BM_DrawText");
    // Both times use the same default unit, so 6000 against 200 prints 30.0; a benchmark filtered
    // out reads 0 and suppresses the line.
    if (fQuad > 0 && fText > 0) printf("one tqOgl_DrawText call costs %.1f plain textured quads\n", fText / fQuad);

    tqOgl_FreeTexture(s_pQuadTexture);
    tqBench_StopGL();
    return 0;
}
