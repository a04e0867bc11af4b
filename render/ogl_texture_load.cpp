// Textures from image streams (BMP, TGA, DDS) and the frame read-back into a BMP file.
//
// Images are always uploaded with power-of-two sizes, whatever the driver accepts: a BMP or
// TGA dimension that is not one is scaled down to the largest power of two below it (and not
// above the driver's maximum); a DDS image of another size is refused. Pixels pass through the
// memory manager's temp buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "core/core.h"
#include "resources/image.h"

namespace {
const char* const kLoadName = "tqOgl_LoadTexture";

enum { KIND_BMP = 1, KIND_TGA = 2, KIND_DDS = 3 };

int ImageKind(const char* pstrName) {
    char szExtension[512];
    if (!tqCore_GetExtension(pstrName, szExtension)) return 0;
    // Exactly these spellings: the resources are named by the tools that make them.
    if (strcmp(szExtension, ".bmp") == 0 || strcmp(szExtension, ".BMP") == 0) return KIND_BMP;
    if (strcmp(szExtension, ".tga") == 0 || strcmp(szExtension, ".TGA") == 0) return KIND_TGA;
    if (strcmp(szExtension, ".dds") == 0 || strcmp(szExtension, ".DDS") == 0) return KIND_DDS;
    return 0;
}

// The temp buffer for iBytes (64-bit so that hostile sizes cannot wrap), or null.
unsigned char* BorrowTemp(int64_t iBytes, int bZero = 0) {
    if (iBytes <= 0 || iBytes > TQ_TEMP_BUFFER_SIZE) return nullptr;
    return (unsigned char*)tqMem_GetTempBuffer((int)iBytes, bZero);
}

tqTexture* LoadDds(const char* pstrName, FILE* pStream, int bLinear, int bMipmap, int iWrap) {
    int iWidth = 0, iHeight = 0, iComponents = 0, iFormat = 0, iDataSize = 0, iMipCount = 0;
    if (!tqDxt_ReadHeader(pStream, &iWidth, &iHeight, &iComponents, &iFormat, &iDataSize, &iMipCount)) {
        tqCore_LogError(kLoadName, "!tqDxt_ReadHeader : '%s'\n", pstrName);
        return nullptr;
    }
    if (iComponents != 1 && iComponents != 3 && iComponents != 4) {
        tqCore_LogError(kLoadName, "!Invalid channel count %d for '%s'\n", iComponents, pstrName);
        return nullptr;
    }
    if (!tqCore_IsPow2(iWidth) || !tqCore_IsPow2(iHeight)) {
        tqCore_LogError(kLoadName, "Dxt image '%s' not powers of two\n", pstrName);
        return nullptr;
    }
    unsigned char* pData = BorrowTemp(iDataSize);
    if (!pData) {
        tqCore_LogError(kLoadName, "!tqMem_GetTempBuffer\n");
        return nullptr;
    }
    if (!tqDxt_ReadData(pStream, iDataSize, pData)) {
        tqCore_LogError(kLoadName, "!tqDxt_ReadData : '%s'\n", pstrName);
        return nullptr;
    }
    // A driver without S3TC draws the material untextured rather than not at all.
    if (!tqOgl_HasS3tc()) return tqOgl_GetWhiteTexture();
    tqTexture* t = tqOgl_CreateDxtTexture(pstrName, iWidth, iHeight, iFormat, iMipCount, bLinear, bMipmap,
                                          iWrap != TQ_WRAP_REPEAT, pData);
    if (!t) tqCore_LogError(kLoadName, "!tqOgl_CreateDxtTexture : '%s'\n", pstrName);
    return t;
}

tqTexture* LoadPixels(int iKind, const char* pstrName, FILE* pStream, int iInternalFormat, int bLinear,
                      int bMipmap, int iWrap) {
    int iWidth = 0, iHeight = 0, iChannels = 0;
    int bHeader = iKind == KIND_BMP ? tqBmp_ReadHeader(pStream, &iWidth, &iHeight, &iChannels)
                                    : tqTga_ReadHeader(pStream, &iWidth, &iHeight, &iChannels);
    if (!bHeader) {
        tqCore_LogError(kLoadName, "!%s : '%s'\n", iKind == KIND_BMP ? "tqBmp_ReadHeader" : "tqTga_ReadHeader",
                        pstrName);
        return nullptr;
    }
    if (iChannels != 1 && iChannels != 3 && iChannels != 4) {
        tqCore_LogError(kLoadName, "!Invalid channel count %d for '%s'\n", iChannels, pstrName);
        return nullptr;
    }
    int iNewWidth = iWidth, iNewHeight = iHeight;
    int bRescale = 0;
    if (!tqCore_IsPow2(iWidth)) {
        iNewWidth = tqCore_ComputePow2Dim(iWidth, tqOgl_GetMaxTextureSize());
        bRescale = 1;
    }
    if (!tqCore_IsPow2(iHeight)) {
        iNewHeight = tqCore_ComputePow2Dim(iHeight, tqOgl_GetMaxTextureSize());
        bRescale = 1;
    }
    if (iNewWidth <= 0 || iNewHeight <= 0) {
        tqCore_LogError(kLoadName, "!tqCore_ComputePow2Dim : '%s' is %d x %d\n", pstrName, iWidth, iHeight);
        return nullptr;
    }
    int64_t iSourceBytes = (int64_t)iWidth * iHeight * iChannels;
    int64_t iTargetBytes = bRescale ? (int64_t)iNewWidth * iNewHeight * iChannels : 0;
    unsigned char* pPixels = BorrowTemp(iSourceBytes + iTargetBytes);
    if (!pPixels) {
        tqCore_LogError(kLoadName, "!tqMem_GetTempBuffer\n");
        return nullptr;
    }
    int bData = iKind == KIND_BMP ? tqBmp_ReadData(pStream, (int)iSourceBytes, pPixels)
                                  : tqTga_ReadData(pStream, (int)iSourceBytes, pPixels);
    if (!bData) {
        tqCore_LogError(kLoadName, "!%s : '%s'\n", iKind == KIND_BMP ? "tqBmp_ReadData" : "tqTga_ReadData", pstrName);
        return nullptr;
    }
    unsigned char* pUpload = pPixels;
    if (bRescale) {
        pUpload = pPixels + iSourceBytes;
        if (!tqCore_ScaleImage(iChannels, iWidth, iHeight, pPixels, iNewWidth, iNewHeight, pUpload, 1)) {
            tqCore_LogError(kLoadName, "!tqCore_ScaleImage : '%s'\n", pstrName);
            return nullptr;
        }
        tqCore_Log(kLoadName, "Image was rescaled from %d x %d to %d x %d\n", iWidth, iHeight, iNewWidth,
                   iNewHeight);
    }
    int iDataFormat = iChannels == 1 ? GL_LUMINANCE : iChannels == 3 ? GL_RGB : GL_RGBA;
    tqTexture* t = tqOgl_CreateTexture(pstrName, iNewWidth, iNewHeight, iInternalFormat, bLinear, bMipmap, iWrap,
                                       iDataFormat, pUpload);
    if (!t) tqCore_LogError(kLoadName, "!tqOgl_CreateTexture : '%s'\n", pstrName);
    return t;
}
}  // namespace

