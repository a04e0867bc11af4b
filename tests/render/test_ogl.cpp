// The GL layer against the real driver: extension report, programs, buffers, cube map, aids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window.h"
#include "render/draw_2d.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "tests/render/gl_fixture.h"

// Drives the GL layer in a live context and judges it from outside: by captured log lines, by GL
// queries, and by buffers, texels and pixels read back. Expected values come from the driver
// itself, as with the extension list, or are fixed numbers that can be worked out by hand. The
// first test calls no initialisation, so the report it searches must have been logged before its
// body starts. Tests that need to tie a message to one call clear the log just before that call.
TEST_F(GlTest, ReportsWindowAndEveryExtensionWithTheDriversAnswers) {
    const char* n = "tqOgl_InitExtensions";
    std::string strRenderer = (const char*)glGetString(GL_RENDERER);
    EXPECT_TRUE(m_pLog->Has(n, ("Renderer = " + strRenderer + "\n").c_str()));
    EXPECT_TRUE(m_pLog->Has(n, "Opengl 2.1 support = Yes\n"));
    EXPECT_TRUE(m_pLog->Has(n, "ARB_occlusion_query  = Yes\n")) << "two blanks before '='";
    // Each reported extension answers as the driver's own extension list does.
    struct Row {
        const char* pstrLine;
        const char* pstrExtension;
    } rows[] = {
        {"ARB_vertex_program", "GL_ARB_vertex_program"},
        {"ARB_fragment_program", "GL_ARB_fragment_program"},
        {"ARB_fragment_pr_shadow", "GL_ARB_fragment_program_shadow"},
        {"ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object"},
        {"ARB_shadow", "GL_ARB_shadow"},
        {"ARB_shadow_ambient", "GL_ARB_shadow_ambient"},
        {"EXT_texture_compression_s3tc", "GL_EXT_texture_compression_s3tc"},
        {"EXT_framebuffer_object", "GL_EXT_framebuffer_object"},
        {"EXT_depth_bounds_test", "GL_EXT_depth_bounds_test"},
        {"NV_vertex_array_range", "GL_NV_vertex_array_range"},
    };
    // The blanks added at both ends let a name be searched as a whole word, even the first or last
    // in the list. Without them GL_ARB_shadow would also be found inside GL_ARB_shadow_ambient.
    std::string strExtensions = std::string(" ") + (const char*)glGetString(GL_EXTENSIONS) + " ";
    for (const Row& r : rows) {
        bool bPresent = strExtensions.find(std::string(" ") + r.pstrExtension + " ") != std::string::npos;
        std::string strLine = std::string(r.pstrLine) + " = " + (bPresent ? "Yes" : "No") + "\n";
        EXPECT_TRUE(m_pLog->Has(n, strLine.c_str())) << strLine;
    }
    EXPECT_TRUE(m_pLog->Has(n, "ARB_render_texture = No\n"));
    EXPECT_TRUE(m_pLog->Contains("WGL_EXT_swap_control = "));
    EXPECT_TRUE(m_pLog->Has("tqWindow_PrintWindowInfo", "Window size = 320 x 200\n"));
    EXPECT_TRUE(m_pLog->Has("tqWindow_PrintWindowInfo", "Depth bits = 32\n"));
    EXPECT_EQ(0, tqWindow_HasQuadBuffer()) << "Mesa grants no stereo";
    EXPECT_EQ(1, tqOgl_HasVbo());
    EXPECT_EQ(1, tqOgl_HasFbo());
    EXPECT_EQ(1, tqOgl_HasNpot());
}

TEST_F(GlTest, NormalizationCubeMapTexelsAreScaledAndTruncated) {
    std::vector<unsigned char> face(256 * 256 * 3);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tqOgl_GetNormalizationCubeMap());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB, GL_UNSIGNED_BYTE, face.data());
    // Row and column 127 lie right beside the middle of the 256-wide face, so the direction is
    // almost straight along +X: the first byte is near its maximum, the other two near the middle
    // of the byte range.
    const unsigned char* p = &face[(127 * 256 + 127) * 3];
    EXPECT_EQ(253, p[0]);
    EXPECT_EQ(127, p[1]);
    EXPECT_EQ(127, p[2]);
    // -Z at the same texel points the other way.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGB, GL_UNSIGNED_BYTE, face.data());
    EXPECT_EQ(0, face[(127 * 256 + 127) * 3 + 2]);
}

