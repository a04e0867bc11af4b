// Whole frames of the sample building, started as a stand-alone viewer in this process and
// drawn headless from fixed cameras: each render mode, the two stereo modes, the sun with its
// shadows, and the visibility from its closed store room. Each frame is checked for what the
// mode must show and against stored expectations: the mean colour of 8 x 6 cells, compared
// with tolerances (TQ_WRITE_EXPECTATIONS=1 writes them anew from the frames of this driver).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/world_draw.h"
#include "render/world_render.h"
#include "core/core.h"
#include "resources/geometry.h"
#include "render/visibility_pass.h"
#include "spatial/visibility.h"
#include "tests/engine/viewer_fixture.h"
#include "tests/render/render_fixture.h"

namespace {
// The path is fixed to the source tree when compiling, so the test finds and rewrites the same
// file from whatever directory it runs in.
const char* const kExpectations = TQ_SOURCE_DIR "/tests/engine/expected/sample_frames.txt";
// A change here makes the stored file useless until it is written again: each frame has 8 x 6 x 3
// = 144 numbers.
const int kCellsX = 8, kCellsY = 6;

struct Frame {
    int w = 0, h = 0;
    std::vector<unsigned char> px;  // RGBA, rows bottom-up
    // Takes the row from the bottom, as glReadPixels delivers it, and does not check the range.
    const unsigned char* At(int x, int y) const { return &px[4 * ((size_t)y * w + x)]; }
};

// Sky faces: light blue above the horizon, deeper towards the zenith; the zenith blue, the
// nadir a grey green.
void SkySide(int, int y, unsigned char c[4]) {
    // Runs from 0 to 1 over the 64 rows: y = 0 gives (200, 220, 240) and y = 63 gives (80, 140,
    // 240).
    float f = (float)y / 63.0f;
    c[0] = (unsigned char)(200 - 120 * f);
    c[1] = (unsigned char)(220 - 80 * f);
    c[2] = 240;
    c[3] = 255;
}

// What the developer panel hook returns: -1 for no page open, 0 for the page that Background uses
// to leave the world out.
int s_iDevPanel = -1;

// One engine start serves the whole suite, so the tests share the engine, camera and world. SetUp
// resets the sun flag, stereo, background, messages and panel; whatever else a test changes, such
// as the visibility of layers, it has to put back itself.
class SampleFrameTest : public ::testing::Test {
  protected:
    // Writes the sample model, packs it with the system images and the sky faces into a viewer
    // file, and starts the engine from that file as a user's viewer would start.
    static void SetUpTestSuite() {
        s_pDocs = new tqDocumentsScope();
        s_pProgram = new tqTempDir();
        s_pLog = new tqLogCapture();
        tqInput_SetScriptFile(nullptr);
        std::string strModel = s_pProgram->File("Export.bin");
        {
            // The writer logs and allocates through the core modules, which start-up makes again.
            tqTestEnv env;
            ASSERT_EQ(1, tqSample_WriteBuilding(strModel.c_str()));
        }
        std::vector<tqTestResource> resources = tqFixture_SystemResources();
        // The model in the archive is what makes this a stand-alone viewer, which the check of
        // bStandalone below confirms.
        resources.push_back({"Export.bin", tqTest_ReadFile(strModel)});
        const unsigned char kBlue[4] = {70, 120, 230, 255}, kGround[4] = {110, 120, 100, 255};
        // The four faces around the horizon share one gradient; the faces above and below are a
        // single colour each.
        for (const char* pstrFace : {"ZN", "XP", "ZP", "XN"}) {
            resources.push_back({std::string(pstrFace) + ".tga", tqRenderFixture_Tga(64, 64, 3, kBlue, &SkySide)});
        }
        resources.push_back({"YP.tga", tqRenderFixture_Tga(8, 8, 3, kBlue)});
        resources.push_back({"YN.tga", tqRenderFixture_Tga(8, 8, 3, kGround)});
        std::string strViewer = s_pProgram->File("SampleBuilding");
        // The first four bytes are the head of an ELF program, and the resources follow them.
        ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, resources)));
        char szFailure[512];
        ASSERT_EQ(1, tqEngine_Startup(strViewer.c_str(), szFailure)) << szFailure;
        ASSERT_EQ(1, pEngine->bStandalone);
        ASSERT_EQ(1, pEngine->bSkyboxLoaded);
        // The hooks not set here stay null, so these frames carry no interface from a hook.
        tqFrameHooks hooks = {};
        hooks.pfnGetDeveloperPanel = [] { return s_iDevPanel; };
        tqEngine_SetFrameHooks(&hooks);
        LoadExpectations();
    }
    // The log is read after tqEngine_Shutdown, because leaks are reported while the engine closes,
    // and it is deleted only then.
    static void TearDownTestSuite() {
        tqEngine_SetFrameHooks(nullptr);
        tqEngine_Shutdown();
        EXPECT_FALSE(s_pLog->Contains("Leaking")) << "the shadow map, programs and frame buffers are given back";
        EXPECT_FALSE(s_pLog->Contains("Error at position")) << "no program refused";
        delete s_pLog;
        if (getenv("TQ_WRITE_EXPECTATIONS")) WriteExpectations();
        delete s_pDocs;
        delete s_pProgram;
    }
    void SetUp() override {
        pEngine->bSun = 0;
        pEngine->iStereoModeReq = 0;
        pEngine->iBackgroundReq = 4;
        pEngine->fMessageTime = pEngine->fHelpTime = 0.0f;
        s_iDevPanel = -1;
    }

    // The camera at vEye looking at vTarget, its eyes for stereo, its matrices and frustum.
    static void Look(const float* vEye, const float* vTarget) {
        // The order matters: the directions follow from the angles that tqCamera_LookAt sets, the
        // eyes need vRight from the directions, and the matrices come last because they need the
        // position, the eyes and the aspect.
        tqCamera* c = pCam;
        c->bOverview = 0;
        c->bWalk = 1;
        memcpy(c->vPos, vEye, sizeof(c->vPos));
        tqCamera_LookAt(c, vTarget);
        tqCamera_UpdateDirections(c);
        tqWorld_UpdateClipPlanes(c);
        for (int i = 0; i < 3; i++) {
            // Each eye moves half the separation along vRight, so a separation of 0.06 puts them
            // 0.03 to either side.
            c->vEyeLeft[i] = c->vPos[i] - c->vRight[i] * c->fEyeSeparation * 0.5f;
            c->vEyeRight[i] = c->vPos[i] + c->vRight[i] * c->fEyeSeparation * 0.5f;
        }
        tqCamera_SetAspectFromWindow(c, tqWindow_GetWidth(), tqWindow_GetHeight());
        tqCamera_UpdateMatrices(c, 1);
    }
    // The same view from one of its stereo eyes (0 left, 1 right), without stereo.
    static void FromEye(int iEye) {
        // Needs a preceding Look, which places the eyes. It overwrites vPos with one of them, so
        // the middle position is gone until Look is called again.
        tqCamera* c = pCam;
        const float* pEye = iEye == 0 ? c->vEyeLeft : c->vEyeRight;
        memcpy(c->vPos, pEye, sizeof(c->vPos));
        tqCamera_UpdateDirections(c);
        tqCamera_UpdateMatrices(c, 1);
    }
    // The common view of the outdoor tests: from outside a corner, slightly above the building's
    // target point, so that two sides and the sky are in the picture.
    static void Outside() {
        const float vEye[3] = {-6.0f, 4.0f, -9.0f}, vTarget[3] = {6.0f, 2.0f, 4.0f};
        Look(vEye, vTarget);
    }
    // A frame of the render mode (with the stereo mode) after the identifier passes.
    static Frame Draw(int iMode, int iStereo = 0) {
        // Settings are applied first, so that the visibility passes and the frame already work
        // with the requested mode. The camera must have been placed before.
        pEngine->iRenderModeReq = iMode;
        pEngine->iStereoModeReq = iStereo;
        tqEngine_ApplySettings();
        // Two whole identifier images: what the first did not see has left the grace frames.
        for (int i = 0; i < 8; i++) tqRender_UpdateVisibility(pEngine->bDrawFlare, pCam, 0.0f);
        tqEngine_DrawFrame();
        Frame f;
        f.w = tqWindow_GetWidth();
        f.h = tqWindow_GetHeight();
        f.px.resize((size_t)f.w * f.h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, f.w, f.h, GL_RGBA, GL_UNSIGNED_BYTE, f.px.data());
        // The variable names a directory to keep the frames in. The counter runs on over the whole
        // process, so the names sort in drawing order, the first being like
        // frame_00_mode5_stereo0.bmp.
        if (const char* pstrDir = getenv("TQ_KEEP_FRAMES")) {
            static int s_n = 0;
            char szPath[1024];
            snprintf(szPath, sizeof(szPath), "%s/frame_%02d_mode%d_stereo%d.bmp", pstrDir, s_n++, iMode, iStereo);
            tqOgl_Screenshot(szPath, nullptr);
        }
        return f;
    }
    // The background alone: the developer page leaves the world out.
    static Frame Background() {
        // The panel is set for this one frame and put back at once, since later frames must show
        // the world again.
        s_iDevPanel = 0;
        Frame f = Draw(5);
        s_iDevPanel = -1;
        return f;
    }
    // Pixels where the building covers the background.
    static std::vector<char> Mask(const Frame& world, const Frame& sky) {
        // Both frames must come from the same camera and have the same size. A pixel counts when
        // its three channel differences add up to more than 12: 5 + 4 + 3 does not, 5 + 4 + 4
        // does. Parts of the building in the colour of the sky are missed.
        std::vector<char> m((size_t)world.w * world.h, 0);
        for (size_t i = 0; i < m.size(); i++) {
            int d = 0;
            for (int c = 0; c < 3; c++) d += abs(world.px[4 * i + c] - sky.px[4 * i + c]);
            m[i] = d > 12;
        }
        return m;
    }
    // The part of the masked pixels that pass the test, from 0 to 1; an empty mask gives 0 instead
    // of a division by zero.
    static double Share(const std::vector<char>& mask, const Frame& f, bool (*pfnTest)(const unsigned char*)) {
        size_t n = 0, k = 0;
        for (size_t i = 0; i < mask.size(); i++) {
            if (!mask[i]) continue;
            n++;
            k += pfnTest(&f.px[4 * i]);
        }
        return n ? (double)k / (double)n : 0.0;
    }

    // Stored expectations: per frame name, the mean colour of every cell.
    static std::vector<int> Cells(const Frame& f) {
        // Gives 144 numbers: cells from left to right, bottom row first, with red, green and blue
        // for each.
        std::vector<int> out;
        for (int cy = 0; cy < kCellsY; cy++) {
            for (int cx = 0; cx < kCellsX; cx++) {
                long sum[3] = {0, 0, 0}, n = 0;
                // A cell ends exactly where the next begins, also when the size does not divide
                // evenly. A height of 100 is cut at 0, 16, 33, 50, 66, 83 and 100, so no row is
                // lost or counted twice.
                for (int y = cy * f.h / kCellsY; y < (cy + 1) * f.h / kCellsY; y++) {
                    for (int x = cx * f.w / kCellsX; x < (cx + 1) * f.w / kCellsX; x++, n++) {
                        for (int c = 0; c < 3; c++) sum[c] += f.At(x, y)[c];
                    }
                }
                for (int c = 0; c < 3; c++) out.push_back((int)(sum[c] / (n ? n : 1)));
            }
        }
        return out;
    }
    static void CompareWithStored(const char* pstrName, const Frame& f) {
        std::vector<int> cells = Cells(f);
        // Recorded before the early return, because this map is what WriteExpectations saves at
        // the end of the suite.
        s_written[pstrName] = cells;
        if (getenv("TQ_WRITE_EXPECTATIONS")) return;
        auto it = s_stored.find(pstrName);
        ASSERT_NE(s_stored.end(), it) << "no stored expectation for " << pstrName << " in " << kExpectations
                                      << " (TQ_WRITE_EXPECTATIONS=1 writes them)";
        // Stops here on a line of another length, as the loop below reads the stored list by the
        // same index.
        ASSERT_EQ(cells.size(), it->second.size());
        int iWorst = 0;
        long iSum = 0;
        for (size_t i = 0; i < cells.size(); i++) {
            int d = abs(cells[i] - it->second[i]);
            iWorst = std::max(iWorst, d);
            iSum += d;
        }
        // The division drops the fraction, so with 144 numbers a sum of 719 still gives 4 and 720
        // is the first to fail.
        EXPECT_LE(iSum / (long)cells.size(), 4) << pstrName << ": mean cell difference";
        // The mean alone would hide a change confined to one spot, so a single cell is limited
        // too, more loosely.
        EXPECT_LE(iWorst, 24) << pstrName << ": worst cell difference";
    }
    static void LoadExpectations() {
        // Without the file the map stays empty; then each comparison fails with its own message,
        // except when expectations are being written.
        std::ifstream in(kExpectations);
        std::string strLine;
        while (std::getline(in, strLine)) {
            std::istringstream line(strLine);
            std::string strName;
            // Skips blank lines and comments. In the other lines the first word is the frame's
            // name and the numbers follow.
            if (!(line >> strName) || strName[0] == '#') continue;
            std::vector<int> values;
            int v;
            while (line >> v) values.push_back(v);
            s_stored[strName] = values;
        }
    }
    static void WriteExpectations() {
        // Opening the file empties it, and only frames compared in this run are written. A run
        // limited to some of the tests would drop the expectations of the others.
        std::ofstream out(kExpectations);
        out << "# Mean colour (r g b) of 8 x 6 cells, bottom row first, of the sample frames of\n"
               "# tests/engine/test_frame_sample.cpp; written by it with TQ_WRITE_EXPECTATIONS=1.\n";
        for (const auto& kv : s_written) {
            out << kv.first;
            for (int v : kv.second) out << ' ' << v;
            out << '\n';
        }
    }

    // Held by pointer so that the suite decides when they are made and destroyed: the log goes
    // after the engine's shutdown, the directories last.
    static tqDocumentsScope* s_pDocs;
    static tqTempDir* s_pProgram;
    static tqLogCapture* s_pLog;
    static std::map<std::string, std::vector<int>> s_stored, s_written;
};
tqDocumentsScope* SampleFrameTest::s_pDocs = nullptr;
tqTempDir* SampleFrameTest::s_pProgram = nullptr;
tqLogCapture* SampleFrameTest::s_pLog = nullptr;
std::map<std::string, std::vector<int>> SampleFrameTest::s_stored, SampleFrameTest::s_written;

