// World programs: the ARB vertex and fragment program texts of the world renderer, generated
// from feature flags, their compilation once per world start, and binding on change.
//
// Entry points: the text builders (no GL needed), tqWorld_InitShaders / tqRender_FreeShaders,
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
int tqRender_BuildVertexProgramText(int iFlags, char* pstrOut, int iSize);
int tqRender_BuildFragmentProgramText(int iFlags, char* pstrOut, int iSize);
// The same for TQ_PROGRAM_WRITE_DEPTH, TQ_PROGRAM_SAMPLER_VERTEX or TQ_PROGRAM_SAMPLER_FRAGMENT.
int tqRender_BuildSpecialProgramText(int iWhich, char* pstrOut, int iSize);

// Text builders used by tqWorld_InitShaders in place of the ones above (tests feed texts the
// driver refuses through them); null restores the built-in builder.
typedef int (*tqProgramTextFn)(int iFlags, char* pstrOut, int iSize);
void tqRender_SetProgramTextSource(tqProgramTextFn pfnVertex, tqProgramTextFn pfnFragment);

// Compiles the 32 vertex and 2048 fragment programs into their slots, then the depth-pass
// and the two sampler programs, replacing programs of an earlier call. Needs the renderer
// record and both ARB program extensions. Stops at the first program the driver refuses
// (the programs made before it stay). Returns 1; on 0 it has logged the refused program.
int tqWorld_InitShaders();
// What a start compiles. The viewer checks every world program before its world starts; a
// headless light computation draws only sample views and identifier images, so it makes the
// depth-pass and sampler programs alone and leaves each world program to its first binding
// (a refusal is logged there and that program draws as program 0).
enum { TQ_PROGRAMS_ALL = 0, TQ_PROGRAMS_LIGHT = 1 };
// tqWorld_InitShaders for the set iSet (an unknown set is all of them).
int tqWorld_InitShaderSet(int iSet);
// Deletes every program made by tqWorld_InitShaders; tolerates none. Called at shutdown.
void tqRender_FreeShaders();

// The world programs one draw needs. The vertex program's index is spelled by the first five
// flags (TQ_VP_* order), the fragment program's by all but bInstance (TQ_FP_* order); every
// flag is 0 or 1, and a caller fills one key for both binders.
struct tqProgramKey {
    int bBaseTexture;   // in: material texture coordinates on unit 1
    int bVertexColor;   // in: per-vertex light
    int bLightmap;      // in: lightmap coordinates on unit 0
    int bSun;           // in: shadow coordinates and sun facing
    int bInstance;      // in (vertex only): positions and normals through the instance matrix
    int bEightTaps;     // in (fragment only): eight shadow taps instead of one
    int bAdditiveSun;   // in (fragment only): the sun adds light rather than shadows darkening
    int bUntintedSun;   // in (fragment only): the additive sun's light is not multiplied by the material
    int bWriteAlpha;    // in (fragment only): alpha from the texture or the material (transparent pass)
    int bLightOnly;     // in (fragment only): the headlight's shading without the material (metal)
    int bNoPointLight;  // in (fragment only): white, without the headlight (hidden line)
};

// Bind the world program of the key, unless it is the bound one (iCurrentVertexProgram /
// iCurrentFragmentProgram), making it first when the start left it for later. Need
// tqWorld_InitShaders or tqWorld_InitShaderSet.
void tqWorld_BindVertexProgram(const tqProgramKey* pKey);
void tqWorld_BindFragmentProgram(const tqProgramKey* pKey);
