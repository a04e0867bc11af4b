// The few GL state changes that window-pixel drawing outside render/ needs around the aids of
// render/ogl.h: the current colour, alpha blending, a clip, and a shift of what follows (the
// menu slides in). Call inside the 2D pass (tqOgl_Begin2D).
#pragma once

// The colour the following quads, texts and textured quads are drawn in (components 0..1).
void tqRender_SetColor(float r, float g, float b, float a);
// Alpha blending (source alpha, one minus source alpha) on or off for the following quads.
void tqRender_SetBlend(int bOn);
// Pushes the model-view matrix and shifts what follows by (dx, dy) pixels; Pop restores it.
void tqRender_PushOffset(float dx, float dy);
void tqRender_PopOffset();
// A filled axis-aligned rectangle and its colour (components 0..1).
struct tqRect2D {
    float x, y, w, h;
    float r, g, b, a;
};
// Fills the rectangles in their order as one batch: what a quad each (tqOgl_DrawQuad) in its
// colour would draw, without the driver's cost of one draw per rectangle. The current colour
// is left as it was.
void tqRender_FillRects(const tqRect2D* pRects, int nRects);
// A copy of window pixels kept in a texture, to draw them again unchanged (the menu keeps its
// panel this way while nothing on it changes).
struct tqSavedRegion;
// Copies the window pixels of (x, y, w, h) into *ppRegion, created or grown as needed. Returns
// 1; 0 when no copy could be kept (*ppRegion is then null).
int tqRender_SaveRegion(tqSavedRegion** ppRegion, int x, int y, int w, int h);
// Draws the saved pixels back where they were, pixel for pixel, without blending.
void tqRender_DrawSavedRegion(const tqSavedRegion* pRegion);
void tqRender_FreeSavedRegion(tqSavedRegion** ppRegion);
// Limits the following drawing to the window pixels of (x, y, w, h) (the scissor test);
// tqRender_PopClip gives back the scissor as it was. One level.
void tqRender_PushClip(int x, int y, int w, int h);
void tqRender_PopClip();
// A line of one pixel from (x0, y0) to (x1, y1) in the current colour.
void tqRender_DrawLine(float x0, float y0, float x1, float y1);
