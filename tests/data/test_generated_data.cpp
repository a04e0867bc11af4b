// The system resources the build made, read back through the viewer's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/bytes.h"
#include "tests/data/data_test.h"
#include "tests/support/test_support.h"

namespace {

std::string System(const char* pstrName) { return tqDataTest_DistDir() + "Data/Textures/System/" + pstrName; }

bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Every image the viewer loads reads back with the size and channels its users expect; sides
// are powers of two, so drivers without free texture sizes need no rescaling.
TEST(GeneratedData, ImagesReadBackWithTheirSizes) {
    tqTestEnv env;
    struct Case {
        std::string strPath;
        int iWidth, iHeight, iBytes;
    };
    std::vector<Case> cases = {
        {System("Cursor.tga"), 32, 32, 4},  {System("Check.tga"), 16, 16, 4},
        {System("Cross.tga"), 16, 16, 4},   {System("Cross2.tga"), 16, 16, 4},
        {System("Rec.tga"), 32, 32, 4},     {System("Pause.tga"), 32, 32, 4},
        {System("Plane.tga"), 32, 32, 4},   {System("Gallery.tga"), 256, 128, 4},
        {System("Camera.tga"), 32, 32, 4},  {System("Clip.tga"), 32, 32, 4},
        {System("Null.tga"), 32, 32, 4},    {System("Flare.tga"), 64, 64, 4},
        {System("Flare2.tga"), 1024, 1024, 3},
    };
    for (const char* pstrFace : {"XN", "XP", "YN", "YP", "ZN", "ZP"}) {
        cases.push_back({tqDataTest_DistDir() + "Data/Textures/Skybox/" + pstrFace + ".tga", 512, 512, 3});
    }
    for (const Case& c : cases) {
        int w, h, b;
        std::vector<unsigned char> px;
        ASSERT_TRUE(tqDataTest_ReadTga(c.strPath, &w, &h, &b, &px)) << c.strPath;
        EXPECT_EQ(c.iWidth, w) << c.strPath;
        EXPECT_EQ(c.iHeight, h) << c.strPath;
        EXPECT_EQ(c.iBytes, b) << c.strPath;
        EXPECT_TRUE(IsPow2(w) && IsPow2(h)) << c.strPath;
        EXPECT_EQ((size_t)w * h * b + 18, tqTest_ReadFile(c.strPath).size()) << c.strPath;
        if (b == 4 && c.strPath.find("Gallery") == std::string::npos && c.strPath.find("Flare") == std::string::npos) {
            // Icons are drawn blended: some texels must be see-through, some solid.
            int nClear = 0, nSolid = 0;
            for (size_t i = 3; i < px.size(); i += 4) {
                nClear += px[i] == 0;
                nSolid += px[i] == 255;
            }
            EXPECT_GT(nClear, 0) << c.strPath;
            EXPECT_GT(nSolid, 0) << c.strPath;
        }
    }
    // The cursor is drawn with its top-left corner at the pointer: the tip is there (the top
    // row is the last one of a bottom-up image).
    int w, h, b;
    std::vector<unsigned char> px;
    ASSERT_TRUE(tqDataTest_ReadTga(System("Cursor.tga"), &w, &h, &b, &px));
    EXPECT_GT(px[((size_t)31 * 32 + 0) * 4 + 3], 128);
    EXPECT_EQ(0, px[((size_t)0 * 32 + 31) * 4 + 3]);
    // The blank gallery picture is uploaded as RGBA and shown unblended: fully opaque.
    ASSERT_TRUE(tqDataTest_ReadTga(System("Gallery.tga"), &w, &h, &b, &px));
    for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(255, px[i]);
}

// The sun marker: transparent black except a white disc of 52 texels with alpha 0 in columns
// 28-35 and rows 45-52 from the bottom, rows 4, 6, 8, 8, 8, 8, 6, 4 texels wide.
TEST(GeneratedData, FlareDiscTexelByTexel) {
    tqTestEnv env;
    int w, h, b;
    std::vector<unsigned char> px;
    ASSERT_TRUE(tqDataTest_ReadTga(System("Flare.tga"), &w, &h, &b, &px));
    ASSERT_EQ(64, w);
    ASSERT_EQ(64, h);
    ASSERT_EQ(4, b);
    const char* const apstrDisc[8] = {
        "..####..", ".######.", "########", "########", "########", "########", ".######.", "..####..",
    };
    int nWhite = 0;
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            bool bDisc = y >= 45 && y <= 52 && x >= 28 && x <= 35 && apstrDisc[y - 45][x - 28] == '#';
            const unsigned char* p = &px[((size_t)y * 64 + x) * 4];
            unsigned char v = bDisc ? 255 : 0;
            ASSERT_EQ(v, p[0]) << x << "," << y;
            ASSERT_EQ(v, p[1]) << x << "," << y;
            ASSERT_EQ(v, p[2]) << x << "," << y;
            ASSERT_EQ(0, p[3]) << x << "," << y;
            nWhite += bDisc;
        }
    }
    EXPECT_EQ(52, nWhite);
}

