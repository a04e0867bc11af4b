// Texture creation, the shared textures, frame buffers and the video-memory count against
// the real driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "tests/render/gl_fixture.h"

// Creates textures and frame buffers on the real driver and checks what comes back: sizes, names,
// formats, texels and log lines. The thread through most tests is pOgl->iVideoMemoryUsed, which
// must rise by a texture's iVideoBytes on creation, fall by the same amount on freeing, and stay
// put when a creation is refused. Some GL queries here name no texture and read the bound one, so
// they rely on creation leaving the new texture bound and must come before anything else is bound.
TEST_F(GlTest, EveryPlainTextureCountsFourBytesPerTexel) {
    int iBefore = pOgl->iVideoMemoryUsed;
    EXPECT_EQ(2 * 64 * 64 * 4, iBefore) << "default and white textures";
    std::vector<unsigned char> grey(64 * 64, 100);
    tqTexture* t = tqOgl_CreateTexture("Grey", 64, 64, GL_LUMINANCE, 1, 1, TQ_WRAP_REPEAT, GL_LUMINANCE, grey.data());
    ASSERT_NE(nullptr, t);
    // The count ignores the format: 64 * 64 texels at 4 bytes make 16384, although the grey data
    // has one byte per texel. The smaller mipmap levels are not added either.
    EXPECT_EQ(16384, t->iVideoBytes) << "not 4 096";
    EXPECT_EQ(iBefore + 16384, pOgl->iVideoMemoryUsed);
    // The two shared textures take 32768 bytes; with 16384 more the total is 49152, shown with its
    // digits in groups of three.
    EXPECT_STREQ("49 152", tqOgl_GetVideoMemoryText());
    EXPECT_STREQ("Grey", t->szTextureName);
    EXPECT_NE(0, t->iCreatedFormat);
    GLint iMin = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &iMin);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, iMin);
    EXPECT_EQ(1, tqOgl_FreeTexture(t));
    EXPECT_EQ(iBefore, pOgl->iVideoMemoryUsed);
    m_pLog->Clear();
    EXPECT_EQ(0, tqOgl_FreeTexture(nullptr));
    EXPECT_TRUE(m_pLog->Has("[error] tqOgl_FreeTexture", "!pTexture\n"));
}

