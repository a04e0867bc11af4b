// Frame composition as the main loop asks for it: one whole frame of the engine's settings and
// the camera, drawn by the renderer's frame composition (render/frame_draw.h) — background or sky
// box, the world in the current render mode (once, or twice for stereo), the 3D parts of the
// tools, then the 2D pass: flare, plan view, recording frame, panels, menu, centre aids, messages
// and the flight icon. Also the render-mode list the interface offers, and the sun switch.
//
// The 2D panels, the menu, the gallery's recording state, the measure tool and the developer
// page belong to modules that install their parts as hooks; a hook left null draws nothing.
#pragma once

#include "render/frame_draw.h"

// Installs the hooks (copied); null clears them all.
void tqEngine_SetFrameHooks(const tqFrameHooks* pHooks);

// Draws one frame of pCam with the engine's settings (nothing without the engine record or the
// camera). Leaves depth testing on and the 2D projection loaded.
void tqEngine_DrawFrame();
// The world draw of a frame of pCam with the engine's settings (the gallery picture draws it so).
void tqEngine_FillWorldDrawParams(tqWorldDrawParams* pParams);
// Stereo mode 3, inside the 2D pass: the engine's eye frame buffers into the left and right
// back buffers (tqRender_ComposeQuadStereo).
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
