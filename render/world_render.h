// Renderer record: the world renderer's state that outlives a model — program handles, the
// sun's shadow map, the flare and exposure textures — and the per-frame drawing state it keeps
// beside the world record. One record, "pRenderer", from the world start to shutdown.
//
// Entry points: tqRender_InitRenderer (part of the world start: record, flare textures and
// exposure table) and tqRender_ShutdownRenderer; tqWorld_InitExposureTexture on its own.
// Limits: needs the GL layer; the textures it loads are required by the world start.
#pragma once

#include "render/programs.h"

struct tqTexture;
struct tqFbo;

struct tqRendererRecord {
    // Programs, index = flag set (render/programs.h).
    unsigned int ahWorldVertexPrograms[TQ_NUM_WORLD_VERTEX_PROGRAMS];
    unsigned int ahWorldFragmentPrograms[TQ_NUM_WORLD_FRAGMENT_PROGRAMS];
    int iNumWorldVertexPrograms;    // 32
    int iNumWorldFragmentPrograms;  // 2048
    unsigned int hVpWriteDepth;     // vertex program of the shadow-map pass
    unsigned int hVpSampler;        // vertex and fragment program of the light sampler
    unsigned int hFpSampler;

    // Bound world programs; -1 for none (after a model load, the shadow pass, the sampler).
    int iCurrentVertexProgram;
    int iCurrentFragmentProgram;
    float fShadowFilterRangeSq;     // 256: nearer groups get 8-tap shadow filtering
    char szDrawStats[128];          // "<drawn> / <all>" triangles of the last world draw

    // Sun shadow map on texture unit 2; survives model changes.
    unsigned int hShadowTextureGL;
    int iShadowMapSize;             // texels per side
    int iShadowDepthBits;
    int bShadowsReady;              // 1 after a successful tqWorld_InitShadows
    int bShadowInitBusy;            // stays set after a failed attempt

    // Sun sprite of the identifier image, the flare drawn on screen, the tone curve.
    tqTexture* pFlareTex;
    tqTexture* pFlareTex2;
    tqTexture* pExposureTexture;
    int iSunSeenFrame;              // iVisFrame when the sun was last seen
    int iSunPixelCount;             // sun pixels counted over the last four quarters
    int iSunPixelsCounting;         // sun pixels of the quarters counted so far
    int iVisQuarter;                // quarter of the identifier image drawn next (0..3)
    tqFbo* pVisFbo;                 // the identifier image, 512 x 512 with depth, when made
    int bVisFboTried;

    float vSamplePos[3];            // the light sample of the sampler draw
    float fOcclusionRange;
    int iCurrentSurface;            // the surface and smooth mesh under inspection, -1 none
    int iCurrentSmoothMesh;
    char szSurfaceInfo[512];
};

extern tqRendererRecord* pRenderer;

// Creates the record, then loads "Flare.tga" (RGBA) into pFlareTex, "Flare2.tga" (RGB) into
// pFlareTex2 and the exposure table. Returns 1; on 0 it has logged the failed step under
// "tqWorld_Init" and freed what it made (also when called twice).
int tqRender_InitRenderer();
// Deletes programs, shadow map and textures and frees the record; tolerates none. Returns 1.
int tqRender_ShutdownRenderer();

// The exposure table: the first 256 bytes of the resource "Exposure8.raw" as a 256-texel
// luminance 1D texture, nearest filtering, clamped, into pRenderer->pExposureTexture (not
// counted as video memory). Returns 1; on 0 it has logged why under "tqWorld_Init".
int tqWorld_InitExposureTexture();

// A new model: the bound programs, the sun's last sighting and the surface under inspection
// are forgotten. The engine calls it after every model load.
void tqRender_ResetRendererState();
