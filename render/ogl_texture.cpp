// Texture creation from memory (plain and DXT), the shared default and white textures, frame
// buffer objects, the video-memory count and the names of texture formats.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "core/core.h"
#include "resources/image.h"

// Creates GL textures from memory, plain or DXT, wraps each handle in an allocated record and
// attaches such textures to framebuffers for off-screen drawing. Both creators leave the new
// texture bound and end in NewRecord, which reads the driver's chosen format through that binding
// and adds the texture's bytes to the total in pOgl; tqOgl_FreeTexture takes the same figure off
// again. The default and white textures come from the plain creator and are stored in pOgl, so
// pOgl must exist before they are made. Format names share one output buffer, so a returned name
// lasts only until the next lookup.
static_assert(TQ_FORMAT_RGBA == GL_RGBA && TQ_FORMAT_LUMINANCE == GL_LUMINANCE, "formats are GL's values");

namespace {
// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 48 & 47 is
// 32. Zero and negative sizes are refused first, since 0 would pass the bit test.
int IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

GLint WrapMode(int iWrap) {
    if (iWrap == TQ_WRAP_REPEAT) return GL_REPEAT;
    if (iWrap == TQ_WRAP_CLAMP_TO_EDGE) return GL_CLAMP_TO_EDGE;
    // Any other value ends up here. Under linear filtering GL_CLAMP can blend the border colour
    // into the edge texels, which GL_CLAMP_TO_EDGE does not.
    return GL_CLAMP;
}

// Takes over hTexture, which must still be bound to GL_TEXTURE_2D because the format query below
// goes through the binding, not the handle. The caller hands over the handle for good: on failure
// it is deleted here, so callers just return the null.
tqTexture* NewRecord(const char* pstrLogName, const char* pstrName, int iWidth, int iHeight,
                     GLuint hTexture, int iVideoBytes) {
    tqTexture* t = (tqTexture*)tqMem_Alloc(sizeof(tqTexture), "pTexture");
    if (!t) {
        tqCore_LogError(pstrLogName, "!malloc : pTexture\n");
        glDeleteTextures(1, &hTexture);
        return nullptr;
    }
    GLint iFormat = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &iFormat);
    tqCore_CopyText(t->szTextureName, sizeof(t->szTextureName), pstrName);
    t->iTextureWidth = iWidth;
    t->iTextureHeight = iHeight;
    // The format the driver picked, which may differ from the one requested.
    t->iCreatedFormat = iFormat;
    // Stored so that tqOgl_FreeTexture subtracts exactly what is added here; changing it later
    // would make the total drift.
    t->iVideoBytes = iVideoBytes;
    t->hTextureGL = hTexture;
    tqOgl_AddVideoMemory(iVideoBytes);
    return t;
}

struct FormatName {
    int iFormat;
    const char* pstrName;
};

