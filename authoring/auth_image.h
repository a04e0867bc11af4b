// Pictures for model textures: decoding PNG, JPEG and the like (stb_image) and WebP (libwebp),
// resampling to power-of-two sizes, and encoding complete TGA files and DDS files with DXT1 or
// DXT5 data and a full mip chain (stb_dxt).
//
// A picture is RGBA, 4 bytes per pixel, rows stored from the bottom of the picture upwards:
// the order in which the viewer hands image rows to OpenGL, so texture coordinates follow
// OpenGL's convention (v = 0 at the bottom of the picture). TGA files are therefore written
// bottom-up, and DDS files carry the bottom row of the picture in their first block row.
// Limits: pictures up to 16384 x 16384; DDS sides must be powers of two.
#pragma once

#include <cstdint>

#include "authoring/auth_buffer.h"

enum {
    TQ_IMAGE_KIND_NONE = 0,
    TQ_IMAGE_KIND_TGA = 1,
    TQ_IMAGE_KIND_DDS = 2,
    TQ_IMAGE_KIND_BMP = 3,
};

enum {
    TQ_DDS_DXT1 = 1,  // colour only, 8 bytes per 4 x 4 block
    TQ_DDS_DXT5 = 5,  // colour and alpha, 16 bytes per block
    TQ_DDS_HEADER_SIZE = 128,  // "DDS " and the 124-byte header
    TQ_TGA_HEADER_SIZE = 18,
    TQ_IMAGE_MAX_SIDE = 16384,
};

struct tqAuthPicture {
    unsigned char* pucPixels;  // RGBA, bottom row first
    int iWidth;
    int iHeight;
};

// Allocates a picture of the given size, transparent black. Returns 1; on 0 it has logged.
int tqAuthPicture_Alloc(tqAuthPicture* pPicture, int iWidth, int iHeight);
void tqAuthPicture_Free(tqAuthPicture* pPicture);
// 1 when some pixel is less than fully opaque.
int tqAuthPicture_HasAlpha(const tqAuthPicture* pPicture);

// The image kind that the viewer picks from the end of a texture name: exactly ".tga"/".TGA",
// ".dds"/".DDS" or ".bmp"/".BMP"; TQ_IMAGE_KIND_NONE otherwise (".Dds" too).
int tqAuthImage_KindFromName(const char* pstrName);
// Bytes that the viewer's reader of that kind will consume from the start of pucData, as the
// image's header announces them; -1 when the header is missing, truncated or of a form the
// viewer does not read (colour maps, identification fields, unknown DDS formats).
long long tqAuthImage_ExpectedFileSize(int iKind, const unsigned char* pucData, int nBytes);

// Decodes a PNG, JPEG, BMP, TGA, GIF or WebP file held in memory into *pOut. pstrName only labels the
// log line. Returns 1; on 0 it has logged the name and the decoder's reason.
int tqAuthImage_Decode(const unsigned char* pucData, int nBytes, const char* pstrName,
                       tqAuthPicture* pOut);
// The power of two nearest to iSide (on a log scale, rounding halves up), at least 1 and at
// most iMaxSide (itself a power of two).
int tqAuthImage_NearestPow2(int iSide, int iMaxSide);
// Resamples into a new picture of the given size: averaged when shrinking, bilinear when
// enlarging. Returns 1; on 0 it has logged.
int tqAuthImage_Resample(const tqAuthPicture* pIn, int iWidth, int iHeight, tqAuthPicture* pOut);

// Appends a complete uncompressed TGA file (image type 2, 24 bits, or 32 bits with 8 alpha bits
// when bAlpha) of the picture. Returns 1; on 0 the buffer has failed.
int tqAuthImage_EncodeTga(const tqAuthPicture* pPicture, int bAlpha, tqAuthBuffer* pOut);
// Appends a complete DDS file with iFormat (TQ_DDS_DXT1 or TQ_DDS_DXT5) data: every mip level
// from the picture down to 1 x 1 when bMips, else the picture alone. Sides must be powers of
// two. Returns 1; on 0 it has logged why.
int tqAuthImage_EncodeDds(const tqAuthPicture* pPicture, int iFormat, int bMips, tqAuthBuffer* pOut);
// Bytes of one DXT level and of a whole chain of iLevels levels (at least one level counted).
int tqAuthImage_DxtLevelSize(int iFormat, int iWidth, int iHeight);
long long tqAuthImage_DxtChainSize(int iFormat, int iWidth, int iHeight, int iLevels);
