// The clip video at 1280 x 720: frames per second rendered, read back and encoded against the
// same frames drawn alone (tq_video --render-only), both runs of the sample viewer's walk as
// child processes (start-up included in both).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "platform/process.h"

namespace {
// Seconds the run took; negative when it failed.
double Run(const std::string& strOut, bool bRenderOnly) {
    std::string strVideo = std::string(TQ_BINARY_DIR) + "/tq_video";
    const char* apArgs[] = {strVideo.c_str(), TQ_SAMPLE_VIEWER, strOut.c_str(), "--size", "1280x720", "--fps", "30",
                            "--clip", "1", bRenderOnly ? "--render-only" : nullptr, nullptr};
    const char* apEnv[] = {"SDL_VIDEODRIVER=offscreen", "DISPLAY", "WAYLAND_DISPLAY", nullptr};
    tqProcess p = {};
    p.ppArguments = apArgs;
    p.ppEnvironment = apEnv;
    p.iOutput = TQ_PROCESS_DISCARD;
    p.iErrors = TQ_PROCESS_INHERIT;
    auto t0 = std::chrono::steady_clock::now();
    int iStatus = tqProcess_Run(&p);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return iStatus == 0 ? s : -1.0;
}
}  // namespace

int main() {
    char szDocs[] = "/tmp/tq_bench_video_XXXXXX";
    if (!mkdtemp(szDocs)) return 1;
    setenv("XDG_DOCUMENTS_DIR", szDocs, 1);
    std::string strOut = std::string(szDocs) + "/walk.mp4";
    // The sample walk: 12 s at 30 frames per second.
    const int nFrames = 360;
    double fDrawn = Run(strOut, true);
    double fEncoded = Run(strOut, false);
    unlink(strOut.c_str());
    rmdir(szDocs);
    if (fDrawn <= 0.0 || fEncoded <= 0.0) {
        fprintf(stderr, "bench_video: tq_video failed\n");
        return 1;
    }
    printf("video 1280x720: %.1f frames/s encoded, %.1f frames/s drawn alone\n", nFrames / fEncoded,
           nFrames / fDrawn);
    tqRatioReporter reporter;
    reporter.PrintRatio("video frames/s encoded / drawn alone", nFrames / fEncoded, nFrames / fDrawn, "");
    return 0;
}
