// Program texts of the world renderer, one per feature-flag set. Every statement ends with its
// ";" and follows the one before without a separator; the header opens the text and "END"
// closes it. Statements that multiply by the material take the texture colour when the
// program reads a base texture and the material's diffuse colour otherwise.
#include <cstdio>
#include <cstring>

#include "render/programs.h"

namespace {

// Appends statements to a fixed buffer; once one does not fit, the text is void.
struct TextBuilder {
    // The caller's buffer; the builder neither allocates nor frees it.
    char* pstrOut;
    int iSize;
    // Characters written so far, without the terminating zero that sits at pstrOut[iLength].
    int iLength;
    int bOverflow;

    void Add(const char* pstrStatement) {
        if (bOverflow) return;
        int n = (int)strlen(pstrStatement);
        // The 1 reserves room for the terminator. The 10-character "!!ARBvp1.0" needs a buffer of
        // 11; with 10 the text is void. A statement is added whole or not at all, and once one is
        // refused the shorter ones after it are refused too, so no program with a hole in it gets
        // out.
        if (iLength + n + 1 > iSize) {
            bOverflow = 1;
            return;
        }
        memcpy(pstrOut + iLength, pstrStatement, (size_t)n + 1);
        iLength += n;
    }
    // A statement with one or two numbers in it (register and row indices).
    void AddNumbered(const char* pstrFormat, int a, int b = 0) {
        char szStatement[128];
        // A format that uses one number ignores b. The result has to stay under 128 characters: a
        // longer one would be cut here, and Add would not notice.
        snprintf(szStatement, sizeof(szStatement), pstrFormat, a, b);
        Add(szStatement);
    }
    // Zero stands for failure; a successful text is never empty because it holds at least its
    // header.
    int Finish() { return bOverflow ? 0 : iLength; }
};

// With no usable buffer the builder starts out void, so the callers can go on adding without
// checks and get 0 from Finish.
TextBuilder StartText(char* pstrOut, int iSize, const char* pstrHeader) {
    TextBuilder t = {pstrOut, iSize, 0, 0};
    if (!pstrOut || iSize <= 0) {
        t.bOverflow = 1;
        return t;
    }
    pstrOut[0] = 0;
    t.Add(pstrHeader);
    return t;
}

const char kComponents[4] = {'x', 'y', 'z', 'w'};

// Multiplies a vector by a matrix, one dot product per row and destination component; the first is
// "DP4 vertexTransformed.x,vertex.position,instanceMatrix[0];". DP3 with three rows leaves out the
// translation, as normals need. nRows must not exceed 4, the size of kComponents.
void AddRowProducts(TextBuilder* t, const char* pstrOp, const char* pstrDest, const char* pstrSource,
                    const char* pstrMatrix, int nRows) {
    for (int i = 0; i < nRows; i++) {
        char szStatement[160];
        snprintf(szStatement, sizeof(szStatement), "%s %s.%c,%s,%s[%d];", pstrOp, pstrDest, kComponents[i],
                 pstrSource, pstrMatrix, i);
        t->Add(szStatement);
    }
}

// Uses the raw vertex.position even in instance programs, where the instance matrix serves only
// the lighting. The mvp matrix must therefore already contain the instance's placement.
void AddPositionTransform(TextBuilder* t) {
    for (int i = 0; i < 4; i++) {
        t->AddNumbered("DP4 result.position.%c,vertex.position,state.matrix.mvp.row[%d];", kComponents[i], i);
    }
}

void AddInstanceTransform(TextBuilder* t) {
    AddRowProducts(t, "DP4", "vertexTransformed", "vertex.position", "instanceMatrix", 4);
}

// "<pstrHead>baseTex;" or "<pstrHead>state.material.diffuse;".
void AddMaterialProduct(TextBuilder* t, const char* pstrHead, int bBaseTexture) {
    char szStatement[160];
    snprintf(szStatement, sizeof(szStatement), "%s%s", pstrHead, bBaseTexture ? "baseTex;" : "state.material.diffuse;");
    t->Add(szStatement);
}

}  // namespace

