// The light computation: for every lightmap texel of every surface and every vertex of every
// smooth mesh a small wide-angle view of the nearby geometry along the normal, averaged into
// the light of that texel or vertex (near geometry darkens it). Also the identifier passes
// (visible surfaces, visible smooth meshes, the element under the screen centre).
//
// Entry point: tqWorld_LightWorld after tqWorld_InitLight. It runs inside one call, redraws
// the screen through pfnRedraw every 2000 samples, asks pfnAbort after every sample, and
// saves what it computed ("Temp/LightS.bin", "Temp/LightM.bin") and loads it back. A stopped
// run keeps every surface and mesh it finished; a later run counts them as done.
// Views are drawn in batches of one frame buffer when the driver has frame buffer objects
// (tqWorld_SetLightBatching); the one-sample path gives the same light, one read-back a view.
// Limits: main thread, needs the GL layer, the renderer and prepared light.
#pragma once

#include "model/light.h"

struct tqCamera;

// The computation's counters and the five progress texts of the Global illumination page.
struct tqLightProgress {
    float vSamplePos[3];
    unsigned short usSampleX, usSampleY;
    float vSampleNormal[3];
    int iCurrentSmoothMesh;   // -1 for none
    int iTexelsTotal;         // samples to take in this run (or, after the accounting, in all)
    int iTexelsDone;          // samples taken or already present
    int iProgressCount;       // samples since the last refresh
    int bStopRequested;
    float fElapsed;           // seconds since the computation started
    float fRate;              // samples per second
    float fSamplesCounted;
    char szProgressText[32];  // "12.5 %"
    char szTimeLeftText[64];
    char szTotalText[32];
    char szDoneText[32];
    char szSpeedText[32];
    char szSampleDebug[128];
};

// The whole computation for the camera's view only (bViewOnly: what the identifier passes
// see) or for the whole model. Returns 1, also when stopped; 0 without prepared light ("Light
// is not initialized").
int tqWorld_LightWorld(tqCamera* pCamera, int bViewOnly);
void tqWorld_SetRedrawCallback(tqLightRedrawFunc pfnRedraw);
void tqWorld_SetAbortCallback(tqLightAbortFunc pfnAbort);
// The light accounting over all surfaces and smooth meshes: totals, what is done, status
// (complete or not) and texts. Returns 1.
int tqWorld_CountLight();
// 1 when there is something to light and all of it is lit.
int tqWorld_IsLightComplete();
// Reads the stopwatch, formats the texts and redraws through pfnRedraw.
void tqWorld_RefreshProgress();
// The texts of the counters as they stand (fElapsed already set): percentage, counts, rate
// and the time left in hours, minutes or seconds (string 214 under 1000 samples counted).
void tqLight_FormatProgress(tqLightProgress* p);
const tqLightProgress* tqWorld_GetLightProgress();

// Identifier passes for the camera: piSurfacesVisible / piMeshesVisible := 1 for every item
// with a pixel in the window, else 0.
void tqWorld_MarkVisibleSurfaces(const tqCamera* pCamera);
void tqWorld_MarkVisibleMeshes(const tqCamera* pCamera);
// pTrackedElement := the element under the window centre, or null.
void tqWorld_PickCentre(const tqCamera* pCamera, int bUseVbo);
void tqWorld_SelectTrackedElement();

// Steps of the computation. PrepareSurface: the groups and neighbour surfaces near surface i
// (0 outside the range of surfaces). LightSurface: 1 to go on, 0 when stopped.
// LightSmoothMeshes: 0 without meshes or when stopped.
int tqWorld_PrepareSurface(int iSurface);
int tqWorld_LightSurface();
int tqWorld_LightSmoothMeshes();
// vSamplePos of texel (usSampleX, usSampleY) of the current surface, moved out from under a
// touching surface.
void tqWorld_PlaceSample();

// 1 (default): views in batches when the driver allows; 0: the one-sample path.
void tqWorld_SetLightBatching(int bBatched);
// Only share iShard of nShards of the work: disjoint sets of surface rows and smooth meshes of
// about equal cost, a sample counting more the more geometry its view draws, each share a few
// runs spread over the model (a big surface can be split by rows between shares, whose other
// rows stay white there); nShards <= 1 is all of it. The plan depends on the model, the
// lightmap sizes and the occlusion range.
void tqWorld_SetLightShard(int iShard, int nShards);
// 1 when some row of surface i / the smooth mesh (by mesh number) belongs to the current share.
int tqLight_SurfaceInShard(int iSurface);
int tqLight_MeshInShard(int iMesh);
// 1 when lightmap row iRow of surface i belongs to share iShard of nShards (the merge asks).
int tqLight_RowInShard(int iSurface, int iRow, int iShard, int nShards);
