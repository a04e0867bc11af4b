// The headless bake and the merge of shares (engine/bake.h).
#include "engine/bake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/containers.h"
#include "core/core.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "lighting/light.h"
#include "lighting/light_compute.h"
#include "model/world.h"
#include "platform/system.h"
#include "render/light_upload.h"
#include "render/programs.h"
#include "render/sample_draw.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "resources/archive.h"

namespace {

const char* const kName = "tqEngine_Bake";
// Bake copies these five from the Temp folder to the output folder and, with --write-into, stores
// them in the model's archive under the same names. A missing or empty one fails the bake.
const char* const kFiles[5] = {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"};

// Borrowed from the caller and set only while Bake runs. The progress and abort callbacks take no
// argument, so they find the options here; null means no bake is running.
const tqBakeOptions* s_pOptions = nullptr;

// The format must hold exactly one %s, which takes pstrText. The flush makes the line appear at
// once even when the output is piped.
void Say(const char* pstrFormat, const char* pstrText) {
    if (s_pOptions && s_pOptions->bQuiet) return;
    printf(pstrFormat, pstrText);
    fflush(stdout);
}

std::string Prefix() {
    // A run with a single share gets no prefix; share 2 of 8 gives "[share 2/8] ". Shares count
    // from 0.
    if (!s_pOptions || s_pOptions->nShards <= 1) return "";
    char sz[64];
    snprintf(sz, sizeof(sz), "[share %d/%d] ", s_pOptions->iShard, s_pOptions->nShards);
    return sz;
}

// The bake's progress line, every 2000 samples: percentage, samples per second, time left.
void PrintProgress() {
    if (!s_pOptions || s_pOptions->bQuiet) return;
    const tqLightProgress* p = tqWorld_GetLightProgress();
    // Below 1000 counted samples the time left is replaced by "estimating".
    printf("%s%s done, %.0f samples/s, %s left (%d of %d samples)\n", Prefix().c_str(), p->szProgressText,
           (double)p->fRate, p->fSamplesCounted < 1000.0f ? "estimating" : p->szTimeLeftText, p->iTexelsDone,
           p->iTexelsTotal);
    fflush(stdout);
}

int Interrupted() {
    // An iStopAfter of 0 or less sets no limit; otherwise the bake stops once that many samples
    // are counted, as if it had been interrupted.
    if (s_pOptions && s_pOptions->iStopAfter > 0 &&
        tqWorld_GetLightProgress()->fSamplesCounted >= (float)s_pOptions->iStopAfter) {
        return 1;
    }
    return tqSystem_IsInterrupted();
}

std::vector<unsigned char> ReadAll(const std::string& strPath) {
    std::vector<unsigned char> out;
    FILE* f = fopen(strPath.c_str(), "rb");
    // A file that can't be opened gives the same empty result as an empty file, so callers that
    // need content test empty().
    if (!f) return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Written beside the target, then renamed over it.
int WriteAll(const std::string& strPath, const std::vector<unsigned char>& bytes) {
    tqFileWrite w;
    if (!tqFile_BeginWrite(&w, strPath.c_str())) return 0;
    // An empty vector skips fwrite and is committed as an empty file. After a short write the new
    // file is abandoned before any rename, so the target keeps its old content.
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), w.pFile) != bytes.size()) {
        tqCore_LogError(kName, "!fwrite : '%s'\n", strPath.c_str());
        tqFile_AbandonWrite(&w);
        return 0;
    }
    return tqFile_CommitWrite(&w);
}

// Little-endian, whatever the machine: the bytes 01 02 00 00 give 1 + 2 * 256 = 513. The top byte
// is cast first because shifting it by 24 as a signed int could overflow.
uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
void Put32(std::vector<unsigned char>* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p->push_back((unsigned char)(v >> (8 * i)));
}

