/*
 * Assembles small TGA, BMP, DDS and string-table files in memory and turns byte lists into
 * streams. The builder appends to one growing vector and returns itself, so a chain of calls reads
 * in file order. The format functions write the sizes and fields they are given without checking
 * them against the data, so a caller can ask for an inconsistent file. The Put functions patch a
 * finished list in place.
 */
#include "tests/resources/fixtures.h"

#include <cstring>

tqByteBuilder& tqByteBuilder::U8(unsigned v) {
    bytes.push_back((unsigned char)(v & 0xff));
    return *this;
}
// U8 keeps the low byte of its argument, so v needs no mask here: 0x1234 is stored as 34 12.
tqByteBuilder& tqByteBuilder::U16(unsigned v) { return U8(v).U8(v >> 8); }
tqByteBuilder& tqByteBuilder::U32(uint32_t v) { return U16(v & 0xffff).U16(v >> 16); }
tqByteBuilder& tqByteBuilder::Raw(const tqByteList& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}
tqByteBuilder& tqByteBuilder::Text(const std::string& strText) {
    bytes.insert(bytes.end(), strText.begin(), strText.end());
    return *this;
}
tqByteBuilder& tqByteBuilder::Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
}

// The bytes must already exist, since operator[] neither grows the vector nor checks the offset.
void tqFixture_Put16(tqByteList* pBytes, size_t iOffset, unsigned v) {
    (*pBytes)[iOffset] = (unsigned char)(v & 0xff);
    (*pBytes)[iOffset + 1] = (unsigned char)((v >> 8) & 0xff);
}

void tqFixture_Put32(tqByteList* pBytes, size_t iOffset, uint32_t v) {
    tqFixture_Put16(pBytes, iOffset, v & 0xffff);
    tqFixture_Put16(pBytes, iOffset + 2, v >> 16);
}

FILE* tqFixture_Open(const tqByteList& bytes) {
    FILE* pFile = tmpfile();
    if (!pFile) return nullptr;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), pFile) != bytes.size()) {
        fclose(pFile);
        return nullptr;
    }
    // Without this the reader would start at the end of the data; C also requires a repositioning
    // between writing and reading one stream.
    rewind(pFile);
    return pFile;
}

tqByteList tqFixture_Tga(int iType, int iWidth, int iHeight, int iBitsPerPixel, int iDescriptor,
                         const tqByteList& payload, int iIdLength) {
    tqByteBuilder b;
    // 3 + 5 + 8 bytes here and 2 below make up the 18-byte header.
    b.U8(iIdLength).U8(0).U8(iType).Zeros(5).U16(0).U16(0).U16(iWidth).U16(iHeight);
    b.U8(iBitsPerPixel).U8(iDescriptor);
    for (int i = 0; i < iIdLength; i++) b.U8('#');
    return b.Raw(payload).bytes;
}

tqByteList tqFixture_Bmp(int iWidth, int iHeight, int iBytesPerPixel, const tqByteList& rows) {
    // Rounds a row up to a multiple of 4: 3 pixels of 3 bytes give (9 + 3) / 4 * 4 = 12.
    uint32_t uiRow = ((uint32_t)iWidth * iBytesPerPixel + 3) / 4 * 4;
    uint32_t uiImage = uiRow * (uint32_t)iHeight;
    tqByteBuilder b;
    b.U8('B').U8('M').U32(uiImage + 54).U16(0).U16(0).U32(54);
    b.U32(40).U32((uint32_t)iWidth).U32((uint32_t)iHeight).U16(1).U16(iBytesPerPixel * 8).U32(0);
    b.U32(uiImage).U32(0).U32(0).U32(0).U32(0);
    return b.Raw(rows).bytes;
}

tqByteList tqFixture_Dds(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiMips, const char* pstrCode,
                         size_t iDataSize) {
    tqByteBuilder b;
    b.Text("DDS ").U32(124).U32(0x000A1007).U32(uiHeight).U32(uiWidth).U32(0).U32(0).U32(uiMips);
    b.Zeros(44);                                  // reserved
    // Exactly four characters are copied, so pstrCode must have at least four.
    b.U32(32).U32(4).Text(std::string(pstrCode, 4));  // pixel format: size, flags, code
    b.Zeros(20).U32(0x401008).Zeros(16);          // masks, caps, the rest
    for (size_t i = 0; i < iDataSize; i++) b.U8((unsigned)(i * 7));
    return b.bytes;
}

tqByteList tqFixture_Strings(const std::vector<tqFixtureString>& entries) {
    tqByteBuilder b;
    b.U8('S').U32(11000).U32(0).U32(10).U32(0);
    unsigned char acFace[512] = {0};
    memcpy(acFace, "Tahoma", 6);
    // The entry count lands at offset 1 + 4 x 4 + 512 = 529.
    b.Raw(tqByteList(acFace, acFace + 512)).U32((uint32_t)entries.size());
    for (const auto& e : entries) b.U32((uint32_t)e.iNumber).U32((uint32_t)e.strText.size()).Text(e.strText);
    return b.bytes;
}
