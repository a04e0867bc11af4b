// Byte builders for the image and string-table fixtures of the resource tests. Every fixture is
// made by code; a hostile one is a good one with one field changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef std::vector<unsigned char> tqByteList;

// Appends little-endian fields.
struct tqByteBuilder {
    tqByteList bytes;
    tqByteBuilder& U8(unsigned v);
    tqByteBuilder& U16(unsigned v);
    tqByteBuilder& U32(uint32_t v);
    tqByteBuilder& Raw(const tqByteList& data);
    tqByteBuilder& Text(const std::string& strText);  // without terminator
    tqByteBuilder& Zeros(size_t n);
};

// Overwrites 2 or 4 bytes at iOffset.
void tqFixture_Put16(tqByteList* pBytes, size_t iOffset, unsigned v);
void tqFixture_Put32(tqByteList* pBytes, size_t iOffset, uint32_t v);
// A read-only stream over a copy of the bytes (a temporary file, so that any length works).
FILE* tqFixture_Open(const tqByteList& bytes);

// TGA: 18-byte header (identification length iIdLength, followed by that many bytes) and the
// payload as given (raw pixels or run-length packets).
tqByteList tqFixture_Tga(int iType, int iWidth, int iHeight, int iBitsPerPixel, int iDescriptor,
                         const tqByteList& payload, int iIdLength = 0);
// BMP: the 54-byte headers as tqBmp_Write makes them, then the rows (already padded).
tqByteList tqFixture_Bmp(int iWidth, int iHeight, int iBytesPerPixel, const tqByteList& rows);
// DDS: "DDS ", the 124-byte header with height, width, mip count and four-character code, then
// iDataSize bytes of data.
tqByteList tqFixture_Dds(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiMips, const char* pstrCode,
                         size_t iDataSize);
// String table with the standard header values, face "Tahoma" and the given entries.
struct tqFixtureString {
    int32_t iNumber;
    std::string strText;
};
tqByteList tqFixture_Strings(const std::vector<tqFixtureString>& entries);
