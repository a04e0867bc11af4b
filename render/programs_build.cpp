// Compiling the world programs into the renderer record, and binding them on change.
#include <cstring>

#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/world_render.h"

namespace {
const char* const kName = "tqWorld_InitShaders";

tqProgramTextFn s_pfnVertexText = &tqRender_BuildVertexProgramText;
tqProgramTextFn s_pfnFragmentText = &tqRender_BuildFragmentProgramText;
// Programs the driver refused when first bound, so that the refusal is logged once.
unsigned char s_abVertexRefused[TQ_NUM_WORLD_VERTEX_PROGRAMS];
unsigned char s_abFragmentRefused[TQ_NUM_WORLD_FRAGMENT_PROGRAMS];

void DeletePrograms(unsigned int* phPrograms, int nPrograms) {
    for (int i = 0; i < nPrograms; i++) {
        if (phPrograms[i]) {
            GLuint h = phPrograms[i];
            glDeleteProgramsARB(1, &h);
            phPrograms[i] = 0;
        }
    }
}

// Builds one text and compiles it into *phProgram. On a refusal the driver's lines are
// logged by the GL layer and the caller adds its own.
int Compile(int bFragment, int iLength, const char* pstrText, unsigned int* phProgram) {
    if (iLength <= 0) return 0;
    return bFragment ? tqOgl_CreateFragmentProgram(pstrText, iLength, phProgram)
                     : tqOgl_CreateVertexProgram(pstrText, iLength, phProgram);
}

// A program the start left for later is compiled when first bound. The viewer's start had it
// compile; a driver that refuses it now draws without it, and the refusal is logged once.
void CompileOnFirstBind(int bFragment, int i, unsigned int* phProgram, unsigned char* pbRefused) {
    if (*phProgram || *pbRefused) return;
    char szText[TQ_PROGRAM_TEXT_SIZE];
    int n = (bFragment ? s_pfnFragmentText : s_pfnVertexText)(i, szText, sizeof(szText));
    if (!Compile(bFragment, n, szText, phProgram)) {
        tqCore_LogError(kName, bFragment ? "!tqOgl_CreateFragmentProgram : %d\n" : "!tqOgl_CreateVertexProgram : %d\n", i);
        DeletePrograms(phProgram, 1);
        *pbRefused = 1;
    }
}
}  // namespace

void tqRender_SetProgramTextSource(tqProgramTextFn pfnVertex, tqProgramTextFn pfnFragment) {
    s_pfnVertexText = pfnVertex ? pfnVertex : &tqRender_BuildVertexProgramText;
    s_pfnFragmentText = pfnFragment ? pfnFragment : &tqRender_BuildFragmentProgramText;
}

void tqRender_FreeShaders() {
    if (!pRenderer || !tqOgl_HasVertexPrograms() || !tqOgl_HasFragmentPrograms()) return;
    DeletePrograms(pRenderer->ahWorldVertexPrograms, TQ_NUM_WORLD_VERTEX_PROGRAMS);
    DeletePrograms(pRenderer->ahWorldFragmentPrograms, TQ_NUM_WORLD_FRAGMENT_PROGRAMS);
    DeletePrograms(&pRenderer->hVpWriteDepth, 1);
    DeletePrograms(&pRenderer->hVpSampler, 1);
    DeletePrograms(&pRenderer->hFpSampler, 1);
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
}

int tqWorld_InitShaders() { return tqWorld_InitShaderSet(TQ_PROGRAMS_ALL); }

