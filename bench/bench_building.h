// The generated building the load benchmarks read: floors of rooms made of slabs, walls along
// both axes, columns and furniture-sized objects, one box mesh (12 triangles) per element.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "camera/camera.h"
#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "tests/model/model_fixture.h"

inline tqFxModel tqBench_GeneratedBuilding(int nElements) {
    tqFxModel m;
    m.materials.resize(20);
    m.layers.resize(6);
    const int nFloors = 10;
    int nPerFloor = nElements / nFloors;
    int nSide = (int)ceil(sqrt((double)nPerFloor));
    unsigned uiSeed = 7;
    auto Random = [&uiSeed]() {
        uiSeed = uiSeed * 1103515245u + 12345u;
        return (float)((uiSeed >> 8) & 0xffff) / 65535.0f;
    };
    for (int i = 0; i < nElements; i++) {
        int iFloor = i / nPerFloor < nFloors ? i / nPerFloor : nFloors - 1;
        int k = i % nPerFloor;
        float x = (float)(k % nSide) * 1.5f, z = (float)(k / nSide) * 1.5f, y = (float)iFloor * 3.0f;
        int iKind = k % 5;
        float vMin[3], vMax[3];
        switch (iKind) {
            case 0:  // slab piece
                vMin[0] = x;
                vMin[1] = y - 0.25f;
                vMin[2] = z;
                vMax[0] = x + 1.5f;
                vMax[1] = y;
                vMax[2] = z + 1.5f;
                break;
            case 1:  // wall along x
                vMin[0] = x;
                vMin[1] = y;
                vMin[2] = z;
                vMax[0] = x + 1.5f;
                vMax[1] = y + 2.75f;
                vMax[2] = z + 0.2f;
                break;
            case 2:  // wall along z
                vMin[0] = x;
                vMin[1] = y;
                vMin[2] = z;
                vMax[0] = x + 0.2f;
                vMax[1] = y + 2.75f;
                vMax[2] = z + 1.5f;
                break;
            case 3:  // column
                vMin[0] = x + 0.6f;
                vMin[1] = y;
                vMin[2] = z + 0.6f;
                vMax[0] = x + 0.9f;
                vMax[1] = y + 2.75f;
                vMax[2] = z + 0.9f;
                break;
            default:  // object
                vMin[0] = x + 0.2f + Random();
                vMin[1] = y;
                vMin[2] = z + 0.2f + Random() * 0.5f;
                vMax[0] = vMin[0] + 0.4f;
                vMax[1] = y + 0.8f;
                vMax[2] = vMin[2] + 0.6f;
                break;
        }
        const int aiType[5] = {8, 1, 1, 2, 6};
        // A material per kind of element and floor band, as buildings have: a group holds few.
        uint32_t uiMaterial = (uint32_t)(iKind * 4 + iFloor % 4);
        tqFxElement e = tqFx_BoxElement(vMin, vMax, aiType[iKind], i % 6, uiMaterial);
        e.iFloor = iFloor;
        m.elements.push_back(std::move(e));
    }
    return m;
}

// One generated building written to a file of its own, with where its vertex arrays lie.
struct tqBenchBuildingFile {
    std::string strPath;
    size_t iBytes = 0;
    std::vector<std::pair<size_t, size_t>> vertexRanges;
    size_t iVertexBytes = 0;
};

// Writes the 10 000- and 100 000-element buildings into a fresh folder under TMPDIR (or /tmp).
inline bool tqBench_WriteBuildings(std::string* pstrDir, std::map<int, tqBenchBuildingFile>* pFiles) {
    const char* pstrBase = getenv("TMPDIR");
    std::string strTemplate = std::string(pstrBase && pstrBase[0] ? pstrBase : "/tmp") + "/tqbench-XXXXXX";
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return false;
    *pstrDir = name.data();
    for (int n : {10000, 100000}) {
        tqBenchBuildingFile& f = (*pFiles)[n];
        f.strPath = *pstrDir + "/model" + std::to_string(n) + ".bin";
        std::vector<unsigned char> bytes = tqFx_WriteModel(tqBench_GeneratedBuilding(n), nullptr, &f.vertexRanges);
        f.iBytes = bytes.size();
        for (const auto& r : f.vertexRanges) f.iVertexBytes += r.second;
        FILE* pFile = fopen(f.strPath.c_str(), "wb");
        if (!pFile) return false;
        bool bWritten = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
        fclose(pFile);
        if (!bWritten) return false;
    }
    return true;
}

inline void tqBench_RemoveBuildings(const std::string& strDir, const std::map<int, tqBenchBuildingFile>& files) {
    for (const auto& f : files) unlink(f.second.strPath.c_str());
    rmdir(strDir.c_str());
}

// The start of the load benchmarks: the real driver, so that vertex data go into buffer
// objects as a viewer's do, an empty world and both buildings on disk.
inline bool tqBench_StartWorldWithBuildings(const char* pstrName, std::string* pstrDir,
                                             std::map<int, tqBenchBuildingFile>* pFiles) {
    if (!tqBench_StartGL(pstrName, 64, 64)) return false;
    if (!tqLayers_Init(12) || !tqWorld_Init(64, 64, tqOgl_HasVbo()) || !tqRender_InstallWorldSteps()) return false;
    if (!tqBench_WriteBuildings(pstrDir, pFiles)) {
        fprintf(stderr, "%s: cannot write the benchmark files\n", pstrName);
        return false;
    }
    return true;
}

// Loads the building of nElements unless it is the one loaded; *piLoaded names that one (0 for
// none or after a failed load).
inline bool tqBench_EnsureBuildingLoaded(std::map<int, tqBenchBuildingFile>& files, int nElements, int* piLoaded) {
    if (*piLoaded == nElements) return true;
    tqCamera cam;
    tqCamera_SetDefaults(&cam);
    *piLoaded = tqWorld_LoadModel(nullptr, files[nElements].strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr,
                                  pWorld->bUseVbo, nullptr)
                    ? nElements
                    : 0;
    return *piLoaded == nElements;
}

// "<n> elements: <what>" for both buildings, pstrTimed against pstrBase at nIterations, then the
// larger building's pstrTimed against the smaller's.
inline void tqBench_PrintBuildingRatios(tqRatioReporter& reporter, const char* pstrTimed, const char* pstrBase,
                                        int nIterations, const char* pstrWhat, const char* pstrScaling) {
    std::string strIterations = "/iterations:" + std::to_string(nIterations);
    for (int n : {10000, 100000}) {
        std::string strArg = "/" + std::to_string(n) + strIterations;
        std::string strWhat = std::to_string(n) + " elements: " + pstrWhat;
        reporter.PrintRatioOf(strWhat.c_str(), (pstrTimed + strArg).c_str(), (pstrBase + strArg).c_str(), "");
    }
    reporter.PrintRatioOf(pstrScaling, (std::string(pstrTimed) + "/100000" + strIterations).c_str(),
                          (std::string(pstrTimed) + "/10000" + strIterations).c_str(), "   (about 10)");
}
