// String table: loading, lookup with its fallbacks, and the writer used by the data build.
//
// A table is read into a fresh pointer array and published only when every entry has been
// read, so a damaged file leaves the previous table (or none) and no stray blocks.
#include "resources/string_table.h"

#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

// Holds one table of numbered texts with its font settings, and both reads and writes its binary
// form. Loading from a stream or by path ends in LoadFrom, which checks the data and then replaces
// the contents of this record; the getters read from the record without copying. The write
// functions don't touch the record and work only from the header and entries passed in. A text
// pointer handed out by tqStrings_Get stays good only until the next successful load,
// tqStrings_Init or tqStrings_Shutdown.
tqStringsRecord strings;

// One shared buffer for both fallbacks, as callers show it right away.
char s_szFallback[32];

// "S", four values, the face name and the count.
const long long kHeaderSize = 1 + 16 + TQ_STRINGS_FACE_SIZE + 4;

// Walks all TQ_STRINGS_CAPACITY slots, so the array must have the full size and its unfilled slots
// must be null. That lets it release a half-filled array too.
void FreeArray(char** ppStrings) {
    if (!ppStrings) return;
    for (int i = 0; i < TQ_STRINGS_CAPACITY; i++) {
        if (ppStrings[i]) tqMem_Free(ppStrings[i]);
    }
    tqMem_Free(ppStrings);
}

// Reads a table from pFile, of which at most iLimit bytes belong to it (-1: up to the end).
int LoadFrom(FILE* pFile, long long iLimit) {
    const char* const kName = "tqStrings_Load";
    unsigned char c = 0;
    if (!pFile || fread(&c, 1, 1, pFile) != 1 || c != 'S') {
        tqCore_Log(kName, "!Failed to find 'S'\n");
        return 0;
    }
    // The 'S' is already consumed, so offsets in this buffer are one lower than in the writer's:
    // the character set is at 4 here and at 5 there.
    unsigned char h[kHeaderSize - 1];
    if ((iLimit >= 0 && iLimit < kHeaderSize) || fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError(kName, "!header cut short\n");
        return 0;
    }
    // From here on, -1 means the limit is unknown, and only a short fread reveals the end. With a
    // known limit, 100 entries need at least 800 bytes, so a count of 100 with 799 left is refused
    // before anything is allocated.
    long long iLeft = iLimit >= 0 ? iLimit - kHeaderSize : -1;
    uint32_t uiCount = tqLe_GetU32(h + 16 + TQ_STRINGS_FACE_SIZE);
    tqCore_Log(kName, "Number of strings to load = %d\n", (int)uiCount);
    // Every entry takes at least its number and its length.
    if (uiCount > INT_MAX || (iLeft >= 0 && (long long)uiCount * 8 > iLeft)) {
        tqCore_LogError(kName, "!%u strings cannot fit the %lld bytes left\n", uiCount, iLeft);
        return 0;
    }
    // Nothing below clears the slots or writes a terminator after a text, so this function relies
    // on tqMem_Alloc returning zeroed blocks.
    char** ppNew = (char**)tqMem_Alloc(TQ_STRINGS_CAPACITY * sizeof(char*), "strings.ppStrings");
    if (!ppNew) {
        tqCore_LogError(kName, "!malloc : ppStrings\n");
        return 0;
    }
    for (uint32_t i = 0; i < uiCount; i++) {
        unsigned char e[8];
        if (fread(e, 1, 8, pFile) != 8) {
            tqCore_LogError(kName, "!fread\n");
            FreeArray(ppNew);
            return 0;
        }
        if (iLeft >= 0) iLeft -= 8;
        int32_t iNumber = tqLe_GetI32(e);
        uint32_t uiLength = tqLe_GetU32(e + 4);
        if (iNumber < 1 || iNumber >= TQ_STRINGS_CAPACITY) {
            tqCore_LogError(kName, "!Index %d is out of range\n", iNumber);
            FreeArray(ppNew);
            return 0;
        }
        // The length is checked before the allocation, so a damaged value cannot request a huge
        // block. With 12 bytes left, a length of 12 passes and 13 fails.
        if ((iLeft >= 0 && uiLength > iLeft) || uiLength >= INT_MAX) {
            tqCore_LogError(kName, "!String %d of %u bytes runs past the end of the file\n", iNumber, uiLength);
            FreeArray(ppNew);
            return 0;
        }
        char* pstrText = (char*)tqMem_Alloc((size_t)uiLength + 1, "strings->pString");
        if (!pstrText) {
            tqCore_LogError(kName, "!malloc : strings->pString\n");
            FreeArray(ppNew);
            return 0;
        }
        if (fread(pstrText, 1, uiLength, pFile) != uiLength) {
            tqCore_LogError(kName, "!fread\n");
            tqMem_Free(pstrText);
            FreeArray(ppNew);
            return 0;
        }
        if (iLeft >= 0) iLeft -= uiLength;
        // A repeated number releases the earlier text first, otherwise that block would be lost.
        if (ppNew[iNumber]) tqMem_Free(ppNew[iNumber]);
        ppNew[iNumber] = pstrText;
    }
    // Nothing can fail from here on, so the old table is released only once the new one is
    // complete.
    FreeArray(strings.ppStrings);
    strings.uiUnused = tqLe_GetU32(h);
    strings.uiCharset = tqLe_GetU32(h + 4);
    strings.uiFontHeight = tqLe_GetU32(h + 8);
    strings.uiFontOption = tqLe_GetU32(h + 12);
    memcpy(strings.szFontName, h + 16, TQ_STRINGS_FACE_SIZE);
    // A face name that fills the whole field loses its last byte to the terminator.
    strings.szFontName[TQ_STRINGS_FACE_SIZE - 1] = 0;
    strings.iMaxStrings = TQ_STRINGS_CAPACITY;
    strings.ppStrings = ppNew;
    // Counts entries, not filled slots: numbers 5, 5 and 7 give 3 although two texts are held.
    strings.nStrings = (int)uiCount;
    return 1;
}

}  // namespace

