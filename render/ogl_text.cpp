// Text of the GL layer: three fonts rasterised by the platform into a 512 x 16 bitmap, which
// a draw converts to one-bit alpha, uploads into the text texture and puts on one quad.
//
// Rasterising and uploading a line costs about as much as a small frame on a software driver,
// and the menu draws some fifty mostly unchanging lines a frame; so the last 128 short lines
// drawn are kept as the rows of one texture and drawn again from there. One texture lets the
// driver take consecutive kept lines as one batch.
//
// Fonts 0 and 1 are the string table's face at its height with one-bit coverage; font 2 is
// "Arial" at 24 pixels, anti-aliased (its coverage still becomes one-bit alpha, and only the
// top 16 rows of its cell fit the bitmap).
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/font.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/ogl_local.h"

namespace {
const char* const kInitName = "tqOgl_InitFont";
const int kMaxText = 511;
const int kTextLines = 128;
const int kMaxCachedText = 127;

int WidthLimit(int iFont) { return iFont == 2 ? 512 : pOgl->iMaxTextWidth; }

// The text to draw: the whole text when it fits, else the first tail starting at a path
// separator that is narrower than the limit, else the longest start that fits (cut).
const char* ChooseText(tqFont* pFont, const char* pstrText, int iLimit, char* pstrCut) {
    if (tqFont_GetTextWidth(pFont, pstrText) <= iLimit) return pstrText;
    for (const char* p = pstrText; *p; p++) {
        if ((*p == '/' || *p == '\\') && tqFont_GetTextWidth(pFont, p) < iLimit) return p;
    }
    // No tail fits: keep as many leading characters as fit, so the line ends at the limit.
    size_t n = strlen(pstrText);
    size_t iLow = 0, iHigh = n;
    while (iLow < iHigh) {
        size_t iMid = (iLow + iHigh + 1) / 2;
        memcpy(pstrCut, pstrText, iMid);
        pstrCut[iMid] = 0;
        if (tqFont_GetTextWidth(pFont, pstrCut) <= iLimit) iLow = iMid;
        else iHigh = iMid - 1;
    }
    memcpy(pstrCut, pstrText, iLow);
    pstrCut[iLow] = 0;
    return pstrCut;
}
}  // namespace

struct tqTextLine {
    int bUsed;
    int iWidth;              // texels of the row the line covers (the rest is clear)
    int iFont;
    int iLimit;              // the width limit the line was shortened for
    unsigned int uiLastUse;
    char szText[kMaxCachedText + 1];
};

namespace {
tqTextLine* FindLine(int iFont, int iLimit, const char* pstrText) {
    if (!pOgl->pTextLines) return nullptr;
    for (int i = 0; i < kTextLines; i++) {
        tqTextLine* l = &pOgl->pTextLines[i];
        if (l->bUsed && l->iFont == iFont && l->iLimit == iLimit && strcmp(l->szText, pstrText) == 0) return l;
    }
    return nullptr;
}

// A free slot, else the one used longest ago.
tqTextLine* ReuseLine() {
    tqTextLine* pOldest = &pOgl->pTextLines[0];
    for (int i = 0; i < kTextLines; i++) {
        tqTextLine* l = &pOgl->pTextLines[i];
        if (!l->bUsed) return l;
        if (l->uiLastUse < pOldest->uiLastUse) pOldest = l;
    }
    return pOldest;
}

// Keeps the converted bitmap as a row of the kept lines' texture; null when it cannot be kept.
tqTextLine* KeepLine(tqFont* pFont, int iFont, int iLimit, const char* pstrText, const char* pstrChosen) {
    if (!pOgl->pTextLines || !pOgl->hTextLinesTexture || strlen(pstrText) > (size_t)kMaxCachedText) return nullptr;
    tqTextLine* l = ReuseLine();
    int iRow = (int)(l - pOgl->pTextLines);
    glBindTexture(GL_TEXTURE_2D, pOgl->hTextLinesTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, iRow * pOgl->iFontBitmapHeight, pOgl->iFontBitmapWidth,
                    pOgl->iFontBitmapHeight, GL_RGBA, GL_UNSIGNED_BYTE, pOgl->pFontBits);
    l->bUsed = 1;
    // Only the covered part is drawn: blending the clear rest of 512 texels cost more than the
    // text itself. The margin is for glyphs that reach past their advance.
    l->iWidth = tqFont_GetTextWidth(pFont, pstrChosen) + 8;
    if (l->iWidth > pOgl->iFontBitmapWidth) l->iWidth = pOgl->iFontBitmapWidth;
    l->iFont = iFont;
    l->iLimit = iLimit;
    memcpy(l->szText, pstrText, strlen(pstrText) + 1);
    return l;
}

// The quad of a line; 0..s1 and t0..t1 are the line's part of the texture.
void DrawLineQuad(float x, float y0, float w, float h, float s1, float t0, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, t0);
    glVertex2f(x, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x + w, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x + w, y0 + h);
    glTexCoord2f(0.0f, t1);
    glVertex2f(x, y0 + h);
    glEnd();
}

void DrawKeptLine(const tqTextLine* l, float x, float y0) {
    float fRow = (float)(l - pOgl->pTextLines);
    float w = (float)l->iWidth, h = (float)pOgl->iFontBitmapHeight;
    glBindTexture(GL_TEXTURE_2D, pOgl->hTextLinesTexture);
    DrawLineQuad(x, y0, w, h, w / (float)pOgl->iFontBitmapWidth, fRow / (float)kTextLines,
                 (fRow + 1.0f) / (float)kTextLines);
}
}  // namespace

