// Font rasterisation: one line of text into a small 32-bit bitmap, as the GL layer's text
// texture needs it, and the width of a text from the same glyph metrics.
//
// Texts are bytes in the code page of a Windows character set number (0 Western, 128
// Japanese, 204 Cyrillic, ...), as the string table stores them. The backend (FreeType and
// fontconfig on Linux, font_freetype.cpp) resolves the face by name and falls back to a common
// sans face, which it logs. Fonts are released by their creator with tqFont_Free.
#pragma once

struct tqFont;

// A font of pstrFace at a character height of iHeight pixels. bAntialiased 0 rasterises with
// one-bit coverage, 1 with grey levels. Returns null after logging why.
tqFont* tqFont_Create(const char* pstrFace, int iCharset, int iHeight, int bAntialiased);
void tqFont_Free(tqFont* pFont);
// Width in pixels of the whole text: the sum of the glyph advances. 0 for null.
int tqFont_GetTextWidth(tqFont* pFont, const char* pstrText);
// Draws the text white on black with the top of its cell at the top-left corner of pBits:
// iWidth x iHeight pixels of 4 bytes (blue, green, red, unused), rows bottom-up. Pixels the
// text covers get their coverage in blue, green and red; the rest is left as it was;
// everything outside the bitmap is clipped. Returns 1.
int tqFont_DrawText(tqFont* pFont, const char* pstrText, unsigned char* pBits, int iWidth,
                    int iHeight);
// The face file and family the backend chose (for the log and tests); "" for null.
const char* tqFont_GetFamily(const tqFont* pFont);
