// Conversion: format choice, import, finishing, writing.
#include "authoring/convert.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "authoring/viewer_package.h"
#include "resources/archive_write.h"
#include "authoring/model_writer.h"
#include "core/log.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

// Turns a building file into the viewer's model and writes it out. tqConvert_File checks the
// output first, then runs tqConvert_Load, which picks an importer, fills a scene, finishes it and
// hands its model to the caller, and tqConvert_Write, which encodes that model in memory and
// stores it in one of three forms. The model passes from scene to caller by a plain copy of the
// record, so exactly one of them may own its arrays at a time.
const char* const kName = "tqConvert_Load";

int EndsWithNoCase(const char* pstrPath, const char* pstrEnd) {
    size_t n = strlen(pstrPath), m = strlen(pstrEnd);
    return n >= m && strcasecmp(pstrPath + n - m, pstrEnd) == 0;
}

// Recognises the text a STEP file opens with, so an IFC file with another extension still reaches
// its importer. Up to 16 leading blanks, control bytes or bytes from 0x80 up are skipped: a UTF-8
// byte order mark moves the comparison to offset 3.
int LooksLikeIfc(const tqAuthBuffer* pFile) {
    static const char kMagic[] = "ISO-10303-21";
    size_t i = 0;
    while (i < pFile->iSize && i < 16 && (pFile->pucData[i] <= ' ' || pFile->pucData[i] >= 0x80)) i++;
    // The size is tested first, so a file shorter than the 12 characters is never compared past
    // its end.
    return pFile->iSize >= i + sizeof(kMagic) - 1 && memcmp(pFile->pucData + i, kMagic, sizeof(kMagic) - 1) == 0;
}

}  // namespace

int tqConvert_Load(const char* pstrInput, const tqImportOptions* pOptions, tqAuthModel* pOut,
                   tqConvertStats* pStats) {
    // Done before anything can fail, so the caller may free *pOut after an early return too.
    tqAuthModel_Init(pOut);
    tqConvertStats stats;
    memset(&stats, 0, sizeof(stats));
    tqAuthBuffer file;
    if (!tqAuthFile_Read(pstrInput, &file)) {
        tqCore_LogError(kName, "!cannot read '%s'\n", pstrInput);
        return 0;
    }
    if (file.iSize == 0) {
        tqAuthBuffer_Free(&file);
        tqCore_LogError(kName, "!'%s' is empty\n", pstrInput);
        return 0;
    }
    tqAuthScene scene;
    tqAuthScene_Init(&scene);
    scene.pfnProgress = pOptions->pfnProgress;
    scene.pProgressUser = pOptions->pProgressUser;
    // The extension alone is enough; the content is looked at only when the name does not end in
    // ".ifc".
    int bIfc = EndsWithNoCase(pstrInput, ".ifc") || LooksLikeIfc(&file);
    int bOk;
    if (bIfc) {
        tqCore_CopyText(stats.szFormat, sizeof(stats.szFormat), "IFC");
        bOk = tqImport_Ifc(pstrInput, &file, pOptions, &scene);
    } else {
        tqCore_CopyText(stats.szFormat, sizeof(stats.szFormat), "assimp");
        bOk = tqImport_Assimp(pstrInput, pOptions, &scene);
    }
    // Both importers are done with the file's bytes by now, so they need not stay in memory while
    // the meshes are built.
    tqAuthBuffer_Free(&file);
    if (bOk) {
        tqCore_Log(kName, "Building the meshes of %d elements\n", scene.nElements);
        bOk = tqAuthScene_Finish(&scene, &stats.scene);
    }
    if (!bOk) {
        tqAuthScene_Free(&scene);
        tqCore_LogError(kName, "!'%s' could not be converted\n", pstrInput);
        return 0;
    }
    tqAuthModel_Free(pOut);
    *pOut = scene.model;
    // *pOut now holds the same pointers. Without this, tqAuthScene_Free would release the arrays
    // the caller has just received.
    memset(&scene.model, 0, sizeof(scene.model));
    tqAuthScene_Free(&scene);
    tqAuthModel_Count(pOut, &stats.counts);
    tqCore_Log(kName, "%d triangles read, %d without area dropped, %d elements without geometry left out\n",
               stats.scene.mesh.nTrianglesIn, stats.scene.mesh.nDegenerate, stats.scene.nElementsEmpty);
    stats.nLayers = pOut->nLayers;
    stats.nMaterials = pOut->nMaterials;
    stats.nTextures = pOut->nTextures;
    if (stats.scene.bCameraPlaced) {
        tqCore_Log(kName, stats.scene.bCameraInside
                              ? "The camera starts inside, at eye height on a floor, facing the most open way\n"
                              : "No floor under a ceiling was found; the camera starts outside on the ground in "
                                "front of the building, with all of it in view\n");
    }
    if (pStats) *pStats = stats;
    return 1;
}

