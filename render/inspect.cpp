// The plan view, the element outlines and the element information panel.
#include "render/inspect.h"

#include <cmath>
#include <cstdio>

#include "camera/camera.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/world_draw.h"
#include "render/world_render.h"
#include "core/core.h"
#include "resources/geometry.h"
#include "resources/string_table.h"

namespace {
const float kRadToDeg = 57.2957795f;

// A negative fGrow draws the box inside the element. The element keeps its rotation in radians,
// while the outline call takes degrees.
void Outline(const tqElement* e, float fGrow) {
    float vHalf[3];
    for (int i = 0; i < 3; i++) vHalf[i] = e->vHalfDims[i] + fGrow;
    tqOgl_DrawBoxOutline(e->vCenter, vHalf, e->fRotation * kRadToDeg);
}

void Row(float x, float y, const char* pstrText) { tqOgl_DrawText(0, x, y, pstrText); }
}  // namespace

void tqWorld_DrawPlan(const tqCamera* c, int bUseVbo, float h) {
    if (!tqWorld_IsLoaded() || !c || !pOgl) return;
    // Height over width, so a metre is equally long both ways: a half width of 10 in a 1600 x 900
    // window shows 5.625 m above and below the centre.
    float fAspect = pOgl->iScreenWidth > 0 ? (float)pOgl->iScreenHeight / (float)pOgl->iScreenWidth : 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Looking straight down: 3 m below the eye to 1 m above it.
    glOrtho(-h, h, -h * fAspect, h * fAspect, 3.0, -1.0);
    // Turns the world so that +X points right and -Z up in the window, while height becomes the
    // depth that the glOrtho range clips.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts the camera at the origin, and so at the centre of the plan.
    glTranslatef(-c->vPos[0], -c->vPos[1], -c->vPos[2]);
    glColor3f(0.0f, 0.0f, 1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int i = 0; i < pWorld->nElements; i++) {
        const tqElement* e = &pWorld->pElements[i];
        if (!tqWorld_IsElementVisible(e)) continue;
        for (int m = 0; m < e->nMeshes; m++) tqWorld_DrawMeshEdges(&e->pMeshes[m]);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glPushMatrix();
    // Cancels the translation above, so the arrow's small coordinates are relative to the camera.
    glTranslatef(c->vPos[0], c->vPos[1], c->vPos[2]);
    glRotatef(c->fYaw, 0.0f, 1.0f, 0.0f);
    glColor3ub(0, 255, 255);
    // A shaft from +Z to -Z and two strokes meeting at its tip; at yaw 0 the arrow points up the
    // window.
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.5f);
    glVertex3f(0.0f, 0.0f, -0.5f);
    glVertex3f(-0.5f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -0.5f);
    glVertex3f(0.5f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -0.5f);
    glEnd();
    glPopMatrix();
}

void tqWorld_DrawElementOutlines(const tqCamera* c, int bFeet) {
    if (!tqWorld_IsLoaded()) return;
    const tqElement* pTracked = pWorld->pTrackedElement;
    if (pTracked) {
        glColor3f(1.0f, 1.0f, 1.0f);
        // One box outside the element and one inside. The outer growth of 0.04 here against 0.02
        // for the selection keeps the two outer boxes apart when one element is both.
        Outline(pTracked, 0.04f);
        Outline(pTracked, pTracked->iType == TQ_TYPE_WINDOW ? -0.08f : -0.02f);
    }
    const tqElement* pSelected = pWorld->pSelectedElement;
    if (pSelected) {
        glColor3f(0.0f, 1.0f, 1.0f);
        Outline(pSelected, 0.02f);
        Outline(pSelected, pSelected->iType == TQ_TYPE_WINDOW ? -0.1f : -0.02f);
    }
    // Later drawing that sets no colour of its own would otherwise inherit the cyan.
    glColor3f(1.0f, 1.0f, 1.0f);
}

