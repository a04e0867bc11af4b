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

// The page's drawing is recorded first and drawn afterwards as few draws as it can: fills in
// batches, texts together (one text pass instead of a texture switch per widget). A software
// driver pays more for each small draw than for its pixels, and more for the panel's pixels
// than the view behind it costs; so while the panel lies open and opaque over the window's
// bottom and draws exactly what it drew the frame before, its saved pixels are put back
// instead. The cursor and the editing help are drawn over it every frame. A panel that differs
// from its saved pixels only in a few widgets' colours or texts (the pointer moving from one
// value to the next) is put back and redrawn only where it differs.
const int kMaxTexts = 512;
const int kMaxCommands = 1024;
struct QueuedText {
    int iFont, x, y;
    float fGrey;
    char szText[160];
};

enum { CMD_FILL, CMD_OUTLINE, CMD_TEXTURE, CMD_TEXTS };

struct Command {
    int iKind;
    int x, y, w, h;            // CMD_TEXTS: the first text and the count in x and w
    float r, g, b;
    const tqTexture* pTexture;
    int bBlend;
};

struct Recording {
    int nCommands, nTexts;
    Command aCommands[kMaxCommands];
    QueuedText aTexts[kMaxTexts];
};

// Per-draw state handed down the widget passes.
struct DrawWork {
    int px, py;      // pointer (hit tests)
    int cx, cy;      // cursor (drop-down items)
    int bHeld, bClicked, iDelta;
    int bEditing;
    float afColor[3];   // the colour of what is recorded next
    int bKeep;          // what is recorded may be kept as pixels
    int iFirstQueued;   // the first text not yet in a CMD_TEXTS
    Recording rec;
};

// Window pixels x0 <= x < x1, y0 <= y < y1.
struct Box {
    int x0, y0, x1, y1;
};

// A changed panel is redrawn in at most this many boxes covering at most half of it; past
// that, drawing it whole costs less than putting it back and drawing over it.
const int kMaxChangedBoxes = 8;
// The text layer draws a line on one quad of its bitmap's 512 columns at most.
const int kTextReach = 512;

int Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// With a pixel more each side: an outline's lines may light the pixels just past its corners.
Box CommandBox(const Command& c) { return Box{c.x - 1, c.y - 1, c.x + c.w + 1, c.y + c.h + 1}; }

// A text's quad reaches 16 rows below and above its line at most (as KeptRegion assumes).
Box TextBox(const QueuedText& t) { return Box{t.x, t.y - 16, t.x + kTextReach, t.y + 32}; }

int Inside(int x, int y, int w, int h, int px, int py) { return x < px && px < x + w && y < py && py < y + h; }

void Color(DrawWork* w, float r, float g, float b) {
    w->afColor[0] = r;
    w->afColor[1] = g;
    w->afColor[2] = b;
}

void Grey(DrawWork* w, float g) { Color(w, g, g, g); }

void DrawTexts(const Recording& rec, int iFirst, int n, const Box* pBox) {
    tqOgl_BeginText();
    for (int i = iFirst; i < iFirst + n; i++) {
        const QueuedText& t = rec.aTexts[i];
        if (pBox && !Overlap(TextBox(t), *pBox)) continue;
        tqRender_SetColor(t.fGrey, t.fGrey, t.fGrey, 1.0f);
        tqOgl_DrawText(t.iFont, (float)t.x, (float)t.y, t.szText);
    }
    tqOgl_EndText();
}

// Draws the recording in its order; consecutive fills go out as one batch. With a box, only
// what reaches into it: the caller clips to the box, where this draws all that a whole replay
// draws there, in the same order.
void Replay(const Recording& rec, const Box* pBox = nullptr) {
    tqRect2D aBatch[64];
    int nBatch = 0;
    for (int i = 0; i < rec.nCommands; i++) {
        const Command& c = rec.aCommands[i];
        if (pBox && c.iKind != CMD_TEXTS && !Overlap(CommandBox(c), *pBox)) continue;
        if (c.iKind == CMD_FILL) {
            if (nBatch == 64) {
                tqRender_FillRects(aBatch, nBatch);
                nBatch = 0;
            }
            aBatch[nBatch++] = {(float)c.x, (float)c.y, (float)c.w, (float)c.h, c.r, c.g, c.b, 1.0f};
            continue;
        }
        tqRender_FillRects(aBatch, nBatch);
        nBatch = 0;
        tqRender_SetColor(c.r, c.g, c.b, 1.0f);
        if (c.iKind == CMD_OUTLINE) {
            tqOgl_DrawQuad((float)c.x, (float)c.y, (float)c.w, (float)c.h, 1);
        } else if (c.iKind == CMD_TEXTURE) {
            tqOgl_DrawTexturedQuad((float)c.x, (float)c.y, (float)c.w, (float)c.h, c.pTexture, c.bBlend);
        } else {
            DrawTexts(rec, c.x, c.w, pBox);
        }
    }
    tqRender_FillRects(aBatch, nBatch);
}

