// Interface toolkit: one pass over the current page that draws every widget and hit-tests it
// against the pointer, edits the value under a held button, opens drop-down lists, and ends
// with the cursor or the editing help.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "interface/interf.h"
#include "model/layers.h"
#include "render/draw_2d.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "resources/string_table.h"

namespace {
const float kNormalGrey = 40.0f / 255.0f;
const float kHighlightGrey = 140.0f / 255.0f;
const int kValueWidth = 169;
const int kBarHeight = 16;

// Texts wait until the quads beneath them are drawn and go out together: one text pass
// instead of a texture switch per widget, which the driver otherwise pays for each time.
const int kMaxQueuedTexts = 256;
struct QueuedText {
    int iFont, x, y;
    float fGrey;
    char szText[160];
};

// Per-draw state handed down the widget passes.
struct DrawWork {
    int px, py;      // pointer (hit tests)
    int cx, cy;      // cursor (drop-down items)
    int bHeld, bClicked, iDelta;
    int bEditing;
    int nTexts;
    QueuedText aTexts[kMaxQueuedTexts];
};

int Inside(int x, int y, int w, int h, int px, int py) { return x < px && px < x + w && y < py && py < y + h; }

void Grey(float g) { tqRender_SetColor(g, g, g, 1.0f); }

void Fill(int x, int y, int w, int h) { tqOgl_DrawQuad((float)x, (float)y, (float)w, (float)h, 0); }

void FlushTexts(DrawWork* w) {
    if (w->nTexts == 0) return;
    tqOgl_BeginText();
    for (int i = 0; i < w->nTexts; i++) {
        const QueuedText& t = w->aTexts[i];
        tqRender_SetColor(t.fGrey, t.fGrey, t.fGrey, 1.0f);
        tqOgl_DrawText(t.iFont, (float)t.x, (float)t.y, t.szText);
    }
    tqOgl_EndText();
    w->nTexts = 0;
}

void Text(DrawWork* w, int iFont, int x, int y, const char* pstrText, float fGrey = 1.0f) {
    if (!pstrText || !pstrText[0]) return;
    if (w->nTexts == kMaxQueuedTexts) FlushTexts(w);
    QueuedText& t = w->aTexts[w->nTexts++];
    t.iFont = iFont;
    t.x = x;
    t.y = y;
    t.fGrey = fGrey;
    tqCore_CopyText(t.szText, sizeof(t.szText), pstrText);
}

template <typename T, typename F>
void Each(const tqPointerList& list, F f) {
    for (const tqPointerNode* n = list.pFirst; n; n = n->pNext) {
        if (n->pItem) f((T*)n->pItem);
    }
}

void DrawButton(tqInterfButton* b, DrawWork* w, tqInterfRecord* r) {
    int bIn = Inside(b->iX, b->iY, b->iWidth, b->iHeight, w->px, w->py);
    if (bIn) {
        r->pszHoverLabel = b->szLabel;
        if (w->bClicked && b->bToggle) b->bState = !b->bState;
    }
    // The exit tab warns in red under the pointer.
    if (bIn && strcmp(b->szLabel, tqStrings_Get(107)) == 0) {
        tqRender_SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    } else {
        Grey(b->bState || bIn ? kHighlightGrey : kNormalGrey);
    }
    Fill(b->iX, b->iY, b->iWidth, b->iHeight);
    Text(w, b->iFont, b->iX + 8, b->iY - 2, b->szLabel);
}

void DrawPushButton(tqInterfPushButton* b, DrawWork* w, tqInterfRecord* r) {
    int bIn = Inside(b->iX, b->iY, b->iWidth, b->iHeight, w->px, w->py);
    if (bIn) {
        r->pszHoverLabel = b->szLabel;
        if (w->bClicked && b->piState) *b->piState = !*b->piState;
    }
    Grey(b->piState && *b->piState ? kHighlightGrey : kNormalGrey);
    Fill(b->iX, b->iY, b->iWidth, b->iHeight);
    Text(w, b->iFont, b->iX + 8, b->iY - 2, b->szLabel);
}

void DrawLayerList(tqInterfLayerList* l, DrawWork* w, tqInterfRecord* r) {
    memset(l->aiHover, 0, sizeof(l->aiHover));
    for (int i = 0; i < l->iNumItems; i++) {
        tqLayer* pLayer = l->ppLayerItems ? l->ppLayerItems[i] : nullptr;
        if (!pLayer) continue;
        int iNameWidth = tqOgl_GetTextWidth(0, pLayer->szName);
        if (iNameWidth < 2) continue;
        int t = l->iY + l->iHeight - 14 * i;
        int bHit = l->iX < w->px && w->px < l->iX + iNameWidth + 34 && t - 20 < w->py && w->py < t - 6;
        if (bHit) {
            if (w->bClicked) {
                pLayer->bVisible = !pLayer->bVisible;
                memset(l->aiSelected, 0, sizeof(l->aiSelected));
                l->aiSelected[i] = 1;
            }
            l->aiHover[i] = 1;
        }
        Text(w, 0, l->iX + 24, t - 18, pLayer->szName, bHit ? 1.0f : 0.66f);
        Grey(bHit ? 1.0f : 0.66f);
        tqOgl_DrawTexturedQuad((float)(l->iX + 4), (float)(t - 16), 0, 0,
                               pLayer->bVisible ? r->pBoxCrossTex : r->pBoxTex, 1);
    }
}

void ValueText(const tqInterfValue* v, char* pstrOut, size_t iSize) {
    int iLock = v->piLock ? *v->piLock : 0;
    const char* pstrUnit = v->pszUnit ? v->pszUnit : "";
    if (iLock > 1) {
        snprintf(pstrOut, iSize, "%s", tqStrings_Get(185 + iLock));
    } else if (v->iType == TQ_VALUE_INT) {
        int iValue = v->piValue ? *v->piValue : 0;
        if (v->bZeroText && iValue == 0) snprintf(pstrOut, iSize, "%s%s", tqStrings_Get(170), pstrUnit);
        else snprintf(pstrOut, iSize, "%d%s", iValue, pstrUnit);
    } else if (v->iType == TQ_VALUE_FLOAT) {
        float f = v->pfValue ? *v->pfValue : 0.0f;
        if (v->bZeroText && f > -0.02f && f < 0.02f) {
            snprintf(pstrOut, iSize, "%s%s", tqStrings_Get(170), pstrUnit);
        } else if (v->pfScale && *v->pfScale < 0.0f) {
            snprintf(pstrOut, iSize, "%.2f%s", f * -*v->pfScale, pstrUnit);
        } else {
            snprintf(pstrOut, iSize, "%.0f%s", v->pfScale ? f * *v->pfScale : f, pstrUnit);
        }
    } else {
        int i = v->piIndex ? *v->piIndex : 0;
        int n = (int)v->fMax - (int)v->fMin + 1;
        snprintf(pstrOut, iSize, "%s", v->ppszNames && i >= 0 && i < n && v->ppszNames[i] ? v->ppszNames[i] : "");
    }
}

// Types 0 and 1 under a held button: the sideways motion moves the value, clamped with a mark.
void EditNumber(tqInterfValue* v, DrawWork* w) {
    Text(w, 0, v->iX, v->iY - 2, "<");
    Text(w, 0, v->iX + 60, v->iY - 2, ">");
    float fValue;
    if (v->iType == TQ_VALUE_INT) {
        if (!v->piValue) return;
        *v->piValue += w->iDelta;
        fValue = (float)*v->piValue;
    } else {
        if (!v->pfValue) return;
        *v->pfValue += (float)w->iDelta * v->fStep;
        fValue = *v->pfValue;
    }
    float fMax = v->iType == TQ_VALUE_INT ? std::trunc(v->fMax) : v->fMax;
    if (fValue >= fMax) {
        if (v->iType == TQ_VALUE_INT) *v->piValue = (int)fMax;
        else *v->pfValue = fMax;
        Text(w, 0, v->iX + 64, v->iY - 2, "|");
    } else if (fValue <= v->fMin) {
        if (v->iType == TQ_VALUE_INT) *v->piValue = (int)v->fMin;
        else *v->pfValue = v->fMin;
        Text(w, 0, v->iX - 1, v->iY - 2, "|");
    }
    w->bEditing = 1;
}

// Type 2 under a held button: the items beside the widget, upwards near the window's bottom.
void OpenList(tqInterfValue* v, DrawWork* w, tqInterfRecord* r) {
    // The list lies over the widgets beside it, their texts included.
    FlushTexts(w);
    int n = (int)v->fMax - (int)v->fMin + 1;
    int iCurrent = v->piIndex ? *v->piIndex : -1;
    for (int i = 0; i < n; i++) {
        int x = v->iX + 170;
        int y = v->iY < 100 ? v->iY - 7 + 15 * i : v->iY + 22 + 15 * (i - n);
        tqRender_SetColor(0.0f, 0.0f, 0.0f, 1.0f);
        tqOgl_DrawQuad((float)(x - 1), (float)y, 169.0f, 16.0f, 1);
        int bIn = x < w->cx && w->cx < x + 169 && y < w->cy && w->cy < y + 16;
        Grey(bIn ? kHighlightGrey : kNormalGrey);
        Fill(x, y, 168, 16);
        Grey(1.0f);
        if (i == iCurrent) tqOgl_DrawTexturedQuad((float)(x + 1), (float)y, 0, 0, r->pCheckTex, 1);
        if (v->ppszNames && v->ppszNames[i]) {
            tqOgl_BeginText();
            tqOgl_DrawText(0, (float)(x + 20), (float)(y - 2), v->ppszNames[i]);
            tqOgl_EndText();
        }
        if (bIn) {
            r->piListTarget = v->piIndex;
            r->iListChoice = i;
        }
    }
    r->bListOpen = 1;
}

void DrawValue(tqInterfValue* v, DrawWork* w, tqInterfRecord* r) {
    int bEditable = !v->piLock || *v->piLock == 0;
    int bHover = bEditable && Inside(v->iX, v->iY, kValueWidth, kBarHeight, w->px, w->py);
    Grey(bHover ? kHighlightGrey : kNormalGrey);
    Fill(v->iX, v->iY, kValueWidth, kBarHeight);
    char szText[160];
    ValueText(v, szText, sizeof(szText));
    Grey(1.0f);
    if (bHover && w->bHeld) {
        if (v->iType == TQ_VALUE_LIST) {
            OpenList(v, w, r);
        } else {
            EditNumber(v, w);
            ValueText(v, szText, sizeof(szText));
        }
    }
    Text(w, 0, v->iX + 8, v->iY - 2, szText);
}

void DrawCursorOrHelp(DrawWork* w, const tqInterfRecord* r, int bHelp) {
    FlushTexts(w);
    if (!w->bEditing) {
        tqRender_SetColor(0.0f, 0.0f, 0.0f, 1.0f);
        tqOgl_DrawTexturedQuad((float)(w->cx + 2), (float)(w->cy - 32), 32.0f, 32.0f, r->pCursorTex, 1);
        Grey(1.0f);
        tqOgl_DrawTexturedQuad((float)w->cx, (float)(w->cy - 32), 32.0f, 32.0f, r->pCursorTex, 1);
        return;
    }
    if (!bHelp) return;
    int px = w->px, py = w->py;
    tqRender_SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    Fill(px + 27, py - 54, 239, 68);
    Grey(kNormalGrey);
    Fill(px + 28, py - 53, 237, 66);
    Grey(1.0f);
    Text(w, 0, px + 32, py - 7, tqStrings_Get(433));
    Text(w, 0, px + 32, py - 22, tqStrings_Get(430));
    Text(w, 0, px + 32, py - 37, tqStrings_Get(431));
    Text(w, 0, px + 32, py - 52, tqStrings_Get(432));
    FlushTexts(w);
}
}  // namespace

