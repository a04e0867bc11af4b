// World program texts (built without GL) and their compilation on the real driver.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "render/gl.h"
#include "render/programs.h"
#include "render/world_render.h"
#include "tests/render/render_fixture.h"

namespace {
// Checks the assembly texts of the world's vertex and fragment programs, first as plain strings
// and then on the driver. A sum of flags is both the number a text is built from and the index of
// its handle in the renderer's arrays; a key's fields are turned into that sum when a program is
// bound. The driver tests start the renderer, build a shader set, bind by key, and then look at
// handles, current indices and the log, in that order. The two Refuse functions replace the text
// builders to provoke one driver error, and each test that installs one passes nulls afterwards to
// return to the normal texts.
std::string VertexText(int f) {
    char sz[TQ_PROGRAM_TEXT_SIZE];
    int n = tqRender_BuildVertexProgramText(f, sz, sizeof(sz));
    EXPECT_GT(n, 0) << "vertex flags " << f;
    return n > 0 ? std::string(sz, n) : std::string();
}

std::string FragmentText(int f) {
    char sz[TQ_PROGRAM_TEXT_SIZE];
    int n = tqRender_BuildFragmentProgramText(f, sz, sizeof(sz));
    EXPECT_GT(n, 0) << "fragment flags " << f;
    // The builder returns the length of the text, or 0 on failure. In that case the buffer is not
    // read and an empty string goes back, so the caller's comparison fails as well.
    return n > 0 ? std::string(sz, n) : std::string();
}

// A vertex program replaces the fixed transform, so the text itself must write the clip position:
// one dot product per row of the model-view-projection matrix. It is kept here because more than
// one expected text ends with it.
const char* const kPosition =
    "DP4 result.position.x,vertex.position,state.matrix.mvp.row[0];"
    "DP4 result.position.y,vertex.position,state.matrix.mvp.row[1];"
    "DP4 result.position.z,vertex.position,state.matrix.mvp.row[2];"
    "DP4 result.position.w,vertex.position,state.matrix.mvp.row[3];";

bool Has(const std::string& strText, const char* pstrPart) { return strText.find(pstrPart) != std::string::npos; }

// A fragment program the driver cannot take: everything else builds as usual.
int RefuseOneFragmentProgram(int iFlags, char* pstrOut, int iSize) {
    // 37 is 1 + 4 + 32: base texture, lightmap and additive sun. Other numbers go to the normal
    // builder.
    if (iFlags != 37) return tqRender_BuildFragmentProgramText(iFlags, pstrOut, iSize);
    const char* pstrBad = "!!ARBfp1.0TEMP finalPixel;MOV result.color,missingName;END";
    snprintf(pstrOut, (size_t)iSize, "%s", pstrBad);
    // Returning the real length makes the builder look successful, so the undeclared name is first
    // noticed by the driver.
    return (int)strlen(pstrBad);
}

int RefuseOneVertexProgram(int iFlags, char* pstrOut, int iSize) {
    // 5 is 1 + 4, base texture with lightmap, the key that the light set test binds.
    if (iFlags != 5) return tqRender_BuildVertexProgramText(iFlags, pstrOut, iSize);
    const char* pstrBad = "!!ARBvp1.0MOV result.color,missingName;END";
    snprintf(pstrOut, (size_t)iSize, "%s", pstrBad);
    return (int)strlen(pstrBad);
}
}  // namespace

