// The texture section of the model: a 172-byte header per texture followed by a complete
// image file, which the texture loader consumes from the stream itself.
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/model_file.h"
#include "model/world_load_local.h"
#include "render/gl.h"
#include "render/texture.h"
#include "core/bytes.h"
#include "core/core.h"

namespace {

const char* const kName = "tqWorld_LoadModel";

enum { kTextureHeaderSize = TQ_MODEL_TEXTURE_HEADER_SIZE };

struct TextureHeader {
    char szName[128];
    int iWidth, iHeight;
    float fScaleU, fScaleV;
    int bUseAlpha;
};

void ParseHeader(const unsigned char* p, TextureHeader* h) {
    memcpy(h->szName, p, sizeof(h->szName));
    h->szName[sizeof(h->szName) - 1] = 0;
    h->iWidth = tqLe_GetI32(p + 128);
    h->iHeight = tqLe_GetI32(p + 132);
    h->fScaleU = tqLe_GetF32(p + 136);
    h->fScaleV = tqLe_GetF32(p + 140);
    h->bUseAlpha = tqLe_GetI32(p + 156);
}

}  // namespace

int tqWorld_IsStandInTexture(const tqTexture* pTexture) {
    return pTexture && pTexture == tqOgl_GetWhiteTexture();
}

int tqWorld_IsSharedTexture(const tqTexture* pTexture) {
    return pTexture && (pTexture == tqOgl_GetWhiteTexture() || pTexture == tqOgl_GetDefaultTexture());
}

int tqWorld_ReadTextures(tqModelStream* s, tqProgressFunc pfnProgress, float* pfLastProgress) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading textures\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(s, "TEX")) return 0;
    int nTextures = 0;
    if (!tqModelStream_ReadCount(s, "texture", kTextureHeaderSize, &nTextures)) return 0;
    tqCore_Log(kName, "Number of textures to load = %d\n", nTextures);
    if (nTextures) {
        pWorld->ppTextures =
            (tqTexture**)tqMem_Alloc(sizeof(tqTexture*) * (size_t)nTextures, "pWorld->ppTextures");
        if (!pWorld->ppTextures) {
            tqCore_LogError(kName, "!malloc : pWorld->ppTextures\n");
            return 0;
        }
    }
    pWorld->nTextures = nTextures;
    for (int i = 0; i < nTextures; i++) {
        tqWorld_ReportProgress(s, pfnProgress, pfLastProgress);
        unsigned char aucHeader[kTextureHeaderSize];
        if (!tqModelStream_Read(s, aucHeader, sizeof(aucHeader))) return 0;
        TextureHeader h;
        ParseHeader(aucHeader, &h);
        tqCore_Log(kName, "Texture %d\n", i);
        tqCore_Log(kName, "  Name = %s\n", h.szName);
        tqCore_Log(kName, "  W x H = %d x %d\n", h.iWidth, h.iHeight);
        tqCore_Log(kName, "  UseAlpha = %d\n", h.bUseAlpha);
        // Alpha-tested textures keep their alpha channel; the others need none.
        if (!tqModelStream_Handoff(s)) return 0;
        tqTexture* pTexture = tqOgl_LoadTexture(h.szName, s->pFile, h.bUseAlpha ? GL_RGBA : GL_RGB, 1, 1, 0);
        if (!pTexture) {
            tqCore_LogError(kName, "!tqOgl_LoadTexture\n");
            return 0;
        }
        pWorld->ppTextures[i] = pTexture;
        if (!tqModelStream_Resync(s)) return 0;
        if (tqWorld_IsSharedTexture(pTexture)) continue;
        tqCore_CopyText(pTexture->szTextureName, sizeof(pTexture->szTextureName), h.szName);
        pTexture->iTextureWidth = h.iWidth;
        pTexture->iTextureHeight = h.iHeight;
        pTexture->fScaleU = h.fScaleU;
        pTexture->fScaleV = h.fScaleV;
        pTexture->UseAlpha = h.bUseAlpha;
    }
    return 1;
}
