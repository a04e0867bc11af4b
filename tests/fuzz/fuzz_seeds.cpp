// Writes the starting inputs of every fuzz target, one small valid file of each kind, into
// FOLDER/<target>/: the build runs it, so the seeds follow the formats as the code reads them.
// The light files are those the light targets' small model gets on the GL driver.
//
// Usage: tq_fuzz_seeds FOLDER. Exit status 0, or 1 when a file could not be written.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/model/model_fixture.h"

namespace {

// Sample files are assembled in memory as byte vectors and then saved under a folder per target.
// The builders append fields in file order through the Put helpers, so the sequence of calls is
// the layout, and moving one shifts everything after it. The light seeds are not assembled here:
// they are copied from the fuzz runtime, which makes them only when started with the world.
// Failures are gathered into one flag that decides the exit status.
typedef std::vector<unsigned char> Bytes;

// Emits the low byte first whatever the host's byte order, and drops bits above the sixteenth:
// 0x1234 becomes 34 12.
void Put16(Bytes* p, uint32_t v) {
    for (int i = 0; i < 2; i++) p->push_back((unsigned char)(v >> (8 * i)));
}
void Put32(Bytes* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p->push_back((unsigned char)(v >> (8 * i)));
}
// Appends the characters without the terminating zero, so a format that needs a length or padding
// must add it itself.
void PutText(Bytes* p, const char* pstrText) { p->insert(p->end(), pstrText, pstrText + strlen(pstrText)); }

// The picture is always 2 x 2, so the pixel data must cover exactly four pixels. Only type 10 is
// run-length coded here; other types get raw pixels.
Bytes Tga(int iType, int iChannels) {
    Bytes b(18, 0);
    b[2] = (unsigned char)iType;
    b[12] = 2;
    b[14] = 2;
    b[16] = (unsigned char)(8 * iChannels);
    b[17] = iChannels == 4 ? 8 : 0;
    // Packet headers hold the count less one, with the top bit marking a run: 0x82 is a run of 3
    // and 0x00 one literal, and 3 + 1 fills the 2 x 2 picture.
    if (iType == 10) {
        // One run of three pixels and one literal pixel.
        b.push_back(0x82);
        for (int c = 0; c < iChannels; c++) b.push_back((unsigned char)(40 * c));
        b.push_back(0x00);
        for (int c = 0; c < iChannels; c++) b.push_back(200);
    } else {
        for (int i = 0; i < 4 * iChannels; i++) b.push_back((unsigned char)(i * 17));
    }
    return b;
}

Bytes Bmp(int iBits) {
    // Rows are padded to a multiple of four bytes: at 24 bits, two pixels take 6 bytes and the row
    // 8, so the file is 54 + 16 = 70 bytes.
    int iRow = ((2 * iBits / 8) + 3) / 4 * 4;
    Bytes b = {'B', 'M'};
    Put32(&b, (uint32_t)(54 + 2 * iRow));
    Put32(&b, 0);
    Put32(&b, 54);
    Put32(&b, 40);
    Put32(&b, 2);
    Put32(&b, 2);
    Put16(&b, 1);
    Put16(&b, (uint32_t)iBits);
    for (int i = 0; i < 6; i++) Put32(&b, 0);
    for (int i = 0; i < 2 * iRow; i++) b.push_back((unsigned char)(i * 29));
    return b;
}

Bytes Dds(const char* pstrCode, int iMips) {
    Bytes b = {'D', 'D', 'S', ' '};
    // These 31 words are the 124 bytes that header[0] states; the four-letter magic comes before
    // them and is not counted.
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1007 | (iMips > 1 ? 0x20000 : 0);
    header[2] = 8;
    header[3] = 8;
    header[6] = (uint32_t)iMips;
    header[18] = 32;
    header[19] = 4;
    memcpy(&header[20], pstrCode, 4);
    for (uint32_t v : header) Put32(&b, v);
    int iBlock = strcmp(pstrCode, "DXT1") == 0 ? 8 : 16;
    // Blocks cover 4 x 4 pixels, so a level smaller than that still takes a whole one. DXT5 with
    // four levels (8, 4, 2, 1) adds 64 + 16 + 16 + 16 = 112 bytes.
    for (int i = 0, n = 8; i < iMips; i++, n = n > 1 ? n / 2 : 1) b.resize(b.size() + ((n + 3) / 4) * ((n + 3) / 4) * iBlock, 0x5a);
    return b;
}

Bytes Strings() {
    Bytes b;
    PutText(&b, "S");
    b.resize(4, 0);
    Put32(&b, 11000);
    Put32(&b, 0);
    Put32(&b, 16);
    Put32(&b, 0);
    // The name field has a fixed width; the zeros left after the 11 copied characters also
    // terminate it.
    Bytes face(512, 0);
    memcpy(face.data(), "DejaVu Sans", 11);
    b.insert(b.end(), face.begin(), face.end());
    const char* const apTexts[3] = {"Open", "Save as viewer", "Sun elevation"};
    Put32(&b, 3);
    for (int i = 0; i < 3; i++) {
        Put32(&b, (uint32_t)(100 + i));
        Put32(&b, (uint32_t)strlen(apTexts[i]));
        PutText(&b, apTexts[i]);
    }
    return b;
}

// Two resources back to back, their 520-byte entries, the count and the magic.
Bytes Archive() {
    const char* const apNames[2] = {"Export.bin", "Settings.bin"};
    Bytes data[2] = {Bytes(40, 7), Bytes(104, 1)};
    Bytes b;
    uint32_t auiOffset[2];
    for (int i = 0; i < 2; i++) {
        // Offsets count from the start of the archive and must be taken before the data is
        // appended: 0 for the first resource, 40 for the second.
        auiOffset[i] = (uint32_t)b.size();
        b.insert(b.end(), data[i].begin(), data[i].end());
    }
    for (int i = 0; i < 2; i++) {
        Bytes name(512, 0);
        memcpy(name.data(), apNames[i], strlen(apNames[i]));
        b.insert(b.end(), name.begin(), name.end());
        Put32(&b, auiOffset[i]);
        Put32(&b, (uint32_t)data[i].size());
    }
    Put32(&b, 2);
    PutText(&b, "TQRS");
    return b;
}

// The settings rows as the viewer saves them: version, 17 integers, 8 floats.
Bytes Settings() {
    const int32_t aiRows[18] = {25, 1, 0, 1, 2, 3, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 45, 200};
    const float afRows[8] = {0.5f, 0.5f, 1.0f, 0.25f, 1.7f, 60.0f, 5.0f, 0.1f};
    Bytes b;
    for (int32_t v : aiRows) Put32(&b, (uint32_t)v);
    for (float f : afRows) {
        uint32_t v;
        // Copies the float's bit pattern; a cast would convert 0.5 to 0.
        memcpy(&v, &f, 4);
        Put32(&b, v);
    }
    return b;
}

// A gallery of a view and a clip of three keys, as the viewer saves it.
Bytes Gallery() {
    Bytes b = {'G'};
    Put32(&b, 1);
    Put32(&b, 2);
    Put32(&b, 1);
    const uint32_t aiTypes[2] = {2, 1};
    for (uint32_t i = 0; i < 2; i++) {
        Put32(&b, i);
        Bytes name(128, 0);
        name[0] = (unsigned char)('a' + i);
        b.insert(b.end(), name.begin(), name.end());
        Put32(&b, aiTypes[i]);
        if (aiTypes[i] == 2) {
            for (int k = 0; k < 18; k++) Put32(&b, (uint32_t)(k * 0x3f000000u / 18));
        } else {
            // A clip states its key count before its keys, at 12 values a key. Three lies within
            // the 2 to 64 keys that the gallery target accepts for a kept clip.
            Put32(&b, 3);
            for (int k = 0; k < 3 * 12; k++) Put32(&b, 0x3f800000u);
        }
    }
    return b;
}

// A wall and a slab on two layers, one of them textured with a small TGA.
Bytes Model() {
    tqFxModel m;
    const float aWall[2][3] = {{0, 0, 0}, {4, 3, 0.2f}};
    const float aSlab[2][3] = {{-1, -0.3f, -1}, {5, 0, 5}};
    m.elements.push_back(tqFx_BoxElement(aWall[0], aWall[1], 1, 0, 0));
    m.elements.push_back(tqFx_BoxElement(aSlab[0], aSlab[1], 8, 1, 1));
    tqFxTexture t;
    t.strName = "Brick.tga";
    t.iWidth = t.iHeight = 2;
    // The image is a whole TGA file, header included, so the width and height set above must match
    // the 2 x 2 that Tga writes.
    t.image = Tga(2, 3);
    m.textures.push_back(t);
    m.materials.resize(2);
    m.materials[1].iTexture = 0;
    m.layers.resize(2);
    return tqFx_WriteModel(m);
}

// Returns 1 only if all bytes reached the file. The mkdir results are ignored because the folders
// may already exist; a folder that could not be made shows up when fopen fails.
int Write(const std::string& strFolder, const char* pstrTarget, const char* pstrName, const Bytes& bytes) {
    std::string strDir = strFolder + "/" + pstrTarget;
    mkdir(strFolder.c_str(), 0755);
    mkdir(strDir.c_str(), 0755);
    std::string strPath = strDir + "/" + pstrName;
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (!pFile) return 0;
    int bOk = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // Closing comes first in the test so that the file is closed even after a short write, and its
    // result counts because buffered data may fail only then.
    return fclose(pFile) == 0 && bOk;
}

// Puts a selector byte ahead of the file for the "image" target; main uses 0 for BMP, 1 for TGA
// and 2 for DDS.
Bytes Tagged(unsigned char ucKind, const Bytes& bytes) {
    Bytes b = {ucKind};
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tq_fuzz_seeds FOLDER\n");
        return 1;
    }
    std::string f = argv[1];
    int bOk = 1;
    // Using &= rather than && lets the remaining seeds be written after one fails.
    bOk &= Write(f, "tga", "plain24", Tga(2, 3));
    bOk &= Write(f, "tga", "rle32", Tga(10, 4));
    bOk &= Write(f, "tga", "grey", Tga(3, 1));
    bOk &= Write(f, "bmp", "rgb24", Bmp(24));
    bOk &= Write(f, "bmp", "rgba32", Bmp(32));
    bOk &= Write(f, "dds", "dxt1", Dds("DXT1", 1));
    bOk &= Write(f, "dds", "dxt5mips", Dds("DXT5", 4));
    bOk &= Write(f, "dds", "dxt3", Dds("DXT3", 1));
    bOk &= Write(f, "image", "bmp", Tagged(0, Bmp(24)));
    bOk &= Write(f, "image", "tga", Tagged(1, Tga(10, 3)));
    bOk &= Write(f, "image", "dds", Tagged(2, Dds("DXT1", 2)));
    bOk &= Write(f, "strings", "three", Strings());
    bOk &= Write(f, "archive", "two", Archive());
    bOk &= Write(f, "settings", "saved", Settings());
    bOk &= Write(f, "model", "two_rooms", Model());
    bOk &= Write(f, "gallery", "view_and_clip", Gallery());
    // Started only now, so the seeds above are on disk even if no GL context can be had.
    if (!tqFuzz_Start(1, nullptr)) {
        fprintf(stderr, "tq_fuzz_seeds: cannot start the world for the light seeds\n");
        return 1;
    }
    for (const char* pstrTarget : {"lightinit", "lightsort", "lighteq", "lights", "lightm"}) {
        size_t iSize = 0;
        // The pointer refers to the runtime's own buffer and is not freed here; null means there
        // is no such file, which counts as a failure.
        const unsigned char* p = tqFuzz_GoodLightFile(pstrTarget, &iSize);
        bOk &= p && Write(f, pstrTarget, "good", Bytes(p, p + iSize));
    }
    tqFuzz_Stop();
    if (!bOk) fprintf(stderr, "tq_fuzz_seeds: cannot write into '%s'\n", f.c_str());
    return bOk ? 0 : 1;
}
