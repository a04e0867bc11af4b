// Window and OpenGL context: one borderless full-screen window at the desktop size with a
// double-buffered compatibility context, the message pump (which also presents the frame),
// focus notifications, the cursor and the GL entry points for the loader.
//
// One record, "pWindow", from start-up step 4 to the end of shutdown. The backend is chosen
// by the build (window_sdl.cpp on Linux); every other module sees only this header. Without a
// display (neither DISPLAY nor WAYLAND_DISPLAY set) the same backend draws off screen, so
// tests and batch runs take exactly the path a user's run takes.
// Limits: one window, one context, main thread only.
#pragma once

typedef void (*tqFocusCallback)();

struct tqWindowRecord {
    char szOsVersion[256];      // readable system name ("UNKNOWN" when the system gives none)
    char szVideoDriver[64];     // the window system actually used ("x11", "offscreen", ...)
    int iVideoMemory;           // installed video memory in bytes; 268 435 456 when unknown
    int iColorBits;             // 32, or 24 without destination alpha
    int iDepthBits;             // depth bits of the request that succeeded: 32, 24 or 16
    int iAlphaBits;
    int iStencilBits;           // 8 when a stencil buffer was requested, else 0
    int iWidth, iHeight;        // window size in pixels
    int iCenterX, iCenterY;     // iWidth / 2, iHeight / 2
    int bFocusLost;
    tqFocusCallback pfnOnFocus1;  // run first when the focus comes back (keyboard)
    tqFocusCallback pfnOnFocus2;  // then this one (mouse)
    int bQuadBuffer;            // the context granted quad-buffered stereo
    int bHeadless;              // drawn off screen, nothing visible
    int bSwapControl;           // the window system accepts a swap interval
    int bCursorShown;
    void* pNativeWindow;        // backend window
    void* pNativeContext;       // backend GL context
};

extern tqWindowRecord* pWindow;

// Allocates the window record ("pWindow"). Returns 1; on 0 it has logged why.
int tqWindow_Init();
// Creates the window and its context and makes the context current. Width or height 0 takes
// the desktop size; bStencil asks for an 8-bit stencil buffer; the fourth argument is ignored.
// Depth is asked for with 32, then 24, then 16 bits, stereo first with and then without.
// Logs the window information. Returns 1; on 0 it has logged the failed call.
int tqWindow_CreateGLWindow(int iWidth, int iHeight, int bStencil, int iUnused);
// Sets the caption; a null text is ignored.
void tqWindow_SetCaption(const char* pstrText);
// Shows the window and gives it the keyboard focus.
void tqWindow_Show();
// bShow 1: shows the cursor, frees the mouse and puts the window behind others so that a
// system dialog can be used; 0: hides the cursor and brings the window back to the front.
void tqWindow_ShowCursorForDialog(int bShow);
// Callbacks run, first then second, when the focus comes back after it was lost.
void tqWindow_SetFocusCallback1(tqFocusCallback pfnCallback);
void tqWindow_SetFocusCallback2(tqFocusCallback pfnCallback);
// Presents the back buffer, then handles the window system's pending messages (focus,
// screen saver). Returns 1.
int tqWindow_PumpMessages();
// Destroys the window and its context, shows the cursor, frees the record. Tolerates a
// window that was never made. Returns 1.
int tqWindow_Shutdown();

// Queues a focus change as the window system would deliver it; the next pump handles it.
// Scripted runs and tests use it to play a switch to another program.
void tqWindow_PostFocusEvent(int bGained);

// Address of a GL entry point of the current context, or null (for the GL loader).
void* tqWindow_GetProcAddress(const char* pstrName);
// Asks the window system for a swap interval (0: do not wait for the vertical retrace).
// Returns 1 when it was accepted.
int tqWindow_SetSwapInterval(int iInterval);
// 1 when the window system offers render-to-texture pbuffers (a Windows service; frame buffer
// objects stand in everywhere else).
int tqWindow_HasRenderTexture();

int tqWindow_GetWidth();
int tqWindow_GetHeight();
int tqWindow_GetCenterX();
int tqWindow_GetCenterY();
int tqWindow_GetVideoMemory();
int tqWindow_HasStencil();
int tqWindow_HasQuadBuffer();
int tqWindow_IsHeadless();
// Asks for the off-screen driver even where a display exists (batch work that shows nothing);
// before tqWindow_CreateGLWindow. A backend without one opens its normal window.
void tqWindow_PreferOffscreen(int bOffscreen);