// Returns the text's length, or 0 for flags out of range or a buffer that is too small.
int tqRender_BuildVertexProgramText(int iFlags, char* pstrOut, int iSize) {
    if (iFlags < 0 || iFlags >= TQ_NUM_WORLD_VERTEX_PROGRAMS) return 0;
    const int B = (iFlags & TQ_VP_BASE_TEXTURE) != 0;
    const int C = (iFlags & TQ_VP_VERTEX_COLOR) != 0;
    const int L = (iFlags & TQ_VP_LIGHTMAP) != 0;
    const int S = (iFlags & TQ_VP_SUN) != 0;
    const int I = (iFlags & TQ_VP_INSTANCE) != 0;
    // Colours or a lightmap hold stored light and rule out the point light. That lets texcoord[0]
    // carry lightmap coordinates in one case and the light vector in the other without a clash.
    const int P = !C && !L;  // point light
    const int N = P || S;
    TextBuilder t = StartText(pstrOut, iSize, "!!ARBvp1.0");
    if (N) {
        t.Add("PARAM instanceMatrix[4]={state.matrix.program[0]};");
        t.Add("PARAM useful={0.5,0.2,-0.1,1.0};");
    }
    if (P) t.Add("PARAM lightPos=program.env[0];");
    if (S) t.Add("PARAM sunPlaneEq=program.env[1];");
    if (N) t.Add("TEMP vertexTransformed;");
    if (P) t.Add("TEMP lightVec;");
    if (S) {
        t.Add("TEMP normalTransformed;");
        t.Add("TEMP sunLight;");
    }
    if (B) t.Add("MOV result.texcoord[1],vertex.texcoord[1];");
    if (L) t.Add("MOV result.texcoord[0],vertex.texcoord[0];");
    if (C) t.Add("MOV result.color,vertex.color;");
    // An instance program with neither point light nor sun has no use for the transformed vertex,
    // so its text equals the one without the instance flag.
    if (N && I) AddInstanceTransform(&t);
    if (P) {
        t.Add(I ? "SUB lightVec,lightPos,vertexTransformed;" : "SUB lightVec,lightPos,vertex.position;");
        t.Add("MAD result.texcoord[0],lightVec,useful.x,useful.x;");
    }
    // The sun needs the transformed normal again further down, and result registers cannot be read
    // back, so it goes through a temporary first. With the point light alone it is written
    // straight to the result.
    if (I && S) {
        AddRowProducts(&t, "DP3", "normalTransformed", "vertex.normal", "instanceMatrix", 3);
        if (P) t.Add("MOV result.texcoord[2].xyz,normalTransformed;");
    } else if (I && P) {
        AddRowProducts(&t, "DP3", "result.texcoord[2]", "vertex.normal", "instanceMatrix", 3);
    } else if (P) {
        t.Add("MOV result.texcoord[2].xyz,vertex.normal;");
    }
    if (S) {
        const char* pstrPosition = I ? "vertexTransformed" : "vertex.position";
        for (int i = 0; i < 3; i++) {
            char szStatement[160];
            snprintf(szStatement, sizeof(szStatement), "DP4 result.texcoord[3].%c,%s,state.matrix.program[3].row[%d];",
                     kComponents[i], pstrPosition, i);
            t.Add(szStatement);
        }
        t.Add(I ? "DP3 sunLight.x,sunPlaneEq,normalTransformed;" : "DP3 sunLight.x,sunPlaneEq,vertex.normal;");
        // Gives 1 when the dot product is below -0.1 and 0 otherwise: -0.5 is lit by the sun, 0 is
        // not. The flag travels in w, which the three shadow coordinates above leave free, and the
        // fragment program multiplies by it.
        t.Add("SLT result.texcoord[3].w,sunLight.x,useful.z;");
    }
    AddPositionTransform(&t);
    t.Add("END");
    return t.Finish();
}

