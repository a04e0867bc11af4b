// Camera view: direction vectors from the angles, the perspective and overview matrices, the
// frustum planes and the box test, mouse look, overview zoom and pan.
#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "resources/geometry.h"

namespace {
// Turns a camera's angles and position into direction vectors, matrices and frustum planes. The
// matrix update fills the projection, then the view, multiplies the two and on request takes the
// planes from the product, so the box test answers for the last update that asked for planes.
// Mouse look, zoom and pan change only angles, window or centre; directions and matrices follow at
// the next update call. The viewer's overview and the sun camera share the same orthographic
// helpers.
const float kRadToDeg = 57.2957795f;

void Identity(float* m) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Rotation by fDegrees about axis 0 (x), 1 (y) or 2 (z), right-handed, column-major.
void Rotation(int iAxis, float fDegrees, float* m) {
    Identity(m);
    float c = cosf(fDegrees * TQ_DEG_TO_RAD), s = sinf(fDegrees * TQ_DEG_TO_RAD);
    // Cyclic order gives the sine the same sign pattern for every axis: about y, i is z and j is
    // x, so +s lands in column 2, row 0.
    int i = (iAxis + 1) % 3, j = (iAxis + 2) % 3;
    m[4 * i + i] = c;
    m[4 * j + j] = c;
    m[4 * i + j] = s;   // column i, row j
    m[4 * j + i] = -s;  // column j, row i
}

// R = Rz(-roll) Rx(-pitch) Ry(-yaw): turns the world into the view of an eye with these angles.
void ViewRotation(float fPitch, float fYaw, float fRoll, float* mOut) {
    // The eye itself is oriented by Ry(yaw) Rx(pitch) Rz(roll); reversing the order and negating
    // the angles gives the inverse, which a view matrix needs.
    float mZ[16], mX[16], mY[16], mT[16];
    Rotation(2, -fRoll, mZ);
    Rotation(0, -fPitch, mX);
    Rotation(1, -fYaw, mY);
    tqCore_MatrixMultiply(mZ, mX, mT);
    tqCore_MatrixMultiply(mT, mY, mOut);
}

// Moves the eye to the origin before rotating, so one rotation can serve several eye points.
void ViewAt(const float* mRotation, const float* vEye, float* mOut) {
    float mT[16];
    tqCore_TranslationMatrix(-vEye[0], -vEye[1], -vEye[2], mT);
    tqCore_MatrixMultiply(mRotation, mT, mOut);
}

void Orthographic(const tqCamera* c, float fX, float fY, float fZ, float* m) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = fX;
    m[5] = fY;
    m[10] = fZ;
    m[15] = 1.0f;
    for (int i = 0; i < 3; i++) {
        float f = c->vOverScale[i];
        // A scale of 0, as the defaults leave it, counts as not set; multiplying by it would
        // flatten the axis and make the matrix impossible to invert.
        if (f != 0.0f && f != 1.0f) m[5 * i] *= f;
    }
}

// Reads mProjection, so the caller must fill that first.
void OverviewView(tqCamera* c) {
    float mR[16];
    ViewRotation(c->fOverPitch, c->fOverYaw, c->fOverRoll, mR);
    ViewAt(mR, c->vOverCenter, c->mView);
    tqCore_MatrixMultiply(c->mProjection, c->mView, c->mViewProj);
    if (!tqCore_InvertMatrix(c->mViewProj, c->mViewProjInv)) Identity(c->mViewProjInv);
}

void UpdatePlanes(tqCamera* c) {
    const float* m = c->mViewProj;
    float r[4][4];
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++) r[i][k] = m[4 * k + i];
    }
    // A point is inside when -w <= x, y, z <= w in clip space, so each plane is row 3 plus or
    // minus one other row: near is w + z >= 0, right is w - x >= 0. The normals therefore point
    // inwards.
    const int aiRow[6] = {2, 0, 0, 1, 1, 2};
    const float afSign[6] = {1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
    for (int p = 0; p < 6; p++) {
        for (int k = 0; k < 4; k++) c->planes[p][k] = r[3][k] + afSign[p] * r[aiRow[p]][k];
        float f = sqrtf(c->planes[p][0] * c->planes[p][0] + c->planes[p][1] * c->planes[p][1] +
                        c->planes[p][2] * c->planes[p][2]);
        if (f > 0.0f) {
            // Dividing d along with the normal makes the plane equation yield a true distance.
            for (int k = 0; k < 4; k++) c->planes[p][k] /= f;
        }
    }
}

}  // namespace

