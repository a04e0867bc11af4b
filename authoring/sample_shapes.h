// Shapes for generated buildings: boxes, extruded cell grids (walls with openings, slabs with
// holes, stepped stairs), wedges, spheres and textured quads, each added to an element's soup
// with outward faces and texture coordinates in metres divided by the texture's repeat.
#pragma once

#include "authoring/mesh_build.h"

// Materials of a shape's faces: the two caps of an extrusion (towards -axis and +axis) and its
// sides. A box uses iSides for every face but its top (iPlus) and bottom (iMinus).
struct tqShapeMaterials {
    int iMinus;
    int iPlus;
    int iSides;
    float fRepeatMinus;  // metres per texture repeat
    float fRepeatPlus;
    float fRepeatSides;
};

// One material of repeat fRepeat on every face.
tqShapeMaterials tqShape_OneMaterial(int iMaterial, float fRepeat);

// A quad given corner by corner (in order around it, either way round), facing vFacing.
int tqShape_AddQuad(tqAuthSoup* pSoup, const float* pfCorners, const float vFacing[3], int iMaterial,
                    float fRepeat, int iShade);
// An axis-aligned box from vMin to vMax.
int tqShape_AddBox(tqAuthSoup* pSoup, const float vMin[3], const float vMax[3], const tqShapeMaterials* pMaterials);

// A grid of cells extruded along one axis. Axis numbers 0, 1, 2 are x, y, z: cells span
// pfCutsA[i]..pfCutsA[i + 1] on iAxisA and pfCutsB[j]..pfCutsB[j + 1] on iAxisB, and the
// extrusion runs from fW0 to fW1 on the remaining axis. pucFilled[j * (nCutsA - 1) + i] marks
// the solid cells. Caps are one quad per solid cell sharing the grid's corners, so a cap without
// holes forms one surface; sides close every border between solid and empty.
struct tqGridShape {
    int iAxisA;
    int iAxisB;
    const float* pfCutsA;
    int nCutsA;
    const float* pfCutsB;
    int nCutsB;
    const unsigned char* pucFilled;
    float fW0;
    float fW1;
};
int tqShape_AddGrid(tqAuthSoup* pSoup, const tqGridShape* pGrid, const tqShapeMaterials* pMaterials);

// A UV sphere of iSegments around and iRings from pole to pole, smooth, with exact normals.
int tqShape_AddSphere(tqAuthSoup* pSoup, const float vCenter[3], float fRadius, int iSegments, int iRings,
                      int iMaterial);
// A ramp along +x: bottom x0 at height y0, top x1 at height y1, from z0 to z1, solid to y0.
int tqShape_AddRamp(tqAuthSoup* pSoup, float fX0, float fX1, float fY0, float fY1, float fZ0, float fZ1,
                    const tqShapeMaterials* pMaterials);
