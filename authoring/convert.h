// Conversion of a building model file into the viewer's model: read and import (IFC through
// IFC++, everything else through assimp), build the meshes, place the camera, and write a plain
// model file, a ".tqp" package holding it as "Export.bin", or a stand-alone viewer.
//
// Nothing is written unless the whole conversion succeeds; an existing output file is replaced
// only then, and never when it is the input itself.
#pragma once

#include "authoring/auth_model.h"
#include "authoring/auth_scene.h"
#include "authoring/import.h"

struct tqConvertStats {
    char szFormat[16];  // "IFC" or the other importer's name
    tqAuthSceneStats scene;
    tqAuthModelCounts counts;
    int nLayers;
    int nMaterials;
    int nTextures;
};

// Reads pstrInput and builds its model into *pOut (release with tqAuthModel_Free). Returns 1;
// on 0 it has logged the file and the reason, and *pOut is empty.
int tqConvert_Load(const char* pstrInput, const tqImportOptions* pOptions, tqAuthModel* pOut,
                   tqConvertStats* pStats);
// Writes the model to pstrOutput: a stand-alone viewer when pstrApplication names the bare
// application to build it on (it opens with the unlit headlight mode), else a package when the
// name ends in ".tqp" (any case), else a plain model file. Returns 1; on 0 it has logged why and
// nothing was written.
int tqConvert_Write(const tqAuthModel* pModel, const char* pstrOutput, const char* pstrApplication);
// tqConvert_Load, then tqConvert_Write; refuses an output that is the input file. Returns 1/0.
int tqConvert_File(const char* pstrInput, const char* pstrOutput, const tqImportOptions* pOptions,
                   tqConvertStats* pStats);