// The record is in static storage and starts zeroed, so the first call finds a null array and
// frees nothing. The release must precede the memset, which wipes the pointer.
int tqStrings_Init() {
    FreeArray(strings.ppStrings);
    memset(&strings, 0, sizeof(strings));
    strings.iMaxStrings = TQ_STRINGS_CAPACITY;
    return 1;
}

int tqStrings_Load(FILE* pFile) { return LoadFrom(pFile, pFile ? tqStream_Remaining(pFile) : -1); }

int tqStrings_ImportBin(const char* pstrPath) {
    const char* const kName = "tqStrings_ImportBin";
    uint32_t uiSize = 0;
    long long iLimit = -1;
    FILE* pFile = tqCore_GetResource("Strings.bin", &uiSize);
    if (pFile) {
        iLimit = uiSize;
    } else {
        char szPath[1024];
        if (pstrPath) {
            tqCore_CopyText(szPath, sizeof(szPath), pstrPath);
        } else {
            const char* pstrDataDir = tqCore_GetDataDir();
            if (!pstrDataDir[0]) {
                tqCore_LogError(kName, "!tqCore_GetDataDir\n");
                return 0;
            }
            // The folder and the relative path are joined directly, so the data folder must end
            // with its own separator.
            snprintf(szPath, sizeof(szPath), "%sData/Strings/Strings.bin", pstrDataDir);
        }
        pFile = fopen(szPath, "rb");
        if (!pFile) {
            tqCore_LogError(kName, "!fopen : '%s'\n", szPath);
            return 0;
        }
    }
    long long iLeft = tqStream_Remaining(pFile);
    // Takes the smaller of the resource size and what the stream still holds: size 5000 with 4200
    // left gives 4200, with 90000 left it stays 5000. A plain file has no size yet and takes the
    // remainder.
    if (iLimit < 0 || (iLeft >= 0 && iLeft < iLimit)) iLimit = iLeft;
    int bOk = LoadFrom(pFile, iLimit);
    fclose(pFile);
    if (!bOk) {
        tqCore_LogError(kName, "!tqStrings_Load\n");
        return 0;
    }
    return 1;
}

// Never returns null, so callers can show the result unchecked. The text still belongs to the
// table and must not be freed.
const char* tqStrings_Get(int iNumber) {
    if (iNumber < 1 || iNumber >= TQ_STRINGS_CAPACITY || !strings.ppStrings) {
        snprintf(s_szFallback, sizeof(s_szFallback), "FAILED(%d)", iNumber);
        return s_szFallback;
    }
    if (!strings.ppStrings[iNumber]) {
        snprintf(s_szFallback, sizeof(s_szFallback), "FAILED");
        return s_szFallback;
    }
    return strings.ppStrings[iNumber];
}

