// Lighting: the preparation of stored light for a loaded model (surface records, their frames,
// lightmap sizes, the shelf packing into lightmaps with their textures and buffers, the smooth
// meshes' vertex light) and the five light files that keep it: LightInit.bin, LightSort.bin,
// LightEq.bin, LightS.bin, LightM.bin.
//
// Entry points: tqWorld_InitLight once per model, then tqWorld_LoadLight (or the light
// computation); tqWorld_SaveLight writes what is in the textures. The records live in the
// world (model/light.h) and go with the model. Files are written into "Temp/" below the user
// folder through a temporary name, so a failed write never replaces a good file.
// Limits: needs a loaded model and, for the textures, the GL layer; one model at a time.
#pragma once

#include <cstdio>

struct tqMesh;
struct tqSurface;
struct tqSurfaceArray;
struct tqLightmap;
struct tqLightmapVertex;
struct tqTexture;

// Prepares everything of the stored light. bNewInit: write LightInit.bin, LightSort.bin and
// LightEq.bin from a fresh computation of order and frames; else read them from the archive of
// pstrPath (a viewer executable or package) or, for null, the own archive. Returns 1; on 0 it
// has logged why, and the model must be reloaded before another attempt.
int tqWorld_InitLight(int bNewInit, const char* pstrPath);
// Steps of tqWorld_InitLight. Return 1; on 0 they have logged why.
int tqWorld_InitSamplerTex();
int tqWorld_InitSurfaces(int bRead, const char* pstrPath);
int tqWorld_InitSurfacesPart2(int bRead, const char* pstrPath);
int tqWorld_InitSmoothMeshesForLighting();

// The surface's plane, axes, origin and extent from its triangles. Returns 1; on 0 (no edge
// has the whole surface on one side, or a zero extent) it has logged why.
int tqWorld_TrackSurfacePlaneEqs(const tqMesh* pMesh, tqSurface* pSurface);
// 1 when no element lies in front of the surface within the occlusion range.
int tqWorld_IsSurfaceOpen(const tqSurface* pSurface);
// The six planes (a, b, c, d; inside where positive) of the volume in front of the surface:
// its rectangle widened by fSide on every side, fDepth deep.
void tqWorld_GetSurfaceRangePlanes(const tqSurface* pSurface, float fSide, float fDepth, float afPlanes[6][4]);
// The cube a group tree is asked for the elements near the surface: centred on its rectangle,
// half its longer side plus fRange to each side.
void tqWorld_GetSurfaceRangeBox(const tqSurface* pSurface, float fRange, float vCentre[3], float vHalf[3]);
// usLmWidth and usLmHeight from the extent and iLightmapQuality: powers of two, at most the
// page size; 1 x 1 for full light. Returns 1.
int tqWorld_ComputeSurfaceLightmapSize(tqSurface* pSurface);
// vCentre and vHalfSize of the box around the surface's vertices.
void tqWorld_ComputeSurfaceBox(tqSurface* pSurface);

// Shelf packing of one surface into the current lightmap of its array. Returns 1 when placed;
// 0 when it did not fit (the lightmap was finished; call again for a fresh one) or on an
// error (logged). bLast finishes the lightmap after placing. pVerts and pusIndices are where
// the page is built (room for its array's indices) when it gets memory arrays; with buffer
// objects it is built in the block of buffers being gathered instead.
int tqWorld_FitSurfaceInLightmap2(tqSurfaceArray* pArray, tqSurface* pSurface, tqLightmapVertex* pVerts,
                                  unsigned short* pusIndices, int bLast);
// A new page appended to the array's list; null after logging why.
tqLightmap* tqWorld_CreateNewLightmap2(tqSurfaceArray* pArray);
// Shrinks the page's height to what its rows use and gives it its vertices and indices: memory
// arrays at once, or with buffer objects a place in the block of buffers being gathered, which
// tqWorld_FlushLightmapBuffers (or a full block) creates. Its texture comes with its first light.
// Returns 1; on 0 it has logged why.
int tqWorld_FinishLightmap2(tqLightmap* pLightmap, tqLightmapVertex* pVerts, unsigned short* pusIndices);
// Creates the buffers of the pages finished since the last block, which share them (memory
// arrays when the driver refuses). Returns 1; on 0 it has logged why.
int tqWorld_FlushLightmapBuffers();
// The page's own texture, made white the first time it is asked for: whatever puts light into a
// page goes through here. Until then the page draws with the world's blank texture. Null after
// logging why.
tqTexture* tqWorld_GetLightmapTexture(tqLightmap* pLightmap);
// The texture of a page that has none, made from pTexels (iWidth x iHeight, row 0 first): what
// a page's first light costs when it comes whole, without white replaced at once. Null after
// logging why (also for a page that has a texture).
tqTexture* tqWorld_CreateLightmapTexture(tqLightmap* pLightmap, const unsigned char* pTexels);
// The page back to the blank texture: its own is freed (the white it shows costs no memory).
void tqWorld_DropLightmapTexture(tqLightmap* pLightmap);
// The page's level-0 texels into pOut (iWidth x iHeight, row 0 first): its texture's, or white
// while it has none. Returns 1; on 0 it has logged why.
int tqWorld_ReadLightmapTexels(const tqLightmap* pLightmap, unsigned char* pOut);

// LightEq.bin: the frames of every surface, from the archive of pstrPath or the own one, and
// into "Temp/". Return 1; on 0 they have logged why (a refused file leaves no frame changed).
int tqWorld_LoadSurfacePlaneEqs2(const char* pstrPath);
int tqWorld_SaveSurfacePlaneEqs2();
// LightS.bin (lightmap texels) and LightM.bin (vertex light): from "Temp/" (bLocal), the
// archive of pstrPath or the own archive. Return 1; on 0 they have logged why. LightS.bin goes
// into the textures as it is read: a refused one leaves every lightmap white and no surface
// lit. LightM.bin is checked whole first: a refused one leaves the vertex light unchanged.
int tqWorld_LoadLightS(int bLocal, const char* pstrPath);
int tqWorld_LoadLightM(int bLocal, const char* pstrPath);
// Both; when either is refused every lightmap goes back to white and every vertex light to
// 255, so a model is never drawn with part of a file's light. Returns 1; on 0 it has logged why.
int tqWorld_LoadLight(int bLocal, const char* pstrPath);
// Writes "Temp/LightS.bin" and "Temp/LightM.bin" from the textures and vertex-light arrays.
// Returns 1; on 0 it has logged why and the files that stood there are unchanged.
int tqWorld_SaveLight();
// Every lightmap white and without light, every smooth mesh's light 255 and absent.
void tqWorld_ClearLight();

// For the interface and the engine.
int* tqWorld_GetLightmapQualityAddress();
int* tqWorld_GetSamplerHiAddress();
float* tqWorld_GetOcclusionRangeAddress();
int tqWorld_IsLightInitialized();
int tqWorld_IsNewInit();
const char* tqWorld_GetLightStatus();
const char* tqWorld_GetLightRamText();
const char* tqWorld_GetLightVramText();

// Light files below the user folder: "<user>Temp/<name>" into pstrOut (1024 bytes).
void tqLight_TempPath(const char* pstrName, char* pstrOut);
