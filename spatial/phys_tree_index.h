// The collision index's block, shared by its build and the query (spatial/ only).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A box holds at most this many triangles.
const unsigned int kCollideBoxTris = 6;
// Below this a leaf is read whole: the index would cost more than it saves.
const unsigned int kCollideMinIndexedTris = 48;

struct tqCollideNode {
    float vMin[3], vMax[3];
    unsigned int uiFirst;  // a box: its first place in the order; otherwise the second child
    unsigned int uiCount;  // triangles of a box, 0 for a node with children
};

struct tqCollideIndex {
    unsigned int nTris, nNodes;
};

inline tqCollideNode* tqCollide_Nodes(tqCollideIndex* p) { return (tqCollideNode*)(p + 1); }
inline const tqCollideNode* tqCollide_Nodes(const tqCollideIndex* p) { return (const tqCollideNode*)(p + 1); }
inline unsigned int* tqCollide_Order(tqCollideIndex* p) { return (unsigned int*)(tqCollide_Nodes(p) + p->nNodes); }
inline const unsigned int* tqCollide_Order(const tqCollideIndex* p) {
    return (const unsigned int*)(tqCollide_Nodes(p) + p->nNodes);
}
size_t tqCollide_IndexBytes(unsigned int nTris);

// The box a triangle's index entry gets from its corners: the smallest and the largest
// coordinates. The physics tree's build takes its boxes here too and hands them on.
// The axes are spelled out: a loop over them was a fifth of the physics build's start.
inline void tqCollide_TriangleBox(const float* vA, const float* vB, const float* vC, float* vMin, float* vMax) {
    vMin[0] = std::min(std::min(vA[0], vB[0]), vC[0]);
    vMin[1] = std::min(std::min(vA[1], vB[1]), vC[1]);
    vMin[2] = std::min(std::min(vA[2], vB[2]), vC[2]);
    vMax[0] = std::max(std::max(vA[0], vB[0]), vC[0]);
    vMax[1] = std::max(std::max(vA[1], vB[1]), vC[1]);
    vMax[2] = std::max(std::max(vA[2], vB[2]), vC[2]);
}
// The index of a leaf whose nTris triangles have the boxes pfBoxes (six floats each, the
// smallest corner then the largest, in the leaf's order); puiKeys is scratch of two keys per
// triangle. Returns the block (release with tqMem_Free), or null, unlogged, when there is no
// memory for it.
tqCollideIndex* tqCollide_BuildIndex(const float* pfBoxes, unsigned int nTris, uint64_t* puiKeys);
// The scratch a query sorts its matches in, once leaves of up to nLargest triangles have their
// indexes. Returns 1; 0 (logged) when it cannot be had: the indexes are then freed, and every
// leaf is tested whole.
int tqCollide_MakeQueryScratch(unsigned int nLargest);
