// Replays saved inputs through the readers' fuzz entry points, without a fuzzing library: a
// crash found by a fuzzer (or a hostile fixture) becomes a plain command to run under the
// sanitizer build.
//
// Usage: tq_fuzz_replay [--reader NAME|all] [--log FILE] INPUT... with the names of
// tests/fuzz/fuzz_targets.h (tga bmp dds image strings archive settings model gallery lightinit
// lightsort lighteq lights lightm).
// Each input goes through the chosen readers (all by default); a line per input and reader
// gives the result (1 accepted, 0 refused). Exit status 0 when every input was handled, 1 when
// a reader left memory-manager blocks behind, 2 for a bad command line or an unreadable input.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

int ReadInput(const char* pstrPath, std::vector<unsigned char>* pBytes) {
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) return 0;
    unsigned char acChunk[65536];
    size_t n;
    while ((n = fread(acChunk, 1, sizeof(acChunk), pFile)) > 0) pBytes->insert(pBytes->end(), acChunk, acChunk + n);
    int bOk = !ferror(pFile);
    fclose(pFile);
    return bOk;
}

void Usage() {
    fprintf(stderr, "usage: tq_fuzz_replay [--reader NAME|all] [--log FILE] INPUT...\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* pstrReader = "all";
    const char* pstrLog = nullptr;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--reader") == 0 && i + 1 < argc) {
            pstrReader = argv[++i];
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            pstrLog = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            Usage();
            return 2;
        } else {
            inputs.push_back(argv[i]);
        }
    }
    int bAll = strcmp(pstrReader, "all") == 0;
    if ((!bAll && !tqFuzz_FindTarget(pstrReader)) || inputs.empty()) {
        Usage();
        return 2;
    }

    // The model and light targets need a GL context and the world.
    if (!tqFuzz_Start(bAll || tqFuzz_FindTarget(pstrReader)->bWorld, pstrLog)) return 2;
    const long long iBaseline = g_pMem->iAllocated;

    int iStatus = 0;
    for (const char* pstrInput : inputs) {
        std::vector<unsigned char> bytes;
        if (!ReadInput(pstrInput, &bytes)) {
            fprintf(stderr, "%s: cannot read\n", pstrInput);
            iStatus = 2;
            continue;
        }
        for (const tqFuzzTarget* r = g_aFuzzTargets; r->pstrName; r++) {
            if (!bAll && strcmp(pstrReader, r->pstrName) != 0) continue;
            int iResult = r->pfnFuzz(bytes.data(), bytes.size());
            printf("%s %s %d\n", pstrInput, r->pstrName, iResult);
            if (g_pMem->iAllocated != iBaseline) {
                fprintf(stderr, "%s: the %s reader left %lld bytes allocated\n", pstrInput, r->pstrName,
                        g_pMem->iAllocated - iBaseline);
                if (iStatus == 0) iStatus = 1;
                tqMem_List(0);
            }
        }
    }
    tqFuzz_Stop();
    return iStatus;
}
