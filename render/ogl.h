// OpenGL layer (module Ogl): state defaults, the driver's limits and extensions, ARB programs,
// vertex buffers, the normalisation cube map and two cube display lists, small drawing aids,
// text, the 2D projection and the frame read-back. Textures and frame buffers are render/texture.h.
//
// One record, "pOgl", from tqOgl_Init (right after the window's context exists) to
// tqOgl_Shutdown. Everything runs on the main thread with that context current. 2D aids and
// text draw in window pixels, y upwards, inside the projection of tqOgl_Begin2D.
// Limits: texts up to 511 characters; one text line is a 512 x 16 pixel texture.
#pragma once

struct tqTexture;
struct tqFont;
struct tqTextLine;

struct tqOglRecord {
    int iScreenWidth, iScreenHeight;
    int iMaxTextureSize;
    int iMax3dTextureSize;
    int iMaxTextureUnits;
    int iVideoMemoryInstalled;
    int iVideoMemoryUsed;          // bytes of all live textures and the shadow map
    char szVideoMemoryUsed[128];   // iVideoMemoryUsed, digits grouped in threes
    char szFormatName[256];        // result buffer of tqOgl_GetFormatName
    int iSwapInterval;
    tqTexture* pDefaultTexture;
    tqTexture* pWhiteTexture;
    unsigned int hNormalizationCubeMap;
    unsigned int hCubeList;
    unsigned int hCubeWireList;
    int iFontBitmapWidth;          // 512
    int iFontBitmapHeight;         // 16
    int iMaxTextWidth;             // fonts 0 and 1 are shortened above this width
    unsigned int hFontTexture;
    int iFontOffsetY;
    tqFont* apFonts[3];
    unsigned char* pFontBits;      // the text bitmap: 32-bit pixels, rows bottom-up
    tqTextLine* pTextLines;        // lines drawn lately, kept as rows of one texture (ogl_text.cpp)
    unsigned int hTextLinesTexture;
    unsigned int uiTextUse;        // counts draws, to find the line used longest ago
};

extern tqOglRecord* pOgl;

// Creates the record for a drawing size of iWidth x iHeight, sets the state defaults, loads
// and reports the extensions, makes the default and white textures, the cube display lists
// and the normalisation cube map. Needs the window's context current. Returns 1; on 0 it has
// logged the failed step.
int tqOgl_Init(int iWidth, int iHeight, int iVideoMemoryInstalled);
// Blackens front and back buffer, frees the fonts, the shared textures and the record.
// Returns 1; 0 when there is no record.
int tqOgl_Shutdown();
// Hands the frame's commands to the driver before it is presented. A window's swap does so
// on its own, but an off-screen surface's swap does nothing, and a threaded software driver
// then queues frame after frame of commands, gigabytes of them, before it draws any.
void tqOgl_EndFrame();

// Capability questions, from the loader's presence flags.
int tqOgl_HasFbo();               // EXT_framebuffer_object
int tqOgl_HasNpot();              // ARB_texture_non_power_of_two
int tqOgl_HasFragmentPrograms();  // ARB_fragment_program
int tqOgl_HasVertexPrograms();    // ARB_vertex_program
int tqOgl_HasShadow();            // ARB_shadow
int tqOgl_HasVbo();               // ARB_vertex_buffer_object
int tqOgl_HasS3tc();              // EXT_texture_compression_s3tc
int tqOgl_GetMaxTextureSize();
unsigned int tqOgl_GetNormalizationCubeMap();
// Asks the window system for a swap interval and stores it. Returns 1 (a window system
// without swap control leaves the default and logs it).
int tqOgl_SetSwapInterval(int iInterval);
void tqOgl_SetMaxTextWidth(int iPixels);

// Loads an ARB program text of iLength bytes (need not be NUL-terminated) into a new program
// name written to *phProgram. Returns 1 with program 0 bound; on 0 the driver's error position
// and text are logged and the failed program stays bound.
int tqOgl_CreateVertexProgram(const char* pstrText, int iLength, unsigned int* phProgram);
int tqOgl_CreateFragmentProgram(const char* pstrText, int iLength, unsigned int* phProgram);

