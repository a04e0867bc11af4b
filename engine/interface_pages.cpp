// The menu's pages as laid out: tab column, Settings, Global illumination, Layers, Gallery,
// Key guide, Information and the developer page, each widget bound by address to the field
// it shows or edits.
#include "engine/interface_pages.h"

#include <cstring>

#include "camera/camera.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/panels.h"
#include "engine/viewer_files.h"
#include "interface/interf.h"
#include "lighting/light.h"
#include "lighting/light_compute.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "resources/string_table.h"
#include "tools/gallery.h"

namespace {
const char* const kName = "tqEngine_InitInterf";
// Each value column starts one pixel past its label column: 188 + 169 + 1 = 358 and 545 + 169 + 1
// = 715. Moving one column means moving its partner, and the 526-wide bars, which end at 358 + 526
// = 884 = 715 + 169.
const int kColLabel1 = 188, kColValue1 = 358, kColLabel2 = 545, kColValue2 = 715;
const int kWidth = 169, kHeight = 16, kRowStep = 17;

// Settled in tqEngine_InitInterf before the first page is built, because every page's tab column
// depends on it.
int s_bLightingPage = 0;

// Heights count up from the bottom of the panel, so a higher row number gives a smaller y: row 1
// is at P() - 41 and row 10 at P() - 194.
int P() { return pEngine->iPanelHeight; }
// Rows 1..10 from the top of the panel down.
int R(int iRow) { return P() - 24 - kRowStep * iRow; }

// Pages and buttons are later found by their text, so code that looks one up must use the same
// string number that created it.
const char* S(int iNumber) { return tqStrings_Get(iNumber); }

int Label(int x, int iRow, int iText) { return tqInterf_AddStaticText(x, R(iRow), 10, 1, S(iText)); }
int RightLabel(int x, int iRow, const char* pstrText) { return tqInterf_AddStaticText(x, R(iRow), 10, 2, pstrText); }
int Bar(int x, int iRow, int iWidth, const char* pszText) {
    return tqInterf_AddContainer(x, R(iRow), iWidth, kHeight, pszText);
}
int Button(int x, int iRow, int iText) {
    return tqInterf_AddButton(x, R(iRow), kWidth, kHeight, S(iText), 0, 0, 0, 0);
}
// The index runs from 0 to iCount - 1 in steps of 1, so iCount must be at least 1.
int List(int x, int iRow, int* piIndex, int iCount, const char* const* ppszNames, const int* piLock = nullptr) {
    return tqInterf_AddValue(x, R(iRow), TQ_VALUE_LIST, nullptr, nullptr, 0.0f, (float)(iCount - 1), 1.0f, nullptr,
                             ppszNames, piIndex, 0, piLock, nullptr);
}
// Limits and step are in the unit of the stored field. Scale, lock and unit text go in as
// addresses, since tqEngine_ApplySettings rewrites fUnitFactor, szUnitText and aiPanelLock while
// the pages stand.
int Float(int x, int iRow, float* pfValue, float fMin, float fMax, float fStep, const float* pfScale,
          const int* piLock = nullptr, const char* pszUnit = nullptr, int bZeroText = 0) {
    return tqInterf_AddValue(x, R(iRow), TQ_VALUE_FLOAT, nullptr, pfValue, fMin, fMax, fStep, pfScale, nullptr,
                             nullptr, bZeroText, piLock, pszUnit);
}
int Int(int x, int iRow, int* piValue, float fMin, float fMax, const int* piLock) {
    return tqInterf_AddValue(x, R(iRow), TQ_VALUE_INT, piValue, nullptr, fMin, fMax, 1.0f, nullptr, nullptr, nullptr,
                             0, piLock, nullptr);
}

// The option texts of the choice widgets, copied into the record's slots.
void FillOptionTexts(tqEngineRecord* e) {
    // The calls below use 23 slots (5 + 5 + 2 + 2 + 2 + 2 + 3 + 2), so a new option also needs
    // room in aszOptionTexts. Each call of the function starts again at slot 0.
    int iSlot = 0;
    // Copies a text into the next 64-byte slot and returns the slot's address, so the option
    // arrays point into the record and not into the string table.
    auto Slot = [&](const char* pstrText) {
        char* p = e->aszOptionTexts[iSlot++];
        tqCore_CopyText(p, 64, pstrText);
        return (const char*)p;
    };
    // The order must match kPresets in SetBackground, since both are indexed by iBackground: entry
    // 2, for example, pairs text 181 with grey 0.8.
    const int kBackgrounds[5] = {190, 180, 181, 182, 183};
    for (int i = 0; i < 5; i++) e->apszBackgrounds[i] = Slot(S(kBackgrounds[i]));
    e->apszStereoModes[0] = Slot(S(170));
    e->apszStereoModes[1] = Slot(S(174));
    e->apszStereoModes[2] = Slot(S(175));
    // Index 3 is the stereo mode for which tqEngine_FrameUpdate sets a field-of-view offset, so
    // the order of these entries cannot change on its own.
    e->apszStereoModes[3] = Slot("Quad buffered");
    e->apszStereoModes[4] = Slot(S(177));
    e->apszOnOff[0] = Slot(S(170));
    e->apszOnOff[1] = Slot(S(171));
    e->apszInvertMouse[0] = Slot(S(172));
    e->apszInvertMouse[1] = Slot(S(173));
    e->apszSunLight[0] = Slot(S(138));
    e->apszSunLight[1] = Slot(S(139));
    e->apszUnits[0] = Slot(S(141));
    e->apszUnits[1] = Slot(S(142));
    for (int i = 0; i < 3; i++) e->apszLightmapQuality[i] = Slot(S(223 + i));
    e->apszSampling[0] = Slot(S(162));
    e->apszSampling[1] = Slot(S(163));
    // The pages pick a factor by position, such as afDisplayScale[2] for 100, so reordering this
    // list would change the scale of widgets elsewhere.
    const float kScales[5] = {1.0f, 10.0f, 100.0f, 200.0f, 1000.0f};
    memcpy(e->afDisplayScale, kScales, sizeof(kScales));
    e->fIdleLimit = 30.0f;
}

// Built only for the bare application, the same condition under which tqEngine_BuildPage adds tab
// 100.
int FilePage() {
    if (!tqEngine_BuildPage(S(100), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    Label(kColLabel1, 1, 110);
    Bar(kColValue1, 1, 526, pEngine->szModelPath);
    Button(kColValue2, 2, 112);
    // An export whose template is missing is not offered; its row says why instead.
    const struct {
        int iTarget, iText, iLabel;
    } kExports[3] = {{TQ_EXPORT_WINDOWS, 116, 457}, {TQ_EXPORT_MACOS, 117, 458}, {TQ_EXPORT_LINUX, 111, 459}};
    for (int i = 0; i < 3; i++) {
        // Checked once, while the page is built; a template that appears later is offered only
        // after the pages are built again. Each target keeps its own row either way, Linux for
        // instance 3 + 2 = 5.
        if (tqEngine_HasExportTemplate(kExports[i].iTarget, nullptr)) {
            Button(kColValue2, 3 + i, kExports[i].iText);
        } else {
            Label(kColLabel2, 3 + i, kExports[i].iLabel);
            Label(kColValue2, 3 + i, 455);
        }
    }
    return 1;
}

// Binds widgets to fields of both the engine record and the camera, so pCam must be set before the
// interface is built. Fields ending in Req wait for tqEngine_ApplySettings to take them over; the
// camera fields are edited directly.
int SettingsPage() {
    tqEngineRecord* e = pEngine;
    tqCamera* c = pCam;
    if (!tqEngine_BuildPage(S(101), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    // Pairs of row and string number. Row 5 is left empty here, as row 6 is in the right column.
    const int kLeft[][2] = {{1, 164}, {2, 134}, {3, 126}, {4, 135}, {6, 120}, {7, 121}, {8, 122}, {9, 123}, {10, 140}};
    for (const auto& l : kLeft) Label(kColLabel1, l[0], l[1]);
    // Before any render modes are counted the list still gets one entry, which keeps its range at
    // 0 to 0 instead of 0 to -1.
    List(kColValue1, 1, &e->iRenderModeReq, e->iRenderModeCount > 0 ? e->iRenderModeCount : 1, e->apszRenderModes);
    List(kColValue1, 2, &e->iBackgroundReq, 5, e->apszBackgrounds, &e->aiPanelLock[2]);
    List(kColValue1, 3, &e->iStereoModeReq, e->iStereoModeCount, e->apszStereoModes);
    Float(kColValue1, 4, &e->fDrawParamReq, 0.2f, 0.8f, 0.01f, &e->afDisplayScale[2]);
    Float(kColValue1, 6, &c->fFov, 10.0f, 120.0f, 1.0f, &e->afDisplayScale[0]);
    Float(kColValue1, 7, &c->fSpeed, 1.0f, 100.0f, 0.1f, &e->afDisplayScale[1]);
    Float(kColValue1, 8, &c->fMouseSensitivity, 0.05f, 0.25f, 0.01f, &e->afDisplayScale[3]);
    List(kColValue1, 9, &c->bInvertMouse, 2, e->apszInvertMouse);
    List(kColValue1, 10, &e->iUnitsReq, 2, e->apszUnits);
    const int kRight[][2] = {{1, 129}, {2, 130}, {3, 131}, {4, 137}, {5, 132}, {7, 124}, {8, 125}, {9, 148}, {10, 128}};
    for (const auto& l : kRight) Label(kColLabel2, l[0], l[1]);
    // A changed sun angle makes tqEngine_ApplySettings start iSunUpdateCount, except in the last
    // two render mode types, and the shadow map is redrawn when that count runs out. The locks at
    // 0, 1 and 3 are set there too, from the render mode.
    Int(kColValue2, 1, &e->iSunElevationReq, 10.0f, 80.0f, &e->aiPanelLock[0]);
    Int(kColValue2, 2, &e->iSunAzimuthReq, 1.0f, 360.0f, &e->aiPanelLock[1]);
    // tqEngine_ApplySettings turns a negative value into 1 + value, so -0.3 gives the shader 0.7
    // while 0.3 stays 0.3. UpdateSunCamera treats values within 0.02 of zero as a sun that does
    // not show.
    Float(kColValue2, 3, &e->fShadowParamReq, -1.0f, 1.0f, 0.01f, &e->afDisplayScale[2], &e->aiPanelLock[3], nullptr,
          1);
    List(kColValue2, 4, &e->iWorldDrawOptionReq, 2, e->apszSunLight, &e->aiPanelLock[3]);
    List(kColValue2, 5, &e->bShadowSampling, 2, e->apszOnOff, &e->aiPanelLock[3]);
    // Heights stay stored in metres whatever the units: only the factor and the unit text change,
    // so the upper limit 2.0 corresponds to 2.0 * 3.28 = 6.56 feet.
    Float(kColValue2, 7, &c->fStandHeight, 0.6f, 2.0f, 0.01f, &e->fUnitFactor, nullptr, e->szUnitText);
    Float(kColValue2, 8, &e->fStepHeight, 0.15f, 0.4f, 0.01f, &e->fUnitFactor, nullptr, e->szUnitText);
    List(kColValue2, 9, &e->bDrawFlare, 2, e->apszOnOff);
    List(kColValue2, 10, &e->bShowHelp, 2, e->apszOnOff);
    return 1;
}

// The light computation's buttons (204, 205, 206) are laid out and found by label here; what
// they start belongs to the light computation.
int LightingPage() {
    tqEngineRecord* e = pEngine;
    if (!tqEngine_BuildPage(S(102), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    // Without shaders the page holds only this message, and the bar's result becomes the page's
    // own. tqEngine_UpdateLightButtons tests the same flag, because the buttons it changes do not
    // exist then.
    if (e->bNoShaders) return Bar(kColLabel1, 1, 694, S(156));
    const int kLeft[][2] = {{1, 200}, {2, 201}, {4, 221}, {5, 222}, {6, 202}, {8, 203}};
    for (const auto& l : kLeft) Label(kColLabel1, l[0], l[1]);
    Bar(kColValue1, 1, kWidth, e->szLightVramText);
    Bar(kColValue1, 2, kWidth, e->szLightRamText);
    // The light computation's settings live in the world record, which outlives every model.
    Float(kColValue1, 4, tqWorld_GetOcclusionRangeAddress(), 1.0f, 8.0f, 0.05f, &e->afDisplayScale[4],
          &e->bLightLoaded);
    // Locked by bLightLoaded itself, like the range above, so both close once
    // tqEngine_InitLightFromMenu has set the flag.
    List(kColValue1, 5, tqWorld_GetLightmapQualityAddress(), 3, e->apszLightmapQuality, &e->bLightLoaded);
    List(kColValue1, 6, tqWorld_GetSamplerHiAddress(), 2, e->apszSampling);
    Bar(kColValue1, 8, 526, e->szLightStatus);
    Button(kColLabel2, 10, 204);
    // Hidden until there is light data to work on; tqEngine_InitLightFromMenu or
    // tqEngine_UpdateLightButtons shows it.
    tqInterf_ShowButton(S(204), 0);
    // This one widget carries either label 206 or 205. It is relabelled later, so a lookup by the
    // label it does not currently have finds nothing.
    Button(kColValue2, 10, 206);
    // The 0 leaves row 3 empty. Texts after the gap shift down by one index: i = 3 is row 4 but
    // takes aszLightProgress[2].
    const int kRight[] = {208, 209, 0, 210, 211, 212};
    for (int i = 0; i < 6; i++) {
        if (!kRight[i]) continue;
        Label(kColLabel2, i + 1, kRight[i]);
        Bar(kColValue2, i + 1, kWidth, e->aszLightProgress[i < 2 ? i : i - 1]);
    }
    return 1;
}

int LayersPage() {
    if (!tqEngine_BuildPage(S(103), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    int iPerPage = tqLayers_GetPerPage();
    // The layer module's page size may exceed what the list widget can hold, so the smaller of the
    // two is used.
    if (iPerPage > TQ_INTERF_MAX_LAYER_ITEMS) iPerPage = TQ_INTERF_MAX_LAYER_ITEMS;
    tqInterf_AddLayerList(kColLabel1, P() - 172, 696, 146, iPerPage, tqLayers_GetInterfaceLayers());
    Button(kColLabel2, 10, 240);
    Button(kColValue2, 10, 241);
    return 1;
}

int GalleryPage() {
    tqEngineRecord* e = pEngine;
    if (!tqEngine_BuildPage(S(104), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    // Covers the same rectangle as the picture added next, so the two have to be moved or resized
    // together.
    tqInterf_AddFakeButton(kColLabel1, P() - 153, 256, 128, "GALLERYIMAGE");
    // The image widget owns the texture; the gallery draws its pictures into it.
    e->pGalleryImage = tqInterf_AddTexture(kColLabel1, P() - 153, 256, 128, "Gallery.tga", 0);
    // Fails the page, and with it tqEngine_InitInterf, since the gallery would have no texture to
    // draw into.
    if (!e->pGalleryImage) {
        tqCore_LogError("InitInterf", "!tqInterf_AddTexture\n");
        return 0;
    }
    tqInterf_AddTexture2(300, P() - 145, tqGallery_GetCurrentIconAddress(), 1);
    tqInterf_AddContainer(187, R(9), 257, 15, tqGallery_GetCaption());
    // A stand-alone viewer does without buttons 301 to 304. The others keep their places, so row 3
    // and the left half of row 6 stay empty there.
    if (!e->bStandalone) {
        tqInterf_AddButton(714, R(1), kWidth, kHeight, S(301), 0, 0, 0, 0);
        tqInterf_AddButton(544, R(3), kWidth, kHeight, S(302), 0, 0, 0, 0);
        tqInterf_AddButton(714, R(3), kWidth, kHeight, S(303), 0, 0, 0, 0);
        tqInterf_AddPushButton(544, R(6), kWidth, kHeight, S(304), 0, &e->bAutoPlay, 0);
    }
    tqInterf_AddPushButton(714, R(6), kWidth, kHeight, S(305), 0, &e->bIdlePlay, 0);
    tqInterf_AddButton(544, R(7), kWidth, kHeight, S(306), 0, 0, 0, 0);
    tqInterf_AddPushButton(714, R(7), kWidth, kHeight, S(307), 0, tqGallery_GetAutoNextAddress(), 0);
    tqInterf_AddButton(544, R(9), kWidth, kHeight, S(308), 0, 0, 0, 0);
    tqInterf_AddButton(714, R(9), kWidth, kHeight, S(309), 0, 0, 0, 0);
    return 1;
}

int KeyGuidePage() {
    if (!tqEngine_BuildPage(S(105), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    // The five arrays are read in parallel, one entry per line of the guide; rows 2 and 6 are left
    // out as gaps between groups.
    const int kRows[8] = {1, 3, 4, 5, 7, 8, 9, 10};
    const int kLeft[8] = {460, 462, 464, 466, 468, 470, 472, 474};
    const int kLeftKeys[8] = {461, 463, 465, 467, 469, 471, 0, 0};
    const int kRight[8] = {476, 478, 480, 482, 490, 484, 486, 488};
    for (int i = 0; i < 8; i++) {
        Label(kColLabel1, kRows[i], kLeft[i]);
        // A 0 in kLeftKeys means that the key has no string number: entry 6 then shows "Y" and
        // entry 7 "H".
        RightLabel(kColValue1, kRows[i], kLeftKeys[i] ? S(kLeftKeys[i]) : (i == 6 ? "Y" : "H"));
        Label(kColLabel2, kRows[i], kRight[i]);
        // In this column the key's text is the number right after its label, such as 476 and 477,
        // so new strings must be added in pairs.
        RightLabel(kColValue2, kRows[i], S(kRight[i] + 1));
    }
    return 1;
}

int InformationPage() {
    tqEngineRecord* e = pEngine;
    if (!tqEngine_BuildPage(S(106), s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    const int kLabels[][2] = {{1, 340}, {4, 349}, {5, 342}, {6, 343}, {7, 344}};
    for (const auto& l : kLabels) Label(kColLabel1, l[0], l[1]);
    Bar(kColValue1, 1, 526, e->szVersion);
    Bar(kColValue1, 4, 526, e->szProjectName);
    // Rows 5 to 7 show triangles, RAM and video memory, in the order in which
    // tqEngine_RefreshInterfaceTexts fills aszInfoTexts.
    for (int i = 0; i < 3; i++) Bar(kColValue1, 5 + i, 526, e->aszInfoTexts[i]);
    tqInterf_AddPointerText(362, P() - 188, 1, S(1));
    return 1;
}

int DevPage() {
    // Having no developer record is not an error: returning 0 here would make tqEngine_InitInterf
    // fail.
    if (!pDev) return 1;
    if (!tqEngine_BuildPage("Dev", s_bLightingPage, 2, P(), R(1), kWidth, kHeight, kRowStep)) return 0;
    tqInterf_AddStaticText(kColLabel1, R(1), 10, 1, "System");
    tqInterf_AddValue(kColValue1, R(1), TQ_VALUE_LIST, nullptr, nullptr, 0.0f, (float)(pDev->iPanelCount - 1), 1.0f,
                      nullptr, pDev->ppPanelNames, &pDev->iPanel, 0, nullptr, nullptr);
    return 1;
}
}  // namespace

int tqEngine_HasLightingPage() { return s_bLightingPage; }

// Rewrites in place the record's buffers that the File, Global illumination and Information pages
// were given, so no widget has to be rebuilt. Call it after anything that changes the model or the
// light data.
void tqEngine_RefreshInterfaceTexts() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    tqCore_CopyText(e->aszInfoTexts[0], sizeof(e->aszInfoTexts[0]), tqWorld_GetTriangleText());
    tqCore_CopyText(e->aszInfoTexts[1], sizeof(e->aszInfoTexts[1]), tqMem_GetRamUsageText());
    tqCore_CopyText(e->aszInfoTexts[2], sizeof(e->aszInfoTexts[2]), tqOgl_GetVideoMemoryText());
    tqWorld_GetModelSource(e->szModelPath);
    tqCore_CopyText(e->szLightVramText, sizeof(e->szLightVramText), tqWorld_GetLightVramText());
    tqCore_CopyText(e->szLightRamText, sizeof(e->szLightRamText), tqWorld_GetLightRamText());
    tqCore_CopyText(e->szLightStatus, sizeof(e->szLightStatus), tqWorld_GetLightStatus());
    const tqLightProgress* p = tqWorld_GetLightProgress();
    // The order must match the labels in LightingPage: 208 progress, 209 time left, 210 total, 211
    // done, 212 speed.
    const char* apszProgress[5] = {p->szProgressText, p->szTimeLeftText, p->szTotalText, p->szDoneText,
                                   p->szSpeedText};
    for (int i = 0; i < 5; i++) {
        tqCore_CopyText(e->aszLightProgress[i], sizeof(e->aszLightProgress[i]), apszProgress[i]);
    }
}

// Runs the light computation from the menu and returns 0 if there is no world or the run fails.
// The callbacks are set first because the main loop stands still meanwhile: they draw frames, pump
// window messages and report a held Escape key.
int tqEngine_LightFromMenu(int bViewOnly) {
    tqEngineRecord* e = pEngine;
    if (!e || !pWorld) return 0;
    tqWorld_SetRedrawCallback(tqEngine_RedrawCallback);
    tqWorld_SetAbortCallback(tqEngine_AbortCallback);
    if (!tqWorld_LightWorld(pCam, bViewOnly)) {
        tqCore_LogError("tqEngine_HandleCommands", "!tqWorld_LightWorld\n");
        return 0;
    }
    tqEngine_RefreshInterfaceTexts();
    // Only a full run that finished removes both buttons and starts the fade that ends with
    // tqEngine_FrameUpdate closing the menu. A view-only or incomplete run leaves them, so that it
    // can be continued.
    if (!bViewOnly && tqWorld_IsLightComplete()) {
        tqInterf_ShowButton(S(204), 0);
        tqInterf_ShowButton(S(205), 0);
        e->fFadeDir = -1.0f;
    }
    return 1;
}

// Prepares the light data and moves the page to its next stage: button 204 appears and 206 becomes
// 205. If tqWorld_InitLight fails, buttons, flag and render mode stay as they were.
int tqEngine_InitLightFromMenu() {
    tqEngineRecord* e = pEngine;
    if (!e || !pWorld) return 0;
    pWorld->pfnRedraw = tqEngine_RedrawCallback;
    if (!tqWorld_InitLight(1, nullptr)) {
        tqCore_LogError("tqEngine_HandleCommands", "!tqWorld_InitLight\n");
        return 0;
    }
    tqInterf_ShowButton(S(204), 1);
    tqInterf_ChangeButton(S(206), S(205));
    e->bLightLoaded = 1;
    e->iRenderModeReq = 0;
    // Applied at once so that render mode 0 and its panel locks are in force on return; any other
    // pending request is taken over with it.
    tqEngine_ApplySettings();
    return 1;
}

// Adds a page with its background and tab column. It has to come before the page's own widgets,
// whose Add calls name no page. Returns 0 only when the page cannot be added.
int tqEngine_BuildPage(const char* pstrName, int bLightingTab, int x, int iPanelHeight, int iFirstRow, int iWidth,
                       int iHeight, int iRowStep) {
    if (!tqInterf_AddPage(pstrName)) return 0;
    tqInterf_AddQuad(0, 0, tqWindow_GetWidth(), iPanelHeight, 0, 1);
    int iRow = iFirstRow;
    // The tab whose label equals the page name is marked as the current one. Each tab moves iRow
    // down, so an omitted tab leaves no hole: in a stand-alone viewer 101 takes the first row.
    auto Tab = [&](int iText) {
        const char* pstrLabel = S(iText);
        tqInterf_AddButton(x, iRow, iWidth, iHeight, pstrLabel, 0, strcmp(pstrLabel, pstrName) == 0, 0, 0);
        iRow -= iRowStep;
    };
    if (!pEngine->bStandalone) Tab(100);
    Tab(101);
    if (bLightingTab) Tab(102);
    Tab(103);
    Tab(104);
    Tab(105);
    Tab(106);
    // Fixed at nine steps below the first row, which is row 10, however many tabs stand above it.
    tqInterf_AddButton(x, iFirstRow - 9 * iRowStep, iWidth, iHeight, S(107), 0, 0, 0, 0);
    return 1;
}

// Brings the two light buttons in line with a model just loaded. It does nothing without a
// lighting page or shaders, and otherwise leaves the lighting page selected.
void tqEngine_UpdateLightButtons(int bLightLoaded) {
    if (!s_bLightingPage || !pEngine || pEngine->bNoShaders) return;
    if (!tqInterf_IsPage(S(102))) tqInterf_SelectPage(S(102));
    // A load follows any earlier load, lit or not, so the run button may already carry the
    // label it is to get.
    if (bLightLoaded) {
        tqInterf_ShowButton(S(204), 1);
        if (!tqInterf_HasButton(S(205))) tqInterf_ChangeButton(S(206), S(205));
    } else {
        tqInterf_ShowButton(S(204), 0);
        if (!tqInterf_HasButton(S(206))) tqInterf_ChangeButton(S(205), S(206));
        // Needed because a finished run hides this widget under label 205; relabelling it alone
        // would not be relied on to bring it back.
        tqInterf_ShowButton(S(206), 1);
    }
}

// Builds the whole menu and stops at the first page that fails. The option texts and
// s_bLightingPage must be ready before any page is built, as the pages use both.
int tqEngine_InitInterf() {
    tqEngineRecord* e = pEngine;
    if (!e) return 0;
    if (!tqInter_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), tqWindow_GetWidth() - 60, 233, &e->iPointerX,
                      &e->iPointerY, &e->iCursorX, &e->iCursorY)) {
        tqCore_LogError(kName, "!tqInterf_Init\n");
        return 0;
    }
    e->iCursorX = e->iPointerX = tqWindow_GetCenterX();
    e->iCursorY = e->iPointerY = e->iPanelHeight / 2;
    FillOptionTexts(e);
    s_bLightingPage = e->bLightingEnabled && !e->bStandalone;
    tqCore_Log(kName, "Radiosity = %s\n", s_bLightingPage ? "Yes" : "No");
    tqCore_Log(kName, "Lauched from exe = %s\n", e->bStandalone ? "Yes" : "No");
    if (!e->bStandalone && !FilePage()) return 0;
    if (!SettingsPage()) return 0;
    if (s_bLightingPage && !LightingPage()) return 0;
    if (!LayersPage() || !GalleryPage() || !KeyGuidePage() || !InformationPage() || !DevPage()) return 0;
    // The first page shown must be one that was built, and a stand-alone viewer has no page 100.
    tqInterf_SelectPage(S(e->bStandalone ? 101 : 100));
    return 1;
}