int tqWorld_InitShaderSet(int iSet) {
    if (!pRenderer) {
        tqCore_LogError(kName, "!pRenderer\n");
        return 0;
    }
    tqRender_FreeShaders();
    memset(s_abVertexRefused, 0, sizeof(s_abVertexRefused));
    memset(s_abFragmentRefused, 0, sizeof(s_abFragmentRefused));
    char szText[TQ_PROGRAM_TEXT_SIZE];
    const int bWorld = iSet != TQ_PROGRAMS_LIGHT;
    if (!bWorld) tqCore_Log(kName, "World programs are made when first bound\n");
    for (int f = 0; bWorld && f < TQ_NUM_WORLD_VERTEX_PROGRAMS; f++) {
        int n = s_pfnVertexText(f, szText, sizeof(szText));
        if (!Compile(0, n, szText, &pRenderer->ahWorldVertexPrograms[f])) {
            tqCore_LogError(kName, "!tqOgl_CreateVertexProgram\n");
            return 0;
        }
    }
    // Every fragment program must compile before the world starts, but a model draws with a
    // handful of them: the driver keeps a compiled program's code (a quarter of a megabyte in
    // the software driver, half a gigabyte for all of them), so each is let go once it has
    // compiled and made again when it is first bound.
    for (int f = 0; bWorld && f < TQ_NUM_WORLD_FRAGMENT_PROGRAMS; f++) {
        int n = s_pfnFragmentText(f, szText, sizeof(szText));
        unsigned int hProgram = 0;
        if (!Compile(1, n, szText, &hProgram)) {
            DeletePrograms(&hProgram, 1);
            tqCore_LogError(kName, "!tqOgl_CreateFragmentProgram\n");
            return 0;
        }
        DeletePrograms(&hProgram, 1);
    }
    struct Special {
        int iWhich;
        int bFragment;
        unsigned int* phProgram;
        const char* pstrError;
    } const aSpecial[] = {
        {TQ_PROGRAM_WRITE_DEPTH, 0, &pRenderer->hVpWriteDepth, "!tqOgl_CreateVertexProgram : hVpWriteDepth\n"},
        {TQ_PROGRAM_SAMPLER_VERTEX, 0, &pRenderer->hVpSampler, "!tqOgl_CreateVertexProgram : hVpSampler\n"},
        {TQ_PROGRAM_SAMPLER_FRAGMENT, 1, &pRenderer->hFpSampler, "!tqOgl_CreateFragmentProgram : hFpSampler\n"},
    };
    for (const Special& s : aSpecial) {
        int n = tqRender_BuildSpecialProgramText(s.iWhich, szText, sizeof(szText));
        if (!Compile(s.bFragment, n, szText, s.phProgram)) {
            tqCore_LogError(kName, "%s", s.pstrError);
            return 0;
        }
    }
    // Compilation leaves program 0 bound: nothing world-drawn is current any more.
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
    return 1;
}

void tqWorld_BindVertexProgram(const tqProgramKey* k) {
    int i = (k->bBaseTexture ? TQ_VP_BASE_TEXTURE : 0) + (k->bVertexColor ? TQ_VP_VERTEX_COLOR : 0) +
            (k->bLightmap ? TQ_VP_LIGHTMAP : 0) + (k->bSun ? TQ_VP_SUN : 0) + (k->bInstance ? TQ_VP_INSTANCE : 0);
    if (i == pRenderer->iCurrentVertexProgram) return;
    CompileOnFirstBind(0, i, &pRenderer->ahWorldVertexPrograms[i], &s_abVertexRefused[i]);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pRenderer->ahWorldVertexPrograms[i]);
    pRenderer->iCurrentVertexProgram = i;
}

void tqWorld_BindFragmentProgram(const tqProgramKey* k) {
    const struct {
        int bOn;
        int iBit;
    } aFlags[10] = {
        {k->bBaseTexture, TQ_FP_BASE_TEXTURE}, {k->bVertexColor, TQ_FP_VERTEX_COLOR},
        {k->bLightmap, TQ_FP_LIGHTMAP},        {k->bSun, TQ_FP_SUN},
        {k->bEightTaps, TQ_FP_EIGHT_TAPS},     {k->bAdditiveSun, TQ_FP_ADDITIVE_SUN},
        {k->bUntintedSun, TQ_FP_UNTINTED_SUN}, {k->bWriteAlpha, TQ_FP_WRITE_ALPHA},
        {k->bLightOnly, TQ_FP_LIGHT_ONLY},     {k->bNoPointLight, TQ_FP_NO_POINT_LIGHT},
    };
    int i = 0;
    for (const auto& f : aFlags) {
        if (f.bOn) i |= f.iBit;
    }
    if (i == pRenderer->iCurrentFragmentProgram) return;
    CompileOnFirstBind(1, i, &pRenderer->ahWorldFragmentPrograms[i], &s_abFragmentRefused[i]);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pRenderer->ahWorldFragmentPrograms[i]);
    pRenderer->iCurrentFragmentProgram = i;
}