void tqWorld_DrawElementInfo(const tqCamera* c, int bFeet) {
    if (!tqWorld_IsLoaded() || !c || !pOgl) return;
    const tqElement* e = pWorld->pSelectedElement;
    if (!e) return;
    const float* p = e->vCenter;
    // Behind the view plane the centre projects nowhere sensible: no panel then.
    if (c->vDir[0] * p[0] + c->vDir[1] * p[1] + c->vDir[2] * p[2] + c->fDirPlaneD <= 0.0f) return;
    const int aiViewport[4] = {0, 0, pOgl->iScreenWidth, pOgl->iScreenHeight};
    float vWindow[3];
    if (!tqCore_Project(p, c->mViewProj, aiViewport, vWindow)) return;
    // The panel starts 40 pixels right of the centre and 10 below it. With y upwards, a centre at
    // (500, 300) gives left 540, bottom 290 and top T 400.
    const float fLeft = vWindow[0] + 40.0f, fBottom = vWindow[1] - 10.0f;
    const float fWidth = 340.0f, fHeight = 110.0f, T = fBottom + fHeight;
    glEnable(GL_BLEND);
    glColor4ub(0, 0, 0, 160);
    tqOgl_DrawQuad(fLeft, fBottom, fWidth, fHeight, 0);
    glDisable(GL_BLEND);
    // Blending is off again here, so the title bar covers the translucent body as solid black.
    glColor4ub(0, 0, 0, 255);
    tqOgl_DrawQuad(fLeft, T - 20.0f, fWidth, 20.0f, 0);

    // Each length is converted before the volume is multiplied out, so the volume gets the factor
    // cubed: 1 cubic metre shows as 35.31 cubic feet.
    const float fFactor = bFeet ? 3.28084f : 1.0f;
    const char* pstrLength = tqStrings_Get(bFeet ? 144 : 143);
    const char* pstrVolume = tqStrings_Get(bFeet ? 146 : 145);
    float afSize[3];
    for (int i = 0; i < 3; i++) afSize[i] = 2.0f * e->vHalfDims[i] * fFactor;
    const tqLayer* pLayer = nullptr;
    // Without a layer table, or with a layer number outside it, pLayer stays null and the row
    // shows an empty name.
    if (pLayers && e->iLayer >= 0 && e->iLayer < pLayers->nLayers) pLayer = &pLayers->pLayers[e->iLayer];
    char szSize[128], szVolume[96], szFloor[32], szType[64];
    snprintf(szSize, sizeof(szSize), "%.3f x %.3f x %.3f %s", afSize[0], afSize[1], afSize[2], pstrLength);
    snprintf(szVolume, sizeof(szVolume), "%.2f %s", afSize[0] * afSize[1] * afSize[2], pstrVolume);
    snprintf(szFloor, sizeof(szFloor), "%d", e->iFloor);
    // Type names follow each other from string 250, so type 3 reads string 253.
    tqCore_CopyText(szType, sizeof(szType), tqStrings_Get(250 + e->iType));

    const float xLabel = fLeft + 6.0f, xValue = fLeft + 100.0f;
    tqOgl_BeginText();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The label sits in the title bar. The rows below it are 14 pixels apart, the last one 14
    // above the panel's bottom edge, so another row needs a larger fHeight.
    Row(xLabel, T - 20.0f, e->szLabel);
    Row(xLabel, T - 40.0f, tqStrings_Get(380));
    Row(xValue, T - 40.0f, szType);
    Row(xLabel, T - 54.0f, tqStrings_Get(381));
    Row(xValue, T - 54.0f, pLayer ? pLayer->szName : "");
    Row(xLabel, T - 68.0f, tqStrings_Get(382));
    Row(xValue, T - 68.0f, szSize);
    Row(xLabel, T - 82.0f, tqStrings_Get(383));
    Row(xValue, T - 82.0f, szVolume);
    Row(xLabel, T - 96.0f, tqStrings_Get(384));
    Row(xValue, T - 96.0f, szFloor);
    tqOgl_EndText();
}

// Only the pointer is dropped; the outlines and the panel then find no selection and draw none.
void tqWorld_ClearSelectedElement() {
    if (pWorld) pWorld->pSelectedElement = nullptr;
}

void tqWorld_ClearSurfaceSelection() {
    if (!pRenderer) return;
    // 0 is a valid index, so -1 stands for none.
    pRenderer->iCurrentSurface = -1;
    pRenderer->iCurrentSmoothMesh = -1;
    tqCore_CopyText(pRenderer->szSurfaceInfo, sizeof(pRenderer->szSurfaceInfo), "No surface selected\n");
}

// Returns the renderer's own buffer, whose text changes with the selection; without a renderer it
// is an empty text, not null.
const char* tqRender_GetSurfaceInfo() { return pRenderer ? pRenderer->szSurfaceInfo : ""; }
