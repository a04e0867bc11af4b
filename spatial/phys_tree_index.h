// The collision index's block, shared by its build and the query (spatial/ only).
#pragma once

#include <cstddef>

// A box holds at most this many triangles.
const unsigned int kCollideBoxTris = 6;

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
