// Interface toolkit: the record, its pages and widgets, finding and changing buttons, shutdown.
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "interface/interf.h"
#include "render/draw_2d.h"
#include "render/texture.h"
#include "resources/archive.h"

// Builds and owns the state that tqInterf_Draw draws from: one record holding a list of pages,
// each page holding a list per kind of widget. tqInter_Init has to succeed first; then
// tqInterf_AddPage creates and selects a page, and the adding functions put widgets on whichever
// page is current. Buttons are looked up by their label on that page, while other widgets often
// share state with the caller through stored pointers. The whole tree hangs from pInterf, which
// tqInterf_Shutdown frees and sets back to null.
tqInterfRecord* pInterf = nullptr;

namespace {
// The order must match apTextures in tqInter_Init, which pairs name and record field by index:
// Cross.tga, at index 2, ends up in pBoxTex.
const char* const kImageNames[4] = {"Cursor.tga", "Check.tga", "Cross.tga", "Cross2.tga"};

// The stream is closed here whether or not the texture loads, so callers own only the returned
// texture. Null means that either the resource or the texture failed.
tqTexture* LoadRgba(const char* pstrName) {
    FILE* pStream = tqCore_GetResource(pstrName, nullptr);
    if (!pStream) return nullptr;
    tqTexture* t = tqOgl_LoadTexture(pstrName, pStream, TQ_FORMAT_RGBA, 0, 0, TQ_WRAP_CLAMP_TO_EDGE);
    fclose(pStream);
    return t;
}

// The current page, or null after logging under the adding function's name.
tqInterfPage* CurrentPage(const char* pstrName) {
    if (!pInterf || !pInterf->pCurrentPage) {
        tqCore_LogError(pstrName, "page must be selected\n");
        return nullptr;
    }
    return pInterf->pCurrentPage;
}

// Allocates a widget of iSize bytes under its label on the current page's list; null after
// logging.
void* NewWidget(const char* pstrName, const char* pstrLabel, size_t iSize, tqPointerList tqInterfPage::*pList) {
    tqInterfPage* pPage = CurrentPage(pstrName);
    if (!pPage) return nullptr;
    void* pWidget = tqMem_Alloc(iSize, pstrLabel);
    if (!pWidget) {
        tqCore_LogError(pstrName, "!malloc : %s\n", pstrLabel);
        return nullptr;
    }
    // Fields an adding function leaves out rely on this: a new button has bHidden 0 and so is
    // shown at once.
    memset(pWidget, 0, iSize);
    if (tqList_AddPointer(&(pPage->*pList), pWidget) < 0) {
        tqCore_LogError(pstrName, "!tqList_AddPointer\n");
        tqMem_Free(pWidget);
        return nullptr;
    }
    return pWidget;
}

// Takes the first button whose label matches exactly, hidden ones included. A null label matches
// nothing and ends in the same log line as an unknown one.
tqInterfButton* FindButton(const char* pstrName, const char* pstrLabel) {
    if (!pInterf || !pInterf->pCurrentPage) {
        tqCore_LogError(pstrName, "!Page must be selected\n");
        return nullptr;
    }
    for (tqPointerNode* n = pInterf->pCurrentPage->buttons.pFirst; n; n = n->pNext) {
        tqInterfButton* b = (tqInterfButton*)n->pItem;
        if (b && pstrLabel && strcmp(b->szLabel, pstrLabel) == 0) return b;
    }
    tqCore_LogError(pstrName, "!Failed to find button '%s' in page '%s'\n", pstrLabel ? pstrLabel : "",
                    pInterf->pCurrentPage->szName);
    return nullptr;
}

void FreePage(tqInterfPage* p) {
    // The textures have to go before the lists, because their pointers are reachable only through
    // the list items.
    for (tqPointerNode* n = p->textures.pFirst; n; n = n->pNext) {
        tqInterfTexture* t = (tqInterfTexture*)n->pItem;
        if (t && t->pTexture) tqOgl_FreeTexture(t->pTexture);
    }
    // Pictures shown through textures2 are not freed, since those entries hold just the address of
    // the caller's own texture pointer.
    tqPointerList* lists[] = {&p->quads, &p->staticTexts, &p->pointerTexts, &p->buttons, &p->pushButtons,
                              &p->fakeButtons, &p->containers, &p->layerLists, &p->textures, &p->textures2,
                              &p->values};
    for (tqPointerList* l : lists) tqList_Free(l, 1);
    tqMem_Free(p);
}
}  // namespace

