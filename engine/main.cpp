// Program entry of the viewer: start-up, the main loop when start-up succeeded, and always
// shutdown. The exit status is 0 after a normal run and the number of the failed start-up
// step otherwise (the failure code itself is in the log).
//
// Options: "--script <file>" plays an input script instead of the keyboard and mouse. The
// first argument ending in ".exe" or ".tqp" names the resource source. "--bake" and "--merge"
// compute light without the interface (engine/bake.h).
#include <cstdio>
#include <cstring>

#include "engine/bake.h"
#include "engine/lifecycle.h"
#include "platform/input.h"
#include "core/core.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    tqSystem_SetArguments(argc, argv);
    if (argc > 1 && (strcmp(argv[1], "--bake") == 0 || strcmp(argv[1], "--merge") == 0)) {
        return tqEngine_BakeMain(argc, argv);
    }
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--script") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "Ambulor2: --script needs a file\n");
                return 2;
            }
            tqInput_SetScriptFile(argv[++i]);
        }
    }
    char szFailure[512] = "";
    int iStatus = 0;
    if (tqEngine_Startup(nullptr, szFailure)) {
        tqEngine_Run();
    } else {
        iStatus = tqEngine_GetFailureStep(szFailure);
        fprintf(stderr, "Ambulor2: start-up failed (%s), see %s\n", szFailure,
                tqCore_GetLogPath()[0] ? tqCore_GetLogPath() : "the log");
    }
    tqEngine_Shutdown();
    return iStatus;
}
