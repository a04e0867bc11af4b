// The menu's cost in a frame: the packaged stand-alone viewer started in this process, the same
// view drawn with the menu closed and with it fully open on its Settings page (its widgets
// drawn and hit-tested, the view giving up the panel's height). Prints open / closed, and the
// same for a menu whose hovered value changes every frame (the panel is drawn anew each time
// instead of being put back from the frame before).
//
// The ratio comes from frames taken in turns, closed then open, and the median of each: on a
// shared machine the load drifts between two runs of a second each more than the menu costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "camera/camera.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "interface/interf.h"
#include "platform/input.h"
#include "render/gl.h"
#include "render/visibility_pass.h"
#include "resources/string_table.h"

namespace {
// bMenu 2: open, the pointer on the next of two values each call.
void SetMenu(int bMenu) {
    static int s_iTurn = 0;
    pEngine->bMenu = bMenu != 0;
    pEngine->fFade = bMenu ? 1.0f : 0.0f;
    pEngine->fFadeDir = 0.0f;
    // The cursor over the middle of the values of the page's rows 6 and 7 (each row 17 pixels
    // below the one before, the first 24 below the panel's top at 230), where hovering is
    // looked for.
    pEngine->iPointerX = pEngine->iCursorX = 420;
    pEngine->iPointerY = pEngine->iCursorY = bMenu == 2 && (s_iTurn++ & 1) ? 95 : 112;
}

void Frame() {
    tqRender_UpdateVisibility(pEngine->bDrawFlare, pCam, 0.0f);
    tqEngine_DrawFrame();
    glFinish();
}

void DrawWithMenu(benchmark::State& state, int bMenu) {
    SetMenu(bMenu);
    for (auto _ : state) Frame();
    SetMenu(0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Seconds of one frame, closed and with the menu of kind iMenu, each the median of frames
// taken in turns.
void TimeInTurns(int nPairs, int iMenu, double* pfClosed, double* pfOpen) {
    std::vector<double> closed, open;
    for (int i = 0; i < nPairs; i++) {
        for (int bOpen = 0; bOpen < 2; bOpen++) {
            SetMenu(bOpen ? iMenu : 0);
            auto t0 = std::chrono::steady_clock::now();
            Frame();
            double f = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (bOpen ? open : closed).push_back(f);
        }
    }
    SetMenu(0);
    *pfClosed = Median(closed);
    *pfOpen = Median(open);
}
void BM_FrameMenuClosed(benchmark::State& state) { DrawWithMenu(state, 0); }
void BM_FrameMenuOpen(benchmark::State& state) { DrawWithMenu(state, 1); }
BENCHMARK(BM_FrameMenuClosed)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameMenuOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}  // namespace

int main(int argc, char** argv) {
    const char* pstrViewer = TQ_SAMPLE_VIEWER;
    if (access(pstrViewer, R_OK) != 0) {
        fprintf(stderr, "bench_interface: no packaged viewer at %s\n", pstrViewer);
        return 1;
    }
    char szDocs[] = "/tmp/tq_bench_interface_XXXXXX";
    if (!mkdtemp(szDocs)) return 1;
    setenv("XDG_DOCUMENTS_DIR", szDocs, 1);
    tqInput_SetScriptFile(nullptr);
    char szFailure[512];
    if (!tqEngine_Startup(pstrViewer, szFailure)) {
        fprintf(stderr, "bench_interface: start-up failed (%s)\n", szFailure);
        tqEngine_Shutdown();
        return 1;
    }
    pEngine->fHelpTime = 0.0f;
    tqInterf_SelectPage(tqStrings_Get(101));
    if (!tqInterf_IsPage(tqStrings_Get(101))) tqInterf_SelectPage(tqStrings_Get(101));
    benchmark::Initialize(&argc, argv);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double fClosed = 0.0, fOpen = 0.0, fClosed2 = 0.0, fChanging = 0.0;
    for (int i = 0; i < 20; i++) Frame();
    TimeInTurns(300, 1, &fClosed, &fOpen);
    TimeInTurns(300, 2, &fClosed2, &fChanging);
    printf("frames in turns, medians: menu closed %.2f ms, open %.2f ms; closed %.2f ms, open and changing %.2f ms\n",
           fClosed * 1e3, fOpen * 1e3, fClosed2 * 1e3, fChanging * 1e3);
    reporter.PrintRatio("frame with the menu open / closed (in turns)", fOpen, fClosed, " (target under 1.2)");
    reporter.PrintRatio("frame with a changing menu / closed (in turns)", fChanging, fClosed2, "");
    tqEngine_Shutdown();
    return 0;
}