TEST_F(GlTest, ProgramTextErrorsCarryTheDriversPositionAndText) {
    const char* pstrGood = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    unsigned int hProgram = 0;
    EXPECT_EQ(1, tqOgl_CreateFragmentProgram(pstrGood, (int)strlen(pstrGood), &hProgram));
    EXPECT_NE(0u, hProgram);
    // Starts at -1 so that a query that writes nothing cannot pass for the expected 0. Creating a
    // program must leave none bound.
    GLint iBound = -1;
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &iBound);
    EXPECT_EQ(0, iBound);

    const char* pstrBad = "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n";
    m_pLog->Clear();
    EXPECT_EQ(0, tqOgl_CreateFragmentProgram(pstrBad, (int)strlen(pstrBad), &hProgram));
    ASSERT_EQ(1u, m_pLog->Lines().size()) << m_pLog->All();
    const std::string& strLine = m_pLog->Lines()[0].strMessage;
    int iPosition = -1;
    ASSERT_EQ(1, sscanf(strLine.c_str(), "Error at position %d:", &iPosition)) << strLine;
    // The header fills positions 0 to 9 and its newline is position 10, so anything greater lies
    // in the MOV line or after it.
    EXPECT_GT(iPosition, 10) << "past the header, at the unknown name";
    EXPECT_LE(iPosition, (int)strlen(pstrBad));
    EXPECT_GT(strLine.size(), strlen("Error at position 0:\n\n")) << "the driver's text follows";

    const char* pstrBadVertex = "!!ARBvp1.0\nMOV result.position, vertex.nowhere;\nEND\n";
    EXPECT_EQ(0, tqOgl_CreateVertexProgram(pstrBadVertex, (int)strlen(pstrBadVertex), &hProgram));
    EXPECT_TRUE(m_pLog->Contains("Error at position "));
    // The fragment program's error is still in the log, so the name on the last line is what ties
    // the message to the vertex call.
    EXPECT_EQ("[error] tqOgl_CreateVertexProgram", m_pLog->Lines().back().strName);
}

TEST_F(GlTest, BuffersAreCheckedAgainstTheSizeTheDriverReports) {
    float afData[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    unsigned int hBuffer = tqOgl_CreateVbo("test", 0, sizeof(afData), afData);
    ASSERT_NE(0u, hBuffer);
    float afPatch[2] = {-1, -2};
    // Offset 8 is in bytes, which is two floats: elements 2 and 3 become -1 and -2, while element
    // 1 must keep its 2.
    EXPECT_EQ(1, tqOgl_UpdateVbo(hBuffer, 0, 8, sizeof(afPatch), afPatch));
    float afBack[12];
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, hBuffer);
    glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof(afBack), afBack);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(2.0f, afBack[1]);
    EXPECT_EQ(-1.0f, afBack[2]);
    EXPECT_EQ(-2.0f, afBack[3]);
    EXPECT_EQ(1, tqOgl_FreeVbo(hBuffer));
    // Freeing the zero handle counts as success, so callers need not test for it first.
    EXPECT_EQ(1, tqOgl_FreeVbo(0));

    // A size the driver refuses leaves a buffer of another size: reported, not created.
    m_pLog->Clear();
    // GL rejects a negative size and the new buffer stays at 0 bytes. Comparing the size read back
    // (0) with the one asked for (-4) is how the failure is noticed.
    EXPECT_EQ(0u, tqOgl_CreateVbo("test", 1, -4, nullptr));
    EXPECT_TRUE(m_pLog->Has(nullptr, "bufferSize(0)!=iNumBytes(-4)\n")) << m_pLog->All();

    // Clearing glad's flag puts the layer on the path for a driver without buffer objects,
    // although the context still has them.
    tqFlagOff off(&GLAD_GL_ARB_vertex_buffer_object);
    EXPECT_EQ(0, tqOgl_HasVbo());
    EXPECT_EQ(0u, tqOgl_CreateVbo("test", 0, sizeof(afData), afData));
    EXPECT_TRUE(m_pLog->Has(nullptr, "!Vbo not supported\n"));
}

TEST_F(GlTest, TexturedQuadWithoutSizeTakesTheTexturesOwn) {
    std::vector<unsigned char> white(16 * 8 * 3, 255);
    tqTexture* t = tqOgl_CreateTexture("White16x8", 16, 8, GL_RGB, 0, 0, TQ_WRAP_CLAMP_TO_EDGE, GL_RGB, white.data());
    ASSERT_NE(nullptr, t);
    Begin2D();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    // Width and height 0 mean the texture's own 16 x 8, so from (5, 5) the quad covers x 5 to 20
    // and y 5 to 12.
    tqOgl_DrawTexturedQuad(5, 5, 0, 0, t, 0);
    std::vector<unsigned char> px = ReadPixels(0, 0, 40, 20);
    // The minima start above and the maxima below any coordinate in the 40 x 20 area, so the first
    // lit pixel replaces them. If nothing is lit they stay at 99 and -1 and the checks fail.
    int nLit = 0, iMinX = 99, iMaxX = -1, iMinY = 99, iMaxY = -1;
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 40; x++) {
            if (px[(y * 40 + x) * 4] > 128) {
                nLit++;
                iMinX = std::min(iMinX, x), iMaxX = std::max(iMaxX, x);
                iMinY = std::min(iMinY, y), iMaxY = std::max(iMaxY, y);
            }
        }
    }
    // The count and the bounds work together: 128 lit pixels within a 16 x 8 box leave no room for
    // a hole.
    EXPECT_EQ(16 * 8, nLit);
    EXPECT_EQ(5, iMinX);
    EXPECT_EQ(20, iMaxX);
    EXPECT_EQ(5, iMinY);
    EXPECT_EQ(12, iMaxY);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    tqOgl_FreeTexture(t);
}