// The whole model is encoded into memory before the output is touched, so an encoding error leaves
// an existing file alone.
int tqConvert_Write(const tqAuthModel* pModel, const char* pstrOutput, const char* pstrApplication) {
    tqAuthBuffer model;
    memset(&model, 0, sizeof(model));
    int bOk = tqModelWriter_WriteBuffer(pModel, &model);
    // The archive entry's size is a 32-bit field, and the cast below would cut a larger one. The
    // limit is applied to all three output forms.
    if (bOk && model.iSize > 0xffffffffu) {
        tqCore_LogError("tqConvert_Write", "!a model of %zu bytes does not fit an archive\n", model.iSize);
        bOk = 0;
    }
    if (bOk) {
        // The application decides before the name does: with one given, even an output ending in
        // ".tqp" becomes a stand-alone viewer.
        if (pstrApplication) {
            unsigned char aucSettings[TQ_AUTH_SETTINGS_SIZE];
            bOk = tqAuthViewer_DefaultSettings(TQ_AUTH_UNLIT_RENDER_MODE, aucSettings) &&
                  tqAuthViewer_Write(pstrApplication, model.pucData, model.iSize, aucSettings,
                                     sizeof(aucSettings), pstrOutput);
        } else if (EndsWithNoCase(pstrOutput, ".tqp")) {
            tqArchiveSource source;
            memset(&source, 0, sizeof(source));
            source.pstrName = "Export.bin";
            source.iKind = TQ_ARCHIVE_FROM_MEMORY;
            source.pData = model.pucData;
            source.uiSize = (uint32_t)model.iSize;
            bOk = tqArchive_Write(pstrOutput, nullptr, 0, &source, 1);
        } else {
            bOk = tqAuthFile_WriteAtomic(pstrOutput, model.pucData, model.iSize);
        }
    }
    // The archive source only points at these bytes, so they are released after the writing, on
    // success and failure alike.
    tqAuthBuffer_Free(&model);
    if (!bOk) tqCore_LogError("tqConvert_Write", "!nothing written to '%s'\n", pstrOutput);
    return bOk;
}

int tqConvert_File(const char* pstrInput, const char* pstrOutput, const tqImportOptions* pOptions,
                   tqConvertStats* pStats) {
    if (tqFile_IsSame(pstrInput, pstrOutput)) {
        tqCore_LogError("tqConvert_File", "!the output '%s' is the input file\n", pstrOutput);
        return 0;
    }
    // What would stop the writing is reported before a long conversion runs.
    std::string strFolder = std::filesystem::path(pstrOutput).parent_path().string();
    std::error_code error;
    // A bare name such as "house.tqp" has no parent path and means the current folder, so there is
    // nothing to check. With the error code passed, a failed query counts as a missing folder
    // instead of throwing.
    if (!strFolder.empty() && !std::filesystem::is_directory(strFolder, error)) {
        tqCore_LogError("tqConvert_File", "!the output folder '%s' does not exist\n", strFolder.c_str());
        return 0;
    }
    if (pOptions && pOptions->pstrApplication && !tqAuthViewer_CheckApplication(pOptions->pstrApplication)) {
        tqCore_LogError("tqConvert_File", "!no stand-alone viewer can be made from '%s'\n", pOptions->pstrApplication);
        return 0;
    }
    tqAuthModel model;
    if (!tqConvert_Load(pstrInput, pOptions, &model, pStats)) {
        // tqConvert_Load initialises the model before it can fail, so this release has a valid
        // record to work on.
        tqAuthModel_Free(&model);
        return 0;
    }
    int bOk = tqConvert_Write(&model, pstrOutput, pOptions ? pOptions->pstrApplication : nullptr);
    tqAuthModel_Free(&model);
    return bOk;
}
