// The fuzz targets by name: the resource readers' entry points of resources/fuzz.h and the
// readers that live above them, the model loader (through the post-load pipeline), the
// settings file and the five light files. Shared by the replay tool and the libFuzzer drivers.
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
    int bWorld;  // needs the GL context and the world of tqFuzz_Start
};

// Every target, ending with a null name.
extern const tqFuzzTarget g_aFuzzTargets[];
// The target of that name, or null.
const tqFuzzTarget* tqFuzz_FindTarget(const char* pstrName);
// Starts what the targets need; bWorld also a GL context, the world and, for the light
// targets, a user folder with a small model whose five light files are made once here.
// pstrLog: the log file, or null for none. Returns 1; 0 when something could not start.
int tqFuzz_Start(int bWorld, const char* pstrLog);
// Shuts down what tqFuzz_Start started.
void tqFuzz_Stop();

// Writes the bytes to a temporary file and loads them as a model, then frees it.
int tqModel_FuzzOne(const unsigned char* pData, size_t iSize);
// Loads the bytes as a settings file from an archive into default records.
int tqSettings_FuzzOne(const unsigned char* pData, size_t iSize);
// Loads the bytes as a gallery file into a fresh gallery record, then releases it.
int tqGallery_FuzzOne(const unsigned char* pData, size_t iSize);
// The five light files of the small model: the bytes stand for one of them in an archive
// beside the four good ones; the model is loaded, its light prepared from that archive and
// loaded from it, then freed.
int tqLightInit_FuzzOne(const unsigned char* pData, size_t iSize);
int tqLightSort_FuzzOne(const unsigned char* pData, size_t iSize);
int tqLightEq_FuzzOne(const unsigned char* pData, size_t iSize);
int tqLightS_FuzzOne(const unsigned char* pData, size_t iSize);
int tqLightM_FuzzOne(const unsigned char* pData, size_t iSize);
// The good light file of the small model for a light target's name (after tqFuzz_Start with
// the world), or null: the seeds of the light targets.
const unsigned char* tqFuzz_GoodLightFile(const char* pstrTarget, size_t* piSize);