TEST(ProgramText, VertexProgramsFollowTheirFlags) {
    EXPECT_EQ(std::string("!!ARBvp1.0MOV result.color,vertex.color;") + kPosition + "END", VertexText(2))
        << "vertex colour alone: the colour and the position transform";

    std::string strInstance = VertexText(16);
    // A find result of 0 means the text starts with this piece; what follows is left open.
    // Positions use DP4 and so pick up the instance's translation, while normals use DP3, which
    // leaves the translation out.
    EXPECT_EQ(0u, strInstance.find("!!ARBvp1.0PARAM instanceMatrix[4]={state.matrix.program[0]};"
                                   "PARAM useful={0.5,0.2,-0.1,1.0};PARAM lightPos=program.env[0];"
                                   "TEMP vertexTransformed;TEMP lightVec;"
                                   "DP4 vertexTransformed.x,vertex.position,instanceMatrix[0];"
                                   "DP4 vertexTransformed.y,vertex.position,instanceMatrix[1];"
                                   "DP4 vertexTransformed.z,vertex.position,instanceMatrix[2];"
                                   "DP4 vertexTransformed.w,vertex.position,instanceMatrix[3];"
                                   "SUB lightVec,lightPos,vertexTransformed;"
                                   "MAD result.texcoord[0],lightVec,useful.x,useful.x;"
                                   "DP3 result.texcoord[2].x,vertex.normal,instanceMatrix[0];"
                                   "DP3 result.texcoord[2].y,vertex.normal,instanceMatrix[1];"
                                   "DP3 result.texcoord[2].z,vertex.normal,instanceMatrix[2];"))
        << strInstance;

    std::string strSun = VertexText(TQ_VP_SUN | TQ_VP_BASE_TEXTURE);
    EXPECT_TRUE(Has(strSun, "MOV result.texcoord[1],vertex.texcoord[1];"));
    EXPECT_TRUE(Has(strSun, "DP4 result.texcoord[3].z,vertex.position,state.matrix.program[3].row[2];"));
    // SLT writes 1 when the normal's dot product with the sun plane is below useful.z and 0
    // otherwise. The flag travels in w of the coordinate whose z is the depth for the shadow
    // comparison.
    EXPECT_TRUE(Has(strSun, "DP3 sunLight.x,sunPlaneEq,vertex.normal;SLT result.texcoord[3].w,sunLight.x,useful.z;"));
    EXPECT_TRUE(Has(strSun, "MOV result.texcoord[2].xyz,vertex.normal;"));

    std::string strLightmapSunInstance = VertexText(TQ_VP_LIGHTMAP | TQ_VP_SUN | TQ_VP_INSTANCE);
    EXPECT_FALSE(Has(strLightmapSunInstance, "lightPos")) << "no point light with a lightmap";
    EXPECT_FALSE(Has(strLightmapSunInstance, "MOV result.texcoord[2]"));
    // With a lightmap the turned normal is not passed on in texture coordinate 2, but the sun test
    // still needs it in the instance's orientation, so it goes into a temporary.
    EXPECT_TRUE(Has(strLightmapSunInstance, "DP3 normalTransformed.z,vertex.normal,instanceMatrix[2];"
                                            "DP4 result.texcoord[3].x,vertexTransformed,"));
    EXPECT_TRUE(Has(strLightmapSunInstance, "DP3 sunLight.x,sunPlaneEq,normalTransformed;"));
}