int tqCamera_SetAspectFromWindow(tqCamera* c, int iWidth, int iHeight) {
    if (!c || iWidth == 0 || iHeight == 0) {
        tqCore_LogError("tqCamera_SetAspectFromWindow", "invalid input\n");
        return 0;
    }
    c->fAspect = (float)iWidth / (float)iHeight;
    c->fInvAspect = 1.0f / c->fAspect;
    return 1;
}

// Sets only vDir and the two angles; vUp, vRight and fDirPlaneD stay as they were until
// tqCamera_UpdateDirections runs.
void tqCamera_LookAt(tqCamera* c, const float* vTarget) {
    float v[3] = {vTarget[0] - c->vPos[0], vTarget[1] - c->vPos[1], vTarget[2] - c->vPos[2]};
    float f = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(f > 0.0f)) return;
    for (int i = 0; i < 3; i++) c->vDir[i] = v[i] / f;
    // Rounding can push the height just past 1, where asinf would return NaN.
    float fY = c->vDir[1] > 1.0f ? 1.0f : c->vDir[1] < -1.0f ? -1.0f : c->vDir[1];
    c->fPitch = asinf(fY) * kRadToDeg;
    // The half turn undoes the minus signs in tqCamera_DirectionFromAngles: a target along +x
    // gives 90 + 180 = 270, and -sin 270 is +1 again.
    c->fYaw = atan2f(c->vDir[0], c->vDir[2]) * kRadToDeg + 180.0f;
}

void tqCamera_DirectionFromAngles(float fPitch, float fYaw, float* vDirOut) {
    float p = fPitch * TQ_DEG_TO_RAD, y = fYaw * TQ_DEG_TO_RAD;
    vDirOut[0] = -sinf(y);
    // The horizontal part has length 1, so the tangent is the height that gives this slope: pitch
    // 45 at yaw 0 is (0, 1, -1), normalised to (0, 0.71, -0.71).
    vDirOut[1] = tanf(p);
    vDirOut[2] = -cosf(y);
    tqVec_Normalize(vDirOut);
}

void tqCamera_UpFromDirection(const float* vDir, float* vUpOut) {
    // Close to the horizon the height is taken as positive so that a level view has its up
    // vector upwards. In double, the arccosine of 0 stays just below a right angle and its
    // tangent keeps that sign.
    double fTheta = atan2((double)vDir[0], (double)vDir[2]);
    double fY = vDir[1];
    if (fY > -0.1 && fY < 0.1) fY = fabs(fY);
    vUpOut[0] = (float)-sin(fTheta);
    vUpOut[1] = (float)tan(acos(fY));
    vUpOut[2] = (float)-cos(fTheta);
    tqVec_Normalize(vUpOut);
}

void tqCamera_UpdateDirections(tqCamera* c) {
    tqCamera_DirectionFromAngles(c->fPitch, c->fYaw, c->vDir);
    c->fDirPlaneD = -tqVec_Dot(c->vPos, c->vDir);
    tqCamera_UpFromDirection(c->vDir, c->vUp);
    // For a direction this far below the horizon the tangent in tqCamera_UpFromDirection is
    // negative and vUp points down, so the factors swap to keep vRight on the right-hand side.
    if (c->vDir[1] < -0.1f) {
        tqVec_Cross(c->vUp, c->vDir, c->vRight);
    } else {
        tqVec_Cross(c->vDir, c->vUp, c->vRight);
    }
    tqVec_Normalize(c->vRight);
}

void tqCamera_MouseLook(tqCamera* c, float fDx, float fDy) {
    float* pfPitch = c->bOverview ? &c->fOverPitch : &c->fPitch;
    float* pfYaw = c->bOverview ? &c->fOverYaw : &c->fYaw;
    *pfYaw -= fDx * c->fMouseSensitivity;
    *pfPitch -= (c->bInvertMouse ? -fDy : fDy) * c->fMouseSensitivity;
    // The tangent of the pitch grows without bound towards 90 degrees and changes sign beyond it;
    // at 89 it is still about 57.
    if (*pfPitch > 89.0f) *pfPitch = 89.0f;
    if (*pfPitch < -89.0f) *pfPitch = -89.0f;
}

void tqCamera_Zoom(tqCamera* c, int iDirection) {
    if (iDirection < 0) {
        c->fOverHalfWidth *= 1.25f;
    } else if (iDirection > 0) {
        c->fOverHalfWidth *= 0.8f;
        // This is also the floor: another step in gives 0.4, which returns to 0.5, so the width
        // that the projection divides by never shrinks to 0.
        if (c->fOverHalfWidth < 1.0f) c->fOverHalfWidth = 0.5f;
    }
    c->fOverHalfHeight = c->fOverHalfWidth;
}

