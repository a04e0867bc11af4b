// Renderer record lifecycle: creation with the flare textures and the exposure table that the
// world start requires, and release at shutdown.
#include "render/world_render.h"

#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "core/mem.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/shadows.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "core/core.h"

// Owns the one renderer record, from its allocation to its release. tqRender_InitRenderer
// allocates it, sets the starting values and then loads two flare textures and the exposure table
// as archive resources. When a load fails it goes back through tqRender_ShutdownRenderer, which
// leaves pRenderer null again. tqWorld_InitExposureTexture writes into the record without testing
// pRenderer, so the record must exist before that call.
tqRendererRecord* pRenderer = nullptr;

namespace {
const char* const kInitName = "tqWorld_Init";

// The stream is closed whether or not the loader succeeds. Each failure is logged before null is
// returned, so the caller only tests the pointer; pstrField serves the log text alone.
tqTexture* LoadFlare(const char* pstrResource, int iFormat, const char* pstrField) {
    FILE* pStream = tqCore_GetResource(pstrResource, nullptr);
    if (!pStream) {
        tqCore_LogError(kInitName, "!tqCore_GetResource : %s\n", pstrResource);
        return nullptr;
    }
    tqTexture* t = tqOgl_LoadTexture(pstrResource, pStream, iFormat, 0, 0, TQ_WRAP_CLAMP);
    fclose(pStream);
    if (!t) tqCore_LogError(kInitName, "!tqOgl_LoadTexture : %s\n", pstrField);
    return t;
}

// Takes the field's address so that the pointer is cleared along with the texture and a second
// call does nothing.
void FreeTexture(tqTexture** ppTexture) {
    if (*ppTexture) tqOgl_FreeTexture(*ppTexture);
    *ppTexture = nullptr;
}
}  // namespace

int tqWorld_InitExposureTexture() {
    uint32_t uiSize = 0;
    FILE* pStream = tqCore_GetResource("Exposure8.raw", &uiSize);
    if (!pStream) {
        tqCore_LogError(kInitName, "!tqCore_GetResource : Exposure8.raw\n");
        return 0;
    }
    // pTable stays null for two reasons, a short resource or no memory, and the next test tells
    // them apart. A resource of 200 bytes asks for no buffer, passes that test and ends as a read
    // failure through bRead.
    unsigned char* pTable = uiSize >= 256 ? (unsigned char*)tqMem_GetTempBuffer((int)uiSize, 0) : nullptr;
    if (uiSize >= 256 && !pTable) {
        fclose(pStream);
        tqCore_LogError(kInitName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    // A table shorter than its 256 entries would leave the tone curve partly undefined.
    int bRead = pTable && fread(pTable, 1, 256, pStream) == 256;
    fclose(pStream);
    if (!bRead) {
        tqCore_LogError(kInitName, "!fread : Exposure8.raw\n");
        return 0;
    }
    tqTexture* t = (tqTexture*)tqMem_Alloc(sizeof(tqTexture), "pExposureTexture");
    if (!t) {
        tqCore_LogError(kInitName, "!malloc : pExposureTexture\n");
        return 0;
    }
    GLuint hTexture = 0;
    glGenTextures(1, &hTexture);
    t->hTextureGL = hTexture;
    glBindTexture(GL_TEXTURE_1D, hTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 256, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pTable);
    // Unpack alignment is context state that later uploads share, so it returns to 4, the GL
    // default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glBindTexture(GL_TEXTURE_1D, 0);
    // The previous table is freed only once its replacement is complete, so a failure above leaves
    // the old one in use.
    if (pRenderer->pExposureTexture) tqOgl_FreeTexture(pRenderer->pExposureTexture);
    pRenderer->pExposureTexture = t;
    return 1;
}

void tqRender_ResetRendererState() {
    if (!pRenderer) return;
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
    pRenderer->iSunSeenFrame = -100;
    pRenderer->iSunPixelCount = 0;
    pRenderer->iSunPixelsCounting = 0;
    pRenderer->iVisQuarter = 0;
    pRenderer->iCurrentSurface = -1;
    pRenderer->iCurrentSmoothMesh = -1;
}

int tqRender_InitRenderer() {
    if (pRenderer) {
        tqCore_LogError(kInitName, "Renderer already initialized\n");
        return 0;
    }
    pRenderer = (tqRendererRecord*)tqMem_Alloc(sizeof(tqRendererRecord), "pRenderer");
    if (!pRenderer) {
        tqCore_LogError(kInitName, "!malloc : pRenderer\n");
        return 0;
    }
    pRenderer->iNumWorldVertexPrograms = TQ_NUM_WORLD_VERTEX_PROGRAMS;
    pRenderer->iNumWorldFragmentPrograms = TQ_NUM_WORLD_FRAGMENT_PROGRAMS;
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
    pRenderer->fShadowFilterRangeSq = 256.0f;
    pRenderer->iSunSeenFrame = -100;
    pRenderer->iCurrentSurface = -1;
    pRenderer->iCurrentSmoothMesh = -1;
    tqCore_CopyText(pRenderer->szSurfaceInfo, sizeof(pRenderer->szSurfaceInfo), "No surface selected\n");
    // The chain stops at the first failure. Each texture is stored in the record before the next
    // load starts, so the shutdown below can find and free what was already loaded.
    int bDone = (pRenderer->pFlareTex = LoadFlare("Flare.tga", GL_RGBA, "pFlareTex")) != nullptr &&
                (pRenderer->pFlareTex2 = LoadFlare("Flare2.tga", GL_RGB, "pFlareTex2")) != nullptr &&
                tqWorld_InitExposureTexture();
    if (!bDone) {
        tqRender_ShutdownRenderer();
        return 0;
    }
    return 1;
}

int tqRender_ShutdownRenderer() {
    // Having no record counts as success, so a repeated shutdown is harmless.
    if (!pRenderer) return 1;
    tqRender_FreeShaders();
    tqRender_FreeShadows();
    // The textures go before the record because their pointers live in it.
    FreeTexture(&pRenderer->pFlareTex);
    FreeTexture(&pRenderer->pFlareTex2);
    FreeTexture(&pRenderer->pExposureTexture);
    tqOgl_FreeFbo(pRenderer->pVisFbo);
    tqRender_ResetRendererState();
    tqMem_Free(pRenderer);
    pRenderer = nullptr;
    return 1;
}