tqTexture* tqOgl_LoadTexture(const char* pstrName, FILE* pStream, int iInternalFormat, int bLinear, int bMipmap,
                             int iWrap) {
    if (!pstrName || !pStream) {
        tqCore_LogError(kLoadName, "!pStream\n");
        return nullptr;
    }
    int iKind = ImageKind(pstrName);
    if (iKind == 0) {
        tqCore_LogError(kLoadName, "Unsupported texture format for '%s'\n", pstrName);
        return nullptr;
    }
    if (iKind == KIND_BMP) tqCore_Log(kLoadName, "Image is bmp\n");
    if (iKind == KIND_DDS) return LoadDds(pstrName, pStream, bLinear, bMipmap, iWrap);
    return LoadPixels(iKind, pstrName, pStream, iInternalFormat, bLinear, bMipmap, iWrap);
}

int tqOgl_Screenshot(const char* pstrPath, const char* pstrSecondPath) {
    const char* kName = "tqOgl_Screenshot";
    if (!pOgl) return 0;
    int iWidth = pOgl->iScreenWidth, iHeight = pOgl->iScreenHeight;
    int64_t iRow = ((int64_t)iWidth * 3 + 3) / 4 * 4;
    // Cleared, so that the bytes filling each row up to four are zeros in the file.
    unsigned char* pPixels = BorrowTemp(iRow * iHeight, 1);
    if (!pPixels) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    // Rows padded to four bytes, as the BMP file stores them.
    GLint iAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, iWidth, iHeight, GL_BGR, GL_UNSIGNED_BYTE, pPixels);
    glPixelStorei(GL_PACK_ALIGNMENT, iAlignment);
    if (pstrPath && tqBmp_Write(pstrPath, iWidth, iHeight, 3, pPixels)) return 1;
    if (pstrSecondPath && tqBmp_Write(pstrSecondPath, iWidth, iHeight, 3, pPixels)) return 1;
    tqCore_LogError(kName, "!tqBmp_Write\n");
    return 0;
}
