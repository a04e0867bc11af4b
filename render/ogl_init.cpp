// GL layer start and stop: the record, the state defaults, the loader and the extension
// report, the capability questions, the cube display lists and the normalisation cube map.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/ogl_local.h"
#include "render/texture.h"

// Brings the GL layer up and down around one record, pOgl, which holds screen size, driver limits
// and the handles of shared objects. tqOgl_Init allocates the record, loads the GL entry points,
// sets default states, logs what the driver offers, then creates the default textures, cube lists
// and cube map; the first step that fails ends it with 0. The capability questions read flags the
// loader filled in, so they mean something only after it. tqOgl_Shutdown clears the screen, frees
// fonts and textures through the record and then the record itself.
tqOglRecord* pOgl = nullptr;

namespace {
const char* const kInitName = "tqOgl_Init";
const char* const kExtensionsName = "tqOgl_InitExtensions";

// Gives the window layer's lookup the signature gladLoadGL expects of its callback.
GLADapiproc LoadEntryPoint(const char* pstrName) {
    return (GLADapiproc)tqWindow_GetProcAddress(pstrName);
}

const char* YesNo(int bFlag) { return bFlag ? "Yes" : "No"; }

// glGetString returns null on an error; an empty string keeps the %s of the log valid.
const char* GlText(GLenum iName) {
    const GLubyte* p = glGetString(iName);
    return p ? (const char*)p : "";
}

// These are the defaults other code falls back to: tqOgl_DrawBackground, for one, puts back this
// depth function and range instead of the values it found. The viewport comes from pOgl, so the
// screen size must be stored before.
int InitStates() {
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so a second pass over the same geometry is not rejected.
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_AUTO_NORMAL);
    // Normals are used as transformed, so scaling a lit cube with glScalef also changes their
    // length and thereby its shading.
    glDisable(GL_NORMALIZE);
    glDisable(GL_BLEND);
    // Set while blending is off, so that a later glEnable(GL_BLEND) is enough for ordinary alpha
    // blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Sets only the amounts; an offset takes effect once one of the GL_POLYGON_OFFSET modes is
    // enabled.
    glPolygonOffset(1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearAccum(0.0f, 0.0f, 0.0f, 0.0f);
    glLineWidth(1.0f);
    glFrontFace(GL_CCW);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, pOgl->iScreenWidth, pOgl->iScreenHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

// Only reports and stores limits: a missing extension shows as "No" in the log and does not stop
// the start. Code that depends on one has to ask the matching tqOgl_Has function.
int InitExtensions() {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &pOgl->iMaxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &pOgl->iMax3dTextureSize);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &pOgl->iMaxTextureUnits);
    const char* n = kExtensionsName;
    tqCore_Log(n, "Renderer = %s\n", GlText(GL_RENDERER));
    tqCore_Log(n, "Vendor = %s\n", GlText(GL_VENDOR));
    tqCore_Log(n, "Driver = %s\n", GlText(GL_VERSION));
    tqCore_Log(n, "Maximum supported texture size = %d\n", pOgl->iMaxTextureSize);
    tqCore_Log(n, "Maximum supported 3d texture size = %d\n", pOgl->iMax3dTextureSize);
    tqCore_Log(n, "Maximum number of texture units = %d\n", pOgl->iMaxTextureUnits);
    tqCore_Log(n, "Opengl 1.2 support = %s\n", YesNo(GLAD_GL_VERSION_1_2));
    tqCore_Log(n, "Opengl 1.3 support = %s\n", YesNo(GLAD_GL_VERSION_1_3));
    tqCore_Log(n, "Opengl 1.4 support = %s\n", YesNo(GLAD_GL_VERSION_1_4));
    tqCore_Log(n, "Opengl 1.5 support = %s\n", YesNo(GLAD_GL_VERSION_1_5));
    tqCore_Log(n, "Opengl 2.0 support = %s\n", YesNo(GLAD_GL_VERSION_2_0));
    tqCore_Log(n, "Opengl 2.1 support = %s\n", YesNo(GLAD_GL_VERSION_2_1));
    tqCore_Log(n, "ARB_multitexture = %s\n", YesNo(GLAD_GL_ARB_multitexture));
    tqCore_Log(n, "ARB_texture_compression = %s\n", YesNo(GLAD_GL_ARB_texture_compression));
    tqCore_Log(n, "ARB_texture_env_dot3 = %s\n", YesNo(GLAD_GL_ARB_texture_env_dot3));
    tqCore_Log(n, "ARB_texture_cube_map = %s\n", YesNo(GLAD_GL_ARB_texture_cube_map));
    tqCore_Log(n, "ARB_vertex_program = %s\n", YesNo(GLAD_GL_ARB_vertex_program));
    tqCore_Log(n, "ARB_occlusion_query  = %s\n", YesNo(GLAD_GL_ARB_occlusion_query));
    tqCore_Log(n, "ARB_vertex_buffer_object = %s\n", YesNo(GLAD_GL_ARB_vertex_buffer_object));
    tqCore_Log(n, "ARB_depth_texture = %s\n", YesNo(GLAD_GL_ARB_depth_texture));
    tqCore_Log(n, "ARB_shadow = %s\n", YesNo(GLAD_GL_ARB_shadow));
    tqCore_Log(n, "ARB_shadow_ambient = %s\n", YesNo(GLAD_GL_ARB_shadow_ambient));
    tqCore_Log(n, "ARB_shading_language_100 = %s\n", YesNo(GLAD_GL_ARB_shading_language_100));
    tqCore_Log(n, "ARB_fragment_program = %s\n", YesNo(GLAD_GL_ARB_fragment_program));
    tqCore_Log(n, "ARB_fragment_pr_shadow = %s\n", YesNo(GLAD_GL_ARB_fragment_program_shadow));
    tqCore_Log(n, "ARB_color_buffer_float = %s\n", YesNo(GLAD_GL_ARB_color_buffer_float));
    tqCore_Log(n, "ARB_texture_float = %s\n", YesNo(GLAD_GL_ARB_texture_float));
    tqCore_Log(n, "ATI_texture_float = %s\n", YesNo(GLAD_GL_ATI_texture_float));
    tqCore_Log(n, "EXT_texture_compression_s3tc = %s\n", YesNo(GLAD_GL_EXT_texture_compression_s3tc));
    tqCore_Log(n, "EXT_framebuffer_object = %s\n", YesNo(GLAD_GL_EXT_framebuffer_object));
    tqCore_Log(n, "EXT_depth_bounds_test = %s\n", YesNo(GLAD_GL_EXT_depth_bounds_test));
    tqCore_Log(n, "NV_vertex_array_range = %s\n", YesNo(GLAD_GL_NV_vertex_array_range));
    tqCore_Log(n, "NV_vertex_array_range2 = %s\n", YesNo(GLAD_GL_NV_vertex_array_range2));
    // This answer and the next come from the window layer, since they concern the window system's
    // extensions and not the flags glad keeps for GL.
    tqCore_Log(n, "ARB_render_texture = %s\n", YesNo(tqWindow_HasRenderTexture()));
    tqCore_Log(n, "WGL_EXT_swap_control = %s\n", YesNo(pWindow && pWindow->bSwapControl));
    return 1;
}

