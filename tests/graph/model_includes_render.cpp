// The model folder may not reach the renderer: this include must not be found.
#include "render/gl.h"
