// Shapes for generated buildings.
#include "authoring/sample_shapes.h"

#include <cmath>
#include <cstring>

namespace {

// Texture coordinates in metres on the plane that the face looks at most, so that adjacent
// faces of one plane line up.
void PlanarUV(const float* p, const float* n, float fRepeat, float* pfUV) {
    // Only the sizes of the components are compared, so n need not be unit length. Ties go to y
    // first, then to x: a 45-degree slope with equal x and y parts is mapped like a floor, from x
    // and z.
    float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
    float u, v;
    if (ay >= ax && ay >= az) {
        u = p[0];
        // The sign flips in all three branches keep the picture from appearing mirrored when the
        // face is seen from its front, whichever way along the axis it looks.
        v = n[1] >= 0 ? -p[2] : p[2];
    } else if (ax >= az) {
        u = n[0] >= 0 ? -p[2] : p[2];
        v = p[1];
    } else {
        u = n[2] >= 0 ? p[0] : -p[0];
        v = p[1];
    }
    // Positions are model coordinates, not offsets within the face, so 3 m of wall at a repeat of
    // 1.2 spans 2.5 repeats wherever it starts. fRepeat must not be zero.
    pfUV[0] = u / fRepeat;
    pfUV[1] = v / fRepeat;
}

void SetVec(float* p, float x, float y, float z) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

}  // namespace

// The braces fill the fields in declaration order, so a field added to or moved in
// tqShapeMaterials must be matched here.
tqShapeMaterials tqShape_OneMaterial(int iMaterial, float fRepeat) {
    tqShapeMaterials materials = {iMaterial, iMaterial, iMaterial, fRepeat, fRepeat, fRepeat};
    return materials;
}

int tqShape_AddQuad(tqAuthSoup* pSoup, const float* pfCorners, const float vFacing[3], int iMaterial,
                    float fRepeat, int iShade) {
    float afCorners[12];
    // Work on a copy, because the corners may be reordered below and the caller's array is const.
    memcpy(afCorners, pfCorners, sizeof(afCorners));
    const float* a = afCorners;
    // Edges from corner 0 to corners 1 and 2; their cross product n gives the side from which the
    // current order runs counter-clockwise. It stays unnormalised since only the sign of its dot
    // product with vFacing is used. If those three corners lie on one line, n is zero and the
    // order is left as given.
    float u[3] = {afCorners[3] - a[0], afCorners[4] - a[1], afCorners[5] - a[2]};
    float v[3] = {afCorners[6] - a[0], afCorners[7] - a[1], afCorners[8] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    if (n[0] * vFacing[0] + n[1] * vFacing[1] + n[2] * vFacing[2] < 0) {
        // Reverse the corner order so that the front (counter-clockwise) side faces outwards.
        float afSwap[3];
        // Swapping corners 1 and 3 turns 0, 1, 2, 3 into 0, 3, 2, 1, which reverses the winding
        // while still going round the outline.
        memcpy(afSwap, afCorners + 3, sizeof(afSwap));
        memcpy(afCorners + 3, afCorners + 9, sizeof(afSwap));
        memcpy(afCorners + 9, afSwap, sizeof(afSwap));
    }
    float afUV[8];
    // Runs after the swap so that each coordinate pair belongs to the corner at the same index.
    // The plane is chosen by vFacing, not by n.
    for (int k = 0; k < 4; k++) PlanarUV(afCorners + 3 * k, vFacing, fRepeat, afUV + 2 * k);
    return tqAuthSoup_AddPolygon(pSoup, 4, afCorners, afUV, iMaterial, iShade);
}

int tqShape_AddBox(tqAuthSoup* pSoup, const float vMin[3], const float vMax[3], const tqShapeMaterials* pMaterials) {
    static const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; f++) {
        // Faces come in pairs per axis, in the order of kNormals: f = 3 gives axis 1 and side 1,
        // the +y top, with z and x as the axes that span it.
        int iAxis = f / 2, iSide = f % 2;
        int iA = (iAxis + 1) % 3, iB = (iAxis + 2) % 3;
        float afCorners[12];
        for (int k = 0; k < 4; k++) {
            float* p = afCorners + 3 * k;
            p[iAxis] = iSide ? vMax[iAxis] : vMin[iAxis];
            // Over k = 0..3 the corners go (min, min), (max, min), (max, max), (min, max) on iA
            // and iB, a walk round the outline. The winding this gives differs from face to face;
            // tqShape_AddQuad corrects it.
            p[iA] = (k == 1 || k == 2) ? vMax[iA] : vMin[iA];
            p[iB] = (k >= 2) ? vMax[iB] : vMin[iB];
        }
        int iMaterial = pMaterials->iSides;
        float fRepeat = pMaterials->fRepeatSides;
        if (f == 2) {
            iMaterial = pMaterials->iMinus;
            fRepeat = pMaterials->fRepeatMinus;
        } else if (f == 3) {
            iMaterial = pMaterials->iPlus;
            fRepeat = pMaterials->fRepeatPlus;
        }
        // A failure stops at once and leaves the faces already added in the soup. The other shapes
        // here do the same.
        if (!tqShape_AddQuad(pSoup, afCorners, kNormals[f], iMaterial, fRepeat, TQ_SOUP_SHADE_FLAT)) return 0;
    }
    return 1;
}

