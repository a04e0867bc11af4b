// The lighting's uploads to the driver: a lightmap's texels replaced whole and read back whole.
// The lighting folder issues no GL; it creates its textures and buffers through the GL layer
// (render/texture.h, render/ogl.h) and moves texels through these.
#pragma once

struct tqTexture;

// Replaces level 0 of a luminance lightmap of iWidth x iHeight with pTexels (row 0 first,
// one byte a texel). Returns 1; 0 for a missing texture (logged).
int tqRender_ReplaceLightmapTexels(tqTexture* pTexture, int iWidth, int iHeight, const unsigned char* pTexels);

// One lightmap's texels for tqRender_ReplaceLightmapTexelsList.
struct tqLightmapTexels {
    tqTexture* pTexture;
    int iWidth, iHeight;
    const unsigned char* pTexels;
};
// tqRender_ReplaceLightmapTexels for n lightmaps in order, the texture binding and unpack
// alignment saved and put back once for all of them: a light file holds tens of thousands of
// small pages, and the state calls around each cost the driver more than its texels. Returns 1;
// 0 at the first missing texture (logged), the ones before it replaced.
int tqRender_ReplaceLightmapTexelsList(const tqLightmapTexels* pList, int n);

// Reads level 0 of a luminance lightmap into pOut (iWidth x iHeight bytes, row 0 first).
// Returns 1; 0 for a missing texture (logged).
int tqRender_ReadLightmapTexels(const tqTexture* pTexture, int iWidth, int iHeight, unsigned char* pOut);

// A vertex (bElements 0) or index buffer of iBytes whose bytes the caller writes: created with
// its store mapped for writing, the store's address in *ppStore (null for 0 bytes, which need no
// tqRender_FinishWrittenBuffer). Any thread may write there; the buffer is drawn from only after
// tqRender_FinishWrittenBuffer. Returns the buffer, or 0 (logged) when the driver cannot give or
// map it, leaving nothing behind.
unsigned int tqRender_CreateWrittenBuffer(int bElements, int iBytes, void** ppStore);
// Hands the written bytes to the driver. Returns 1; 0 (logged) when the driver lost them, the
// buffer then holding nothing that may be drawn.
int tqRender_FinishWrittenBuffer(unsigned int hBuffer, int bElements);
