// Program entry of the viewer: start-up, the main loop when start-up succeeded, and always
// shutdown. The exit status is 0 after a normal run and the number of the failed start-up
// step otherwise (the failure code itself is in the log).
//
// Options: "--script <file>" plays an input script instead of the keyboard and mouse;
// "--dialog-script <file>" answers the open and save dialogs from a file (platform/system.h);
// "--export-viewer linux|windows|mac OUT [SOURCE]" starts off screen, loads SOURCE (a viewer or
// package; without it the model start-up opened), writes the viewer at OUT and ends: status 0
// with the path printed, 1 with the reason on standard error. The first other argument ending
// in ".exe" or ".tqp" names the resource source. "--bake" and "--merge" (first) compute light
// without the interface (engine/bake.h).
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/bake.h"
#include "engine/lifecycle.h"
#include "engine/viewer_files.h"
#include "platform/input.h"
#include "platform/window.h"
#include "core/core.h"
#include "platform/system.h"

namespace {
int Usage(const char* pstrText) {
    fprintf(stderr, "Ambulor2: %s\n", pstrText);
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (strcmp(argv[1], "--bake") == 0 || strcmp(argv[1], "--merge") == 0)) {
        tqSystem_SetArguments(argc, argv);
        return tqEngine_BakeMain(argc, argv);
    }
    // The operands of our options stay out of the scan for the resource source: an export
    // named "House.exe" or a package to load is no resource source of this run.
    std::vector<char*> source;
    source.push_back(argv[0]);
    int bExport = 0, iTarget = 0;
    const char* pstrOut = nullptr;
    const char* pstrModel = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--script") == 0) {
            if (i + 1 >= argc) return Usage("--script needs a file");
            tqInput_SetScriptFile(argv[++i]);
        } else if (strcmp(argv[i], "--dialog-script") == 0) {
            if (i + 1 >= argc) return Usage("--dialog-script needs a file");
            if (!tqFile_LoadDialogScript(argv[++i])) return Usage("the dialog script cannot be read");
        } else if (strcmp(argv[i], "--export-viewer") == 0) {
            if (i + 2 >= argc) return Usage("--export-viewer needs linux, windows or mac and OUT [SOURCE]");
            const char* pstrKind = argv[++i];
            if (strcmp(pstrKind, "linux") == 0) {
                iTarget = TQ_EXPORT_LINUX;
            } else if (strcmp(pstrKind, "windows") == 0) {
                iTarget = TQ_EXPORT_WINDOWS;
            } else if (strcmp(pstrKind, "mac") == 0) {
                iTarget = TQ_EXPORT_MACOS;
            } else {
                return Usage("--export-viewer takes linux, windows or mac");
            }
            pstrOut = argv[++i];
            if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) pstrModel = argv[++i];
            bExport = 1;
        } else {
            source.push_back(argv[i]);
        }
    }
    source.push_back(nullptr);
    tqSystem_SetArguments((int)source.size() - 1, source.data());
    if (bExport) {
        tqWindow_PreferOffscreen(1);
        tqEngine_SetBatchRun(1);
    }
    char szFailure[512] = "";
    int iStatus = 0;
    if (tqEngine_Startup(nullptr, szFailure)) {
        if (bExport) {
            iStatus = tqEngine_ExportViewer(iTarget, pstrOut, pstrModel) ? 0 : 1;
        } else {
            tqEngine_Run();
        }
    } else {
        iStatus = tqEngine_GetFailureStep(szFailure);
        fprintf(stderr, "Ambulor2: start-up failed (%s), see %s\n", szFailure,
                tqCore_GetLogPath()[0] ? tqCore_GetLogPath() : "the log");
    }
    tqEngine_Shutdown();
    return iStatus;
}