int tqShape_AddGrid(tqAuthSoup* pSoup, const tqGridShape* pGrid, const tqShapeMaterials* pMaterials) {
    // The axis numbers add up to 3, so subtracting two leaves the third: x and y (0 and 1) give z
    // (2). iAxisA and iAxisB must differ.
    int iA = pGrid->iAxisA, iB = pGrid->iAxisB, iW = 3 - iA - iB;
    // n cuts bound n - 1 cells. With fewer than two cuts on an axis there are no cells, and the
    // function returns 1 without adding anything.
    int nA = pGrid->nCutsA - 1, nB = pGrid->nCutsB - 1;
    // Cells outside the grid count as empty, which makes the outer border get its side faces. The
    // range tests must stay ahead of the array access.
    auto Filled = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < nA && j < nB && pGrid->pucFilled[j * nA + i];
    };
    for (int j = 0; j < nB; j++) {
        for (int i = 0; i < nA; i++) {
            if (!Filled(i, j)) continue;
            float fA0 = pGrid->pfCutsA[i], fA1 = pGrid->pfCutsA[i + 1];
            float fB0 = pGrid->pfCutsB[j], fB1 = pGrid->pfCutsB[j + 1];
            // Caps at both ends of the extrusion.
            for (int iEnd = 0; iEnd < 2; iEnd++) {
                float afCorners[12];
                const float afA[4] = {fA0, fA1, fA1, fA0}, afB[4] = {fB0, fB0, fB1, fB1};
                for (int k = 0; k < 4; k++) {
                    afCorners[3 * k + iA] = afA[k];
                    afCorners[3 * k + iB] = afB[k];
                    afCorners[3 * k + iW] = iEnd ? pGrid->fW1 : pGrid->fW0;
                }
                float vFacing[3] = {0, 0, 0};
                // The facings here and on the sides assume fW0 < fW1 and ascending cuts; otherwise
                // faces would point into the solid.
                vFacing[iW] = iEnd ? 1.0f : -1.0f;
                int iMaterial = iEnd ? pMaterials->iPlus : pMaterials->iMinus;
                float fRepeat = iEnd ? pMaterials->fRepeatPlus : pMaterials->fRepeatMinus;
                if (!tqShape_AddQuad(pSoup, afCorners, vFacing, iMaterial, fRepeat, TQ_SOUP_SHADE_FLAT)) return 0;
            }
            // Sides towards empty neighbours: -A, +A, -B, +B.
            const int aiDi[4] = {-1, 1, 0, 0}, aiDj[4] = {0, 0, -1, 1};
            for (int s = 0; s < 4; s++) {
                // No face is made between two solid cells. A 3 x 3 grid with an empty middle gets
                // 12 sides round the outside and 4 round the hole, besides 16 cap quads.
                if (Filled(i + aiDi[s], j + aiDj[s])) continue;
                float afCorners[12];
                float vFacing[3] = {0, 0, 0};
                for (int k = 0; k < 4; k++) {
                    float* p = afCorners + 3 * k;
                    p[iW] = (k == 1 || k == 2) ? pGrid->fW1 : pGrid->fW0;
                    if (s < 2) {
                        p[iA] = s ? fA1 : fA0;
                        p[iB] = k >= 2 ? fB1 : fB0;
                    } else {
                        p[iB] = s == 3 ? fB1 : fB0;
                        p[iA] = k >= 2 ? fA1 : fA0;
                    }
                }
                if (s < 2) {
                    vFacing[iA] = s ? 1.0f : -1.0f;
                } else {
                    vFacing[iB] = s == 3 ? 1.0f : -1.0f;
                }
                if (!tqShape_AddQuad(pSoup, afCorners, vFacing, pMaterials->iSides, pMaterials->fRepeatSides,
                                     TQ_SOUP_SHADE_FLAT)) {
                    return 0;
                }
            }
        }
    }
    return 1;
}

