// The start shared by the benchmarks that draw: timer, core record and memory manager, then a
// headless window of the given size on the real driver.
#pragma once

#include <cstdio>

#include "core/core.h"
#include "core/mem.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/ogl.h"

// 1, or 0 after saying on standard error that pstrName found no GL context.
inline int tqBench_StartGL(const char* pstrName, int iWidth, int iHeight) {
    if (!tqTimer_Init() || !tqCore_Init("bench", "/nonexistent/bench.exe") || !TqMem_Init(0)) {
        fprintf(stderr, "%s: the core did not start\n", pstrName);
        return 0;
    }
    if (!tqWindow_Init() || !tqWindow_CreateGLWindow(iWidth, iHeight, 0, 0) || !tqOgl_Init(iWidth, iHeight, 0)) {
        fprintf(stderr, "%s: no GL context\n", pstrName);
        return 0;
    }
    return 1;
}

// Undoes tqBench_StartGL, the driver first and the core last.
inline void tqBench_StopGL() {
    tqOgl_Shutdown();
    tqWindow_Shutdown();
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
}
