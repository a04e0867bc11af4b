// The few GL state changes that window-pixel drawing outside render/ needs around the aids of
// render/ogl.h: the current colour, alpha blending, and a shift of what follows (the menu
// slides in). Call inside the 2D pass (tqOgl_Begin2D).
#pragma once

// The colour the following quads, texts and textured quads are drawn in (components 0..1).
void tqRender_SetColor(float r, float g, float b, float a);
// Alpha blending (source alpha, one minus source alpha) on or off for the following quads.
void tqRender_SetBlend(int bOn);
// Pushes the model-view matrix and shifts what follows by (dx, dy) pixels; Pop restores it.
void tqRender_PushOffset(float dx, float dy);
void tqRender_PopOffset();
// A line of one pixel from (x0, y0) to (x1, y1) in the current colour.
void tqRender_DrawLine(float x0, float y0, float x1, float y1);
