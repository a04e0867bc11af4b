// Start and end of the command-line tools.
#include "data/tool_env.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "core/core.h"

namespace {

const char* s_pstrTool = "";

// Only the error lines reach the user; the rest is the trace a viewer's log would hold.
void PrintErrors(const char* pstrName, const char* pstrMessage, void*) {
    if (strncmp(pstrName, "[error] ", 8) != 0) return;
    fprintf(stderr, "%s: %s: %s", s_pstrTool, pstrName + 8, pstrMessage);
}

}  // namespace

int tqDataTool_Begin(const char* pstrTool, int bMemory) {
    s_pstrTool = pstrTool;
    if (!tqCore_Init("Ambulor 2", "")) {
        fprintf(stderr, "%s: out of memory\n", pstrTool);
        return 0;
    }
    // The tools keep no log file: their error lines go to standard error through the callback.
    tqCore_SetLogCallback(PrintErrors, nullptr);
    if (bMemory && !TqMem_Init(0)) {
        fprintf(stderr, "%s: out of memory\n", pstrTool);
        tqCore_Shutdown();
        return 0;
    }
    return 1;
}

void tqDataTool_End() {
    if (g_pMem) tqMem_Shutdown();
    tqCore_SetLogCallback(nullptr, nullptr);
    tqCore_Shutdown();
}