// The four int pointers are kept, not their values: tqInterf_Draw reads the positions through them
// on each pass, so they must outlive the record. A null one counts as position 0.
int tqInter_Init(int iWidth, int iHeight, int iLayout1, int iLayout2, int* piPointerX, int* piPointerY,
                 int* piCursorX, int* piCursorY) {
    const char* const kName = "tqInter_Init";
    pInterf = (tqInterfRecord*)tqMem_Alloc(sizeof(tqInterfRecord), "pInterf");
    if (!pInterf) {
        tqCore_LogError(kName, "!malloc : pInterf\n");
        return 0;
    }
    // Zeroed texture fields let tqInterf_Shutdown tell what was loaded. If an image fails below,
    // the record stays in pInterf with the earlier textures, and tqInterf_Shutdown releases both.
    memset(pInterf, 0, sizeof(*pInterf));
    tqInterfRecord* r = pInterf;
    r->piPointerX = piPointerX;
    r->piPointerY = piPointerY;
    r->piCursorX = piCursorX;
    r->piCursorY = piCursorY;
    r->iWindowWidth = iWidth;
    r->iWindowHeight = iHeight;
    r->iLayout1 = iLayout1;
    r->iLayout2 = iLayout2;
    tqTexture** apTextures[4] = {&r->pCursorTex, &r->pCheckTex, &r->pBoxTex, &r->pBoxCrossTex};
    for (int i = 0; i < 4; i++) {
        // Testing for the resource first gives a missing image a different log line from one that
        // is present but cannot be loaded.
        if (!tqCore_HasResource(kImageNames[i])) {
            tqCore_LogError(kName, "!tqCore_GetResource :'%s'\n", kImageNames[i]);
            return 0;
        }
        *apTextures[i] = LoadRgba(kImageNames[i]);
        if (!*apTextures[i]) {
            tqCore_LogError(kName, "!tqOgl_LoadTexture : pTextures[%d]\n", i);
            return 0;
        }
    }
    return 1;
}

int tqInterf_AddPage(const char* pstrName) {
    const char* const kName = "tqInterf_AddPage";
    if (!pInterf || !pstrName) return 0;
    tqInterfPage* p = (tqInterfPage*)tqMem_Alloc(sizeof(tqInterfPage), "pPage");
    if (!p) {
        tqCore_LogError(kName, "!malloc : pPage\n");
        return 0;
    }
    memset(p, 0, sizeof(*p));
    if (tqList_AddPointer(&pInterf->pages, p) < 0) {
        tqCore_LogError(kName, "!tqList_AddPointer\n");
        tqMem_Free(p);
        return 0;
    }
    tqCore_CopyText(p->szName, sizeof(p->szName), pstrName);
    // tqInterf_SelectPage toggles, so with a page of the same name already showing, the call below
    // would hide it instead of leaving a page selected for the widgets that follow.
    pInterf->pCurrentPage = nullptr;
    return tqInterf_SelectPage(pstrName);
}

// Returns 1 whenever the name is found, even if the call hides the page: selecting "A" twice from
// nothing shows it, then leaves no current page, and both calls return 1.
int tqInterf_SelectPage(const char* pstrName) {
    if (!pInterf) return 0;
    tqInterfPage* pFound = nullptr;
    if (pstrName) {
        for (tqPointerNode* n = pInterf->pages.pFirst; n && !pFound; n = n->pNext) {
            tqInterfPage* p = (tqInterfPage*)n->pItem;
            if (p && strcmp(p->szName, pstrName) == 0) pFound = p;
        }
    }
    // A null or unknown name also deselects whatever was showing, so widget calls after a failed
    // selection are refused.
    if (!pFound) {
        pInterf->pCurrentPage = nullptr;
        return 0;
    }
    // Selecting the page shown hides it: the caller toggles a page by selecting it again.
    pInterf->pCurrentPage = pFound == pInterf->pCurrentPage ? nullptr : pFound;
    return 1;
}

