// Importer helpers shared by every format: options, unit guess, types from names, code page.
#include <cctype>
#include <cstring>

#include "authoring/auth_model.h"
#include "authoring/import.h"

namespace {

// Code points of the bytes 0x80..0x9F in code page 1252 (0 where the byte is unused).
const unsigned short kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The search is case-sensitive and matches anywhere in the text, so pstrLower must already be
// lower case and "outdoor" counts as holding "door".
int Contains(const char* pstrLower, const char* pstrWord) { return strstr(pstrLower, pstrWord) != nullptr; }

}  // namespace

// Any option not set after the memset starts as zero or null, so an option that needs another
// default has to be set below it.
void tqImport_DefaultOptions(tqImportOptions* pOptions) {
    memset(pOptions, 0, sizeof(*pOptions));
    pOptions->iMaxTextureSide = 1024;
}

double tqImport_GuessUnitScale(double fHeight) {
    // Up to 100 units the height is taken as it stands. A height of 300 gives 3 at 0.01 and is
    // accepted, while 6000 would give 60, which is over 30, so 0.001 makes it 6.
    if (fHeight <= 100.0) return 1.0;
    if (fHeight * 0.01 <= 30.0) return 0.01;
    return 0.001;
}

int tqImport_TypeFromName(const char* pstrName) {
    char szLower[256];
    size_t n = 0;
    // A null name ends as empty text and so becomes TQ_ELEMENT_OBJECT; only the first 255
    // characters of a long one are looked at.
    for (; pstrName && pstrName[n] && n + 1 < sizeof(szLower); n++) szLower[n] = (char)tolower((unsigned char)pstrName[n]);
    szLower[n] = 0;
    // The order of the tests settles names with several words: "Glass Door" is a door, and
    // "Curtain Wall" must meet the curtain test before the wall test.
    if (Contains(szLower, "door")) return TQ_ELEMENT_DOOR;
    if (Contains(szLower, "window") || Contains(szLower, "glass") || Contains(szLower, "glazing")) return TQ_ELEMENT_WINDOW;
    if (Contains(szLower, "curtain")) return TQ_ELEMENT_CURTAIN_WALL;
    if (Contains(szLower, "wall")) return TQ_ELEMENT_WALL;
    if (Contains(szLower, "column") || Contains(szLower, "pillar")) return TQ_ELEMENT_COLUMN;
    if (Contains(szLower, "beam")) return TQ_ELEMENT_BEAM;
    if (Contains(szLower, "roof")) return TQ_ELEMENT_ROOF;
    if (Contains(szLower, "floor") || Contains(szLower, "slab") || Contains(szLower, "ceiling") ||
        Contains(szLower, "stair") || Contains(szLower, "ramp")) {
        return TQ_ELEMENT_SLAB;
    }
    return TQ_ELEMENT_OBJECT;
}

unsigned char tqImport_CodePage1252(unsigned int uiCodePoint) {
    if (uiCodePoint < 0x80 || (uiCodePoint >= 0xA0 && uiCodePoint <= 0xFF)) return (unsigned char)uiCodePoint;
    for (int i = 0; i < 32; i++) {
        if (kHigh1252[i] && kHigh1252[i] == uiCodePoint) return (unsigned char)(0x80 + i);
    }
    return '?';
}

// The closing zero is written in every case, so iSize must be at least 1. Text that does not fit
// is cut.
void tqImport_TextToCodePage(const char* pstrIn, int bUtf8, char* pstrOut, int iSize) {
    int n = 0;
    const unsigned char* p = (const unsigned char*)(pstrIn ? pstrIn : "");
    while (*p && n + 1 < iSize) {
        unsigned int c = *p++;
        if (bUtf8 && c >= 0x80) {
            // The lead byte tells how many bytes follow. For E2 82 AC two follow, the mask leaves
            // 2, and the loop makes 0x82 and then 0x20AC, which the table turns into 0x80.
            int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= nMore == 3 ? 0x07 : nMore == 2 ? 0x0F : 0x1F;
            if (nMore == 0) c = 0xFFFD;
            for (int k = 0; k < nMore; k++) {
                // The byte that breaks a sequence is not consumed, so the outer loop still sees
                // it, be it a plain letter or the closing zero.
                if ((*p & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    break;
                }
                c = (c << 6) | (*p++ & 0x3F);
            }
        }
        unsigned char b = bUtf8 ? tqImport_CodePage1252(c) : (unsigned char)c;
        // A zero byte would end the text early; the pair C0 80 decodes to 0, for example, and is
        // written as '?'.
        pstrOut[n++] = (char)(b ? b : '?');
    }
    pstrOut[n] = 0;
}
