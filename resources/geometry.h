// Core geometry shared by all 3D code: boxes by centre and half size, 4 x 4 column-major
// matrices as OpenGL takes them, projection between world and window, triangle planes and the
// closest point of a triangle, byte encodings of normals.
//
// Types are plain float arrays, so that record fields such as "float vPos[3]" or
// "float mViewProj[16]" are passed as they are. Element (row r, column c) of a matrix sits at
// index 4c + r. A plane is (n.x, n.y, n.z, d) with n . p + d = 0 on it. World axes have y up.
// Outputs may alias inputs everywhere.
#pragma once

typedef float tqVec3[3];
typedef float tqVec4[4];
typedef float tqMat4[16];
typedef float tqPlane[4];
typedef int tqViewport[4];  // x, y, width, height, as GL_VIEWPORT reads

// Degrees to radians, as every angle of the viewer is converted.
const float TQ_DEG_TO_RAD = 0.017453f;

// Small vector helpers. Outputs may alias inputs.
float tqVec_Dot(const tqVec3 a, const tqVec3 b);
void tqVec_Cross(const tqVec3 a, const tqVec3 b, tqVec3 vOut);
// Scales v to unit length and returns the length it had; a zero vector stays zero.
float tqVec_Normalize(tqVec3 v);

// A box by centre and non-negative half size.
struct tqBox {
    tqVec3 vCenter;
    tqVec3 vHalf;
};

// Corners of the empty box that accumulation starts from.
#define TQ_BOX_EMPTY_MIN 999999.0f
#define TQ_BOX_EMPTY_MAX (-999999.0f)

// Sets vMin to (999999, 999999, 999999) and vMax to (-999999, ...): grows from any first point.
void tqCore_BoxInit(tqVec3 vMin, tqVec3 vMax);
// Component-wise minimum / maximum of vPoint and the corner.
void tqCore_BoxGrowMin(const tqVec3 vPoint, tqVec3 vMin);
void tqCore_BoxGrowMax(const tqVec3 vPoint, tqVec3 vMax);
// Corner iIndex: 0 (-,-,-), 1 (+,-,-), 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+),
// 7 (-,+,+) as signs of the x, y, z offsets; an index outside 0..7 gives the centre.
void tqCore_BoxCorner(const tqVec3 vCenter, const tqVec3 vHalf, int iIndex, tqVec3 vOut);
// Smallest box holding both boxes (coordinates within +-999999).
void tqCore_BoxUnion(const tqVec3 vCenterA, const tqVec3 vHalfA, const tqVec3 vCenterB,
                     const tqVec3 vHalfB, tqVec3 vCenterOut, tqVec3 vHalfOut);
// 1 when on every axis the centres are at most half A + half B + fMargin apart. Inline: the
// light preparation holds one surface's range against many groups.
inline int tqCore_BoxesOverlap(const tqVec3 vCenterA, const tqVec3 vHalfA, const tqVec3 vCenterB,
                               const tqVec3 vHalfB, float fMargin) {
    for (int i = 0; i < 3; i++) {
        if (__builtin_fabsf(vCenterA[i] - vCenterB[i]) > vHalfA[i] + vHalfB[i] + fMargin) return 0;
    }
    return 1;
}
// 1 when on every axis the point is at most half + fMargin from the centre.
int tqCore_PointInBox(const tqVec3 vCenter, const tqVec3 vHalf, const tqVec3 vPoint, float fMargin);

// A unit vector as bytes: integer part of c * 127 + 127 per component.
void tqCore_EncodeNormal(const tqVec3 vNormal, unsigned char aucOut[3]);
// A vector as signed bytes: integer part of c * 127 per component. Inline: the light
// preparation encodes a normal for every page vertex.
inline void tqCore_EncodeSigned(const tqVec3 v, signed char acOut[3]) {
    for (int i = 0; i < 3; i++) acOut[i] = (signed char)(int)(v[i] * 127.0f);
}

// Identity with the translation (x, y, z) in elements 12-14.
void tqCore_TranslationMatrix(float x, float y, float z, tqMat4 mOut);
// mOut = mA x mB.
void tqCore_MatrixMultiply(const tqMat4 mA, const tqMat4 mB, tqMat4 mOut);
// v = m x v.
void tqCore_TransformVector4(const tqMat4 m, tqVec4 v);
// General inverse by Gauss-Jordan elimination with partial pivoting. Returns 1; 0 when m is
// singular (mOut is then left alone).
int tqCore_InvertMatrix(const tqMat4 m, tqMat4 mOut);
// Turns v about +y: x' = x cos a - z sin a, z' = x sin a + z cos a.
void tqCore_RotateY(tqVec3 v, float fAngle);

// World point to window x, y and depth 0..1 through the combined matrix m. Returns 1; 0 (and
// nothing written) when the point maps to w = 0.
int tqCore_Project(const tqVec3 vPoint, const tqMat4 m, const tqViewport viewport, tqVec3 vOut);
// Window x, y and depth back to the world point. Returns 1; 0 (nothing written) when m is
// singular or the result lies at w = 0.
int tqCore_Unproject(float fX, float fY, float fDepth, const tqMat4 m, const tqViewport viewport,
                     tqVec3 vOut);

// Plane of a triangle: n = normalised (A - B) x (A - C), d = -n . A. A degenerate triangle gives
// the zero plane.
void tqCore_TrianglePlane(const tqVec3 vA, const tqVec3 vB, const tqVec3 vC, tqPlane plane);
// Closest point of triangle ABC to vPoint, into vOut. pPlane is the triangle's plane or null
// (computed). With fMaxDistance not 0, a point more than that in front of the plane is not
// searched: returns 0 and writes nothing. Returns 1 otherwise.
int tqCore_ClosestPointOnTriangle(const tqVec3 vA, const tqVec3 vB, const tqVec3 vC,
                                  const tqVec3 vPoint, tqVec3 vOut, float fMaxDistance,
                                  const float* pPlane);
