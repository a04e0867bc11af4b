// The identifier pass of visibility, once per frame: the occluders and group outlines drawn in
// identifier colours into a small image, read back one quarter per frame; every group whose
// number survives is stamped as seen (the stamps and the drawing rule: spatial/visibility.h).
#pragma once

struct tqCamera;

// The identifier pass for pCamera (matrices current): one quarter of the identifier image per
// call, with the sun marker at fSunAngle when bFlare is set. Stamps the groups seen with the
// new frame number, counts the sun's pixels, advances iVisFrame. Nothing without a model.
void tqRender_UpdateVisibility(int bFlare, const tqCamera* pCamera, float fSunAngle);
