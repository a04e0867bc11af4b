// Sky box faces from the archive and the data folder, and which face the eye sees; the flare
// textures and the exposure table of the world start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "render/gl.h"
#include "render/ogl.h"
#include "render/skybox.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "tests/render/render_fixture.h"

namespace {
// Gives each sky box face its own flat colour, so that a single pixel in the middle of the view
// tells which face lies ahead. Faces come from the archive with tqSkybox_Load(1) or from the data
// folder with tqSkybox_Load(0); tqSkybox_Init must come before either, and CentreAfterDraw then
// draws and reads the pixel. The last two tests leave the sky box aside and start the renderer,
// once with its resources complete and then with one missing or damaged at a time.
const char* const kFaces[6] = {"ZN", "XP", "ZP", "XN", "YP", "YN"};
// Rows follow the order of kFaces, which is also the order of apSkyFaces. No two rows share a
// colour and none is black, the clear colour, so a face cannot be mistaken for another or for an
// empty view.
const unsigned char kFaceColors[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255}, {0, 0, 255, 255},
                                         {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

class SkyboxTest : public RenderTest {
  protected:
    // The sky box is shut down before the base class takes down what it set up. A test may already
    // have shut it down itself, so this second call has to be harmless and its result is ignored.
    void TearDown() override {
        tqSkybox_Shutdown();
        RenderTest::TearDown();
    }
    // The centre pixel after drawing the sky box around the origin, looking along -Z.
    std::vector<unsigned char> CentreAfterDraw(float fAngle) {
        glViewport(0, 0, m_iWidth, m_iHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The half width equals the near distance, 0.1 each, which gives a 90 degree view. The
        // centre pixel therefore lies far from the seams between faces.
        glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float afEye[3] = {0, 0, 0};
        tqSkybox_Draw(afEye, fAngle);
        return ReadPixels(m_iWidth / 2, m_iHeight / 2, 1, 1);
    }
};

// Compares red, green and blue exactly and leaves out alpha. Filtering cannot disturb this,
// because a face has the same colour in all its texels.
bool SameColor(const std::vector<unsigned char>& px, const unsigned char* c) {
    return px[0] == c[0] && px[1] == c[1] && px[2] == c[2];
}
}  // namespace

TEST_F(SkyboxTest, MissingFacesShowTheDefaultTextureAndBmpWinsOverTga) {
    const unsigned char kWhite[4] = {255, 255, 255, 255};
    // ZN exists only as TGA, while YP exists as both, with the TGA in white so that the wrong
    // choice could be noticed. The other four faces are missing.
    WriteArchive({{"ZN.tga", tqRenderFixture_Tga(8, 8, 3, kFaceColors[0])},
                  {"YP.tga", tqRenderFixture_Tga(8, 8, 3, kWhite)},
                  {"YP.bmp", tqRenderFixture_Bmp(8, 8, kFaceColors[4])}});
    ASSERT_EQ(1, tqSkybox_Init());
    EXPECT_EQ(0, tqSkybox_Init());
    EXPECT_TRUE(m_pLog->Has("[error] tqSkybox_Init", "Skybox already initialized\n"));
    ASSERT_EQ(1, tqSkybox_Load(1)) << m_pLog->All();
    // Replaced faces count too: two were loaded and four show the default texture, yet the number
    // is 6.
    EXPECT_EQ(6, pSkybox->iNumSkyFaces);
    int nDefault = 0;
    for (tqTexture* p : pSkybox->apSkyFaces) nDefault += p == tqOgl_GetDefaultTexture();
    EXPECT_EQ(4, nDefault);
    EXPECT_STREQ("YP.bmp", pSkybox->apSkyFaces[4]->szTextureName);
    EXPECT_TRUE(m_pLog->Has("tqSkybox_Load", "Failed to load 'XP.tga'\n"));
    EXPECT_TRUE(SameColor(CentreAfterDraw(0.0f), kFaceColors[0]));
    int iDefaultBytes = pOgl->iVideoMemoryUsed;
    EXPECT_EQ(1, tqSkybox_Shutdown());
    // Only the ZN and YP textures can lower the count here; the four other entries point to the
    // shared default texture, which must outlive the sky box.
    EXPECT_LT(pOgl->iVideoMemoryUsed, iDefaultBytes) << "its own faces are freed";
    EXPECT_NE(nullptr, tqOgl_GetDefaultTexture()) << "the shared texture is not";
}

TEST_F(SkyboxTest, FacesFromTheDataFolderSurroundTheEyeAndTurnWithTheAngle) {
    std::string strFolder = m_pEnv->Dir().Path() + "Data/Textures/Skybox/";
    std::filesystem::create_directories(strFolder);
    // Only TGA files are written, so the load has to try the BMP name first, miss, and go on to
    // the TGA, as the two log lines below show.
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(tqTest_WriteFile(strFolder + kFaces[i] + ".tga", tqRenderFixture_Tga(8, 8, 3, kFaceColors[i])));
    }
    ASSERT_EQ(1, tqSkybox_Init());
    ASSERT_EQ(1, tqSkybox_Load(0)) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqSkybox_Load", ("Trying to load '" + strFolder + "ZN.bmp'\n").c_str()));
    EXPECT_TRUE(m_pLog->Has("tqSkybox_Load", ("Trying to load '" + strFolder + "ZN.tga'\n").c_str()));
    EXPECT_TRUE(SameColor(CentreAfterDraw(0.0f), kFaceColors[0])) << "ZN ahead along -Z";
    // kFaces does not go round in steps of the angle seen here: 90 degrees brings up index 3 and
    // 180 degrees index 2.
    EXPECT_TRUE(SameColor(CentreAfterDraw(90.0f), kFaceColors[3])) << "turned by 90: XN ahead";
    EXPECT_TRUE(SameColor(CentreAfterDraw(180.0f), kFaceColors[2])) << "turned by 180: ZP ahead";
    // The depth range is context state that outlasts the draw. If it were left changed, geometry
    // drawn afterwards would get the wrong depths.
    GLfloat afRange[2];
    glGetFloatv(GL_DEPTH_RANGE, afRange);
    EXPECT_EQ(0.0f, afRange[0]);
    EXPECT_EQ(1.0f, afRange[1]);

    // Up and down: the eye turned to +Y and -Y (the view turns the world the other way).
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Turning the world by -90 degrees about X carries +Y onto -Z, the viewing direction. The
    // viewport and projection are still those of the last CentreAfterDraw.
    glRotatef(-90.0f, 1, 0, 0);
    const float afEye[3] = {0, 0, 0};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tqSkybox_Draw(afEye, 0.0f);
    EXPECT_TRUE(SameColor(ReadPixels(m_iWidth / 2, m_iHeight / 2, 1, 1), kFaceColors[4])) << "YP above";
    // Without this reset the +90 would only cancel the earlier -90, and ZN would be ahead again
    // instead of YN.
    glLoadIdentity();
    glRotatef(90.0f, 1, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tqSkybox_Draw(afEye, 0.0f);
    EXPECT_TRUE(SameColor(ReadPixels(m_iWidth / 2, m_iHeight / 2, 1, 1), kFaceColors[5])) << "YN below";
}

TEST_F(SkyboxTest, NoFaceAtAllFailsTheLoadAndDrawsNothing) {
    // Loading before tqSkybox_Init is refused with a log line of its own, different from the one
    // for finding no images.
    EXPECT_EQ(0, tqSkybox_Load(1));
    EXPECT_TRUE(m_pLog->Has("tqSkybox_Load", "Skybox is not initialized\n"));
    ASSERT_EQ(1, tqSkybox_Init());
    EXPECT_EQ(0, tqSkybox_Load(1));
    EXPECT_TRUE(m_pLog->Has("[error] tqSkybox_Load", "None of the skybox images could be loaded\n"));
    std::vector<unsigned char> px = CentreAfterDraw(0.0f);
    // The bytes cannot be negative, so a sum of 0 means that all three channels still hold the
    // clear colour.
    EXPECT_EQ(0, px[0] + px[1] + px[2]);
}

TEST_F(RenderTest, WorldStartLoadsFlaresAndTheExposureTable) {
    ASSERT_EQ(1, tqRender_InitRenderer()) << m_pLog->All();
    EXPECT_EQ(64, pRenderer->pFlareTex->iTextureWidth);
    EXPECT_STREQ("Flare2.tga", pRenderer->pFlareTex2->szTextureName);
    ASSERT_NE(nullptr, pRenderer->pExposureTexture);
    EXPECT_EQ(0, pRenderer->pExposureTexture->iVideoBytes) << "the table is not counted";
    unsigned char aucTable[256];
    glBindTexture(GL_TEXTURE_1D, pRenderer->pExposureTexture->hTextureGL);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, aucTable);
    GLint iFilter = 0;
    // The filter is read while the table is still bound, since the query goes to the bound
    // texture. GL_NEAREST makes a lookup return an entry as stored, not a blend of two.
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, &iFilter);
    glBindTexture(GL_TEXTURE_1D, 0);
    std::vector<unsigned char> table = tqRenderFixture_Exposure();
    EXPECT_EQ(0, memcmp(aucTable, table.data(), 256));
    EXPECT_EQ(GL_NEAREST, iFilter);
    // A second start is refused while the renderer exists, and the refusal leaves it intact: the
    // shutdown that follows still succeeds.
    EXPECT_EQ(0, tqRender_InitRenderer());
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
    EXPECT_EQ(nullptr, pRenderer);
}