// Sets fragment-program environment parameter iIndex (the programs read settings there);
// ignored without ARB_fragment_program.
void tqOgl_SetFragmentEnv(int iIndex, float x, float y, float z, float w);

// A static buffer of iNumBytes from pData (bElements: index buffer, else vertex buffer).
// pstrLabel names it for the caller's messages. Returns the buffer name, 0 after logging why.
unsigned int tqOgl_CreateVbo(const char* pstrLabel, int bElements, int iNumBytes, const void* pData);
// Replaces bytes of a buffer: index buffers and offset 0 are re-specified whole. Returns 1.
int tqOgl_UpdateVbo(unsigned int hBuffer, int bElements, int iOffset, int iNumBytes, const void* pData);
// Deletes a buffer; 0 is ignored. Returns 1.
int tqOgl_FreeVbo(unsigned int hBuffer);

// The 2D pass's matrices: projection = window pixels 0..iWidth x 0..iHeight, y upwards, near 1,
// far -1; model-view = identity, and the model-view stack selected. Every window-pixel drawing
// (aids, text, panels, the frame's overlays) runs inside it.
void tqOgl_Begin2D(int iWidth, int iHeight);

// Drawing aids; each leaves the matrix stacks as it found them unless said otherwise.
// Cube with corners at +-1, moved to pfPosition and scaled by pfScale when given.
void tqOgl_DrawCube(const float* pfPosition, const float* pfScale, int bWire);
// Edges of a box (half sizes pfHalf, 1 when null, each enlarged by 0.006) turned by fAngle
// degrees about +Y, in the current colour.
void tqOgl_DrawBoxOutline(const float* pfPosition, const float* pfHalf, float fAngle);
void tqOgl_DrawAxes();
void tqOgl_DrawCrosshair();
// Rectangle from (x, y) of w x h: outline or filled, texture coordinates 0..1.
void tqOgl_DrawQuad(float x, float y, float w, float h, int bOutline);
// The rectangle with the texture (w or h 0: the texture's own size), blended when bBlend.
void tqOgl_DrawTexturedQuad(float x, float y, float w, float h, const tqTexture* pTexture, int bBlend);
// Vertical gradient at the far plane, white at the bottom to black at the top. Leaves the 2D
// pass's matrices of tqOgl_Begin2D loaded.
void tqOgl_DrawBackground(int iWidth, int iHeight);
// Multiplies the current matrix by a viewing matrix at pfEye looking along pfDirection.
void tqOgl_LookAlong(const float* pfEye, const float* pfDirection, const float* pfUp);

// Text. tqOgl_InitFont makes fonts 0 and 1 (pstrFace at iHeight pixels, one-bit coverage) and
// font 2 ("Arial", or the face standing in for it, at 24 pixels, anti-aliased) in the character
// set iCharset, and the text texture; iOffsetY is added to every text position. Replaces fonts
// made before. Returns 1; on 0 it has logged.
int tqOgl_InitFont(int iCharset, const char* pstrFace, int iHeight, int iOffsetY);
// Binds the text texture with alpha blending; texts are drawn between Begin and End.
void tqOgl_BeginText();
// Draws one line at (x, y) in the current colour; fonts 0..2, any other number draws nothing.
// A text wider than the limit (512 for font 2, the text width limit otherwise) is shortened to
// the first path tail that fits, or cut at the limit when none does.
void tqOgl_DrawText(int iFont, float x, float y, const char* pstrText);
void tqOgl_EndText();
// Width in pixels of the whole text in that font; 0 for other font numbers.
int tqOgl_GetTextWidth(int iFont, const char* pstrText);

// Name of a GL enumerant as the GL headers spell it, else "0x%x"; valid until the next call.
const char* tqOgl_GetFormatName(int iFormat);
// Reads the frame back (current read buffer) and writes a 24-bit BMP to pstrPath, or to
// pstrSecondPath (may be null) when that fails. Returns 1; on 0 it has logged why.
int tqOgl_Screenshot(const char* pstrPath, const char* pstrSecondPath);