void tqInterf_Draw(int bHeld, int bClicked, int iDelta, int iDeltaY, int bHelp, int iOffset) {
    (void)iDeltaY;
    tqInterfRecord* r = pInterf;
    if (!r || !r->pCurrentPage) return;
    tqInterfPage* p = r->pCurrentPage;
    static DrawWork s_work;  // large; one draw at a time on the main thread
    DrawWork& w = s_work;
    memset(&w, 0, offsetof(DrawWork, aTexts));
    w.px = r->piPointerX ? *r->piPointerX : 0;
    w.py = r->piPointerY ? *r->piPointerY : 0;
    w.cx = r->piCursorX ? *r->piCursorX : 0;
    w.cy = r->piCursorY ? *r->piCursorY : 0;
    w.bHeld = bHeld;
    w.bClicked = bClicked;
    w.iDelta = iDelta;
    r->pszHoverLabel = nullptr;
    tqRender_PushOffset(0.0f, (float)-iOffset);

    Each<tqInterfQuad>(p->quads, [](tqInterfQuad* q) {
        Grey((float)q->iGrey / 255.0f);
        tqOgl_DrawQuad((float)q->iX, (float)q->iY, (float)q->iWidth, (float)q->iHeight, !q->bFilled);
    });
    Grey(1.0f);
    Each<tqInterfTexture>(p->textures, [](tqInterfTexture* t) {
        tqOgl_DrawTexturedQuad((float)t->iX, (float)t->iY, (float)t->iWidth, (float)t->iHeight, t->pTexture, t->bBlend);
    });
    Each<tqInterfTexture2>(p->textures2, [](tqInterfTexture2* t) {
        if (t->ppTexture && *t->ppTexture) {
            tqOgl_DrawTexturedQuad((float)t->iX, (float)t->iY, 0, 0, *t->ppTexture, t->bBlend);
        }
    });
    Each<tqInterfButton>(p->buttons, [&](tqInterfButton* b) {
        if (!b->bHidden) DrawButton(b, &w, r);
    });
    Each<tqInterfPushButton>(p->pushButtons, [&](tqInterfPushButton* b) { DrawPushButton(b, &w, r); });
    Each<tqInterfFakeButton>(p->fakeButtons, [&](tqInterfFakeButton* b) {
        if (Inside(b->iX, b->iY, b->iWidth, b->iHeight, w.px, w.py)) r->pszHoverLabel = b->szLabel;
    });
    Each<tqInterfContainer>(p->containers, [&](tqInterfContainer* c) {
        Grey(kNormalGrey);
        Fill(c->iX, c->iY, c->iWidth, kBarHeight);
        if (c->pszText) Text(&w, 0, c->iX + 4, c->iY - 2, c->pszText);
    });
    Each<tqInterfLayerList>(p->layerLists, [&](tqInterfLayerList* l) { DrawLayerList(l, &w, r); });
    Each<tqInterfStaticText>(p->staticTexts, [&](tqInterfStaticText* t) {
        int iFont = t->iStyle;
        if (t->iStyle >= 10) {
            Grey(kNormalGrey);
            Fill(t->iX, t->iY, kValueWidth, kBarHeight);
            iFont = t->iStyle - 10;
        }
        Text(&w, iFont, t->iX + (t->iIndent == 1 || t->iIndent == 2 ? 8 : 0), t->iY - 2, t->szText);
    });
    Each<tqInterfPointerText>(p->pointerTexts, [&](tqInterfPointerText* t) { Text(&w, t->iFont, t->iX, t->iY, t->pszText); });
    Each<tqInterfValue>(p->values, [&](tqInterfValue* v) { DrawValue(v, &w, r); });

    Grey(1.0f);
    // The choice is taken as soon as the cursor passes over an item while the button is held.
    if (r->bListOpen && r->piListTarget) {
        *r->piListTarget = r->iListChoice;
        r->piListTarget = nullptr;
    }
    r->bEditing = w.bEditing;
    DrawCursorOrHelp(&w, r, bHelp);
    tqRender_PopOffset();
}