// The winding has to agree with GL_CCW and the back-face culling of InitStates; a face listed the
// other way round would vanish from outside.
void EmitCubeFaces() {
    // Each face counter-clockwise seen from outside.
    static const float kFaces[6][4][3] = {
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},        // +X
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},    // -X
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},        // +Y
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},    // -Y
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},        // +Z
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},    // -Z
    };
    // Indexed by the same f as kFaces, so both tables must keep the same face order.
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; f++) {
        glNormal3fv(kNormals[f]);
        for (int v = 0; v < 4; v++) glVertex3fv(kFaces[f][v]);
    }
    glEnd();
}

int CreateSimpleGeometry() {
    pOgl->hCubeList = glGenLists(1);
    // GL_COMPILE records the vertices without drawing them, and the list keeps its own copy.
    glNewList(pOgl->hCubeList, GL_COMPILE);
    EmitCubeFaces();
    glEndList();
    pOgl->hCubeWireList = glGenLists(1);
    glNewList(pOgl->hCubeWireList, GL_COMPILE);
    tqOgl_EmitBoxEdges(1.0f, 1.0f, 1.0f);
    glEndList();
    return 1;
}
}  // namespace

// Opens its own glBegin pair, so it must not be called inside another. It serves both the compiled
// unit wire cube and the outlines drawn directly.
void tqOgl_EmitBoxEdges(float hx, float hy, float hz) {
    const float c[8][3] = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                           {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
    // Corners 0 to 3 go round the -hz face and 4 to 7 round the +hz face in the same order. The
    // first eight edges close the two loops and the last four join corner i to i + 4, as 2 to 6
    // along z at (hx, hy).
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glBegin(GL_LINES);
    for (const auto& e : kEdges) {
        glVertex3fv(c[e[0]]);
        glVertex3fv(c[e[1]]);
    }
    glEnd();
}

// Each texel stores the unit vector of its own direction as a colour, so a lookup with a vector of
// any length yields it normalised. Returns 0 only when the scratch buffer is unavailable.
int tqOgl_CreateNormalizationCubeMap() {
    const int kSize = 256;
    // Holds one face, 196608 bytes, and is refilled for all six; glTexImage2D has copied the data
    // by the time it returns.
    unsigned char* pData = (unsigned char*)tqMem_GetTempBuffer(kSize * kSize * 3, 0);
    if (!pData) {
        tqCore_LogError("tqOgl_CreateNormalizationCubeTexture", "!malloc : pCubemapData\n");
        return 0;
    }
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, hTexture);
    // Only level 0 is uploaded, so a mipmapping filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    for (int iFace = 0; iFace < 6; iFace++) {
        unsigned char* p = pData;
        for (int i = 0; i < kSize; i++) {
            for (int j = 0; j < kSize; j++) {
                // Texel centres relative to the middle of the face: j = 0 gives -127.5 and j = 255
                // gives 127.5. The face lies at distance 128, half its width.
                float s = (float)j + 0.5f - 128.0f;
                float t = (float)i + 0.5f - 128.0f;
                float v[3];
                // The signs follow GL's cube map face layout, in the order +X, -X, +Y, -Y, +Z, -Z.
                switch (iFace) {
                    case 0: v[0] = 128.0f; v[1] = -t; v[2] = -s; break;
                    case 1: v[0] = -128.0f; v[1] = -t; v[2] = s; break;
                    case 2: v[0] = s; v[1] = 128.0f; v[2] = t; break;
                    case 3: v[0] = s; v[1] = -128.0f; v[2] = -t; break;
                    case 4: v[0] = s; v[1] = -t; v[2] = 128.0f; break;
                    default: v[0] = -s; v[1] = -t; v[2] = -128.0f; break;
                }
                float fLength = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // Maps -1..1 to 0..254, truncating. On face 0 at i = j = 128 the vector is (128,
                // -0.5, -0.5), which is stored as 253, 126, 126.
                for (int c = 0; c < 3; c++) *p++ = (unsigned char)(int)(v[c] / fLength * 127.0f + 127.0f);
            }
        }
        // The six face targets are consecutive values, so adding iFace selects the face. A row is
        // 768 bytes, a multiple of four, and so fits the default unpack alignment.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + iFace, 0, GL_RGB8, kSize, kSize, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, pData);
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    pOgl->hNormalizationCubeMap = hTexture;
    return 1;
}

