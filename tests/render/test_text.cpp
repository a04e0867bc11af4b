// Text through the platform's fonts into the text texture, drawn and measured on the real
// driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/gl.h"
#include "render/ogl.h"
#include "tests/render/gl_fixture.h"

namespace {
class TextTest : public GlTest {
  protected:
    void SetUp() override {
        m_iWidth = 640;
        m_iHeight = 64;
        GlTest::SetUp();
        ASSERT_EQ(1, tqOgl_InitFont(0, "Arial", 10, 0)) << m_pLog->All();
        Begin2D();
    }
    // Draws one text on black and returns the lit columns' range and the lit pixel count.
    struct Extent {
        int iMinX = 1 << 30, iMaxX = -1, iMinY = 1 << 30, iMaxY = -1, nLit = 0;
    };
    Extent Draw(int iFont, float x, float y, const char* pstrText, std::vector<unsigned char>* pPixels = nullptr) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        tqOgl_BeginText();
        tqOgl_DrawText(iFont, x, y, pstrText);
        tqOgl_EndText();
        std::vector<unsigned char> px = ReadPixels(0, 0, m_iWidth, m_iHeight);
        Extent e;
        for (int iy = 0; iy < m_iHeight; iy++) {
            for (int ix = 0; ix < m_iWidth; ix++) {
                if (px[((size_t)iy * m_iWidth + ix) * 4] < 128) continue;
                e.nLit++;
                e.iMinX = std::min(e.iMinX, ix), e.iMaxX = std::max(e.iMaxX, ix);
                e.iMinY = std::min(e.iMinY, iy), e.iMaxY = std::max(e.iMaxY, iy);
            }
        }
        if (pPixels) *pPixels = px;
        return e;
    }
};
}  // namespace

TEST_F(TextTest, TextIsDrawnInsideItsMeasuredWidthAndLine) {
    int iWidth = tqOgl_GetTextWidth(0, "Hello, World");
    EXPECT_GT(iWidth, 40);
    EXPECT_LT(iWidth, 100);
    EXPECT_GT(tqOgl_GetTextWidth(0, "Hello, World!!"), iWidth);
    Extent e = Draw(0, 20, 30, "Hello, World");
    EXPECT_GT(e.nLit, 40);
    EXPECT_GE(e.iMinX, 20);
    EXPECT_LT(e.iMaxX, 20 + iWidth);
    EXPECT_GE(e.iMinY, 30);
    EXPECT_LT(e.iMaxY, 30 + 16);
    EXPECT_GT(e.iMaxX - e.iMinX, iWidth - 6) << "the text spans its width";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // One-bit coverage: every drawn pixel is fully white, none half-tone.
    std::vector<unsigned char> px;
    Draw(2, 20, 30, "Large", &px);
    for (size_t i = 0; i < px.size(); i += 4) EXPECT_TRUE(px[i] == 0 || px[i] == 255) << i;
    EXPECT_GT(tqOgl_GetTextWidth(2, "Large"), tqOgl_GetTextWidth(0, "Large"));
}

TEST_F(TextTest, FontsOutsideTheThreeDrawAndMeasureNothing) {
    EXPECT_EQ(0, Draw(3, 20, 30, "Hello").nLit);
    EXPECT_EQ(0, Draw(-1, 20, 30, "Hello").nLit);
    EXPECT_EQ(0, tqOgl_GetTextWidth(3, "Hello"));
    EXPECT_EQ(0, tqOgl_GetTextWidth(0, ""));
}

TEST_F(TextTest, WideTextsAreShortenedToAPathTailOrCut) {
    tqOgl_SetMaxTextWidth(100);
    const char* pstrPath = "/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/House.exe";
    ASSERT_GT(tqOgl_GetTextWidth(0, pstrPath), 100);
    std::vector<unsigned char> shortened, tail;
    Draw(0, 10, 20, pstrPath, &shortened);
    Draw(0, 10, 20, "/House.exe", &tail);
    EXPECT_EQ(tail, shortened) << "the first tail that fits is drawn";

    std::string strLong(80, 'W');
    Extent e = Draw(0, 10, 20, strLong.c_str());
    EXPECT_GT(e.nLit, 0);
    EXPECT_LE(e.iMaxX, 10 + 100) << "no separator: cut at the limit";

    // Font 2 takes the bitmap width as its limit, not the text limit.
    Extent eLarge = Draw(2, 0, 20, "Wide text in the large font");
    EXPECT_GT(eLarge.iMaxX, 100);
}

TEST_F(TextTest, CodePageTextsAreConvertedWithTheCharacterSet) {
    // "\xe9" is e-acute in the Western code page; in the Cyrillic one the same byte is a
    // different letter, so the two draws differ.
    std::vector<unsigned char> western, cyrillic;
    Draw(0, 10, 20, "caf\xe9", &western);
    ASSERT_EQ(1, tqOgl_InitFont(204, "Arial", 10, 0));
    Draw(0, 10, 20, "caf\xe9", &cyrillic);
    EXPECT_NE(western, cyrillic);
    ASSERT_EQ(1, tqOgl_InitFont(0, "No Such Face", 10, 3));
    EXPECT_TRUE(m_pLog->Contains("Font 'No Such Face' is not installed, using '")) << m_pLog->All();
    Extent e = Draw(0, 10, 20, "Offset");
    EXPECT_GE(e.iMinY, 23) << "the y offset moves every text";
}
