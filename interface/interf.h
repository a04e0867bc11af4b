// Interface toolkit: named pages of flat immediate-mode widgets drawn over the 3D view in
// window pixels (origin bottom left, y up), one current page at a time; one call a frame
// draws the current page and hit-tests it against the pointer in the same pass.
//
// Widgets do not call back: a click toggles state the widget holds or points to, and the
// command handler reads it afterwards (tqInterf_GetHoverLabel). Value widgets edit ints,
// floats and list indices in place while the left button is held and the mouse moves sideways.
// One record, "pInterf", from tqInter_Init to tqInterf_Shutdown; every block comes from the
// memory manager under its widget's label. Buttons are found by their label texts, so two
// buttons with one text on a page cannot be told apart.
// Limits: main thread; draw inside the 2D pass (tqOgl_Begin2D); at most 20 items per layer list.
#pragma once

#include "core/containers.h"

struct tqTexture;
struct tqLayer;
struct tqSavedRegion;

struct tqInterfQuad {
    int iX, iY, iWidth, iHeight;
    int iGrey;      // 0..255
    int bFilled;
};

struct tqInterfButton {
    int iX, iY, iWidth, iHeight;
    char szLabel[64];
    int iFont;      // 0..2
    int bState;     // drawn pressed
    int bToggle;    // a click toggles bState
    int bHidden;
    int iUnused;
};

struct tqInterfPushButton {
    int iX, iY, iWidth, iHeight;
    char szLabel[64];
    int iFont;
    int* piState;   // the bound on/off variable
    int iUnused;
};

struct tqInterfFakeButton {
    int iX, iY, iWidth, iHeight;
    char szLabel[64];
};

struct tqInterfContainer {
    int iX, iY, iWidth, iHeight;
    const char* pszText;   // live text, may be null
};

enum { TQ_INTERF_MAX_LAYER_ITEMS = 20 };

struct tqInterfLayerList {
    int iX, iY, iWidth, iHeight;
    int iNumItems;
    int aiSelected[TQ_INTERF_MAX_LAYER_ITEMS];
    int aiHover[TQ_INTERF_MAX_LAYER_ITEMS];
    tqLayer** ppLayerItems;   // iNumItems slots (a null slot is an empty row); the layers' own
};

struct tqInterfStaticText {
    int iX, iY;
    int iStyle;    // font index, plus 10 for a 169 x 16 background bar
    int iIndent;   // 1 or 2: 8 pixels, else 0
    char szText[128];
};

struct tqInterfPointerText {
    int iX, iY;
    int iFont;
    const char* pszText;   // live text
};

struct tqInterfTexture {
    int iX, iY, iWidth, iHeight;
    int bBlend;
    tqTexture* pTexture;   // owned by the widget
};

struct tqInterfTexture2 {
    int iX, iY;
    int bBlend;
    tqTexture** ppTexture;   // the picture can be replaced at any time; drawn at its own size
};

enum { TQ_VALUE_INT = 0, TQ_VALUE_FLOAT = 1, TQ_VALUE_LIST = 2 };

struct tqInterfValue {
    int iX, iY;
    int iType;
    int* piValue;            // TQ_VALUE_INT
    float* pfValue;          // TQ_VALUE_FLOAT
    float fMin, fMax, fStep;
    const float* pfScale;    // display scale, floats only: < 0 two decimals of value x |s|
    const char* const* ppszNames;   // list item texts
    int* piIndex;            // TQ_VALUE_LIST
    int bZeroText;           // string 170 instead of a value within +-0.02 of 0
    const int* piLock;       // null or 0 editable; 1 shown only; 2..4 the text of string 185 + lock
    const char* pszUnit;     // appended to ints and floats, may be null
};

struct tqInterfPage {
    char szName[64];
    tqPointerList quads, staticTexts, pointerTexts, buttons, pushButtons, fakeButtons, containers,
        layerLists, textures, textures2, values;
};

struct tqInterfRecord {
    int *piPointerX, *piPointerY;   // hit tests; held where the left button went down
    int *piCursorX, *piCursorY;     // follows the mouse
    int bListOpen;                  // a drop-down list showed in the last draw
    int* piListTarget;              // the open list's index while an item is under the cursor
    int iListChoice;
    tqInterfPage* pCurrentPage;
    tqPointerList pages;
    const char* pszHoverLabel;      // button, push button or fake button under the pointer
    tqTexture *pCursorTex, *pCheckTex, *pBoxTex, *pBoxCrossTex;
    int iWindowWidth, iWindowHeight, iLayout1, iLayout2;
    int bEditing;                   // the last draw changed a number
    tqSavedRegion* pPanelPixels;    // the open panel as last saved, put back while it stays (nearly) so
};

