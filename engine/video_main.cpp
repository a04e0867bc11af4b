// tq_video: renders the gallery's clips of a viewer or package off screen, frame by frame at
// fixed time steps (never the wall clock), and encodes them into an H.264 MP4 file with the
// encoder program (ffmpeg), started by argument vector.
//
//   tq_video VIEWER OUT.mp4 [--size WxH] [--fps N] [--clip N] [--encoder PROGRAM] [--render-only]
//
// Default: 1280x720 at 30 frames per second, every clip of the gallery once in list order.
// --clip N renders only the N-th clip (from 1). Frames go to the encoder in chunks of raw RGB
// beside OUT (OUT.part-*), each chunk its own segment, then the segments are joined without
// re-encoding; the part files are deleted. Progress lines on standard output; exit status 0
// when OUT was written (--render-only: the frames drawn, nothing read back or written), 1 on a usage error or failure (why on standard error and in the log).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/viewer_files.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/tool_draws.h"
#include "resources/archive.h"
#include "tools/gallery.h"

namespace {
struct Options {
    const char* pstrViewer = nullptr;
    const char* pstrOut = nullptr;
    const char* pstrEncoder = "ffmpeg";
    int iWidth = 1280, iHeight = 720, iFps = 30, iClip = 0;
    int bRenderOnly = 0;  // draw the frames and nothing else (the benchmark's baseline)
};

// Exact frame steps: 1000 counter ticks per frame.
struct FrameClock {
    int64_t iNow = 1000000;
    static int64_t Read(void* pUser) {
        auto* c = static_cast<FrameClock*>(pUser);
        c->iNow += 1000;
        return c->iNow;
    }
};

const int kChunkFrames = 120;

int Usage() {
    fprintf(stderr, "usage: tq_video VIEWER OUT.mp4 [--size WxH] [--fps N] [--clip N] [--encoder PROGRAM]\n");
    return 1;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    std::vector<const char*> positional;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool bHasValue = i + 1 < argc;
        if (a == "--size" && bHasValue) {
            if (sscanf(argv[++i], "%dx%d", &o->iWidth, &o->iHeight) != 2) return false;
        } else if (a == "--fps" && bHasValue) {
            o->iFps = atoi(argv[++i]);
        } else if (a == "--clip" && bHasValue) {
            o->iClip = atoi(argv[++i]);
            if (o->iClip < 1) return false;
        } else if (a == "--render-only") {
            o->bRenderOnly = 1;
        } else if (a == "--encoder" && bHasValue) {
            o->pstrEncoder = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return false;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) return false;
    o->pstrViewer = positional[0];
    o->pstrOut = positional[1];
    // H.264 in 4:2:0 wants even sizes; the window must hold the frame.
    return o->iWidth >= 64 && o->iHeight >= 64 && o->iWidth <= 7680 && o->iHeight <= 4320 && o->iWidth % 2 == 0 &&
           o->iHeight % 2 == 0 && o->iFps >= 1 && o->iFps <= 240;
}

// The clips to render, in list order.
std::vector<tqGalleryItem*> Clips(int iOnly) {
    std::vector<tqGalleryItem*> clips;
    for (tqPointerNode* n = pGallery ? pGallery->items.pFirst : nullptr; n; n = n->pNext) {
        auto* it = (tqGalleryItem*)n->pItem;
        if (it && !it->bDeleted && it->iType == TQ_GALLERY_CLIP && it->pClip) clips.push_back(it);
    }
    if (iOnly > 0) {
        if ((size_t)iOnly > clips.size()) return {};
        return {clips[(size_t)iOnly - 1]};
    }
    return clips;
}

// Frames a clip of n keys takes at iFps: each frame shows the pose of its start, and the
// frame whose advance passes the last key is the clip's last.
int FramesOf(int nKeys, int iFps, int iKeyRate) {
    return (int)std::ceil((double)(nKeys - 1) * iFps / iKeyRate - 1e-9);
}

struct Encoder {
    const Options& o;
    std::string strRaw, strList;
    std::vector<std::string> segments;
    FILE* pRaw = nullptr;
    int nInChunk = 0;

