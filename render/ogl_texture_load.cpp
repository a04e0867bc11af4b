// Textures from image streams (BMP, TGA, DDS) and the frame read-back into a BMP file.
//
// Images are always uploaded with power-of-two sizes, whatever the driver accepts: a BMP or
// TGA dimension that is not one is scaled down to the largest power of two below it (and not
// above the driver's maximum); a DDS image of another size is refused. Decoding is the
// resources' (tqImage_Read); rescaled pixels pass through the memory manager's temp buffer.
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

// The temp buffer for iBytes (64-bit so that hostile sizes cannot wrap), or null.
unsigned char* BorrowTemp(int64_t iBytes, int bZero = 0) {
    if (iBytes <= 0 || iBytes > TQ_TEMP_BUFFER_SIZE) return nullptr;
    return (unsigned char*)tqMem_GetTempBuffer((int)iBytes, bZero);
}

tqTexture* CreateDds(const char* pstrName, const tqImage* pImage, int bLinear, int bMipmap, int iWrap) {
    if (!tqCore_IsPow2(pImage->iWidth) || !tqCore_IsPow2(pImage->iHeight)) {
        tqCore_LogError(kLoadName, "Dxt image '%s' not powers of two\n", pstrName);
        return nullptr;
    }
    // A driver without S3TC draws the material untextured rather than not at all.
    if (!tqOgl_HasS3tc()) return tqOgl_GetWhiteTexture();
    tqTexture* t = tqOgl_CreateDxtTexture(pstrName, pImage->iWidth, pImage->iHeight, pImage->iDxtFormat,
                                          pImage->nMipLevels, bLinear, bMipmap, iWrap != TQ_WRAP_REPEAT,
                                          pImage->pData);
    if (!t) tqCore_LogError(kLoadName, "!tqOgl_CreateDxtTexture : '%s'\n", pstrName);
    return t;
}

tqTexture* CreatePixels(const char* pstrName, const tqImage* pImage, int iInternalFormat, int bLinear,
                        int bMipmap, int iWrap) {
    int iWidth = pImage->iWidth, iHeight = pImage->iHeight, iChannels = pImage->iChannels;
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
    const unsigned char* pUpload = pImage->pData;
    if (bRescale) {
        unsigned char* pScaled = BorrowTemp((int64_t)iNewWidth * iNewHeight * iChannels);
        if (!pScaled) {
            tqCore_LogError(kLoadName, "!tqMem_GetTempBuffer\n");
            return nullptr;
        }
        if (!tqCore_ScaleImage(iChannels, iWidth, iHeight, pImage->pData, iNewWidth, iNewHeight, pScaled, 1)) {
            tqCore_LogError(kLoadName, "!tqCore_ScaleImage : '%s'\n", pstrName);
            return nullptr;
        }
        tqCore_Log(kLoadName, "Image was rescaled from %d x %d to %d x %d\n", iWidth, iHeight, iNewWidth,
                   iNewHeight);
        pUpload = pScaled;
    }
    int iDataFormat = iChannels == 1 ? GL_LUMINANCE : iChannels == 3 ? GL_RGB : GL_RGBA;
    tqTexture* t = tqOgl_CreateTexture(pstrName, iNewWidth, iNewHeight, iInternalFormat, bLinear, bMipmap, iWrap,
                                       iDataFormat, pUpload);
    if (!t) tqCore_LogError(kLoadName, "!tqOgl_CreateTexture : '%s'\n", pstrName);
    return t;
}
}  // namespace

tqTexture* tqOgl_CreateTextureFromImage(const char* pstrName, const tqImage* pImage, int iInternalFormat,
                                        int bLinear, int bMipmap, int iWrap) {
    if (!pstrName || !pImage || !pImage->pData) {
        tqCore_LogError(kLoadName, "!pImage\n");
        return nullptr;
    }
    if (pImage->iKind == TQ_IMAGE_DDS) return CreateDds(pstrName, pImage, bLinear, bMipmap, iWrap);
    return CreatePixels(pstrName, pImage, iInternalFormat, bLinear, bMipmap, iWrap);
}

tqTexture* tqOgl_LoadTexture(const char* pstrName, FILE* pStream, int iInternalFormat, int bLinear, int bMipmap,
                             int iWrap) {
    tqImage image;
    if (!tqImage_Read(pstrName, pStream, &image)) {
        tqCore_LogError(kLoadName, "!tqImage_Read\n");
        return nullptr;
    }
    tqTexture* t = tqOgl_CreateTextureFromImage(pstrName, &image, iInternalFormat, bLinear, bMipmap, iWrap);
    tqImage_Free(&image);
    return t;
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
