// Decoding a whole image file from a stream into memory, for whoever uploads it afterwards.
//
// The kind comes from the name's extension, exactly as the tools that make the files spell
// it; the readers of image_read.cpp check every size against the bytes present.
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "resources/image.h"

namespace {
// Turns an image stream into a filled tqImage. tqImage_Read clears the record, takes the kind from
// the name and passes both on to ReadDds or ReadPixels, which read the header, allocate from its
// sizes and then read the data. Nothing may move the stream between header and data. The two
// helpers may return 0 with the record partly filled and the buffer allocated; tqImage_Read alone
// cleans up. After success the caller owns the pixels until tqImage_Free.
const char* const kName = "tqImage_Read";

// Returns 0 for a name without an extension and for mixed case such as ".Tga", as the comparisons
// are exact.
int ImageKind(const char* pstrName) {
    char szExtension[512];
    if (!tqCore_GetExtension(pstrName, szExtension)) return 0;
    if (strcmp(szExtension, ".bmp") == 0 || strcmp(szExtension, ".BMP") == 0) return TQ_IMAGE_BMP;
    if (strcmp(szExtension, ".tga") == 0 || strcmp(szExtension, ".TGA") == 0) return TQ_IMAGE_TGA;
    if (strcmp(szExtension, ".dds") == 0 || strcmp(szExtension, ".DDS") == 0) return TQ_IMAGE_DDS;
    return 0;
}

// Pixels or levels of iBytes (64-bit so that hostile sizes cannot wrap), or null.
unsigned char* AllocData(int64_t iBytes) {
    // A refused size looks the same to the caller as a failed allocation. For DDS this is where an
    // empty image and one above the buffer limit are stopped; ReadPixels has tested its size
    // already.
    if (iBytes <= 0 || iBytes > TQ_TEMP_BUFFER_SIZE) return nullptr;
    return (unsigned char*)tqMem_Alloc((size_t)iBytes, "pImage->pData");
}

// A compression code the header reader does not know still loads, with iDxtFormat 0 and 4
// channels; refusing it is left to texture creation.
int ReadDds(const char* pstrName, FILE* pStream, tqImage* pImage) {
    int iComponents = 0;
    if (!tqDxt_ReadHeader(pStream, &pImage->iWidth, &pImage->iHeight, &iComponents, &pImage->iDxtFormat,
                          &pImage->iBytes, &pImage->nMipLevels)) {
        tqCore_LogError(kName, "!tqDxt_ReadHeader : '%s'\n", pstrName);
        return 0;
    }
    if (iComponents != 1 && iComponents != 3 && iComponents != 4) {
        tqCore_LogError(kName, "!Invalid channel count %d for '%s'\n", iComponents, pstrName);
        return 0;
    }
    pImage->iChannels = iComponents;
    pImage->pData = AllocData(pImage->iBytes);
    if (!pImage->pData) {
        tqCore_LogError(kName, "!malloc : pImage->pData\n");
        return 0;
    }
    if (!tqDxt_ReadData(pStream, pImage->iBytes, pImage->pData)) {
        tqCore_LogError(kName, "!tqDxt_ReadData : '%s'\n", pstrName);
        return 0;
    }
    return 1;
}

// Needs iKind set beforehand, since it selects the reader pair.
int ReadPixels(const char* pstrName, FILE* pStream, tqImage* pImage) {
    int bBmp = pImage->iKind == TQ_IMAGE_BMP;
    int bHeader = bBmp ? tqBmp_ReadHeader(pStream, &pImage->iWidth, &pImage->iHeight, &pImage->iChannels)
                       : tqTga_ReadHeader(pStream, &pImage->iWidth, &pImage->iHeight, &pImage->iChannels);
    if (!bHeader) {
        tqCore_LogError(kName, "!%s : '%s'\n", bBmp ? "tqBmp_ReadHeader" : "tqTga_ReadHeader", pstrName);
        return 0;
    }
    if (pImage->iChannels != 1 && pImage->iChannels != 3 && pImage->iChannels != 4) {
        tqCore_LogError(kName, "!Invalid channel count %d for '%s'\n", pImage->iChannels, pstrName);
        return 0;
    }
    // Checked before multiplying: two 31-bit sides and four channels overflow even 64 bits.
    int64_t iBytes = 0;
    // The sides are tested first, so the products are formed from positive numbers, and a BMP with
    // a negative height ends here. An image of 640 x 480 with 3 channels passes on 921600 bytes.
    if (pImage->iWidth <= 0 || pImage->iHeight <= 0 ||
        __builtin_mul_overflow((int64_t)pImage->iWidth, (int64_t)pImage->iHeight, &iBytes) ||
        __builtin_mul_overflow(iBytes, (int64_t)pImage->iChannels, &iBytes) || iBytes > TQ_TEMP_BUFFER_SIZE) {
        tqCore_LogError(kName, "!'%s' of %d x %d pixels is empty or too large\n", pstrName, pImage->iWidth,
                        pImage->iHeight);
        return 0;
    }
    pImage->pData = AllocData(iBytes);
    if (!pImage->pData) {
        tqCore_LogError(kName, "!malloc : pImage->pData\n");
        return 0;
    }
    // tqBmp_ReadData demands exactly this count, while tqTga_ReadData takes it as an upper limit.
    pImage->iBytes = (int)iBytes;
    int bData = bBmp ? tqBmp_ReadData(pStream, pImage->iBytes, pImage->pData)
                     : tqTga_ReadData(pStream, pImage->iBytes, pImage->pData);
    if (!bData) {
        tqCore_LogError(kName, "!%s : '%s'\n", bBmp ? "tqBmp_ReadData" : "tqTga_ReadData", pstrName);
        return 0;
    }
    return 1;
}
}  // namespace

int tqImage_Read(const char* pstrName, FILE* pStream, tqImage* pImage) {
    if (!pImage) return 0;
    // Done before the other arguments are checked, so that a failure leaves an empty record. A
    // record that still owns pixels must go through tqImage_Free first, because its pointer is
    // overwritten here.
    memset(pImage, 0, sizeof(*pImage));
    if (!pstrName || !pStream) {
        tqCore_LogError(kName, "!pStream\n");
        return 0;
    }
    pImage->iKind = ImageKind(pstrName);
    if (pImage->iKind == 0) {
        tqCore_LogError(kName, "Unsupported texture format for '%s'\n", pstrName);
        return 0;
    }
    if (pImage->iKind == TQ_IMAGE_BMP) tqCore_Log(kName, "Image is bmp\n");
    int bOk = pImage->iKind == TQ_IMAGE_DDS ? ReadDds(pstrName, pStream, pImage)
                                            : ReadPixels(pstrName, pStream, pImage);
    // Releases whatever the helper had allocated and also wipes the sizes it had filled in.
    if (!bOk) tqImage_Free(pImage);
    return bOk;
}

void tqImage_Free(tqImage* pImage) {
    if (!pImage) return;
    if (pImage->pData) tqMem_Free(pImage->pData);
    // With the pointer back at null, a second call frees nothing.
    memset(pImage, 0, sizeof(*pImage));
}
