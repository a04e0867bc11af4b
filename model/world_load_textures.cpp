// The texture section of the model: a 172-byte header per texture followed by a complete
// image file, decoded here and handed to the driver's side through the world's steps.
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/model_file.h"
#include "model/world_load_local.h"
#include "resources/image.h"
#include "core/bytes.h"
#include "core/core.h"

namespace {

const char* const kName = "tqWorld_LoadModel";

enum { kTextureHeaderSize = TQ_MODEL_TEXTURE_HEADER_SIZE };

// Picks the fields out of the raw record at fixed offsets, so p must hold a full
// kTextureHeaderSize bytes. The name may fill its field with no terminator, hence the forced zero
// in the last byte.
void ParseHeader(const unsigned char* p, tqTextureHeader* h) {
    memcpy(h->szName, p + TQ_MODEL_TEXTURE_AT_NAME, sizeof(h->szName));
    h->szName[sizeof(h->szName) - 1] = 0;
    h->iWidth = tqLe_GetI32(p + TQ_MODEL_TEXTURE_AT_WIDTH);
    h->iHeight = tqLe_GetI32(p + TQ_MODEL_TEXTURE_AT_HEIGHT);
    h->fScaleU = tqLe_GetF32(p + TQ_MODEL_TEXTURE_AT_SCALE_U);
    h->fScaleV = tqLe_GetF32(p + TQ_MODEL_TEXTURE_AT_SCALE_V);
    h->bUseAlpha = tqLe_GetI32(p + TQ_MODEL_TEXTURE_AT_USE_ALPHA);
}

}  // namespace

// A null texture, or a world without steps, gives 0. The record itself must exist whenever
// pTexture is not null.
int tqWorld_IsStandInTexture(const tqTexture* pTexture) {
    return pTexture && pWorld->bHasSteps && pWorld->steps.pfnIsStandInTexture(pTexture);
}

// Needs pWorld and its steps in place, as pfnCreateTexture is called unchecked.
int tqWorld_ReadTextures(tqModelStream* s, tqProgressFunc pfnProgress, float* pfLastProgress) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading textures\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(s, TQ_MODEL_TAG_TEX)) return 0;
    int nTextures = 0;
    // Bounds the allocation below: with 1720 bytes left, at most 10 headers of 172 bytes pass,
    // whatever the file claims.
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
        tqTextureHeader h;
        ParseHeader(aucHeader, &h);
        tqCore_Log(kName, "Texture %d\n", i);
        tqCore_Log(kName, "  Name = %s\n", h.szName);
        tqCore_Log(kName, "  W x H = %d x %d\n", h.iWidth, h.iHeight);
        tqCore_Log(kName, "  UseAlpha = %d\n", h.bUseAlpha);
        // The stream has read ahead of the header, while tqImage_Read reads from pFile directly
        // and must start at the image's first byte.
        if (!tqModelStream_Handoff(s)) return 0;
        tqImage image;
        if (!tqImage_Read(h.szName, s->pFile, &image)) {
            tqCore_LogError(kName, "!tqImage_Read\n");
            return 0;
        }
        tqTexture* pTexture = pWorld->steps.pfnCreateTexture(&h, &image);
        // Freed before the result is tested, so both outcomes release the pixels; the texture must
        // not point into them.
        tqImage_Free(&image);
        if (!pTexture) {
            tqCore_LogError(kName, "!pfnCreateTexture : '%s'\n", h.szName);
            return 0;
        }
        // Stored before the resync, so that if it fails tqWorld_Free still finds this texture.
        pWorld->ppTextures[i] = pTexture;
        if (!tqModelStream_Resync(s)) return 0;
    }
    return 1;
}