int tqInterf_IsPage(const char* pstrName) {
    return pInterf && pInterf->pCurrentPage && pstrName && strcmp(pInterf->pCurrentPage->szName, pstrName) == 0;
}

// The pointer leads into the page itself and is valid only until tqInterf_Shutdown frees it.
const char* tqInterf_GetPageName() { return pInterf && pInterf->pCurrentPage ? pInterf->pCurrentPage->szName : nullptr; }

// iGrey runs from 0 to 255 and is divided by 255 when drawn, so 51 gives 0.2. Quads are drawn
// before the other widgets; a filled one at 0,0 over the window's width, drawn first, is what
// allows tqInterf_Draw to keep the panel's pixels.
int tqInterf_AddQuad(int x, int y, int w, int h, int iGrey, int bFilled) {
    auto* q = (tqInterfQuad*)NewWidget("tqInterf_AddQuad", "pQuad", sizeof(tqInterfQuad), &tqInterfPage::quads);
    if (!q) return 0;
    *q = {x, y, w, h, iGrey, bFilled};
    return 1;
}

// The label is both the text drawn and the key for the functions that find buttons. With bToggle
// set, a click flips bState inside the widget; otherwise bState stays as given here.
int tqInterf_AddButton(int x, int y, int w, int h, const char* pstrLabel, int iFont, int bState, int bToggle,
                       int iUnused) {
    auto* b = (tqInterfButton*)NewWidget("tqInterf_AddButton", "pButton", sizeof(tqInterfButton),
                                         &tqInterfPage::buttons);
    if (!b) return 0;
    b->iX = x, b->iY = y, b->iWidth = w, b->iHeight = h;
    tqCore_CopyText(b->szLabel, sizeof(b->szLabel), pstrLabel ? pstrLabel : "");
    b->iFont = iFont;
    b->bState = bState;
    b->bToggle = bToggle;
    b->iUnused = iUnused;
    return 1;
}

// The state lives in the caller's int, which a click flips and which decides the grey on each
// draw. With a null piState the button stays in its normal grey and clicks change nothing.
int tqInterf_AddPushButton(int x, int y, int w, int h, const char* pstrLabel, int iFont, int* piState, int iUnused) {
    auto* b = (tqInterfPushButton*)NewWidget("tqInterf_AddPushButton", "pPushButton", sizeof(tqInterfPushButton),
                                             &tqInterfPage::pushButtons);
    if (!b) return 0;
    b->iX = x, b->iY = y, b->iWidth = w, b->iHeight = h;
    tqCore_CopyText(b->szLabel, sizeof(b->szLabel), pstrLabel ? pstrLabel : "");
    b->iFont = iFont;
    b->piState = piState;
    b->iUnused = iUnused;
    return 1;
}

// Draws nothing and only reports its label as the hover label. It is tested after the real
// buttons, so where they overlap its label wins.
int tqInterf_AddFakeButton(int x, int y, int w, int h, const char* pstrLabel) {
    auto* b = (tqInterfFakeButton*)NewWidget("tqInterf_AddFakeButton", "pButton", sizeof(tqInterfFakeButton),
                                             &tqInterfPage::fakeButtons);
    if (!b) return 0;
    b->iX = x, b->iY = y, b->iWidth = w, b->iHeight = h;
    tqCore_CopyText(b->szLabel, sizeof(b->szLabel), pstrLabel ? pstrLabel : "");
    return 1;
}

// Only the text pointer is stored, and it is read on each draw, so the string must live as long as
// the page. Null draws the bar without text.
int tqInterf_AddContainer(int x, int y, int w, int h, const char* pszText) {
    auto* c = (tqInterfContainer*)NewWidget("tqInterf_AddContainer", "pContainer", sizeof(tqInterfContainer),
                                            &tqInterfPage::containers);
    if (!c) return 0;
    *c = {x, y, w, h, pszText};
    return 1;
}