// The texture units are fixed by the texts: 0 holds the lightmap or the cube map, 1 the base
// texture, 2 the shadow map and 3 the 1D table.
int tqRender_BuildFragmentProgramText(int iFlags, char* pstrOut, int iSize) {
    if (iFlags < 0 || iFlags >= TQ_NUM_WORLD_FRAGMENT_PROGRAMS) return 0;
    const int B = (iFlags & TQ_FP_BASE_TEXTURE) != 0;
    const int C = (iFlags & TQ_FP_VERTEX_COLOR) != 0;
    const int L = (iFlags & TQ_FP_LIGHTMAP) != 0;
    const int S = (iFlags & TQ_FP_SUN) != 0;
    const int E = (iFlags & TQ_FP_EIGHT_TAPS) != 0;
    const int A = (iFlags & TQ_FP_ADDITIVE_SUN) != 0;
    const int W = (iFlags & TQ_FP_UNTINTED_SUN) != 0;
    const int T = (iFlags & TQ_FP_WRITE_ALPHA) != 0;
    const int O = (iFlags & TQ_FP_LIGHT_ONLY) != 0;
    const int Q = (iFlags & TQ_FP_NO_POINT_LIGHT) != 0;
    const int R = C || L;  // stored light rather than the point light
    TextBuilder t = StartText(pstrOut, iSize, "!!ARBfp1.0");
    if (S) t.Add("PARAM sunBri=program.env[8];");
    // Declared under exactly the conditions in which a statement below reads it. Its components
    // differ from those of the vertex program's constant of the same name.
    if (!R || (S && E)) t.Add("PARAM useful={0.5,1.0,0.0,0.125};");
    t.Add("TEMP finalPixel;");
    if (S) {
        t.Add("TEMP shadowTex;");
        t.Add("TEMP shadowLight;");
        if (E) {
            t.Add("TEMP shadowSum;");
            for (int i = 0; i < 8; i++) t.AddNumbered("TEMP shadowUv%d;", i);
        }
    }
    if (B) t.Add("TEMP baseTex;");
    if (R) {
        t.Add("TEMP radLight;");
    } else {
        t.Add("TEMP lightVec;");
        t.Add("TEMP dotLight;");
    }
    if (B) t.Add("TEX baseTex,fragment.texcoord[1],texture[1],2D;");
    if (S) {
        if (E) {
            // The offsets of the eight taps fill program.env[0] to [7]; sunBri follows in [8].
            for (int i = 0; i < 8; i++) t.AddNumbered("ADD shadowUv%d,fragment.texcoord[3],program.env[%d];", i, i);
            t.Add("TEX shadowTex,shadowUv0,texture[2],2D;");
            // The first tap writes the sum directly, so it needs no clearing; the loop adds the
            // other seven. Each comparison gives 1 where the stored depth is not less than the
            // fragment's.
            t.Add("SGE shadowSum,shadowTex.x,fragment.texcoord[3].z;");
            for (int i = 1; i < 8; i++) {
                t.AddNumbered("TEX shadowTex,shadowUv%d,texture[2],2D;", i);
                t.Add("SGE shadowLight,shadowTex.x,fragment.texcoord[3].z;");
                t.Add("ADD shadowSum,shadowSum,shadowLight;");
            }
            // useful.w is 0.125, one eighth: six lit taps out of eight give 0.75.
            t.Add("MUL shadowLight,shadowSum,useful.w;");
        } else {
            t.Add("TEX shadowTex,fragment.texcoord[3],texture[2],2D;");
            t.Add("SGE shadowLight,shadowTex,fragment.texcoord[3].z;");
        }
        t.Add("MUL shadowLight,shadowLight,fragment.texcoord[3].w;");
        // For the additive sun the brightness scales the light, and full shadow gives 0. Otherwise
        // it is the floor of a factor: at 0.4, full shadow gives 0.4, half shadow 0.9, and full
        // light is clamped from 1.4 to 1.
        t.Add(A ? "MUL shadowLight,shadowLight,sunBri.x;" : "ADD_SAT shadowLight,shadowLight,sunBri.x;");
    }
    // The additive sun's term, tinted by the material unless asked not to be.
    auto AddTint = [&]() {
        if (!W) AddMaterialProduct(&t, "MUL shadowLight.rgb,shadowLight.x,", B);
    };
    if (R) {
        if (L) t.Add("TEX radLight,fragment.texcoord[0],texture[0],2D;");
        // Vertex colour wins over the lightmap when both flags are set.
        AddMaterialProduct(&t, C ? "MUL finalPixel.rgb,fragment.color," : "MUL finalPixel.rgb,radLight,", B);
        if (S) {
            if (A) {
                AddTint();
                t.Add("ADD finalPixel.rgb,finalPixel,shadowLight;");
            } else {
                t.Add("MUL finalPixel.rgb,finalPixel,shadowLight.x;");
            }
        }
        // Each channel is its own coordinate into the table, hence three fetches. Only stored
        // light passes through it.
        t.Add("TEX result.color.r,finalPixel.r,texture[3],1D;");
        t.Add("TEX result.color.g,finalPixel.g,texture[3],1D;");
        t.Add("TEX result.color.b,finalPixel.b,texture[3],1D;");
    } else if (Q) {
        // Starts from plain white, useful.y being 1.0; only the sun that acts as a factor darkens
        // it.
        t.Add(!S || A ? "MOV result.color.rgb,useful.y;" : "MUL result.color.rgb,useful.y,shadowLight.x;");
    } else {
        t.Add("TEX lightVec,fragment.texcoord[0],texture[0],CUBE;");
        // Subtracting 0.5 and doubling turns the fetched 0..1 range back into -1..1: 0.75 becomes
        // 0.5.
        t.Add("SUB lightVec,lightVec,useful.x;");
        t.Add("ADD lightVec,lightVec,lightVec;");
        t.Add("DP3_SAT dotLight,lightVec,fragment.texcoord[2];");
        if (!S) {
            if (O) {
                t.Add("LRP result.color.rgb,dotLight,dotLight,useful.x;");
            } else {
                // LRP yields d*d + (1-d)*0.5 for the light d, so a surface facing away keeps 0.5
                // and one facing the light gets 1. The curve dips slightly between, to about 0.44
                // at d = 0.25.
                t.Add("LRP dotLight.rgb,dotLight,dotLight,useful.x;");
                AddMaterialProduct(&t, "MUL result.color.rgb,dotLight,", B);
            }
        } else {
            t.Add("LRP dotLight.rgb,dotLight,dotLight,useful.x;");
            AddMaterialProduct(&t, "MUL finalPixel.rgb,dotLight,", B);
            if (A) {
                AddTint();
                t.Add("ADD result.color.rgb,finalPixel,shadowLight;");
            } else {
                t.Add("MUL result.color.rgb,finalPixel,shadowLight.x;");
            }
        }
    }
    // The colour statements above write only red, green and blue, so alpha is undefined unless
    // this flag is set.
    if (T) t.Add(B ? "MOV result.color.a,baseTex.a;" : "MOV result.color.a,state.material.diffuse.a;");
    t.Add("END");
    return t.Finish();
}

