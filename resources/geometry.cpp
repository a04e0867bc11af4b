// Core geometry: boxes, matrices, projection, triangle planes and closest points, encodings.
#include "resources/geometry.h"

#include <cmath>
#include <cstring>

namespace {

void Sub(const float* a, const float* b, float* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}


// Left squared because the closest-edge search only compares distances, and taking the root would
// not change their order.
float DistanceSquared(const float* a, const float* b) {
    float d[3];
    Sub(a, b, d);
    return tqVec_Dot(d, d);
}

// Closest point of the segment from a to b to q.
void ClosestOnSegment(const float* a, const float* b, const float* q, float* out) {
    float ab[3], aq[3];
    Sub(b, a, ab);
    Sub(q, a, aq);
    float fLength2 = tqVec_Dot(ab, ab);
    // The share of the way from a to b. On one axis with a = 0, b = 4 and q = 6 it is 24 / 16 =
    // 1.5, cut to 1 below, so b is the answer. A segment of zero length takes t = 0 and yields a,
    // without dividing by zero.
    float t = fLength2 > 0.0f ? tqVec_Dot(aq, ab) / fLength2 : 0.0f;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    out[0] = a[0] + t * ab[0];
    out[1] = a[1] + t * ab[1];
    out[2] = a[2] + t * ab[2];
}

// Outward edge plane of the edge from a to b in a triangle of normal n, as (normal, d).
void EdgePlane(const float* a, const float* b, const float* n, float* edge) {
    float dir[3];
    Sub(b, a, dir);
    tqVec_Normalize(dir);
    // This points out of the triangle only while the corners run counter-clockwise as seen from
    // the side n points to; a reversed n would swap inside and outside.
    tqVec_Cross(dir, n, edge);
    edge[3] = -tqVec_Dot(edge, a);
}

}  // namespace

float tqVec_Dot(const tqVec3 a, const tqVec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result is gathered in locals first, so vOut may be a or b.
void tqVec_Cross(const tqVec3 a, const tqVec3 b, tqVec3 vOut) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    vOut[0] = x;
    vOut[1] = y;
    vOut[2] = z;
}

// Returns the length from before scaling. A zero vector stays zero and returns 0, which the
// triangle code relies on to recognise degenerate triangles.
float tqVec_Normalize(tqVec3 v) {
    float fLength = sqrtf(tqVec_Dot(v, v));
    if (fLength > 0.0f) {
        v[0] /= fLength;
        v[1] /= fLength;
        v[2] /= fLength;
    }
    return fLength;
}

// The start values have to lie beyond the points added later, as the grow functions move a bound
// only when a point passes it.
void tqCore_BoxInit(tqVec3 vMin, tqVec3 vMax) {
    for (int i = 0; i < 3; i++) {
        vMin[i] = TQ_BOX_EMPTY_MIN;
        vMax[i] = TQ_BOX_EMPTY_MAX;
    }
}

void tqCore_BoxGrowMin(const tqVec3 vPoint, tqVec3 vMin) {
    for (int i = 0; i < 3; i++) {
        if (vPoint[i] < vMin[i]) vMin[i] = vPoint[i];
    }
}

void tqCore_BoxGrowMax(const tqVec3 vPoint, tqVec3 vMax) {
    for (int i = 0; i < 3; i++) {
        if (vPoint[i] > vMax[i]) vMax[i] = vPoint[i];
    }
}

// Corners 0 to 3 go round the low-z face and 4 to 7 repeat that ring at high z, so i and i + 4
// share a vertical edge. An index outside 0..7 yields the centre.
void tqCore_BoxCorner(const tqVec3 vCenter, const tqVec3 vHalf, int iIndex, tqVec3 vOut) {
    // Signs of the x, y, z offsets per corner.
    static const signed char kSigns[8][3] = {
        {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
    };
    if (iIndex < 0 || iIndex > 7) {
        memmove(vOut, vCenter, sizeof(tqVec3));
        return;
    }
    for (int i = 0; i < 3; i++) vOut[i] = vCenter[i] + kSigns[iIndex][i] * vHalf[i];
}

void tqCore_BoxUnion(const tqVec3 vCenterA, const tqVec3 vHalfA, const tqVec3 vCenterB,
                     const tqVec3 vHalfB, tqVec3 vCenterOut, tqVec3 vHalfOut) {
    tqVec3 vMin, vMax, p;
    tqCore_BoxInit(vMin, vMax);
    for (int i = 0; i < 3; i++) p[i] = vCenterA[i] - vHalfA[i];
    tqCore_BoxGrowMin(p, vMin);
    for (int i = 0; i < 3; i++) p[i] = vCenterB[i] - vHalfB[i];
    tqCore_BoxGrowMin(p, vMin);
    for (int i = 0; i < 3; i++) p[i] = vCenterA[i] + vHalfA[i];
    tqCore_BoxGrowMax(p, vMax);
    for (int i = 0; i < 3; i++) p[i] = vCenterB[i] + vHalfB[i];
    tqCore_BoxGrowMax(p, vMax);
    for (int i = 0; i < 3; i++) {
        vCenterOut[i] = (vMin[i] + vMax[i]) * 0.5f;
        vHalfOut[i] = (vMax[i] - vMin[i]) * 0.5f;
    }
}

// Points exactly on a face count as inside, and a negative margin shrinks the box.
int tqCore_PointInBox(const tqVec3 vCenter, const tqVec3 vHalf, const tqVec3 vPoint, float fMargin) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(vPoint[i] - vCenter[i]) > vHalf[i] + fMargin) return 0;
    }
    return 1;
}

