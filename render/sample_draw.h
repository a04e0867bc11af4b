// The light computation's passes on the driver: the sample views (a 110-degree view of the
// opaque geometry near a point, averaged to one byte) and the identifier read-backs (visible
// surfaces, visible smooth meshes, the element under the screen centre).
//
// Sample views run between tqRender_BeginSampling and tqRender_EndSampling. The one-sample
// path draws each view into the corner of the current frame buffer and reads it back alone;
// the batched path draws up to tqRender_GetSampleCapacity views into tiles of one frame
// buffer object and reads them back together. Both draw the same picture per view.
// Limits: needs a loaded model, the sampler programs and, for batches, frame buffer objects.
#pragma once

struct tqCamera;

// One sample view: from vPos along vDir, vUp the picture's up direction.
struct tqSampleView {
    float vPos[3];
    float vDir[3];
    float vUp[3];
};

// Sampler state: n x n views (64 or 16), batched into a frame buffer object when bBatched and
// the driver has one (else the one-sample path). Remembers the viewport. Returns 1; 0 without
// the sampler programs (logged).
int tqRender_BeginSampling(int n, int bBatched);
// 1 (default): a batched session draws each view in one call from a scene buffer of its own,
// leaving out what lies outside the view; 0: each view draws the plain sampler scene batch by
// batch, as the one-sample path does. Both give the same bytes (tests compare them).
void tqRender_SetSampleSceneMerging(int bMerge);
// The groups a session's views can reach, by group number (null or empty: all of them), for
// the next tqRender_BeginSampling: a share of a bake sees part of the model, and the batched
// path's scene buffer then holds only those groups. A view that reaches another group still
// draws the plain sampler scene, the same bytes.
void tqRender_LimitSampleGroups(const unsigned char* pbGroups, int nGroups);
// Views a batch holds: 1 on the one-sample path.
int tqRender_GetSampleCapacity();
// Leaves the sampler state: programs and scissor off, viewport restored, frame buffer unbound.
void tqRender_EndSampling();
// Around a redraw of the whole screen from inside the computation.
void tqRender_SuspendSampling();
void tqRender_ResumeSampling();
// Draws iCount views into the batch's tiles piTiles[i] (null: 0, 1, ...; the one-sample path
// has tile 0 only) from the groups of pWorld->ppElementGroupsInRange, occlusion range fRange.
// A view drawn in the same tile gives the same bytes in every run. A batch's drawing starts at
// once, while the caller goes on until its read-back.
void tqRender_DrawSampleViews(const tqSampleView* pViews, const int* piTiles, int iCount, float fRange, int bUseVbo);
// Reads the tiles back; pOut[i] := the average green of tile piTiles[i] (null: i), 0..255
// truncated. Returns 1; 0 when nothing could be read.
int tqRender_ReadSampleViews(const int* piTiles, int iCount, unsigned char* pOut);

// Identifier images of the whole window for the camera, read back as little-endian 32-bit
// numbers into a buffer of width x height values (the memory manager's temp buffer; valid
// until its next use). Kind: 0 surfaces, 1 smooth meshes, 2 elements (only the centre pixel,
// in *piCentre). Returns the buffer (null for kind 2, or when it could not be had).
enum { TQ_ID_SURFACES = 0, TQ_ID_SMOOTH_MESHES = 1, TQ_ID_ELEMENTS = 2 };
const unsigned int* tqRender_ReadIdImage(int iKind, const tqCamera* pCamera, int bUseVbo, int* piWidth, int* piHeight,
                                         unsigned int* piCentre);
// Writes iWidth x iHeight luminance bytes into a lightmap texture at (x, y).
void tqRender_UploadLightmapBlock(unsigned int hTextureGL, int x, int y, int iWidth, int iHeight,
                                  const unsigned char* pTexels);
