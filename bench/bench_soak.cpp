// Soak and idle figures: the sample building loaded and freed again and again with the
// viewer's memory settings (time per cycle at the start against the end, resident memory,
// what the memory manager still holds), and the bare application left idle under an input
// script (real time against the script's time, resident memory while it runs).
//
// Options: --cycles N (1000), --idle-seconds S (10; 600 for the ten-minute run),
// --viewer PATH (the dist viewer of this build), --sample-viewer PATH (the sample building's
// stand-alone viewer of this build, whose peak resident memory is the small model's figure).
// Prints ratios; never asserts on time.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "render/world_steps.h"

extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Resident memory of a process in KiB, 0 when it cannot be read.
long ResidentKb(long iPid) {
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "/proc/%ld/status", iPid);
    FILE* pFile = fopen(szPath, "r");
    if (!pFile) return 0;
    char szLine[256];
    long iKb = 0;
    while (fgets(szLine, sizeof(szLine), pFile)) {
        if (strncmp(szLine, "VmRSS:", 6) == 0) iKb = atol(szLine + 6);
    }
    fclose(pFile);
    return iKb;
}

bool WrittenSince(const std::string& strPath, time_t iSince) {
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && st.st_mtime >= iSince;
}

// 1 when the file holds the text (read whole; the viewer's log stays small).
bool FileHolds(const std::string& strPath, const char* pstrText) {
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) return false;
    std::string strAll;
    char acChunk[4096];
    size_t n;
    while ((n = fread(acChunk, 1, sizeof(acChunk), pFile)) > 0) strAll.append(acChunk, n);
    fclose(pFile);
    return strAll.find(pstrText) != std::string::npos;
}

int Soak(const char* pstrModel, int nCycles) {
    if (!tqTimer_Init() || !tqCore_Init("Ambulor 2", "/nonexistent/bench.exe") || !TqMem_Init(1)) return 0;
    if (!tqWindow_Init() || !tqWindow_CreateGLWindow(64, 64, 0, 0) || !tqOgl_Init(64, 64, 0)) {
        fprintf(stderr, "bench_soak: no GL context\n");
        return 0;
    }
    if (!tqLayers_Init(12) || !tqWorld_Init(64, 64, tqOgl_HasVbo()) || !tqRender_InstallWorldSteps()) return 0;
    long long iBaseline = g_pMem->iAllocated, iAfterFirst = 0;
    const int nWindow = nCycles < 100 ? (nCycles + 1) / 2 : 50;
    double fFirst = 0.0, fLast = 0.0;
    long iRssStart = 0;
    for (int i = 0; i < nCycles; i++) {
        tqCamera cam;
        tqCamera_SetDefaults(&cam);
        Clock::time_point t0 = Clock::now();
        if (!tqWorld_LoadModel(nullptr, pstrModel, 0, &cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(), nullptr)) {
            fprintf(stderr, "bench_soak: cycle %d: the sample building did not load\n", i);
            return 0;
        }
        tqWorld_Free();
        double f = Seconds(t0, Clock::now());
        if (i == 0) iAfterFirst = g_pMem->iAllocated;
        if (i < nWindow) fFirst += f;
        if (i >= nCycles - nWindow) fLast += f;
        // The first cycles fill the heap and the driver's caches; growth is counted after them.
        if (i == nWindow - 1) iRssStart = ResidentKb(getpid());
    }
    long iRssEnd = ResidentKb(getpid());
    printf("soak: %d load/free cycles of the sample building\n", nCycles);
    printf("  time per cycle, first %d: %8.2f ms   last %d: %8.2f ms\n", nWindow, 1000.0 * fFirst / nWindow,
           nWindow, 1000.0 * fLast / nWindow);
    printf("%-52s %7.2f x   (target flat: 1)\n", "  time per cycle, end / start", fLast / fFirst);
    printf("  resident memory after %d cycles: %ld KiB, at the end: %ld KiB, growth %ld KiB (target below 2048)\n",
           nWindow, iRssStart, iRssEnd, iRssEnd - iRssStart);
    printf("  memory manager: %lld bytes kept by the first cycle, %lld more after the last (target 0)\n",
           iAfterFirst - iBaseline, g_pMem->iAllocated - iAfterFirst);
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    return 1;
}

