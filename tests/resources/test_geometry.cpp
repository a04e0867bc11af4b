/*
 * Checks the box, encoding, matrix, projection and triangle routines against values worked out by
 * hand, and against round trips or brute force on random input. Matrices hold sixteen floats in
 * column-major order, so a translation sits in elements 12 to 14, and a product applies its
 * right-hand factor first. The local helpers build perspective and rotation matrices without the
 * code under test. The random engines have fixed seeds, so a failing case comes back with the same
 * standard library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "resources/geometry.h"

namespace {

float Distance(const float* a, const float* b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Column-major perspective as glFrustum builds it, from a vertical field of view.
void Perspective(float fFovY, float fAspect, float fNear, float fFar, tqMat4 m) {
    // The angle is in radians: a field of view of 1.0 gives f = 1 / tan(0.5), about 1.83, and an
    // aspect of 4/3 makes m[0] about 1.37.
    float f = 1.0f / tanf(fFovY * 0.5f);
    // The size is taken from the type because m is a pointer here; sizeof(m) would clear just a
    // few bytes.
    memset(m, 0, sizeof(tqMat4));
    m[0] = f / fAspect;
    m[5] = f;
    m[10] = (fFar + fNear) / (fNear - fFar);
    // Makes w equal to -z, so points in front of the eye, at negative z, get a positive w. Element
    // 15 has to stay 0 for this.
    m[11] = -1.0f;
    m[14] = 2.0f * fFar * fNear / (fNear - fFar);
}

// A quarter turn takes (1, 0, 0) to (0, 0, -1). That is the opposite sense to tqCore_RotateY,
// which takes +x to +z, so the two cannot be swapped for one another.
void RotationY(float a, tqMat4 m) {
    memset(m, 0, sizeof(tqMat4));
    m[0] = cosf(a);
    m[2] = -sinf(a);
    m[8] = sinf(a);
    m[10] = cosf(a);
    m[5] = m[15] = 1.0f;
}

void ExpectMatrixNear(const tqMat4 a, const tqMat4 b, float fTolerance, const char* pstrWhat) {
    // A tolerance of 0 demands equal values, which the in-place checks use.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << pstrWhat << " element " << i;
}

}  // namespace

TEST(Geometry, BoxesAndCorners) {
    tqVec3 vMin, vMax;
    // The empty box is inside out, minimum above maximum, so that the first point grown into it
    // sets both ends.
    tqCore_BoxInit(vMin, vMax);
    EXPECT_EQ(999999.0f, vMin[1]);
    EXPECT_EQ(-999999.0f, vMax[2]);
    const tqVec3 points[] = {{1, -2, 3}, {-4, 5, 0}, {2, 2, 2}};
    for (const auto& p : points) {
        tqCore_BoxGrowMin(p, vMin);
        tqCore_BoxGrowMax(p, vMax);
    }
    EXPECT_EQ(-4.0f, vMin[0]);
    EXPECT_EQ(-2.0f, vMin[1]);
    EXPECT_EQ(0.0f, vMin[2]);
    EXPECT_EQ(2.0f, vMax[0]);
    EXPECT_EQ(5.0f, vMax[1]);
    EXPECT_EQ(3.0f, vMax[2]);

    const tqVec3 c = {10, 20, 30}, h = {1, 2, 3};
    // Corners 0 to 3 go round the face at z = 27 and 4 to 7 repeat that order at z = 33. Index 8
    // and the out-of-range -1 both give the centre.
    const float expected[10][3] = {{9, 18, 27},  {11, 18, 27}, {11, 22, 27}, {9, 22, 27}, {9, 18, 33},
                                   {11, 18, 33}, {11, 22, 33}, {9, 22, 33},  {10, 20, 30}, {10, 20, 30}};
    const int aiIndex[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
    for (int i = 0; i < 10; i++) {
        tqVec3 v;
        tqCore_BoxCorner(c, h, aiIndex[i], v);
        EXPECT_EQ(0, memcmp(v, expected[i], sizeof(v))) << "corner " << aiIndex[i];
    }

    tqVec3 vCenter, vHalf;
    const tqVec3 cB = {0, 0, 0}, hB = {0.5f, 0.5f, 0.5f};
    // On x the boxes span 9..11 and -0.5..0.5. Together that is -0.5..11, so the centre is 5.25
    // and the half size 5.75.
    tqCore_BoxUnion(c, h, cB, hB, vCenter, vHalf);
    EXPECT_FLOAT_EQ(5.25f, vCenter[0]);
    EXPECT_FLOAT_EQ(5.75f, vHalf[0]);
    EXPECT_FLOAT_EQ(16.25f, vCenter[2]);
    EXPECT_FLOAT_EQ(16.75f, vHalf[2]);
    // The x spans 0..2 and 3..5 join to 0..5, hence 2.5 for both results. Writing the centre
    // before the old one has been fully used would spoil the half size.
    tqVec3 vSelfC = {1, 1, 1}, vSelfH = {1, 1, 1};
    const tqVec3 cC = {4, 1, 1}, hC = {1, 1, 1};
    tqCore_BoxUnion(vSelfC, vSelfH, cC, hC, vSelfC, vSelfH);  // output over an input
    EXPECT_FLOAT_EQ(2.5f, vSelfC[0]);
    EXPECT_FLOAT_EQ(2.5f, vSelfH[0]);
    EXPECT_FLOAT_EQ(1.0f, vSelfH[1]);

    const tqVec3 unit = {1, 1, 1}, o = {0, 0, 0};
    // The half sizes add up to 2, so centres 2.0 apart touch, and touching counts as overlap. A
    // gap of 0.05 is bridged by a margin of 0.1. In the last row x and y overlap, but the gap on z
    // alone separates the boxes.
    struct OverlapCase {
        tqVec3 cB;
        float fMargin;
        int bOverlap;
    } overlaps[] = {
        {{2.05f, 0, 0}, 0.0f, 0}, {{2.05f, 0, 0}, 0.1f, 1}, {{2.0f, 0, 0}, 0.0f, 1},
        {{0, -2.05f, 0}, 0.0f, 0}, {{0, 0, 2.05f}, 0.1f, 1}, {{1.5f, 1.5f, 2.5f}, 0.0f, 0},
    };
    for (const auto& k : overlaps) {
        EXPECT_EQ(k.bOverlap, tqCore_BoxesOverlap(o, unit, k.cB, unit, k.fMargin))
            << k.cB[0] << "," << k.cB[1] << "," << k.cB[2] << " margin " << k.fMargin;
    }
    // The surface belongs to the box, and the margin widens it: with 0.1 the limit is 1.1, which
    // takes in 1.05 but not -1.2.
    struct PointCase {
        tqVec3 p;
        float fMargin;
        int bInside;
    } inside[] = {{{1, 1, 1}, 0, 1}, {{1.05f, 0, 0}, 0, 0}, {{1.05f, 0, 0}, 0.1f, 1}, {{0, 0, -1.2f}, 0.1f, 0}};
    for (const auto& k : inside) EXPECT_EQ(k.bInside, tqCore_PointInBox(o, unit, k.p, k.fMargin)) << k.p[0] << "," << k.p[2];
}

TEST(Geometry, Encodings) {
    // The unsigned bytes match (v + 1) x 127 and the signed ones v x 127, both with the fraction
    // dropped. So 0.5 gives 190.5, stored as 190, and 63.5, stored as 63; -0.5 drops towards zero
    // to -63.
    struct Case {
        tqVec3 v;
        unsigned char aucNormal[3];
        signed char acSigned[3];
    } cases[] = {
        {{0, 1, 0}, {127, 254, 127}, {0, 127, 0}},
        {{-1, 0, 0}, {0, 127, 127}, {-127, 0, 0}},
        {{0.5f, -0.5f, 0.999f}, {190, 63, 253}, {63, -63, 126}},
    };
    for (const Case& c : cases) {
        unsigned char auc[3];
        signed char ac[3];
        tqCore_EncodeNormal(c.v, auc);
        tqCore_EncodeSigned(c.v, ac);
        EXPECT_EQ(0, memcmp(auc, c.aucNormal, 3)) << (int)auc[0] << " " << (int)auc[1] << " " << (int)auc[2];
        EXPECT_EQ(0, memcmp(ac, c.acSigned, 3)) << (int)ac[0] << " " << (int)ac[1] << " " << (int)ac[2];
    }
}

TEST(Geometry, MatricesAndInverse) {
    tqMat4 t, tInv, expected;
    tqCore_TranslationMatrix(1, -2, 3, t);
    EXPECT_EQ(1.0f, t[0]);
    EXPECT_EQ(-2.0f, t[13]);
    ASSERT_EQ(1, tqCore_InvertMatrix(t, tInv));
    tqCore_TranslationMatrix(-1, 2, -3, expected);
    ExpectMatrixNear(expected, tInv, 1e-6f, "inverse of a translation");

    tqVec4 v = {1, 1, 1, 1};
    tqCore_TransformVector4(t, v);
    EXPECT_FLOAT_EQ(2.0f, v[0]);
    EXPECT_FLOAT_EQ(-1.0f, v[1]);
    EXPECT_FLOAT_EQ(4.0f, v[2]);
    EXPECT_FLOAT_EQ(1.0f, v[3]);

    // Order: (T x R) applied to a point turns first, then moves.
    tqMat4 r, tr;
    // The quarter turn takes (1, 0, 0) to (0, 0, -1), and the translation then gives (1, -2, 2).
    // In the other order the result would be (3, -2, -2), so the check tells the two apart.
    RotationY(1.5707964f, r);
    tqCore_MatrixMultiply(t, r, tr);
    tqVec4 p = {1, 0, 0, 1};
    tqCore_TransformVector4(tr, p);
    EXPECT_NEAR(1.0f, p[0], 1e-6f);
    EXPECT_NEAR(-2.0f, p[1], 1e-6f);
    EXPECT_NEAR(2.0f, p[2], 1e-6f);
    tqMat4 same;
    memcpy(same, t, sizeof(same));
    tqCore_MatrixMultiply(same, r, same);  // output over an input
    ExpectMatrixNear(tr, same, 0.0f, "multiply in place");

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int iCase = 0; iCase < 50; iCase++) {
        tqMat4 m, mInv, product, identity;
        for (float& f : m) f = u(rng);
        // Steps of 5 walk the diagonal, whose elements end up between 4 and 8 while the others
        // stay within 2 of zero.
        for (int i = 0; i < 4; i++) m[5 * i] += 6.0f;  // well conditioned
        ASSERT_EQ(1, tqCore_InvertMatrix(m, mInv));
        tqCore_MatrixMultiply(m, mInv, product);
        // A translation by nothing serves as the identity matrix.
        tqCore_TranslationMatrix(0, 0, 0, identity);
        ExpectMatrixNear(identity, product, 1e-5f, "m x inverse");
        tqCore_InvertMatrix(m, m);  // in place
        ExpectMatrixNear(mInv, m, 0.0f, "inverse in place");
    }
    // A pivot of 0 far down the elimination needs the row swap.
    tqMat4 swap = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    tqMat4 swapInv;
    ASSERT_EQ(1, tqCore_InvertMatrix(swap, swapInv));
    ExpectMatrixNear(swap, swapInv, 0.0f, "permutation is its own inverse");

    // Read by columns, the first two rows of twoEqualRows are both (1, 2, 3, 4). No row is zero,
    // so the matrix shows itself as singular only once elimination has begun.
    tqMat4 zero = {0}, twoEqualRows = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 1, 0, 4, 4, 0, 1};
    tqMat4 untouched;
    // Filled with a marker, to see that a failed inversion does not write its output.
    for (float& f : untouched) f = 7.0f;
    EXPECT_EQ(0, tqCore_InvertMatrix(zero, untouched));
    EXPECT_EQ(0, tqCore_InvertMatrix(twoEqualRows, untouched));
    EXPECT_EQ(7.0f, untouched[0]);
}

TEST(Geometry, RotateY) {
    tqVec3 v = {1, 5, 0};
    tqCore_RotateY(v, 1.5707964f);
    EXPECT_NEAR(0.0f, v[0], 1e-6f);
    EXPECT_EQ(5.0f, v[1]);
    EXPECT_NEAR(1.0f, v[2], 1e-6f);
    tqVec3 w = {0, 0, 2};
    tqCore_RotateY(w, 1.5707964f);
    EXPECT_NEAR(-2.0f, w[0], 1e-6f);
    EXPECT_NEAR(0.0f, w[2], 1e-6f);
}

TEST(Geometry, ProjectUnprojectRoundTrip) {
    tqMat4 proj, view, rot, move, viewProj;
    Perspective(1.0f, 4.0f / 3.0f, 0.1f, 100.0f, proj);
    RotationY(0.7f, rot);
    tqCore_TranslationMatrix(-3.0f, -1.6f, 5.0f, move);
    // The translation is applied first and carries the eye at (3, 1.6, -5) to the origin; the
    // rotation then turns the world around it.
    tqCore_MatrixMultiply(rot, move, view);
    tqCore_MatrixMultiply(proj, view, viewProj);
    const tqViewport viewport = {10, 20, 640, 480};

    // The centre of the view lands in the middle of the viewport.
    tqVec3 vEye = {3.0f, 1.6f, -5.0f}, vAhead = {0, 0, -10}, vWin;
    tqMat4 rotInv;
    // Undoing the view rotation turns the view-space direction (0, 0, -10) into a world direction,
    // which is added to the eye to get a point straight ahead.
    tqCore_InvertMatrix(rot, rotInv);
    tqVec4 dir = {vAhead[0], vAhead[1], vAhead[2], 0};
    tqCore_TransformVector4(rotInv, dir);
    tqVec3 vCentre = {vEye[0] + dir[0], vEye[1] + dir[1], vEye[2] + dir[2]};
    ASSERT_EQ(1, tqCore_Project(vCentre, viewProj, viewport, vWin));
    // The middle is 10 + 640 / 2 = 330 across and 20 + 480 / 2 = 260 up.
    EXPECT_NEAR(330.0f, vWin[0], 1e-3f);
    EXPECT_NEAR(260.0f, vWin[1], 1e-3f);

    std::mt19937 rng(11);
    // x and y cover the viewport exactly, including its offset of 10 and 20, while depth stays
    // inside 0..1.
    std::uniform_real_distribution<float> ux(10.0f, 650.0f), uy(20.0f, 500.0f), ud(0.05f, 0.995f);
    for (int i = 0; i < 200; i++) {
        float x = ux(rng), y = uy(rng), d = ud(rng);
        tqVec3 vWorld, vBack;
        ASSERT_EQ(1, tqCore_Unproject(x, y, d, viewProj, viewport, vWorld));
        ASSERT_EQ(1, tqCore_Project(vWorld, viewProj, viewport, vBack));
        EXPECT_NEAR(x, vBack[0], 2e-2f);
        EXPECT_NEAR(y, vBack[1], 2e-2f);
        EXPECT_NEAR(d, vBack[2], 1e-4f);
        // And from the world side, for points in front of the eye.
        tqVec3 vPoint = {vWorld[0], vWorld[1], vWorld[2]}, vAgain;
        tqCore_Project(vPoint, viewProj, viewport, vWin);
        ASSERT_EQ(1, tqCore_Unproject(vWin[0], vWin[1], vWin[2], viewProj, viewport, vAgain));
        float fRange = Distance(vPoint, vEye);
        // The allowance grows with distance, because a small error in depth moves a far point more
        // than a near one. At range 10 it is 0.0201.
        EXPECT_LT(Distance(vPoint, vAgain), 2e-3f * fRange + 1e-4f) << "at range " << fRange;
    }

    tqMat4 zero = {0};
    tqVec3 vOut = {7, 7, 7};
    EXPECT_EQ(0, tqCore_Project(vEye, zero, viewport, vOut));  // w = 0
    EXPECT_EQ(0, tqCore_Unproject(1, 1, 0.5f, zero, viewport, vOut));
    // Neither failed call may have touched the output.
    EXPECT_EQ(7.0f, vOut[0]);
}

TEST(Geometry, TrianglePlane) {
    const tqVec3 a = {0, 1, 0}, b = {1, 1, 0}, c = {0, 1, 1};
    tqPlane plane;
    tqCore_TrianglePlane(a, b, c, plane);
    // (A - B) x (A - C) = (-1, 0, 0) x (0, 0, -1) points down.
    EXPECT_FLOAT_EQ(0.0f, plane[0]);
    EXPECT_FLOAT_EQ(-1.0f, plane[1]);
    EXPECT_FLOAT_EQ(0.0f, plane[2]);
    // The last element is -(N . A) = -(-1 x 1) = 1, so points on the plane satisfy N . P + d = 0.
    EXPECT_FLOAT_EQ(1.0f, plane[3]);
    const tqVec3 d = {2, 1, 0};
    tqCore_TrianglePlane(a, b, d, plane);  // all on one line
    // A degenerate triangle yields a zero normal. A division by its zero length would give NaN,
    // which fails this comparison.
    EXPECT_EQ(0.0f, plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
}

TEST(Geometry, ClosestPointOnTriangleCases) {
    const tqVec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
    struct Case {
        const char* pstrWhat;
        tqVec3 p;
        tqVec3 expected;
    } cases[] = {
        {"above the inside", {0.2f, 0.3f, 2}, {0.2f, 0.3f, 0}},
        {"beyond corner A, outside both edges", {-1, -1, 2}, {0, 0, 0}},
        {"beyond corner B", {3, -1, -1}, {1, 0, 0}},
        {"beyond corner C", {-0.5f, 4, 1}, {0, 1, 0}},
        {"outside edge AB only", {0.5f, -2, 0}, {0.5f, 0, 0}},
        {"outside the long edge", {1, 1, 0}, {0.5f, 0.5f, 0}},
    };
    for (const Case& k : cases) {
        tqVec3 out;
        // A maximum distance of 0 sets no limit: the first point is 2 in front of the triangle and
        // is still searched. A null plane is accepted too.
        ASSERT_EQ(1, tqCore_ClosestPointOnTriangle(a, b, c, k.p, out, 0.0f, nullptr)) << k.pstrWhat;
        EXPECT_LT(Distance(out, k.expected), 1e-6f) << k.pstrWhat << ": " << out[0] << "," << out[1] << "," << out[2];
    }
    // Next to an obtuse corner the nearest edge is not the first edge plane the point is outside.
    const tqVec3 oa = {0, 0, 0}, ob = {1, 0, 0}, oc = {-1, 1, 0}, p = {-0.5f, -0.1f, 0}, onCA = {-0.2f, 0.2f, 0};
    tqVec3 out;
    // The point lies outside AB, but the nearest point of AB is corner A, about 0.51 away. Edge CA
    // passes at about 0.42, so stopping at the first failed edge would give the wrong answer.
    ASSERT_EQ(1, tqCore_ClosestPointOnTriangle(oa, ob, oc, p, out, 0.0f, nullptr));
    EXPECT_LT(Distance(out, onCA), 1e-6f) << out[0] << "," << out[1];

    // Maximum distance: a point farther in front is not searched; points behind always are.
    tqPlane plane;
    tqCore_TrianglePlane(a, b, c, plane);  // normal +z here
    tqVec3 untouched = {9, 9, 9};
    const tqVec3 front = {0.2f, 0.2f, 2}, back = {0.2f, 0.2f, -5}, foot = {0.2f, 0.2f, 0};
    EXPECT_EQ(0, tqCore_ClosestPointOnTriangle(a, b, c, front, untouched, 1.0f, plane));
    EXPECT_EQ(9.0f, untouched[0]);
    EXPECT_EQ(1, tqCore_ClosestPointOnTriangle(a, b, c, front, untouched, 2.5f, plane));
    // The distance of 5 exceeds the maximum of 1, yet the point is searched because it lies on the
    // back side.
    EXPECT_EQ(1, tqCore_ClosestPointOnTriangle(a, b, c, back, untouched, 1.0f, nullptr));
    EXPECT_LT(Distance(untouched, foot), 1e-6f);
}

TEST(Geometry, ClosestPointOnTriangleMatchesBruteForce) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> corner(-2.0f, 2.0f), point(-3.0f, 3.0f);
    // Steps per edge, which gives 61 x 62 / 2 = 1891 sample points for each query.
    const int kGrid = 60;
    int nChecked = 0;
    for (int iTriangle = 0; iTriangle < 300; iTriangle++) {
        tqVec3 a, b, c;
        for (int i = 0; i < 3; i++) {
            a[i] = corner(rng);
            b[i] = corner(rng);
            c[i] = corner(rng);
        }
        tqPlane plane;
        tqCore_TrianglePlane(a, b, c, plane);
        float fLongest = fmaxf(Distance(a, b), fmaxf(Distance(b, c), Distance(c, a)));
        for (int iPoint = 0; iPoint < 4; iPoint++) {
            tqVec3 p = {point(rng), point(rng), point(rng)};
            tqVec3 out;
            ASSERT_EQ(1, tqCore_ClosestPointOnTriangle(a, b, c, p, out, 0.0f, nullptr));
            float fBest = 1e30f;
            for (int i = 0; i <= kGrid; i++) {
                // Keeps s + t at or below 1, so the samples cover the triangle with its edges and
                // corners and none lies outside.
                for (int j = 0; i + j <= kGrid; j++) {
                    float s = (float)i / kGrid, t = (float)j / kGrid;
                    tqVec3 g;
                    for (int k = 0; k < 3; k++) g[k] = a[k] + s * (b[k] - a[k]) + t * (c[k] - a[k]);
                    fBest = fminf(fBest, Distance(p, g));
                }
            }
            float fFound = Distance(p, out);
            // Never farther than the best grid point, never nearer than the grid allows, and on
            // the triangle's plane.
            EXPECT_LE(fFound, fBest + 1e-4f) << "triangle " << iTriangle << " point " << iPoint;
            // Some grid point lies within one step of the true closest point, and a step is at
            // most the longest edge over 60. With an edge of 3 the result may beat the grid by
            // about 0.05.
            EXPECT_GE(fFound, fBest - fLongest / kGrid - 1e-4f) << "triangle " << iTriangle;
            EXPECT_NEAR(0.0f, plane[0] * out[0] + plane[1] * out[1] + plane[2] * out[2] + plane[3], 1e-4f);
            nChecked++;
        }
    }
    // 300 triangles with 4 points each; a lower count would mean that cases were skipped.
    EXPECT_EQ(1200, nChecked);
}
