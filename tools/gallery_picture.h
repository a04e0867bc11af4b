// The picture of the selected gallery item in the interface's gallery image: the world seen
// from the item's pose at twice the image's size, halved; "Gallery.tga" when nothing is
// selected.
#pragma once

#include "render/world_draw.h"

struct tqCamera;
struct tqTexture;

struct tqGalleryPictureParams {
    const tqCamera* pViewCamera;  // in: the viewer camera, copied whole for the picture
    tqTexture* pImage;            // in/out: the gallery image; its size is the picture's
    const float* pfBackground;    // in: the background colour (three floats)
    int iBackgroundKind;          // in: 0 plain colour, 1 sky box, 2 vertical gradient
    int bSkyboxLoaded;            // in: the sky box has faces
    float fSkyAngle;              // in: the applied sun azimuth when the sky follows the sun, else 0
    tqWorldDrawParams world;      // in: the world draw as the frame does it (camera replaced)
};

// Returns 1; 0 after logging why (nothing changed in the image).
int UpdateGallery(const tqGalleryPictureParams* pParams);