int SameRecording(const Recording& a, const Recording& b) {
    if (a.nCommands != b.nCommands || a.nTexts != b.nTexts) return 0;
    for (int i = 0; i < a.nCommands; i++) {
        const Command &p = a.aCommands[i], &q = b.aCommands[i];
        if (p.iKind != q.iKind || p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h || p.r != q.r || p.g != q.g ||
            p.b != q.b || p.pTexture != q.pTexture || p.bBlend != q.bBlend) {
            return 0;
        }
    }
    for (int i = 0; i < a.nTexts; i++) {
        const QueuedText &p = a.aTexts[i], &q = b.aTexts[i];
        if (p.iFont != q.iFont || p.x != q.x || p.y != q.y || p.fGrey != q.fGrey || strcmp(p.szText, q.szText) != 0) {
            return 0;
        }
    }
    return 1;
}

// Adds b, clipped to the region, to the boxes, merged with those it overlaps. 0 when the
// boxes are full.
int AddBox(Box b, const Box& region, Box* pBoxes, int* pnBoxes) {
    b.x0 = b.x0 > region.x0 ? b.x0 : region.x0;
    b.y0 = b.y0 > region.y0 ? b.y0 : region.y0;
    b.x1 = b.x1 < region.x1 ? b.x1 : region.x1;
    b.y1 = b.y1 < region.y1 ? b.y1 : region.y1;
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return 1;
    for (int i = 0; i < *pnBoxes;) {
        const Box& o = pBoxes[i];
        if (!Overlap(o, b)) {
            i++;
            continue;
        }
        b = Box{o.x0 < b.x0 ? o.x0 : b.x0, o.y0 < b.y0 ? o.y0 : b.y0, o.x1 > b.x1 ? o.x1 : b.x1,
                o.y1 > b.y1 ? o.y1 : b.y1};
        pBoxes[i] = pBoxes[--*pnBoxes];
        i = 0;   // the grown box may now overlap one passed before
    }
    if (*pnBoxes == kMaxChangedBoxes) return 0;
    pBoxes[(*pnBoxes)++] = b;
    return 1;
}

// The boxes of the region where a draws other pixels than b, for a recording a that has b's
// commands and texts in b's places and differs only in colours, pictures or texts. 0 when it
// differs in more (another page, a widget more or less, an open list) or in too much.
int ChangedBoxes(const Recording& a, const Recording& b, const Box& region, Box* pBoxes, int* pnBoxes) {
    *pnBoxes = 0;
    if (a.nCommands != b.nCommands || a.nTexts != b.nTexts) return 0;
    for (int i = 0; i < a.nCommands; i++) {
        const Command &p = a.aCommands[i], &q = b.aCommands[i];
        if (p.iKind != q.iKind || p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h) return 0;
        if (p.r == q.r && p.g == q.g && p.b == q.b && p.pTexture == q.pTexture && p.bBlend == q.bBlend) continue;
        if (!AddBox(CommandBox(p), region, pBoxes, pnBoxes)) return 0;
    }
    for (int i = 0; i < a.nTexts; i++) {
        const QueuedText &p = a.aTexts[i], &q = b.aTexts[i];
        if (p.x != q.x || p.y != q.y) return 0;
        if (p.iFont == q.iFont && p.fGrey == q.fGrey && strcmp(p.szText, q.szText) == 0) continue;
        if (!AddBox(TextBox(p), region, pBoxes, pnBoxes)) return 0;
    }
    long long iArea = 0;
    for (int i = 0; i < *pnBoxes; i++) {
        iArea += (long long)(pBoxes[i].x1 - pBoxes[i].x0) * (pBoxes[i].y1 - pBoxes[i].y0);
    }
    return 2 * iArea <= (long long)(region.x1 - region.x0) * (region.y1 - region.y0);
}

