// The world draw's parameters for a frame without lights, as the frame fills them with the
// default settings: shared by the GL tests and the render benchmark so that both draw alike.
#pragma once

#include "render/world_draw.h"

inline tqWorldDrawParams tqTest_NoLightsParams(const tqCamera* pCamera) {
    tqWorldDrawParams p = {};
    p.pCamera = pCamera;
    p.iModeType = TQ_MODE_NO_LIGHTS;
    p.bUseVbo = 1;
    p.fSunElevation = p.fSunAzimuth = 45;
    p.fUntexturedAlpha = 0.6f;
    p.fHeadlightHeight = 1;
    p.bTransparency = p.bShadowSampling = 1;
    return p;
}
