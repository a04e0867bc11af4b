// Visibility: which element groups the renderer draws. After loading, every group gets the
// outlines of its boxes and its occluders (large opaque surfaces with shared vertices); once per
// frame an identifier pass draws them, each in the colour of its group's number + 1, into a
// small image, and every group whose number survives is stamped as seen.
//
// Entry points: the two builders of the post-load pipeline (outline arrays, then occluders),
// the frustum-only marking used while the engine redraws during long work, and the drawing
// rule the renderer applies per group. The identifier pass itself draws, so it is the
// renderer's (render/visibility_pass.h).
// Limits: the identifier image is 512 x 512, examined one 256 x 256 quarter per frame; a group
// outline holds at most 8192 boxes and a group's occluders 65536 vertices (16-bit indices).
#pragma once

struct tqCamera;
struct tqElementGroup;

enum { TQ_VIS_IMAGE_SIZE = 512, TQ_VIS_QUARTER_SIZE = 256 };

// Outline boxes of every group: its own box (corners jittered a little) and the boxes of its
// elements, 8 vertices and 30 line indices each, in buffer objects when the world uses them.
// Returns 1; on 0 it has logged why.
int tqWorld_CreateVisibilityArrays();
// Occluders of every group: the surfaces of 6 m² or more of its opaque, lightmapped meshes,
// leaving out doors and free meshes, with exactly equal vertices shared. Returns 1; on 0 it
// has logged why.
int tqWorld_CreateVisibilityOccluders();

// Stamps every group whose box lies in pCamera's frustum (planes current) with the new frame
// number and advances iVisFrame. Nothing without a model.
void tqVis_MarkVisibleInFrustum(const tqCamera* pCamera);
// The drawing rule: seen during the last four visibility frames, or the eye within about 6 m
// of the group's sphere.
int tqVis_IsGroupDrawn(const tqElementGroup* pGroup, const float* vEye);
// Seen during the last four visibility frames (the element outlines take only these).
int tqVis_IsGroupSeen(const tqElementGroup* pGroup);
// The identifier colour of iValue (an item's number + 1): its four little-endian bytes, red
// first, as glColor4ubv takes them.
void tqVis_IdColor(unsigned int uiValue, unsigned char aucOut[4]);
