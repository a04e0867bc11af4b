// Pictures of the sample building, drawn by code: brick, plaster, oak boards, floor tiles,
// grass and a leaf cut-out. Small (64 or 128 texels a side) and deterministic.
#include <cmath>
#include <cstring>

#include "authoring/sample_local.h"

namespace {

// A repeatable noise value in 0..1 for a texel.
float Noise(int x, int y, int iSeed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)iSeed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

void Put(tqAuthPicture* pPicture, int x, int y, float r, float g, float b, float a) {
    unsigned char* p = pPicture->pucPixels + 4 * ((size_t)y * pPicture->iWidth + x);
    const float af[4] = {r, g, b, a};
    for (int c = 0; c < 4; c++) {
        float v = af[c] * 255.0f + 0.5f;
        p[c] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void DrawBrick(tqAuthPicture* pPicture) {
    // Courses of 8 texels, bricks of 16, every other course shifted by half a brick.
    for (int y = 0; y < pPicture->iHeight; y++) {
        for (int x = 0; x < pPicture->iWidth; x++) {
            int iCourse = y / 8;
            int xs = (x + (iCourse % 2) * 8) % 16;
            int bMortar = (y % 8 == 0) || xs == 0;
            float n = Noise(x, y, 1) * 0.12f + Noise((x + (iCourse % 2) * 8) / 16, iCourse, 2) * 0.15f;
            if (bMortar) {
                Put(pPicture, x, y, 0.72f + n * 0.3f, 0.70f + n * 0.3f, 0.66f + n * 0.3f, 1);
            } else {
                Put(pPicture, x, y, 0.58f + n, 0.25f + n * 0.6f, 0.18f + n * 0.4f, 1);
            }
        }
    }
}

void DrawPlaster(tqAuthPicture* pPicture) {
    for (int y = 0; y < pPicture->iHeight; y++) {
        for (int x = 0; x < pPicture->iWidth; x++) {
            float n = Noise(x, y, 3) * 0.05f + Noise(x / 4, y / 4, 4) * 0.04f;
            Put(pPicture, x, y, 0.88f + n, 0.86f + n, 0.80f + n, 1);
        }
    }
}

void DrawOak(tqAuthPicture* pPicture) {
    // Boards of 16 texels running along u, each with its own tone and a wavy grain.
    for (int y = 0; y < pPicture->iHeight; y++) {
        int iBoard = y / 16;
        float fTone = Noise(iBoard, 0, 5) * 0.12f;
        for (int x = 0; x < pPicture->iWidth; x++) {
            float fGrain = 0.5f + 0.5f * sinf((float)y * 1.7f + sinf((float)x * 0.09f + iBoard) * 2.5f);
            float n = Noise(x, y, 6) * 0.05f + fGrain * 0.08f + fTone;
            if (y % 16 == 0 || (x + iBoard * 37) % 128 == 0) n -= 0.15f;
            Put(pPicture, x, y, 0.55f + n, 0.38f + n * 0.8f, 0.22f + n * 0.5f, 1);
        }
    }
}

void DrawTiles(tqAuthPicture* pPicture) {
    for (int y = 0; y < pPicture->iHeight; y++) {
        for (int x = 0; x < pPicture->iWidth; x++) {
            int bGrout = (x % 32) < 2 || (y % 32) < 2;
            float n = Noise(x, y, 7) * 0.04f;
            int bDark = ((x / 32) + (y / 32)) % 2;
            if (bGrout) {
                Put(pPicture, x, y, 0.45f + n, 0.45f + n, 0.44f + n, 1);
            } else if (bDark) {
                Put(pPicture, x, y, 0.30f + n, 0.42f + n, 0.50f + n, 1);
            } else {
                Put(pPicture, x, y, 0.90f + n, 0.90f + n, 0.86f + n, 1);
            }
        }
    }
}

void DrawGrass(tqAuthPicture* pPicture) {
    for (int y = 0; y < pPicture->iHeight; y++) {
        for (int x = 0; x < pPicture->iWidth; x++) {
            float n = Noise(x, y, 8) * 0.15f + Noise(x / 8, y / 8, 9) * 0.12f;
            Put(pPicture, x, y, 0.20f + n * 0.5f, 0.42f + n, 0.15f + n * 0.3f, 1);
        }
    }
}

void DrawLeaves(tqAuthPicture* pPicture) {
    // Leaf-shaped blobs on a transparent ground: alpha is 0 or 255, a cut-out for alpha testing.
    for (int y = 0; y < pPicture->iHeight; y++) {
        for (int x = 0; x < pPicture->iWidth; x++) Put(pPicture, x, y, 0.1f, 0.3f, 0.1f, 0);
    }
    for (int i = 0; i < 14; i++) {
        float cx = 8 + Noise(i, 0, 10) * 48, cy = 10 + Noise(i, 1, 10) * 50;
        float fAngle = Noise(i, 2, 10) * 3.14159f;
        for (int y = 0; y < pPicture->iHeight; y++) {
            for (int x = 0; x < pPicture->iWidth; x++) {
                float dx = x - cx, dy = y - cy;
                float u = dx * cosf(fAngle) + dy * sinf(fAngle), v = -dx * sinf(fAngle) + dy * cosf(fAngle);
                if ((u * u) / 81.0f + (v * v) / 16.0f <= 1.0f) {
                    float n = Noise(x, y, 11) * 0.1f;
                    Put(pPicture, x, y, 0.18f + n, 0.48f + n * 2, 0.16f + n, 1);
                }
            }
        }
    }
    // The stem.
    for (int y = 0; y < 60; y++) Put(pPicture, 32, y, 0.30f, 0.22f, 0.10f, 1);
}

// Draws one picture and stores it as a TGA file (iDdsFormat 0) or a DDS file of that format.
// Returns the texture number or -1.
int AddTexture(tqAuthModel* pModel, const char* pstrName, int iSide, void (*pfnDraw)(tqAuthPicture*),
               int iDdsFormat, float fRepeat) {
    tqAuthPicture picture;
    if (!tqAuthPicture_Alloc(&picture, iSide, iSide)) return -1;
    pfnDraw(&picture);
    int bAlpha = tqAuthPicture_HasAlpha(&picture);
    tqAuthBuffer image;
    memset(&image, 0, sizeof(image));
    int bOk = iDdsFormat == 0 ? tqAuthImage_EncodeTga(&picture, bAlpha, &image)
                              : tqAuthImage_EncodeDds(&picture, bAlpha ? TQ_DDS_DXT5 : iDdsFormat, 1, &image);
    int iTexture = -1;
    if (bOk) {
        iTexture = tqAuthModel_AddTexture(pModel, pstrName, iSide, iSide, fRepeat, fRepeat, bAlpha, image.pucData,
                                          (int)image.iSize);
    }
    tqAuthBuffer_Free(&image);
    tqAuthPicture_Free(&picture);
    return iTexture;
}

}  // namespace

int tqSample_AddTextures(tqAuthModel* pModel, tqSampleTextures* pOut) {
    pOut->iBrick = AddTexture(pModel, "Brick.tga", 64, DrawBrick, 0, TQ_SAMPLE_REPEAT_BRICK);
    pOut->iPlaster = AddTexture(pModel, "Plaster.tga", 64, DrawPlaster, 0, TQ_SAMPLE_REPEAT_PLASTER);
    pOut->iOak = AddTexture(pModel, "Oak.dds", 128, DrawOak, TQ_DDS_DXT1, TQ_SAMPLE_REPEAT_OAK);
    // Tiles are stored as DXT5 although opaque, so that both compressed formats are exercised.
    pOut->iTiles = AddTexture(pModel, "Tiles.dds", 128, DrawTiles, TQ_DDS_DXT5, TQ_SAMPLE_REPEAT_TILES);
    pOut->iGrass = AddTexture(pModel, "Grass.dds", 128, DrawGrass, TQ_DDS_DXT1, TQ_SAMPLE_REPEAT_GRASS);
    pOut->iLeaves = AddTexture(pModel, "Leaves.tga", 64, DrawLeaves, 0, 1.0f);
    return pOut->iBrick >= 0 && pOut->iPlaster >= 0 && pOut->iOak >= 0 && pOut->iTiles >= 0 && pOut->iGrass >= 0 &&
           pOut->iLeaves >= 0;
}
