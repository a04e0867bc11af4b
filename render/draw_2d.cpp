// Colour, blending and offset for window-pixel drawing by the folders above render/.
#include "render/draw_2d.h"

#include "render/gl.h"

void tqRender_SetColor(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

void tqRender_SetBlend(int bOn) {
    if (bOn) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void tqRender_PushOffset(float dx, float dy) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(dx, dy, 0.0f);
}

void tqRender_PopOffset() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void tqRender_DrawLine(float x0, float y0, float x1, float y1) {
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
}
