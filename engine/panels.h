// Fixed 2D screens of the engine: the loading screen, whose frames the renderer draws; the
// help, statistics and message panels the frame draws in its 2D pass; and the developer page
// with its choice of four diagnostic panels.
//
// Panels are centred on the window centre and drawn in window pixels (origin bottom left):
// a black body at alpha 160/255, an opaque title strip, white texts from the string table.
#pragma once

// One refresh of the loading screen: black, the product title (string 1) and version, and
// either the given texts or, for a fraction above 0, "<string 8> <percent> %". The first call
// of a run fades the screen in over 1.4 s of timer time before it returns; later calls draw one
// frame each. Every frame is presented. Texts may be null.
void tqEngine_DrawProgress(float fFraction, const char* pstrText1, const char* pstrText2);

// The developer record, "pDev": start-up step 9 to shutdown.
struct tqDevRecord {
    int bDevPage;              // the developer page is shown
    int iPanelCount;           // 4
    int iPanel;                // the chosen panel, 0..3 ("Physics" is 2)
    char szPanelNames[4][64];  // "Renderer", "Visibility", "Physics", "Global illumination"
    const char* ppPanelNames[4];
    char szBackPage[64];       // the interface page to return to
};

extern tqDevRecord* pDev;

// Allocates and fills pDev. Returns 1; on 0 it has logged why.
int tqEngine_InitDev();
// Frees pDev (null tolerated).
void tqEngine_ShutdownDev();
// Z + Tab: shows the interface's "Dev" page (remembering the page shown) or returns to it.
void tqEngine_ToggleDevPage();

// The message texts by code: 1 "File error", 2 string 119, 5 string 114, 6 to 11 the
// strings of engine/viewer_files.h's codes, 12 "The chosen path is longer than 260 characters"
// (a refused dialog answer), any other "Undefined error 461".
const char* tqEngine_GetMessageText(int iCode);
// Each draws its panel once, inside the 2D pass.
void tqEngine_DrawHelpPanel();
void tqEngine_DrawStatsPanel();
void tqEngine_DrawMessageBox();

// Installs the frame hooks of the panels, the menu and the developer page
// (tqEngine_SetFrameHooks).
void tqEngine_InstallFrameHooks();
