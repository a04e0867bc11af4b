// SDL2 backend of the window module: a borderless full-screen desktop window with a
// compatibility OpenGL context, on X11 or Wayland, or off screen through SDL's offscreen
// driver (EGL, no display) when the environment names no display.
//
// SDL picks the visual when the window is made (X11) and the surface configuration when the
// context is made (EGL), so each depth request creates both and drops what failed. Stereo is
// asked for and read back; Mesa never grants it.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/window.h"
#include "platform/window_local.h"
#include "core/core.h"

namespace {
const char* const kCreateName = "tqWindow_CreateGLWindow";
int s_bVideoStarted = 0;
int s_bRelativeBeforeDialog = 0;

int EnvironmentHasDisplay() {
    const char* pstrX = getenv("DISPLAY");
    const char* pstrWayland = getenv("WAYLAND_DISPLAY");
    return (pstrX && pstrX[0]) || (pstrWayland && pstrWayland[0]);
}

int StartVideo() {
    if (s_bVideoStarted) return 1;
    const char* pstrDriver = getenv("SDL_VIDEODRIVER");
    if (tqWindow_IsOffscreenPreferred() || (!EnvironmentHasDisplay() && !(pstrDriver && pstrDriver[0]))) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    // The viewer takes the mouse for itself; a lost focus must not minimise the window.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        tqCore_LogError(kCreateName, "!SDL_InitSubSystem : %s\n", SDL_GetError());
        return 0;
    }
    s_bVideoStarted = 1;
    return 1;
}

void SetAttributes(int iDepth, int bStereo, int bStencil) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, iDepth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, bStencil ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_STEREO, bStereo);
}

SDL_Window* Native() { return pWindow ? (SDL_Window*)pWindow->pNativeWindow : nullptr; }
}  // namespace

int tqWindow_CreateGLWindow(int iWidth, int iHeight, int bStencil, int iUnused) {
    tqWindowRecord* w = pWindow;
    if (!w) {
        tqCore_LogError(kCreateName, "!pWindow\n");
        return 0;
    }
    if (!StartVideo()) return 0;
    const char* pstrDriver = SDL_GetCurrentVideoDriver();
    tqCore_CopyText(w->szVideoDriver, sizeof(w->szVideoDriver), pstrDriver ? pstrDriver : "");
    w->bHeadless = pstrDriver && (strcmp(pstrDriver, "offscreen") == 0 || strcmp(pstrDriver, "dummy") == 0);

    Uint32 uiFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (iWidth == 0 || iHeight == 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
            tqCore_LogError(kCreateName, "!SDL_GetDesktopDisplayMode : %s\n", SDL_GetError());
            return 0;
        }
        iWidth = mode.w;
        iHeight = mode.h;
        uiFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }

    static const int kDepths[3] = {32, 24, 16};
    SDL_Window* pNative = nullptr;
    SDL_GLContext pContext = nullptr;
    const char* pstrFailed = "SDL_CreateWindow";
    for (int i = 0; i < 3 && !pContext; i++) {
        for (int bStereo = 1; bStereo >= 0 && !pContext; bStereo--) {
            SetAttributes(kDepths[i], bStereo, bStencil);
            pNative = SDL_CreateWindow("A", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, iWidth,
                                       iHeight, uiFlags);
            if (!pNative) {
                pstrFailed = "SDL_CreateWindow";
                continue;
            }
            pContext = SDL_GL_CreateContext(pNative);
            if (!pContext) {
                pstrFailed = "SDL_GL_CreateContext";
                SDL_DestroyWindow(pNative);
                pNative = nullptr;
                continue;
            }
            w->iDepthBits = kDepths[i];
        }
    }
    if (!pContext) {
        tqCore_LogError(kCreateName, "!%s : %s\n", pstrFailed, SDL_GetError());
        return 0;
    }
    w->pNativeWindow = pNative;
    w->pNativeContext = pContext;
    if (SDL_GL_MakeCurrent(pNative, pContext) != 0) {
        tqCore_LogError(kCreateName, "!SDL_GL_MakeCurrent : %s\n", SDL_GetError());
        return 0;
    }

    int iDrawWidth = 0, iDrawHeight = 0;
    SDL_GL_GetDrawableSize(pNative, &iDrawWidth, &iDrawHeight);
    w->iWidth = iDrawWidth > 0 ? iDrawWidth : iWidth;
    w->iHeight = iDrawHeight > 0 ? iDrawHeight : iHeight;
    w->iCenterX = w->iWidth / 2;
    w->iCenterY = w->iHeight / 2;

    int iAlpha = 0, iStereo = 0;
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &iAlpha);
    SDL_GL_GetAttribute(SDL_GL_STEREO, &iStereo);
    w->iAlphaBits = iAlpha;
    w->iColorBits = iAlpha > 0 ? 32 : 24;
    w->iStencilBits = bStencil ? 8 : 0;
    w->bQuadBuffer = iStereo != 0;

    SDL_DisableScreenSaver();
    SDL_ShowCursor(SDL_DISABLE);
    w->bCursorShown = 0;
    w->bSwapControl = SDL_GL_SetSwapInterval(0) == 0;

    tqWindow_PrintWindowInfo();
    return 1;
}

void tqWindow_SetCaption(const char* pstrText) {
    if (pstrText && Native()) SDL_SetWindowTitle(Native(), pstrText);
}

void tqWindow_Show() {
    if (!Native()) return;
    SDL_ShowWindow(Native());
    SDL_RaiseWindow(Native());
}

void tqWindow_ShowCursorForDialog(int bShow) {
    if (!Native()) return;
    if (bShow) {
        s_bRelativeBeforeDialog = SDL_GetRelativeMouseMode() == SDL_TRUE;
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
        // A full-screen window would cover the chooser; SDL cannot lower a window, so it steps
        // aside the only way it can.
        SDL_MinimizeWindow(Native());
        pWindow->bCursorShown = 1;
    } else {
        SDL_RestoreWindow(Native());
        SDL_RaiseWindow(Native());
        SDL_ShowCursor(SDL_DISABLE);
        if (s_bRelativeBeforeDialog) SDL_SetRelativeMouseMode(SDL_TRUE);
        pWindow->bCursorShown = 0;
    }
}

int tqWindow_PumpMessages() {
    if (!Native()) return 1;
    SDL_GL_SwapWindow(Native());
    // All pending events are handled, not one per frame as a Win32 pump would: SDL queues
    // every mouse motion, and keyboard and mouse state are read by the input module anyway.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type != SDL_WINDOWEVENT) continue;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) tqWindow_HandleFocus(0);
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) tqWindow_HandleFocus(1);
    }
    return 1;
}

void tqWindow_PostFocusEvent(int bGained) {
    if (!Native()) return;
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(Native());
    event.window.event = bGained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
}

int tqWindow_Shutdown() {
    tqWindowRecord* w = pWindow;
    if (w) {
        if (w->pNativeContext) SDL_GL_DeleteContext((SDL_GLContext)w->pNativeContext);
        if (w->pNativeWindow) SDL_DestroyWindow((SDL_Window*)w->pNativeWindow);
    }
    if (s_bVideoStarted) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s_bVideoStarted = 0;
    }
    if (w) tqMem_Free(w);
    pWindow = nullptr;
    return 1;
}

void* tqWindow_GetProcAddress(const char* pstrName) { return SDL_GL_GetProcAddress(pstrName); }

int tqWindow_SetSwapInterval(int iInterval) { return SDL_GL_SetSwapInterval(iInterval) == 0; }

int tqWindow_HasRenderTexture() { return 0; }