void tqCamera_Pan(tqCamera* c, float fDx, float fDy) {
    // At yaw 0, fDx = 4 moves the centre by -1 in x and fDy = 4 by -1 in z. The step per count
    // doesn't depend on the zoom.
    float a = (c->fOverYaw - 90.0f) * TQ_DEG_TO_RAD, b = (c->fOverYaw - 180.0f) * TQ_DEG_TO_RAD;
    c->vOverCenter[0] += (fDx * sinf(a) + fDy * sinf(b)) * 0.25f;
    c->vOverCenter[2] += (fDx * cosf(a) + fDy * cosf(b)) * 0.25f;
}

void tqCamera_UpdateMatrices(tqCamera* c, int bFrustum) {
    if (c->bOverview) {
        float d[3] = {c->vOverCenter2[0] - c->vOverCenter[0], c->vOverCenter2[1] - c->vOverCenter[1],
                      c->vOverCenter2[2] - c->vOverCenter[2]};
        c->fOverCenterDist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Depth is measured both ways from vOverCenter, so adding the distance keeps a sphere of
        // fOverRadius around vOverCenter2 in range after panning: 30 apart with radius 50 gives
        // 80.
        float fDepth = c->fOverCenterDist + c->fOverRadius;
        Orthographic(c, 1.0f / c->fOverHalfWidth, 1.0f / (c->fInvAspect * c->fOverHalfWidth), -1.0f / fDepth,
                     c->mProjection);
        OverviewView(c);
    } else {
        // 0.008726 is about pi / 360, which turns the full angle into half of it in radians. The
        // angle is the horizontal one: 80 degrees gives f = 1.19, and with fInvAspect 0.625 the
        // vertical factor is 1.91.
        float f = 1.0f / tanf((c->fFov + c->fFovOffset) * 0.008726f);
        float* m = c->mProjection;
        memset(m, 0, 16 * sizeof(float));
        m[0] = f;
        m[5] = f / c->fInvAspect;
        // Together with m[14] and m[11] this maps the near distance to depth -1 and the far
        // distance to +1 after the division by w.
        m[10] = -(c->fNear + c->fFar) / (c->fFar - c->fNear);
        m[14] = -2.0f * c->fNear * c->fFar / (c->fFar - c->fNear);
        m[11] = -1.0f;
        float mR[16];
        ViewRotation(c->fPitch, c->fYaw, c->fRoll, mR);
        ViewAt(mR, c->vPos, c->mView);
        // The two eye points are set in tqCamera_Step, so a step has to come first. Sharing mR
        // keeps both lines of sight parallel.
        ViewAt(mR, c->vEyeLeft, c->mViewLeft);
        ViewAt(mR, c->vEyeRight, c->mViewRight);
        tqCore_MatrixMultiply(c->mProjection, c->mView, c->mViewProj);
        if (!tqCore_InvertMatrix(c->mViewProj, c->mViewProjInv)) Identity(c->mViewProjInv);
    }
    if (bFrustum) UpdatePlanes(c);
}

void tqCamera_UpdateSunMatrices(tqCamera* c) {
    // Uses fOverHalfHeight directly, so the window's aspect has no influence here; all three
    // divisors must be nonzero.
    Orthographic(c, 1.0f / c->fOverHalfWidth, 1.0f / c->fOverHalfHeight, -1.0f / c->fOverRadius,
                 c->mProjection);
    OverviewView(c);
}

int tqCamera_BoxInFrustum(const tqCamera* c, const float* vCenter, const float* vHalf) {
    // Tests the first four planes only, so 1 means "may be visible": a box beyond the bottom or
    // far plane still passes.
    for (int p = 0; p < 4; p++) {
        const float* pl = c->planes[p];
        int bAnyInside = 0;
        for (int k = 0; k < 8 && !bAnyInside; k++) {
            float x = vCenter[0] + ((k & 1) ? vHalf[0] : -vHalf[0]);
            float y = vCenter[1] + ((k & 2) ? vHalf[1] : -vHalf[1]);
            float z = vCenter[2] + ((k & 4) ? vHalf[2] : -vHalf[2]);
            // One corner strictly inside settles this plane; a box that merely touches it counts
            // as outside.
            if (pl[0] * x + pl[1] * y + pl[2] * z + pl[3] > 0.0f) bAnyInside = 1;
        }
        if (!bAnyInside) return 0;
    }
    return 1;
}