// The two counts of the draw statistics, without their digit groups.
int ReadStats(int* piDrawn, int* piAll) {
    // Blanks are dropped so that each count can be read as one number: \"1 234/56 789\" becomes
    // \"1234/56789\". The result is 2 when both were found.
    std::string s;
    for (const char* p = tqRender_GetDrawStats(); *p; p++) {
        if (*p != ' ') s += *p;
    }
    return sscanf(s.c_str(), "%d/%d", piDrawn, piAll);
}

// Grey and coloured leave a gap between them: (100, 110, 120) is neither, so a slight tint does
// not decide a share either way.
bool IsGrey(const unsigned char* p) { return abs(p[0] - p[1]) <= 4 && abs(p[1] - p[2]) <= 4; }
bool IsColoured(const unsigned char* p) { return abs(p[0] - p[2]) > 24 || abs(p[0] - p[1]) > 24; }
bool IsWhite(const unsigned char* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; }
bool IsBlack(const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }
}  // namespace

TEST_F(SampleFrameTest, EachRenderModeShowsTheBuildingItsWay) {
    // The loops below use the modes 0 to 5 by number, which needs the full list with programs and
    // lighting.
    ASSERT_EQ(6, pEngine->iRenderModeCount);
    Outside();
    Frame sky = Background();
    // Four rows below the upper edge, where the view looks highest and the sky is at its deepest
    // blue.
    const unsigned char* pZenith = sky.At(sky.w / 2, sky.h - 4);
    EXPECT_GT(pZenith[2], pZenith[0] + 40) << "the sky box behind";

    Frame modes[6];
    for (int m = 0; m < 6; m++) modes[m] = Draw(m);
    // Mode 5 gives the mask for the other modes because it shows the building in its own colours
    // without depending on light.
    std::vector<char> mask = Mask(modes[5], sky);
    size_t nBuilding = 0;
    for (char c : mask) nBuilding += c;
    EXPECT_GT(nBuilding, mask.size() / 5) << "the building fills a good part of the view";
    EXPECT_LT(nBuilding, mask.size() * 9 / 10) << "with sky around it";

    // Mode 0 without light: the background only (the lighting brings the light).
    std::vector<char> maskUnlit = Mask(modes[0], sky);
    EXPECT_EQ(0, std::count(maskUnlit.begin(), maskUnlit.end(), 1));
    // Hidden line: white faces and black edges.
    EXPECT_GT(Share(mask, modes[1], IsWhite), 0.6);
    EXPECT_GT(Share(mask, modes[1], IsBlack), 0.005);
    // Metal: grey shading, no textures, no material colours (glass lets some sky through).
    EXPECT_GT(Share(mask, modes[2], IsGrey), 0.9);
    // Glass and the building's outline take in some sky colour, so a tenth is allowed.
    EXPECT_LT(Share(mask, modes[2], IsColoured), 0.1);
    // Headlight and no lights: the materials' colours and textures.
    EXPECT_GT(Share(mask, modes[3], IsColoured), Share(mask, modes[2], IsColoured) + 0.02);
    EXPECT_GT(Share(mask, modes[5], IsColoured), Share(mask, modes[2], IsColoured) + 0.02);
    const char* const kNames[6] = {"mode0", "mode1", "mode2", "mode3", "mode4", "mode5"};
    // The assertions inside CompareWithStored leave just that function, so one missing expectation
    // does not keep the remaining frames from being compared or recorded.
    for (int m = 0; m < 6; m++) CompareWithStored(kNames[m], modes[m]);
    CompareWithStored("background", sky);
}