TEST(ProgramText, FragmentProgramsFollowTheirFlags) {
    // Subtracting 0.5 and doubling turns a stored 0..1 value into -1..1: 0.75 becomes 0.5. The LRP
    // then computes d * d + (1 - d) * 0.5 from the clamped dot product d, so a surface facing away
    // still gets 0.5, d = 0.5 also gives 0.5, and d = 1 gives 1.
    EXPECT_EQ(
        "!!ARBfp1.0PARAM useful={0.5,1.0,0.0,0.125};TEMP finalPixel;TEMP lightVec;TEMP dotLight;"
        "TEX lightVec,fragment.texcoord[0],texture[0],CUBE;SUB lightVec,lightVec,useful.x;"
        "ADD lightVec,lightVec,lightVec;DP3_SAT dotLight,lightVec,fragment.texcoord[2];"
        "LRP dotLight.rgb,dotLight,dotLight,useful.x;MUL result.color.rgb,dotLight,state.material.diffuse;END",
        FragmentText(0));

    std::string strVertexLight = FragmentText(TQ_FP_VERTEX_COLOR);
    // Each channel of the lit colour is its own coordinate into the 1D texture on unit 3, so the
    // lookup remaps red, green and blue separately, after the material is multiplied in.
    EXPECT_TRUE(Has(strVertexLight, "MUL finalPixel.rgb,fragment.color,state.material.diffuse;"
                                    "TEX result.color.r,finalPixel.r,texture[3],1D;"
                                    "TEX result.color.g,finalPixel.g,texture[3],1D;"
                                    "TEX result.color.b,finalPixel.b,texture[3],1D;END"))
        << strVertexLight;
    EXPECT_FALSE(Has(strVertexLight, "useful")) << "stored light needs no constants without eight taps";

    EXPECT_TRUE(Has(FragmentText(TQ_FP_NO_POINT_LIGHT | TQ_FP_SUN | TQ_FP_ADDITIVE_SUN),
                    "MOV result.color.rgb,useful.y;END"))
        << "no point light with the additive sun: constant full light";
    EXPECT_TRUE(Has(FragmentText(TQ_FP_NO_POINT_LIGHT | TQ_FP_SUN), "MUL result.color.rgb,useful.y,shadowLight.x;END"))
        << "the darkening sun: full light times the shadow term";

    std::string strTaps = FragmentText(TQ_FP_SUN | TQ_FP_EIGHT_TAPS | TQ_FP_LIGHTMAP | TQ_FP_BASE_TEXTURE |
                                       TQ_FP_ADDITIVE_SUN | TQ_FP_WRITE_ALPHA);
    EXPECT_TRUE(Has(strTaps, "ADD shadowUv7,fragment.texcoord[3],program.env[7];"));
    // SGE gives 1 where the stored depth is not nearer than the fragment and 0 otherwise. The
    // eight results are added up and scaled by useful.w, which is 0.125: five lit taps out of
    // eight give 0.625.
    EXPECT_TRUE(Has(strTaps, "TEX shadowTex,shadowUv7,texture[2],2D;SGE shadowLight,shadowTex.x,fragment.texcoord[3].z;"
                             "ADD shadowSum,shadowSum,shadowLight;MUL shadowLight,shadowSum,useful.w;"));
    EXPECT_TRUE(Has(strTaps, "MUL shadowLight,shadowLight,sunBri.x;"));
    // The additive sun is a second light: lightmap and sun are each multiplied by the texture and
    // then summed.
    EXPECT_TRUE(Has(strTaps, "MUL finalPixel.rgb,radLight,baseTex;MUL shadowLight.rgb,shadowLight.x,baseTex;"
                             "ADD finalPixel.rgb,finalPixel,shadowLight;"));
    EXPECT_TRUE(Has(strTaps, "MOV result.color.a,baseTex.a;END"));
    EXPECT_FALSE(Has(FragmentText(TQ_FP_SUN | TQ_FP_LIGHTMAP | TQ_FP_ADDITIVE_SUN | TQ_FP_UNTINTED_SUN),
                     "MUL shadowLight.rgb"))
        << "untinted: the sun term is not multiplied by the material";
    // Without the additive flag, the brightness is added to the shadow term and clamped at 1. With
    // a brightness of 0.3, full shadow gives 0.3 and a lit point stays at 1.
    EXPECT_TRUE(Has(FragmentText(TQ_FP_SUN | TQ_FP_LIGHTMAP), "ADD_SAT shadowLight,shadowLight,sunBri.x;"
                                                              "TEX radLight,fragment.texcoord[0],texture[0],2D;"));
    EXPECT_TRUE(Has(FragmentText(TQ_FP_LIGHT_ONLY), "LRP result.color.rgb,dotLight,dotLight,useful.x;END"));
    // Alpha comes from the texture when there is one, as in the eight-tap text above, and
    // otherwise from the material.
    EXPECT_TRUE(Has(FragmentText(TQ_FP_WRITE_ALPHA), "MOV result.color.a,state.material.diffuse.a;END"));
}

