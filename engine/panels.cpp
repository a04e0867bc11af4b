// The help, statistics and message panels, the developer page, and the frame hooks that draw
// them with the menu in the frame's 2D pass.
#include "engine/panels.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/interface_pages.h"
#include "engine/tools_hooks.h"
#include "interface/interf.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/draw_2d.h"
#include "render/ogl.h"
#include "resources/string_table.h"

// Draws the fixed panels and the menu, and keeps the record behind the developer page.
// tqEngine_InstallFrameHooks hands the drawing functions to the frame code, which calls them back.
// Each panel takes the window centre, lets PanelFrame lay down body and title strip, then places
// its strings with Text. pDev exists only between tqEngine_InitDev and tqEngine_ShutdownDev, so
// the functions that use it test it for null first.
tqDevRecord* pDev = nullptr;

namespace {
const char* const kPanelNames[4] = {"Renderer", "Visibility", "Physics", "Global illumination"};

// The shared panel frame: a translucent body, an opaque title strip.
void PanelFrame(float x0, float y0, float x1, float y1, float fStrip0, float fStrip1) {
    // Blending is on for the body only. The strip comes second, so where it overlaps the body, as
    // in the help and message panels, it covers it. The final white stays set for the texts that
    // follow.
    tqRender_SetBlend(1);
    tqRender_SetColor(0.0f, 0.0f, 0.0f, 160.0f / 255.0f);
    tqOgl_DrawQuad(x0, y0, x1 - x0, y1 - y0, 0);
    tqRender_SetBlend(0);
    tqRender_SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    tqOgl_DrawQuad(x0, fStrip0, x1 - x0, fStrip1 - fStrip0, 0);
    tqRender_SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void Text(float x, float y, const char* pstrText) {
    tqOgl_BeginText();
    tqOgl_DrawText(0, x, y, pstrText);
    tqOgl_EndText();
}

// The menu: the current page slid down by fOffset, hit-tested with this frame's mouse. The
// left button's click and sideways motion are the command handler's reading of the frame.
void DrawInterface(float fPageOffset) {
    if (!pEngine) return;
    // While one of these three pages is shown, its texts are refreshed each frame before
    // tqInterf_Draw runs.
    if (tqInterf_IsPage(tqStrings_Get(106)) || tqInterf_IsPage(tqStrings_Get(100)) ||
        tqInterf_IsPage(tqStrings_Get(102))) {
        tqEngine_RefreshInterfaceTexts();
    }
    tqInterf_Draw(tqInput_Button(0) != 0, tqInput_ButtonClicked(0), pEngine->iMouseDX, pEngine->iMouseDY,
                  pEngine->bShowHelp, (int)fPageOffset);
}

// -1 means no panel: the record is absent or the page is closed. Closing the page leaves iPanel
// alone, so the last choice returns with it.
int DeveloperPanel() { return pDev && pDev->bDevPage ? pDev->iPanel : -1; }
}  // namespace

int tqEngine_InitDev() {
    pDev = (tqDevRecord*)tqMem_Alloc(sizeof(tqDevRecord), "pDev");
    if (!pDev) {
        tqCore_LogError("tqEngine_InitDev", "!malloc : pDev\n");
        return 0;
    }
    memset(pDev, 0, sizeof(*pDev));
    pDev->iPanelCount = 4;
    for (int i = 0; i < 4; i++) {
        tqCore_CopyText(pDev->szPanelNames[i], sizeof(pDev->szPanelNames[i]), kPanelNames[i]);
        // These pointers lead into the record itself, so they end with it, and a byte copy of the
        // record would still point at the old one.
        pDev->ppPanelNames[i] = pDev->szPanelNames[i];
    }
    return 1;
}

void tqEngine_ShutdownDev() {
    if (pDev) tqMem_Free(pDev);
    pDev = nullptr;
}

void tqEngine_ToggleDevPage() {
    if (!pDev) return;
    pDev->bDevPage = !pDev->bDevPage;
    if (pDev->bDevPage) {
        // The name has to be copied before tqInterf_SelectPage changes the page; with no page
        // shown, an empty name is kept.
        const char* pstrShown = tqInterf_GetPageName();
        tqCore_CopyText(pDev->szBackPage, sizeof(pDev->szBackPage), pstrShown ? pstrShown : "");
        if (!tqInterf_IsPage("Dev")) tqInterf_SelectPage("Dev");
    } else if (!tqInterf_IsPage(pDev->szBackPage)) {
        tqInterf_SelectPage(pDev->szBackPage);
    }
}

const char* tqEngine_GetMessageText(int iCode) {
    // Codes 6 to 10 run in step with strings 450 to 454, but 11 skips to 456. Codes 0, 3 and 4
    // have no case and end in the default.
    switch (iCode) {
        case 1: return "File error";
        case 2: return tqStrings_Get(119);
        case 5: return tqStrings_Get(114);
        case 6: return tqStrings_Get(450);
        case 7: return tqStrings_Get(451);
        case 8: return tqStrings_Get(452);
        case 9: return tqStrings_Get(453);
        case 10: return tqStrings_Get(454);
        case 11: return tqStrings_Get(456);
        case 12: return "The chosen path is longer than 260 characters";
        default: return "Undefined error 461";
    }
}

void tqEngine_DrawHelpPanel() {
    float cx = (float)tqWindow_GetCenterX(), cy = (float)tqWindow_GetCenterY();
    // y grows upwards, so the strip is the top 16 pixels of a body 600 wide and 120 high.
    PanelFrame(cx - 300.0f, cy - 60.0f, cx + 300.0f, cy + 60.0f, cy + 44.0f, cy + 60.0f);
    char szLine[600];
    snprintf(szLine, sizeof(szLine), "  %s", tqStrings_Get(422));
    Text(cx - 290.0f, cy + 42.0f, tqStrings_Get(433));
    Text(cx - 290.0f, cy + 18.0f, tqStrings_Get(420));
    Text(cx - 290.0f, cy - 12.0f, tqStrings_Get(421));
    Text(cx - 290.0f, cy - 27.0f, szLine);
    Text(cx - 290.0f, cy - 57.0f, tqStrings_Get(423));
}

void tqEngine_DrawStatsPanel() {
    float cx = (float)tqWindow_GetCenterX(), cy = (float)tqWindow_GetCenterY();
    // Here the strip sits on top of the body instead of inside it: the body ends at cy + 20, where
    // the strip begins.
    PanelFrame(cx - 170.0f, cy - 54.0f, cx + 170.0f, cy + 20.0f, cy + 20.0f, cy + 40.0f);
    char szFps[32];
    snprintf(szFps, sizeof(szFps), "%u", (unsigned)tqTimer_GetFps());
    Text(cx - 160.0f, cy + 20.0f, tqStrings_Get(345));
    Text(cx - 160.0f, cy - 2.0f, tqStrings_Get(346));
    Text(cx - 50.0f, cy - 2.0f, szFps);
    Text(cx - 160.0f, cy - 32.0f, tqStrings_Get(347));
    Text(cx - 50.0f, cy - 32.0f, tqWorld_GetTriangleText());
    Text(cx - 160.0f, cy - 47.0f, tqStrings_Get(348));
    Text(cx - 50.0f, cy - 47.0f, pWorld ? pWorld->szCollideStats : "");
}

void tqEngine_DrawMessageBox() {
    if (!pEngine) return;
    float cx = (float)tqWindow_GetCenterX(), cy = (float)tqWindow_GetCenterY();
    PanelFrame(cx - 245.0f, cy - 60.0f, cx + 245.0f, cy + 60.0f, cy + 40.0f, cy + 60.0f);
    Text(cx - 235.0f, cy + 40.0f, tqStrings_Get(100));
    Text(cx - 235.0f, cy + 18.0f, tqEngine_GetMessageText(pEngine->iMessageCode));
}

void tqEngine_InstallFrameHooks() {
    // Hooks not set here start out null. tqEngine_AddToolHooks gets its turn at the same struct,
    // so it must run before tqEngine_SetFrameHooks.
    tqFrameHooks hooks = {};
    hooks.pfnDrawStatsPanel = tqEngine_DrawStatsPanel;
    hooks.pfnDrawInterface = DrawInterface;
    hooks.pfnDrawMessageBox = tqEngine_DrawMessageBox;
    hooks.pfnDrawHelpPanel = tqEngine_DrawHelpPanel;
    hooks.pfnGetDeveloperPanel = DeveloperPanel;
    tqEngine_AddToolHooks(&hooks);
    tqEngine_SetFrameHooks(&hooks);
}
