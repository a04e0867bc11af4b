// FreeType and fontconfig backend of the font module.
//
// The face is found through fontconfig with the requested family first and "sans-serif"
// behind it, with the language of the character set so that a Japanese table gets a face with
// Japanese glyphs. Texts are converted from the character set's code page with iconv. Glyphs
// are hinted and rendered monochrome (one-bit coverage) or grey; rendered glyphs of each font
// are kept in a small direct-mapped cache, so a line of text costs a few copies per character.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/font.h"
#include "core/core.h"

namespace {
const char* const kName = "tqFont_Create";
const int kCacheSlots = 256;
const int kMaxCodePoints = 512;

FT_Library s_library = nullptr;
int s_iLibraryUsers = 0;

struct Glyph {
    uint32_t uiCodePoint;  // 0xffffffff when the slot is empty
    int iWidth, iRows;
    int iLeft, iTop;       // bitmap offset from the pen position on the baseline
    int iAdvance;          // pixels
    int bFits;             // the coverage fits into the slot
};

struct CharsetInfo {
    int iCharset;
    const char* pstrCodePage;
    const char* pstrLanguage;
};

const CharsetInfo kCharsets[] = {
    {0, "CP1252", nullptr},     {1, "CP1252", nullptr},     {2, "CP1252", nullptr},
    {77, "MACINTOSH", nullptr}, {128, "CP932", "ja"},       {129, "CP949", "ko"},
    {130, "JOHAB", "ko"},       {134, "CP936", "zh-cn"},    {136, "CP950", "zh-tw"},
    {161, "CP1253", "el"},      {162, "CP1254", "tr"},      {163, "CP1258", "vi"},
    {177, "CP1255", "he"},      {178, "CP1256", "ar"},      {186, "CP1257", "lt"},
    {204, "CP1251", "ru"},      {222, "CP874", "th"},       {238, "CP1250", "pl"},
    {255, "CP437", nullptr},
};

const CharsetInfo* FindCharset(int iCharset) {
    for (const CharsetInfo& c : kCharsets) {
        if (c.iCharset == iCharset) return &c;
    }
    return &kCharsets[0];
}
}  // namespace

struct tqFont {
    FT_Face face;
    iconv_t hConverter;
    int bAntialiased;
    int iHeight;
    int iAscent;               // baseline distance from the top of the cell
    int iSlotBytes;            // coverage bytes per cache slot
    Glyph* pGlyphs;            // kCacheSlots entries
    unsigned char* pCoverage;  // kCacheSlots * iSlotBytes
    char szFamily[256];
    char szFile[512];
};

