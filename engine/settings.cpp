// Settings file: the 26 rows in file order, each with its range check on loading.
#include "engine/settings.h"

#include <cstdint>
#include <cstring>

#include "camera/camera.h"
#include "engine/engine.h"
#include "core/log.h"
#include "core/bytes.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

const char* const kName = "tqEngine_LoadSaveSettings";
// The longest mode list the engine offers; a larger number is clamped when applied anyway.
const int kMaxRenderModes = 6;

// A short file leaves the remaining rows unread: every later read fails and changes nothing.
struct RowReader {
    FILE* pFile;
    int bShort;
    int Int(int* piValue) {
        int32_t v = 0;
        if (bShort || !tqStream_ReadI32(pFile, &v)) {
            bShort = 1;
            return 0;
        }
        *piValue = v;
        return 1;
    }
    int Float(float* pfValue) {
        if (bShort || !tqStream_ReadF32(pFile, pfValue)) {
            bShort = 1;
            return 0;
        }
        return 1;
    }
};

void ReadIntInRange(RowReader* r, int* piTarget, int iMin, int iMax) {
    int v;
    if (r->Int(&v) && v >= iMin && v <= iMax) *piTarget = v;
}

void ReadFloatInRange(RowReader* r, float* pfTarget, float fMin, float fMax) {
    float v;
    // A NaN fails both comparisons and is skipped like any other out-of-range value.
    if (r->Float(&v) && v >= fMin && v <= fMax) *pfTarget = v;
}

void Save(const tqEngineRecord* e, const tqCamera* c, FILE* f) {
    const int32_t aiRows[18] = {
        TQ_SETTINGS_VERSION, e->bShowHelp,      e->iUnits,          e->bShadowSampling,
        e->iBackground,      e->iRenderMode,    e->bOutlines,       e->bAutoPlay,
        e->bIdlePlay,        e->bDrawFlare,     e->bSkyFollowsSun,  e->iWorldDrawOption,
        e->bSun,             e->bOcclusionCulling, c->bWalk,        c->bInvertMouse,
        e->iSunElevation,    e->iSunAzimuth,
    };
    for (int32_t v : aiRows) tqStream_WriteI32(f, v);
    const float afRows[8] = {
        e->fShadowParam,  e->fDrawParam, e->fHeadlightHeight, e->fStepHeight,
        c->fStandHeight,  c->fFov,       c->fSpeed,           c->fMouseSensitivity,
    };
    for (float v : afRows) tqStream_WriteF32(f, v);
}

int Load(tqEngineRecord* e, tqCamera* c, FILE* f, int bFromArchive) {
    RowReader r = {f, 0};
    int iVersion = 0;
    r.Int(&iVersion);
    if (iVersion != TQ_SETTINGS_VERSION) {
        tqCore_LogError(kName, "!version mismatch (expected %d, found %d)\n", TQ_SETTINGS_VERSION,
                        iVersion);
        return 0;
    }
    int v;
    ReadIntInRange(&r, &e->bShowHelp, 0, 1);
    ReadIntInRange(&r, &e->iUnitsReq, 0, 1);
    ReadIntInRange(&r, &e->bShadowSampling, 0, 1);
    ReadIntInRange(&r, &e->iBackgroundReq, 0, 4);
    // Only an archive's file restores these; a negative mode would select no drawing at all.
    if (r.Int(&v) && bFromArchive && v >= 0 && v < kMaxRenderModes) e->iRenderModeReq = v;
    if (r.Int(&v) && bFromArchive && (v == 0 || v == 1)) e->bOutlines = v;
    ReadIntInRange(&r, &e->bAutoPlay, 0, 1);
    ReadIntInRange(&r, &e->bIdlePlay, 0, 1);
    ReadIntInRange(&r, &e->bDrawFlare, 0, 1);
    ReadIntInRange(&r, &e->bSkyFollowsSun, 0, 1);
    ReadIntInRange(&r, &e->iWorldDrawOptionReq, 0, 1);
    r.Int(&v);  // sun switch: written, never restored
    r.Int(&v);  // occlusion culling: written, never restored
    if (r.Int(&v)) {
        c->bWalk = v;
        if (v) {
            tqCamera_SetWalk(c);
        } else {
            tqCamera_SetFly(c);
        }
    }
    ReadIntInRange(&r, &c->bInvertMouse, 0, 1);
    ReadIntInRange(&r, &e->iSunElevationReq, 10, 80);
    ReadIntInRange(&r, &e->iSunAzimuthReq, 0, 360);
    ReadFloatInRange(&r, &e->fShadowParamReq, -1.0f, 1.0f);
    ReadFloatInRange(&r, &e->fDrawParamReq, 0.2f, 0.8f);
    ReadFloatInRange(&r, &e->fHeadlightHeight, 0.0f, 2.0f);
    ReadFloatInRange(&r, &e->fStepHeight, 0.15f, 0.4f);
    ReadFloatInRange(&r, &c->fStandHeight, 0.6f, 2.0f);
    ReadFloatInRange(&r, &c->fFov, 10.0f, 120.0f);
    ReadFloatInRange(&r, &c->fSpeed, 1.0f, 100.0f);
    ReadFloatInRange(&r, &c->fMouseSensitivity, 0.05f, 0.25f);
    return 1;
}

}  // namespace

int tqEngine_LoadSaveSettingsOf(tqEngineRecord* pRecord, tqCamera* pCamera, FILE* pStream,
                                int bSave) {
    if (!pRecord || !pCamera) return 0;
    char szPath[1024];
    snprintf(szPath, sizeof(szPath), "%sTemp/Settings.bin", tqCore_GetUserDir());
    FILE* pFile = pStream;
    // A save goes beside the old file and replaces it only once complete: a full disk must
    // not leave an empty file that fails the next start.
    tqFileWrite out;
    if (!pFile && bSave) {
        if (!tqFile_BeginWrite(&out, szPath)) {
            tqCore_LogError(kName, "!tqFile_BeginWrite : '%s'\n", szPath);
            return 0;
        }
        pFile = out.pFile;
    } else if (!pFile) {
        pFile = fopen(szPath, "rb");
        if (!pFile) {
            tqCore_LogError(kName, "!fopen : '%s'\n", szPath);
            return 0;
        }
    }
    tqCore_Log(kName, "%s settings %s local file\n", bSave ? "Saving" : "Loading",
               bSave ? "to" : "from");
    int iResult = 1;
    if (bSave) {
        Save(pRecord, pCamera, pFile);
    } else {
        iResult = Load(pRecord, pCamera, pFile, pStream != nullptr);
    }
    if (!pStream && bSave) {
        iResult = tqFile_CommitWrite(&out);
        if (!iResult) tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", szPath);
    } else if (!pStream) {
        fclose(pFile);
    }
    return iResult;
}

int tqEngine_LoadSaveSettings(FILE* pStream, int bSave) {
    return tqEngine_LoadSaveSettingsOf(pEngine, pCam, pStream, bSave);
}
