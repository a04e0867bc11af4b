// Sun shadows: the depth texture of the shadow map on texture unit 2, its tap offsets, the
// shadow texture matrix and sun plane handed to the programs, and the tiled shadow-map pass.
//
// Entry points: tqWorld_InitShadows the first time the sun is switched on; then, whenever the
// sun moves, tqWorld_FitSunCamera, the sun camera's matrix update, tqWorld_SetShadowMatrix and
// tqWorld_RenderShadowMap, in that order.
// Limits: one shadow map, square, at most 4096 texels per side; it survives model changes.
#pragma once

struct tqCamera;

// Creates the shadow map at 4096 texels (or the driver's largest size), halving while the
// driver refuses, and sets the eight tap offsets (fragment environment 0..7). Returns 1 with
// bShadowsReady set; on 0 it has logged why. A failed attempt leaves bShadowInitBusy set, so
// every later call returns 0 at once.
int tqWorld_InitShadows();
// Deletes the shadow texture and takes its bytes off the video-memory count (shutdown).
void tqRender_FreeShadows();

// Frames the structural bounds of the model (walls, columns, beams, objects; the whole model
// when it has none) with the sun camera for its orbit angles: orbit target, direction, eye,
// view-plane distance, orthographic half sizes and orbit distance. Nothing without a model.
// Returns 1.
int tqWorld_FitSunCamera(tqCamera* pSun);
// Loads bias x the sun camera's combined matrix into program matrix 3 and the sun plane
// (direction, -direction . eye) into vertex-program environment 1. Returns 1.
int tqWorld_SetShadowMatrix(const tqCamera* pSun);
// Renders the shadow map in tiles through the window's depth buffer, copying each tile into
// the depth texture; bUseVbo: from buffer objects where they exist. Returns 1; 0 without a
// shadow texture or a model.
int tqWorld_RenderShadowMap(const tqCamera* pSun, int bUseVbo);
// Every element group's geometry for the depth pass, untextured except alpha-tested cut-outs;
// glass (untextured transparent materials) casts no shadow.
void tqWorld_DrawDepth(int bUseVbo);

// The size loop of tqWorld_InitShadows: from 4096 (or iMaxTextureSize when smaller), logs
// "Trying to create N x N" and asks pfnTry whether the driver took a depth texture of that
// side; halves on refusal. Refusal of 2048, or of the smallest size, ends with the error line.
// Returns the accepted side, 0 after logging.
typedef int (*tqShadowSizeTry)(int iSize, void* pUser);
int tqRender_ChooseShadowMapSize(int iMaxTextureSize, tqShadowSizeTry pfnTry, void* pUser);
// The tiling of a shadow map of iMapSize texels for a window of iWindowWidth x iWindowHeight:
// tile side (512 below 1024 pixels of height, else 1024; at most the map, and halved until it
// fits inside the window) and tiles per side.
void tqRender_GetShadowTiling(int iMapSize, int iWindowWidth, int iWindowHeight, int* piTileSize,
                             int* piTilesPerSide);
