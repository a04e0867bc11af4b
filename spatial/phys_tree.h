// Physics tree and walking collision: every solid triangle of the building sorted into a tree
// of axis-aligned volumes, and the per-frame push of the walker's body out of the triangles
// near the eye.
//
// Entry points: tqWorld_CreatePhysBsp (last step after loading), tqWorld_CollideCamera (once
// per frame while walking). With any layer hidden the collision walks the visible elements
// directly instead of the tree, so hidden parts cannot be bumped into.
// Limits: nothing is allocated during collision. The triangles are tested in the order the
// leaves hold them, as a move can depend on the ones before it; a leaf's index only skips
// those too far from the body to change anything.
#pragma once

#include <cstddef>

#include "model/world.h"

struct tqCamera;

// Three corners of a solid triangle, pointing into its mesh's vertices.
struct tqPhysTri {
    const tqVertex* apVerts[3];
};

// A leaf's triangles sorted into small boxes of their own, so that a collision query reads
// only the few near the body (phys_tree_index.cpp).
struct tqCollideIndex;

struct tqVolume {
    int iId;
    float vCenter[3], vHalf[3];
    int bLeaf;
    float vSplit[3];        // half the split extent on the split axis, 0 on the others
    unsigned int nTris;     // held by a leaf, or held before the split
    tqPhysTri* ppPhysTris;  // leaves only
    tqVolume* pFront;
    tqVolume* pBack;
    tqCollideIndex* pCollideIndex;  // leaves of many triangles, after tqWorld_CreatePhysBsp
};

// Builds the tree from the solid triangles of the loaded elements. Returns 1; 0 (logged)
// when an allocation fails, also one inside a branch (that volume then stays a leaf).
// bBesideOthers: it runs on a worker thread while the caller's goes on with other work, so it
// leaves the memory manager's temp buffer to that work and logs only what its thread keeps.
// Where the pool has more than one thread, a large tree is shared with threads of its own
// (tqThreads_StartAside, not the pool's, which the caller may be using); the tree, its
// counters and its log lines are the same for any number of threads.
int tqWorld_CreatePhysBsp(int bBesideOthers);
// Splits a volume, whose array holds its triangles, until its leaves are small enough; the
// leaves get arrays of their own and a split volume's array is freed. pfnProgress (or null)
// hears about each leaf against iExpectedLeaves. Returns 1; 0 for a null volume or when a
// split could not be made (logged; the volume that failed stays a leaf holding its
// triangles, or holds none when even its own array could not be had).
int tqWorld_CreatePhysBspRecursive(tqVolume* pVolume, tqProgressFunc pfnProgress, int iExpectedLeaves);
// A new volume numbered from the node counter and appended to the volume list; null (logged)
// on failure.
tqVolume* tqWorld_CreateNewVolume();
// Which side of the split through vCenter a triangle lies on: 1 front, 2 back, 3 both.
int tqWorld_ClassifyTriangle(const float* vCenter, const float* vSplit, const float* vA, const float* vB,
                             const float* vC);

// Gives every leaf of the tree that holds many triangles its collision index from the leaf's
// array, and the world the scratch a query sorts its matches in (tqWorld_CreatePhysBsp makes
// the same indexes as it makes the leaves). Returns 1; 0 (logged) when an allocation failed:
// the leaves left without an index are then tested whole, with the same result.
int tqWorld_CreateCollideIndex();
// Frees the indexes and the scratch (the volumes stay).
void tqWorld_FreeCollideIndex();

// Pushes the walker's body, a vertical segment from the eye vPos down to fEyeHeight -
// fBodyRadius below it with radius fBodyRadius, out of the solid triangles around it, moving
// vPos in place, and adds the upward normal component of every floor it rests on to
// *pfGroundContact. Nothing without a loaded model.
void tqWorld_CollideCamera(float* vPos, float fEyeHeight, float fBodyRadius, float* pfGroundContact);
// The same collision testing every triangle of every leaf near the body in order, without the
// indexes: the reference the indexed query must match bit for bit.
void tqWorld_CollideCameraWhole(float* vPos, float fEyeHeight, float fBodyRadius, float* pfGroundContact);
// The triangle test of the collision on its own: moves vPos and adds the floor contact.
void tqPhys_CollideTriangle(const float* vA, const float* vB, const float* vC, float* vPos, float fEyeHeight,
                             float fBodyRadius, float* pfGroundContact);

// The movement part of the engine's frame: the camera's update from its requests, then, when
// walking is allowed, the collision of its eye (fEyeHeight, fBodyRadius) with the building,
// then its clip distances. The matrices follow separately (the frame may widen the view for
// stereo first). The Step form takes the frame time instead of the timer's.
void tqPhys_MoveCamera(tqCamera* pCamera, int bWalkAllowed, float fBodyRadius);
void tqPhys_MoveCameraStep(tqCamera* pCamera, int bWalkAllowed, float fBodyRadius, float fDelta);
