// ambconv: converts a building model (IFC2x3 or IFC4, glTF 2.0, OBJ, or anything else assimp
// reads) into the viewer's model file, into a ".tqp" package that holds it as "Export.bin", or
// into a stand-alone viewer built on the bare application.
//
//   ambconv [options] <input> <output.bin | output.tqp>
//   ambconv --viewer <bare application> [options] <input> <viewer>
//
// Exit status 0 on success, 1 when the conversion failed (nothing is written), 2 for a wrong
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "authoring/auth_tool.h"
#include "authoring/convert.h"

namespace {

// Turns the command line into one conversion and its outcome into an exit status. main starts from
// the importer's defaults, lets each option overwrite a field and keeps two plain arguments as
// input and output path. Wrong arguments end the run with status 2 before tqTool_Start, so those
// exits need no matching tqTool_Stop. During the conversion ShowProgress is called back with a
// state record that main owns, which lets it print a few lines per step. Results go to stdout,
// while progress and errors go to stderr.
void Usage(FILE* pOut) {
    fprintf(pOut,
            "usage: ambconv [options] <input> <output>\n"
            "  Converts IFC (2x3, 4), glTF 2.0, OBJ and the other formats assimp reads into a model\n"
            "  file; an output ending in .tqp becomes a package holding it as Export.bin.\n"
            "options:\n"
            "  --viewer <bare application>                 write a stand-alone viewer: the given bare\n"
            "                                              application (e.g. build/dist/Ambulor2, with its\n"
            "                                              Data folder beside it) carrying the model\n"
            "  -u, --unit <m|cm|mm|in|ft|metres per unit>  length unit of the input (OBJ files name none;\n"
            "                                              by default it is guessed from the model's height)\n"
            "  --z-up                                      the input's vertical axis is z (IFC always is)\n"
            "  --max-texture <texels>                      largest texture side, a power of two (1024)\n"
            "  --texture-folder <folder>                   textures may also come from this folder and its\n"
            "                                              subfolders (repeatable); otherwise only from the\n"
            "                                              input's folder and below, regular files of at\n"
            "                                              most 256 MB\n"
            "  -v, --verbose                               print every step\n"
            "  -h, --help                                  this text\n");
}

// Metres per unit from a unit name or a number; 0 when it is neither.
double ParseUnit(const char* pstrUnit) {
    // Names are compared exactly, case included: "MM" matches nothing here and then fails as a
    // number too.
    static const struct {
        const char* pstrName;
        double fMetres;
    } kUnits[] = {{"m", 1.0}, {"cm", 0.01}, {"mm", 0.001}, {"in", 0.0254}, {"ft", 0.3048}};
    for (const auto& u : kUnits) {
        if (strcmp(pstrUnit, u.pstrName) == 0) return u.fMetres;
    }
    // The whole text has to be a number: "0.0254" passes, while "2.5ft" stops at the 'f' and gives
    // 0. An empty text also ends at its terminator, but its value 0 fails the test f > 0. The
    // upper bound is exclusive, so 1e6 itself is refused.
    char* pEnd = nullptr;
    double f = strtod(pstrUnit, &pEnd);
    return (pEnd && *pEnd == 0 && f > 0.0 && f < 1.0e6) ? f : 0.0;
}

// What ShowProgress remembers between calls: the step printed last, with room for 63 characters,
// and the highest quarter printed for it.
struct tqProgressState {
    char szStep[64];
    int iQuarter;
};

// One line per step, and one at each further quarter of it.
void ShowProgress(const char* pstrStep, float fDone, void* pUser) {
    tqProgressState* pState = static_cast<tqProgressState*>(pUser);
    // The cast cuts downwards: 0.6 gives 2.4, hence quarter 2, printed as 50%.
    int iQuarter = (int)(fDone * 4.0f);
    // A new step name resets the quarter to -1, so that even quarter 0 counts as progress and the
    // step's first call prints a line.
    if (strcmp(pState->szStep, pstrStep) != 0) {
        snprintf(pState->szStep, sizeof(pState->szStep), "%s", pstrStep);
        pState->iQuarter = -1;
    }
    // Drops repeated calls within a quarter and calls that fall back to an earlier one.
    if (iQuarter <= pState->iQuarter) return;
    pState->iQuarter = iQuarter;
    fprintf(stderr, "ambconv: %s %d%%\n", pstrStep, iQuarter * 25);
}

}  // namespace

