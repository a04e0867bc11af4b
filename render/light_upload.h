// The lighting's uploads to the driver: a lightmap's texels replaced whole and read back whole.
// The lighting folder issues no GL; it creates its textures and buffers through the GL layer
// (render/texture.h, render/ogl.h) and moves texels through these two.
#pragma once

struct tqTexture;

// Replaces level 0 of a luminance lightmap of iWidth x iHeight with pTexels (row 0 first,
// one byte a texel). Returns 1; 0 for a missing texture (logged).
int tqRender_ReplaceLightmapTexels(tqTexture* pTexture, int iWidth, int iHeight, const unsigned char* pTexels);
// Reads level 0 of a luminance lightmap into pOut (iWidth x iHeight bytes, row 0 first).
// Returns 1; 0 for a missing texture (logged).
int tqRender_ReadLightmapTexels(const tqTexture* pTexture, int iWidth, int iHeight, unsigned char* pOut);
