// Archive lookup from the end of a file.
#include "resources/archive.h"

#include <cstring>

#include "core/log.h"
#include "core/bytes.h"
#include "core/core.h"

namespace {

// Finds a named resource by reading the eight-byte trailer at the end of a file, stepping back
// over the directory and scanning its entries in order. The public functions all end in Lookup,
// which takes the path and whether failures are logged. The stream used for the search is also the
// one handed out, moved to the resource's first byte; on the other paths Lookup closes it.
const char* const kMagic = "TQRS";

// Size of an open file, or -1.
long long FileSize(FILE* pFile) {
    if (fseeko(pFile, 0, SEEK_END) != 0) return -1;
    off_t iEnd = ftello(pFile);
    return iEnd < 0 ? -1 : (long long)iEnd;
}

FILE* Lookup(const char* pstrName, const char* pstrPath, uint32_t* puiSize, int bLog) {
    if (!pstrName || !pstrPath) return nullptr;
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) {
        if (bLog) tqCore_LogError("tqCore_GetResourceExt", "!fopen : '%s'\n", pstrPath);
        return nullptr;
    }
    long long iFileSize = FileSize(pFile);
    unsigned char acTrailer[8];
    if (iFileSize < 8 || fseeko(pFile, (off_t)(iFileSize - 8), SEEK_SET) != 0 ||
        fread(acTrailer, 1, 8, pFile) != 8 || memcmp(acTrailer + 4, kMagic, 4) != 0) {
        if (bLog) tqCore_LogError("tqCore_GetResourceExt", "header not TQRS\n");
        fclose(pFile);
        return nullptr;
    }
    uint32_t uiCount = tqLe_GetU32(acTrailer);
    // A count whose directory would start before the file is a damaged or hostile trailer.
    long long iDirectorySize = (long long)uiCount * TQ_ARCHIVE_ENTRY_SIZE;
    if (iDirectorySize > iFileSize - 8) {
        if (bLog) tqCore_LogError("tqCore_GetResourceExt", "!directory count %u too large for the file\n", uiCount);
        fclose(pFile);
        return nullptr;
    }
    // A file of 2000 bytes with two entries has its directory at 2000 - 8 - 1040 = 952, so
    // resource data may fill bytes 0 to 951.
    long long iDirectory = iFileSize - 8 - iDirectorySize;
    if (fseeko(pFile, (off_t)iDirectory, SEEK_SET) != 0) {
        fclose(pFile);
        return nullptr;
    }
    size_t iNameLength = strlen(pstrName);
    unsigned char acEntry[TQ_ARCHIVE_ENTRY_SIZE];
    for (uint32_t i = 0; i < uiCount; i++) {
        if (fread(acEntry, 1, sizeof(acEntry), pFile) != sizeof(acEntry)) break;
        uint32_t uiOffset = tqLe_GetU32(acEntry + 512);
        uint32_t uiSize = tqLe_GetU32(acEntry + 516);
        if (uiSize == 0) continue;
        // Comparing one byte more than the name's length includes the NUL, so "Flare" does not
        // match "Flare.tga". The length test comes first and keeps memcmp inside the 512-byte
        // field.
        if (iNameLength >= TQ_ARCHIVE_NAME_SIZE || memcmp(acEntry, pstrName, iNameLength + 1) != 0) continue;
        // Data must lie inside the part of the file before the directory.
        if ((long long)uiOffset + uiSize > iDirectory) {
            if (bLog) tqCore_LogError("tqCore_GetResourceExt", "!resource '%s' lies outside the file\n", pstrName);
            break;
        }
        if (fseeko(pFile, (off_t)uiOffset, SEEK_SET) != 0) break;
        if (puiSize) *puiSize = uiSize;
        return pFile;
    }
    fclose(pFile);
    return nullptr;
}

}  // namespace

FILE* tqCore_GetResource(const char* pstrName, uint32_t* puiSize) {
    return Lookup(pstrName, tqCore_GetSourcePath(), puiSize, 0);
}

FILE* tqCore_GetResourceExt(const char* pstrName, const char* pstrArchivePath, uint32_t* puiSize) {
    return Lookup(pstrName, pstrArchivePath, puiSize, 1);
}

// The stream must be closed here, as a successful lookup hands it over open.
int tqCore_HasResource(const char* pstrName) {
    FILE* pFile = tqCore_GetResource(pstrName, nullptr);
    if (!pFile) return 0;
    fclose(pFile);
    return 1;
}
