// Element groups and render arrays: greedy clusters of neighbouring elements (a group's box
// keeps a half diagonal of at most 6 m), and inside each group one render array per material
// whose meshes are packed into batches drawn with one call each.
//
// Entry points: the two builders the post-load pipeline runs, in this order.
// Limits: a batch holds at most 65535 vertices and closes before its indices reach 18000
// (a batch's first mesh is always taken whole).
#pragma once

enum {
    TQ_GROUP_MAX_MESHES = 6000,    // a group takes no element once it holds more meshes
    TQ_BATCH_MAX_INDICES = 18000,  // a batch closes before reaching this many indices
    TQ_BATCH_MAX_VERTS = 65535,    // and before its 16-bit indices would overflow
};
#define TQ_GROUP_MAX_HALF_DIAGONAL 6.0f

// Places every element in exactly one group. Elements are visited in file order; the first
// element without a group seeds a new one, and every later free element joins it, in file
// order, as long as the joint box keeps its half diagonal within 6 m and the group holds at
// most 6000 meshes. Returns 1; on 0 it has logged why.
int tqWorld_CreateElementGroups();
// Render arrays (ascending material order) and their batches, in buffer objects when
// bUseVbo is set and the driver takes them, else in memory. Returns 1; on 0 it has logged why.
int tqWorld_CreateElementGroupGeometry(int bUseVbo);