TEST_F(GlTest, SizesOtherThanPowersOfTwoNeedTheDriversSupport) {
    // No data is supplied, so a data format of 0 is accepted and only storage is made. The same 0
    // is refused further down, where data is passed.
    tqTexture* t = tqOgl_CreateTexture("Npot", 300, 200, GL_RGB, 0, 0, TQ_WRAP_CLAMP, 0, nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(300, t->iTextureWidth);
    EXPECT_EQ(200, t->iTextureHeight);
    EXPECT_EQ(300 * 200 * 4, t->iVideoBytes);
    tqOgl_FreeTexture(t);

    // From here on the extension counts as missing, whatever the driver can do, so the size check
    // has to refuse 300 x 200.
    tqFlagOff off(&GLAD_GL_ARB_texture_non_power_of_two);
    m_pLog->Clear();
    EXPECT_EQ(nullptr, tqOgl_CreateTexture("Npot", 300, 200, GL_RGB, 0, 0, TQ_WRAP_CLAMP, 0, nullptr));
    EXPECT_TRUE(m_pLog->Has(nullptr, "!Image not powers-of-two ( required by this GL driver )\n"));
    t = tqOgl_CreateTexture("One", 1, 256, GL_RGB, 0, 0, TQ_WRAP_CLAMP, 0, nullptr);
    EXPECT_NE(nullptr, t) << "1 counts as a power of two";
    tqOgl_FreeTexture(t);
    std::vector<unsigned char> data(16 * 3);
    // 4 x 4 passes the size check, so the refusal can only come from data without a format.
    EXPECT_EQ(nullptr, tqOgl_CreateTexture("NoFormat", 4, 4, GL_RGB, 0, 0, 0, 0, data.data()));
    EXPECT_TRUE(m_pLog->Has(nullptr, "!Supplied data format not set\n"));
}

TEST_F(GlTest, DxtLevelsAreCountedOnceAndGivenBack) {
    int iBefore = pOgl->iVideoMemoryUsed;
    // DXT5 uses 16 bytes per block of 4 x 4 texels. The nine levels from 256 down to 1 take 65536
    // + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16 = 87408 bytes. The last two levels are
    // smaller than a block but still fill one. The content does not matter, since any bytes form
    // valid blocks.
    std::vector<unsigned char> blocks(87408, 0x55);
    tqTexture* t = tqOgl_CreateDxtTexture("Stone.dds", 256, 256, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 9, 1, 1, 0,
                                          blocks.data());
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_EQ(87408, t->iVideoBytes);
    EXPECT_EQ(iBefore + 87408, pOgl->iVideoMemoryUsed);
    EXPECT_TRUE(m_pLog->Has("tqOgl_CreateDxtTexture", "  Requested format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT\n"));
    EXPECT_TRUE(m_pLog->Has("tqOgl_CreateDxtTexture", "  Created format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT\n"));
    GLint iSize = 0;
    // Level 8 is the last one: 256 halved eight times is 1.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 8, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &iSize);
    EXPECT_EQ(16, iSize) << "the 1 x 1 level is one block";
    tqOgl_FreeTexture(t);
    EXPECT_EQ(iBefore, pOgl->iVideoMemoryUsed);

    t = tqOgl_CreateDxtTexture("Flat.dds", 8, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 0, 0, 1, blocks.data());
    ASSERT_NE(nullptr, t);
    // 8 x 4 texels are two blocks, and a DXT1 block has 8 bytes, half of a DXT5 one.
    EXPECT_EQ(16, t->iVideoBytes) << "two DXT1 blocks";
    tqOgl_FreeTexture(t);

    // Each row breaks one rule and keeps the others, so the logged line shows which check refused
    // it. The second row differs from the accepted DXT1 call above by its RGBA variant.
    struct Row {
        int w, h, iFormat, nLevels, bMipmap;
        const char* pstrLine;
    } rows[] = {
        {256, 100, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 0, "!Image not powers of two\n"},
        {64, 64, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 1, 0, "Format must be DXT1, DXT3 or DXT5\n"},
        {64, 64, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 1, "!Mipmap flag requires mip levels with the data\n"},
    };
    for (const Row& r : rows) {
        m_pLog->Clear();
        EXPECT_EQ(nullptr, tqOgl_CreateDxtTexture("Bad.dds", r.w, r.h, r.iFormat, r.nLevels, 0, r.bMipmap, 0,
                                                  blocks.data()));
        EXPECT_TRUE(m_pLog->Has("[error] tqOgl_CreateDxtTexture", r.pstrLine)) << r.pstrLine;
    }
    EXPECT_EQ(iBefore, pOgl->iVideoMemoryUsed);
}

TEST_F(GlTest, DefaultTextureShowsItsBorderAndMark) {
    tqTexture* t = tqOgl_GetDefaultTexture();
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("DefaultTexture", t->szTextureName);
    std::vector<unsigned char> texels(64 * 64);
    glBindTexture(GL_TEXTURE_2D, t->hTextureGL);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    // Texels are indexed as row * 64 + column. The samples are a corner for the border, the middle
    // for the inside, and row 60, column 6 for the mark.
    unsigned char ucBorder = texels[0], ucInside = texels[30 * 64 + 30], ucMark = texels[60 * 64 + 6];
    EXPECT_GT(ucBorder, ucInside);
    EXPECT_GT(ucMark, ucBorder) << "the mark is a shade lighter than the border";
    // Neighbouring texels pin down the mark's edges: on row 60 it starts at column 6, not 5, and
    // in column 9 row 54 belongs to it while row 55 does not. A shift by one texel would be
    // noticed.
    EXPECT_EQ(ucInside, texels[60 * 64 + 5]);
    EXPECT_EQ(ucMark, texels[54 * 64 + 9]);
    EXPECT_EQ(ucInside, texels[55 * 64 + 9]);
    EXPECT_STREQ("WhiteTexture", tqOgl_GetWhiteTexture()->szTextureName);
}

TEST_F(GlTest, FrameBufferWithDepthKeepsTheNearerSurface) {
    tqFbo* f = tqOgl_CreateFbo("Eye", 64, 32, 1, 0);
    ASSERT_NE(nullptr, f) << m_pLog->All();
    EXPECT_NE(0u, f->hDepthRenderbuffer);
    EXPECT_STREQ("Eye", f->szFboName);
    EXPECT_STREQ("FboTex", f->pColorTexture->szTextureName);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, f->hFramebuffer);
    EXPECT_EQ((GLenum)GL_FRAMEBUFFER_COMPLETE_EXT, glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
    glViewport(0, 0, 64, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel of the 64 x 32 buffer, so the quads cover it completely.
    glOrtho(0, 64, 0, 32, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    auto Quad = [](float z) {
        glBegin(GL_QUADS);
        glVertex3f(0, 0, z);
        glVertex3f(64, 0, z);
        glVertex3f(64, 32, z);
        glVertex3f(0, 32, z);
        glEnd();
    };
    glColor3f(1, 0, 0);
    // With this projection z = 0.5 gets depth 0.25 and z = -0.5 gets 0.75. The nearer quad is
    // drawn first on purpose: without a depth buffer the depth test would let the later green one
    // through.
    Quad(0.5f);  // nearer: glOrtho looks down -z
    glColor3f(0, 1, 0);
    Quad(-0.5f);
    unsigned char px[4];
    // The pixel is read while the frame buffer is still bound; after the next line the read would
    // come from the window instead.
    glReadPixels(32, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(0, px[1]);
    tqOgl_FreeFbo(f);

    tqFlagOff off(&GLAD_GL_EXT_framebuffer_object);
    m_pLog->Clear();
    EXPECT_EQ(nullptr, tqOgl_CreateFbo("Eye", 64, 32, 1, 0));
    EXPECT_TRUE(m_pLog->Has(nullptr, "EXT_framebuffer_object not supported\n"));
}