int tqInterf_AddLayerList(int x, int y, int w, int h, int iNumItems, tqLayer** ppItems) {
    const char* const kName = "tqInterf_AddLayerList";
    // Drawing marks hover and selection in arrays inside the widget, indexed by item, so too long
    // a list is refused before anything is allocated. A negative count becomes 0 below.
    if (iNumItems > TQ_INTERF_MAX_LAYER_ITEMS) {
        tqCore_LogError(kName, "items %d > max items %d\n", iNumItems, (int)TQ_INTERF_MAX_LAYER_ITEMS);
        return 0;
    }
    auto* l = (tqInterfLayerList*)NewWidget(kName, "pLayerList", sizeof(tqInterfLayerList), &tqInterfPage::layerLists);
    if (!l) return 0;
    l->iX = x, l->iY = y, l->iWidth = w, l->iHeight = h;
    l->iNumItems = iNumItems < 0 ? 0 : iNumItems;
    l->ppLayerItems = ppItems;
    return 1;
}

// A style of 10 or more asks for a grey bar behind the text and is drawn in font iStyle - 10, so
// 12 means a bar with font 2. An indent of 1 or 2 moves the text 8 to the right.
int tqInterf_AddStaticText(int x, int y, int iStyle, int iIndent, const char* pstrText) {
    auto* t = (tqInterfStaticText*)NewWidget("tqInterf_AddStaticText", "pStaticText", sizeof(tqInterfStaticText),
                                             &tqInterfPage::staticTexts);
    if (!t) return 0;
    t->iX = x, t->iY = y, t->iStyle = iStyle, t->iIndent = iIndent;
    tqCore_CopyText(t->szText, sizeof(t->szText), pstrText ? pstrText : "");
    return 1;
}

// Unlike static text, the string is not copied: changes the caller makes to it appear on the next
// draw, and it must stay valid while the page exists.
int tqInterf_AddPointerText(int x, int y, int iFont, const char* pszText) {
    auto* t = (tqInterfPointerText*)NewWidget("tqInterf_AddPointerText", "pPointerText", sizeof(tqInterfPointerText),
                                              &tqInterfPage::pointerTexts);
    if (!t) return 0;
    *t = {x, y, iFont, pszText};
    return 1;
}

// The page owns the returned texture and frees it in FreePage, so callers must not free it. A
// width or height of 0 is replaced by the texture's own size when drawn.
tqTexture* tqInterf_AddTexture(int x, int y, int w, int h, const char* pstrResource, int bBlend) {
    const char* const kName = "tqInterf_AddTexture";
    // NewWidget checks this too, but only after the image would have been loaded for nothing.
    if (!CurrentPage(kName)) return nullptr;
    if (!pstrResource) {
        tqCore_LogError(kName, "!pstrTextureName\n");
        return nullptr;
    }
    if (!tqCore_HasResource(pstrResource)) {
        tqCore_LogError(kName, "!tqCore_GetResource : %s\n", pstrResource);
        return nullptr;
    }
    tqTexture* pTexture = LoadRgba(pstrResource);
    if (!pTexture) return nullptr;
    auto* t = (tqInterfTexture*)NewWidget(kName, "pTexture", sizeof(tqInterfTexture), &tqInterfPage::textures);
    if (!t) {
        tqOgl_FreeTexture(pTexture);
        return nullptr;
    }
    *t = {x, y, w, h, bBlend, pTexture};
    return pTexture;
}

// The address of the caller's pointer is kept and followed on each draw, so the picture can be
// swapped or set to null, which skips it, without touching the page.
int tqInterf_AddTexture2(int x, int y, tqTexture** ppTexture, int bBlend) {
    auto* t = (tqInterfTexture2*)NewWidget("tqInterf_AddTexture2", "pTexture2", sizeof(tqInterfTexture2),
                                           &tqInterfPage::textures2);
    if (!t) return 0;
    *t = {x, y, bBlend, ppTexture};
    return 1;
}

