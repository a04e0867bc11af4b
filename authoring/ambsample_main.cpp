// ambsample: writes the sample building as a model file, and optionally as a stand-alone viewer.
//
//   ambsample <output path>
//   ambsample --viewer <bare application> <viewer path>
//
// The build runs it to place the viewer's default model in the build folder and the sample
// viewer beside the packaged bare application.
#include <cstdio>
#include <cstring>

#include "authoring/auth_buffer.h"
#include "authoring/auth_model.h"
#include "authoring/auth_tool.h"
#include "authoring/model_writer.h"
#include "authoring/sample_building.h"
#include "authoring/viewer_package.h"

namespace {

// The stand-alone viewer of the sample building, opening in the unlit headlight mode.
int WriteViewer(const tqAuthModel* pModel, const char* pstrApplication, const char* pstrViewer) {
    tqAuthBuffer file;
    memset(&file, 0, sizeof(file));
    unsigned char aucSettings[TQ_AUTH_SETTINGS_SIZE];
    int bOk = tqModelWriter_WriteBuffer(pModel, &file) &&
              tqAuthViewer_DefaultSettings(TQ_AUTH_UNLIT_RENDER_MODE, aucSettings) &&
              tqAuthViewer_Write(pstrApplication, file.pucData, file.iSize, aucSettings,
                                 sizeof(aucSettings), pstrViewer);
    tqAuthBuffer_Free(&file);
    return bOk;
}

}  // namespace

int main(int argc, char** argv) {
    int bViewer = argc == 4 && strcmp(argv[1], "--viewer") == 0;
    if (argc != 2 && !bViewer) {
        fprintf(stderr, "usage: ambsample <output path of the model file>\n"
                        "       ambsample --viewer <bare application> <viewer path>\n");
        return 2;
    }
    if (!tqTool_Start("ambsample", 0)) return 1;
    tqAuthModel model;
    const char* pstrOutput = bViewer ? argv[3] : argv[1];
    int bOk = tqSample_BuildBuilding(&model) &&
              (bViewer ? WriteViewer(&model, argv[2], argv[3]) : tqModelWriter_WriteFile(&model, argv[1]));
    if (bOk) {
        tqAuthModelCounts counts;
        tqAuthModel_Count(&model, &counts);
        printf("ambsample: wrote %s'%s': %d elements, %d meshes (%d lit per vertex), %d triangles, %d surfaces, "
               "%d edge lines, %d layers, %d materials, %d textures\n",
               bViewer ? "the stand-alone viewer " : "", pstrOutput, counts.nElements, counts.nMeshes,
               counts.nVertexLitMeshes, counts.nTriangles, counts.nSurfaces, counts.nEdges, model.nLayers,
               model.nMaterials, model.nTextures);
    } else {
        fprintf(stderr, "ambsample: nothing written\n");
    }
    tqAuthModel_Free(&model);
    int bClean = tqTool_Stop();
    return bOk && bClean ? 0 : 1;
}