// A GL context must already be current, because the loader and every later step depend on it.
int tqOgl_Init(int iWidth, int iHeight, int iVideoMemoryInstalled) {
    pOgl = (tqOglRecord*)tqMem_Alloc(sizeof(tqOglRecord), "pOgl");
    if (!pOgl) {
        tqCore_LogError(kInitName, "!malloc : pOgl\n");
        return 0;
    }
    pOgl->iScreenWidth = iWidth;
    pOgl->iScreenHeight = iHeight;
    pOgl->iVideoMemoryInstalled = iVideoMemoryInstalled;
    // The starting width limit of fonts 0 and 1; tqOgl_SetMaxTextWidth changes it later.
    pOgl->iMaxTextWidth = 200;
    tqOgl_AddVideoMemory(0);
    // Every GL call goes through the loader, the state defaults' too, so it is filled first.
    if (!gladLoadGL(&LoadEntryPoint)) {
        tqCore_LogError(kExtensionsName, "!gladLoadGL\n");
        tqCore_LogError(kInitName, "!tqOgl_InitExtensions\n");
        return 0;
    }
    if (!InitStates()) {
        tqCore_LogError(kInitName, "!tqOgl_InitStates\n");
        return 0;
    }
    if (!InitExtensions()) {
        tqCore_LogError(kInitName, "!tqOgl_InitExtensions\n");
        return 0;
    }
    if (!tqOgl_CreateDefaultTexture()) {
        tqCore_LogError(kInitName, "!tqOgl_CreateDefaultTexture\n");
        return 0;
    }
    if (!tqOgl_CreateWhiteTexture()) {
        tqCore_LogError(kInitName, "!tqOgl_CreateWhiteTexture\n");
        return 0;
    }
    if (!CreateSimpleGeometry()) {
        tqCore_LogError(kInitName, "!tqOgl_CreateSimpleGeometry\n");
        return 0;
    }
    if (!tqOgl_CreateNormalizationCubeMap()) {
        tqCore_LogError(kInitName, "!tqOgl_CreateNormalizationCubeMap\n");
        return 0;
    }
    return 1;
}