TEST(ProgramText, EveryTextIsWholeAndTheUpperHalfRepeatsTheLower) {
    size_t iLongest = 0;
    for (int f = 0; f < TQ_NUM_WORLD_VERTEX_PROGRAMS; f++) {
        std::string s = VertexText(f);
        EXPECT_EQ(0u, s.find("!!ARBvp1.0")) << f;
        // The last END must begin three characters before the end, so nothing may follow it.
        EXPECT_EQ(s.size() - 3, s.rfind("END")) << f;
        EXPECT_EQ(std::string::npos, s.find('\n')) << f;
        iLongest = std::max(iLongest, s.size());
    }
    for (int f = 0; f < TQ_NUM_WORLD_FRAGMENT_PROGRAMS / 2; f++) {
        std::string s = FragmentText(f);
        EXPECT_EQ(0u, s.find("!!ARBfp1.0")) << f;
        EXPECT_EQ(s.size() - 3, s.rfind("END")) << f;
        // Adding 1024 reaches the upper half of the numbers, where the extra bit must not change
        // the text: 37 and 1061 give the same one.
        EXPECT_EQ(s, FragmentText(f + 1024)) << f;
        iLongest = std::max(iLongest, s.size());
    }
    // Strictly less, because the buffer must also hold the terminating zero.
    EXPECT_LT(iLongest, (size_t)TQ_PROGRAM_TEXT_SIZE);

    char szSmall[64];
    // A text too long for the buffer is reported as 0 instead of being handed back cut short.
    EXPECT_EQ(0, tqRender_BuildFragmentProgramText(16 | 8, szSmall, sizeof(szSmall))) << "does not fit";
    // The vertex numbers run from 0 to 31, so 32 is the first one past the end. Numbers outside
    // the range give 0 too, as with -1 below.
    EXPECT_EQ(0, tqRender_BuildVertexProgramText(32, szSmall, sizeof(szSmall)));
    EXPECT_EQ(0, tqRender_BuildFragmentProgramText(-1, szSmall, sizeof(szSmall)));
    EXPECT_EQ(0, tqRender_BuildSpecialProgramText(3, szSmall, sizeof(szSmall)));

    char sz[TQ_PROGRAM_TEXT_SIZE];
    ASSERT_GT(tqRender_BuildSpecialProgramText(TQ_PROGRAM_WRITE_DEPTH, sz, sizeof(sz)), 0);
    EXPECT_EQ(std::string("!!ARBvp1.0MOV result.texcoord[0],vertex.texcoord[0];") + kPosition + "END", sz);
    ASSERT_GT(tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_VERTEX, sz, sizeof(sz)), 0);
    EXPECT_TRUE(Has(sz, "TEMP vertexTransformed,volumeTexCoords,samleToVertexVec;"
                        "DP4 vertexTransformed.x,vertex.position,instanceMatrix[0];"));
    EXPECT_TRUE(Has(sz, "SUB samleToVertexVec,vertexTransformed,samplePos;"
                        "MUL result.texcoord[0],samleToVertexVec,samplePos.w;DP4 result.position.x"));
    ASSERT_GT(tqRender_BuildSpecialProgramText(TQ_PROGRAM_SAMPLER_FRAGMENT, sz, sizeof(sz)), 0);
    // The colour is the average of the absolute components of the offset from the sample, times
    // the back-face factor. An offset of (0.3, -0.6, 0.9) gives about 0.6 before that factor.
    EXPECT_STREQ("!!ARBfp1.0PARAM backFace=program.env[9];PARAM greyFactors={0.33333,0.33333,0.33333,0.0};"
                 "TEMP value,grey,resultMinusGrey;ABS value,fragment.texcoord[0];DP3 grey,value,greyFactors;"
                 "SUB resultMinusGrey,value,grey;MUL result.color,backFace,grey;END",
                 sz);
}