namespace {
int StartLibrary() {
    if (s_iLibraryUsers == 0) {
        if (FT_Init_FreeType(&s_library) != 0) {
            tqCore_LogError(kName, "!FT_Init_FreeType\n");
            return 0;
        }
    }
    s_iLibraryUsers++;
    return 1;
}

void StopLibrary() {
    if (s_iLibraryUsers <= 0) return;
    if (--s_iLibraryUsers == 0) {
        FT_Done_FreeType(s_library);
        s_library = nullptr;
    }
}

// Resolves the face through fontconfig into pFont->szFile / szFamily and the face index.
int ResolveFace(tqFont* pFont, const char* pstrFace, const CharsetInfo* pCharset, int* piIndex) {
    if (!FcInit()) {
        tqCore_LogError(kName, "!FcInit\n");
        return 0;
    }
    FcPattern* pPattern = FcPatternCreate();
    if (!pPattern) {
        tqCore_LogError(kName, "!FcPatternCreate\n");
        return 0;
    }
    if (pstrFace && pstrFace[0]) FcPatternAddString(pPattern, FC_FAMILY, (const FcChar8*)pstrFace);
    FcPatternAddString(pPattern, FC_FAMILY, (const FcChar8*)"sans-serif");
    FcPatternAddDouble(pPattern, FC_PIXEL_SIZE, (double)pFont->iHeight);
    FcPatternAddBool(pPattern, FC_SCALABLE, FcTrue);
    if (pCharset->pstrLanguage) FcPatternAddString(pPattern, FC_LANG, (const FcChar8*)pCharset->pstrLanguage);
    FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
    FcDefaultSubstitute(pPattern);
    FcResult result = FcResultNoMatch;
    FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
    FcPatternDestroy(pPattern);
    if (!pMatch) {
        tqCore_LogError(kName, "!FcFontMatch : '%s'\n", pstrFace ? pstrFace : "");
        return 0;
    }
    FcChar8* pstrFile = nullptr;
    FcChar8* pstrFamily = nullptr;
    int iIndex = 0;
    if (FcPatternGetString(pMatch, FC_FILE, 0, &pstrFile) != FcResultMatch) {
        FcPatternDestroy(pMatch);
        tqCore_LogError(kName, "!FcPatternGetString : file of '%s'\n", pstrFace ? pstrFace : "");
        return 0;
    }
    FcPatternGetInteger(pMatch, FC_INDEX, 0, &iIndex);
    tqCore_CopyText(pFont->szFile, sizeof(pFont->szFile), (const char*)pstrFile);
    int bNamedFamily = 0;
    for (int i = 0; FcPatternGetString(pMatch, FC_FAMILY, i, &pstrFamily) == FcResultMatch; i++) {
        if (i == 0) tqCore_CopyText(pFont->szFamily, sizeof(pFont->szFamily), (const char*)pstrFamily);
        if (pstrFace && strcasecmp((const char*)pstrFamily, pstrFace) == 0) bNamedFamily = 1;
    }
    FcPatternDestroy(pMatch);
    // Reported once per face and stand-in, not for every font made of them.
    static char s_szReported[512] = "";
    char szPair[512];
    snprintf(szPair, sizeof(szPair), "%.200s/%.200s", pstrFace ? pstrFace : "", pFont->szFamily);
    if (!bNamedFamily && strcmp(szPair, s_szReported) != 0) {
        tqCore_Log(kName, "Font '%s' is not installed, using '%s'\n", pstrFace ? pstrFace : "",
                   pFont->szFamily);
        tqCore_CopyText(s_szReported, sizeof(s_szReported), szPair);
    }
    *piIndex = iIndex;
    return 1;
}

// Renders one glyph; on return the slot describes it and, when it fits, holds its coverage.
void RenderGlyph(tqFont* pFont, uint32_t uiCodePoint, Glyph* g, unsigned char* pSlot) {
    memset(g, 0, sizeof(*g));
    g->uiCodePoint = uiCodePoint;
    FT_UInt uiIndex = FT_Get_Char_Index(pFont->face, uiCodePoint);
    FT_Int32 iFlags = FT_LOAD_RENDER | (pFont->bAntialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(pFont->face, uiIndex, iFlags) != 0) return;
    FT_GlyphSlot slot = pFont->face->glyph;
    g->iAdvance = (int)((slot->advance.x + 32) >> 6);
    g->iLeft = slot->bitmap_left;
    g->iTop = slot->bitmap_top;
    g->iWidth = (int)slot->bitmap.width;
    g->iRows = (int)slot->bitmap.rows;
    if (!pSlot || g->iWidth * g->iRows > pFont->iSlotBytes) return;
    g->bFits = 1;
    const FT_Bitmap& bm = slot->bitmap;
    for (int y = 0; y < g->iRows; y++) {
        const unsigned char* pRow = bm.buffer + (ptrdiff_t)y * bm.pitch;
        for (int x = 0; x < g->iWidth; x++) {
            unsigned char c;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) c = (pRow[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else c = pRow[x];
            pSlot[y * g->iWidth + x] = c;
        }
    }
}

// The cached glyph of a code point, rendering it when the slot holds another one. pSlot
// receives its coverage (null when it did not fit the slot; the caller then renders again).
const Glyph* GetGlyph(tqFont* pFont, uint32_t uiCodePoint, const unsigned char** ppCoverage) {
    int iSlot = (int)((uiCodePoint * 2654435761u) >> 24) & (kCacheSlots - 1);
    Glyph* g = &pFont->pGlyphs[iSlot];
    unsigned char* pSlot = pFont->pCoverage + (size_t)iSlot * (size_t)pFont->iSlotBytes;
    if (g->uiCodePoint != uiCodePoint) RenderGlyph(pFont, uiCodePoint, g, pSlot);
    *ppCoverage = g->bFits ? pSlot : nullptr;
    return g;
}

// Converts the text from the font's code page into code points; bytes the code page does not
// know become '?'. Returns the count.
int ToCodePoints(tqFont* pFont, const char* pstrText, uint32_t* puiOut) {
    size_t iIn = strnlen(pstrText, kMaxCodePoints - 1);
    if (pFont->hConverter == (iconv_t)-1) {
        for (size_t i = 0; i < iIn; i++) puiOut[i] = (unsigned char)pstrText[i];
        return (int)iIn;
    }
    iconv(pFont->hConverter, nullptr, nullptr, nullptr, nullptr);
    char* pIn = const_cast<char*>(pstrText);
    char* pOut = reinterpret_cast<char*>(puiOut);
    size_t iOutLeft = (size_t)kMaxCodePoints * 4;
    while (iIn > 0 && iOutLeft >= 4) {
        size_t r = iconv(pFont->hConverter, &pIn, &iIn, &pOut, &iOutLeft);
        if (r != (size_t)-1) break;
        if (errno == EILSEQ || errno == EINVAL) {
            uint32_t uiQuestion = '?';
            memcpy(pOut, &uiQuestion, 4);
            pOut += 4;
            iOutLeft -= 4;
            pIn++;
            iIn--;
        } else {
            break;
        }
    }
    return (int)(((size_t)kMaxCodePoints * 4 - iOutLeft) / 4);
}
}  // namespace

tqFont* tqFont_Create(const char* pstrFace, int iCharset, int iHeight, int bAntialiased) {
    if (iHeight <= 0 || iHeight > 256) {
        tqCore_LogError(kName, "!height %d\n", iHeight);
        return nullptr;
    }
    if (!StartLibrary()) return nullptr;
    tqFont* pFont = (tqFont*)tqMem_Alloc(sizeof(tqFont), "pFont");
    if (!pFont) {
        tqCore_LogError(kName, "!malloc : pFont\n");
        StopLibrary();
        return nullptr;
    }
    pFont->hConverter = (iconv_t)-1;
    pFont->iHeight = iHeight;
    pFont->bAntialiased = bAntialiased;
    const CharsetInfo* pCharset = FindCharset(iCharset);
    int iIndex = 0;
    if (!ResolveFace(pFont, pstrFace, pCharset, &iIndex)) {
        tqFont_Free(pFont);
        return nullptr;
    }
    if (FT_New_Face(s_library, pFont->szFile, iIndex, &pFont->face) != 0) {
        tqCore_LogError(kName, "!FT_New_Face : '%s'\n", pFont->szFile);
        tqFont_Free(pFont);
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(pFont->face, 0, (FT_UInt)iHeight) != 0) {
        tqCore_LogError(kName, "!FT_Set_Pixel_Sizes : %d\n", iHeight);
        tqFont_Free(pFont);
        return nullptr;
    }
    pFont->iAscent = (int)((pFont->face->size->metrics.ascender + 63) >> 6);
    pFont->hConverter = iconv_open("UTF-32LE", pCharset->pstrCodePage);
    if (pFont->hConverter == (iconv_t)-1) {
        tqCore_Log(kName, "Code page %s is not available, texts are read as Latin-1\n", pCharset->pstrCodePage);
    }
    // Slots hold glyphs of up to twice the character height squared; larger ones (rare
    // ornaments) are rendered on every use.
    pFont->iSlotBytes = 4 * iHeight * iHeight;
    pFont->pGlyphs = (Glyph*)tqMem_Alloc(sizeof(Glyph) * kCacheSlots, "pFont->pGlyphs");
    pFont->pCoverage = (unsigned char*)tqMem_Alloc((size_t)kCacheSlots * (size_t)pFont->iSlotBytes, "pFont->pCoverage");
    if (!pFont->pGlyphs || !pFont->pCoverage) {
        tqCore_LogError(kName, "!malloc : pFont->pGlyphs\n");
        tqFont_Free(pFont);
        return nullptr;
    }
    for (int i = 0; i < kCacheSlots; i++) pFont->pGlyphs[i].uiCodePoint = 0xffffffffu;
    return pFont;
}

void tqFont_Free(tqFont* pFont) {
    if (!pFont) return;
    if (pFont->hConverter != (iconv_t)-1) iconv_close(pFont->hConverter);
    if (pFont->face) FT_Done_Face(pFont->face);
    if (pFont->pGlyphs) tqMem_Free(pFont->pGlyphs);
    if (pFont->pCoverage) tqMem_Free(pFont->pCoverage);
    tqMem_Free(pFont);
    StopLibrary();
}

int tqFont_GetTextWidth(tqFont* pFont, const char* pstrText) {
    if (!pFont || !pstrText) return 0;
    uint32_t auiCodePoints[kMaxCodePoints];
    int n = ToCodePoints(pFont, pstrText, auiCodePoints);
    int iWidth = 0;
    for (int i = 0; i < n; i++) {
        const unsigned char* pCoverage = nullptr;
        iWidth += GetGlyph(pFont, auiCodePoints[i], &pCoverage)->iAdvance;
    }
    return iWidth;
}

int tqFont_DrawText(tqFont* pFont, const char* pstrText, unsigned char* pBits, int iWidth, int iHeight) {
    if (!pFont || !pstrText || !pBits) return 1;
    uint32_t auiCodePoints[kMaxCodePoints];
    int n = ToCodePoints(pFont, pstrText, auiCodePoints);
    int iPenX = 0;
    for (int i = 0; i < n && iPenX < iWidth; i++) {
        const unsigned char* pCoverage = nullptr;
        Glyph g = *GetGlyph(pFont, auiCodePoints[i], &pCoverage);
        if (!pCoverage) {
            // Too large for its slot: the face's glyph slot still holds it from the render.
            RenderGlyph(pFont, auiCodePoints[i], &g, nullptr);
        }
        const FT_Bitmap& bm = pFont->face->glyph->bitmap;
        for (int y = 0; y < g.iRows; y++) {
            int iRowFromTop = pFont->iAscent - g.iTop + y;
            if (iRowFromTop < 0 || iRowFromTop >= iHeight) continue;
            unsigned char* pRow = pBits + (size_t)(iHeight - 1 - iRowFromTop) * (size_t)iWidth * 4;
            for (int x = 0; x < g.iWidth; x++) {
                int iColumn = iPenX + g.iLeft + x;
                if (iColumn < 0 || iColumn >= iWidth) continue;
                unsigned char c;
                if (pCoverage) {
                    c = pCoverage[y * g.iWidth + x];
                } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    c = (bm.buffer[(ptrdiff_t)y * bm.pitch + (x >> 3)] & (0x80 >> (x & 7))) ? 255 : 0;
                } else {
                    c = bm.buffer[(ptrdiff_t)y * bm.pitch + x];
                }
                unsigned char* p = pRow + (size_t)iColumn * 4;
                if (c > p[1]) p[0] = p[1] = p[2] = c;
            }
        }
        iPenX += g.iAdvance;
    }
    return 1;
}

const char* tqFont_GetFamily(const tqFont* pFont) { return pFont ? pFont->szFamily : ""; }
