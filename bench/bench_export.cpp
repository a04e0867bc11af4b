// Export of a stand-alone viewer against a plain copy of the same bytes, measured in the same
// run. The packaged bare application starts off screen and loads a package whose model is
// 50 MB (the sample building's model followed by padding, which the loader never reads); the
// export writes the Linux viewer, the plain copy copies that viewer file through the same
// atomic write (4 MiB pieces, flushed to the disk, renamed into place). Target: under 1.5x.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/lifecycle.h"
#include "engine/viewer_files.h"
#include "model/world.h"
#include "platform/system.h"
#include "resources/archive.h"

namespace {
const size_t kModelBytes = 50u * 1024u * 1024u;
std::string g_strDir, g_strExport, g_strCopy;
bool g_bReady = false;

std::vector<unsigned char> ReadResource(const char* pstrName, const char* pstrArchive) {
    uint32_t uiSize = 0;
    FILE* f = tqCore_GetResourceExt(pstrName, pstrArchive, &uiSize);
    std::vector<unsigned char> out(uiSize);
    if (f) {
        if (fread(out.data(), 1, uiSize, f) != uiSize) out.clear();
        fclose(f);
    }
    return out;
}

void Put32(FILE* f, uint32_t v) {
    unsigned char a[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    fwrite(a, 1, 4, f);
}

// A package: the model, its directory entry, the count and the magic.
bool WritePackage(const std::string& strPath, const std::vector<unsigned char>& model) {
    FILE* f = fopen(strPath.c_str(), "wb");
    if (!f) return false;
    fwrite(model.data(), 1, model.size(), f);
    char acName[512] = "Export.bin";
    fwrite(acName, 1, sizeof(acName), f);
    Put32(f, 0);
    Put32(f, (uint32_t)model.size());
    Put32(f, 1);
    fwrite("TQRS", 1, 4, f);
    return fclose(f) == 0;
}

bool Setup() {
    char szDir[] = "/tmp/tq_bench_export_XXXXXX";
    if (!mkdtemp(szDir)) return false;
    g_strDir = std::string(szDir) + "/";
    setenv("XDG_DOCUMENTS_DIR", g_strDir.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    tqEngine_SetBatchRun(1);
    char szFailure[512];
    if (!tqEngine_Startup(TQ_PACKAGED_VIEWER, szFailure)) {
        fprintf(stderr, "bench_export: start-up failed (%s)\n", szFailure);
        return false;
    }
    std::vector<unsigned char> model = ReadResource("Export.bin", TQ_SAMPLE_VIEWER);
    if (model.empty()) return false;
    model.resize(kModelBytes, 0);
    std::string strPackage = g_strDir + "Large.tqp";
    if (!WritePackage(strPackage, model)) return false;
    if (!tqEngine_Load(strPackage.c_str())) {
        fprintf(stderr, "bench_export: the 50 MB package did not load\n");
        return false;
    }
    g_strExport = g_strDir + "Exported";
    g_strCopy = g_strDir + "Copied";
    return tqEngine_Save(TQ_EXPORT_LINUX, g_strExport.c_str()) == 1;
}

void BM_ExportLinuxViewer(benchmark::State& state) {
    if (!g_bReady) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (!tqEngine_Save(TQ_EXPORT_LINUX, g_strExport.c_str())) state.SkipWithError("export failed");
    }
}

void BM_PlainCopy(benchmark::State& state) {
    if (!g_bReady) {
        state.SkipWithError("no engine");
        return;
    }
    std::vector<unsigned char> piece(4194304);
    for (auto _ : state) {
        FILE* pIn = fopen(g_strExport.c_str(), "rb");
        tqFileWrite out;
        if (!pIn || !tqFile_BeginWrite(&out, g_strCopy.c_str())) {
            state.SkipWithError("copy failed");
            if (pIn) fclose(pIn);
            break;
        }
        size_t n;
        while ((n = fread(piece.data(), 1, piece.size(), pIn)) > 0) fwrite(piece.data(), 1, n, out.pFile);
        fclose(pIn);
        if (!tqFile_CommitWrite(&out)) state.SkipWithError("copy failed");
    }
}
}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportLinuxViewer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_bReady = Setup();
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatioOf("export of a 50 MB viewer / plain copy of its bytes", "BM_ExportLinuxViewer",
                          "BM_PlainCopy", " (target < 1.5)");
    tqEngine_Shutdown();
    for (const std::string& s : {g_strExport, g_strCopy, g_strDir + "Large.tqp"}) remove(s.c_str());
    return g_bReady ? 0 : 1;
}
