// The data build: the system resources of the viewer made from the sources in this folder.
//
// The images are drawn by code (shapes with sub-pixel coverage), the string tables compiled
// from their text sources. tq_make_data (make_data.cpp) calls the functions below and writes
// the files; each function returns 1 or 0 after logging why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image being drawn: rows bottom first, as TGA files and OpenGL store them.
struct tqDataImage {
    int iWidth;
    int iHeight;
    int iChannels;                    // 3 (RGB) or 4 (RGBA)
    std::vector<unsigned char> pixels;
};

tqDataImage tqData_NewImage(int iWidth, int iHeight, int iChannels);
// Writes the image as a TGA (the viewer's writer). Returns 1/0 (logged).
int tqData_WriteTga(const std::string& strPath, const tqDataImage& image);

// Interface images: the cursor, check mark, layer boxes, recording and pause icons, the flight
// icon, the blank gallery picture and the gallery item icons. pstrName is the file name
// ("Cursor.tga" ...); returns 0 for an unknown name.
int tqData_DrawInterfaceImage(const char* pstrName, tqDataImage* pOut);
// The names tqData_DrawInterfaceImage knows, null-terminated.
extern const char* const g_apstrInterfaceImages[];

// "Flare.tga": the 64 x 64 sun marker of the visibility pass, a disc of 52 white texels.
void tqData_DrawFlareMarker(tqDataImage* pOut);
// "Flare2.tga": the 1024 x 1024 glow added over the frame around the sun.
void tqData_DrawFlareGlow(tqDataImage* pOut);
// "Exposure8.raw": 64 tone curves of 256 bytes, the first the one the viewer uses.
void tqData_MakeExposure(std::vector<unsigned char>* pOut);

// Sky box face iFace (0 to 5 in the viewer's drawing order "ZN", "XP", "ZP", "XN", "YP", "YN")
// of iSize x iSize texels, RGB.
void tqData_DrawSkyFace(int iFace, int iSize, tqDataImage* pOut);
extern const char* const g_apstrSkyFaces[6];

// Compiles a string-table source (and, with pstrOverrides, the alternative table made of the
// base texts with the overrides in place) into a "Strings.bin". Returns 1/0 (logged).
int tqData_CompileStrings(const char* pstrSource, const char* pstrOverrides, const char* pstrOut);
