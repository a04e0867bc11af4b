// Text of the GL layer: three fonts rasterised by the platform into a 512 x 16 bitmap, which
// every draw converts to one-bit alpha, uploads into the text texture and puts on one quad.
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
    char szCut[kMaxText + 1];
    const char* pstrChosen = ChooseText(pFont, szText, WidthLimit(iFont), szCut);

    const int w = pOgl->iFontBitmapWidth, h = pOgl->iFontBitmapHeight;
    unsigned char* pBits = pOgl->pFontBits;
    tqFont_DrawText(pFont, pstrChosen, pBits, w, h);
    // White everywhere; alpha marks the pixels the text touched at all (one-bit coverage).
    for (int i = 0; i < w * h; i++) {
        unsigned char* p = pBits + (size_t)i * 4;
        p[3] = p[1] ? 255 : 0;
        p[0] = p[1] = p[2] = 255;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pBits);
    memset(pBits, 0, (size_t)w * (size_t)h * 4);

    float y0 = y + (float)pOgl->iFontOffsetY;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x + (float)w, y0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x + (float)w, y0 + (float)h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, y0 + (float)h);
    glEnd();
}

int tqOgl_GetTextWidth(int iFont, const char* pstrText) {
    if (!pOgl || iFont < 0 || iFont > 2 || !pstrText) return 0;
    return tqFont_GetTextWidth(pOgl->apFonts[iFont], pstrText);
}