int main(int argc, char** argv) {
    tqImportOptions options;
    tqImport_DefaultOptions(&options);
    // The empty step name differs from any real one, so the first callback starts a new step.
    tqProgressState progress = {"", -1};
    options.pfnProgress = ShowProgress;
    options.pProgressUser = &progress;
    const char* apstrFiles[2] = {nullptr, nullptr};
    int nFiles = 0;
    // Holds pointers into argv, which stay valid for the whole run, so no text is copied.
    std::vector<const char*> textureFolders;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            Usage(stdout);
            return 0;
        } else if (strcmp(a, "-v") == 0 || strcmp(a, "--verbose") == 0) {
            options.bVerbose = 1;
        } else if (strcmp(a, "--viewer") == 0 && i + 1 < argc) {
            // The value is consumed by moving i on. When it is missing, the i + 1 < argc test
            // fails and the option ends up in the unknown option branch below.
            options.pstrApplication = argv[++i];
        } else if (strcmp(a, "--z-up") == 0) {
            options.bZUp = 1;
        } else if ((strcmp(a, "-u") == 0 || strcmp(a, "--unit") == 0) && i + 1 < argc) {
            // ParseUnit's 0 means a bad unit here; without this option the default scale stays in
            // place.
            options.fUnitScale = ParseUnit(argv[++i]);
            if (options.fUnitScale <= 0.0) {
                fprintf(stderr, "ambconv: unknown unit '%s'\n", argv[i]);
                return 2;
            }
        } else if (strcmp(a, "--max-texture") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which the lower bound then refuses.
            int iSide = atoi(argv[++i]);
            // A power of two shares no bit with its predecessor: 1024 & 1023 is 0, but 1000 & 999
            // is 992.
            if (iSide < 1 || iSide > 16384 || (iSide & (iSide - 1))) {
                fprintf(stderr, "ambconv: --max-texture needs a power of two up to 16384\n");
                return 2;
            }
            options.iMaxTextureSide = iSide;
        } else if (strcmp(a, "--texture-folder") == 0 && i + 1 < argc) {
            // With an error_code, is_directory reports a missing or unreadable path as false
            // instead of throwing.
            std::error_code error;
            if (!std::filesystem::is_directory(argv[++i], error)) {
                fprintf(stderr, "ambconv: --texture-folder '%s' is not a folder\n", argv[i]);
                return 2;
            }
            textureFolders.push_back(argv[i]);
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" does not get here, because a[1] is its terminator; it counts as a file
            // name.
            fprintf(stderr, "ambconv: unknown option '%s'\n", a);
            Usage(stderr);
            return 2;
        } else if (nFiles < 2) {
            // Options and paths may be mixed in any order; the first path is the input, the second
            // the output.
            apstrFiles[nFiles++] = a;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    // Taken after the loop, since a push_back may move the vector's storage and leave an earlier
    // pointer dangling.
    options.ppstrTextureFolders = textureFolders.data();
    options.nTextureFolders = (int)textureFolders.size();
    if (nFiles != 2) {
        Usage(stderr);
        return 2;
    }
    if (!tqTool_Start("ambconv", options.bVerbose)) return 1;
    fprintf(stderr, "ambconv: reading '%s'\n", apstrFiles[0]);
    // Not initialised here, therefore read only after a successful conversion.
    tqConvertStats stats;
    int bOk = tqConvert_File(apstrFiles[0], apstrFiles[1], &options, &stats);
    if (bOk) {
        printf("ambconv: wrote '%s' (%s): %d elements, %d meshes (%d lit per vertex), %d triangles, %d surfaces, "
               "%d edge lines, %d layers, %d materials, %d textures%s\n",
               apstrFiles[1], stats.szFormat, stats.counts.nElements, stats.counts.nMeshes,
               stats.counts.nVertexLitMeshes, stats.counts.nTriangles, stats.counts.nSurfaces, stats.counts.nEdges,
               stats.nLayers, stats.nMaterials, stats.nTextures,
               !stats.scene.bCameraPlaced  ? ""
               : stats.scene.bCameraInside ? "; the camera starts inside, on a floor"
                                           : "; no room found: the camera starts outside, the whole building in view");
    } else {
        fprintf(stderr, "ambconv: '%s' was not converted; nothing written\n", apstrFiles[0]);
    }
    // Runs after a failed conversion as well, and its result counts: status 0 needs both the
    // conversion and the stop to succeed.
    int bClean = tqTool_Stop();
    return bOk && bClean ? 0 : 1;
}
