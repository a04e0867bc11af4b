// OpenGL entry points and presence flags of the generated loader, for the code that calls GL
// itself. The loader is filled by tqOgl_Init once the window's context is current; the flags
// GLAD_GL_VERSION_1_2 ... GLAD_GL_VERSION_2_1 and GLAD_GL_<extension> then tell what the
// driver offers. Callers outside render/ ask through the tqOgl_Has* questions instead.
#pragma once

#include <glad/gl.h>
