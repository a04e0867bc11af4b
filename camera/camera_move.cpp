// Navigation: one-frame movement requests and the per-frame update that turns them and the
// frame time into a new position, with gravity, the building's floor and crouching. The
// collision against the building corrects the position afterwards.
#include <cmath>

#include "camera/camera.h"
#include "platform/timer.h"

namespace {

// A stall longer than this stops the walker instead of moving it.
const float kMaxDelta = 0.4f;

}  // namespace

void tqCamera_MoveForward(tqCamera* c) { c->fForward = 1.0f; }
void tqCamera_MoveBack(tqCamera* c) { c->fForward = -1.0f; }
void tqCamera_StrafeRight(tqCamera* c) { c->fStrafe = 1.0f; }
void tqCamera_StrafeLeft(tqCamera* c) { c->fStrafe = -1.0f; }

void tqCamera_MoveVertical(tqCamera* c, int bUp) {
    c->fVerticalInput = bUp ? 1.0f : -1.0f;
    c->bWalk = 0;
}

void tqCamera_SetRunSpeed(tqCamera* c) { c->fSpeedFactor = c->fRunFactor; }
void tqCamera_SetSlowSpeed(tqCamera* c) { c->fSpeedFactor = c->fSlowFactor; }
void tqCamera_SetFastSpeed(tqCamera* c) { c->fSpeedFactor = c->fFastFactor; }
void tqCamera_Crouch(tqCamera* c) { c->bCrouch = 1; }
void tqCamera_LevelPitch(tqCamera* c) { c->bLevelPitch = 1; }
void tqCamera_KeepLevel(tqCamera* c) { c->bKeepLevel = 1; }

void tqCamera_Jump(tqCamera* c) {
    if (!c->bWalk) return;
    c->vImpulse[0] = 0.0f;
    c->vImpulse[1] = 7.7f;
    c->vImpulse[2] = 0.0f;
    c->fImpulseTime = 0.5f;
}

void tqCamera_Update(tqCamera* c, int bWalkAllowed) { tqCamera_Step(c, bWalkAllowed, tqTimer_GetDelta()); }

void tqCamera_Step(tqCamera* c, int bWalkAllowed, float dt) {
    if (dt == 0.0f || dt > kMaxDelta) {
        c->fFallSpeed = 0.0f;
        c->fStrafe = 0.0f;
        c->fForward = 0.0f;
        return;
    }
    int bWalking = c->bWalk && bWalkAllowed;
    c->fEyeHeight = (1.0f - c->fCrouch) * c->fStandHeight + c->fCrouch * c->fCrouchHeight;
    if (c->bLevelPitch) c->fPitch = 0.0f;
    tqCamera_UpdateDirections(c);

    if (c->fVerticalInput != 0.0f) {
        c->vPos[1] += c->fVerticalSpeed * c->fSpeedFactor * c->fVerticalInput * dt;
        c->fVerticalInput = 0.0f;
    }
    for (int i = 0; i < 3; i++) c->vPos[i] += c->vImpulse[i] * c->fImpulseTime * dt;
    c->fImpulseTime -= dt;
    if (c->fImpulseTime < 0.0f) c->fImpulseTime = 0.0f;

    c->fStep = c->fSpeed * c->fSpeedFactor * dt;
    float vOld[3] = {c->vPos[0], c->vPos[1], c->vPos[2]};
    for (int i = 0; i < 3; i++) c->vPrevPos[i] = vOld[i];
    if (!bWalking && !c->bKeepLevel) {
        for (int i = 0; i < 3; i++) c->vPos[i] += c->fForward * c->vDir[i] * c->fStep;
    } else {
        // Level movement goes along the horizontal part of the view direction at full speed,
        // however far up or down the walker looks.
        float fLength = sqrtf(c->vDir[0] * c->vDir[0] + c->vDir[2] * c->vDir[2]);
        if (fLength > 0.0f) {
            c->vPos[0] += c->fForward * c->vDir[0] / fLength * c->fStep;
            c->vPos[2] += c->fForward * c->vDir[2] / fLength * c->fStep;
        }
    }
    c->vPos[0] += c->fStrafe * c->vRight[0] * c->fStep;
    c->vPos[2] += c->fStrafe * c->vRight[2] * c->fStep;

    float d[3] = {c->vPos[0] - vOld[0], c->vPos[1] - vOld[1], c->vPos[2] - vOld[2]};
    c->fMoved = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    c->fSpeedFactor = 1.0f;

    float fHalfSeparation = c->fEyeSeparation * 0.5f;
    for (int i = 0; i < 3; i++) {
        c->vEyeLeft[i] = c->vPos[i] - c->vRight[i] * fHalfSeparation;
        c->vEyeRight[i] = c->vPos[i] + c->vRight[i] * fHalfSeparation;
    }

    if (bWalking) {
        // On the ground a released key stops the walker within a few frames; in the air it
        // keeps its horizontal momentum.
        c->fDeltaY = c->fPrevWalkY - c->vPos[1];
        c->fPrevWalkY = c->vPos[1];
        float k = c->fDeltaY > 0.01f ? 1.0f - 0.01f * dt / 0.015f : 1.0f - 0.01f * dt / 0.0005f;
        if (k < 0.0f) k = 0.0f;
        if (k > 1.0f) k = 1.0f;
        c->fForward *= k;
        c->fStrafe *= k;
        if (c->fGroundContact == 0.0f) {
            c->fFallSpeed += c->fGravity * dt;
            c->vPos[1] -= c->fFallSpeed * dt;
        } else {
            c->fFallSpeed = 0.0f;
        }
        if (c->vPos[1] < c->fGroundLevel + c->fEyeHeight) {
            c->vPos[1] = c->fGroundLevel + c->fEyeHeight;
            c->fFallSpeed = 0.0f;
        }
    } else {
        c->fForward = 0.0f;
        c->fStrafe = 0.0f;
        c->fFallSpeed = 0.0f;
    }

    if (c->bCrouch) {
        c->fCrouch += 2.0f * dt;
        if (c->fCrouch > 1.0f) c->fCrouch = 1.0f;
    } else {
        c->fCrouch -= 4.0f * dt;
        if (c->fCrouch < 0.0f) c->fCrouch = 0.0f;
    }
    c->bLevelPitch = 0;
    c->bKeepLevel = 0;
    c->bCrouch = 0;
    c->fGroundContact = 0.0f;
}
