// Frame composition: one whole frame — background or sky box, the world in its render mode
// (once, or twice for stereo), the 3D parts of the tools, then the 2D pass: the quad-buffer
// composition, flare, plan view, recording frame, panels, menu, centre aids, messages and the
// flight icon. Also the loading screen and the clear colour and viewport the engine sets
// between frames.
//
// The engine fills a tqFrameDrawParams from its record for every frame. The panels, the menu,
// the gallery's recording state, the measure tool and the developer page come in as hooks; a
// hook left null draws nothing.
#pragma once

#include "render/world_draw.h"

struct tqCamera;
struct tqFbo;
struct tqTexture;

struct tqFrameHooks {
    void (*pfnDrawStatsPanel)();                    // while bShowStats
    void (*pfnDrawInterface)(float fPageOffset);    // while bMenu: the page moved down by this
    void (*pfnDrawMessageBox)();                    // while the message time is not 0
    void (*pfnDrawHelpPanel)();                     // else while the help time is not 0
    int (*pfnIsRecording)();                        // the gallery records a clip
    int (*pfnIsPaused)();                           // ... and the recording is paused
    // Measure mode: the pick at the window centre and the 3D drawing, then the 2D read-out.
    void (*pfnDrawMeasure3D)(tqCamera* pCamera, int iWidth, int iHeight, int iCenterX, int iCenterY);
    void (*pfnDrawMeasureReadout)();
    // The developer page: -1 when it is not shown, else the selected panel (2 = "Physics").
    int (*pfnGetDeveloperPanel)();
};

struct tqFrameDrawParams {
    tqCamera* pCamera;            // in: the view; out: its field-of-view addition and aspect (menu room)
    const tqFrameHooks* pHooks;   // in: null draws none of the hooked parts
    int iWidth, iHeight;          // in: the window in pixels
    int iCenterX, iCenterY;       // in: the window's centre
    float fFrameTime;             // in: seconds since the last frame, for the timers below
    tqWorldDrawParams world;      // in: the world draw (its camera is pCamera); the plan view takes its bUseVbo

    int iStereoMode;              // in: 0 off, 1 red/cyan, 2 left/right, 3 quad buffered; never in orbit view
    const tqFbo* pFboL;           // in: the eye frame buffers of mode 3, which needs both
    const tqFbo* pFboR;
    int iStereoShift;             // in: pixels each eye's image is wider than the window

    int iBackgroundKind;          // in: 0 plain colour, 1 sky box, 2 vertical gradient
    float afBackgroundColor[3];   // in: the plain colour, cleared in orbit view and when clearing draws it
    int bClearOnly;               // in: the background is a plain colour: clearing draws it
    int bSkyboxLoaded;            // in: the sky box has faces; without them clearing draws the background
    float fSkyAngle;              // in: degrees about +Y of the sky box and the flare

    float fFade;                  // in: menu slide 0..1: the view gives up iPanelHeight x fFade pixels below
    int iPanelHeight;             // in: height of the menu panel in pixels
    int bMenu;                    // in: the interface is drawn
    int bShowStats;               // in: the statistics panel is drawn
    int bDrawFlare;               // in: the sun's glow
    int bPlanView;                // in: the plan view over the frame
    float fPlanHalfWidth;         // in: half width of the plan view in metres
    int bPickActive;              // in: element outlines, information panel and crosshair
    int bMeasureMode;             // in: the measure tool's hooks and the crosshair (not while picking)
    int bFeet;                    // in: lengths of the information panel in feet
    float fHintTime;              // in: the confirmation frame shows while above 0 (and nothing records)
    float afHintColor[3];         // in: its colour
    const tqTexture* pPlaneTexture;  // in: the flight icon, drawn while the camera is not walking
    const tqTexture* pRecTexture;    // in: the recording icon
    const tqTexture* pPauseTexture;  // in: the paused-recording icon

    // in/out: the engine's timers, which the frame advances by fFrameTime; null counts as 0.
    float* pfMessageTime;         // the message box shows while not 0; counted down, 0 once not above 0
    float* pfHelpTime;            // then the help panel while not 0; counted down, clamped at 0
    float* pfRecTime;             // time base of the recording icon: shown below 0.4 s, restarted above 0.6 s
};

// Draws one frame; nothing without the parameters or their camera. The 2D hooks draw inside
// the 2D pass (tqOgl_Begin2D) with the aids of render/ogl.h. Leaves depth testing on and the
// 2D pass's matrices loaded.
void tqRender_DrawFrame(const tqFrameDrawParams* pParams);
// Stereo mode 3, inside the 2D pass: both eye frame buffers into the left and right back
// buffers, each cropped by 2 x |iStereoShift| / width on the side away from the other eye;
// then the back buffer is selected again. Nothing without both.
void tqRender_ComposeQuadStereo(const tqFbo* pLeft, const tqFbo* pRight, int iStereoShift);

// One frame of the loading screen: black, the title, the version below it, then the texts.
struct tqProgressDrawParams {
    int iWidth, iHeight;          // in: the window in pixels
    int iCenterY;                 // in: the window's vertical centre
    float fLevel;                 // in: fade level: every text's grey and alpha (saturates above 1)
    const char* pstrTitle;        // in: the first line
    const char* pstrVersion;      // in: under the title
    const char* pstrText1;        // in: may be null; the second text then moves up into its line
    const char* pstrText2;        // in: may be null
    const char* pstrProgress;     // in: drawn only without texts; may be null
};

// Draws it into the back buffer without presenting it. Leaves the clear colour as it found it,
// depth testing on, the viewport on the whole window and the 2D pass's matrices loaded.
void tqRender_DrawProgress(const tqProgressDrawParams* pParams);

// The clear colour (a plain background draws by clearing): all four channels, or the colour
// alone with the alpha kept.
void tqRender_SetClearColor(float r, float g, float b, float a);
void tqRender_SetBackgroundColor(const float* pfRgb);
// The viewport in window pixels, lower-left corner first.
void tqRender_SetViewport(int x, int y, int iWidth, int iHeight);
