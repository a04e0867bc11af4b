// Flat regions of IFC soups split again from their outlines: two cuts of one shape give one
// set of triangles, with the area kept and neighbours on other planes left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "authoring/import.h"
#include "authoring/mesh_build.h"
#include "tests/support/test_support.h"

namespace {

typedef std::array<float, 3> Point;
struct Tri {
    Point a, b, c;
    int iMaterial;
};

// The soup's triangles, each from its smallest corner (winding kept), in value order.
std::vector<std::array<float, 10>> Canonical(const tqAuthSoup& soup) {
    std::vector<std::array<float, 10>> out;
    for (int t = 0; t < soup.nTriangles; t++) {
        const float* p = soup.pfPositions + 9 * t;
        int iFirst = 0;
        for (int k = 1; k < 3; k++) {
            if (std::lexicographical_compare(p + 3 * k, p + 3 * k + 3, p + 3 * iFirst, p + 3 * iFirst + 3)) iFirst = k;
        }
        std::array<float, 10> r;
        for (int k = 0; k < 3; k++) memcpy(&r[(size_t)(3 * k)], p + 3 * ((iFirst + k) % 3), 3 * sizeof(float));
        r[9] = (float)soup.piMaterials[t];
        out.push_back(r);
    }
    std::sort(out.begin(), out.end());
    return out;
}

double Area(const tqAuthSoup& soup) {
    double f = 0;
    for (int t = 0; t < soup.nTriangles; t++) {
        const float* p = soup.pfPositions + 9 * t;
        double u[3], v[3];
        for (int k = 0; k < 3; k++) {
            u[k] = (double)p[3 + k] - p[k];
            v[k] = (double)p[6 + k] - p[k];
        }
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        f += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return f;
}

// The triangles as a soup (the caller frees it).
tqAuthSoup Soup(const std::vector<Tri>& tris) {
    tqAuthSoup soup;
    memset(&soup, 0, sizeof(soup));
    for (const Tri& t : tris) {
        float af[9];
        memcpy(af, t.a.data(), 12);
        memcpy(af + 3, t.b.data(), 12);
        memcpy(af + 6, t.c.data(), 12);
        EXPECT_EQ(1, tqAuthSoup_AddTriangle(&soup, af, nullptr, nullptr, t.iMaterial, TQ_SOUP_SHADE_AUTO));
    }
    return soup;
}

// Splits the triangles and hands back the soup (the caller frees it).
tqAuthSoup Split(const std::vector<Tri>& tris) {
    tqAuthSoup soup = Soup(tris);
    EXPECT_EQ(1, tqImport_SplitFlatRegions(&soup));
    return soup;
}

}  // namespace

TEST(IfcRegions, TwoCutsOfOneShapeGiveTheSameTriangles) {
    tqTestEnv env;
    // A floor (y up, facing up: counter-clockwise seen from above is A, D, C, B in x/-z).
    const Point A{0, 0, 0}, B{4, 0, 0}, C{4, 0, -3}, D{0, 0, -3};
    // A hole in it.
    const Point E{1, 0, -1}, F{2, 0, -1}, G{2, 0, -2}, H{1, 0, -2};
    // Corners on one line: the floor's front edge passes through M; R stands above it.
    const Point M{2, 0, 0}, R{2, 1, 0};
    const struct {
        const char* pstrName;
        std::vector<Tri> first, second;
        int nTriangles;  // after the split
    } cases[] = {
        {"a square by either diagonal", {{A, B, C, 0}, {A, C, D, 0}}, {{B, C, D, 0}, {B, D, A, 0}}, 2},
        {"a ring cut two ways",
         {{A, B, F, 0}, {A, F, E, 0}, {B, C, G, 0}, {B, G, F, 0}, {C, D, H, 0}, {C, H, G, 0}, {D, A, E, 0}, {D, E, H, 0}},
         {{A, B, E, 0}, {B, F, E, 0}, {B, C, F, 0}, {C, G, F, 0}, {C, D, G, 0}, {D, H, G, 0}, {D, A, H, 0}, {A, E, H, 0}},
         8},
        // The second cut leaves an ear of three corners on a line, as carve's splitter does; it
        // lies along the front edge, where the wall above meets the floor, and must join the floor
        // only.
        {"corners on a line beside a wall",
         {{A, M, D, 0}, {M, B, C, 0}, {M, C, D, 0}, {M, A, R, 1}, {B, M, R, 1}},
         {{A, M, B, 0}, {A, B, C, 0}, {A, C, D, 0}, {M, A, R, 1}, {B, M, R, 1}},
         5},
    };
    for (const auto& c : cases) {
        // The first list is in its own winding; the floor faces up in both.
        tqAuthSoup one = Split(c.first), two = Split(c.second);
        tqAuthSoup before;
        memset(&before, 0, sizeof(before));
        for (const Tri& t : c.first) {
            float af[9];
            memcpy(af, t.a.data(), 12);
            memcpy(af + 3, t.b.data(), 12);
            memcpy(af + 6, t.c.data(), 12);
            tqAuthSoup_AddTriangle(&before, af, nullptr, nullptr, t.iMaterial, TQ_SOUP_SHADE_AUTO);
        }
        EXPECT_TRUE(Canonical(one) == Canonical(two)) << c.pstrName;
        EXPECT_EQ(c.nTriangles, one.nTriangles) << c.pstrName;
        EXPECT_NEAR(Area(before), Area(one), 1e-6) << c.pstrName;
        // Every triangle still faces the way the region did.
        for (int t = 0; t < one.nTriangles; t++) {
            const float* p = one.pfPositions + 9 * t;
            double fUp = ((double)p[5] - p[2]) * ((double)p[6] - p[0]) - ((double)p[3] - p[0]) * ((double)p[8] - p[2]);
            if (one.piMaterials[t] == 0) {
                EXPECT_GE(fUp, 0.0) << c.pstrName << " triangle " << t;
            }
        }
        tqAuthSoup_Free(&one);
        tqAuthSoup_Free(&two);
        tqAuthSoup_Free(&before);
    }
}

// Coplanar triangles of other materials, or facing away from each other, stay as they were.
TEST(IfcRegions, OtherMaterialsAndFacesBackToBackKeepTheirTriangles) {
    tqTestEnv env;
    const Point A{0, 0, 0}, B{4, 0, 0}, C{4, 0, -3}, D{0, 0, -3};
    const std::vector<Tri> cases[] = {
        {{A, B, C, 0}, {A, C, D, 1}},
        {{A, B, C, 0}, {A, D, C, 0}},
    };
    for (const auto& tris : cases) {
        tqAuthSoup soup = Soup(tris);
        std::vector<std::array<float, 10>> before = Canonical(soup);
        ASSERT_EQ(1, tqImport_SplitFlatRegions(&soup));
        EXPECT_TRUE(before == Canonical(soup));
        tqAuthSoup_Free(&soup);
    }
}
