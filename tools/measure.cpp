// The measure tool's record, picking and drawing.
#include "tools/measure.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "render/draw_2d.h"
#include "render/ogl.h"
#include "render/tool_draws.h"
#include "resources/geometry.h"
#include "resources/string_table.h"

// Keeps the measure tool's single record, through which its functions pass their results. A pick
// turns a window pixel and its depth into vPoint, a click copies vPoint to the start or end, and
// the draw functions show what is stored. While the end is awaited, tqMeasure_DrawPanel also
// renews fDistance from vPoint, so a pick should come before the click and drawing that use it.
tqMeasureRecord* pMeasure = nullptr;

namespace {
float Distance(const float* a, const float* b) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
}  // namespace

int tqMeasure_Init() {
    if (pMeasure) {
        tqCore_LogError("tqMeasure_Init", "Already initialized\n");
        return 0;
    }
    pMeasure = (tqMeasureRecord*)tqMem_Alloc(sizeof(tqMeasureRecord), "pMeasure");
    if (!pMeasure) {
        tqCore_LogError("tqMeasure_Init", "!malloc : pMeasure\n");
        return 0;
    }
    return 1;
}

int tqMeasure_Shutdown() {
    if (pMeasure) tqMem_Free(pMeasure);
    // Clearing the pointer lets tqMeasure_Init run again and makes a second shutdown harmless.
    pMeasure = nullptr;
    return 1;
}

void tqMeasure_Start() {
    // Clears only the waiting state; a finished measurement stays and is still drawn until the
    // next click.
    if (pMeasure) pMeasure->bAwaitingEnd = 0;
}

void tqMeasure_Reset() {
    if (pMeasure) memset(pMeasure, 0, sizeof(*pMeasure));
}

void tqMeasure_Click() {
    tqMeasureRecord* m = pMeasure;
    if (!m) return;
    // Toggled before the test, so the branches see the new state: the first click goes from 0 to 1
    // and stores the start, the second goes back to 0 and stores the end.
    m->bAwaitingEnd = !m->bAwaitingEnd;
    if (m->bAwaitingEnd) {
        memcpy(m->vStart, m->vPoint, sizeof(m->vStart));
        m->bHasDistance = 1;
    } else if (m->bHasDistance) {
        memcpy(m->vEnd, m->vPoint, sizeof(m->vEnd));
        m->fDistance = Distance(m->vEnd, m->vStart);
    }
}

void tqMeasure_PickDepth(const tqCamera* c, int iWidth, int iHeight, int x, int y, float fDepth) {
    tqMeasureRecord* m = pMeasure;
    if (!m || !c || iWidth <= 0 || iHeight <= 0) return;
    const tqViewport viewport = {0, 0, iWidth, iHeight};
    float v[3];
    // Singular matrices and points at w = 0 leave the last point in place.
    if (!tqCore_Unproject((float)x, (float)y, fDepth, c->mViewProj, viewport, v)) return;
    memcpy(m->vPoint, v, sizeof(m->vPoint));
    m->fEyeDistance = Distance(c->vPos, m->vPoint);
}

void tqMeasure_Pick(const tqCamera* c, int iWidth, int iHeight, int x, int y) {
    // The depth is read before tqMeasure_PickDepth checks its arguments, so the read happens even
    // without a record or camera.
    tqMeasure_PickDepth(c, iWidth, iHeight, x, y, tqRender_ReadDepth(x, y));
}

void tqMeasure_Draw() {
    tqMeasureRecord* m = pMeasure;
    if (!m) return;
    // While the end is awaited the line follows the current pick, and the end of an earlier
    // measurement is not drawn.
    if (m->bAwaitingEnd) {
        tqRender_DrawMarker(m->vStart, 0.05f, 0.06f);
        tqRender_DrawDashedLine(m->vStart, m->vPoint);
    } else if (m->bHasDistance) {
        tqRender_DrawMarker(m->vStart, 0.05f, 0.06f);
        tqRender_DrawMarker(m->vEnd, 0.05f, 0.06f);
        tqRender_DrawDashedLine(m->vStart, m->vEnd);
    }
    tqRender_DrawMarker(m->vPoint, 0.04f, 0.05f);
}

// The conversion is for display only; stored lengths stay in metres. 10 m is written as "10.00 m"
// or "32.81 ft", and text longer than iSize is cut.
void tqMeasure_FormatLength(float fMetres, int bFeet, char* pstrOut, int iSize) {
    if (bFeet) snprintf(pstrOut, (size_t)iSize, "%.2f ft", (double)(fMetres * 3.28084f));
    else snprintf(pstrOut, (size_t)iSize, "%.2f m", (double)fMetres);
}

void tqMeasure_DrawPanel(int x, int y, int bFeet) {
    tqMeasureRecord* m = pMeasure;
    if (!m) return;
    float fx = (float)x, fy = (float)y;
    tqRender_SetBlend(1);
    tqRender_SetColor(0.0f, 0.0f, 0.0f, 160.0f / 255.0f);
    // Blending is on for this translucent body only. It spans fy - 154 to fy - 80, where the
    // opaque title bar begins, and both are centred on x.
    tqOgl_DrawQuad(fx - 170.0f, fy - 154.0f, 340.0f, 74.0f, 0);
    tqRender_SetBlend(0);
    tqRender_SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    tqOgl_DrawQuad(fx - 170.0f, fy - 80.0f, 340.0f, 20.0f, 0);
    tqRender_SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    char szText[64];
    tqOgl_BeginText();
    tqOgl_DrawText(0, fx - 164.0f, fy - 80.0f, tqStrings_Get(404));
    tqOgl_DrawText(0, fx - 164.0f, fy - 118.0f, tqStrings_Get(400));
    tqMeasure_FormatLength(m->fEyeDistance, bFeet, szText, sizeof(szText));
    tqOgl_DrawText(0, fx - 10.0f, fy - 118.0f, szText);
    if (m->bAwaitingEnd) {
        tqOgl_DrawText(0, fx - 164.0f, fy - 154.0f, tqStrings_Get(403));
        // Computed before the distance is formatted below, so the read-out follows the crosshair.
        // From a start at (0, 0, 0) to a point at (3, 0, 4) it shows 5.00 m.
        m->fDistance = Distance(m->vPoint, m->vStart);
    } else {
        tqOgl_DrawText(0, fx - 164.0f, fy - 154.0f, tqStrings_Get(402));
    }
    if (m->bHasDistance) {
        tqOgl_DrawText(0, fx - 164.0f, fy - 102.0f, tqStrings_Get(401));
        tqMeasure_FormatLength(m->fDistance, bFeet, szText, sizeof(szText));
        tqOgl_DrawText(0, fx - 10.0f, fy - 102.0f, szText);
    }
    tqOgl_EndText();
}