extern tqInterfRecord* pInterf;

// Allocates the record, keeps the four position addresses, loads "Cursor.tga", "Check.tga",
// "Cross.tga", "Cross2.tga" as RGBA textures. The two layout integers are stored only.
// Returns 1; on 0 it has logged why (the record stays for tqInterf_Shutdown).
int tqInter_Init(int iWidth, int iHeight, int iLayout1, int iLayout2, int* piPointerX, int* piPointerY,
                 int* piCursorX, int* piCursorY);
// Adds a page and makes it current. Returns 1; on 0 it has logged why.
int tqInterf_AddPage(const char* pstrName);
// Selects by exact name; selecting the current page leaves none current (result 1); an
// unknown or null name leaves none current and returns 0.
int tqInterf_SelectPage(const char* pstrName);
int tqInterf_IsPage(const char* pstrName);
const char* tqInterf_GetPageName();   // null when none is current

// Widgets join the current page; each returns 1 (the texture for AddTexture), 0 or null after
// logging why ("page must be selected" without a current page). Texts are copied, pointers kept.
int tqInterf_AddQuad(int x, int y, int w, int h, int iGrey, int bFilled);
int tqInterf_AddButton(int x, int y, int w, int h, const char* pstrLabel, int iFont, int bState, int bToggle,
                       int iUnused);
int tqInterf_AddPushButton(int x, int y, int w, int h, const char* pstrLabel, int iFont, int* piState, int iUnused);
int tqInterf_AddFakeButton(int x, int y, int w, int h, const char* pstrLabel);
int tqInterf_AddContainer(int x, int y, int w, int h, const char* pszText);
// Refuses more than 20 items ("items %d > max items %d").
int tqInterf_AddLayerList(int x, int y, int w, int h, int iNumItems, tqLayer** ppItems);
int tqInterf_AddStaticText(int x, int y, int iStyle, int iIndent, const char* pstrText);
int tqInterf_AddPointerText(int x, int y, int iFont, const char* pszText);
// Loads the named resource as an RGBA texture the widget owns; null and no widget on failure.
tqTexture* tqInterf_AddTexture(int x, int y, int w, int h, const char* pstrResource, int bBlend);
int tqInterf_AddTexture2(int x, int y, tqTexture** ppTexture, int bBlend);
// A unit with a list, or a scale with anything but a float, is refused (logged).
int tqInterf_AddValue(int x, int y, int iType, int* piValue, float* pfValue, float fMin, float fMax, float fStep,
                      const float* pfScale, const char* const* ppszNames, int* piIndex, int bZeroText,
                      const int* piLock, const char* pszUnit);

// On the current page, the first button labelled pstrLabel gets a new label / is shown or
// hidden. Return 1; on 0 they have logged why.
int tqInterf_ChangeButton(const char* pstrLabel, const char* pstrNewLabel);
int tqInterf_ShowButton(const char* pstrLabel, int bShow);
// 1 when the current page has a button labelled pstrLabel; logs nothing either way, for callers
// that relabel a button whose label they do not track.
int tqInterf_HasButton(const char* pstrLabel);

// Draws the current page shifted down by iOffset pixels and hit-tests it: bHeld the left button
// is down, bClicked it went down this frame, iDelta the sideways motion in mickeys (iDeltaY is
// ignored), bHelp the pop-up help while a number is edited. Nothing without a current page.
// A page whose first quad is an opaque backdrop from the window's bottom left over its width,
// shown unshifted, is put back from saved pixels while it draws what they show, and drawn anew
// only where it differs while it differs from them in a few widgets' colours or texts (the
// cursor and the help are drawn anew each time).
void tqInterf_Draw(int bHeld, int bClicked, int iDelta, int iDeltaY, int bHelp, int iOffset);
const char* tqInterf_GetHoverLabel();
// bListOpen of the last draw, cleared by the call.
int tqInterf_PopListOpen();
// Releases every page and widget, the images and the record. Returns 1.
int tqInterf_Shutdown();
