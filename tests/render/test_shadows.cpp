// Shadow map creation on the real driver, the size loop against a refusing driver, the tile
// layout, and the shadow matrix handed to the programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/camera.h"
#include "core/log.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/shadows.h"
#include "render/world_render.h"
#include "tests/render/render_fixture.h"

namespace {
// Checks shadow map setup in two ways. The size and tiling tests run without the render fixture:
// TryUpTo plays the driver, taking its limit from a Refusal and counting calls there, while the
// captured log shows which sizes were announced. The other two tests start the renderer and read
// the results back from GL: program parameters, the current matrix and the active texture unit.
// They also follow the video memory count, which must return to its old value once the map is
// freed.
struct Refusal {
    int iLargestTaken;  // sizes above this are refused
    int nTries;
};
int TryUpTo(int iSize, void* pUser) {
    Refusal* r = static_cast<Refusal*>(pUser);
    r->nTries++;
    return iSize <= r->iLargestTaken;
}

// Counts lines that begin with the prefix: rfind with position 0 can match only at the start, so a
// line that merely contains the words adds nothing.
int CountTries(const tqLogCapture& log) {
    int n = 0;
    for (const auto& l : log.Lines()) n += l.strMessage.rfind("Trying to create ", 0) == 0;
    return n;
}
}  // namespace

TEST(ShadowSize, HalvesWhileRefusedButNeverBelow2048FromTheFullSize) {
    tqTestEnv env;
    tqLogCapture log;
    Refusal r = {1024, 0};
    // With a limit of 1024, 4096 and 2048 are both refused. The loop then gives up with 0,
    // although 1024 would have been taken.
    EXPECT_EQ(0, tqRender_ChooseShadowMapSize(4096, &TryUpTo, &r));
    EXPECT_EQ(2, CountTries(log)) << "4096, then 2048, then the error";
    EXPECT_TRUE(log.Has("[error] tqWorld_InitShadows", "!glTexImage2D : 2048 x 2048\n"));

    log.Clear();
    r = {2048, 0};
    EXPECT_EQ(2048, tqRender_ChooseShadowMapSize(16384, &TryUpTo, &r));
    EXPECT_TRUE(log.Has("tqWorld_InitShadows", "Trying to create 4096 x 4096\n"));

    log.Clear();
    r = {256, 0};
    // A start below 2048 may go further down: 1024 and 512 are refused, 256 is taken, which makes
    // three tries.
    EXPECT_EQ(256, tqRender_ChooseShadowMapSize(1024, &TryUpTo, &r)) << "a small driver limit and its halvings";
    EXPECT_EQ(3, CountTries(log));

    log.Clear();
    r = {0, 0};
    EXPECT_EQ(0, tqRender_ChooseShadowMapSize(8, &TryUpTo, &r)) << "never an empty texture";
    // 8, 4, 2 and 1 are tried; halving 1 would give 0, so the loop has to end there.
    EXPECT_EQ(4, r.nTries);
    EXPECT_TRUE(log.Has("[error] tqWorld_InitShadows", "!glTexImage2D : 1 x 1\n"));
}

// The tile side is the largest power of two that fits the shorter window side, capped by the map:
// a height of 1200 gives 1024, 768 gives 512, and a 256 map stays at 256. The tile count is per
// map side, not in total: 4096 / 512 = 8.
TEST(ShadowSize, TilesAreNoLargerThanTheWindow) {
    const struct {
        int iMap, iWidth, iHeight, iTile, nTiles;
    } rows[] = {
        {4096, 1920, 1200, 1024, 4}, {4096, 1024, 768, 512, 8}, {1024, 1920, 1200, 1024, 1},
        {256, 1024, 768, 256, 1},    {4096, 320, 240, 128, 32}, {2048, 640, 480, 256, 8},
    };
    for (const auto& r : rows) {
        int iTile = 0, nTiles = 0;
        tqRender_GetShadowTiling(r.iMap, r.iWidth, r.iHeight, &iTile, &nTiles);
        EXPECT_EQ(r.iTile, iTile) << r.iMap << " on " << r.iWidth << " x " << r.iHeight;
        EXPECT_EQ(r.nTiles, nTiles) << r.iMap << " on " << r.iWidth << " x " << r.iHeight;
    }
}