// Uses the hidden line mode throughout: its picture is black and white, so any difference between
// red and green has to come from the colour masks of the eyes.
TEST_F(SampleFrameTest, RedCyanAndLeftRightStereo) {
    Outside();
    Frame mono = Draw(1);
    size_t nSplit = 0;
    // Counts pixels whose red and green are more than 60 apart. Fewer than one in a thousand may
    // be, whereas the red/cyan frame below must have more than one in five hundred.
    for (size_t i = 0; i < mono.px.size(); i += 4) nSplit += abs(mono.px[i] - mono.px[i + 1]) > 60;
    EXPECT_LT(nSplit, mono.px.size() / 4 / 1000) << "hidden line alone is grey";

    Frame redCyan = Draw(1, 1);
    size_t nRed = 0;
    for (size_t i = 0; i < redCyan.px.size(); i += 4) nRed += abs(redCyan.px[i] - redCyan.px[i + 1]) > 60;
    EXPECT_GT(nRed, redCyan.px.size() / 4 / 500) << "the eyes' edges fall apart in red and cyan";
    CompareWithStored("redcyan", redCyan);
    // Red is the left eye's picture, green and blue the right eye's.
    FromEye(0);
    Frame left = Draw(1);
    // Puts the camera back in the middle and the eyes on both sides of it before moving to the
    // right one.
    Outside();
    FromEye(1);
    Frame right = Draw(1);
    size_t nLeftApart = 0, nRightApart = 0;
    for (size_t i = 0; i < redCyan.px.size(); i += 4) {
        // Each channel is held against the frame drawn alone from its eye. A mix-up of the eyes
        // would shift the edges in both counts; one pixel in two hundred may differ.
        nLeftApart += abs(redCyan.px[i] - left.px[i]) > 8;
        nRightApart += abs(redCyan.px[i + 1] - right.px[i + 1]) > 8 || abs(redCyan.px[i + 2] - right.px[i + 2]) > 8;
    }
    EXPECT_LT(nLeftApart, redCyan.px.size() / 4 / 200);
    EXPECT_LT(nRightApart, redCyan.px.size() / 4 / 200);
    Outside();

    Frame leftRight = Draw(1, 2);
    long aiMean[2] = {0, 0};
    for (int y = 0; y < leftRight.h; y++) {
        // The comparison serves as index: 0 for a pixel in the left half, 1 in the right.
        for (int x = 0; x < leftRight.w; x++) aiMean[x >= leftRight.w / 2] += leftRight.At(x, y)[0];
    }
    long n = (long)leftRight.w / 2 * leftRight.h;
    // The two halves see nearly the same scene, so their mean red values must be close; an empty
    // or wrongly placed half would be far off.
    EXPECT_NEAR((double)aiMean[0] / n, (double)aiMean[1] / n, 6.0) << "both halves show the building";
    int nDiffer = 0;
    for (int y = 0; y < leftRight.h; y += 8) {
        for (int x = 0; x < leftRight.w / 2; x += 8) {
            // Holds each sampled pixel against the one half a window further right. One clear
            // difference is enough to show that the halves are not copies of a single view.
            nDiffer += abs(leftRight.At(x, y)[0] - leftRight.At(x + leftRight.w / 2, y)[0]) > 60;
        }
    }
    EXPECT_GT(nDiffer, 0) << "from two eyes";
    CompareWithStored("leftright", leftRight);
}

