// Stored light against baselines measured in the same run.
//
// A generated building of boxes (about 1 million triangles, six surfaces a box) is prepared
// for light with tqWorld_InitLight (order, frames, the open-air test through the group tree,
// packing, the pages' shared buffers on the real driver, the three files written), set against
// one pass over the same surfaces' vertices; what a texture and a pair of buffers for every page
// would cost the driver alone is printed against the same pass. Then the light files of that
// model, every lightmap carrying texels, are loaded from the Temp folder (checks, texel and
// vertex-light uploads), set against a plain read of the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/bench_support.h"
#include "camera/camera.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/world_steps.h"
#include "tests/model/model_fixture.h"

namespace {

const int kBoxes = 84000;  // 12 triangles each
std::string g_strDir, g_strModel;
tqCamera g_cam;

tqFxModel Boxes() {
    tqFxModel m;
    m.materials.resize(16);
    m.layers.resize(1);
    const int nSide = (int)ceil(sqrt((double)kBoxes / 4.0));
    for (int i = 0; i < kBoxes; i++) {
        int iFloor = i % 4, k = i / 4;
        float x = (float)(k % nSide) * 1.2f, z = (float)(k / nSide) * 1.2f, y = (float)iFloor * 3.0f;
        const float vMin[3] = {x, y, z}, vMax[3] = {x + 0.3f + 0.1f * (float)(i % 7), y + 2.5f, z + 0.4f};
        m.elements.push_back(tqFx_BoxElement(vMin, vMax, 6, 0, (uint32_t)(i % 16)));
    }
    return m;
}

int LoadBoxes() {
    return tqWorld_LoadModel(nullptr, g_strModel.c_str(), 0, &g_cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(),
                             nullptr);
}

struct PageSize {
    int iWidth, iHeight, iVertBytes, iIndexBytes;
};
std::vector<PageSize> g_pages;

void BM_InitLight(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!LoadBoxes()) state.SkipWithError("load");
        state.ResumeTiming();
        if (!tqWorld_InitLight(1, nullptr)) state.SkipWithError("tqWorld_InitLight");
    }
    g_pages.clear();
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        for (int j = 0; j < pWorld->pElementGroups[g].nRenderArrays; j++) {
            tqSurfaceArray* a = pWorld->pElementGroups[g].pRenderArrays[j].pSurfaceArray2;
            for (tqPointerNode* p = a ? a->pLightmapList->pFirst : nullptr; p; p = p->pNext) {
                const tqLightmap* m = (const tqLightmap*)p->pItem;
                g_pages.push_back({m->iWidth, m->iHeight, m->usNumVerts * (int)sizeof(tqLightmapVertex),
                                   m->usNumIndices * 2});
            }
        }
    }
    state.counters["surfaces"] = pWorld->iNumSurfaces;
    state.counters["triangles"] = pWorld->nTriangles;
}

// As many textures of the pages' sizes (white) and vertex and index buffers of their sizes as
// there are pages, created and freed: what a preparation that gave every page its own texture
// and buffers from the start could not go below.
void BM_PageObjects(benchmark::State& state) {
    if (g_pages.empty()) state.SkipWithError("no pages (BM_InitLight runs first)");
    std::vector<unsigned char> white(512 * 512, 255), bytes(65536 * sizeof(tqLightmapVertex));
    std::vector<tqTexture*> textures(g_pages.size());
    std::vector<unsigned int> buffers(2 * g_pages.size());
    for (auto _ : state) {
        for (size_t i = 0; i < g_pages.size(); i++) {
            const PageSize& p = g_pages[i];
            textures[i] = tqOgl_CreateTexture("Lightmap", p.iWidth, p.iHeight, TQ_FORMAT_LUMINANCE, 1, 0,
                                              TQ_WRAP_CLAMP_TO_EDGE, TQ_FORMAT_LUMINANCE, white.data());
            if (tqOgl_HasVbo()) {
                buffers[2 * i] = tqOgl_CreateVbo("pLightmap->hVboVerts", 0, p.iVertBytes, bytes.data());
                buffers[2 * i + 1] = tqOgl_CreateVbo("pLightmap->hVboIndices", 1, p.iIndexBytes, bytes.data());
            }
        }
        state.PauseTiming();
        for (tqTexture* t : textures) tqOgl_FreeTexture(t);
        for (unsigned int h : buffers) {
            if (h) tqOgl_FreeVbo(h);
        }
        state.ResumeTiming();
    }
    state.counters["pages"] = (double)g_pages.size();
}

// One pass over the vertices the surfaces name: their positions' bounds.
void BM_SurfaceVertexPass(benchmark::State& state) {
    if (!LoadBoxes()) state.SkipWithError("load");
    for (auto _ : state) {
        float fSum = 0.0f;
        for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
            const tqMesh* m = *pp;
            for (int s = 0; s < m->nSurfaces; s++) {
                float vMin[3] = {1e30f, 1e30f, 1e30f}, vMax[3] = {-1e30f, -1e30f, -1e30f};
                const tqMeshSurface* ms = &m->pSurfaces[s];
                for (int i = 0; i < ms->usNumIndices; i++) {
                    const float* p = m->pVerts[m->pusIndices[ms->usFirstIndex + i]].vPos;
                    for (int a = 0; a < 3; a++) {
                        vMin[a] = fminf(vMin[a], p[a]);
                        vMax[a] = fmaxf(vMax[a], p[a]);
                    }
                }
                fSum += vMax[0] - vMin[0] + vMax[1] - vMin[1] + vMax[2] - vMin[2];
            }
        }
        benchmark::DoNotOptimize(fSum);
    }
}

