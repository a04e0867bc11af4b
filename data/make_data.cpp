// tq_make_data: writes the viewer's system resources into a data folder.
//
//   tq_make_data --out DIR --version FILE --build-number N --strings SRC --alt-strings SRC
//                [--sky-size N]
//
// DIR receives "Data/Textures/System/" (interface images, flares, "Exposure8.raw"),
// "Data/Textures/Skybox/" (the six faces as TGA), "Data/Strings/Strings.bin" and
// "Data/Strings/Alt/Strings.bin"; FILE receives "Version.bin", the 4-byte build number.
// Progress goes to standard output, failures to standard error; the exit code is 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_build.h"
#include "data/tool_env.h"
#include "core/bytes.h"
#include "platform/system.h"

namespace {

// The result 2 becomes the exit code, so a bad command line can be told from a failure during the
// work, which gives 1.
int Usage() {
    fprintf(stderr,
            "usage: tq_make_data --out DIR --version FILE --build-number N --strings SRC\n"
            "                    --alt-strings SRC [--sky-size N]\n");
    return 2;
}

// Beside the target until complete: a failed write keeps the old file (the platform's log line
// says why).
int WriteBytes(const std::string& strPath, const unsigned char* p, size_t n) {
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, strPath.c_str())) {
        fprintf(stderr, "tq_make_data: cannot create '%s'\n", strPath.c_str());
        return 0;
    }
    // With an element size of 1, fwrite returns the number of bytes written, so a short write
    // shows as a count below n. An empty buffer skips the call and still commits an empty file.
    if (n && fwrite(p, 1, n, out.pFile) != n) {
        tqFile_AbandonWrite(&out);
        fprintf(stderr, "tq_make_data: cannot write '%s'\n", strPath.c_str());
        return 0;
    }
    if (!tqFile_CommitWrite(&out)) {
        fprintf(stderr, "tq_make_data: cannot write '%s'; the old file is kept\n", strPath.c_str());
        return 0;
    }
    return 1;
}

// Makes missing parent folders too. A folder that already exists is no error, so the tool can run
// again over its own output. The error_code overload reports file system errors through ec instead
// of throwing.
int MakeFolder(const std::string& strPath) {
    std::error_code ec;
    std::filesystem::create_directories(strPath, ec);
    if (ec) {
        fprintf(stderr, "tq_make_data: cannot create the folder '%s': %s\n", strPath.c_str(),
                ec.message().c_str());
        return 0;
    }
    return 1;
}

}  // namespace

// Checks the whole command line before touching the disk, then stops at the first step that fails.
// Files finished before that point stay in place.
static int Run(int argc, char** argv) {
    std::string strOut, strVersion, strStrings, strAlt;
    // -1 stands for "not given": the parser accepts only 0 and up, so the check after the loop can
    // tell a missing number from build 0.
    long long iBuild = -1;
    int iSkySize = 512;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Every option takes a value, so a name in last place is an error. The ++i below consumes
        // the value, and the loop moves on in pairs.
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        if (a == "--out") {
            strOut = v;
        } else if (a == "--version") {
            strVersion = v;
        } else if (a == "--build-number") {
            char* pEnd = nullptr;
            iBuild = strtoll(v, &pEnd, 10);
            // Rejects an empty value, trailing text ("12a" leaves pEnd at the 'a') and anything
            // that doesn't fit in four bytes. A number too large for strtoll comes back as the
            // largest long long and fails the upper limit.
            if (!*v || *pEnd || iBuild < 0 || iBuild > 0xFFFFFFFFLL) {
                fprintf(stderr, "tq_make_data: the build number must be a whole number from 0 to 4294967295\n");
                return 2;
            }
        } else if (a == "--strings") {
            strStrings = v;
        } else if (a == "--alt-strings") {
            strAlt = v;
        } else if (a == "--sky-size") {
            iSkySize = atoi(v);
            // tqData_DrawSkyFace divides by iSize - 1, so a size of 1 would divide by zero. Text
            // that is no number reads as 0 and is refused here as well.
            if (iSkySize < 2 || iSkySize > 4096) return Usage();
        } else {
            return Usage();
        }
    }
    if (strOut.empty() || strVersion.empty() || iBuild < 0 || strStrings.empty() || strAlt.empty()) {
        return Usage();
    }
    const std::string strSystem = strOut + "/Data/Textures/System/";
    const std::string strSky = strOut + "/Data/Textures/Skybox/";
    const std::string strTables = strOut + "/Data/Strings/";
    // Making "Alt" also makes "Data/Strings" above it, where the base table goes.
    if (!MakeFolder(strSystem) || !MakeFolder(strSky) || !MakeFolder(strTables + "Alt")) return 1;
    std::filesystem::path versionFolder = std::filesystem::path(strVersion).parent_path();
    // A bare file name such as "Version.bin" has an empty parent path, and there is no folder to
    // make.
    if (!versionFolder.empty() && !MakeFolder(versionFolder.string())) return 1;

    // The tables first: a mistake in a text source is the likeliest failure.
    if (!tqData_CompileStrings(strStrings.c_str(), nullptr, (strTables + "Strings.bin").c_str()) ||
        !tqData_CompileStrings(strStrings.c_str(), strAlt.c_str(), (strTables + "Alt/Strings.bin").c_str())) {
        return 1;
    }
    printf("Strings.bin, Alt/Strings.bin\n");

    unsigned char acVersion[4];
    // The range check during parsing ensures this cast loses nothing.
    tqLe_PutU32(acVersion, (uint32_t)iBuild);
    if (!WriteBytes(strVersion, acVersion, 4)) return 1;
    printf("Version.bin: build %lld\n", iBuild);

    // A name in this list that has no entry in the drawing table ends the run with 1.
    for (int i = 0; g_apstrInterfaceImages[i]; i++) {
        tqDataImage img;
        if (!tqData_DrawInterfaceImage(g_apstrInterfaceImages[i], &img) ||
            !tqData_WriteTga(strSystem + g_apstrInterfaceImages[i], img)) {
            return 1;
        }
        printf("%s: %d x %d\n", g_apstrInterfaceImages[i], img.iWidth, img.iHeight);
    }
    tqDataImage flare, glow;
    tqData_DrawFlareMarker(&flare);
    tqData_DrawFlareGlow(&glow);
    if (!tqData_WriteTga(strSystem + "Flare.tga", flare) || !tqData_WriteTga(strSystem + "Flare2.tga", glow)) {
        return 1;
    }
    printf("Flare.tga, Flare2.tga\n");
    std::vector<unsigned char> exposure;
    tqData_MakeExposure(&exposure);
    if (!WriteBytes(strSystem + "Exposure8.raw", exposure.data(), exposure.size())) return 1;
    printf("Exposure8.raw\n");

    // i picks both the face's rotation and its file name, so g_apstrSkyFaces must keep the order
    // of the turns: face 0 is "ZN.tga", face 5 "YN.tga".
    for (int i = 0; i < 6; i++) {
        tqDataImage face;
        tqData_DrawSkyFace(i, iSkySize, &face);
        if (!tqData_WriteTga(strSky + g_apstrSkyFaces[i] + ".tga", face)) return 1;
    }
    printf("sky box: 6 faces of %d x %d\n", iSkySize, iSkySize);

    return 0;
}

// Run is a separate function so that each of its early returns still passes through
// tqDataTool_End.
int main(int argc, char** argv) {
    if (!tqDataTool_Begin("tq_make_data", 0)) return 1;
    int iResult = Run(argc, argv);
    tqDataTool_End();
    return iResult;
}
