// Win32 and WGL backend of the window module: a popup window over the whole desktop in a
// full-screen display mode, a pixel format asking for stereo, a WGL context, and a pump that
// handles one message per frame.
//
// GL 1.1 entry points are exports of opengl32.dll; wglGetProcAddress knows only the later ones
// (and answers 1, 2, 3 or -1 for some it does not know), so lookups try both.
#include <windows.h>

#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "platform/window.h"
#include "platform/window_local.h"

namespace {
// Opens the game's full-screen GL window, keeps it running and tears it down, with pWindow as the
// record the steps share. Creation needs that record to exist, then fills it step by step: window,
// device context, pixel format, GL context. The device context stays in s_hDC, which the per-frame
// swap and the extension query use. Shutdown releases whatever the record holds, also after a
// creation that stopped halfway, and frees the record itself.
const char* const kCreateName = "tqWindow_CreateGLWindow";
const char* const kClassName = "Opengl";
HDC s_hDC = nullptr;
HMODULE s_hOpenGL = nullptr;
// Stays 1 after tqWindow_Shutdown: the class outlives the window, and registering the same name
// twice would fail.
int s_bClassRegistered = 0;

typedef BOOL(WINAPI* SwapIntervalProc)(int);
typedef const char*(WINAPI* ExtensionsStringProc)(HDC);

// Null both without a record and before the window exists, so one test guards the functions below.
HWND Native() { return pWindow ? (HWND)pWindow->pNativeWindow : nullptr; }

// Runs inside DispatchMessageA, but also directly from calls such as SetFocus and DestroyWindow,
// so pWindow must still be valid while those run.
LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT uiMessage, WPARAM wParam, LPARAM lParam) {
    switch (uiMessage) {
        case WM_SETFOCUS:
            tqWindow_HandleFocus(1);
            break;
        case WM_KILLFOCUS:
            tqWindow_HandleFocus(0);
            return 0;
        case WM_CHAR:
            // Every key comes through the input devices; typed characters are not used.
            return 0;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of wParam internally, so they are masked off: 0xF142
            // still compares equal to SC_SCREENSAVE (0xF140). Returning 0 keeps the screen saver
            // and monitor power-down from starting.
            if ((wParam & 0xfff0) == SC_SCREENSAVE || (wParam & 0xfff0) == SC_MONITORPOWER) return 0;
            break;
        default:
            break;
    }
    return DefWindowProcA(hWnd, uiMessage, wParam, lParam);
}

// Switches the display to the desktop size at 32, else 24 bits per pixel.
int SwitchDisplay(int iWidth, int iHeight) {
    static const int kBits[2] = {32, 24};
    for (int i = 0; i < 2; i++) {
        DEVMODEA mode;
        memset(&mode, 0, sizeof(mode));
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = (DWORD)iWidth;
        mode.dmPelsHeight = (DWORD)iHeight;
        mode.dmBitsPerPel = (DWORD)kBits[i];
        // Only the fields flagged here are applied; the refresh rate is left to the driver.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        // CDS_FULLSCREEN makes the change temporary, so the user's stored display settings stay as
        // they are.
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL) {
            pWindow->iColorBits = kBits[i];
            return 1;
        }
    }
    return 0;
}

// Returns 0 so that a failing step can log and leave in one statement. It releases nothing;
// handles already stored are left for tqWindow_Shutdown.
int Fail(const char* pstrCall) {
    tqCore_LogError(kCreateName, "!%s\n", pstrCall);
    return 0;
}
}  // namespace

// A zero width or height means the whole desktop, with a display mode switch; other sizes are used
// as given, without a switch. Returns 1, or 0 after logging the call that failed.
int tqWindow_CreateGLWindow(int iWidth, int iHeight, int bStencil, int iUnused) {
    tqWindowRecord* w = pWindow;
    if (!w) return Fail("pWindow");
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    tqCore_CopyText(w->szVideoDriver, sizeof(w->szVideoDriver), "wgl");

    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof(pfd));
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    // PFD_STEREO is only a wish: ChoosePixelFormat returns the closest format, which may lack it,
    // so the granted flags are read back below.
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_STEREO;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 32;
    pfd.cStencilBits = bStencil ? 8 : 0;

    if (!s_bClassRegistered) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_PARENTDC;
        wc.lpfnWndProc = &WindowProcedure;
        wc.hInstance = hInstance;
        wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
        s_bClassRegistered = 1;
    }

    w->iColorBits = 32;
    if (iWidth == 0 || iHeight == 0) {
        RECT desktop;
        // The desktop rectangle starts at (0, 0), so right and bottom are its width and height.
        GetWindowRect(GetDesktopWindow(), &desktop);
        iWidth = desktop.right;
        iHeight = desktop.bottom;
        if (!SwitchDisplay(iWidth, iHeight)) return Fail("ChangeDisplaySettings");
    }
    w->iWidth = iWidth;
    w->iHeight = iHeight;
    w->iCenterX = iWidth / 2;
    w->iCenterY = iHeight / 2;

    // ShowCursor keeps a counter, not a flag. bCursorShown records this decrement so that shutdown
    // can balance it.
    ShowCursor(FALSE);
    w->bCursorShown = 0;
    HWND hWnd = CreateWindowExA(0, kClassName, "A", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                iWidth, iHeight, GetDesktopWindow(), nullptr, hInstance, nullptr);
    if (!hWnd) return Fail("CreateWindowExA");
    // Stored at once, so that shutdown can destroy the window if a later step fails.
    w->pNativeWindow = hWnd;
    s_hDC = GetDC(hWnd);

    static const int kDepths[3] = {32, 24, 16};
    int iFormat = 0;
    // Tries 32, then 24, then 16 depth bits and stops at the first request that yields a format;
    // iDepthBits keeps the depth asked for.
    for (int i = 0; i < 3 && !iFormat; i++) {
        pfd.cDepthBits = (BYTE)kDepths[i];
        iFormat = ChoosePixelFormat(s_hDC, &pfd);
        if (iFormat) w->iDepthBits = kDepths[i];
    }
    if (!iFormat) return Fail("ChoosePixelFormat");
    // A window's pixel format can be set only once, and it must be set before wglCreateContext.
    if (!SetPixelFormat(s_hDC, iFormat, &pfd)) return Fail("SetPixelFormat");
    HGLRC hContext = wglCreateContext(s_hDC);
    if (!hContext) return Fail("wglCreateContext");
    w->pNativeContext = hContext;
    // The context must be current before tqWindow_SetSwapInterval below, since wglGetProcAddress
    // works only with a current context.
    if (!wglMakeCurrent(s_hDC, hContext)) return Fail("wglMakeCurrent");

    PIXELFORMATDESCRIPTOR granted;
    memset(&granted, 0, sizeof(granted));
    DescribePixelFormat(s_hDC, iFormat, sizeof(granted), &granted);
    w->iAlphaBits = granted.cAlphaBits;
    w->iStencilBits = bStencil ? 8 : 0;
    w->bQuadBuffer = (granted.dwFlags & PFD_STEREO) != 0;
    w->bHeadless = 0;
    // Interval 0 makes swaps not wait for the vertical retrace; the result tells whether the
    // driver accepted the call.
    w->bSwapControl = tqWindow_SetSwapInterval(0);

    tqWindow_PrintWindowInfo();
    return 1;
}

