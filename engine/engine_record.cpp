// The engine record's global and the start values of its settings.
#include "engine/engine.h"

// Holds the shared pointer to the engine record, null at first, and fills in a record's start
// settings.
tqEngineRecord* pEngine = nullptr;

// Needs a non-null record and writes only settings; requested and applied values are set equal, so
// no change is pending.
void tqEngine_SetDefaultSettings(tqEngineRecord* e) {
    e->bShowHelp = 1;
    e->iUnits = e->iUnitsReq = 0;
    e->bShadowSampling = 1;
    e->iBackground = e->iBackgroundReq = 4;
    e->iRenderMode = e->iRenderModeReq = 0;
    e->bOutlines = 0;
    e->bAutoPlay = 0;
    e->bIdlePlay = 0;
    e->bDrawFlare = 1;
    e->bSkyFollowsSun = 1;
    e->iWorldDrawOption = e->iWorldDrawOptionReq = 0;
    e->bSun = 0;
    e->bOcclusionCulling = 1;
    e->iSunElevation = e->iSunElevationReq = 45;
    e->iSunAzimuth = e->iSunAzimuthReq = 45;
    e->fShadowParam = e->fShadowParamReq = 0.26f;
    e->fDrawParam = e->fDrawParamReq = 0.6f;
    e->fHeadlightHeight = 1.0f;
    e->fStepHeight = 0.25f;
}