TEST_F(SampleFrameTest, TheSunCastsAShadowEdge) {
    // The sun from the east-south-east, low: the building's shadow falls to the left of it.
    pEngine->iSunAzimuthReq = 135;
    pEngine->iSunElevationReq = 35;
    Outside();
    Frame sky = Background();
    // Drawn before the switch, as the reference against which light and shadow are told apart.
    Frame plain = Draw(3);
    pEngine->iRenderModeReq = 3;
    tqEngine_ApplySettings();
    // The mode with the headlight has to be applied by now, as the switch does not turn the sun on
    // in every mode.
    tqEngine_ToggleSun();
    ASSERT_EQ(1, pEngine->bSun);
    // The deferred sun update runs two frames after the switch.
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    ASSERT_EQ(0, pEngine->iSunUpdateCount);
    // The frame updates run the viewer's own camera handling, so the view is set again to match
    // the frame drawn before, pixel for pixel.
    Outside();
    EXPECT_FLOAT_EQ(0.26f, tqEngine_GetSunValue());
    Frame sun = Draw(3);
    std::vector<char> mask = Mask(plain, sky);
    size_t nLit = 0, nShadow = 0, n = 0;
    for (size_t i = 0; i < mask.size(); i++) {
        if (!mask[i]) continue;
        n++;
        // Red alone is compared. A gain above 25 counts as lit, a change of at most 3 as shadow,
        // and what lies between, such as soft edges, as neither.
        int d = sun.px[4 * i] - plain.px[4 * i];
        nLit += d > 25;
        nShadow += abs(d) <= 3;
    }
    EXPECT_GT(nLit, n / 20) << "the additive sun brightens what it reaches";
    EXPECT_GT(nShadow, n / 20) << "and leaves the shadows as they were";
    CompareWithStored("sun", sun);
    // Switched off in the regular way, because the engine lives on for the next test and SetUp
    // clears just the flag.
    tqEngine_ToggleSun();
    EXPECT_EQ(0, pEngine->bSun);
}

