// Shared inside the world renderer: the per-draw work record, buffer binding on change, and
// drawing one batch or mesh.
#pragma once

#include "model/world.h"

struct tqWorldDrawWork {
    int bUseVbo;           // draw from buffer objects where they exist
    int bBuffersBound;     // a buffer object is bound to the array or element target
    int bTextured;         // texture coordinates on for the client-active unit
    int bNormals;          // the normal array is on
    int nIndices;          // indices drawn, for the statistics
};

// Binds 0 to both buffer targets when a buffer was bound.
void tqRender_UnbindBuffers(tqWorldDrawWork* w);
// One batch, from its buffer objects when allowed and present, else from memory.
void tqRender_DrawBatch(tqWorldDrawWork* w, const tqBatch* pBatch);
// One mesh of a render array, likewise (its buffers hold the vertices first).
void tqRender_DrawMesh(tqWorldDrawWork* w, const tqMesh* pMesh);
// The render array's geometry: its visible meshes when the group has hidden elements, else
// its batches.
void tqRender_DrawRenderArray(tqWorldDrawWork* w, const tqElementGroup* pGroup, const tqRenderArray* pArray);
// The group's shadow filter with the sun on: 1 for eight taps (near groups, sampling on).
int tqRender_UseEightTaps(const tqElementGroup* pGroup, const float* vEye, int bShadowSampling);
// The shadow map's filters on texture unit 2 (then unit iBackUnit is active again).
void tqRender_SetShadowFilters(int bShadowSampling, int iBackUnit);
// The depth of the opaque geometry laid down before it is shaded with the sun, so that the
// costly sun programs (eight shadow taps each) run about once a pixel instead of once for every
// surface behind it that happens to be drawn earlier. The shading pass then writes, under the
// frame's GL_LEQUAL test, exactly the fragments at the nearest depth and, among equal depths,
// the last drawn, as it did alone: the picture stays the same to the bit, provided the depth
// pass draws the same triangles from the same vertices under the same polygon offset (its
// program computes the position as the world programs do).
// Begin: colour writes off (the mask kept in abMask), the normal array off, the depth program
// and the cheapest world fragment program bound (vertex and fragment programs enabled by the
// caller). Returns 0, changing nothing, without the depth program. End: normals and mask back;
// the next world vertex program is bound anew.
int tqRender_BeginOpaqueDepth(unsigned char abMask[4]);
void tqRender_EndOpaqueDepth(const unsigned char abMask[4]);
// Black edges of the elements of the groups seen in the last four frames.
void tqRender_DrawOutlines(tqWorldDrawWork* w);
void tqRender_WriteDrawStats(const tqWorldDrawWork* w);