TEST_F(RenderTest, TheShadowMapIsMadeOnceWithItsTapsAndCounted) {
    ASSERT_EQ(1, tqRender_InitRenderer());
    int iBefore = pOgl->iVideoMemoryUsed;
    m_pLog->Clear();
    ASSERT_EQ(1, tqWorld_InitShadows()) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqWorld_InitShadows", "Trying to create 4096 x 4096\n"));
    EXPECT_TRUE(m_pLog->Has("tqWorld_InitShadows", "Texture successfully generated\n"));
    EXPECT_TRUE(m_pLog->Has("tqWorld_InitShadows", "  Size = 4096 x 4096\n"));
    EXPECT_EQ(1, pRenderer->bShadowsReady);
    EXPECT_EQ(0, pRenderer->bShadowInitBusy);
    EXPECT_EQ(4096, pRenderer->iShadowMapSize);
    // The driver picks the depth, so the expected size is worked out from the bits it reports.
    // Zero bits would make that size 0 and the memory checks below meaningless.
    ASSERT_GT(pRenderer->iShadowDepthBits, 0);
    int iBytes = 4096 * 4096 * (pRenderer->iShadowDepthBits / 8);
    EXPECT_EQ(iBefore + iBytes, pOgl->iVideoMemoryUsed);
    char szBytes[32];
    tqCore_GroupDigits(iBytes, szBytes);
    EXPECT_TRUE(m_pLog->Has("tqWorld_InitShadows", (std::string("  Video memory usage = ") + szBytes + "\n").c_str()));

    // Offsets are in texture coordinates, where one texel of the 4096 map is 1/4096. Four taps lie
    // half a texel out on the diagonals, four a full texel out on the axes. These values are exact
    // powers of two, so they can be compared without a tolerance.
    float t = 1.0f / 4096.0f, h = t / 2;
    const float afExpected[8][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}, {-t, 0}, {t, 0}, {0, -t}, {0, t}};
    for (int i = 0; i < 8; i++) {
        float af[4];
        glGetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, i, af);
        EXPECT_EQ(afExpected[i][0], af[0]) << i;
        EXPECT_EQ(afExpected[i][1], af[1]) << i;
        EXPECT_EQ(0.0f, af[2]);
    }
    GLint iUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &iUnit);
    EXPECT_EQ(GL_TEXTURE0_ARB, iUnit);

    // A failed attempt keeps the busy flag: later calls give up at once.
    pRenderer->bShadowInitBusy = 1;
    m_pLog->Clear();
    EXPECT_EQ(0, tqWorld_InitShadows());
    EXPECT_EQ(0, CountTries(*m_pLog));
    // The map from the first call is still held after the refused second one, so freeing it must
    // bring the count back to iBefore.
    tqRender_FreeShadows();
    EXPECT_EQ(iBefore, pOgl->iVideoMemoryUsed) << "its bytes are given back";
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}

TEST_F(RenderTest, TheShadowMatrixIsTheBiasTimesTheSunsViewAndProjection) {
    ASSERT_EQ(1, tqRender_InitRenderer());
    tqCamera sun;
    tqCamera_SetDefaults(&sun);
    // Sixteen different values, so a transposed matrix or a swapped row cannot pass by chance.
    for (int i = 0; i < 16; i++) sun.mViewProj[i] = (float)(i + 1) * 0.25f;
    sun.vOverDir[0] = 0.0f;
    sun.vOverDir[1] = -0.6f;
    sun.vOverDir[2] = -0.8f;
    sun.vOverEye[0] = 1.0f;
    sun.vOverEye[1] = 10.0f;
    sun.vOverEye[2] = 5.0f;
    EXPECT_EQ(1, tqWorld_SetShadowMatrix(&sun));
    float m[16];
    // GL_CURRENT_MATRIX_ARB returns the matrix of the current mode, so program matrix 3 has to be
    // selected before it is read.
    glMatrixMode(GL_MATRIX3_ARB);
    glGetFloatv(GL_CURRENT_MATRIX_ARB, m);
    glMatrixMode(GL_MODELVIEW);
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 3; r++) {
            // Matrices are stored by column. Half of a row plus half of the w row maps -1..1 to
            // 0..1 after the divide by w. For row 0, column 0: 0.5 * 0.25 + 0.5 * 1.0 = 0.625. The
            // w row itself stays as it was.
            float fExpected = 0.5f * sun.mViewProj[4 * c + r] + 0.5f * sun.mViewProj[4 * c + 3];
            EXPECT_FLOAT_EQ(fExpected, m[4 * c + r]) << "row " << r << " column " << c;
        }
        EXPECT_FLOAT_EQ(sun.mViewProj[4 * c + 3], m[4 * c + 3]);
    }
    GLint iMode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &iMode);
    EXPECT_EQ(GL_MODELVIEW, iMode);
    float afPlane[4];
    glGetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 1, afPlane);
    EXPECT_FLOAT_EQ(-0.6f, afPlane[1]);
    // The plane's last term is minus the dot product of direction and eye: -(0 - 6 - 4) = 10. The
    // plane is thus zero at the eye and grows along the sun's direction.
    EXPECT_FLOAT_EQ(-(0.0f * 1 - 0.6f * 10 - 0.8f * 5), afPlane[3]);
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}