TEST_F(SampleFrameTest, HidingALayerTakesItsShadowAway) {
    pEngine->iSunAzimuthReq = 135;
    pEngine->iSunElevationReq = 35;
    pEngine->iRenderModeReq = 3;
    tqEngine_ApplySettings();
    tqEngine_ToggleSun();
    ASSERT_EQ(1, pEngine->bSun);
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    Outside();
    Frame whole = Draw(3);
    // The walls and the roof cast the building's shadow on the site. Hide them as a click in
    // the Layers page does: the flags flip now, both deferred updates follow two frames later.
    const int aiHidden[] = {TQ_SAMPLE_LAYER_EXTERIOR_WALLS, TQ_SAMPLE_LAYER_ROOF};
    // This changes the flag alone; the element groups follow when the layer update runs.
    for (int i : aiHidden) tqLayers_GetLayer(i)->bVisible = 0;
    pEngine->iSunUpdateCount = pEngine->iLayerUpdateCount = 1;
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    // Both counters back at 0 mean that the updates have been carried out, so the next frame shows
    // the finished state.
    ASSERT_EQ(0, pEngine->iSunUpdateCount);
    ASSERT_EQ(0, pEngine->iLayerUpdateCount);
    ASSERT_EQ(1, pWorld->bAnyHiddenElement);
    Outside();
    Frame hidden = Draw(3);
    // The same view with the shadow map drawn again from the groups as they now are.
    pEngine->iSunUpdateCount = 1;
    // Just the sun update is repeated. If the first one had still drawn the hidden walls into the
    // shadow map, this frame would differ from the one before.
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    Outside();
    Frame fresh = Draw(3);
    size_t nChanged = 0, nStale = 0;
    for (size_t i = 0; i < whole.px.size(); i += 4) {
        nChanged += abs(fresh.px[i] - whole.px[i]) > 25;
        nStale += abs(fresh.px[i] - hidden.px[i]) > 25;
    }
    // At least one pixel in twenty must change, so the scene is known to depend on the hidden
    // layers; without that the next check would prove little.
    EXPECT_GT(nChanged, whole.px.size() / 4 / 20) << "the hidden walls and their shadow are gone";
    EXPECT_LT(nStale, whole.px.size() / 4 / 2000) << "no shadow of the hidden layers stays behind";
    // The layers belong to the shared world, so they are shown again and both updates run before
    // the test ends.
    for (int i : aiHidden) tqLayers_GetLayer(i)->bVisible = 1;
    pEngine->iSunUpdateCount = pEngine->iLayerUpdateCount = 1;
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    tqEngine_ToggleSun();
    EXPECT_EQ(0, pEngine->bSun);
}