// Searched from the front with no reliance on order, so entries can be added anywhere. A value
// absent from the table is still printable: 0x804E has no entry and comes out as "0x804e".
const FormatName kFormatNames[] = {
    {0x1902, "GL_DEPTH_COMPONENT"}, {0x1903, "GL_RED"}, {0x1904, "GL_GREEN"}, {0x1905, "GL_BLUE"},
    {0x1906, "GL_ALPHA"}, {0x1907, "GL_RGB"}, {0x1908, "GL_RGBA"}, {0x1909, "GL_LUMINANCE"},
    {0x190A, "GL_LUMINANCE_ALPHA"}, {0x2A10, "GL_R3_G3_B2"},
    {0x803B, "GL_ALPHA4"}, {0x803C, "GL_ALPHA8"}, {0x803D, "GL_ALPHA12"}, {0x803E, "GL_ALPHA16"},
    {0x803F, "GL_LUMINANCE4"}, {0x8040, "GL_LUMINANCE8"}, {0x8041, "GL_LUMINANCE12"},
    {0x8042, "GL_LUMINANCE16"}, {0x8043, "GL_LUMINANCE4_ALPHA4"}, {0x8044, "GL_LUMINANCE6_ALPHA2"},
    {0x8045, "GL_LUMINANCE8_ALPHA8"}, {0x8046, "GL_LUMINANCE12_ALPHA4"},
    {0x8047, "GL_LUMINANCE12_ALPHA12"}, {0x8048, "GL_LUMINANCE16_ALPHA16"}, {0x8049, "GL_INTENSITY"},
    {0x804A, "GL_INTENSITY4"}, {0x804B, "GL_INTENSITY8"}, {0x804C, "GL_INTENSITY12"},
    {0x804D, "GL_INTENSITY16"}, {0x804F, "GL_RGB4"}, {0x8050, "GL_RGB5"}, {0x8051, "GL_RGB8"},
    {0x8052, "GL_RGB10"}, {0x8053, "GL_RGB12"}, {0x8054, "GL_RGB16"}, {0x8055, "GL_RGBA2"},
    {0x8056, "GL_RGBA4"}, {0x8057, "GL_RGB5_A1"}, {0x8058, "GL_RGBA8"}, {0x8059, "GL_RGB10_A2"},
    {0x805A, "GL_RGBA12"}, {0x805B, "GL_RGBA16"},
    {0x81A5, "GL_DEPTH_COMPONENT16"}, {0x81A6, "GL_DEPTH_COMPONENT24"}, {0x81A7, "GL_DEPTH_COMPONENT32"},
    {0x83F0, "GL_COMPRESSED_RGB_S3TC_DXT1_EXT"}, {0x83F1, "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT"},
    {0x83F2, "GL_COMPRESSED_RGBA_S3TC_DXT3_EXT"}, {0x83F3, "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT"},
    {0x84E9, "GL_COMPRESSED_ALPHA_ARB"}, {0x84EA, "GL_COMPRESSED_LUMINANCE_ARB"},
    {0x84EB, "GL_COMPRESSED_LUMINANCE_ALPHA_ARB"}, {0x84EC, "GL_COMPRESSED_INTENSITY_ARB"},
    {0x84ED, "GL_COMPRESSED_RGB_ARB"}, {0x84EE, "GL_COMPRESSED_RGBA_ARB"},
    {0x8814, "GL_RGBA32F_ARB"}, {0x8815, "GL_RGB32F_ARB"}, {0x8816, "GL_ALPHA32F_ARB"},
    {0x8817, "GL_INTENSITY32F_ARB"}, {0x8818, "GL_LUMINANCE32F_ARB"},
    {0x8819, "GL_LUMINANCE_ALPHA32F_ARB"}, {0x881A, "GL_RGBA16F_ARB"}, {0x881B, "GL_RGB16F_ARB"},
    {0x881C, "GL_ALPHA16F_ARB"}, {0x881D, "GL_INTENSITY16F_ARB"}, {0x881E, "GL_LUMINANCE16F_ARB"},
    {0x881F, "GL_LUMINANCE_ALPHA16F_ARB"},
    {0x8C10, "GL_TEXTURE_RED_TYPE_ARB"}, {0x8C11, "GL_TEXTURE_GREEN_TYPE_ARB"},
    {0x8C12, "GL_TEXTURE_BLUE_TYPE_ARB"}, {0x8C13, "GL_TEXTURE_ALPHA_TYPE_ARB"},
    {0x8C14, "GL_TEXTURE_LUMINANCE_TYPE_ARB"}, {0x8C15, "GL_TEXTURE_INTENSITY_TYPE_ARB"},
    {0x8C16, "GL_TEXTURE_DEPTH_TYPE_ARB"}, {0x8C17, "GL_UNSIGNED_NORMALIZED_ARB"},
};
}  // namespace

