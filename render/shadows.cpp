// Shadow map creation and the shadow matrix: the depth texture with its size loop and tap
// offsets, and the texture matrix and sun plane that the sun programs read.
#include "render/shadows.h"

#include "camera/camera.h"
#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_render.h"

namespace {
const char* const kInitName = "tqWorld_InitShadows";

// Asks the driver for a depth texture of iSize on the bound texture and reads back what it
// made: a refused size leaves the level at another size (0 x 0 on most drivers).
int TryDepthTexture(int iSize, void*) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, iSize, iSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE,
                 nullptr);
    GLint iWidth = 0, iHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &iWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &iHeight);
    return iWidth == iSize && iHeight == iSize;
}
}  // namespace

int tqRender_ChooseShadowMapSize(int iMaxTextureSize, tqShadowSizeTry pfnTry, void* pUser) {
    int iSize = 4096;
    if (iMaxTextureSize < iSize) iSize = iMaxTextureSize;
    while (iSize >= 1) {
        tqCore_Log(kInitName, "Trying to create %d x %d\n", iSize, iSize);
        if (pfnTry(iSize, pUser)) return iSize;
        // Below 2048 only a driver with a small texture limit goes on halving; it stops at a
        // single texel rather than taking an empty texture for a made one.
        if (iSize == 2048 || iSize == 1) break;
        iSize /= 2;
    }
    if (iSize < 1) iSize = 0;
    tqCore_LogError(kInitName, "!glTexImage2D : %d x %d\n", iSize, iSize);
    return 0;
}

int tqWorld_InitShadows() {
    if (!tqOgl_HasShadow()) {
        tqCore_LogError(kInitName, "Shadow textures not supported\n");
        return 0;
    }
    if (!tqOgl_HasFragmentPrograms()) {
        tqCore_Log(kInitName, "Fragment programs not supported\n");
        return 0;
    }
    if (!pRenderer || pRenderer->bShadowInitBusy) return 0;
    pRenderer->bShadowInitBusy = 1;
    glActiveTextureARB(GL_TEXTURE2_ARB);
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    pRenderer->hShadowTextureGL = hTexture;
    glBindTexture(GL_TEXTURE_2D, hTexture);
    int iSize = tqRender_ChooseShadowMapSize(tqOgl_GetMaxTextureSize(), &TryDepthTexture, nullptr);
    if (iSize == 0) {
        glActiveTextureARB(GL_TEXTURE0_ARB);
        return 0;
    }
    if (hTexture == 0) {
        tqCore_LogError(kInitName, "!hShadowTextureGL\n");
        glActiveTextureARB(GL_TEXTURE0_ARB);
        return 0;
    }
    GLint iDepthBits = 0, iFormat = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE_ARB, &iDepthBits);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &iFormat);
    int iBytes = iSize * iSize * (iDepthBits / 8);
    char szBytes[32];
    tqCore_GroupDigits(iBytes, szBytes);
    tqCore_Log(kInitName, "Texture successfully generated\n");
    tqCore_Log(kInitName, "  Size = %d x %d\n", iSize, iSize);
    tqCore_Log(kInitName, "  Depth bits = %d\n", iDepthBits);
    tqCore_Log(kInitName, "  Format = %s\n", tqOgl_GetFormatName(iFormat));
    tqCore_Log(kInitName, "  Video memory usage = %s\n", szBytes);
    tqOgl_AddVideoMemory(iBytes);
    pRenderer->iShadowMapSize = iSize;
    pRenderer->iShadowDepthBits = iDepthBits;

    float t = 1.0f / (float)iSize, h = t * 0.5f;
    const float afTaps[8][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}, {-t, 0}, {t, 0}, {0, -t}, {0, t}};
    for (int i = 0; i < 8; i++) tqOgl_SetFragmentEnv(i, afTaps[i][0], afTaps[i][1], 0.0f, 0.0f);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    pRenderer->bShadowInitBusy = 0;
    pRenderer->bShadowsReady = 1;
    return 1;
}

void tqRender_FreeShadows() {
    if (!pRenderer || !pRenderer->hShadowTextureGL) return;
    GLuint h = pRenderer->hShadowTextureGL;
    glDeleteTextures(1, &h);
    if (pRenderer->bShadowsReady) {
        tqOgl_AddVideoMemory(-pRenderer->iShadowMapSize * pRenderer->iShadowMapSize *
                             (pRenderer->iShadowDepthBits / 8));
    }
    pRenderer->hShadowTextureGL = 0;
    pRenderer->bShadowsReady = 0;
    pRenderer->iShadowMapSize = 0;
}

int tqWorld_SetShadowMatrix(const tqCamera* pSun) {
    if (!pSun || !tqOgl_HasVertexPrograms()) return 1;
    // Clip coordinates -1..1 to texture coordinates and depth 0..1.
    const float mBias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1.0f};
    glMatrixMode(GL_MATRIX3_ARB);
    glLoadMatrixf(mBias);
    glMultMatrixf(pSun->mViewProj);
    glMatrixMode(GL_MODELVIEW);
    const float* d = pSun->vOverDir;
    const float* e = pSun->vOverEye;
    float fPlaneD = -(d[0] * e[0] + d[1] * e[1] + d[2] * e[2]);
    glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, d[0], d[1], d[2], fPlaneD);
    return 1;
}

void tqRender_GetShadowTiling(int iMapSize, int iWindowWidth, int iWindowHeight, int* piTileSize,
                             int* piTilesPerSide) {
    int iTile = iWindowHeight < 1024 ? 512 : 1024;
    if (iMapSize < iTile) iTile = iMapSize;
    // A tile is drawn through the window's own depth buffer: pixels outside a small window
    // would not be kept, so the tile shrinks (by halves, still dividing the map) to fit.
    while (iTile > 1 && (iTile > iWindowWidth || iTile > iWindowHeight)) iTile /= 2;
    if (piTileSize) *piTileSize = iTile;
    if (piTilesPerSide) *piTilesPerSide = iTile > 0 ? iMapSize / iTile : 0;
}
