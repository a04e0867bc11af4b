// Sky box: loading its six faces from the archive or the data folder, drawing them around the
// eye, and release.
#include "render/skybox.h"

#include <cstdio>

#include "core/log.h"
#include "core/mem.h"
#include "render/gl.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "core/core.h"

// Holds the sky box's face textures in one heap record and draws them as the inside of a cube
// centred on the eye. tqSkybox_Init has to come before tqSkybox_Load, which drops the old faces,
// reads new ones and fills the gaps with the default texture. iNumSkyFaces is set last and
// tqSkybox_Draw tests it, so a failed load draws nothing. After tqSkybox_Shutdown the pointer is
// null and tqSkybox_Init can run again.
tqSkyboxRecord* pSkybox = nullptr;

namespace {
// The order is tied to the turns in tqSkybox_Draw: an entry's index decides which side of the cube
// its image lands on.
const char* const kFaceNames[TQ_SKY_FACES] = {"ZN", "XP", "ZP", "XN", "YP", "YN"};

// Opens face pstrFace as ".bmp", else ".tga"; pstrName receives the name of the image opened
// (or the last one tried). Returns the stream or null after logging the miss.
FILE* OpenFace(const char* pstrFace, int bFromArchive, char* pstrName, size_t iNameSize) {
    const char* const kName = "tqSkybox_Load";
    const char* const kExtensions[2] = {".bmp", ".tga"};
    for (const char* pstrExtension : kExtensions) {
        // The extension stays in the returned name because tqOgl_LoadTexture picks the image
        // format by it.
        snprintf(pstrName, iNameSize, "%s%s", pstrFace, pstrExtension);
        FILE* pStream = nullptr;
        if (bFromArchive) {
            pStream = tqCore_GetResource(pstrName, nullptr);
        } else {
            char szPath[1024];
            snprintf(szPath, sizeof(szPath), "%sData/Textures/Skybox/%s", tqCore_GetDataDir(), pstrName);
            tqCore_Log(kName, "Trying to load '%s'\n", szPath);
            pStream = fopen(szPath, "rb");
        }
        if (pStream) return pStream;
    }
    tqCore_Log(kName, "Failed to load '%s'\n", pstrName);
    return nullptr;
}

// Needs an existing record. Several slots may hold the same shared default texture, which belongs
// to the GL layer and is therefore only forgotten here, not freed.
void FreeFaces() {
    tqTexture* pDefault = tqOgl_GetDefaultTexture();
    for (tqTexture*& pFace : pSkybox->apSkyFaces) {
        if (pFace && pFace != pDefault) tqOgl_FreeTexture(pFace);
        pFace = nullptr;
    }
    pSkybox->iNumSkyFaces = 0;
}
}  // namespace

int tqSkybox_Init() {
    const char* const kName = "tqSkybox_Init";
    if (pSkybox) {
        tqCore_LogError(kName, "Skybox already initialized\n");
        return 0;
    }
    pSkybox = (tqSkyboxRecord*)tqMem_Alloc(sizeof(tqSkyboxRecord), "pSkybox");
    if (!pSkybox) {
        tqCore_LogError(kName, "!malloc : pSkybox\n");
        return 0;
    }
    return 1;
}

int tqSkybox_Load(int bFromArchive) {
    const char* const kName = "tqSkybox_Load";
    if (!pSkybox) {
        tqCore_Log(kName, "Skybox is not initialized\n");
        return 0;
    }
    // Comes before any file is opened, so a failed reload leaves no sky rather than the previous
    // one.
    FreeFaces();
    int nLoaded = 0;
    for (int i = 0; i < TQ_SKY_FACES; i++) {
        char szName[64];
        FILE* pStream = OpenFace(kFaceNames[i], bFromArchive, szName, sizeof(szName));
        if (!pStream) continue;
        // Clamping to the edge keeps linear filtering from blending in the opposite border, which
        // would show as seams between faces.
        pSkybox->apSkyFaces[i] = tqOgl_LoadTexture(szName, pStream, GL_RGB, 1, 0, TQ_WRAP_CLAMP_TO_EDGE);
        if (pSkybox->apSkyFaces[i]) nLoaded++;
        // The texture loader leaves the stream open, so it is closed here whether or not the image
        // was usable.
        fclose(pStream);
    }
    if (nLoaded == 0) {
        tqCore_LogError(kName, "None of the skybox images could be loaded\n");
        return 0;
    }
    int nFaces = 0;
    for (tqTexture*& pFace : pSkybox->apSkyFaces) {
        // With four images loaded, the two null slots get the default texture, so drawing can use
        // every slot without a null test.
        if (!pFace) pFace = tqOgl_GetDefaultTexture();
        if (!pFace) {
            tqCore_LogError(kName, "Failed to assign skybox-side the default texture\n");
            return 0;
        }
        nFaces++;
    }
    if (nFaces != TQ_SKY_FACES) {
        tqCore_LogError(kName, "Number of defined skybox sides not 6\n");
        return 0;
    }
    pSkybox->iNumSkyFaces = TQ_SKY_FACES;
    return 1;
}

void tqSkybox_Draw(const float* pfEye, float fAngle) {
    if (!pSkybox || pSkybox->iNumSkyFaces != TQ_SKY_FACES) return;
    // Every fragment gets depth 1.0, so the cube's 100-unit half size does not put it in front of
    // the scene.
    glDepthRange(1.0, 1.0);
    glPushMatrix();
    // Moving the cube with the eye keeps the sky from shifting as the camera travels.
    glTranslatef(pfEye[0], pfEye[1], pfEye[2]);
    glRotatef(fAngle, 0.0f, 1.0f, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    for (int i = 0; i < TQ_SKY_FACES; i++) {
        glBindTexture(GL_TEXTURE_2D, pSkybox->apSkyFaces[i]->hTextureGL);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        // The same quad at z = -100 serves for each face; the matrix turns at the end of the loop
        // body move it round.
        glVertex3f(-100.0f, -100.0f, -100.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(100.0f, -100.0f, -100.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(100.0f, 100.0f, -100.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(-100.0f, 100.0f, -100.0f);
        glEnd();
        // Turns accumulate: faces land on -Z, -X, +Z, +X, +Y, -Y.
        if (i <= 2) {
            glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
        } else if (i == 3) {
            // Three quarter turns have built up to 270 degrees. Taking one back leaves 180, and
            // the tilt about X then lifts the quad to +Y.
            glRotatef(-90.0f, 0.0f, 1.0f, 0.0f);
            glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
        } else if (i == 4) {
            glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
        }
    }
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glDepthRange(0.0, 1.0);
}

int tqSkybox_Shutdown() {
    if (!pSkybox) return 1;
    FreeFaces();
    tqMem_Free(pSkybox);
    pSkybox = nullptr;
    return 1;
}