int tqStrings_GetCharset() { return (int)strings.uiCharset; }
const char* tqStrings_GetFontName() { return strings.szFontName; }
int tqStrings_GetFontHeight() { return (int)strings.uiFontHeight; }
int tqStrings_GetFontOption() { return (int)strings.uiFontOption; }
int tqStrings_GetCount() { return strings.nStrings; }

// Clearing the pointer makes a second call harmless and sends later lookups to the fallback. The
// font values stay as loaded.
int tqStrings_Shutdown() {
    FreeArray(strings.ppStrings);
    strings.ppStrings = nullptr;
    strings.nStrings = 0;
    return 1;
}

int tqStrings_WriteStream(FILE* pFile, const tqStringsFileHeader* pHeader,
                          const tqStringsFileEntry* pEntries, int nEntries) {
    const char* const kName = "tqStrings_WriteBin";
    if (!pFile || !pHeader || nEntries < 0 || (nEntries && !pEntries)) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    // All entries are checked before the first write, so a bad one leaves the stream untouched.
    for (int i = 0; i < nEntries; i++) {
        const tqStringsFileEntry* e = &pEntries[i];
        if (e->iNumber < 1 || e->iNumber >= TQ_STRINGS_CAPACITY) {
            tqCore_LogError(kName, "!Index %d is out of range\n", e->iNumber);
            return 0;
        }
        // A null text is accepted only with length 0; a negative length would need strlen on it.
        if (!e->pstrText && e->iLength != 0) {
            tqCore_LogError(kName, "!text of string %d missing\n", e->iNumber);
            return 0;
        }
    }
    unsigned char h[kHeaderSize] = {0};
    h[0] = 'S';
    tqLe_PutU32(h + 1, pHeader->uiUnused);
    tqLe_PutU32(h + 5, pHeader->uiCharset);
    tqLe_PutU32(h + 9, pHeader->uiFontHeight);
    tqLe_PutU32(h + 13, pHeader->uiFontOption);
    // Copies at most 511 bytes into the zeroed buffer, so the name is always terminated and padded
    // with zeros.
    memcpy(h + 17, pHeader->szFontName, strnlen(pHeader->szFontName, TQ_STRINGS_FACE_SIZE - 1));
    tqLe_PutU32(h + 17 + TQ_STRINGS_FACE_SIZE, (uint32_t)nEntries);
    int bOk = fwrite(h, 1, sizeof(h), pFile) == sizeof(h);
    for (int i = 0; bOk && i < nEntries; i++) {
        const tqStringsFileEntry* e = &pEntries[i];
        // The stored length excludes any terminator: "Quit" with length -1 is written as 4 and
        // four bytes.
        size_t iLength = e->iLength >= 0 ? (size_t)e->iLength : strlen(e->pstrText);
        bOk = tqStream_WriteI32(pFile, e->iNumber) && tqStream_WriteU32(pFile, (uint32_t)iLength) &&
              (iLength == 0 || fwrite(e->pstrText, 1, iLength, pFile) == iLength);
    }
    if (!bOk) {
        tqCore_LogError(kName, "!fwrite\n");
        return 0;
    }
    return 1;
}

int tqStrings_WriteBin(const char* pstrPath, const tqStringsFileHeader* pHeader,
                       const tqStringsFileEntry* pEntries, int nEntries) {
    const char* const kName = "tqStrings_WriteBin";
    if (!pstrPath) {
        tqCore_LogError(kName, "!pstrPath\n");
        return 0;
    }
    // Beside the target until complete: a failed write keeps the old table.
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrPath)) {
        tqCore_LogError(kName, "!tqFile_BeginWrite : '%s'\n", pstrPath);
        return 0;
    }
    // Invalid arguments are also found only here, after the output was begun, so every failure has
    // to abandon it.
    if (!tqStrings_WriteStream(out.pFile, pHeader, pEntries, nEntries)) {
        tqFile_AbandonWrite(&out);
        tqCore_LogError(kName, "!tqStrings_WriteStream : '%s'\n", pstrPath);
        return 0;
    }
    if (!tqFile_CommitWrite(&out)) {
        tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", pstrPath);
        return 0;
    }
    return 1;
}