// The archive with the named files added, older entries of those names dropped from the
// directory. Returns 0 when the bytes carry no archive.
int AddToArchive(const std::vector<unsigned char>& in, const std::vector<std::pair<std::string, std::vector<unsigned char>>>& add,
                 std::vector<unsigned char>* pOut) {
    const size_t n = in.size();
    // The archive is read from its end: data, directory, a 4-byte entry count, then the mark
    // "TQRS". The size test comes first because the two reads go back 8 bytes.
    if (n < 8 || memcmp(&in[n - 4], "TQRS", 4) != 0) return 0;
    const uint32_t uiCount = Get32(&in[n - 8]);
    // Computed in 64 bits so that a huge count can't wrap round and pass the size test below.
    const unsigned long long iDirBytes = (unsigned long long)uiCount * TQ_ARCHIVE_ENTRY_SIZE;
    if (iDirBytes + 8 > n) return 0;
    const size_t iDir = n - 8 - (size_t)iDirBytes;
    struct Entry {
        std::string strName;
        uint32_t uiOffset, uiSize;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < uiCount; i++) {
        const unsigned char* e = &in[iDir + (size_t)i * TQ_ARCHIVE_ENTRY_SIZE];
        Entry x;
        // A name that fills its whole field has no terminating zero, hence the bounded length.
        x.strName.assign((const char*)e, strnlen((const char*)e, TQ_ARCHIVE_NAME_SIZE));
        x.uiOffset = Get32(e + TQ_ARCHIVE_NAME_SIZE);
        x.uiSize = Get32(e + TQ_ARCHIVE_NAME_SIZE + 4);
        bool bReplaced = false;
        for (const auto& a : add) bReplaced = bReplaced || a.first == x.strName;
        if (!bReplaced) entries.push_back(x);
    }
    // Everything before the old directory is copied unchanged, so the offsets of the kept entries
    // stay valid. The data of replaced entries stays in place too; only their directory entries
    // go.
    pOut->assign(in.begin(), in.begin() + (long)iDir);
    for (const auto& a : add) {
        // Offsets and sizes are stored in 32 bits, so data growing past that range is refused.
        // pOut is then only partly built and must not be used.
        if (pOut->size() + a.second.size() > 0xffffffffull) return 0;
        entries.push_back({a.first, (uint32_t)pOut->size(), (uint32_t)a.second.size()});
        pOut->insert(pOut->end(), a.second.begin(), a.second.end());
    }
    for (const Entry& e : entries) {
        unsigned char acName[TQ_ARCHIVE_NAME_SIZE] = {0};
        // The buffer starts zeroed and its last byte is never written, so every stored name ends
        // in a zero; a longer name is cut.
        memcpy(acName, e.strName.data(), std::min<size_t>(e.strName.size(), TQ_ARCHIVE_NAME_SIZE - 1));
        pOut->insert(pOut->end(), acName, acName + TQ_ARCHIVE_NAME_SIZE);
        Put32(pOut, e.uiOffset);
        Put32(pOut, e.uiSize);
    }
    Put32(pOut, (uint32_t)entries.size());
    pOut->insert(pOut->end(), {'T', 'Q', 'R', 'S'});
    return 1;
}

std::string Folder(const char* pstrPath) {
    // "out" and "out//" both become "out/", so callers can append a file name directly.
    std::string s = pstrPath;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s + "/";
}

int LoadModel(const char* pstrModel) {
    uint32_t uiSize = 0;
    // Export.bin is opened only to learn whether the path is an archive that holds it; the answer
    // selects how the model is loaded.
    FILE* f = tqCore_GetResourceExt("Export.bin", pstrModel, &uiSize);
    const int bArchive = f != nullptr;
    if (f) fclose(f);
    int iResult = 0;
    if (!tqWorld_LoadModel(nullptr, pstrModel, bArchive, pCam, nullptr, nullptr, nullptr, pWorld->bUseVbo, &iResult)) {
        fprintf(stderr, "Ambulor2: '%s' is no model this viewer reads (see the log)\n", pstrModel);
        return 0;
    }
    tqRender_ResetRendererState();
    return 1;
}

std::vector<tqLightmap*> Lightmaps() {
    // The pointers are borrowed from the world's lists and hold only as long as the loaded model
    // does. Render arrays without a surface array or lightmap list are skipped.
    std::vector<tqLightmap*> out;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a || !a->pLightmapList) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) out.push_back((tqLightmap*)p->pItem);
        }
    }
    return out;
}

