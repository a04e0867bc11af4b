// The viewer's menu: the pages the toolkit (interface/interf.h) holds, laid out in rows of 17
// pixels over a panel of iPanelHeight (230) pixels along the bottom of the window, each
// widget bound to the engine field it edits. File only in the bare application; Global
// illumination only there and with lighting enabled; "Dev" is the developer page (Z + Tab).
#pragma once

// Builds the interface (start-up step 16): the toolkit, every page, then the File page (the
// Settings page in a stand-alone viewer) current. Returns 1; on 0 it has logged why.
int tqEngine_InitInterf();
// Adds a page with its black backdrop and the tab column (x, rows from iFirstRow down by
// iRowStep; Exit ten rows down); the tab named pstrName is drawn pressed. Returns 1/0.
int tqEngine_BuildPage(const char* pstrName, int bLightingTab, int x, int iPanelHeight, int iFirstRow, int iWidth,
                       int iHeight, int iRowStep);
// The live texts the pages show that their modules format when asked (triangles, memory,
// video memory, the model's path); the menu's draw calls it while the Information or File page shows.
void tqEngine_RefreshInterfaceTexts();
// Button 206: prepares the light of the loaded model afresh (tqWorld_InitLight with a new
// init); then 204 shows, 206 reads 205, the light counts as loaded and the global-illumination
// mode is asked for. Returns 1; on 0 it has logged why and nothing else changed.
int tqEngine_InitLightFromMenu();
// Buttons 204 (bViewOnly) and 205: the light computation with the engine's redraw and Escape
// callbacks; after a whole-model run that completed the light, 204 and 205 hide and the menu
// fades out. Returns 1; on 0 it has logged why.
int tqEngine_LightFromMenu(int bViewOnly);
// 1 when the Global illumination page is offered.
int tqEngine_HasLightingPage();
// The lighting buttons after a model load (the light computation's own issue wires them):
// with light loaded, 204 shown and 206 relabelled 205; without, 204 hidden and 205 shown as 206.
void tqEngine_UpdateLightButtons(int bLightLoaded);
