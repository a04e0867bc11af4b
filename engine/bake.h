// The headless bake: the light of a model file, a package or a stand-alone viewer computed
// without the interface, for the command line, scripts/bake.sh and batch systems.
//
//   Ambulor2 --bake MODEL [--out DIR] [--quality 0|1|2] [--range METRES] [--precision low|high]
//                         [--shard I/N] [--one-view] [--write-into]
//   Ambulor2 --merge MODEL --out DIR [--quality ...] [--range ...] SHARD_DIR ...
//
// A bake writes the five light files into DIR (default: MODEL + ".light"), keeping its work in
// DIR/Temp; an interrupt (Ctrl+C, SIGINT, SIGTERM) saves the light done so far there and a second
// run with the same DIR continues. --shard computes only share I of N (0-based); --merge puts
// the shares' light together into the files a single bake writes. --write-into adds the five
// files to the package or viewer MODEL (written beside it, then renamed over it).
// Exit status: 0 done, 3 interrupted (light saved), 1 error, 2 usage.
#pragma once

struct tqBakeOptions {
    const char* pstrModel;
    const char* pstrOut;        // folder of the five files
    int iQuality;               // 0, 1, 2 (10, 20, 40 texels a metre)
    float fRange;               // occlusion range in metres
    int bSamplerHi;             // 64 x 64 views (else 16 x 16)
    int iShard, nShards;        // share of the work; nShards 1 for all
    int bBatched;               // 0: the one-sample path
    int bWriteInto;             // add the files to MODEL's archive
    int bQuiet;                 // no progress lines
    const char* const* ppMergeDirs;  // --merge: the shares' folders, null-terminated
    int iStopAfter;             // test hook: above 0, an interrupt after that many samples
};

// Parses the command line of "--bake" or "--merge" (argv[1]); starts the viewer's modules
// headless (no loading-screen fade, only the programs the light computation draws with),
// bakes or merges, shuts down. Returns the exit status.
int tqEngine_BakeMain(int iArgc, char** ppArgv);
// The bake or merge with the modules started (tqEngine_Startup). Returns the exit status.
int tqEngine_Bake(const tqBakeOptions* pOptions);
