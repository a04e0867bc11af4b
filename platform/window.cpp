// Window record, focus rule, window report and getters: the part of the window module that
// does not depend on the window system.
#include "platform/window.h"

#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/system.h"
#include "platform/window_local.h"

// Allocates the record that the backend fills in, turns focus changes into callbacks, and logs
// what the window got. tqWindow_Init has to come first, since the callback setters drop their
// argument while pWindow is null. The backend then creates the window, calls
// tqWindow_PrintWindowInfo once the sizes and bit depths are stored, and passes focus events to
// tqWindow_HandleFocus.
tqWindowRecord* pWindow = nullptr;

namespace {
// 256 * 1024 * 1024; the log text below spells out 256 MB, so both have to change together.
const int kDefaultVideoMemory = 268435456;
// Lives outside the record, so it can be set before tqWindow_Init; the backend reads it when it
// starts video.
int s_bPreferOffscreen = 0;
}

void tqWindow_PreferOffscreen(int bOffscreen) { s_bPreferOffscreen = bOffscreen; }
int tqWindow_IsOffscreenPreferred() { return s_bPreferOffscreen; }

int tqWindow_Init() {
    pWindow = (tqWindowRecord*)tqMem_Alloc(sizeof(tqWindowRecord), "pWindow");
    if (!pWindow) {
        tqCore_LogError("tqWindow_Init", "!malloc : pWindow\n");
        return 0;
    }
    return 1;
}

void tqWindow_SetFocusCallback1(tqFocusCallback pfnCallback) {
    if (pWindow) pWindow->pfnOnFocus1 = pfnCallback;
}

void tqWindow_SetFocusCallback2(tqFocusCallback pfnCallback) {
    if (pWindow) pWindow->pfnOnFocus2 = pfnCallback;
}

void tqWindow_HandleFocus(int bGained) {
    if (!pWindow) return;
    if (!bGained) {
        pWindow->bFocusLost = 1;
        return;
    }
    if (!pWindow->bFocusLost) return;
    if (pWindow->pfnOnFocus1) pWindow->pfnOnFocus1();
    if (pWindow->pfnOnFocus2) pWindow->pfnOnFocus2();
    // Cleared last, so both callbacks still see bFocusLost as 1.
    pWindow->bFocusLost = 0;
}

void tqWindow_PrintWindowInfo() {
    const char* kName = "tqWindow_PrintWindowInfo";
    tqWindowRecord* w = pWindow;
    // Set first, so the report has a text even if the call below writes nothing.
    strcpy(w->szOsVersion, "UNKNOWN");
    tqSystem_GetOsText(w->szOsVersion);
    tqCore_Log(kName, "Operating system = %s\n", w->szOsVersion);
    tqCore_Log(kName, "Video driver = %s\n", w->szVideoDriver);
    tqCore_Log(kName, "Window size = %d x %d\n", w->iWidth, w->iHeight);
    tqCore_Log(kName, "Color bits = %d\n", w->iColorBits);
    tqCore_Log(kName, "Depth bits = %d\n", w->iDepthBits);
    tqCore_Log(kName, "Stencil bits = %d\n", w->iStencilBits);
    // 3 221 225 472 bytes, for example, is stored as 2 147 483 647; a plain cast would usually
    // come out negative.
    unsigned int uiMemory = tqSystem_GetVideoMemory();
    // The count is kept as an int; anything the system reports beyond that range is capped.
    w->iVideoMemory = uiMemory > 0x7fffffffu ? 0x7fffffff : (int)uiMemory;
    char szGrouped[32];
    // The default is stored as well as logged, so tqWindow_GetVideoMemory returns it too.
    if (w->iVideoMemory == 0) {
        w->iVideoMemory = kDefaultVideoMemory;
        tqCore_GroupDigits(w->iVideoMemory, szGrouped);
        tqCore_Log(kName, "Video memory installed = %s bytes (forced to 256 MB)\n", szGrouped);
    } else {
        tqCore_GroupDigits(w->iVideoMemory, szGrouped);
        tqCore_Log(kName, "Video memory installed = %s bytes\n", szGrouped);
    }
}

int tqWindow_GetWidth() { return pWindow ? pWindow->iWidth : 0; }
int tqWindow_GetHeight() { return pWindow ? pWindow->iHeight : 0; }
int tqWindow_GetCenterX() { return pWindow ? pWindow->iCenterX : 0; }
int tqWindow_GetCenterY() { return pWindow ? pWindow->iCenterY : 0; }
int tqWindow_GetVideoMemory() { return pWindow ? pWindow->iVideoMemory : 0; }
// Gives 0 without a record, like the getters around it; any positive bit count gives 1.
int tqWindow_HasStencil() { return pWindow && pWindow->iStencilBits > 0; }
int tqWindow_HasQuadBuffer() { return pWindow ? pWindow->bQuadBuffer : 0; }
int tqWindow_IsHeadless() { return pWindow ? pWindow->bHeadless : 0; }