// The pointers are read and written while drawing, so they must outlive the page. For a list, fMin
// and fMax give only the count: 0 and 3 make four items, and *piIndex runs from 0 to 3. A non-zero
// *piLock stops editing.
int tqInterf_AddValue(int x, int y, int iType, int* piValue, float* pfValue, float fMin, float fMax, float fStep,
                      const float* pfScale, const char* const* ppszNames, int* piIndex, int bZeroText,
                      const int* piLock, const char* pszUnit) {
    const char* const kName = "tqInterf_AddValue";
    if (!CurrentPage(kName)) return 0;
    if (pszUnit && iType == TQ_VALUE_LIST) {
        tqCore_LogError(kName, "Unit string only valid for int and float type\n");
        return 0;
    }
    // The sign of the scale picks the format: a value of 1.5 shows as "3" with scale 2 and as
    // "3.00" with scale -2. The stored value itself is not scaled.
    if (pfScale && iType != TQ_VALUE_FLOAT) {
        tqCore_LogError(kName, "Display scale only valid for float type\n");
        return 0;
    }
    auto* v = (tqInterfValue*)NewWidget(kName, "pValue", sizeof(tqInterfValue), &tqInterfPage::values);
    if (!v) return 0;
    *v = {x, y, iType, piValue, pfValue, fMin, fMax, fStep, pfScale, ppszNames, piIndex, bZeroText, piLock, pszUnit};
    return 1;
}

// The new label replaces the old one as the search key, so later calls must use the new text.
int tqInterf_ChangeButton(const char* pstrLabel, const char* pstrNewLabel) {
    tqInterfButton* b = FindButton("tqInterf_ChangeButton", pstrLabel);
    if (!b) return 0;
    tqCore_CopyText(b->szLabel, sizeof(b->szLabel), pstrNewLabel ? pstrNewLabel : "");
    return 1;
}

// The same search as FindButton, but without logging, for callers to whom a missing button is no
// error.
int tqInterf_HasButton(const char* pstrLabel) {
    if (!pInterf || !pInterf->pCurrentPage || !pstrLabel) return 0;
    for (tqPointerNode* n = pInterf->pCurrentPage->buttons.pFirst; n; n = n->pNext) {
        tqInterfButton* b = (tqInterfButton*)n->pItem;
        if (b && strcmp(b->szLabel, pstrLabel) == 0) return 1;
    }
    return 0;
}

// A hidden button is neither drawn nor hit-tested, but stays on the page and can still be found by
// its label.
int tqInterf_ShowButton(const char* pstrLabel, int bShow) {
    tqInterfButton* b = FindButton("tqInterf_ShowButton", pstrLabel);
    if (!b) return 0;
    b->bHidden = !bShow;
    return 1;
}

// Points into the widget under the pointer at the last tqInterf_Draw that had a page, or is null
// if there was none. Compare or copy it before the next draw or shutdown.
const char* tqInterf_GetHoverLabel() { return pInterf ? pInterf->pszHoverLabel : nullptr; }

// Reading clears the flag. Drawing only ever sets it, so it stays 1 after the list closes until
// this is called, and a second call returns 0.
int tqInterf_PopListOpen() {
    if (!pInterf) return 0;
    int bOpen = pInterf->bListOpen;
    pInterf->bListOpen = 0;
    return bOpen;
}

int tqInterf_Shutdown() {
    tqInterfRecord* r = pInterf;
    if (!r) return 1;
    for (tqPointerNode* n = r->pages.pFirst; n; n = n->pNext) {
        if (n->pItem) FreePage((tqInterfPage*)n->pItem);
    }
    // FreePage has already freed the pages but not their nodes, which the loop above still needed
    // to move on. The list is therefore released with 0 where the widget lists get 1.
    tqList_Free(&r->pages, 0);
    tqTexture* apTextures[4] = {r->pCursorTex, r->pCheckTex, r->pBoxTex, r->pBoxCrossTex};
    for (tqTexture* t : apTextures) {
        if (t) tqOgl_FreeTexture(t);
    }
    tqRender_FreeSavedRegion(&r->pPanelPixels);
    tqMem_Free(r);
    pInterf = nullptr;
    return 1;
}
