// World programs: the ARB vertex and fragment program texts of the world renderer, generated
// from feature flags, their compilation once per world start, and binding on change.
//
// Entry points: the text builders (no GL needed), tqWorld_InitShaders / tqWorld_FreeShaders,
// and the two binders the renderer calls per render array.
// Limits: every text fits TQ_PROGRAM_TEXT_SIZE bytes; the handles live in the renderer record
// (render/world_render.h).
#pragma once

enum {
    TQ_NUM_WORLD_VERTEX_PROGRAMS = 32,
    TQ_NUM_WORLD_FRAGMENT_PROGRAMS = 2048,
    TQ_PROGRAM_TEXT_SIZE = 4096,
};

// Vertex flag set: the index of a world vertex program.
enum {
    TQ_VP_BASE_TEXTURE = 1,   // pass the material coordinates
    TQ_VP_VERTEX_COLOR = 2,   // per-vertex light
    TQ_VP_LIGHTMAP = 4,       // pass the lightmap coordinates
    TQ_VP_SUN = 8,            // shadow coordinates and sun facing
    TQ_VP_INSTANCE = 16,      // positions and normals through the instance matrix first
};

// Fragment flag set: the index of a world fragment program (bit 10 changes nothing).
enum {
    TQ_FP_BASE_TEXTURE = 1,
    TQ_FP_VERTEX_COLOR = 2,
    TQ_FP_LIGHTMAP = 4,
    TQ_FP_SUN = 8,
    TQ_FP_EIGHT_TAPS = 16,
    TQ_FP_ADDITIVE_SUN = 32,
    TQ_FP_UNTINTED_SUN = 64,
    TQ_FP_WRITE_ALPHA = 128,
    TQ_FP_LIGHT_ONLY = 256,
    TQ_FP_NO_POINT_LIGHT = 512,
};

// The three programs beside the world's.
enum { TQ_PROGRAM_WRITE_DEPTH = 0, TQ_PROGRAM_SAMPLER_VERTEX = 1, TQ_PROGRAM_SAMPLER_FRAGMENT = 2 };

// Writes the text of world vertex program iFlags (0..31) or fragment program iFlags (0..2047)
// into pstrOut (iSize bytes), NUL-terminated. Returns the text's length; 0 for flags out of
// range or a buffer too small (nothing usable written).
int tqWorld_BuildVertexProgramText(int iFlags, char* pstrOut, int iSize);
int tqWorld_BuildFragmentProgramText(int iFlags, char* pstrOut, int iSize);
// The same for TQ_PROGRAM_WRITE_DEPTH, TQ_PROGRAM_SAMPLER_VERTEX or TQ_PROGRAM_SAMPLER_FRAGMENT.
int tqWorld_BuildSpecialProgramText(int iWhich, char* pstrOut, int iSize);

// Text builders used by tqWorld_InitShaders in place of the ones above (tests feed texts the
// driver refuses through them); null restores the built-in builder.
typedef int (*tqProgramTextFn)(int iFlags, char* pstrOut, int iSize);
void tqWorld_SetProgramTextSource(tqProgramTextFn pfnVertex, tqProgramTextFn pfnFragment);

// Compiles the 32 vertex and 2048 fragment programs into their slots, then the depth-pass
// and the two sampler programs, replacing programs of an earlier call. Needs the renderer
// record and both ARB program extensions. Stops at the first program the driver refuses
// (the programs made before it stay). Returns 1; on 0 it has logged the refused program.
int tqWorld_InitShaders();
// Deletes every program made by tqWorld_InitShaders; tolerates none. Called at shutdown.
void tqWorld_FreeShaders();

// Bind the world program whose index the flags spell, unless it is the bound one
// (iCurrentVertexProgram / iCurrentFragmentProgram). Flags are 0 or 1.
void tqWorld_BindVertexProgram(int bBaseTexture, int bVertexColor, int bLightmap, int bSun, int bInstance);
void tqWorld_BindFragmentProgram(int bBaseTexture, int bVertexColor, int bLightmap, int bSun, int bEightTaps,
                                 int bAdditiveSun, int bUntintedSun, int bWriteAlpha, int bLightOnly,
                                 int bNoPointLight);