// Maps -1, 0 and 1 to 0, 127 and 254, cutting fractions off: 0.5 gives 190.5, stored as 190.
// Components must stay within -1..1 to fit the byte.
void tqCore_EncodeNormal(const tqVec3 vNormal, unsigned char aucOut[3]) {
    for (int i = 0; i < 3; i++) aucOut[i] = (unsigned char)(int)(vNormal[i] * 127.0f + 127.0f);
}

void tqCore_TranslationMatrix(float x, float y, float z, tqMat4 mOut) {
    memset(mOut, 0, sizeof(tqMat4));
    mOut[0] = mOut[5] = mOut[10] = mOut[15] = 1.0f;
    mOut[12] = x;
    mOut[13] = y;
    mOut[14] = z;
}

// Matrices are column-major, element (r, c) at 4 * c + r, and the product applies mB to a vector
// first, then mA. The local m lets mOut be either input.
void tqCore_MatrixMultiply(const tqMat4 mA, const tqMat4 mB, tqMat4 mOut) {
    tqMat4 m;
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            m[4 * c + r] = mA[r] * mB[4 * c] + mA[4 + r] * mB[4 * c + 1] + mA[8 + r] * mB[4 * c + 2] +
                           mA[12 + r] * mB[4 * c + 3];
        }
    }
    memcpy(mOut, m, sizeof(m));
}

