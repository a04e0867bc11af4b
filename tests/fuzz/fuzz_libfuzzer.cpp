// libFuzzer driver of one target (TQ_FUZZ_TARGET, set by the build): starts what the readers
// need once, then runs each input and treats a block left in the memory manager as a finding.
// Built only with clang (scripts/fuzz.sh); the replay tool runs the inputs it saves.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {
const tqFuzzTarget* s_pTarget = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* piArgc, char*** pppArgv) {
    s_pTarget = tqFuzz_FindTarget(TQ_FUZZ_TARGET);
    if (!s_pTarget || !tqFuzz_Start(s_pTarget->bWorld, nullptr)) {
        fprintf(stderr, "tq_fuzz_%s: cannot start\n", TQ_FUZZ_TARGET);
        exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t iSize) {
    long long iBefore = g_pMem->iAllocated;
    s_pTarget->pfnFuzz(pData, iSize);
    if (g_pMem->iAllocated != iBefore) {
        fprintf(stderr, "tq_fuzz_%s: the reader left %lld bytes allocated\n", TQ_FUZZ_TARGET,
                g_pMem->iAllocated - iBefore);
        tqMem_List(0);
        abort();
    }
    return 0;
}
