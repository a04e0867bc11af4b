// Light computation speed, measured through the headless bake (build/dist/Ambulor2 --bake) on
// the sample building and on a generated model of about 100 000 triangles:
//  - samples per second of the one-sample path (a read-back per view) and of the batched path,
//    on the same share of each model (a tenth of the sample building, a hundredth of the
//    generated one), the median of three runs in turns;
//  - samples per second of N = 1, 2 and 4 worker processes on the whole model (shares, as
//    scripts/bake.sh runs them), and the bake time of the sample building.
// On the generated model the workers bake N shares of 16 N (the same amount of work each).
// Rates are the bakes' own (their stopwatch runs from the first sample to the last, so start-up
// is left out); N workers count all their samples over the slowest worker's time. What a
// process spends outside its stopwatch (start-up, loading, saving; a worker's mean for N) is
// printed beside.
// Ratios are against baselines of this run; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/model/model_fixture.h"

namespace {

std::string g_strViewer, g_strWork;

struct Result {
    int iStatus = -1;
    double fRate = 0.0;   // samples per second, the bake's last progress line
    long long iSamples = 0;
    double fWall = 0.0;   // seconds, the whole process
    double fOutside = 0.0;  // seconds of the process outside its stopwatch: start-up, load, finish
};

// Runs one bake; the last progress line gives its rate and its sample count.
Result Bake(const std::string& strModel, const std::string& strOut, const std::vector<std::string>& extra,
            int iThreads) {
    std::vector<std::string> args = {g_strViewer, "--bake", strModel, "--out", strOut, "--quality", "0",
                                     "--precision", "low"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const std::string strDocs = "XDG_DOCUMENTS_DIR=" + strOut + "-docs";
    const std::string strThreads = "LP_NUM_THREADS=" + std::to_string(iThreads);
    const char* env[] = {strDocs.c_str(), strThreads.c_str(), nullptr};
    std::vector<char> capture(1 << 22);
    tqProcess p = {};
    p.ppArguments = argv.data();
    p.ppEnvironment = env;
    p.iOutput = TQ_PROCESS_CAPTURE;
    p.iErrors = TQ_PROCESS_CAPTURE;
    p.pCapture = capture.data();
    p.iCaptureSize = capture.size();
    Result r;
    const auto t0 = std::chrono::steady_clock::now();
    r.iStatus = tqProcess_Run(&p);
    r.fWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // "... done, 8633 samples/s, ... (190087 of 190087 samples)"
    const char* pLast = nullptr;
    for (const char* q = capture.data(); (q = strstr(q, " samples/s")) != nullptr; q++) pLast = q;
    if (pLast) {
        const char* b = pLast;
        while (b > capture.data() && b[-1] != ' ') b--;
        r.fRate = atof(b);
        const char* o = strstr(pLast, "(");
        if (o) r.iSamples = atoll(o + 1);
    }
    if (r.fRate > 0) r.fOutside = std::max(0.0, r.fWall - (double)r.iSamples / r.fRate);
    if (r.iStatus != 0) fprintf(stderr, "bake of %s ended with %d:\n%s\n", strModel.c_str(), r.iStatus, capture.data());
    return r;
}

// N workers on shares 0 .. N - 1 of nParts (the whole model when nParts is N), each with its
// part of the cores.
Result Workers(const std::string& strModel, const std::string& strName, int n, int nParts, int nCores) {
    std::vector<Result> results((size_t)n);
    std::vector<std::thread> threads;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        threads.emplace_back([&, i] {
            results[(size_t)i] = Bake(strModel, g_strWork + strName + "-" + std::to_string(n) + "-" + std::to_string(i),
                                      {"--shard", std::to_string(i) + "/" + std::to_string(nParts)},
                                      std::max(1, nCores / n));
        });
    }
    for (std::thread& t : threads) t.join();
    Result all;
    all.iStatus = 0;
    all.fWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double fSlowest = 0.0;
    for (const Result& r : results) {
        if (r.iStatus != 0 || r.fRate <= 0) all.iStatus = r.iStatus ? r.iStatus : 1;
        all.iSamples += r.iSamples;
        all.fOutside += r.fOutside / n;
        if (r.fRate > 0) fSlowest = std::max(fSlowest, (double)r.iSamples / r.fRate);
    }
    all.fRate = fSlowest > 0 ? (double)all.iSamples / fSlowest : 0.0;
    return all;
}

// Furniture-like boxes on four levels: about 100 000 triangles.
tqFxModel Generated() {
    tqFxModel m;
    m.materials.resize(8);
    const int kBoxes = 8400;  // 12 triangles each
    const int nSide = (int)std::ceil(std::sqrt((double)kBoxes / 4.0));
    for (int i = 0; i < kBoxes; i++) {
        const int iFloor = i % 4, k = i / 4;
        const float x = (float)(k % nSide) * 1.5f, z = (float)(k / nSide) * 1.5f, y = (float)iFloor * 3.0f;
        const float h = 0.4f + 0.3f * (float)(i % 5);
        const float a[3] = {x, y, z}, b[3] = {x + 0.6f + 0.1f * (float)(i % 4), y + h, z + 0.5f};
        m.elements.push_back(tqFx_BoxElement(a, b, 6, 0, (uint32_t)(i % 8)));
    }
    return m;
}

// The run whose rate is the middle one of three.
Result Median(Result r[3]) {
    std::sort(r, r + 3, [](const Result& a, const Result& b) { return a.fRate < b.fRate; });
    return r[1];
}

void Line(const char* pstrWhat, double a, double b, const char* pstrTarget) {
    if (b <= 0.0) {
        printf("%-56s   (no baseline)\n", pstrWhat);
        return;
    }
    printf("%-56s %7.2f x%s\n", pstrWhat, a / b, pstrTarget);
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments of the other benchmarks (scripts/bench.sh passes them to all) are ignored.
    g_strViewer = TQ_BAKE_VIEWER;
    std::string strSample = TQ_BAKE_SAMPLE;
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--viewer") == 0) g_strViewer = argv[++i];
        else if (strcmp(argv[i], "--model") == 0) strSample = argv[++i];
    }
    char szWork[] = "/tmp/bench_bake.XXXXXX";
    if (!mkdtemp(szWork)) return 1;
    g_strWork = std::string(szWork) + "/";
    const std::string strGenerated = g_strWork + "Generated.bin";
    {
        std::vector<unsigned char> bytes = tqFx_WriteModel(Generated());
        FILE* f = fopen(strGenerated.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        fclose(f);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int nCores = std::max(1u, std::thread::hardware_concurrency());
    printf("%d cores\n", nCores);
    struct Model {
        const char* pstrName;
        std::string strPath;
        const char* pstrShare;  // the share both paths are timed on
        int iPartsPer;          // workers bake N of N x iPartsPer shares (1: the whole model)
    };
    const Model models[] = {{"sample building", strSample, "3/10", 1},
                            {"generated, ~100 000 triangles", strGenerated, "7/100", 16}};
    for (const Model& m : models) {
        printf("\n== %s\n", m.pstrName);
        const std::string strKey = m.pstrName[0] == 's' ? "sample" : "generated";
        // The two paths in turns, three times, each taken at its median: a share of a few
        // thousand samples is over in a fraction of a second on the batched path, and one
        // burst of other work on the machine moved a single pair's ratio by half.
        Result ones[3], batcheds[3];
        for (int k = 0; k < 3; k++) {
            // A folder of its own each time: a bake into finished light has nothing left to do.
            const std::string strRun = std::to_string(k);
            ones[k] = Bake(m.strPath, g_strWork + strKey + "-one" + strRun, {"--shard", m.pstrShare, "--one-view"},
                           nCores);
            batcheds[k] = Bake(m.strPath, g_strWork + strKey + "-batched" + strRun, {"--shard", m.pstrShare}, nCores);
        }
        const Result one = Median(ones), batched = Median(batcheds);
        printf("one-sample path  %8.0f samples/s (%lld samples)\n", one.fRate, one.iSamples);
        printf("batched path     %8.0f samples/s (%lld samples)\n", batched.fRate, batched.iSamples);
        Result w[3];
        const int kN[3] = {1, 2, 4};
        for (int i = 0; i < 3; i++) {
            w[i] = Workers(m.strPath, strKey, kN[i], kN[i] * m.iPartsPer, nCores);
            printf("%d worker%s        %8.0f samples/s (%lld samples, %.1f s wall, %.2f s start and finish)\n", kN[i],
                   kN[i] > 1 ? "s" : " ", w[i].fRate, w[i].iSamples, w[i].fWall, w[i].fOutside);
        }
        if (strKey == "sample") printf("bake time of the sample building (1 worker): %.1f s\n", w[0].fWall);
        Line("batched / one-sample path (samples/s)", batched.fRate, one.fRate, "   (target at least 10)");
        Line("2 workers / 1 worker (samples/s)", w[1].fRate, w[0].fRate, "");
        Line("4 workers / 1 worker (samples/s)", w[2].fRate, w[0].fRate, "   (target at least 3)");
    }
    std::string strRm = "rm -rf " + g_strWork;
    return system(strRm.c_str()) == 0 ? 0 : 1;
}