int tqShape_AddSphere(tqAuthSoup* pSoup, const float vCenter[3], float fRadius, int iSegments, int iRings,
                      int iMaterial) {
    const float kPi = 3.14159265f;
    for (int r = 0; r < iRings; r++) {
        for (int s = 0; s < iSegments; s++) {
            float afN[4][3], afP[4][3], afUV[4][2];
            for (int k = 0; k < 4; k++) {
                int ir = r + (k >= 2 ? 1 : 0), is = s + ((k == 1 || k == 2) ? 1 : 0);
                float fTheta = kPi * ir / iRings, fPhi = 2.0f * kPi * is / iSegments;
                // Ring 0 is the +y pole. The minus on z makes the corner order in aaTris
                // counter-clockwise from outside; these triangles bypass tqShape_AddQuad, so
                // nothing here would correct it.
                SetVec(afN[k], sinf(fTheta) * cosf(fPhi), cosf(fTheta), -sinf(fTheta) * sinf(fPhi));
                for (int a = 0; a < 3; a++) afP[k][a] = vCenter[a] + fRadius * afN[k][a];
                // The last segment ends at u = 1 instead of wrapping to 0, so the picture does not
                // run backwards across the seam. The cast avoids integer division.
                afUV[k][0] = (float)is / iSegments;
                afUV[k][1] = 1.0f - (float)ir / iRings;
            }
            // Each band is two triangles, except at the poles where one corner collapses.
            const int aaTris[2][3] = {{0, 2, 1}, {0, 3, 2}};
            for (int t = 0; t < 2; t++) {
                // In the first ring corners 0 and 1 meet at the pole, in the last ring corners 2
                // and 3 do, so the triangle holding both is skipped. With 8 segments and 4 rings
                // that leaves 2 * 8 * 3 = 48 triangles.
                if ((r == 0 && t == 0) || (r == iRings - 1 && t == 1)) continue;
                float afTriP[9], afTriN[9], afTriUV[6];
                for (int k = 0; k < 3; k++) {
                    memcpy(afTriP + 3 * k, afP[aaTris[t][k]], 3 * sizeof(float));
                    memcpy(afTriN + 3 * k, afN[aaTris[t][k]], 3 * sizeof(float));
                    memcpy(afTriUV + 2 * k, afUV[aaTris[t][k]], 2 * sizeof(float));
                }
                if (!tqAuthSoup_AddTriangle(pSoup, afTriP, afTriN, afTriUV, iMaterial, TQ_SOUP_SHADE_SMOOTH)) return 0;
            }
        }
    }
    return 1;
}

int tqShape_AddRamp(tqAuthSoup* pSoup, float fX0, float fX1, float fY0, float fY1, float fZ0, float fZ1,
                    const tqShapeMaterials* pMaterials) {
    float fRise = fY1 - fY0, fRun = fX1 - fX0;
    float fLen = sqrtf(fRise * fRise + fRun * fRun);
    // The slope direction (run, rise) turned a quarter turn upwards: a run of 4 and a rise of 3
    // give length 5 and the normal (-0.6, 0.8, 0). Run and rise must not both be zero.
    const float vTop[3] = {-fRise / fLen, fRun / fLen, 0.0f};
    const float vDown[3] = {0, -1, 0}, vEnd[3] = {1, 0, 0}, vSouth[3] = {0, 0, -1}, vNorth[3] = {0, 0, 1};
    const float afTop[12] = {fX0, fY0, fZ0, fX1, fY1, fZ0, fX1, fY1, fZ1, fX0, fY0, fZ1};
    const float afBottom[12] = {fX0, fY0, fZ0, fX1, fY0, fZ0, fX1, fY0, fZ1, fX0, fY0, fZ1};
    // Only the x1 end needs a face, since the wedge has no height at x0.
    const float afEnd[12] = {fX1, fY0, fZ0, fX1, fY1, fZ0, fX1, fY1, fZ1, fX1, fY0, fZ1};
    if (!tqShape_AddQuad(pSoup, afTop, vTop, pMaterials->iPlus, pMaterials->fRepeatPlus, TQ_SOUP_SHADE_FLAT) ||
        !tqShape_AddQuad(pSoup, afBottom, vDown, pMaterials->iMinus, pMaterials->fRepeatMinus, TQ_SOUP_SHADE_FLAT) ||
        !tqShape_AddQuad(pSoup, afEnd, vEnd, pMaterials->iSides, pMaterials->fRepeatSides, TQ_SOUP_SHADE_FLAT)) {
        return 0;
    }
    // The two wedge-shaped sides.
    for (int iSide = 0; iSide < 2; iSide++) {
        float z = iSide ? fZ1 : fZ0;
        float afP[9] = {fX0, fY0, z, fX1, fY0, z, fX1, fY1, z};
        const float* pfFacing = iSide ? vNorth : vSouth;
        float u[3] = {afP[3] - afP[0], afP[4] - afP[1], afP[5] - afP[2]};
        float v[3] = {afP[6] - afP[0], afP[7] - afP[1], afP[8] - afP[2]};
        // The triangle lies in a plane of constant z, so the z part of its normal is enough. With
        // positive run and rise it is run * rise, so the order is kept for +z and swapped for -z.
        float fNz = u[0] * v[1] - u[1] * v[0];
        if (fNz * pfFacing[2] < 0) {
            for (int a = 0; a < 3; a++) {
                float f = afP[3 + a];
                afP[3 + a] = afP[6 + a];
                afP[6 + a] = f;
            }
        }
        float afUV[6];
        for (int k = 0; k < 3; k++) {
            // The same mapping PlanarUV uses for faces along z, repeated because triangles do not
            // go through tqShape_AddQuad; it keeps the wedge sides in line with neighbouring walls
            // of the same repeat.
            afUV[2 * k] = (iSide ? afP[3 * k] : -afP[3 * k]) / pMaterials->fRepeatSides;
            afUV[2 * k + 1] = afP[3 * k + 1] / pMaterials->fRepeatSides;
        }
        if (!tqAuthSoup_AddTriangle(pSoup, afP, nullptr, afUV, pMaterials->iSides, TQ_SOUP_SHADE_FLAT)) return 0;
    }
    return 1;
}
