// The world's steps that live above the model: the driver's copies of textures and buffer
// objects (this folder) and the spatial structures, handed to the world record in one table so
// that the model folder needs neither GL nor the trees.
#include "render/world_steps.h"

#include "core/core.h"
#include "core/log.h"
#include "model/world.h"
#include "render/gl.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "spatial/box_tree.h"
#include "spatial/phys_tree.h"
#include "spatial/visibility.h"

namespace {

int s_bTextureMipmaps = 1;

int IsSharedTexture(const tqTexture* pTexture) {
    return pTexture && (pTexture == tqOgl_GetWhiteTexture() || pTexture == tqOgl_GetDefaultTexture());
}

tqTexture* CreateTexture(const tqTextureHeader* h, const tqImage* pImage) {
    // Alpha-tested textures keep their alpha channel; the others need none.
    tqTexture* pTexture =
        tqOgl_CreateTextureFromImage(h->szName, pImage, h->bUseAlpha ? GL_RGBA : GL_RGB, 1, s_bTextureMipmaps, 0);
    if (!pTexture || IsSharedTexture(pTexture)) return pTexture;
    tqCore_CopyText(pTexture->szTextureName, sizeof(pTexture->szTextureName), h->szName);
    pTexture->iTextureWidth = h->iWidth;
    pTexture->iTextureHeight = h->iHeight;
    pTexture->fScaleU = h->fScaleU;
    pTexture->fScaleV = h->fScaleV;
    pTexture->UseAlpha = h->bUseAlpha;
    return pTexture;
}

int IsStandInTexture(const tqTexture* pTexture) { return pTexture && pTexture == tqOgl_GetWhiteTexture(); }

void FreeTexture(tqTexture* pTexture) {
    if (pTexture && !IsSharedTexture(pTexture)) tqOgl_FreeTexture(pTexture);
}

void FreeBuffer(unsigned int hBuffer) { tqOgl_FreeVbo(hBuffer); }

}  // namespace

int tqRender_InstallWorldSteps(int bTextureMipmaps) {
    s_bTextureMipmaps = bTextureMipmaps ? 1 : 0;
    tqWorldSteps steps = {};
    steps.pfnCreateTexture = CreateTexture;
    steps.pfnIsStandInTexture = IsStandInTexture;
    steps.pfnFreeTexture = FreeTexture;
    steps.pfnCreateBuffer = tqOgl_HasVbo() ? tqOgl_CreateVbo : nullptr;
    steps.pfnFreeBuffer = FreeBuffer;
    // Written in place, the group geometry skips a staging copy and the driver's own copy of it.
    steps.pfnCreateWrittenBuffer = tqOgl_HasVbo() ? tqRender_CreateWrittenBuffer : nullptr;
    steps.pfnFinishWrittenBuffer = tqOgl_HasVbo() ? tqRender_FinishWrittenBuffer : nullptr;
    steps.pfnCreateVisibilityArrays = tqWorld_CreateVisibilityArrays;
    steps.pfnCreateVisibilityOccluders = tqWorld_CreateVisibilityOccluders;
    steps.pfnCreateElementGroupBsp = tqWorld_CreateElementGroupBsp;
    steps.pfnCreatePhysBsp = tqWorld_CreatePhysBsp;
    steps.pfnFreeTrees = tqSpatial_FreeTrees;
    if (!tqWorld_SetSteps(&steps)) {
        tqCore_LogError("tqRender_InstallWorldSteps", "!tqWorld_SetSteps\n");
        return 0;
    }
    return 1;
}