// Only hands the queued commands to the driver; it neither waits for them nor swaps buffers.
void tqOgl_EndFrame() { glFlush(); }

// Needs the context still current. Without a record it returns 0, so a second call does nothing.
int tqOgl_Shutdown() {
    if (!pOgl) return 0;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Blackens the visible buffer first and then the back one, which stays selected.
    glDrawBuffer(GL_FRONT);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
    // Has to come before the record is freed, because the font handles are stored in it.
    tqOgl_FreeFont();
    if (pOgl->pDefaultTexture) tqOgl_FreeTexture(pOgl->pDefaultTexture);
    pOgl->pDefaultTexture = nullptr;
    if (pOgl->pWhiteTexture) tqOgl_FreeTexture(pOgl->pWhiteTexture);
    pOgl->pWhiteTexture = nullptr;
    tqMem_Free(pOgl);
    pOgl = nullptr;
    return 1;
}

int tqOgl_HasFbo() { return GLAD_GL_EXT_framebuffer_object; }
int tqOgl_HasNpot() { return GLAD_GL_ARB_texture_non_power_of_two; }
int tqOgl_HasFragmentPrograms() { return GLAD_GL_ARB_fragment_program; }
int tqOgl_HasVertexPrograms() { return GLAD_GL_ARB_vertex_program; }
int tqOgl_HasShadow() { return GLAD_GL_ARB_shadow; }
int tqOgl_HasVbo() { return GLAD_GL_ARB_vertex_buffer_object; }
int tqOgl_HasS3tc() { return GLAD_GL_EXT_texture_compression_s3tc; }
int tqOgl_GetMaxTextureSize() { return pOgl ? pOgl->iMaxTextureSize : 0; }
unsigned int tqOgl_GetNormalizationCubeMap() { return pOgl ? pOgl->hNormalizationCubeMap : 0; }

// A refusal is logged but is no failure: the result is still 1, and the record holds the interval
// asked for, not necessarily the one in effect.
int tqOgl_SetSwapInterval(int iInterval) {
    if (!tqWindow_SetSwapInterval(iInterval)) {
        tqCore_Log("tqOgl_SetSwapInterval", "Swap interval %d not accepted by the window system\n", iInterval);
    }
    if (pOgl) pOgl->iSwapInterval = iInterval;
    return 1;
}

// Call it after tqOgl_Init, which sets 200 itself; without a record the value is dropped. Kept
// text lines are matched by their limit too, so a new limit makes them be shortened afresh.
void tqOgl_SetMaxTextWidth(int iPixels) {
    if (pOgl) pOgl->iMaxTextWidth = iPixels;
}
