// The GL side of the tools above the renderer (tools/): the depth under a window pixel and the
// dashed line of the measure tool, and the picture of a gallery item drawn off the frame.
#pragma once

#include "render/world_draw.h"

struct tqCamera;
struct tqTexture;

// The depth buffer's value (0..1) at window pixel (x, y) of the frame just drawn; 1 outside
// the window.
float tqRender_ReadDepth(int x, int y);
// A line from a to b in world coordinates, drawn twice with stippling (repeat 4): white dashes
// on the pattern 0xFF00, black ones on 0x00FF. Stippling is off and the colour white after it.
void tqRender_DrawDashedLine(const float* pfA, const float* pfB);
// A wire cube at the point, white at fWhite and black at fBlack (half widths); white after it.
void tqRender_DrawMarker(const float* pfPoint, float fWhite, float fBlack);

// One picture of the world from pCamera (its matrices current) into the lower-left
// iWidth x iHeight pixels of the back buffer, read back as RGBA bytes (bottom row first).
struct tqPictureDrawParams {
    tqCamera* pCamera;            // in: the view
    int iWidth, iHeight;          // in: the picture in pixels (within the window)
    const float* pfClearColor;    // in: three floats
    int iBackgroundKind;          // in: 0 plain colour, 1 sky box, 2 vertical gradient
    int bSkyboxLoaded;            // in: the sky box has faces
    float fSkyAngle;              // in: degrees about +Y of the sky box
    tqWorldDrawParams world;      // in: the world draw (its camera is pCamera)
};
// Keeps the viewport and clear colour as it found them. Returns 1; 0 without parameters,
// camera or output.
int tqRender_DrawPicture(const tqPictureDrawParams* pParams, unsigned char* pucRgbaOut);
// The frame just drawn (the back buffer's lower-left iWidth x iHeight pixels) as RGB bytes,
// bottom row first, rows tightly packed. Returns 1; 0 without a buffer.
int tqRender_ReadFrame(int iWidth, int iHeight, unsigned char* pucRgbOut);
// Waits until the driver has drawn everything asked for.
void tqRender_Finish();
// Replaces the texels of pTexture from its corner (0, 0) with iWidth x iHeight RGBA bytes.
// Returns 1; 0 without a texture or pixels, or when they do not fit.
int tqRender_UploadRgba(tqTexture* pTexture, int iWidth, int iHeight, const unsigned char* pucRgba);