void tqWindow_SetCaption(const char* pstrText) {
    if (pstrText && Native()) SendMessageA(Native(), WM_SETTEXT, 0, (LPARAM)pstrText);
}

// The window is created without WS_VISIBLE, so it stays hidden until this call. SetFocus then
// reaches tqWindow_HandleFocus through the window procedure.
void tqWindow_Show() {
    if (!Native()) return;
    ShowWindow(Native(), SW_SHOW);
    SetForegroundWindow(Native());
    SetFocus(Native());
}

// Sends the window to the bottom of the z-order so a dialog can appear above it, and back to the
// top afterwards. Calls should alternate, because each one moves the cursor counter by one.
void tqWindow_ShowCursorForDialog(int bShow) {
    if (!Native()) return;
    const UINT uiKeep = SWP_NOMOVE | SWP_NOSIZE;
    if (bShow) {
        ShowCursor(TRUE);
        SetWindowPos(Native(), HWND_BOTTOM, 0, 0, 0, 0, uiKeep);
        pWindow->bCursorShown = 1;
    } else {
        ShowCursor(FALSE);
        SetWindowPos(Native(), HWND_TOP, 0, 0, 0, 0, uiKeep);
        pWindow->bCursorShown = 0;
    }
}

// Presents the finished frame first, then handles at most one message; further ones wait in the
// queue for later frames. Returns 1 in every case.
int tqWindow_PumpMessages() {
    if (!Native()) return 1;
    SwapBuffers(s_hDC);
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 1;
}

// Posted, not sent: the focus handler runs when a later pump takes the message, and the real
// keyboard focus does not move.
void tqWindow_PostFocusEvent(int bGained) {
    if (Native()) PostMessageA(Native(), bGained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

int tqWindow_Shutdown() {
    tqWindowRecord* w = pWindow;
    if (w) {
        if (w->pNativeContext) {
            // The context is released and deleted while its window and device context still exist.
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext((HGLRC)w->pNativeContext);
        }
        if (w->pNativeWindow) {
            if (s_hDC) ReleaseDC((HWND)w->pNativeWindow, s_hDC);
            DestroyWindow((HWND)w->pNativeWindow);
            PostQuitMessage(0);
        }
        if (!w->bCursorShown) ShowCursor(TRUE);
    }
    s_hDC = nullptr;
    if (s_hOpenGL) {
        FreeLibrary(s_hOpenGL);
        s_hOpenGL = nullptr;
    }
    // Freed last, because DestroyWindow calls the window procedure while it runs.
    if (w) tqMem_Free(w);
    pWindow = nullptr;
    return 1;
}

void* tqWindow_GetProcAddress(const char* pstrName) {
    PROC pfn = wglGetProcAddress(pstrName);
    intptr_t iValue = (intptr_t)pfn;
    // A GL 1.1 name such as glClear typically gives 0 here and is then looked up among the exports
    // of opengl32.dll, loaded on first need and kept until shutdown.
    if (iValue == 0 || iValue == 1 || iValue == 2 || iValue == 3 || iValue == -1) {
        if (!s_hOpenGL) s_hOpenGL = LoadLibraryA("opengl32.dll");
        pfn = s_hOpenGL ? GetProcAddress(s_hOpenGL, pstrName) : nullptr;
    }
    return (void*)pfn;
}

int tqWindow_SetSwapInterval(int iInterval) {
    SwapIntervalProc pfnSwap = (SwapIntervalProc)tqWindow_GetProcAddress("wglSwapIntervalEXT");
    return pfnSwap && pfnSwap(iInterval);
}

// Both extensions must be listed. The answer is 0 before the window has a device context or when
// the list cannot be queried.
int tqWindow_HasRenderTexture() {
    if (!s_hDC) return 0;
    ExtensionsStringProc pfnExtensions =
        (ExtensionsStringProc)tqWindow_GetProcAddress("wglGetExtensionsStringARB");
    const char* pstrList = pfnExtensions ? pfnExtensions(s_hDC) : nullptr;
    return pstrList && strstr(pstrList, "WGL_ARB_render_texture") && strstr(pstrList, "WGL_ARB_pbuffer");
}
