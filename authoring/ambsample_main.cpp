// ambsample: writes the sample building as a model file.
//
//   ambsample <output path>
//
// The build runs it to place the viewer's default model in the build folder.
#include <cstdio>

#include "authoring/auth_model.h"
#include "authoring/auth_tool.h"
#include "authoring/model_writer.h"
#include "authoring/sample_building.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ambsample <output path of the model file>\n");
        return 2;
    }
    if (!tqTool_Start("ambsample", 0)) return 1;
    tqAuthModel model;
    int bOk = tqSample_BuildBuilding(&model) && tqModelWriter_WriteFile(&model, argv[1]);
    if (bOk) {
        tqAuthModelCounts counts;
        tqAuthModel_Count(&model, &counts);
        printf("ambsample: wrote '%s': %d elements, %d meshes (%d lit per vertex), %d triangles, %d surfaces, "
               "%d edge lines, %d layers, %d materials, %d textures\n",
               argv[1], counts.nElements, counts.nMeshes, counts.nVertexLitMeshes, counts.nTriangles,
               counts.nSurfaces, counts.nEdges, model.nLayers, model.nMaterials, model.nTextures);
    } else {
        fprintf(stderr, "ambsample: nothing written\n");
    }
    tqAuthModel_Free(&model);
    int bClean = tqTool_Stop();
    return bOk && bClean ? 0 : 1;
}