TEST_F(GlTest, FormatNamesAsTheHeadersSpellThem) {
    EXPECT_STREQ("GL_RGBA8", tqOgl_GetFormatName(0x8058));
    EXPECT_STREQ("GL_COMPRESSED_RGBA_S3TC_DXT5_EXT", tqOgl_GetFormatName(0x83F3));
    EXPECT_STREQ("GL_LUMINANCE_ALPHA16F_ARB", tqOgl_GetFormatName(0x881F));
    EXPECT_STREQ("GL_UNSIGNED_NORMALIZED_ARB", tqOgl_GetFormatName(0x8C17));
    // A number outside the table comes back as lower-case hexadecimal text instead of a null or
    // empty name.
    EXPECT_STREQ("0x804e", tqOgl_GetFormatName(0x804E)) << "GL_RGB2_EXT is not in the list";
}

// A saved region goes back exactly as it was saved, and a clip limits it as it limits any
// drawing.
TEST_F(GlTest, ASavedRegionGoesBackPixelForPixelWithinTheClip) {
    struct Case {
        const char* pstrName;
        int bClip;
    } cases[] = {{"whole", 0}, {"clipped", 1}};
    // The region covers x 3 to 39 and y 5 to 25, inside the 50 x 40 pattern, so a margin on every
    // side shows whether the copy spills over.
    const int x = 3, y = 5, w = 37, h = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pstrName);
        Begin2D();
        glDisable(GL_DEPTH_TEST);
        // Every pixel of the region differs from its neighbours, so that a shifted or flipped
        // copy cannot match.
        std::vector<tqRect2D> pattern;
        for (int j = 0; j < 40; j++) {
            for (int i = 0; i < 50; i++) {
                // One-pixel rectangles: red grows with the column, green with the row, and blue
                // jumps by 7 or 13 modulo 17. Pixel (0, 0) has blue 0, (1, 0) has 7/16 and (0, 1)
                // has 13/16.
                pattern.push_back({(float)i, (float)j, 1.0f, 1.0f, (float)i / 49.0f, (float)j / 39.0f,
                                   (float)((i * 7 + j * 13) % 17) / 16.0f, 1.0f});
            }
        }
        tqRender_FillRects(pattern.data(), (int)pattern.size());
        // The reference is read from the frame buffer rather than computed, so rounding of the
        // float colours cannot cause a mismatch.
        std::vector<unsigned char> before = ReadPixels(0, 0, 50, 40);
        tqSavedRegion* pRegion = nullptr;
        ASSERT_EQ(1, tqRender_SaveRegion(&pRegion, x, y, w, h));
        // Everything is painted black first, so any colour seen afterwards can only come from the
        // saved region.
        glColor3f(0, 0, 0);
        tqOgl_DrawQuad(0, 0, 50, 40, 0);
        if (c.bClip) tqRender_PushClip(x + 10, y + 4, 8, 6);
        tqRender_DrawSavedRegion(pRegion);
        if (c.bClip) tqRender_PopClip();
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        std::vector<unsigned char> after = ReadPixels(0, 0, 50, 40);
        int nWrong = 0;
        for (int j = 0; j < 40; j++) {
            for (int i = 0; i < 50; i++) {
                // The clip starts 10 right and 4 up from the region's corner, so in the clipped
                // case only x 13 to 20 and y 9 to 14 may come back.
                int bInClip = !c.bClip || (i >= x + 10 && i < x + 18 && j >= y + 4 && j < y + 10);
                int bBack = i >= x && i < x + w && j >= y && j < y + h && bInClip;
                for (int k = 0; k < 3; k++) {
                    unsigned char uiWant = bBack ? before[(j * 50 + i) * 4 + k] : 0;
                    nWrong += after[(j * 50 + i) * 4 + k] != uiWant;
                }
            }
        }
        EXPECT_EQ(0, nWrong);
        tqRender_FreeSavedRegion(&pRegion);
        EXPECT_EQ(nullptr, pRegion);
        EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
    }
}
