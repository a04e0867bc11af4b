// GDI backend of the font module: a logical font of the requested face and character set,
// drawn white on black into a 32-bit device-independent bitmap and merged into the caller's
// pixels. GDI converts the bytes from the character set's code page itself and substitutes a
// face when the requested one is not installed; the substitution is logged.
#include <windows.h>

#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "platform/font.h"

namespace {
const char* const kName = "tqFont_Create";
}

struct tqFont {
    HDC hDC;         // a memory context holding the font
    HFONT hFont;
    HGDIOBJ hOldFont;
    int iHeight;
    char szFamily[256];
};

tqFont* tqFont_Create(const char* pstrFace, int iCharset, int iHeight, int bAntialiased) {
    if (iHeight <= 0 || iHeight > 256) {
        tqCore_LogError(kName, "!height %d\n", iHeight);
        return nullptr;
    }
    tqFont* pFont = (tqFont*)tqMem_Alloc(sizeof(tqFont), "pFont");
    if (!pFont) {
        tqCore_LogError(kName, "!malloc : pFont\n");
        return nullptr;
    }
    pFont->iHeight = iHeight;
    pFont->hDC = CreateCompatibleDC(nullptr);
    if (!pFont->hDC) {
        tqCore_LogError(kName, "!CreateCompatibleDC\n");
        tqFont_Free(pFont);
        return nullptr;
    }
    // A negative height asks for the character height, as the other backend measures it.
    pFont->hFont = CreateFontA(-iHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, (DWORD)iCharset,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               bAntialiased ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, pstrFace ? pstrFace : "");
    if (!pFont->hFont) {
        tqCore_LogError(kName, "!CreateFontA : '%s'\n", pstrFace ? pstrFace : "");
        tqFont_Free(pFont);
        return nullptr;
    }
    pFont->hOldFont = SelectObject(pFont->hDC, pFont->hFont);
    GetTextFaceA(pFont->hDC, sizeof(pFont->szFamily), pFont->szFamily);
    if (pstrFace && _stricmp(pstrFace, pFont->szFamily) != 0) {
        tqCore_Log(kName, "Font '%s' is not installed, using '%s'\n", pstrFace, pFont->szFamily);
    }
    return pFont;
}

void tqFont_Free(tqFont* pFont) {
    if (!pFont) return;
    if (pFont->hDC && pFont->hOldFont) SelectObject(pFont->hDC, pFont->hOldFont);
    if (pFont->hFont) DeleteObject(pFont->hFont);
    if (pFont->hDC) DeleteDC(pFont->hDC);
    tqMem_Free(pFont);
}

int tqFont_GetTextWidth(tqFont* pFont, const char* pstrText) {
    if (!pFont || !pstrText) return 0;
    SIZE size = {0, 0};
    GetTextExtentPoint32A(pFont->hDC, pstrText, (int)strlen(pstrText), &size);
    return size.cx;
}

int tqFont_DrawText(tqFont* pFont, const char* pstrText, unsigned char* pBits, int iWidth, int iHeight) {
    if (!pFont || !pstrText || !pBits || iWidth <= 0 || iHeight <= 0) return 1;
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = iWidth;
    info.bmiHeader.biHeight = iHeight;  // positive: rows bottom-up, as the caller's
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pDib = nullptr;
    HBITMAP hBitmap = CreateDIBSection(pFont->hDC, &info, DIB_RGB_COLORS, &pDib, nullptr, 0);
    if (!hBitmap || !pDib) {
        tqCore_LogError("tqFont_DrawText", "!CreateDIBSection : %d x %d\n", iWidth, iHeight);
        if (hBitmap) DeleteObject(hBitmap);
        return 1;
    }
    HGDIOBJ hOld = SelectObject(pFont->hDC, hBitmap);
    memset(pDib, 0, (size_t)iWidth * (size_t)iHeight * 4);
    SetBkMode(pFont->hDC, TRANSPARENT);
    SetTextColor(pFont->hDC, RGB(255, 255, 255));
    SetTextAlign(pFont->hDC, TA_TOP | TA_LEFT);
    TextOutA(pFont->hDC, 0, 0, pstrText, (int)strlen(pstrText));
    GdiFlush();
    // Coverage is the green channel (grey text: all three alike); lighter pixels win, the
    // rest of the caller's bitmap stays as it was.
    const unsigned char* pFrom = (const unsigned char*)pDib;
    size_t nPixels = (size_t)iWidth * (size_t)iHeight;
    for (size_t i = 0; i < nPixels; i++) {
        unsigned char c = pFrom[i * 4 + 1];
        unsigned char* p = pBits + i * 4;
        if (c > p[1]) p[0] = p[1] = p[2] = c;
    }
    SelectObject(pFont->hDC, hOld);
    DeleteObject(hBitmap);
    return 1;
}

const char* tqFont_GetFamily(const tqFont* pFont) { return pFont ? pFont->szFamily : ""; }