    explicit Encoder(const Options& opt) : o(opt) {
        strRaw = std::string(o.pstrOut) + ".part-raw";
        strList = std::string(o.pstrOut) + ".part-list.txt";
    }
    ~Encoder() {
        if (pRaw) fclose(pRaw);
        tqFile_Delete(strRaw.c_str());
        tqFile_Delete(strList.c_str());
        for (const std::string& s : segments) tqFile_Delete(s.c_str());
    }
    bool Run(const std::vector<std::string>& args, const char* pstrInput) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        char szCapture[4096];
        tqProcess p = {};
        p.ppArguments = argv.data();
        p.pstrInputPath = pstrInput;
        p.iOutput = TQ_PROCESS_CAPTURE;
        p.iErrors = TQ_PROCESS_CAPTURE;
        p.pCapture = szCapture;
        p.iCaptureSize = sizeof(szCapture);
        int iStatus = tqProcess_Run(&p);
        if (iStatus != 0) {
            fprintf(stderr, "tq_video: %s failed (status %d)\n%s\n", o.pstrEncoder, iStatus, szCapture);
            return false;
        }
        return true;
    }
    bool Add(const unsigned char* pRgb, size_t iBytes) {
        if (!pRaw && !(pRaw = fopen(strRaw.c_str(), "wb"))) {
            fprintf(stderr, "tq_video: cannot write '%s'\n", strRaw.c_str());
            return false;
        }
        if (fwrite(pRgb, 1, iBytes, pRaw) != iBytes) {
            fprintf(stderr, "tq_video: cannot write '%s'\n", strRaw.c_str());
            return false;
        }
        return ++nInChunk < kChunkFrames || Flush();
    }
    // The frames so far become one segment (GL rows are bottom first: flipped here).
    bool Flush() {
        if (!pRaw || nInChunk == 0) return true;
        bool bClosed = fclose(pRaw) == 0;
        pRaw = nullptr;
        if (!bClosed) return false;
        char szSegment[32];
        snprintf(szSegment, sizeof(szSegment), ".part-%03d.ts", (int)segments.size());
        std::string strSegment = std::string(o.pstrOut) + szSegment;
        segments.push_back(strSegment);
        char szSize[32], szFps[16];
        snprintf(szSize, sizeof(szSize), "%dx%d", o.iWidth, o.iHeight);
        snprintf(szFps, sizeof(szFps), "%d", o.iFps);
        nInChunk = 0;
        return Run({o.pstrEncoder, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo",
                    "-pix_fmt", "rgb24", "-s", szSize, "-framerate", szFps, "-i", strRaw, "-vf", "vflip",
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-r", szFps,
                    "-f", "mpegts", strSegment},
                   nullptr);
    }
    bool Finish() {
        if (!Flush()) return false;
        FILE* f = fopen(strList.c_str(), "w");
        if (!f) return false;
        for (const std::string& s : segments) {
            // The concat list quotes with single quotes; one inside a name is written '\''.
            std::string q;
            for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
            fprintf(f, "file '%s'\n", q.c_str());
        }
        if (fclose(f) != 0) return false;
        return Run({o.pstrEncoder, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "concat", "-safe",
                    "0", "-i", strList, "-c", "copy", "-movflags", "+faststart", o.pstrOut},
                   nullptr);
    }
};

