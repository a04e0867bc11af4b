// The gallery picture, drawn in the frame after a change of the gallery asked for it.
#include "tools/gallery_picture.h"

#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "platform/timer.h"
#include "render/texture.h"
#include "render/tool_draws.h"
#include "resources/archive.h"
#include "resources/image.h"
#include "spatial/visibility.h"
#include "tools/gallery.h"

namespace {
// Draws the selected gallery item's view into the gallery image, or shows a stored picture when
// there is no pose to draw. UpdateGallery works on its own copy of the viewer camera, so the
// viewer's pose is never written. The copy takes the item's pose, gets its matrices, marks what it
// sees, and is drawn at twice the size, scaled down and uploaded. The two big buffers share one
// temporary allocation.
const char* const kName = "UpdateGallery";

int ShowPlaceholder(tqTexture* pImage, int w, int h) {
    FILE* pStream = tqCore_GetResource("Gallery.tga", nullptr);
    if (!pStream) {
        tqCore_LogError(kName, "!tqCore_GetResource : Gallery\n");
        return 0;
    }
    tqImage image;
    int bRead = tqImage_Read("Gallery.tga", pStream, &image);
    fclose(pStream);
    if (!bRead) {
        tqCore_LogError(kName, "!tqImage_Read : Gallery\n");
        return 0;
    }
    int iResult = 0;
    auto* pRgba = (unsigned char*)tqMem_GetTempBuffer(4 * w * h, 1);
    if (!pRgba) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
    } else if (image.iWidth == w && image.iHeight == h && (image.iChannels == 3 || image.iChannels == 4)) {
        for (int i = 0; i < w * h; i++) {
            const unsigned char* s = image.pData + (size_t)i * image.iChannels;
            unsigned char* d = pRgba + (size_t)i * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = image.iChannels == 4 ? s[3] : 255;
        }
        iResult = tqRender_UploadRgba(pImage, w, h, pRgba);
    } else {
        tqCore_LogError(kName, "!Gallery.tga is %dx%d, not %dx%d\n", image.iWidth, image.iHeight, w, h);
    }
    tqImage_Free(&image);
    return iResult;
}
}  // namespace

int UpdateGallery(const tqGalleryPictureParams* p) {
    if (!p || !p->pViewCamera || !p->pImage) return 0;
    const int w = p->pImage->iTextureWidth, h = p->pImage->iTextureHeight;
    if (w <= 0 || h <= 0) return 0;
    tqCamera copy = *p->pViewCamera;
    // The picture is drawn at 2:1 whatever the viewer window's shape; the two fields are
    // reciprocals and must change together.
    copy.fAspect = 2.0f;
    copy.fInvAspect = 0.5f;
    if (!tqGallery_GetPictureCamera(&copy)) return ShowPlaceholder(p->pImage, w, h);
    // No time passes for the picture's camera: its pose is the item's.
    copy.fForward = copy.fStrafe = copy.fVerticalInput = 0.0f;
    tqCamera_Step(&copy, 0, 0.0f);
    tqWorld_UpdateClipPlanes(&copy);
    tqCamera_UpdateMatrices(&copy, 1);
    if (copy.bOverview) {
        float d[3];
        tqCamera_DirectionFromAngles(copy.fOverPitch, copy.fOverYaw, d);
        // Puts the eye back from the centre against the view direction. With radius 10 and d = (0,
        // 0, -1) it lies at the centre plus (0, 0, 12).
        for (int i = 0; i < 3; i++) copy.vOverEye[i] = copy.vOverCenter[i] - 1.2f * copy.fOverRadius * d[i];
    }
    tqVis_MarkVisibleInFrustum(&copy);
    // Holds the finished picture (4 * w * h bytes) followed by the double-size one (4 * 2w * 2h =
    // 16 * w * h). For 512 x 256 that is 524288 + 2097152 bytes.
    auto* pBuffer = (unsigned char*)tqMem_GetTempBuffer(20 * w * h, 0);
    if (!pBuffer) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    tqPictureDrawParams d = {};
    d.pCamera = &copy;
    d.iWidth = 2 * w;
    d.iHeight = 2 * h;
    d.pfClearColor = p->pfBackground;
    d.iBackgroundKind = p->iBackgroundKind;
    d.bSkyboxLoaded = p->bSkyboxLoaded;
    d.fSkyAngle = p->fSkyAngle;
    d.world = p->world;
    // Must follow the struct copy above, which brings in the caller's camera pointer.
    d.world.pCamera = &copy;
    unsigned char* pBig = pBuffer + 4 * w * h;
    if (!tqRender_DrawPicture(&d, pBig)) return 0;
    if (!tqCore_ScaleImage(4, 2 * w, 2 * h, pBig, w, h, pBuffer, 1)) {
        tqCore_LogError(kName, "!tqCore_ScaleImage\n");
        return 0;
    }
    int iResult = tqRender_UploadRgba(p->pImage, w, h, pBuffer);
    tqTimer_Update();
    return iResult;
}
