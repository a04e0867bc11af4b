// Lightmap texels to and from the driver.
#include "render/light_upload.h"

#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"

// Passes a list of one, so both entry points share the checks and the saving of state.
int tqRender_ReplaceLightmapTexels(tqTexture* pTexture, int iWidth, int iHeight, const unsigned char* pTexels) {
    const tqLightmapTexels one = {pTexture, iWidth, iHeight, pTexels};
    return tqRender_ReplaceLightmapTexelsList(&one, 1);
}

// An empty list succeeds before any GL call.
int tqRender_ReplaceLightmapTexelsList(const tqLightmapTexels* pList, int n) {
    if (n <= 0) return 1;
    GLint iBound = 0, iAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &iAlign);
    // Rows are packed without padding. At the default alignment of 4, GL would step 8 bytes for
    // each row of a 6-texel lightmap and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int bOk = 1;
    for (int i = 0; i < n; i++) {
        const tqLightmapTexels* p = &pList[i];
        if (!p->pTexture || !p->pTexture->hTextureGL || !p->pTexels) {
            tqCore_LogError("tqRender_ReplaceLightmapTexels", "!pTexture\n");
            bOk = 0;
            // Leaves the loop instead of returning, so the binding and alignment are still put
            // back.
            break;
        }
        glBindTexture(GL_TEXTURE_2D, p->pTexture->hTextureGL);
        // Overwrites texels in place: level 0 must already exist and be at least this large.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p->iWidth, p->iHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE, p->pTexels);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)iBound);
    glPixelStorei(GL_UNPACK_ALIGNMENT, iAlign);
    return bOk;
}

// GL writes the whole level at the texture's own size; iWidth and iHeight do not limit it. pOut
// must therefore hold one byte for every texel of the level.
int tqRender_ReadLightmapTexels(const tqTexture* pTexture, int iWidth, int iHeight, unsigned char* pOut) {
    if (!pTexture || !pTexture->hTextureGL || !pOut) {
        tqCore_LogError("tqRender_ReadLightmapTexels", "!pTexture\n");
        return 0;
    }
    (void)iWidth;
    (void)iHeight;
    GLint iBound = 0, iAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &iAlign);
    // Keeps the rows in pOut free of padding, matching the layout the upload takes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, pTexture->hTextureGL);
    // The level's own texels: nothing drawn, nothing filtered, exactly what was put in.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pOut);
    glBindTexture(GL_TEXTURE_2D, (GLuint)iBound);
    glPixelStorei(GL_PACK_ALIGNMENT, iAlign);
    return 1;
}

namespace {
GLenum Target(int bElements) { return bElements ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB; }
}  // namespace

unsigned int tqRender_CreateWrittenBuffer(int bElements, int iBytes, void** ppStore) {
    const char* const kName = "tqRender_CreateWrittenBuffer";
    *ppStore = nullptr;
    if (iBytes < 0) return 0;
    // Made at its size with no bytes yet, the store then taken to write into.
    const unsigned int hBuffer = tqOgl_CreateVbo(kName, bElements, iBytes, nullptr);
    // Two cases leave here with a null store: a failed creation returns 0, an empty buffer its
    // valid name.
    if (!hBuffer || iBytes == 0) return hBuffer;  // an empty store has nothing to map, and nothing to write
    const GLenum iTarget = Target(bElements);
    // The binding is needed only for the map call. The mapping belongs to the buffer and survives
    // unbinding, so other buffers can be bound while the store is being written.
    glBindBufferARB(iTarget, hBuffer);
    void* pStore = glMapBufferARB(iTarget, GL_WRITE_ONLY_ARB);
    glBindBufferARB(iTarget, 0);
    if (!pStore) {
        tqCore_LogError(kName, "!buffer of %d bytes not mapped\n", iBytes);
        // Freed here because the caller gets 0 and would have no name left to delete.
        tqOgl_FreeVbo(hBuffer);
        return 0;
    }
    *ppStore = pStore;
    return hBuffer;
}

// Call it once all writing has ended: the store's address is invalid after the unmap.
int tqRender_FinishWrittenBuffer(unsigned int hBuffer, int bElements) {
    const GLenum iTarget = Target(bElements);
    glBindBufferARB(iTarget, hBuffer);
    // GL reports false when the store's contents were lost while mapped, so the result must be
    // checked.
    const GLboolean bKept = glUnmapBufferARB(iTarget);
    glBindBufferARB(iTarget, 0);
    if (!bKept) tqCore_LogError("tqRender_FinishWrittenBuffer", "!the driver lost buffer %u\n", hBuffer);
    // The buffer is not deleted on failure; its name stays with the caller to free.
    return bKept ? 1 : 0;
}