int tqOgl_InitFont(int iCharset, const char* pstrFace, int iHeight, int iOffsetY) {
    if (!pOgl) {
        tqCore_LogError(kInitName, "!pOgl\n");
        return 0;
    }
    tqOgl_FreeFont();
    pOgl->iFontBitmapWidth = 512;
    pOgl->iFontBitmapHeight = 16;
    pOgl->apFonts[0] = tqFont_Create(pstrFace, iCharset, iHeight, 0);
    if (!pOgl->apFonts[0]) {
        tqCore_LogError(kInitName, "!CreateFontA[0]\n");
        return 0;
    }
    pOgl->apFonts[1] = tqFont_Create(pstrFace, iCharset, iHeight, 0);
    if (!pOgl->apFonts[1]) {
        tqCore_LogError(kInitName, "!CreateFontA[1]\n");
        return 0;
    }
    pOgl->apFonts[2] = tqFont_Create("Arial", iCharset, 24, 1);
    if (!pOgl->apFonts[2]) {
        tqCore_LogError(kInitName, "!CreateFontA[2]\n");
        return 0;
    }
    size_t iBytes = (size_t)pOgl->iFontBitmapWidth * (size_t)pOgl->iFontBitmapHeight * 4;
    pOgl->pFontBits = (unsigned char*)tqMem_Alloc(iBytes, "pOgl->pFontBits");
    if (!pOgl->pFontBits) {
        tqCore_LogError(kInitName, "!malloc : pOgl->pFontBits\n");
        return 0;
    }
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    glBindTexture(GL_TEXTURE_2D, hTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pOgl->iFontBitmapWidth, pOgl->iFontBitmapHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    pOgl->hFontTexture = hTexture;
    pOgl->iFontOffsetY = iOffsetY;
    // Without room for kept lines every line is drawn the long way.
    pOgl->pTextLines = (tqTextLine*)tqMem_Alloc(sizeof(tqTextLine) * kTextLines, "pOgl->pTextLines");
    if (pOgl->pTextLines) {
        glGenTextures(1, &hTexture);
        glBindTexture(GL_TEXTURE_2D, hTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pOgl->iFontBitmapWidth, pOgl->iFontBitmapHeight * kTextLines, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        pOgl->hTextLinesTexture = hTexture;
    }
    tqCore_Log(kInitName, "Text font '%s', %d pixels; large font '%s'\n", tqFont_GetFamily(pOgl->apFonts[0]),
               iHeight, tqFont_GetFamily(pOgl->apFonts[2]));
    return 1;
}

void tqOgl_FreeFont() {
    if (!pOgl) return;
    for (int i = 0; i < 3; i++) {
        tqFont_Free(pOgl->apFonts[i]);
        pOgl->apFonts[i] = nullptr;
    }
    if (pOgl->pFontBits) tqMem_Free(pOgl->pFontBits);
    pOgl->pFontBits = nullptr;
    if (pOgl->pTextLines) tqMem_Free(pOgl->pTextLines);
    pOgl->pTextLines = nullptr;
    if (pOgl->hTextLinesTexture) {
        GLuint h = pOgl->hTextLinesTexture;
        glDeleteTextures(1, &h);
        pOgl->hTextLinesTexture = 0;
    }
    if (pOgl->hFontTexture) {
        GLuint h = pOgl->hFontTexture;
        glDeleteTextures(1, &h);
        pOgl->hFontTexture = 0;
    }
}

void tqOgl_BeginText() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, pOgl->hFontTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void tqOgl_EndText() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void tqOgl_DrawText(int iFont, float x, float y, const char* pstrText) {
    if (!pOgl || iFont < 0 || iFont > 2 || !pOgl->apFonts[iFont] || !pOgl->pFontBits || !pstrText) return;
    tqFont* pFont = pOgl->apFonts[iFont];
    char szText[kMaxText + 1];
    size_t n = strnlen(pstrText, kMaxText);
    memcpy(szText, pstrText, n);
    szText[n] = 0;
    const int iLimit = WidthLimit(iFont);
    const int w = pOgl->iFontBitmapWidth, h = pOgl->iFontBitmapHeight;
    const float y0 = y + (float)pOgl->iFontOffsetY;
    pOgl->uiTextUse++;
    tqTextLine* pLine = FindLine(iFont, iLimit, szText);
    if (pLine) {
        pLine->uiLastUse = pOgl->uiTextUse;
        DrawKeptLine(pLine, x, y0);
        return;
    }
    char szCut[kMaxText + 1];
    const char* pstrChosen = ChooseText(pFont, szText, iLimit, szCut);
    unsigned char* pBits = pOgl->pFontBits;
    tqFont_DrawText(pFont, pstrChosen, pBits, w, h);
    // White everywhere; alpha marks the pixels the text touched at all (one-bit coverage).
    for (int i = 0; i < w * h; i++) {
        unsigned char* p = pBits + (size_t)i * 4;
        p[3] = p[1] ? 255 : 0;
        p[0] = p[1] = p[2] = 255;
    }
    pLine = KeepLine(pFont, iFont, iLimit, szText, pstrChosen);
    if (pLine) {
        pLine->uiLastUse = pOgl->uiTextUse;
        DrawKeptLine(pLine, x, y0);
    } else {
        glBindTexture(GL_TEXTURE_2D, pOgl->hFontTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pBits);
        DrawLineQuad(x, y0, (float)w, (float)h, 1.0f, 0.0f, 1.0f);
    }
    memset(pBits, 0, (size_t)w * (size_t)h * 4);
}

int tqOgl_GetTextWidth(int iFont, const char* pstrText) {
    if (!pOgl || iFont < 0 || iFont > 2 || !pstrText) return 0;
    return tqFont_GetTextWidth(pOgl->apFonts[iFont], pstrText);
}
