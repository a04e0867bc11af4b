// Flat regions of an IFC element split again from their outlines. IFC++ triangulates each face
// that carve's CSG hands over, and where a face starts and how an opening's outline is cut into
// faces follow memory addresses: the same wall comes out with other diagonals from run to run.
// The union of a flat region's triangles does not change, so its outline is rebuilt from the
// triangles and split again from its smallest corner; the result depends on the geometry alone.
#include <carve/triangulator.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "authoring/import.h"

namespace {

struct tqIfcRegionWork {
    std::vector<std::array<float, 3>> points;  // by value order: equal positions, one number
    std::vector<int> corners;                  // 3 per triangle
    std::vector<int> parent;                   // union-find over triangles
};

int FindRoot(std::vector<int>* pParent, int i) {
    while ((*pParent)[(size_t)i] != i) {
        (*pParent)[(size_t)i] = (*pParent)[(size_t)(*pParent)[(size_t)i]];
        i = (*pParent)[(size_t)i];
    }
    return i;
}

struct tqVec3d {
    double x, y, z;
};

tqVec3d PointOf(const tqIfcRegionWork& w, int i) {
    const std::array<float, 3>& p = w.points[(size_t)i];
    return {p[0], p[1], p[2]};
}
tqVec3d Sub(tqVec3d a, tqVec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tqVec3d Cross(tqVec3d a, tqVec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(tqVec3d a, tqVec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(tqVec3d a) { return std::sqrt(Dot(a, a)); }

tqVec3d TriangleNormal(const tqIfcRegionWork& w, int t) {
    const int* c = &w.corners[3 * (size_t)t];
    tqVec3d a = PointOf(w, c[0]);
    return Cross(Sub(PointOf(w, c[1]), a), Sub(PointOf(w, c[2]), a));
}

// A triangle with its corners on one line (within 2 micrometres of its longest side).
bool IsFlat(const tqIfcRegionWork& w, int t, int* piLongest) {
    const int* c = &w.corners[3 * (size_t)t];
    double fLongest = -1.0;
    for (int k = 0; k < 3; k++) {
        double f = Length(Sub(PointOf(w, c[(k + 1) % 3]), PointOf(w, c[k])));
        if (f > fLongest) {
            fLongest = f;
            *piLongest = k;
        }
    }
    return fLongest <= 0.0 || Length(TriangleNormal(w, t)) <= 2e-6 * fLongest;
}

// Distance of a point from the plane of a triangle that is not flat.
double PlaneDistance(const tqIfcRegionWork& w, int t, int iPoint) {
    tqVec3d n = TriangleNormal(w, t);
    return std::fabs(Dot(n, Sub(PointOf(w, iPoint), PointOf(w, w.corners[3 * (size_t)t])))) / Length(n);
}

// Newell's normal of a loop: its direction faces the side the loop turns around, its length is
// twice the area.
tqVec3d LoopNormal(const tqIfcRegionWork& w, const std::vector<int>& loop) {
    tqVec3d n = {0, 0, 0};
    for (size_t i = 0; i < loop.size(); i++) {
        tqVec3d a = PointOf(w, loop[i]), b = PointOf(w, loop[(i + 1) % loop.size()]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// Triangulates one region (triangles of one material on one plane, joined by their sides) from
// its outline. Returns 0 when the outline is not one outer loop with holes that carve splits
// exactly, and the caller keeps the region's own triangles.
int TriangulateRegion(const tqIfcRegionWork& w, const std::vector<int>& triangles, std::vector<int>* pOut) {
    // Sides used once are the outline; a side used more than twice is not a flat sheet.
    std::map<std::pair<int, int>, int> sideUses;
    tqVec3d facing = {0, 0, 0};
    double fArea = 0.0;
    for (int t : triangles) {
        const int* c = &w.corners[3 * (size_t)t];
        for (int k = 0; k < 3; k++) {
            int a = c[k], b = c[(k + 1) % 3];
            sideUses[std::make_pair(std::min(a, b), std::max(a, b))]++;
        }
        tqVec3d n = TriangleNormal(w, t);
        facing = {facing.x + n.x, facing.y + n.y, facing.z + n.z};
        fArea += 0.5 * Length(n);
    }
    std::map<int, std::vector<int>> neighbours;
    for (const auto& side : sideUses) {
        if (side.second > 2) return 0;
        if (side.second == 1) {
            neighbours[side.first.first].push_back(side.first.second);
            neighbours[side.first.second].push_back(side.first.first);
        }
    }
    for (const auto& entry : neighbours) {
        if (entry.second.size() != 2) return 0;  // the outline touches itself
    }
    // Loops from their smallest corner (the map is in position order).
    std::vector<std::vector<int>> loops;
    std::map<int, bool> done;
    for (const auto& entry : neighbours) {
        if (done[entry.first]) continue;
        std::vector<int> loop;
        int iPrev = -1, i = entry.first;
        while (!done[i]) {
            done[i] = true;
            loop.push_back(i);
            const std::vector<int>& next = neighbours[i];
            int iNext = iPrev < 0 ? std::min(next[0], next[1]) : (next[0] == iPrev ? next[1] : next[0]);
            iPrev = i;
            i = iNext;
        }
        if (i != entry.first || loop.size() < 3) return 0;
        loops.push_back(loop);
    }
    // The outer loop is the largest; it turns the way the triangles face, the holes against it.
    size_t iOuter = 0;
    std::vector<tqVec3d> normals;
    for (size_t l = 0; l < loops.size(); l++) {
        normals.push_back(LoopNormal(w, loops[l]));
        if (Length(normals[l]) > Length(normals[iOuter])) iOuter = l;
    }
    auto turn = [&](size_t l, bool bSameAs, tqVec3d toward) {
        if ((Dot(normals[l], toward) > 0) != bSameAs) {
            std::reverse(loops[l].begin() + 1, loops[l].end());
            normals[l] = {-normals[l].x, -normals[l].y, -normals[l].z};
        }
    };
    turn(iOuter, true, facing);
    double fOutline = 0.5 * Length(normals[iOuter]);
    for (size_t l = 0; l < loops.size(); l++) {
        if (l == iOuter) continue;
        turn(l, false, normals[iOuter]);
        fOutline -= 0.5 * Length(normals[l]);
    }
    // The outline must cover what the triangles cover; a region a little off its plane (within
    // the joining distance) differs by far less than a missed hole or a folded piece would.
    if (std::fabs(fOutline - fArea) > 1e-4 * fArea + 1e-10) return 0;
    std::swap(loops[0], loops[iOuter]);
    std::swap(normals[0], normals[iOuter]);
    // Onto the plane of the axes the outline faces most, keeping its turn.
    tqVec3d n = normals[0];
    int iAxis = std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z) ? 0 : (std::fabs(n.y) >= std::fabs(n.z) ? 1 : 2);
    double fSign = (iAxis == 0 ? n.x : iAxis == 1 ? n.y : n.z) < 0 ? -1.0 : 1.0;
    std::vector<std::vector<carve::geom2d::P2>> loops2d(loops.size());
    for (size_t l = 0; l < loops.size(); l++) {
        for (int i : loops[l]) {
            const std::array<float, 3>& p = w.points[(size_t)i];
            double u = p[(size_t)(iAxis + 1) % 3], v = p[(size_t)(iAxis + 2) % 3];
            loops2d[l].push_back(carve::geom::VECTOR(u, fSign * v));
        }
    }
    std::vector<int> path;
    std::vector<carve::geom2d::P2> path2d;
    std::vector<carve::triangulate::tri_idx> split;
    try {
        if (loops.size() == 1) {
            path = loops[0];
            path2d = loops2d[0];
        } else {
            for (const auto& at : carve::triangulate::incorporateHolesIntoPolygon(loops2d)) {
                path.push_back(loops[at.first][at.second]);
                path2d.push_back(loops2d[at.first][at.second]);
            }
        }
        // Without carve's improvement pass: its flips turn runs of corners on one line into
        // slivers whose normals stray past the surface search's tolerance.
        carve::triangulate::triangulate(path2d, split);
    } catch (...) {
        return 0;
    }
    std::vector<int> out;
    double fSplit = 0.0;
    for (const auto& tri : split) {
        if (tri.a >= path.size() || tri.b >= path.size() || tri.c >= path.size()) return 0;
        int ai[3] = {path[tri.a], path[tri.b], path[tri.c]};
        tqVec3d a = PointOf(w, ai[0]);
        tqVec3d m = Cross(Sub(PointOf(w, ai[1]), a), Sub(PointOf(w, ai[2]), a));
        if (Dot(m, n) < 0) std::swap(ai[1], ai[2]);
        fSplit += 0.5 * Length(m);
        out.insert(out.end(), ai, ai + 3);
    }
    if (std::fabs(fSplit - fArea) > 1e-4 * fArea + 1e-10) return 0;
    pOut->insert(pOut->end(), out.begin(), out.end());
    return 1;
}

}  // namespace

int tqImport_SplitFlatRegions(tqAuthSoup* pSoup) {
    const int n = pSoup->nTriangles;
    if (n < 2) return 1;
    tqIfcRegionWork w;
    std::map<std::array<float, 3>, int> numberOf;
    for (int i = 0; i < 3 * n; i++) {
        const float* p = pSoup->pfPositions + 3 * (size_t)i;
        numberOf.emplace(std::array<float, 3>{p[0], p[1], p[2]}, 0);
    }
    for (auto& entry : numberOf) {
        entry.second = (int)w.points.size();
        w.points.push_back(entry.first);
    }
    w.corners.resize(3 * (size_t)n);
    for (int i = 0; i < 3 * n; i++) {
        const float* p = pSoup->pfPositions + 3 * (size_t)i;
        w.corners[(size_t)i] = numberOf[std::array<float, 3>{p[0], p[1], p[2]}];
    }
    // Triangles meet across a side that exactly two of them share. A flat one (corners on a line,
    // as an ear of collinear corners comes out) joins only across its longest side, the one it
    // lies on, so that it never links the two planes meeting along its line.
    std::vector<std::pair<std::pair<int, int>, int>> sides;
    std::vector<int> longest((size_t)n, -1);
    std::vector<char> flat((size_t)n, 0);
    for (int t = 0; t < n; t++) {
        const int* c = &w.corners[3 * (size_t)t];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        flat[(size_t)t] = IsFlat(w, t, &longest[(size_t)t]);
        for (int k = 0; k < 3; k++) {
            int a = c[k], b = c[(k + 1) % 3];
            sides.push_back(std::make_pair(std::make_pair(std::min(a, b), std::max(a, b)), t));
        }
    }
    std::sort(sides.begin(), sides.end());
    w.parent.resize((size_t)n);
    for (int t = 0; t < n; t++) w.parent[(size_t)t] = t;
    const double kPlaneDistance = 1e-5;
    for (size_t i = 0; i + 1 < sides.size(); i++) {
        if (sides[i].first != sides[i + 1].first || (i + 2 < sides.size() && sides[i + 2].first == sides[i].first) ||
            (i > 0 && sides[i - 1].first == sides[i].first)) {
            continue;
        }
        int t = sides[i].second, u = sides[i + 1].second;
        if (pSoup->piMaterials[t] != pSoup->piMaterials[u]) continue;
        auto onSide = [&](int iTriangle) {
            const int* c = &w.corners[3 * (size_t)iTriangle];
            int k = longest[(size_t)iTriangle];
            std::pair<int, int> side(std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]));
            return side == sides[i].first;
        };
        if (flat[(size_t)t] && flat[(size_t)u]) continue;
        if (flat[(size_t)t] || flat[(size_t)u]) {
            if (!onSide(flat[(size_t)t] ? t : u)) continue;
        } else {
            if (Dot(TriangleNormal(w, t), TriangleNormal(w, u)) <= 0) continue;
            bool bCoplanar = true;
            for (int k = 0; k < 3 && bCoplanar; k++) {
                bCoplanar = PlaneDistance(w, t, w.corners[3 * (size_t)u + k]) <= kPlaneDistance &&
                            PlaneDistance(w, u, w.corners[3 * (size_t)t + k]) <= kPlaneDistance;
            }
            if (!bCoplanar) continue;
        }
        w.parent[(size_t)FindRoot(&w.parent, t)] = FindRoot(&w.parent, u);
    }
    std::map<int, std::vector<int>> regions;
    for (int t = 0; t < n; t++) regions[FindRoot(&w.parent, t)].push_back(t);
    std::vector<int> outCorners, outMaterials;
    for (const auto& region : regions) {
        const std::vector<int>& triangles = region.second;
        size_t nBefore = outCorners.size();
        bool bNew = triangles.size() > 1 && TriangulateRegion(w, triangles, &outCorners);
        if (!bNew) {
            outCorners.resize(nBefore);
            for (int t : triangles) outCorners.insert(outCorners.end(), &w.corners[3 * (size_t)t], &w.corners[3 * (size_t)t] + 3);
        }
        outMaterials.resize(outCorners.size() / 3, pSoup->piMaterials[triangles[0]]);
    }
    tqAuthSoup split;
    memset(&split, 0, sizeof(split));
    for (size_t t = 0; t < outMaterials.size(); t++) {
        float afP[9];
        for (int k = 0; k < 3; k++) memcpy(afP + 3 * k, w.points[(size_t)outCorners[3 * t + (size_t)k]].data(), 3 * sizeof(float));
        if (!tqAuthSoup_AddTriangle(&split, afP, nullptr, nullptr, outMaterials[t], TQ_SOUP_SHADE_AUTO)) {
            tqAuthSoup_Free(&split);
            return 0;
        }
    }
    tqAuthSoup_Free(pSoup);
    *pSoup = split;
    return 1;
}

