// Textures (module Ogl): the texture record, creation from memory (plain or DXT-compressed),
// the two shared fallback textures, frame buffer objects and the video-memory count.
//
// The creator of a texture owns its record and releases it with tqOgl_FreeTexture. The shared
// "DefaultTexture" and "WhiteTexture" belong to the GL layer: whoever receives one of them
// (from tqOgl_LoadTexture or the getters) neither changes nor frees it.
// The record's leading fields are the model file's texture header (model/model_file.h);
// readers of that file fill it field by field, never by overlaying bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/model_file.h"

enum {
    TQ_TEXTURE_NAME_SIZE = TQ_MODEL_TEXTURE_NAME_SIZE,
    TQ_TEXTURE_FILE_SIZE = TQ_MODEL_TEXTURE_HEADER_SIZE,
};

struct tqTexture {
    char szTextureName[TQ_TEXTURE_NAME_SIZE];
    int32_t iTextureWidth;
    int32_t iTextureHeight;
    float fScaleU, fScaleV;      // model-file values, not used for drawing
    int32_t aiReserved[3];
    int32_t UseAlpha;            // draw with alpha testing
    int32_t iCreatedFormat;      // internal format the driver reports for level 0
    int32_t iVideoBytes;         // added to the video-memory count
    uint32_t hTextureGL;         // 0 when none
};

struct tqFbo {
    char szFboName[512];
    unsigned int hFramebuffer;
    unsigned int hDepthRenderbuffer;  // 0 without depth
    tqTexture* pColorTexture;         // "FboTex"
};

// Wrap modes of tqOgl_CreateTexture: 0 repeat, 2 clamp to edge, anything else clamp.
enum { TQ_WRAP_REPEAT = 0, TQ_WRAP_CLAMP = 1, TQ_WRAP_CLAMP_TO_EDGE = 2 };
// Internal formats for callers that do not include the GL headers: the GL values themselves.
enum { TQ_FORMAT_RGBA = 0x1908, TQ_FORMAT_LUMINANCE = 0x1909 };

// A texture of iWidth x iHeight with internal format iInternalFormat from pData, unsigned
// bytes in the GL pixel format iDataFormat (0 when pData is null). bLinear picks linear
// filtering, bMipmap lets the driver build the mipmap chain. Sizes other than powers of two
// need ARB_texture_non_power_of_two. Counts width x height x 4 bytes of video memory.
// Returns the record, null after logging why.
tqTexture* tqOgl_CreateTexture(const char* pstrName, int iWidth, int iHeight, int iInternalFormat,
                               int bLinear, int bMipmap, int iWrap, int iDataFormat, const void* pData);
// A DXT1, DXT3 or DXT5 texture (iFormat GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
// GL_COMPRESSED_RGBA_S3TC_DXT3_EXT or GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) from iMipLevels levels back to back in pData, largest
// first; power-of-two sizes only. Counts the bytes of the levels uploaded, once. Returns the
// record, null after logging why.
tqTexture* tqOgl_CreateDxtTexture(const char* pstrName, int iWidth, int iHeight, int iFormat,
                                  int iMipLevels, int bLinear, int bMipmap, int bClamp, const void* pData);
// A texture from an image stream standing at the start of a BMP, TGA or DDS image; the
// name's extension (".bmp"/".BMP", ".tga"/".TGA", ".dds"/".DDS", exactly) tells the kind and
// iInternalFormat applies to BMP and TGA. Other sizes than powers of two are scaled down
// (BMP, TGA) or refused (DDS). Without S3TC a DDS image gives the shared white texture. The
// stream stays open. Returns the record, null after logging why.
tqTexture* tqOgl_LoadTexture(const char* pstrName, FILE* pStream, int iInternalFormat, int bLinear,
                             int bMipmap, int iWrap);
// The same from an image already decoded (tqImage_Read); the image stays the caller's.
struct tqImage;
tqTexture* tqOgl_CreateTextureFromImage(const char* pstrName, const tqImage* pImage, int iInternalFormat,
                                        int bLinear, int bMipmap, int iWrap);
// Deletes the GL texture, takes its bytes off the count and frees the record. Returns 1; 0 for
// null (logged).
int tqOgl_FreeTexture(tqTexture* pTexture);

// Called by tqOgl_Init only. Return 1; on 0 they have logged why.
int tqOgl_CreateDefaultTexture();
int tqOgl_CreateWhiteTexture();
tqTexture* tqOgl_GetDefaultTexture();
tqTexture* tqOgl_GetWhiteTexture();

// A frame buffer object with an RGBA colour texture of iWidth x iHeight and, with bDepth, a
// 24-bit depth render buffer. Completeness is not checked. Returns the record (label "pFbo"),
// null after logging why. Release with tqOgl_FreeFbo.
tqFbo* tqOgl_CreateFbo(const char* pstrName, int iWidth, int iHeight, int bDepth, int bLinear);
// Deletes the frame buffer, its depth buffer and colour texture and frees the record; null is
// ignored. Returns 1.
int tqOgl_FreeFbo(tqFbo* pFbo);

// Adds bytes (negative: takes them off) to the video-memory count and refreshes its text.
void tqOgl_AddVideoMemory(int iBytes);
const char* tqOgl_GetVideoMemoryText();
