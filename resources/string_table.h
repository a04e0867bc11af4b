// String table: every text the user sees, addressed by number, and the font settings that
// match the table's encoding. One record in static storage.
//
// File "Strings.bin" (unsigned 32-bit little-endian, unaligned): "S", a value the viewer does
// not use (11000), character set, font height, font option, a 512-byte NUL-terminated face
// name, the entry count N, then N entries of number (1 to 599), length L and L bytes of text.
// Each text is a memory-manager block of L + 1 bytes; the pointer array holds 600 slots.
// Limits: numbers 1 to 599; a number given twice keeps the later text.
#pragma once

#include <cstdint>
#include <cstdio>

enum { TQ_STRINGS_CAPACITY = 600, TQ_STRINGS_FACE_SIZE = 512 };

struct tqStringsRecord {
    uint32_t uiUnused;      // 11000 in the standard tables
    uint32_t uiCharset;     // passed to the font creation
    uint32_t uiFontHeight;  // pixels
    uint32_t uiFontOption;
    char szFontName[TQ_STRINGS_FACE_SIZE];
    int iMaxStrings;        // TQ_STRINGS_CAPACITY
    char** ppStrings;       // by number; slot 0 never holds a text
    int nStrings;           // entries read from the file
};

// Clears the record (releasing a table loaded before) and sets the capacity. Returns 1.
int tqStrings_Init();
// Loads "Strings.bin" of the resource source; without one the file pstrPath, or without a path
// the data folder's "Data/Strings/Strings.bin". Returns 1; on 0 it has logged why.
int tqStrings_ImportBin(const char* pstrPath);
// Reads a table from a stream standing at its first byte. Counts and lengths are checked against
// the bytes left in the stream. On failure nothing of the new table stays allocated and the
// previous table is kept. Returns 1; on 0 it has logged why under tqStrings_Load.
int tqStrings_Load(FILE* pFile);
// The text of iNumber; "FAILED(<number>)" outside 1 to 599 or before a table is loaded, "FAILED"
// for a number the table leaves out. The fallbacks share one static buffer that the next
// fallback overwrites.
const char* tqStrings_Get(int iNumber);
// Header values for the font step of start-up.
int tqStrings_GetCharset();
const char* tqStrings_GetFontName();
int tqStrings_GetFontHeight();
int tqStrings_GetFontOption();
// Entries read from the file.
int tqStrings_GetCount();
// Releases every text and the array. Returns 1.
int tqStrings_Shutdown();

// What the data-build tools hand to tqStrings_WriteBin.
struct tqStringsFileHeader {
    uint32_t uiUnused;
    uint32_t uiCharset;
    uint32_t uiFontHeight;
    uint32_t uiFontOption;
    char szFontName[TQ_STRINGS_FACE_SIZE];
};
struct tqStringsFileEntry {
    int iNumber;           // 1 to 599
    const char* pstrText;  // iLength bytes, or NUL-terminated when iLength < 0
    int iLength;
};
// Writes a string table in the layout above to pFile (header, face name, count, entries in the
// order given). Returns 1; 0 for a number outside 1 to 599 (before anything is written) or a
// failed write, logged under tqStrings_WriteBin.
int tqStrings_WriteStream(FILE* pFile, const tqStringsFileHeader* pHeader,
                          const tqStringsFileEntry* pEntries, int nEntries);
// The same into a new file ("wb"); a failed write removes the file. Returns 1/0 (logged).
int tqStrings_WriteBin(const char* pstrPath, const tqStringsFileHeader* pHeader,
                       const tqStringsFileEntry* pEntries, int nEntries);
