// Image files: TGA, BMP and DDS readers, the BMP writer, compressed sizes, and the power-of-two
// size and rescaling that texture creation needs.
//
// Readers work on an open stream standing at the first byte of the file (usually a resource
// stream of the archive): first the header, then the data into a buffer the caller sized from
// the header. Pixels come back tightly packed, rows in file order (bottom row first for the usual
// bottom-up files, as OpenGL wants them), channels red, green, blue (alpha), one byte each.
// Every size taken from a file is checked against the caller's byte count and the bytes left in
// the stream; a damaged file ends in one log line and 0, never in a write outside the buffer.
// Limits: uncompressed BMP only (with 1, 3 or 4 bytes per pixel, bottom-up); TGA types 2, 3, 10
// and 11 with 0 or 8 alpha bits, origin bits ignored; DDS with DXT1, DXT3 or DXT5 data.
#pragma once

#include <cstdio>

enum {
    TQ_GL_COMPRESSED_RGB_S3TC_DXT1 = 0x83F0,
    TQ_GL_COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2,
    TQ_GL_COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3,
};

// A whole image file in memory: plain pixels (as the readers give them) or compressed levels.
enum { TQ_IMAGE_BMP = 1, TQ_IMAGE_TGA = 2, TQ_IMAGE_DDS = 3 };
struct tqImage {
    int iKind;        // TQ_IMAGE_*
    int iWidth, iHeight;
    int iChannels;    // bytes per pixel; for DDS 3 (DXT1) or 4
    int iDxtFormat;   // DDS: the GL compressed format (0 for codes texture creation refuses)
    int nMipLevels;   // DDS: stored levels, 0 meaning one
    int iBytes;       // of pData
    unsigned char* pData;  // owned; released by tqImage_Free
};

// Decodes the image standing at the stream's position; the name's extension (".bmp"/".BMP",
// ".tga"/".TGA", ".dds"/".DDS", exactly) tells the kind. Sizes are as stored (no rescaling).
// Returns 1 with pImage filled; on 0 it has logged why and pImage holds nothing.
int tqImage_Read(const char* pstrName, FILE* pStream, tqImage* pImage);
// Releases the pixels; the record may be read again. Null is ignored.
void tqImage_Free(tqImage* pImage);

// Reads the 18-byte TGA header and reports width, height and bytes per pixel (each out
// optional). Leaves the stream right after the header. Returns 1; 0 on a short read (logged).
int tqTga_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piBytesPerPixel);
// Decodes the pixels of a stream left by tqTga_ReadHeader into pOut, which holds iByteCount
// bytes (width x height x bytes per pixel). Uncompressed and run-length data, blue-green-red
// turned into red-green-blue. Returns 1; on 0 it has logged why under tqTga_ReadData.
int tqTga_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut);

// Writes an uncompressed TGA with its origin at the bottom left: type 2 for 3 or 4 bytes per
// pixel (4 marks 8 alpha bits), type 3 (grey) for 1. pPixels holds height rows of width x
// bytes-per-pixel bytes, tightly packed, bottom row first, red-green-blue(-alpha) order: what
// tqTga_ReadData hands back, so a written image reads back unchanged. Sides 1 to 65535.
// Returns 1; on 0 it has logged why under tqTga_Write.
int tqTga_WriteStream(FILE* pFile, int iWidth, int iHeight, int iBytesPerPixel,
                      const unsigned char* pPixels);
// The same into a new file ("wb"); a failed write removes the file. Returns 1/0 (logged).
int tqTga_Write(const char* pstrPath, int iWidth, int iHeight, int iBytesPerPixel,
                const unsigned char* pPixels);

// Reads the 54 bytes of BMP file and information header and reports width, height and bytes
// per pixel (each out optional). Leaves the stream after the headers. Returns 1; 0 on a short
// read (logged).
int tqBmp_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piBytesPerPixel);
// Reads the pixels of a stream left by tqBmp_ReadHeader into pOut. iByteCount must equal
// width x height x bytes per pixel; rows padded to four bytes in the file come back tightly
// packed, blue-green-red turned into red-green-blue. Uses the memory manager for one transient
// block. Returns 1; on 0 it has logged why under tqBmp_ReadData.
int tqBmp_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut);
// Writes an uncompressed bottom-up BMP. pPixels holds height rows of width x bytes-per-pixel
// bytes, each padded to a multiple of four, blue-green-red order, bottom row first; they are
// written unchanged. Returns 1; on 0 it has logged why (a partial file is removed).
int tqBmp_Write(const char* pstrPath, int iWidth, int iHeight, int iBytesPerPixel,
                const unsigned char* pPixels);

// Reads the "DDS " magic and the 124-byte header: width, height, components (3 for DXT1, 4
// otherwise), the GL format (0 for codes other than DXT1, DXT3 and DXT5, which texture creation
// then refuses), the byte size of all levels and the stored mip-map count (0 means one level). Each out is optional. A mip count
// above a full chain, or data that cannot fit the rest of the stream, is refused. Returns 1;
// on 0 it has logged why under tqDxt_ReadHeader.
int tqDxt_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piComponents,
                     int* piGlFormat, int* piDataSize, int* piMipCount);
// Reads iByteCount bytes of compressed data into pOut. Returns 1; 0 on a short read (logged).
int tqDxt_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut);
// Bytes of one level: blocks of 4 x 4 texels, 8 bytes each for DXT1, 16 for the others.
int tqDxt_LevelSize(int iGlFormat, int iWidth, int iHeight);
// Bytes of iMipCount levels, each halving width and height down to 1; a count of 0 counts as 1.
int tqDxt_ImageSize(int iGlFormat, int iWidth, int iHeight, int iMipCount);

// 1 when iValue is a positive power of two (1 counts).
int tqCore_IsPow2(int iValue);
// The largest power of two not above iDim, capped at iMaxPow2 (itself a power of two): images
// are scaled down, never up. Returns 0 for a dimension or maximum below 2, or a maximum that
// is not a power of two (logged under tqCore_ComputePow2Dim).
int tqCore_ComputePow2Dim(int iDim, int iMaxPow2);
// Rescales iComponents-channel pixels (rows tightly packed) from iSrcWidth x iSrcHeight to
// iDstWidth x iDstHeight into pDst. bFilter 0 takes the nearest sample; bFilter 1 interpolates
// when enlarging in both directions and otherwise averages the 2 x 2 samples under each target
// pixel (halving is an exact 2 x 2 mean). Returns 1; on 0 it has logged why.
int tqCore_ScaleImage(int iComponents, int iSrcWidth, int iSrcHeight, const unsigned char* pSrc,
                      int iDstWidth, int iDstHeight, unsigned char* pDst, int bFilter);
