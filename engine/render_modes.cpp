// The render modes the interface offers, and the sun switch with its shadow map.
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "core/log.h"
#include "render/shadows.h"
#include "render/world_render.h"
#include "core/core.h"
#include "resources/string_table.h"

void tqEngine_InitAvailableRenderModes(int bNoShaders) {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    static const int kReduced[2] = {165, 150};
    static const int kFull[6] = {154, 168, 167, 166, 165, 150};
    const int* piLabels = bNoShaders ? kReduced : kFull;
    int nModes = bNoShaders ? 2 : 6;
    // Global illumination is offered only where light can be loaded or computed.
    if (!bNoShaders && !e->bLightingEnabled) {
        piLabels++;
        nModes--;
    }
    for (int i = 0; i < 6; i++) {
        e->aszRenderModes[i][0] = 0;
        e->apszRenderModes[i] = nullptr;
    }
    for (int i = 0; i < nModes; i++) {
        tqCore_CopyText(e->aszRenderModes[i], sizeof(e->aszRenderModes[i]), tqStrings_Get(piLabels[i]));
        e->apszRenderModes[i] = e->aszRenderModes[i];
    }
    e->iRenderModeCount = nModes;
    tqCore_Log("tqEngine_InitAvailableRenderModes", "Number of render modes = %d\n", nModes);
}

void tqEngine_ToggleSun() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    // Only the global-illumination, hidden-line, metal and headlight modes have a sun.
    if (tqEngine_GetRenderModeType() > 3) return;
    e->bSun = !e->bSun;
    if (e->bSun && !(pRenderer && pRenderer->bShadowsReady)) {
        tqWorld_InitShadows();
        if (!(pRenderer && pRenderer->bShadowsReady)) e->bSun = 0;
    }
    if (e->bSun) {
        e->aiPanelLock[0] = e->aiPanelLock[1] = e->aiPanelLock[3] = 0;
        e->iSunUpdateCount = 1;
        if (e->fShadowParamReq == 0.0f) e->fShadowParamReq = 0.26f;
        // Out of range, so that the next application hands the requested value to the programs.
        e->fShadowParam = -2.0f;
    } else {
        e->aiPanelLock[3] = 4;
    }
}