TEST_F(RenderTest, EveryProgramCompilesOnTheDriverAndNoneIsRefused) {
    ASSERT_EQ(1, tqRender_InitRenderer()) << m_pLog->All();
    m_pLog->Clear();
    ASSERT_EQ(1, tqWorld_InitShaders()) << m_pLog->All();
    EXPECT_FALSE(m_pLog->Contains("Error at position")) << m_pLog->All();
    // A set drops duplicates, so reaching 35 names proves that no two slots share a program. A
    // single zero handle would still count as a name, hence the separate check for 0.
    std::set<unsigned int> names;
    for (unsigned int h : pRenderer->ahWorldVertexPrograms) names.insert(h);
    names.insert(pRenderer->hVpWriteDepth);
    names.insert(pRenderer->hVpSampler);
    names.insert(pRenderer->hFpSampler);
    EXPECT_EQ((size_t)(32 + 3), names.size()) << "one program per slot";
    EXPECT_EQ(0u, names.count(0u));
    // Every fragment program compiled, and the driver keeps none until it is first bound.
    for (unsigned int h : pRenderer->ahWorldFragmentPrograms) EXPECT_EQ(0u, h);
    EXPECT_EQ(-1, pRenderer->iCurrentFragmentProgram);

    // Binding happens only on change, and makes the program the first time.
    tqProgramKey key = {};
    key.bBaseTexture = key.bLightmap = key.bSun = key.bAdditiveSun = 1;
    tqWorld_BindFragmentProgram(&key);
    EXPECT_EQ(1 + 4 + 8 + 32, pRenderer->iCurrentFragmentProgram);
    GLint iBound = 0;
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &iBound);
    EXPECT_NE(0u, pRenderer->ahWorldFragmentPrograms[45]);
    EXPECT_EQ(GL_TRUE, glIsProgramARB(pRenderer->ahWorldFragmentPrograms[45]));
    EXPECT_EQ((GLint)pRenderer->ahWorldFragmentPrograms[45], iBound);
    key.bLightmap = 0;
    // Only base texture (1) and sun (8) have a vertex flag among the fields now set, which gives
    // 9; the fragment number for the same key also has the additive sun's 32 and is 41.
    tqWorld_BindVertexProgram(&key);
    EXPECT_EQ(9, pRenderer->iCurrentVertexProgram) << "the fragment-only flags spell nothing here";
    tqWorld_BindFragmentProgram(&key);
    unsigned int h41 = pRenderer->ahWorldFragmentPrograms[41];
    EXPECT_NE(0u, h41);
    // Going to 45 and back makes the second binding of 41 a real change, which cannot be skipped
    // as already current. The unchanged handle then shows that the stored program was used again.
    key.bLightmap = 1;
    tqWorld_BindFragmentProgram(&key);
    key.bLightmap = 0;
    tqWorld_BindFragmentProgram(&key);
    EXPECT_EQ(h41, pRenderer->ahWorldFragmentPrograms[41]) << "made once";

    // A second build (the next model) replaces the first and forgets what was bound.
    ASSERT_EQ(1, tqWorld_InitShaders());
    EXPECT_EQ(-1, pRenderer->iCurrentVertexProgram);
    EXPECT_NE(0u, pRenderer->ahWorldVertexPrograms[31]);
    EXPECT_EQ(0u, pRenderer->ahWorldFragmentPrograms[45]);
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}

// A driver that refuses a program when it is first bound (it compiled at the start) leaves
// that one unbound and says so once.
TEST_F(RenderTest, AProgramRefusedWhenFirstBoundIsLoggedOnce) {
    ASSERT_EQ(1, tqRender_InitRenderer());
    ASSERT_EQ(1, tqWorld_InitShaders());
    // Installed after the build on purpose: the build compiles the fragment texts too and would
    // already stop at number 37.
    tqRender_SetProgramTextSource(nullptr, &RefuseOneFragmentProgram);
    m_pLog->Clear();
    tqProgramKey aKeys[2] = {};
    aKeys[0].bBaseTexture = aKeys[0].bLightmap = aKeys[0].bAdditiveSun = 1;  // 37
    aKeys[1].bBaseTexture = 1;
    // The keys alternate as 37, 1, 37, 1, so every call is a change and 37 is asked for twice. One
    // log line therefore means that the refusal is remembered, not merely that the second call was
    // skipped as a repeat.
    for (int i = 0; i < 4; i++) tqWorld_BindFragmentProgram(&aKeys[i % 2]);
    tqRender_SetProgramTextSource(nullptr, nullptr);
    EXPECT_EQ(0u, pRenderer->ahWorldFragmentPrograms[37]);
    EXPECT_NE(0u, pRenderer->ahWorldFragmentPrograms[1]);
    int nRefusals = 0;
    for (const tqCapturedLine& l : m_pLog->Lines()) nRefusals += l.strMessage == "!tqOgl_CreateFragmentProgram : 37\n";
    EXPECT_EQ(1, nRefusals) << m_pLog->All();
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}