// The glow is added to the frame: black at its border, brightest in the middle, falling off.
TEST(GeneratedData, FlareGlowFadesToBlack) {
    tqTestEnv env;
    int w, h, b;
    std::vector<unsigned char> px;
    ASSERT_TRUE(tqDataTest_ReadTga(System("Flare2.tga"), &w, &h, &b, &px));
    ASSERT_EQ(3, b);
    auto at = [&](int x, int y, int k) { return px[((size_t)y * w + x) * 3 + k]; };
    for (int i = 0; i < w; i++) {
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(0, at(i, 0, k));
            ASSERT_EQ(0, at(i, h - 1, k));
            ASSERT_EQ(0, at(0, i, k));
            ASSERT_EQ(0, at(w - 1, i, k));
        }
    }
    EXPECT_GE(at(512, 512, 0), 250);
    // Along a diagonal, clear of the rays, the red channel never rises going outwards.
    for (int d = 1; d < 360; d++) ASSERT_LE(at(512 + d, 512 + d / 3, 0), at(512 + d - 1, 512 + (d - 1) / 3, 0) + 1) << d;
}

// The tone curve rises from 0 to 255 and lifts the middle tones; the table is 16 384 bytes.
TEST(GeneratedData, ExposureCurve) {
    std::vector<unsigned char> table = tqTest_ReadFile(System("Exposure8.raw"));
    ASSERT_EQ(16384u, table.size());
    EXPECT_EQ(0, table[0]);
    EXPECT_EQ(255, table[255]);
    for (int i = 1; i < 256; i++) {
        ASSERT_GE(table[i], table[i - 1]) << i;
        ASSERT_GE(table[i], i) << i;
    }
    EXPECT_GE(table[64], 64 + 30);
    EXPECT_GE(table[128], 128 + 30);
    EXPECT_LT(table[128], 230);
}