void CopyRecording(Recording* pTo, const Recording& from) {
    pTo->nCommands = from.nCommands;
    pTo->nTexts = from.nTexts;
    memcpy(pTo->aCommands, from.aCommands, sizeof(Command) * (size_t)from.nCommands);
    memcpy(pTo->aTexts, from.aTexts, sizeof(QueuedText) * (size_t)from.nTexts);
}

// A full recording is drawn at once, its queued texts with it, and recording starts afresh;
// such a page is not kept. The last command slot stays free for those texts.
void MakeRoom(DrawWork* w, int bText) {
    Recording& rec = w->rec;
    if (rec.nCommands < kMaxCommands - 1 && (!bText || rec.nTexts < kMaxTexts)) return;
    int nQueued = rec.nTexts - w->iFirstQueued;
    if (nQueued > 0) {
        rec.aCommands[rec.nCommands++] = Command{CMD_TEXTS, w->iFirstQueued, 0, nQueued, 0, 1.0f, 1.0f, 1.0f, nullptr, 0};
    }
    Replay(rec);
    w->rec.nCommands = w->rec.nTexts = 0;
    w->iFirstQueued = 0;
    w->bKeep = 0;
}

Command* Record(DrawWork* w, int iKind, int x, int y, int iWidth, int iHeight) {
    MakeRoom(w, 0);
    Command* c = &w->rec.aCommands[w->rec.nCommands++];
    *c = Command{iKind, x, y, iWidth, iHeight, w->afColor[0], w->afColor[1], w->afColor[2], nullptr, 0};
    return c;
}

void Fill(DrawWork* w, int x, int y, int iWidth, int iHeight) { Record(w, CMD_FILL, x, y, iWidth, iHeight); }

void Outline(DrawWork* w, int x, int y, int iWidth, int iHeight) { Record(w, CMD_OUTLINE, x, y, iWidth, iHeight); }

void TexturedQuad(DrawWork* w, int x, int y, int iWidth, int iHeight, const tqTexture* pTexture, int bBlend) {
    if (!pTexture) return;
    Command* c = Record(w, CMD_TEXTURE, x, y, iWidth ? iWidth : pTexture->iTextureWidth,
                        iHeight ? iHeight : pTexture->iTextureHeight);
    c->pTexture = pTexture;
    c->bBlend = bBlend;
}

// The texts queued since the last flush go out here, above everything recorded before them.
void FlushTexts(DrawWork* w) {
    int n = w->rec.nTexts - w->iFirstQueued;
    if (n == 0) return;
    Command* c = Record(w, CMD_TEXTS, w->iFirstQueued, 0, n, 0);
    c->r = c->g = c->b = 1.0f;
    w->iFirstQueued = w->rec.nTexts;
}

void Text(DrawWork* w, int iFont, int x, int y, const char* pstrText, float fGrey = 1.0f) {
    if (!pstrText || !pstrText[0]) return;
    MakeRoom(w, 1);
    QueuedText& t = w->rec.aTexts[w->rec.nTexts++];
    t.iFont = iFont;
    t.x = x;
    t.y = y;
    t.fGrey = fGrey;
    tqCore_CopyText(t.szText, sizeof(t.szText), pstrText);
}

// The region the recording may be kept for: the first fill, opaque from the window's bottom
// left over its width, with everything else inside it (a text reaches 16 rows above and below
// its line at most). 0 when the page is shifted or anything lies outside.
int KeptRegion(const DrawWork* w, const tqInterfRecord* r, int iOffset, int* piWidth, int* piHeight) {
    const Recording& rec = w->rec;
    if (!w->bKeep || iOffset != 0 || rec.nCommands == 0) return 0;
    const Command& b = rec.aCommands[0];
    if (b.iKind != CMD_FILL || b.x != 0 || b.y != 0 || b.w != r->iWindowWidth || b.h <= 0 || b.h > r->iWindowHeight) {
        return 0;
    }
    for (int i = 1; i < rec.nCommands; i++) {
        const Command& c = rec.aCommands[i];
        if (c.iKind == CMD_TEXTS) continue;
        if (c.x < 0 || c.y < 0 || c.x + c.w >= b.w || c.y + c.h >= b.h) return 0;
    }
    for (int i = 0; i < rec.nTexts; i++) {
        if (rec.aTexts[i].y < 16 || rec.aTexts[i].y + 32 > b.h) return 0;
    }
    *piWidth = b.w;
    *piHeight = b.h;
    return 1;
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
        Color(w, 1.0f, 0.0f, 0.0f);
    } else {
        Grey(w, b->bState || bIn ? kHighlightGrey : kNormalGrey);
    }
    Fill(w, b->iX, b->iY, b->iWidth, b->iHeight);
    Text(w, b->iFont, b->iX + 8, b->iY - 2, b->szLabel);
}