int tqRender_BuildSpecialProgramText(int iWhich, char* pstrOut, int iSize) {
    // Holds nothing until StartText fills it, so each case must call that before its first Add.
    TextBuilder t;
    switch (iWhich) {
        case TQ_PROGRAM_WRITE_DEPTH:
            t = StartText(pstrOut, iSize, "!!ARBvp1.0");
            t.Add("MOV result.texcoord[0],vertex.texcoord[0];");
            AddPositionTransform(&t);
            break;
        case TQ_PROGRAM_SAMPLER_VERTEX:
            t = StartText(pstrOut, iSize, "!!ARBvp1.0");
            t.Add("PARAM instanceMatrix[4]={state.matrix.program[0]};");
            t.Add("PARAM useful={0.5,0.2,-0.1,1.0};");
            t.Add("PARAM volumeTexCoordsScale={0.5,0.5,0.5,1.0};");
            t.Add("PARAM samplePos=program.env[3];");
            t.Add("TEMP vertexTransformed,volumeTexCoords,samleToVertexVec;");
            AddInstanceTransform(&t);
            t.Add("SUB samleToVertexVec,vertexTransformed,samplePos;");
            // samplePos.w scales the offset from the sample point: 2 units with w at 0.25 give
            // 0.5.
            t.Add("MUL result.texcoord[0],samleToVertexVec,samplePos.w;");
            AddPositionTransform(&t);
            break;
        case TQ_PROGRAM_SAMPLER_FRAGMENT:
            t = StartText(pstrOut, iSize, "!!ARBfp1.0");
            t.Add("PARAM backFace=program.env[9];");
            t.Add("PARAM greyFactors={0.33333,0.33333,0.33333,0.0};");
            t.Add("TEMP value,grey,resultMinusGrey;");
            t.Add("ABS value,fragment.texcoord[0];");
            // Averages the three components: 0.3, 0.6 and 0 give about 0.3.
            t.Add("DP3 grey,value,greyFactors;");
            t.Add("SUB resultMinusGrey,value,grey;");
            t.Add("MUL result.color,backFace,grey;");
            break;
        default:
            // Returns before the buffer is touched, so an unknown program leaves the caller's old
            // text in place.
            return 0;
    }
    t.Add("END");
    return t.Finish();
}
