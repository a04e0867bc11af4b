// Frame composition: one whole frame as the main loop draws it — background or sky box, the
// world in the current render mode (once, or twice for stereo), the 3D parts of the tools, then
// the 2D pass: flare, plan view, recording frame, panels, menu, centre aids, messages and the
// flight icon. Also the render-mode list the interface offers, and the sun switch.
//
// The 2D panels, the menu, the gallery's recording state, the measure tool and the developer
// page belong to modules that install their parts as hooks; a hook left null draws nothing.
#pragma once

struct tqCamera;

struct tqFrameHooks {
    void (*pfnDrawStatsPanel)();                    // while bShowStats
    void (*pfnDrawInterface)(float fPageOffset);    // while bMenu: the page moved down by this
    void (*pfnDrawMessageBox)();                    // while fMessageTime != 0
    void (*pfnDrawHelpPanel)();                     // else while fHelpTime != 0
    int (*pfnIsRecording)();                        // the gallery records a clip
    int (*pfnIsPaused)();                           // ... and the recording is paused
    // Measure mode: the pick at the window centre and the 3D drawing, then the 2D read-out.
    void (*pfnDrawMeasure3D)(tqCamera* pCamera, int iWidth, int iHeight, int iCenterX, int iCenterY);
    void (*pfnDrawMeasureReadout)();
    // The developer page: -1 when it is not shown, else the selected panel (2 = "Physics").
    int (*pfnGetDeveloperPanel)();
};

// Installs the hooks (copied); null clears them all.
void tqEngine_SetFrameHooks(const tqFrameHooks* pHooks);

// Draws one frame of pCam with the engine's settings (nothing without the engine record or the
// camera). Leaves depth testing on and the 2D projection loaded.
void tqEngine_DrawFrame();
// Stereo mode 3: both eye frame buffers into the left and right back buffers.
void tqEngine_ComposeQuadStereo();

// The render modes offered: with bNoShaders only Gouraud shading and no lights, else global
// illumination (when lighting is enabled), hidden line, metal, headlight and the two; their
// labels from the string table into aszRenderModes, the count into iRenderModeCount. Logs
// "Number of render modes = %d".
void tqEngine_InitAvailableRenderModes(int bNoShaders);
// The mode type of the applied render mode: 0 global illumination ... 5 no lights.
int tqEngine_GetRenderModeType();
// The sun value handed to the renderer: the applied shadow parameter while the sun is on and
// its magnitude exceeds 0.02, else 0.
float tqEngine_GetSunValue();