void DrawPushButton(tqInterfPushButton* b, DrawWork* w, tqInterfRecord* r) {
    int bIn = Inside(b->iX, b->iY, b->iWidth, b->iHeight, w->px, w->py);
    if (bIn) {
        r->pszHoverLabel = b->szLabel;
        if (w->bClicked && b->piState) *b->piState = !*b->piState;
    }
    Grey(w, b->piState && *b->piState ? kHighlightGrey : kNormalGrey);
    Fill(w, b->iX, b->iY, b->iWidth, b->iHeight);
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
        Grey(w, bHit ? 1.0f : 0.66f);
        TexturedQuad(w, l->iX + 4, t - 16, 0, 0, pLayer->bVisible ? r->pBoxCrossTex : r->pBoxTex, 1);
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
        Grey(w, 0.0f);
        Outline(w, x - 1, y, 169, 16);
        int bIn = x < w->cx && w->cx < x + 169 && y < w->cy && w->cy < y + 16;
        Grey(w, bIn ? kHighlightGrey : kNormalGrey);
        Fill(w, x, y, 168, 16);
        Grey(w, 1.0f);
        if (i == iCurrent) TexturedQuad(w, x + 1, y, 0, 0, r->pCheckTex, 1);
        if (v->ppszNames && v->ppszNames[i]) {
            // Each item's text before the next item, which overlaps it by a row.
            Text(w, 0, x + 20, y - 2, v->ppszNames[i]);
            FlushTexts(w);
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
    Grey(w, bHover ? kHighlightGrey : kNormalGrey);
    Fill(w, v->iX, v->iY, kValueWidth, kBarHeight);
    char szText[160];
    ValueText(v, szText, sizeof(szText));
    Grey(w, 1.0f);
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

// After the page (drawn or put back), on a recording of its own.
void DrawCursorOrHelp(DrawWork* w, const tqInterfRecord* r, int bHelp) {
    w->rec.nCommands = w->rec.nTexts = 0;
    w->iFirstQueued = 0;
    if (!w->bEditing) {
        Grey(w, 0.0f);
        TexturedQuad(w, w->cx + 2, w->cy - 32, 32, 32, r->pCursorTex, 1);
        Grey(w, 1.0f);
        TexturedQuad(w, w->cx, w->cy - 32, 32, 32, r->pCursorTex, 1);
        Replay(w->rec);
        return;
    }
    if (!bHelp) return;
    int px = w->px, py = w->py;
    Grey(w, 0.0f);
    Fill(w, px + 27, py - 54, 239, 68);
    Grey(w, kNormalGrey);
    Fill(w, px + 28, py - 53, 237, 66);
    Grey(w, 1.0f);
    Text(w, 0, px + 32, py - 7, tqStrings_Get(433));
    Text(w, 0, px + 32, py - 22, tqStrings_Get(430));
    Text(w, 0, px + 32, py - 37, tqStrings_Get(431));
    Text(w, 0, px + 32, py - 52, tqStrings_Get(432));
    FlushTexts(w);
    Replay(w->rec);
}
}  // namespace

void tqInterf_Draw(int bHeld, int bClicked, int iDelta, int iDeltaY, int bHelp, int iOffset) {
    (void)iDeltaY;
    tqInterfRecord* r = pInterf;
    if (!r || !r->pCurrentPage) return;
    tqInterfPage* p = r->pCurrentPage;
    static DrawWork s_work;      // large; one draw at a time on the main thread
    static Recording s_last;     // the page as drawn the frame before
    static int s_bLast = 0;      // s_last may be kept
    static Recording s_saved;    // the page as its saved pixels show it
    static int s_bSaved = 0;     // s_saved and the saved pixels hold
    DrawWork& w = s_work;
    memset(&w, 0, offsetof(DrawWork, rec));
    w.rec.nCommands = w.rec.nTexts = 0;
    w.bKeep = 1;
    w.px = r->piPointerX ? *r->piPointerX : 0;
    w.py = r->piPointerY ? *r->piPointerY : 0;
    w.cx = r->piCursorX ? *r->piCursorX : 0;
    w.cy = r->piCursorY ? *r->piCursorY : 0;
    w.bHeld = bHeld;
    w.bClicked = bClicked;
    w.iDelta = iDelta;
    r->pszHoverLabel = nullptr;
    tqRender_PushOffset(0.0f, (float)-iOffset);

    Each<tqInterfQuad>(p->quads, [&](tqInterfQuad* q) {
        Grey(&w, (float)q->iGrey / 255.0f);
        if (q->bFilled) Fill(&w, q->iX, q->iY, q->iWidth, q->iHeight);
        else Outline(&w, q->iX, q->iY, q->iWidth, q->iHeight);
    });
    Grey(&w, 1.0f);
    Each<tqInterfTexture>(p->textures, [&](tqInterfTexture* t) {
        TexturedQuad(&w, t->iX, t->iY, t->iWidth, t->iHeight, t->pTexture, t->bBlend);
    });
    Each<tqInterfTexture2>(p->textures2, [&](tqInterfTexture2* t) {
        if (t->ppTexture && *t->ppTexture) {
            // The picture may change behind the same texture: a page showing one is not kept.
            w.bKeep = 0;
            TexturedQuad(&w, t->iX, t->iY, 0, 0, *t->ppTexture, t->bBlend);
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
        Grey(&w, kNormalGrey);
        Fill(&w, c->iX, c->iY, c->iWidth, kBarHeight);
        if (c->pszText) Text(&w, 0, c->iX + 4, c->iY - 2, c->pszText);
    });
    Each<tqInterfLayerList>(p->layerLists, [&](tqInterfLayerList* l) { DrawLayerList(l, &w, r); });
    Each<tqInterfStaticText>(p->staticTexts, [&](tqInterfStaticText* t) {
        int iFont = t->iStyle;
        if (t->iStyle >= 10) {
            Grey(&w, kNormalGrey);
            Fill(&w, t->iX, t->iY, kValueWidth, kBarHeight);
            iFont = t->iStyle - 10;
        }
        Text(&w, iFont, t->iX + (t->iIndent == 1 || t->iIndent == 2 ? 8 : 0), t->iY - 2, t->szText);
    });
    Each<tqInterfPointerText>(p->pointerTexts, [&](tqInterfPointerText* t) { Text(&w, t->iFont, t->iX, t->iY, t->pszText); });
    Each<tqInterfValue>(p->values, [&](tqInterfValue* v) { DrawValue(v, &w, r); });

    Grey(&w, 1.0f);
    // The choice is taken as soon as the cursor passes over an item while the button is held.
    if (r->bListOpen && r->piListTarget) {
        *r->piListTarget = r->iListChoice;
        r->piListTarget = nullptr;
    }
    r->bEditing = w.bEditing;
    FlushTexts(&w);
    int iKeptWidth = 0, iKeptHeight = 0;
    int bKeep = KeptRegion(&w, r, iOffset, &iKeptWidth, &iKeptHeight);
    // The saved pixels are trusted only while the panel stays open in place.
    if (!bKeep || !r->pPanelPixels) s_bSaved = 0;
    int bPutBack = 0, bAsSaved = 0;
    if (s_bSaved) {
        Box region = {0, 0, iKeptWidth, iKeptHeight};
        Box aBoxes[kMaxChangedBoxes];
        int nBoxes = 0;
        bAsSaved = SameRecording(w.rec, s_saved);
        bPutBack = bAsSaved || ChangedBoxes(w.rec, s_saved, region, aBoxes, &nBoxes);
        if (bPutBack) {
            tqRender_DrawSavedRegion(r->pPanelPixels);
            for (int i = 0; i < nBoxes; i++) {
                const Box& b = aBoxes[i];
                tqRender_PushClip(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
                Replay(w.rec, &b);
                tqRender_PopClip();
            }
        }
    }
    if (!bPutBack) Replay(w.rec);
    // Saving waits for the driver to finish the frame so far: only a page that stayed the same
    // for two frames is saved, so that dragging a value does not pay for it each frame.
    if (!bAsSaved && bKeep && s_bLast && SameRecording(w.rec, s_last)) {
        s_bSaved = tqRender_SaveRegion(&r->pPanelPixels, 0, 0, iKeptWidth, iKeptHeight);
        if (s_bSaved) CopyRecording(&s_saved, w.rec);
    }
    s_bLast = bKeep;
    CopyRecording(&s_last, w.rec);
    DrawCursorOrHelp(&w, r, bHelp);
    tqRender_PopOffset();
}
