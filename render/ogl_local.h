// Shared inside the GL layer.
#pragma once

// The twelve edges of a box with half sizes hx, hy, hz around the origin, as GL_LINES.
void tqOgl_EmitBoxEdges(float hx, float hy, float hz);
int tqOgl_CreateNormalizationCubeMap();
// Frees the fonts and the text bitmap (shutdown).
void tqOgl_FreeFont();