int Render(const Options& o) {
    std::vector<tqGalleryItem*> clips = Clips(o.iClip);
    if (clips.empty()) {
        fprintf(stderr, "tq_video: %s\n", o.iClip ? "no such clip in the gallery" : "the gallery holds no clip");
        return 1;
    }
    int nTotal = 0;
    for (tqGalleryItem* it : clips) nTotal += FramesOf(it->pClip->nKeys, o.iFps, pGallery->iKeyRate);
    printf("tq_video: %d clip(s), %d frames at %d per second (%.2f s), %dx%d\n", (int)clips.size(), nTotal, o.iFps,
           (double)nTotal / o.iFps, o.iWidth, o.iHeight);
    fflush(stdout);
    std::vector<unsigned char> rgb((size_t)o.iWidth * o.iHeight * 3);
    Encoder enc(o);
    int iFrame = 0;
    pGallery->bAutoNext = 0;
    for (tqGalleryItem* it : clips) {
        tqGallery_PlayClip(it);
        int nFrames = FramesOf(it->pClip->nKeys, o.iFps, pGallery->iKeyRate);
        for (int i = 0; i < nFrames; i++) {
            tqEngine_RunFrame();
            if (o.bRenderOnly) {
                tqRender_Finish();
            } else {
                tqRender_ReadFrame(o.iWidth, o.iHeight, rgb.data());
                if (!enc.Add(rgb.data(), rgb.size())) return 1;
            }
            if (++iFrame % o.iFps == 0 || iFrame == nTotal) {
                printf("tq_video: frame %d of %d (%d%%)\n", iFrame, nTotal, iFrame * 100 / nTotal);
                fflush(stdout);
            }
        }
        tqGallery_StopPlaying();
    }
    if (o.bRenderOnly) {
        printf("tq_video: drew %d frames\n", iFrame);
        return 0;
    }
    if (!enc.Finish()) return 1;
    printf("tq_video: wrote %s\n", o.pstrOut);
    return 0;
}
// A package holds a model and its gallery but none of the viewer's own resources (strings,
// images), so it cannot start by itself: it opens in the bare application, which the build
// keeps in "dist" beside this program.
int IsPackage(const char* pstrPath) {
    if (!tqFile_Exists(pstrPath)) return 0;
    FILE* pStrings = tqCore_GetResourceExt("Strings.bin", pstrPath, nullptr);
    if (pStrings) {
        fclose(pStrings);
        return 0;
    }
    FILE* pModel = tqCore_GetResourceExt("Export.bin", pstrPath, nullptr);
    if (!pModel) return 0;
    fclose(pModel);
    return 1;
}

int FindBareApplication(char* pstrOut) {
    char szSelf[512];
    if (!tqSystem_GetExecutablePath(szSelf)) return 0;
    char* pSlash = strrchr(szSelf, '/');
    if (!pSlash) return 0;
    pSlash[1] = 0;
    const char* const apCandidates[] = {"dist/Ambulor2", "Ambulor2"};
    for (const char* pstrCandidate : apCandidates) {
        snprintf(pstrOut, 1024, "%s%s", szSelf, pstrCandidate);
        if (tqFile_IsExecutable(pstrOut)) return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) return Usage();
    tqSystem_SetArguments(argc, argv);
    static FrameClock clock;
    tqTimer_SetCounterSource(&FrameClock::Read, &clock, 1000LL * o.iFps);
    tqEngine_SetWindowSize(o.iWidth, o.iHeight);
    tqInput_SetScriptFile(nullptr);
    char szFailure[512] = {};
    int iStatus = 1;
    const int bPackage = IsPackage(o.pstrViewer);
    char szStart[1024];
    tqCore_CopyText(szStart, sizeof(szStart), o.pstrViewer);
    if (bPackage && !FindBareApplication(szStart)) {
        fprintf(stderr, "tq_video: '%s' is a package and no bare application (dist/Ambulor2) is beside tq_video\n",
                o.pstrViewer);
        return 1;
    }
    if (!tqEngine_Startup(szStart, szFailure)) {
        fprintf(stderr, "tq_video: the viewer did not start (%s); see its log\n", szFailure);
    } else if (bPackage && !tqEngine_Load(o.pstrViewer)) {
        fprintf(stderr, "tq_video: the package '%s' did not open; see the log\n", o.pstrViewer);
    } else if (tqWindow_GetWidth() != o.iWidth || tqWindow_GetHeight() != o.iHeight) {
        fprintf(stderr, "tq_video: no %dx%d window\n", o.iWidth, o.iHeight);
    } else {
        // No help panel and no automatic playback over the frames; the model settles first.
        pEngine->fHelpTime = 0.0f;
        pEngine->bIdlePlay = 0;
        tqGallery_StopPlaying();
        for (int i = 0; i < 1000 && pEngine->fLevelTime <= 0.45f; i++) tqEngine_RunFrame();
        iStatus = Render(o);
    }
    tqEngine_Shutdown();
    return iStatus;
}
