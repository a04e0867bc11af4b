// Archive writer: data, directory, count, magic.
#include "authoring/archive_writer.h"

#include <cstring>

#include "engine/log.h"

namespace {

// Builds an archive in memory and, for a package, hands the finished bytes to the atomic file
// writer. Names and total size are checked before the first byte is appended, so a refused archive
// leaves the buffer untouched. Data and directory are written in the same item order, which lets a
// running offset describe each item.
const size_t kNameSize = 512;
const uint64_t kLimit = 0xffffffffull;

}  // namespace

int tqArchive_WriteBuffer(const unsigned char* pucImage, size_t iImageSize,
                          const tqArchiveItem* pItems, int nItems, tqAuthBuffer* pOut) {
    // The 8 bytes are count and magic. Without an image, items of 100 and 50 bytes give 8 + 620 +
    // 570 = 1198.
    uint64_t iTotal = iImageSize + 8;
    for (int i = 0; i < nItems; i++) {
        const char* pstrName = pItems[i].pstrName;
        size_t n = pstrName ? strlen(pstrName) : 0;
        // The lookup compares plain names; a folder in a name could never be found.
        if (n == 0 || n >= kNameSize || strchr(pstrName, '/') || strchr(pstrName, '\\')) {
            tqCore_LogError("tqArchive_WriteBuffer", "!invalid resource name '%s'\n", pstrName ? pstrName : "");
            return 0;
        }
        iTotal += pItems[i].iSize + 520;
    }
    if (iTotal > kLimit) {
        tqCore_LogError("tqArchive_WriteBuffer", "!archive of %llu bytes does not fit 32-bit offsets\n",
                        (unsigned long long)iTotal);
        return 0;
    }
    size_t iStart = pOut->iSize;
    tqAuthBuffer_PutBytes(pOut, pucImage, iImageSize);
    // Offsets count from the start of the buffer: after a 1000-byte image in an empty buffer,
    // those items lie at 1000 and 1100.
    uint32_t uiOffset = (uint32_t)(iStart + iImageSize);
    for (int i = 0; i < nItems; i++) tqAuthBuffer_PutBytes(pOut, pItems[i].pucData, pItems[i].iSize);
    for (int i = 0; i < nItems; i++) {
        tqAuthBuffer_PutText(pOut, pItems[i].pstrName, kNameSize);
        tqAuthBuffer_PutU32(pOut, uiOffset);
        tqAuthBuffer_PutU32(pOut, (uint32_t)pItems[i].iSize);
        uiOffset += (uint32_t)pItems[i].iSize;
    }
    tqAuthBuffer_PutU32(pOut, (uint32_t)nItems);
    tqAuthBuffer_PutBytes(pOut, "TQRS", 4);
    // The writes above go unchecked because a failure sticks in bFailed.
    if (pOut->bFailed) {
        pOut->iSize = iStart;
        tqCore_LogError("tqArchive_WriteBuffer", "!out of memory\n");
        return 0;
    }
    return 1;
}

int tqArchive_WritePackage(const char* pstrPath, const unsigned char* pucImage, size_t iImageSize,
                           const tqArchiveItem* pItems, int nItems) {
    tqAuthBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    int bOk = tqArchive_WriteBuffer(pucImage, iImageSize, pItems, nItems, &buffer) &&
              tqAuthFile_WriteAtomic(pstrPath, buffer.pucData, buffer.iSize);
    tqAuthBuffer_Free(&buffer);
    if (!bOk) tqCore_LogError("tqArchive_WritePackage", "!could not write '%s'\n", pstrPath);
    return bOk;
}