// Faces of the sky box that meet share their edge texels exactly. The face turns are
// rebuilt here from the sky box's drawing (quad at z = -1, s along x, t along y, then 90
// degrees about +Y after faces 0-2, -90 about +Y and 90 about +X after face 3, 180 about +X
// after face 4), each texel i of n sitting at (2i - (n - 1)) / (n - 1) on its face.
TEST(GeneratedData, SkyFacesMeetWithoutSeams) {
    tqTestEnv env;
    const char* const apstrOrder[6] = {"ZN", "XP", "ZP", "XN", "YP", "YN"};
    typedef std::vector<double> M;  // 3 x 3, row major
    auto mul = [](const M& a, const M& b) {
        M r(9, 0.0);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        return r;
    };
    auto rot = [](double dDegrees, int iAxis) {
        double c = cos(dDegrees * M_PI / 180), s = sin(dDegrees * M_PI / 180);
        if (iAxis == 1) return M{c, 0, s, 0, 1, 0, -s, 0, c};
        return M{1, 0, 0, 0, c, -s, 0, s, c};
    };
    M turn = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::map<std::tuple<long, long, long>, std::vector<std::pair<int, std::vector<unsigned char>>>> texels;
    int n = 0;
    double dUpBlue = 0, dDownBlue = 0;  // mean of blue minus red above and below the horizon
    int nUp = 0, nDown = 0;
    for (int f = 0; f < 6; f++) {
        int w, h, b;
        std::vector<unsigned char> px;
        ASSERT_TRUE(tqDataTest_ReadTga(tqDataTest_DistDir() + "Data/Textures/Skybox/" + apstrOrder[f] + ".tga",
                                       &w, &h, &b, &px));
        ASSERT_EQ(w, h);
        n = w;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                bool bBorder = i == 0 || j == 0 || i == n - 1 || j == n - 1;
                if (!bBorder && (i % 64 || j % 64)) continue;
                // Directions in units of 1 / (n - 1): whole numbers on every face.
                double local[3] = {(double)(2 * i - (n - 1)), (double)(2 * j - (n - 1)), -(double)(n - 1)};
                long d[3];
                for (int r = 0; r < 3; r++) {
                    d[r] = lround(turn[r * 3] * local[0] + turn[r * 3 + 1] * local[1] + turn[r * 3 + 2] * local[2]);
                }
                const unsigned char* p = &px[((size_t)j * n + i) * 3];
                std::vector<unsigned char> c(p, p + 3);
                if (bBorder) texels[std::make_tuple(d[0], d[1], d[2])].push_back({f, c});
                if (d[1] > n / 8) {
                    dUpBlue += (double)c[2] - c[0];
                    nUp++;
                } else if (d[1] < -n / 8) {
                    dDownBlue += (double)c[2] - c[0];
                    nDown++;
                }
            }
        }
        if (f <= 2) {
            turn = mul(turn, rot(90, 1));
        } else if (f == 3) {
            turn = mul(mul(turn, rot(-90, 1)), rot(90, 0));
        } else {
            turn = mul(turn, rot(180, 0));
        }
    }
    // Each of the 12 edges shares n - 2 texels between two faces; the 8 corners join three.
    int nPairs = 0, nCorners = 0;
    for (const auto& kv : texels) {
        ASSERT_GE(kv.second.size(), 2u) << "a border texel with no neighbour face";
        for (size_t k = 1; k < kv.second.size(); k++) {
            ASSERT_EQ(kv.second[0].second, kv.second[k].second)
                << "faces " << apstrOrder[kv.second[0].first] << " and " << apstrOrder[kv.second[k].first];
        }
        nPairs += kv.second.size() == 2;
        nCorners += kv.second.size() == 3;
    }
    EXPECT_EQ(12 * (n - 2), nPairs);
    EXPECT_EQ(8, nCorners);
    // Sky above the horizon, ground below.
    ASSERT_GT(nUp, 0);
    ASSERT_GT(nDown, 0);
    EXPECT_GT(dUpBlue / nUp, 40);
    EXPECT_LT(dDownBlue / nDown, 10);
}

// "Version.bin" holds the build number of the build, and the data folder has every file the
// bare application and the export look for.
TEST(GeneratedData, VersionAndDataFolder) {
    std::vector<unsigned char> version = tqTest_ReadFile(TQ_VERSION_FILE);
    ASSERT_EQ(4u, version.size());
    EXPECT_EQ((uint32_t)TQ_BUILD_NUMBER, tqLe_GetU32(version.data()));
    const char* const apstrFiles[] = {
        "Data/Textures/System/Cursor.tga", "Data/Textures/System/Check.tga", "Data/Textures/System/Cross.tga",
        "Data/Textures/System/Cross2.tga", "Data/Textures/System/Rec.tga", "Data/Textures/System/Pause.tga",
        "Data/Textures/System/Gallery.tga", "Data/Textures/System/Camera.tga", "Data/Textures/System/Clip.tga",
        "Data/Textures/System/Null.tga", "Data/Textures/System/Plane.tga", "Data/Textures/System/Flare.tga",
        "Data/Textures/System/Flare2.tga", "Data/Textures/System/Exposure8.raw",
        "Data/Textures/Skybox/XN.tga", "Data/Textures/Skybox/XP.tga", "Data/Textures/Skybox/YN.tga",
        "Data/Textures/Skybox/YP.tga", "Data/Textures/Skybox/ZN.tga", "Data/Textures/Skybox/ZP.tga",
        "Data/Strings/Strings.bin", "Data/Strings/Alt/Strings.bin",
    };
    for (const char* pstrFile : apstrFiles) {
        EXPECT_FALSE(tqTest_ReadFile(tqDataTest_DistDir() + pstrFile).empty()) << pstrFile;
    }
}
