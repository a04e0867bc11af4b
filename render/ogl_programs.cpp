// ARB vertex and fragment programs and static vertex buffer objects.
#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"

namespace {
// Turns ARB assembly text into GL program objects and raw bytes into static buffer objects,
// handing the caller plain GL names to keep. Both program creators pass their target and extension
// flag to one shared routine, which has the driver parse the text and logs the position and
// message if it is rejected. The buffer functions bind, act and then bind 0 again, so whatever
// buffer was bound to that target before is not restored.
int CreateProgram(GLenum iTarget, int bSupported, const char* pstrName, const char* pstrText,
                  int iLength, unsigned int* phProgram) {
    if (!bSupported) {
        tqCore_LogError(pstrName, "!ARB programs not supported\n");
        return 0;
    }
    if (!pstrText || iLength <= 0 || !phProgram) {
        tqCore_LogError(pstrName, "!program text\n");
        return 0;
    }
    // Earlier errors belong to someone else and must not be taken for this program's.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint hProgram = 0;
    glGenProgramsARB(1, &hProgram);
    *phProgram = hProgram;
    glBindProgramARB(iTarget, hProgram);
    // The length is passed explicitly, so the text needs no terminating zero.
    glProgramStringARB(iTarget, GL_PROGRAM_FORMAT_ASCII_ARB, iLength, pstrText);
    // This is the error GL raises for program text it cannot accept; the position is an offset
    // into that text.
    if (glGetError() == GL_INVALID_OPERATION) {
        GLint iPosition = -1;
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &iPosition);
        const GLubyte* pstrError = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        tqCore_LogError(pstrName, "Error at position %d:\n%s\n", iPosition,
                        pstrError ? (const char*)pstrError : "");
        return 0;
    }
    glBindProgramARB(iTarget, 0);
    return 1;
}

// Creation and update both choose the target here, so a buffer should get the same bElements each
// time.
GLenum BufferTarget(int bElements) {
    return bElements ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB;
}
}  // namespace

int tqOgl_CreateVertexProgram(const char* pstrText, int iLength, unsigned int* phProgram) {
    return CreateProgram(GL_VERTEX_PROGRAM_ARB, GLAD_GL_ARB_vertex_program, "tqOgl_CreateVertexProgram",
                         pstrText, iLength, phProgram);
}

int tqOgl_CreateFragmentProgram(const char* pstrText, int iLength, unsigned int* phProgram) {
    return CreateProgram(GL_FRAGMENT_PROGRAM_ARB, GLAD_GL_ARB_fragment_program, "tqOgl_CreateFragmentProgram",
                         pstrText, iLength, phProgram);
}

// Environment parameters are shared by all programs of the target, so a value stays in force when
// another fragment program is bound.
void tqOgl_SetFragmentEnv(int iIndex, float x, float y, float z, float w) {
    if (!GLAD_GL_ARB_fragment_program) return;
    glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, (GLuint)iIndex, x, y, z, w);
}

// Returns the buffer's name, to be released with tqOgl_FreeVbo, or 0 on failure. Null pData
// reserves storage without filling it.
unsigned int tqOgl_CreateVbo(const char* pstrLabel, int bElements, int iNumBytes, const void* pData) {
    const char* kName = "tqOgl_CreateVbo";
    if (!GLAD_GL_ARB_vertex_buffer_object) {
        tqCore_LogError(kName, "!Vbo not supported\n");
        return 0;
    }
    GLenum iTarget = BufferTarget(bElements);
    GLuint hBuffer = 0;
    glGenBuffersARB(1, &hBuffer);
    glBindBufferARB(iTarget, hBuffer);
    glBufferDataARB(iTarget, iNumBytes, pData, GL_STATIC_DRAW_ARB);
    GLint iBufferSize = 0;
    // Running out of memory raises only a GL error, so the size is read back to find out whether
    // the storage exists.
    glGetBufferParameterivARB(iTarget, GL_BUFFER_SIZE_ARB, &iBufferSize);
    // With a buffer left bound, later array pointers would be read as offsets into it.
    glBindBufferARB(iTarget, 0);
    if (iBufferSize != iNumBytes) {
        tqCore_LogError(kName, "bufferSize(%d)!=iNumBytes(%d)\n", iBufferSize, iNumBytes);
        // The buffer is useless to the caller, who only sees 0; keep no name behind.
        glDeleteBuffersARB(1, &hBuffer);
        return 0;
    }
    return hBuffer;
}

int tqOgl_UpdateVbo(unsigned int hBuffer, int bElements, int iOffset, int iNumBytes, const void* pData) {
    GLenum iTarget = BufferTarget(bElements);
    glBindBufferARB(iTarget, hBuffer);
    // A non-zero offset rewrites part of a vertex buffer and must stay inside its storage. Offset
    // 0 replaces the storage: 100 bytes sent to a 400-byte buffer leave it 100 bytes long.
    if (!bElements && iOffset != 0) glBufferSubDataARB(iTarget, iOffset, iNumBytes, pData);
    else glBufferDataARB(iTarget, iNumBytes, pData, GL_STATIC_DRAW_ARB);
    glBindBufferARB(iTarget, 0);
    return 1;
}

int tqOgl_FreeVbo(unsigned int hBuffer) {
    // Accepts the 0 of a failed creation, and so avoids an entry point that may not be loaded.
    if (hBuffer == 0) return 1;
    GLuint h = hBuffer;
    glDeleteBuffersARB(1, &h);
    return 1;
}
