// Sun flare: the sun marker that the identifier pass draws into its image, and the glow added
// over the frame where the sun is, as bright as the pass found the sun to be visible.
#pragma once

struct tqCamera;

// The sun sprite at the far plane around pfEye, turned by fAngle + 180 degrees about +Y, in
// the identifier colour of nElementGroups + 1 (only the disc's texels carry it).
void tqWorld_DrawSunMarker(const float* pfEye, float fAngle);
// In the 2D pass (window pixels): the glow, 1200 to 1800 pixels wide by the sun's pixel count,
// where the sun point projects, while the sun was seen during the last four visibility frames.
// Nothing without a model.
void tqWorld_DrawFlare(const tqCamera* pCamera, float fAngle, int iWidth, int iHeight);
// The flare's brightness (0..1) and half size in pixels for a sun of iPixels pixels.
void tqRender_GetFlareSize(int iPixels, float* pfBrightness, int* piHalfSize);