int Idle(const std::string& strViewer, int iSeconds, const char* pstrWhat) {
    char szFolder[] = "/tmp/tq-idle-XXXXXX";
    if (!mkdtemp(szFolder)) return 0;
    std::string strFolder = szFolder;
    std::string strScript = strFolder + "/idle.txt";
    FILE* pFile = fopen(strScript.c_str(), "w");
    if (!pFile) return 0;
    // Idle for the given time, then the two-key quit the viewer's tests use.
    fprintf(pFile, "%ds\n2 Z\n1 Z ESC\n", iSeconds);
    fclose(pFile);
    std::string strDocs = "XDG_DOCUMENTS_DIR=" + strFolder;
    std::vector<std::string> env;
    for (char** p = environ; *p; p++) {
        if (strncmp(*p, "DISPLAY=", 8) && strncmp(*p, "WAYLAND_DISPLAY=", 16) && strncmp(*p, "XDG_DOCUMENTS_DIR=", 18))
            env.push_back(*p);
    }
    env.push_back(strDocs);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    const char* apArgv[] = {strViewer.c_str(), "--script", strScript.c_str(), nullptr};
    pid_t iPid = 0;
    Clock::time_point t0 = Clock::now();
    if (posix_spawn(&iPid, strViewer.c_str(), nullptr, nullptr, (char* const*)apArgv, envp.data()) != 0) {
        fprintf(stderr, "bench_soak: cannot start '%s'\n", strViewer.c_str());
        return 0;
    }
    std::vector<long> samples;
    int iStatus = 0;
    // The script starts once the viewer enters its level, which it logs; start-up (seconds of
    // shader compiling on a software driver) is neither idle time nor idle memory.
    // The bare application logs in its user folder, a stand-alone viewer beside itself (where
    // an earlier run's log may still stand: only one written since this start counts).
    const std::string strLog = strFolder + "/Ambulor2/Amb2_Log.txt";
    const std::string strBesideLog = strViewer.substr(0, strViewer.find_last_of('/') + 1) + "Amb2_Log.txt";
    const time_t iStarted = time(nullptr);
    size_t iLevelSample = 0;
    Clock::time_point tLevel = t0;
    // Past twice the script's time (and a minute) the viewer is stopped: the clock fell behind.
    const double fLimit = 2.0 * iSeconds + 60.0;
    while (waitpid(iPid, &iStatus, WNOHANG) == 0) {
        samples.push_back(ResidentKb(iPid));
        if (!iLevelSample && (FileHolds(strLog, "Entering level") ||
                              (WrittenSince(strBesideLog, iStarted) && FileHolds(strBesideLog, "Entering level")))) {
            iLevelSample = samples.size();
            tLevel = Clock::now();
        }
        if (Seconds(t0, Clock::now()) > fLimit) {
            kill(iPid, SIGKILL);
            waitpid(iPid, &iStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    Clock::time_point tEnd = Clock::now();
    std::string strRemove = "rm -rf '" + strFolder + "'";
    if (system(strRemove.c_str()) != 0) fprintf(stderr, "bench_soak: '%s' left behind\n", szFolder);
    printf("idle: %s under a %d s input script\n", pstrWhat, iSeconds);
    printf("%-52s %7.2f x   (target about 1, start-up included)\n", "  real time / script time", Seconds(t0, tEnd) / iSeconds);
    if (!iLevelSample) {
        printf("  the viewer never logged that it entered its level\n");
        return 1;
    }
    printf("%-52s %7.3f x   (target 1; start-up took %.1f s)\n", "  real time from entering the level / script time",
           Seconds(tLevel, tEnd) / iSeconds, Seconds(t0, tLevel));
    // The first seconds in the level still draw the driver's first frames; the idle loop is
    // measured from the fifth.
    size_t iFrom = std::min(samples.size() - 1, iLevelSample + 4);
    if (samples.size() > iFrom + 1) {
        long iStart = samples[iFrom], iTo = samples.back();
        printf("  resident memory while idle: %ld KiB 5 s into the level, %ld KiB at the end, growth %ld KiB\n", iStart,
               iTo, iTo - iStart);
        // The course in between, at each tenth of the idle time: a leak climbs, caches settle.
        printf("  resident memory at each tenth (KiB):");
        for (int k = 1; k <= 10; k++) printf(" %ld", samples[iFrom + (samples.size() - 1 - iFrom) * k / 10]);
        printf("\n");
        long iPeak = 0;
        for (long k : samples) iPeak = k > iPeak ? k : iPeak;
        printf("%-52s %7.2f x   (target below 1: 300 MB for a small model)\n", "  peak resident memory / 300 MB",
               (double)iPeak / (300.0 * 1024.0));
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int nCycles = 1000, iIdleSeconds = 10;
    std::string strViewer = TQ_BINARY_DIR "/dist/Ambulor2";
    std::string strSample = TQ_BINARY_DIR "/dist/SampleBuilding";
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--cycles") == 0) nCycles = atoi(argv[++i]);
        else if (strcmp(argv[i], "--idle-seconds") == 0) iIdleSeconds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--viewer") == 0) strViewer = argv[++i];
        else if (strcmp(argv[i], "--sample-viewer") == 0) strSample = argv[++i];
    }
    int bOk = 1;
    if (iIdleSeconds > 0) {
        bOk = Idle(strViewer, iIdleSeconds, "the bare application") && bOk;
        // The small model of the memory figure: the sample building's stand-alone viewer.
        bOk = Idle(strSample, iIdleSeconds, "the sample building's viewer") && bOk;
    }
    if (nCycles > 0) bOk = Soak(TQ_BINARY_DIR "/samples/Export.bin", nCycles) && bOk;
    return bOk ? 0 : 1;
}
