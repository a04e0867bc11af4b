// The fuzz targets by name: the resource readers' entry points of resources/fuzz.h and the two
// readers that live above them, the model loader (through the post-load pipeline) and the
// settings file. Shared by the replay tool and the libFuzzer drivers.
//
// tqFuzz_Start brings up what the readers need (timer, core record, memory manager, a headless
// GL context and the world for the model target); each target then runs one input and leaves
// nothing allocated. Limits: one thread; the model target needs a display or the offscreen
// video driver.
#pragma once

#include <cstddef>

struct tqFuzzTarget {
    const char* pstrName;
    int (*pfnFuzz)(const unsigned char* pData, size_t iSize);
};

// Every target, ending with a null name.
extern const tqFuzzTarget g_aFuzzTargets[];
// The target of that name, or null.
const tqFuzzTarget* tqFuzz_FindTarget(const char* pstrName);
// Starts what the targets need; bWorld also a GL context and the world. pstrLog: the log file,
// or null for none. Returns 1; 0 when something could not start.
int tqFuzz_Start(int bWorld, const char* pstrLog);
// Shuts down what tqFuzz_Start started.
void tqFuzz_Stop();

// Writes the bytes to a temporary file and loads them as a model, then frees it.
int tqModel_FuzzOne(const unsigned char* pData, size_t iSize);
// Loads the bytes as a settings file from an archive into default records.
int tqSettings_FuzzOne(const unsigned char* pData, size_t iSize);
// Loads the bytes as a gallery file into a fresh gallery record, then releases it.
int tqGallery_FuzzOne(const unsigned char* pData, size_t iSize);