// The shares' light into the model's light, each row of a surface and each smooth mesh from
// the share that computed it (the shares in order: folder k holds share k of n); then saved.
int Merge(const tqBakeOptions* o, const std::string& strTemp) {
    // Each share is loaded in turn as if it were the model's own light, and the parts it computed
    // are copied out into blocks and vertexLight. Only after the last share is the model's light
    // cleared, rebuilt from those copies and saved. This relies on Bake having loaded the model,
    // prepared the light and pointed the user folder at the output folder.
    const int nSurfaces = pWorld->iNumSurfaces;
    int nShares = 0;
    // The list ends with a null pointer. The number of folders is taken as the n of the bake's
    // --shard I/N, so leaving one out changes which rows are taken from all the others.
    for (const char* const* pp = o->ppMergeDirs; pp && *pp; pp++) nShares++;
    std::vector<std::vector<unsigned char>> blocks((size_t)nSurfaces);
    std::vector<int> rowsHad((size_t)nSurfaces, 0);
    std::map<int, std::vector<unsigned char>> vertexLight;
    // Which share holds a row depends on the quality and the range: a share baked with other
    // ones holds other rows (and its light another range), so it is refused, not merged.
    const std::vector<unsigned char> settings = ReadAll(strTemp + "LightInit.bin");
    for (int k = 0; k < nShares; k++) {
        const char* pstrDir = o->ppMergeDirs[k];
        const std::string strDir = Folder(pstrDir);
        const std::vector<unsigned char> shareSettings = ReadAll(strDir + "LightInit.bin");
        if (shareSettings.empty()) {
            fprintf(stderr, "Ambulor2: no LightInit.bin in '%s'\n", pstrDir);
            return 0;
        }
        if (shareSettings != settings) {
            fprintf(stderr, "Ambulor2: the light in '%s' was made with another --quality or --range than this merge\n",
                    pstrDir);
            return 0;
        }
        // tqWorld_LoadLight takes no path, so the share's files are first copied into this run's
        // Temp folder, over those of the share before.
        for (const char* f : {"LightS.bin", "LightM.bin"}) {
            std::vector<unsigned char> bytes = ReadAll(strDir + f);
            if (bytes.empty() || !WriteAll(strTemp + f, bytes)) {
                fprintf(stderr, "Ambulor2: no %s in '%s'\n", f, pstrDir);
                return 0;
            }
        }
        if (!tqWorld_LoadLight(1, nullptr)) {
            fprintf(stderr, "Ambulor2: the light in '%s' was not made for this model and these settings\n", pstrDir);
            return 0;
        }
        // Many surfaces can lie in one lightmap, so each lightmap is read back once per share and
        // looked up by its pointer below.
        std::map<const tqLightmap*, std::vector<unsigned char>> texels;
        for (tqLightmap* m : Lightmaps()) {
            std::vector<unsigned char>& t = texels[m];
            t.resize((size_t)m->iWidth * m->iHeight);
            tqWorld_ReadLightmapTexels(m, t.data());
        }
        for (int i = 0; i < nSurfaces; i++) {
            const tqSurface* s = pWorld->ppSurfaces[i];
            // A surface this share left unlit adds nothing to rowsHad, which later keeps the
            // merged surface unlit.
            if (!s->bLit || !s->pLightmap) continue;
            const std::vector<unsigned char>& t = texels[s->pLightmap];
            std::vector<unsigned char>& b = blocks[(size_t)i];
            // The filling with 255 happens only for the first share that reaches this surface;
            // later calls find the size already right and keep the rows copied so far.
            b.resize((size_t)s->usLmWidth * s->usLmHeight, 255);
            for (int y = 0; y < s->usLmHeight; y++) {
                if (!tqLight_RowInShard(i, y, k, nShares)) continue;
                // The surface is a rectangle inside the lightmap. With iLmX 16, iLmY 4 and a
                // lightmap 512 wide, row 2 starts at (4 + 2) * 512 + 16 = 3088.
                const unsigned char* row = &t[(size_t)(s->iLmY + y) * s->pLightmap->iWidth + s->iLmX];
                memcpy(&b[(size_t)y * s->usLmWidth], row, s->usLmWidth);
                rowsHad[(size_t)i]++;
            }
        }
        // tqLight_MeshInShard takes only the mesh number, so the share must be set before the
        // loop. It is put back to 0 of 1, the whole model, afterwards.
        tqWorld_SetLightShard(k, nShares);
        for (tqMesh** pm = pWorld->ppMeshes; pm && *pm; pm++) {
            const tqMesh* m = *pm;
            if (m->bVertexLit && m->bHasVertexLight && m->pucVertexLight && tqLight_MeshInShard(m->iMesh)) {
                // Four bytes per vertex, copied because the mesh's own buffer is used again by the
                // next share's load.
                vertexLight[m->iMesh].assign(m->pucVertexLight, m->pucVertexLight + (size_t)m->nVerts * 4);
            }
        }
        tqWorld_SetLightShard(0, 1);
    }
    // The model still carries the last share's light; without this, surfaces that are skipped
    // below would keep it.
    tqWorld_ClearLight();
    for (int i = 0; i < nSurfaces; i++) {
        tqSurface* s = pWorld->ppSurfaces[i];
        // Lit only when every share that holds a row of it had finished it.
        if (rowsHad[(size_t)i] != s->usLmHeight || !s->pLightmap) continue;
        // For example, a surface of 5 rows split over two shares as 3 and 2 gets here only with
        // rowsHad at 5; if the second share never finished it, the count stays at 3 and it remains
        // unlit.
        tqTexture* pTexture = tqWorld_GetLightmapTexture(s->pLightmap);
        if (!pTexture) return 0;
        tqRender_UploadLightmapBlock(pTexture->hTextureGL, s->iLmX, s->iLmY, s->usLmWidth, s->usLmHeight,
                                     blocks[(size_t)i].data());
        s->pLightmap->bHasLight = 1;
        s->bLit = 1;
    }
    for (tqMesh** pm = pWorld->ppMeshes; pm && *pm; pm++) {
        tqMesh* m = *pm;
        auto it = vertexLight.find(m->iMesh);
        if (it == vertexLight.end()) continue;
        memcpy(m->pucVertexLight, it->second.data(), it->second.size());
        m->bHasVertexLight = 1;
    }
    // Saving puts the merged light into the Temp folder, from which Bake takes the final files.
    // The count then refreshes the figures for Bake's closing line.
    if (!tqWorld_SaveLight()) return 0;
    tqWorld_CountLight();
    return 1;
}