// Returns a record the caller releases with tqOgl_FreeTexture, or null after logging. A null pData
// only reserves storage, to be filled later by an upload or by drawing. The texture stays bound to
// GL_TEXTURE_2D on return, replacing whatever was bound before.
tqTexture* tqOgl_CreateTexture(const char* pstrName, int iWidth, int iHeight, int iInternalFormat,
                               int bLinear, int bMipmap, int iWrap, int iDataFormat, const void* pData) {
    const char* kName = "tqOgl_CreateTexture";
    if ((!IsPow2(iWidth) || !IsPow2(iHeight)) && !tqOgl_HasNpot()) {
        tqCore_LogError(kName, "!Image not powers-of-two ( required by this GL driver )\n");
        return nullptr;
    }
    // Reached with a zero or negative size only when the driver takes any size; otherwise the
    // power-of-two test has already refused it.
    if (iWidth <= 0 || iHeight <= 0) {
        tqCore_LogError(kName, "!Image size %d x %d\n", iWidth, iHeight);
        return nullptr;
    }
    // Zero means "no pixels, no format". GL still checks the format argument when the pixel
    // pointer is null, so a valid one is filled in.
    if (iDataFormat == 0) {
        if (pData) {
            tqCore_LogError(kName, "!Supplied data format not set\n");
            return nullptr;
        }
        iDataFormat = GL_LUMINANCE;
    }
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    glBindTexture(GL_TEXTURE_2D, hTexture);
    // Pixels come tightly packed; GL's default of four-byte rows would skew narrow RGB images.
    GLint iAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &iAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, iInternalFormat, iWidth, iHeight, 0, (GLenum)iDataFormat,
                 GL_UNSIGNED_BYTE, pData);
    if (bMipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        // GL_GENERATE_MIPMAP rebuilds the smaller levels when level 0 is written while the flag is
        // on. Level 0 was uploaded before the flag was set, so it is written once more to trigger
        // that. Without pixels the levels follow from the first later write to level 0.
        if (pData) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iWidth, iHeight, (GLenum)iDataFormat,
                            GL_UNSIGNED_BYTE, pData);
        }
        // Filters within the nearest single level; the DXT path below blends between two levels
        // instead.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
    } else {
        // GL's initial minification filter expects mipmaps, and a texture with level 0 alone would
        // count as incomplete under it, so the filter has to be set here too.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
    }
    // Restored only after both possible uploads, so that other code's unpack setting survives the
    // call.
    glPixelStorei(GL_UNPACK_ALIGNMENT, iAlignment);
    GLint iWrapMode = WrapMode(iWrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, iWrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, iWrapMode);
    // Every format counts four bytes per texel: the driver's own padding is not known.
    return NewRecord(kName, pstrName, iWidth, iHeight, hTexture, iWidth * iHeight * 4);
}

// Uploads blocks that are already compressed. pData must hold the levels back to back, largest
// first, with nothing between them; iMipLevels counts level 0 as well. Sizes must be powers of two
// here even when the driver takes others for plain textures.
tqTexture* tqOgl_CreateDxtTexture(const char* pstrName, int iWidth, int iHeight, int iFormat,
                                  int iMipLevels, int bLinear, int bMipmap, int bClamp, const void* pData) {
    const char* kName = "tqOgl_CreateDxtTexture";
    if (!IsPow2(iWidth) || !IsPow2(iHeight)) {
        tqCore_LogError(kName, "!Image not powers of two\n");
        return nullptr;
    }
    // Every code the reader accepts is made here: a DXT3 file the reader took must not fail
    // the model's load later.
    if (iFormat != GL_COMPRESSED_RGB_S3TC_DXT1_EXT && iFormat != GL_COMPRESSED_RGBA_S3TC_DXT3_EXT &&
        iFormat != GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
        tqCore_LogError(kName, "Format must be DXT1, DXT3 or DXT5\n");
        return nullptr;
    }
    if (bMipmap && iMipLevels == 0) {
        tqCore_LogError(kName, "!Mipmap flag requires mip levels with the data\n");
        return nullptr;
    }
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    glBindTexture(GL_TEXTURE_2D, hTexture);
    const unsigned char* p = (const unsigned char*)pData;
    int iBytes = tqDxt_LevelSize(iFormat, iWidth, iHeight);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, (GLenum)iFormat, iWidth, iHeight, 0, iBytes, p);
    int iVideoBytes = iBytes;
    // Without bMipmap the smaller levels in the data are skipped and do not count towards the
    // video bytes.
    if (bMipmap && iMipLevels > 1) {
        int w = iWidth, h = iHeight;
        for (int iLevel = 1; iLevel < iMipLevels; iLevel++) {
            // Steps over the level just uploaded, so it must run before iBytes is recomputed. A 64
            // x 32 DXT1 image has 16 x 8 blocks of 8 bytes, so level 1 starts 1024 bytes in and,
            // at 32 x 16, takes 256.
            p += iBytes;
            // Each side halves but stops at 1, so an 8 x 2 image goes 4 x 1, 2 x 1, 1 x 1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            iBytes = tqDxt_LevelSize(iFormat, w, h);
            glCompressedTexImage2D(GL_TEXTURE_2D, iLevel, (GLenum)iFormat, w, h, 0, iBytes, p);
            iVideoBytes += iBytes;
        }
    }
    if (bMipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bLinear ? GL_LINEAR : GL_NEAREST);
    }
    GLint iWrapMode = bClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, iWrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, iWrapMode);
    GLint iCreated = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &iCreated);
    char szRequested[256];
    // Copied because tqOgl_GetFormatName reuses one buffer: the lookup of the created format below
    // would overwrite this name before it is logged.
    tqCore_CopyText(szRequested, sizeof(szRequested), tqOgl_GetFormatName(iFormat));
    tqCore_Log(kName, "New texture\n");
    tqCore_Log(kName, "  Name = '%s'\n", pstrName);
    tqCore_Log(kName, "  Width = %d\n", iWidth);
    tqCore_Log(kName, "  Height = %d\n", iHeight);
    tqCore_Log(kName, "  Requested format = %s\n", szRequested);
    tqCore_Log(kName, "  Created format = %s\n", tqOgl_GetFormatName(iCreated));
    return NewRecord(kName, pstrName, iWidth, iHeight, hTexture, iVideoBytes);
}

