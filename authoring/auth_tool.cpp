// Tool start-up and shutdown.
#include "authoring/auth_tool.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "core/core.h"

namespace {

// Starts and stops the services a command-line tool stands on, with PrintLine carrying the log to
// standard error. The callback's user pointer is the verbose switch: when it is null, only lines
// whose name starts with "[error] " get through. A successful tqTool_Start is paired with one
// tqTool_Stop.
void PrintLine(const char* pstrName, const char* pstrMessage, void* pUser) {
    int bVerbose = pUser != nullptr;
    int bError = strncmp(pstrName, "[error] ", 8) == 0;
    if (!bError && !bVerbose) return;
    fprintf(stderr, "%s: %s", pstrName, pstrMessage);
    size_t n = strlen(pstrMessage);
    if (n == 0 || pstrMessage[n - 1] != '\n') fputc('\n', stderr);
}

}  // namespace

int tqTool_Start(const char* pstrTitle, int bVerbose) {
    static int s_iVerbose = 1;
    // Set before the services start, so that errors they log while starting are printed.
    tqCore_SetLogCallback(PrintLine, bVerbose ? &s_iVerbose : nullptr);
    // The tools read no resources of their own, so an unknown path only leaves the record's
    // folders empty.
    char szExecutable[512];
    if (!tqSystem_GetExecutablePath(szExecutable)) szExecutable[0] = 0;
    if (!tqTimer_Init() || !tqCore_Init(pstrTitle, szExecutable) || !TqMem_Init(0)) {
        fprintf(stderr, "%s: cannot start (timer, core record or memory manager)\n", pstrTitle);
        return 0;
    }
    return 1;
}

int tqTool_Stop() {
    // Read before tqMem_Shutdown takes the memory manager and its byte count away.
    int bClean = !g_pMem || g_pMem->iAllocated == 0;
    if (!bClean) fprintf(stderr, "%lld bytes were not released\n", g_pMem->iAllocated);
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
    tqCore_SetLogCallback(nullptr, nullptr);
    return bClean;
}