int Usage() {
    fprintf(stderr,
            "usage: Ambulor2 --bake MODEL [--out DIR] [--quality 0|1|2] [--range METRES] [--precision low|high]\n"
            "                 [--shard I/N] [--one-view] [--write-into] [--quiet]\n"
            "       Ambulor2 --merge MODEL --out DIR [--quality 0|1|2] [--range METRES] SHARD_DIR ...\n");
    // Status 2 marks a wrong command line; 1 is a failure, 3 an interrupted bake and 0 success.
    return 2;
}

}  // namespace

namespace {
int Bake(const tqBakeOptions* o);
}

int tqEngine_Bake(const tqBakeOptions* o) {
    // The user folder goes back for the rest of the session (settings, log, screenshots).
    const std::string strUserDir = tqCore_GetUserDir();
    // Bake has many early returns; keeping it separate lets the user folder be restored after each
    // of them.
    const int iStatus = Bake(o);
    tqCore_SetUserDir(strUserDir.c_str());
    // The callbacks may stay installed after the bake, and the options belong to the caller; both
    // callbacks accept null here.
    s_pOptions = nullptr;
    return iStatus;
}

namespace {
// Loads the model, prepares its light, then either merges shares or computes light, working in the
// Temp folder. Only a completed run copies the files to the output folder and, if asked, into the
// model's archive.
int Bake(const tqBakeOptions* o) {
    s_pOptions = o;
    const int bMerge = o->ppMergeDirs != nullptr;
    const std::string strOut = Folder(o->pstrOut);
    const std::string strTemp = strOut + "Temp/";
    tqFile_CreateFolder(o->pstrOut);
    tqFile_CreateFolder(strTemp.c_str());
    // The light files of this run live in its own folder, so that runs side by side never
    // read one another's work.
    tqCore_SetUserDir(strOut.c_str());
    if (!pWorld || pEngine->bNoShaders) {
        fprintf(stderr, "Ambulor2: this driver runs no light computation (no vertex and fragment programs)\n");
        return 1;
    }
    if (!LoadModel(o->pstrModel)) return 1;
    // These must be set before tqWorld_InitLight, since the light is prepared for them. In a
    // merge, the LightInit.bin in Temp is what each share's copy is compared with.
    pWorld->iLightmapQuality = o->iQuality;
    pWorld->fOcclusionRangeSetting = o->fRange;
    pWorld->bSamplerHi = o->bSamplerHi;
    // The viewer shows a frame while the light is prepared; nobody watches this one, and that
    // frame alone cost as much as preparing the light.
    tqWorld_SetRedrawCallback(nullptr);
    if (!tqWorld_InitLight(1, nullptr)) {
        fprintf(stderr, "Ambulor2: the light of '%s' could not be prepared (see the log)\n", o->pstrModel);
        return 1;
    }
    int iStatus = 0;
    if (bMerge) {
        if (!Merge(o, strTemp)) return 1;
    } else {
        // Earlier work is resumed only if both files are there. A failed load is no error: the
        // bake simply starts from nothing.
        if (tqFile_Exists((strTemp + "LightS.bin").c_str()) && tqFile_Exists((strTemp + "LightM.bin").c_str())) {
            if (tqWorld_LoadLight(1, nullptr)) {
                tqWorld_CountLight();
                const tqLightProgress* p = tqWorld_GetLightProgress();
                printf("%sContinuing: %s of the samples were done before\n", Prefix().c_str(), p->szProgressText);
            } else {
                Say("%s", "The light files found do not fit this model or these settings: starting afresh\n");
            }
        }
        // Share, batching and callbacks must all be in place before tqWorld_LightWorld starts. The
        // redraw callback, cleared for the preparation, now serves to print progress.
        tqWorld_SetLightShard(o->iShard, o->nShards);
        tqWorld_SetLightBatching(o->bBatched);
        tqWorld_SetRedrawCallback(PrintProgress);
        tqWorld_SetAbortCallback(Interrupted);
        tqSystem_CatchInterrupt();
        const int bOk = tqWorld_LightWorld(nullptr, 0);
        // A stop is no failure, so it is kept apart from bOk. The share is reset before either
        // return.
        const int bStopped = tqWorld_GetLightProgress()->bStopRequested;
        tqWorld_SetLightShard(0, 1);
        if (!bOk) return 1;
        if (bStopped) {
            printf("%sInterrupted: the light done so far is kept in %s; run the same command again to go on\n",
                   Prefix().c_str(), strTemp.c_str());
            // The output folder gets no final files in this case; the Temp folder holds what the
            // next run continues from.
            return 3;
        }
    }
    for (const char* f : kFiles) {
        std::vector<unsigned char> bytes = ReadAll(strTemp + f);
        if (bytes.empty() || !WriteAll(strOut + f, bytes)) {
            fprintf(stderr, "Ambulor2: %s could not be written into %s\n", f, strOut.c_str());
            return 1;
        }
    }
    if (o->bWriteInto) {
        std::vector<std::pair<std::string, std::vector<unsigned char>>> add;
        for (const char* f : kFiles) add.push_back({f, ReadAll(strOut + f)});
        std::vector<unsigned char> out;
        // If this or the rewrite fails, the light files written above remain usable in the output
        // folder.
        if (!AddToArchive(ReadAll(o->pstrModel), add, &out)) {
            fprintf(stderr, "Ambulor2: '%s' is no package or viewer; the light files are in %s\n", o->pstrModel,
                    strOut.c_str());
            return 1;
        }
        if (!WriteAll(o->pstrModel, out)) {
            fprintf(stderr, "Ambulor2: '%s' could not be rewritten; the light files are in %s\n", o->pstrModel,
                    strOut.c_str());
            return 1;
        }
        Say("The light is in %s\n", o->pstrModel);
    }
    const tqLightProgress* p = tqWorld_GetLightProgress();
    // A share reports no percentage, as its part is not the whole light; a merge or an undivided
    // bake does.
    if (o->bQuiet) {
    } else if (o->nShards > 1 && !bMerge) {
        printf("%sDone: the share's light is computed, files in %s\n", Prefix().c_str(), strOut.c_str());
    } else {
        printf("%s: %s of the light is computed (%d samples), files in %s\n", bMerge ? "Merged" : "Done",
               p->szProgressText, p->iTexelsDone, strOut.c_str());
    }
    return iStatus;
}
}  // namespace