// Deletes the GL texture and the record, so pTexture is invalid afterwards. Unlike tqOgl_FreeFbo,
// it treats null as an error and returns 0.
int tqOgl_FreeTexture(tqTexture* pTexture) {
    if (!pTexture) {
        tqCore_LogError("tqOgl_FreeTexture", "!pTexture\n");
        return 0;
    }
    // The GL object and its share of the video-memory total go together; a record with no handle
    // leaves the total alone.
    if (pTexture->hTextureGL) {
        GLuint h = pTexture->hTextureGL;
        glDeleteTextures(1, &h);
        pTexture->hTextureGL = 0;
        tqOgl_AddVideoMemory(-pTexture->iVideoBytes);
    }
    tqMem_Free(pTexture);
    return 1;
}

int tqOgl_CreateDefaultTexture() {
    // Storage only: the zero format and null pixels take the luminance path of
    // tqOgl_CreateTexture, and the texels follow below as signed bytes, a type that function does
    // not upload.
    tqTexture* t = tqOgl_CreateTexture("DefaultTexture", 64, 64, GL_LUMINANCE, 0, 0, TQ_WRAP_REPEAT, 0, nullptr);
    if (!t) {
        tqCore_LogError("tqOgl_CreateDefaultTexture", "!tqOgl_CreateTexture\n");
        return 0;
    }
    // A grey tile with a light border and a small question mark: obviously a missing image.
    signed char acTexels[64 * 64];
    for (int iRow = 0; iRow < 64; iRow++) {
        for (int iColumn = 0; iColumn < 64; iColumn++) {
            int bBorder = iRow == 0 || iRow == 63 || iColumn == 0 || iColumn == 63;
            // Uploaded as GL_BYTE, where 127 is full brightness: 45 gives about 0.35 and 88 about
            // 0.69.
            acTexels[iRow * 64 + iColumn] = (signed char)(bBorder ? 88 : 45);
        }
    }
    // Sets columns iFirst to iLast, both included, of one row. Row 0 is the bottom of the texture,
    // so the mark is drawn from its top at row 60 down to the dot at row 54, with row 55 left as
    // the gap.
    auto Mark = [&acTexels](int iRow, int iFirst, int iLast) {
        for (int c = iFirst; c <= iLast; c++) acTexels[iRow * 64 + c] = 89;
    };
    Mark(60, 6, 12);
    Mark(59, 12, 12);
    Mark(58, 12, 12);
    Mark(57, 9, 12);
    Mark(56, 9, 9);
    Mark(54, 9, 9);
    // Binds explicitly, so the upload does not depend on what the creator left bound. Rows of 64
    // bytes fit every unpack alignment, so none is set.
    glBindTexture(GL_TEXTURE_2D, t->hTextureGL);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_LUMINANCE, GL_BYTE, acTexels);
    pOgl->pDefaultTexture = t;
    return 1;
}

int tqOgl_CreateWhiteTexture() {
    // Borrowed scratch memory, not freed here. GL copies the texels during the upload, so the
    // buffer may be reused once the texture exists.
    unsigned char* pTexels = (unsigned char*)tqMem_GetTempBuffer(64 * 64, 0);
    if (!pTexels) {
        tqCore_LogError("tqOgl_CreateWhiteTexture", "!tqMem_GetTempBuffer\n");
        return 0;
    }
    memset(pTexels, 255, 64 * 64);
    tqTexture* t = tqOgl_CreateTexture("WhiteTexture", 64, 64, GL_LUMINANCE, 0, 0, TQ_WRAP_REPEAT,
                                       GL_LUMINANCE, pTexels);
    if (!t) {
        tqCore_LogError("tqOgl_CreateWhiteTexture", "!tqOgl_CreateTexture\n");
        return 0;
    }
    pOgl->pWhiteTexture = t;
    return 1;
}