TEST_F(RenderTest, EachMissingWorldResourceFailsTheStartWithItsLine) {
    // A row with bBroken false leaves the resource out of the archive; true keeps it but damages
    // its data. The two cases fail at different steps and so log different lines.
    const struct {
        const char* pstrReplace;
        bool bBroken;  // kept, but damaged
        const char* pstrLine;
    } rows[] = {
        {"Flare.tga", false, "!tqCore_GetResource : Flare.tga\n"},
        {"Flare.tga", true, "!tqOgl_LoadTexture : pFlareTex\n"},
        {"Flare2.tga", false, "!tqCore_GetResource : Flare2.tga\n"},
        {"Exposure8.raw", false, "!tqCore_GetResource : Exposure8.raw\n"},
        {"Exposure8.raw", true, "!fread : Exposure8.raw\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pstrLine);
        // The list is built anew for each row, so damage done for one row does not reach the next.
        std::vector<tqTestResource> all = tqRenderFixture_WorldResources();
        std::vector<tqTestResource> kept;
        for (auto& res : all) {
            if (res.strName == r.pstrReplace && !r.bBroken) continue;
            // A TGA of an image type nobody writes; a table of fewer than 256 entries.
            if (res.strName == r.pstrReplace) {
                if (res.strName == "Flare.tga") res.data[2] = 99;
                else res.data.resize(100);
            }
            kept.push_back(res);
        }
        std::vector<unsigned char> image = {'E', 'L', 'F'};
        ASSERT_TRUE(tqTest_WriteFile(SourcePath(), tqTest_BuildArchive(image, kept)));
        m_pLog->Clear();
        EXPECT_EQ(0, tqRender_InitRenderer());
        EXPECT_TRUE(m_pLog->Has("[error] tqWorld_Init", r.pstrLine)) << m_pLog->All();
        // This also keeps the rows apart: a renderer left behind would make the next start fail
        // for being already there, not for its own resource.
        EXPECT_EQ(nullptr, pRenderer) << "nothing half made is kept";
    }
}