int tqEngine_BakeMain(int iArgc, char** ppArgv) {
    tqBakeOptions o = {};
    o.iQuality = 1;
    o.fRange = 2.0f;
    o.bSamplerHi = 1;
    o.nShards = 1;
    o.bBatched = 1;
    const int bMerge = iArgc > 1 && strcmp(ppArgv[1], "--merge") == 0;
    std::vector<const char*> dirs;
    // o.pstrOut may point into this string, so it has to live until the bake returns.
    std::string strDefaultOut;
    for (int i = 2; i < iArgc; i++) {
        const char* a = ppArgv[i];
        // Null for the last argument. An option that lacks its value then matches none of the
        // tests for it and reaches the '-' test, which prints the usage.
        const char* v = i + 1 < iArgc ? ppArgv[i + 1] : nullptr;
        if (strcmp(a, "--out") == 0 && v) o.pstrOut = ppArgv[++i];
        else if (strcmp(a, "--quality") == 0 && v) {
            o.iQuality = atoi(ppArgv[++i]);
            if (o.iQuality < 0 || o.iQuality > 2) return Usage();
        } else if (strcmp(a, "--range") == 0 && v) {
            o.fRange = (float)atof(ppArgv[++i]);
            // Written as a negated range test so that a NaN from atof is refused too.
            if (!(o.fRange >= 0.1f && o.fRange <= 1000.0f)) return Usage();
        } else if (strcmp(a, "--precision") == 0 && v) {
            const char* p = ppArgv[++i];
            if (strcmp(p, "high") == 0) o.bSamplerHi = 1;
            else if (strcmp(p, "low") == 0) o.bSamplerHi = 0;
            else return Usage();
        } else if (strcmp(a, "--shard") == 0 && v) {
            // With four shares, 0/4 to 3/4 are accepted and 4/4 is refused.
            if (sscanf(ppArgv[++i], "%d/%d", &o.iShard, &o.nShards) != 2 || o.nShards < 1 || o.iShard < 0 ||
                o.iShard >= o.nShards) {
                return Usage();
            }
        } else if (strcmp(a, "--one-view") == 0) o.bBatched = 0;
        else if (strcmp(a, "--write-into") == 0) o.bWriteInto = 1;
        else if (strcmp(a, "--quiet") == 0) o.bQuiet = 1;
        else if (a[0] == '-') return Usage();
        else if (!o.pstrModel) o.pstrModel = a;
        else if (bMerge) dirs.push_back(a);
        else return Usage();
    }
    // A merge has no default output folder: it needs --out and at least one share folder.
    if (!o.pstrModel || (bMerge && (dirs.empty() || !o.pstrOut))) return Usage();
    if (!o.pstrOut) {
        strDefaultOut = std::string(o.pstrModel) + ".light";
        o.pstrOut = strDefaultOut.c_str();
    }
    // Merge counts the folders up to this null. The pointer is taken only after the last
    // push_back, which could move the array.
    dirs.push_back(nullptr);
    if (bMerge) o.ppMergeDirs = dirs.data();
    // The viewer's own archive holds the system resources; the model comes after start-up.
    char szSelf[512];
    if (!tqSystem_GetExecutablePath(szSelf)) return 1;
    char szFailure[512] = "";
    int iStatus = 1;
    // Nobody watches the loading screen, and nothing but sample views and identifier images
    // is drawn: no fade-in, and the world's programs are not compiled up front.
    tqEngine_SetBatchRun(1);
    tqEngine_SetProgramSet(TQ_PROGRAMS_LIGHT);
    if (tqEngine_Startup(szSelf, szFailure)) {
        iStatus = tqEngine_Bake(&o);
    } else {
        fprintf(stderr, "Ambulor2: start-up failed (%s), see %s\n", szFailure,
                tqCore_GetLogPath()[0] ? tqCore_GetLogPath() : "the log");
    }
    // Shutdown also runs after a failed start-up, where iStatus is still 1. The program set and
    // batch flag then return to their normal values.
    tqEngine_Shutdown();
    tqEngine_SetProgramSet(TQ_PROGRAMS_ALL);
    tqEngine_SetBatchRun(0);
    return iStatus;
}