void tqCore_TransformVector4(const tqMat4 m, tqVec4 v) {
    float x = v[0], y = v[1], z = v[2], w = v[3];
    for (int r = 0; r < 4; r++) v[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
}

// Gauss-Jordan elimination: the steps that turn the left half into the identity turn the right
// half into the inverse. Returns 0 with mOut untouched when a column has no non-zero pivot. mOut
// may be m, as it is written only at the end.
int tqCore_InvertMatrix(const tqMat4 m, tqMat4 mOut) {
    // Rows of [m | I], eliminated in double so that the round trip through single precision
    // loses no more than the floats themselves.
    double a[4][8];
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[4 * c + r];
            a[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; c++) {
        int iPivot = c;
        for (int r = c + 1; r < 4; r++) {
            // Taking the largest remaining entry avoids dividing by a tiny one, which would
            // magnify rounding errors.
            if (fabs(a[r][c]) > fabs(a[iPivot][c])) iPivot = r;
        }
        if (a[iPivot][c] == 0.0) return 0;
        if (iPivot != c) {
            for (int k = 0; k < 8; k++) {
                double t = a[c][k];
                a[c][k] = a[iPivot][k];
                a[iPivot][k] = t;
            }
        }
        double fScale = 1.0 / a[c][c];
        for (int k = 0; k < 8; k++) a[c][k] *= fScale;
        // Rows above the pivot are cleared too, so no back substitution is needed.
        for (int r = 0; r < 4; r++) {
            if (r == c || a[r][c] == 0.0) continue;
            // Kept aside because the loop below overwrites a[r][c] when k reaches c.
            double f = a[r][c];
            for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) mOut[4 * c + r] = (float)a[r][4 + c];
    }
    return 1;
}

// The angle is in radians; a quarter turn takes +x to +z and +z to -x.
void tqCore_RotateY(tqVec3 v, float fAngle) {
    float c = cosf(fAngle), s = sinf(fAngle);
    float x = v[0] * c - v[2] * s;
    float z = v[0] * s + v[2] * c;
    v[0] = x;
    v[2] = z;
}

// With viewport {0, 0, 800, 600}, nx = 0.5 gives x = 800 * 1.5 * 0.5 = 600; depth -1..1 becomes
// 0..1. Only w = 0 is refused, leaving vOut untouched; a point with negative w still gets
// coordinates.
int tqCore_Project(const tqVec3 vPoint, const tqMat4 m, const tqViewport viewport, tqVec3 vOut) {
    tqVec4 v = {vPoint[0], vPoint[1], vPoint[2], 1.0f};
    tqCore_TransformVector4(m, v);
    if (v[3] == 0.0f) return 0;
    float nx = v[0] / v[3], ny = v[1] / v[3], nz = v[2] / v[3];
    vOut[0] = (float)viewport[0] + (float)viewport[2] * (nx + 1.0f) * 0.5f;
    vOut[1] = (float)viewport[1] + (float)viewport[3] * (ny + 1.0f) * 0.5f;
    vOut[2] = (nz + 1.0f) * 0.5f;
    return 1;
}

// Undoes tqCore_Project with the same m and viewport: x = 600 of 800 becomes 0.5 again. Viewport
// width and height must not be zero. The matrix is inverted on every call.
int tqCore_Unproject(float fX, float fY, float fDepth, const tqMat4 m, const tqViewport viewport,
                     tqVec3 vOut) {
    tqMat4 mInverse;
    if (!tqCore_InvertMatrix(m, mInverse)) return 0;
    tqVec4 v = {2.0f * (fX - (float)viewport[0]) / (float)viewport[2] - 1.0f,
                2.0f * (fY - (float)viewport[1]) / (float)viewport[3] - 1.0f, 2.0f * fDepth - 1.0f, 1.0f};
    tqCore_TransformVector4(mInverse, v);
    if (v[3] == 0.0f) return 0;
    vOut[0] = v[0] / v[3];
    vOut[1] = v[1] / v[3];
    vOut[2] = v[2] / v[3];
    return 1;
}

void tqCore_TrianglePlane(const tqVec3 vA, const tqVec3 vB, const tqVec3 vC, tqPlane plane) {
    float ab[3], ac[3], n[3];
    // Both edges are taken backwards, and the two sign changes cancel in the cross product:
    // corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1).
    Sub(vA, vB, ab);
    Sub(vA, vC, ac);
    tqVec_Cross(ab, ac, n);
    tqVec_Normalize(n);
    float d = -tqVec_Dot(n, vA);
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = d;
}

// Projects the point onto the plane and keeps that point if it lies within all three edges, else
// takes the nearest edge point. A given pPlane needs a unit normal that matches the corner order,
// as the distance and the edge planes both build on it.
int tqCore_ClosestPointOnTriangle(const tqVec3 vA, const tqVec3 vB, const tqVec3 vC,
                                  const tqVec3 vPoint, tqVec3 vOut, float fMaxDistance,
                                  const float* pPlane) {
    tqPlane plane;
    if (pPlane) {
        memcpy(plane, pPlane, sizeof(plane));
    } else {
        tqCore_TrianglePlane(vA, vB, vC, plane);
    }
    float s = tqVec_Dot(plane, vPoint) + plane[3];
    // A limit of 0 means none. The signed plane distance is tested, so only the front side is
    // limited: s = -10 passes a limit of 5.
    if (fMaxDistance != 0.0f && s > fMaxDistance) return 0;
    float q[3] = {vPoint[0] - s * plane[0], vPoint[1] - s * plane[1], vPoint[2] - s * plane[2]};

    float edges[3][4];
    EdgePlane(vA, vB, plane, edges[0]);
    EdgePlane(vB, vC, plane, edges[1]);
    EdgePlane(vC, vA, plane, edges[2]);
    int bOutside = 0;
    for (int i = 0; i < 3; i++) {
        // A point exactly on an edge counts as inside.
        if (tqVec_Dot(edges[i], q) + edges[i][3] > 0.0f) bOutside = 1;
    }
    // A degenerate triangle has no inside: only its edges count.
    if (tqVec_Dot(plane, plane) == 0.0f) bOutside = 1;
    if (!bOutside) {
        memcpy(vOut, q, sizeof(q));
        return 1;
    }
    // Outside, the answer lies on an edge; which edge is found by distance, because the first
    // edge plane that holds the point is not the nearest edge next to an obtuse corner.
    const float* apCorners[4] = {vA, vB, vC, vA};
    float best[3] = {0.0f, 0.0f, 0.0f};
    float fBest = 0.0f;
    for (int i = 0; i < 3; i++) {
        float c[3];
        ClosestOnSegment(apCorners[i], apCorners[i + 1], q, c);
        // Measuring from q rather than vPoint picks the same edge, as the offset between them is
        // perpendicular to the plane and adds equally to each distance.
        float f = DistanceSquared(c, q);
        if (i == 0 || f < fBest) {
            fBest = f;
            memcpy(best, c, sizeof(best));
        }
    }
    memcpy(vOut, best, sizeof(best));
    return 1;
}