TEST_F(SampleFrameTest, FromTheClosedStoreRoomTheRestIsNotDrawn) {
    int iAll = 0;
    const float* a = TQ_SAMPLE_CLOSED_ROOM_MIN;
    const float* b = TQ_SAMPLE_CLOSED_ROOM_MAX;
    // The eye stands 1 to the right of the room's middle and looks along -x at the opposite wall,
    // at one height and depth, so the view is level.
    const float vEye[3] = {(a[0] + b[0]) / 2 + 1.0f, 1.6f, (a[2] + b[2]) / 2};
    const float vTarget[3] = {a[0], 1.6f, (a[2] + b[2]) / 2};
    Look(vEye, vTarget);
    // The picture itself is not needed: the call is made for its visibility passes and for the
    // draw statistics it leaves behind.
    Draw(5);
    int iDrawnInside = 0;
    ASSERT_EQ(2, ReadStats(&iDrawnInside, &iAll));
    EXPECT_EQ(pWorld->nTriangles, iAll);
    EXPECT_LT(iDrawnInside, iAll) << "groups behind the store's walls are left out";
    int nLeftOut = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        // Asks the same question per group as the statistics answer in triangles, so that both
        // ways of counting must agree that something was left out.
        nLeftOut += !tqVis_IsGroupDrawn(&pWorld->pElementGroups[g], pCam->vPos);
    }
    EXPECT_GT(nLeftOut, 0);
    // Every group reaching into the room is drawn.
    const float vCenter[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    const float vHalf[3] = {(b[0] - a[0]) / 2, (b[1] - a[1]) / 2, (b[2] - a[2]) / 2};
    int nInRoom = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        // The test of the boxes has no margin, so groups are taken by their bounds and may include
        // one that merely borders on the room.
        if (!tqCore_BoxesOverlap(pGroup->vCenter, pGroup->vHalf, vCenter, vHalf, 0.0f)) continue;
        nInRoom++;
        EXPECT_TRUE(tqVis_IsGroupDrawn(pGroup, pCam->vPos)) << "group " << g;
    }
    // Guards the loop above, which would pass without checking anything if no box reached into the
    // room.
    EXPECT_GT(nInRoom, 0);
}

TEST_F(SampleFrameTest, TheRedrawDuringLongWorkStampsWhatTheFrustumHolds) {
    Outside();
    // Stamps far in the past make sure that a group counted below was stamped by this one redraw
    // and not by an earlier test.
    for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->pElementGroups[g].iLastSeenFrame = -100;
    int iBefore = pWorld->iVisFrame;
    tqEngine_RedrawCallback();
    // The redraw opens exactly one new visibility frame, whose number is the stamp looked for
    // next.
    EXPECT_EQ(iBefore + 1, pWorld->iVisFrame);
    int nStamped = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) nStamped += pWorld->pElementGroups[g].iLastSeenFrame == iBefore + 1;
    // Here the frustum alone decides, unlike in the store room test, where walls keep groups from
    // being drawn.
    EXPECT_EQ(pWorld->nElementGroups, nStamped) << "the whole building lies ahead, walls or not";
}