// The light computation's start makes only what it draws with; a world program asked for
// later is made on its first binding, and one the driver refuses then is logged once.
TEST_F(RenderTest, TheLightSetLeavesTheWorldProgramsToTheirFirstBinding) {
    ASSERT_EQ(1, tqRender_InitRenderer());
    m_pLog->Clear();
    // The light set makes just the depth-writing program and the sampler's pair; the world arrays
    // must still be all zero.
    ASSERT_EQ(1, tqWorld_InitShaderSet(TQ_PROGRAMS_LIGHT)) << m_pLog->All();
    for (unsigned int h : pRenderer->ahWorldVertexPrograms) EXPECT_EQ(0u, h);
    for (unsigned int h : pRenderer->ahWorldFragmentPrograms) EXPECT_EQ(0u, h);
    for (unsigned int h : {pRenderer->hVpWriteDepth, pRenderer->hVpSampler, pRenderer->hFpSampler}) {
        EXPECT_EQ(GL_TRUE, glIsProgramARB(h));
    }

    tqProgramKey key = {};
    key.bBaseTexture = key.bLightmap = 1;
    tqWorld_BindVertexProgram(&key);
    tqWorld_BindFragmentProgram(&key);
    GLint iVertex = 0, iFragment = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &iVertex);
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &iFragment);
    EXPECT_NE(0, iVertex);
    // Base texture (1) and lightmap (4) give 5 in both arrays, so the two bound names are compared
    // with the same index.
    EXPECT_EQ((GLint)pRenderer->ahWorldVertexPrograms[5], iVertex);
    EXPECT_EQ((GLint)pRenderer->ahWorldFragmentPrograms[5], iFragment);
    EXPECT_EQ(0u, pRenderer->ahWorldVertexPrograms[1]) << "only the one asked for";

    // Building the set again empties slot 5, which was filled above. Otherwise the next binding
    // would find that program and never ask for the refused text.
    ASSERT_EQ(1, tqWorld_InitShaderSet(TQ_PROGRAMS_LIGHT));
    tqRender_SetProgramTextSource(&RefuseOneVertexProgram, nullptr);
    m_pLog->Clear();
    // The second key is all zero and selects program 0, which shows that a refusal does not keep
    // others from being made.
    tqProgramKey aKeys[2] = {key, {}};
    for (int i = 0; i < 4; i++) tqWorld_BindVertexProgram(&aKeys[i % 2]);
    tqRender_SetProgramTextSource(nullptr, nullptr);
    EXPECT_EQ(0u, pRenderer->ahWorldVertexPrograms[5]);
    EXPECT_NE(0u, pRenderer->ahWorldVertexPrograms[0]);
    int nRefusals = 0;
    for (const tqCapturedLine& l : m_pLog->Lines()) nRefusals += l.strMessage == "!tqOgl_CreateVertexProgram : 5\n";
    EXPECT_EQ(1, nRefusals) << m_pLog->All();

    // The viewer's set still makes every world vertex program up front.
    ASSERT_EQ(1, tqWorld_InitShaderSet(TQ_PROGRAMS_ALL));
    for (unsigned int h : pRenderer->ahWorldVertexPrograms) EXPECT_NE(0u, h);
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}

TEST_F(RenderTest, ARefusedProgramStopsTheBuildWithTheDriversPosition) {
    ASSERT_EQ(1, tqRender_InitRenderer());
    tqRender_SetProgramTextSource(nullptr, &RefuseOneFragmentProgram);
    m_pLog->Clear();
    EXPECT_EQ(0, tqWorld_InitShaders());
    tqRender_SetProgramTextSource(nullptr, nullptr);
    EXPECT_TRUE(m_pLog->Contains("Error at position ")) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("[error] tqWorld_InitShaders", "!tqOgl_CreateFragmentProgram\n")) << m_pLog->All();
    for (unsigned int h : pRenderer->ahWorldFragmentPrograms) EXPECT_EQ(0u, h) << "no fragment program stays";
    // Only a fragment text was refused, yet this vertex handle is zero as well: a failed build
    // leaves no part of the set for drawing.
    EXPECT_EQ(0u, pRenderer->hVpWriteDepth);
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}