// The model prepared once more, every lightmap given texels and saved: the files to load.
int MakeLightFiles() {
    if (!LoadBoxes() || !tqWorld_InitLight(1, nullptr)) return 0;
    std::vector<unsigned char> texels(512 * 512);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = (unsigned char)(i * 31);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        for (int j = 0; j < pWorld->pElementGroups[g].nRenderArrays; j++) {
            tqSurfaceArray* a = pWorld->pElementGroups[g].pRenderArrays[j].pSurfaceArray2;
            for (tqPointerNode* p = a ? a->pLightmapList->pFirst : nullptr; p; p = p->pNext) {
                tqLightmap* m = (tqLightmap*)p->pItem;
                tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m), m->iWidth, m->iHeight, texels.data());
                m->bHasLight = 1;
            }
        }
    }
    for (int i = 0; i < pWorld->iNumSurfaces; i++) pWorld->ppSurfaces[i]->bLit = 1;
    return tqWorld_SaveLight();
}

void BM_LoadLight(benchmark::State& state) {
    static int s_bMade = MakeLightFiles();
    if (!s_bMade) state.SkipWithError("cannot make the light files");
    for (auto _ : state) {
        if (!tqWorld_LoadLight(1, nullptr)) state.SkipWithError("tqWorld_LoadLight");
    }
}

void BM_ReadLightBytes(benchmark::State& state) {
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        size_t n = 0;
        buffer.clear();
        for (const char* pstrName : {"LightS.bin", "LightM.bin"}) {
            char szPath[1024];
            tqLight_TempPath(pstrName, szPath);
            FILE* f = fopen(szPath, "rb");
            if (!f) continue;
            fseek(f, 0, SEEK_END);
            long iSize = ftell(f);
            fseek(f, 0, SEEK_SET);
            size_t iAt = buffer.size();
            buffer.resize(iAt + (size_t)iSize);
            n += fread(buffer.data() + iAt, 1, (size_t)iSize, f);
            fclose(f);
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["bytes"] = (double)buffer.size();
}

BENCHMARK(BM_InitLight)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageObjects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurfaceVertexPass)->Unit(benchmark::kMillisecond);
// Both after the two above, which reload the model: the files belong to the model loaded last.
BENCHMARK(BM_LoadLight)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadLightBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tqBench_StartGL("bench_light", 64, 64)) return 1;
    if (!tqLayers_Init(12) || !tqWorld_Init(64, 64, tqOgl_HasVbo()) || !tqRender_InstallWorldSteps()) return 1;
    char szDir[512];
    FILE* f = tqFile_OpenTemporary("/tmp/bench_light.", szDir);
    if (!f) return 1;
    fclose(f);
    tqFile_Delete(szDir);
    g_strDir = std::string(szDir) + "/";
    tqFile_CreateFolder(szDir);
    tqCore_SetUserDir(g_strDir.c_str());
    g_strModel = g_strDir + "Boxes.bin";
    std::vector<unsigned char> bytes = tqFx_WriteModel(Boxes());
    f = fopen(g_strModel.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    fclose(f);
    tqCamera_SetDefaults(&g_cam);

    // Error lines on the console: a benchmark that fails says why.
    tqCore_SetLogCallback(
        [](const char* pstrName, const char* pstrMessage, void*) {
            if (pstrMessage[0] == '!') fprintf(stderr, "%s: %s", pstrName, pstrMessage);
        },
        nullptr);
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nRatios, this run:\n");
    reporter.PrintRatio("tqWorld_InitLight / one pass over the surfaces' vertices",
                        reporter.Get("BM_InitLight/iterations:3"), reporter.Get("BM_SurfaceVertexPass"),
                        "   (target below 5)");
    if (reporter.Get("BM_PageObjects/iterations:3") > 0.0) {
        reporter.PrintRatio("   a texture and buffers for every page, alone",
                            reporter.Get("BM_PageObjects/iterations:3"), reporter.Get("BM_SurfaceVertexPass"), "");
    }
    reporter.PrintRatio("light-file loading / plain read of the same bytes", reporter.Get("BM_LoadLight/iterations:5"),
                        reporter.Get("BM_ReadLightBytes"), "   (target below 2)");
    tqWorld_Shutdown();
    for (const char* pstrName :
         {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin", "Boxes.bin"}) {
        tqFile_Delete((pstrName[0] == 'B' ? g_strDir + pstrName : g_strDir + "Temp/" + pstrName).c_str());
    }
    remove((g_strDir + "Temp").c_str());
    remove(szDir);
    tqLayers_Shutdown();
    tqBench_StopGL();
    return 0;
}