tqTexture* tqOgl_GetDefaultTexture() { return pOgl ? pOgl->pDefaultTexture : nullptr; }
tqTexture* tqOgl_GetWhiteTexture() { return pOgl ? pOgl->pWhiteTexture : nullptr; }

// Builds a colour texture and a framebuffer, plus a depth renderbuffer if bDepth is set. The
// result owns all of them and goes back through tqOgl_FreeFbo, which also cleans up each failure
// below by testing which parts are present; parts not reached yet must therefore read as zero in
// the fresh record.
tqFbo* tqOgl_CreateFbo(const char* pstrName, int iWidth, int iHeight, int bDepth, int bLinear) {
    const char* kName = "tqOgl_CreateFbo";
    if (!tqOgl_HasFbo()) {
        tqCore_LogError(kName, "EXT_framebuffer_object not supported\n");
        return nullptr;
    }
    tqFbo* f = (tqFbo*)tqMem_Alloc(sizeof(tqFbo), "pFbo");
    if (!f) {
        tqCore_LogError(kName, "!malloc : pFbo\n");
        return nullptr;
    }
    f->pColorTexture = tqOgl_CreateTexture("FboTex", iWidth, iHeight, GL_RGBA, bLinear, 0, TQ_WRAP_CLAMP, 0, nullptr);
    if (!f->pColorTexture) {
        tqCore_LogError(kName, "!tqOgl_CreateTexture\n");
        tqOgl_FreeFbo(f);
        return nullptr;
    }
    GLuint hFramebuffer = 0;
    glGenFramebuffersEXT(1, &hFramebuffer);
    f->hFramebuffer = hFramebuffer;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, hFramebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              f->pColorTexture->hTextureGL, 0);
    // Binding 0 sends drawing back to the window; a framebuffer the caller had bound is not
    // restored.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (hFramebuffer == 0) {
        tqCore_LogError(kName, "!glGenFramebuffersEXT\n");
        tqOgl_FreeFbo(f);
        return nullptr;
    }
    if (bDepth) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, hFramebuffer);
        GLuint hDepth = 0;
        glGenRenderbuffersEXT(1, &hDepth);
        // Stored before the zero check, so that tqOgl_FreeFbo sees the current state on the
        // failure path.
        f->hDepthRenderbuffer = hDepth;
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, hDepth);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, iWidth, iHeight);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, hDepth);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        if (hDepth == 0) {
            tqCore_LogError(kName, "!glGenRenderbuffersEXT\n");
            tqOgl_FreeFbo(f);
            return nullptr;
        }
    }
    tqCore_CopyText(f->szFboName, sizeof(f->szFboName), pstrName);
    return f;
}

// Accepts null and partly built objects. The colour texture goes through tqOgl_FreeTexture, which
// also corrects the video-memory total; renderbuffer storage was never counted there.
int tqOgl_FreeFbo(tqFbo* pFbo) {
    if (!pFbo) return 1;
    if (pFbo->hDepthRenderbuffer) {
        GLuint h = pFbo->hDepthRenderbuffer;
        glDeleteRenderbuffersEXT(1, &h);
    }
    if (pFbo->hFramebuffer) {
        GLuint h = pFbo->hFramebuffer;
        glDeleteFramebuffersEXT(1, &h);
    }
    if (pFbo->pColorTexture) tqOgl_FreeTexture(pFbo->pColorTexture);
    tqMem_Free(pFbo);
    return 1;
}

// Takes a negative count for a release. The printable text is rebuilt on each change, so
// tqOgl_GetVideoMemoryText only has to return it.
void tqOgl_AddVideoMemory(int iBytes) {
    if (!pOgl) return;
    pOgl->iVideoMemoryUsed += iBytes;
    tqCore_GroupDigits(pOgl->iVideoMemoryUsed, pOgl->szVideoMemoryUsed);
}

const char* tqOgl_GetVideoMemoryText() { return pOgl ? pOgl->szVideoMemoryUsed : ""; }

const char* tqOgl_GetFormatName(int iFormat) {
    static char szFallback[256];
    // Both buffers are shared between calls and are written as 256 bytes, so szFormatName must be
    // at least that large. The static one serves lookups made while pOgl is null.
    char* pstrOut = pOgl ? pOgl->szFormatName : szFallback;
    for (const FormatName& f : kFormatNames) {
        if (f.iFormat == iFormat) {
            tqCore_CopyText(pstrOut, 256, f.pstrName);
            return pstrOut;
        }
    }
    snprintf(pstrOut, 256, "0x%x", (unsigned)iFormat);
    return pstrOut;
}
