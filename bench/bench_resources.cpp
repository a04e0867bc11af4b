// Resource reading against plain reads of the same bytes, measured in the same run.
//
// Archive lookup of the last of 30 resources against opening the file and reading its trailer and
// directory; TGA decoding of a 2048 x 2048 RGBA image, uncompressed and run-length encoded,
// against reading the file's bytes with one fread. The ratios are printed at the end; the
// uncompressed decode should stay below 3 times the plain read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/mem.h"
#include "platform/timer.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "core/core.h"
#include "resources/image.h"

namespace {

// Builds its input files in a fresh temporary directory, times pairs of benchmarks over them and
// removes them at the end. The paths and sizes sit in one global record, which MakeFiles must fill
// before the benchmarks run, since their bodies read it. Each measured operation has a plain-read
// partner that opens and closes the same file inside its timed loop, so that cost falls on both
// sides. The side length goes into 16-bit header fields, so it must stay below 65536.
const int kSide = 2048;

struct Files {
    std::string strDir;
    std::string strTga;
    std::string strRle;
    std::string strArchive;
    long long iTgaSize = 0;
    long long iRleSize = 0;
    long long iDirectoryBytes = 0;  // trailer and directory, what a lookup of the last entry reads
};
Files g_files;

// Low byte first; bits above the sixteenth are dropped by the cast. 2048 (0x0800) becomes 00 08.
void Put16(std::vector<unsigned char>* p, unsigned v) {
    p->push_back((unsigned char)(v & 0xff));
    p->push_back((unsigned char)(v >> 8));
}

// Low half first, which keeps the whole value little-endian: 200000 (0x00030D40) becomes 40 0D 03
// 00.
void Put32(std::vector<unsigned char>* p, uint32_t v) {
    Put16(p, v & 0xffff);
    Put16(p, v >> 16);
}

// The 18-byte TGA header: 12 bytes with the image type in the third, then width, height, 32 bits
// per pixel and a descriptor of 8 alpha bits. Type 2 is uncompressed true colour, type 10 its
// run-length form.
std::vector<unsigned char> TgaHeader(int iType) {
    std::vector<unsigned char> h = {0, 0, (unsigned char)iType, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(&h, kSide);
    Put16(&h, kSide);
    h.push_back(32);
    h.push_back(8);
    return h;
}

bool WriteFile(const std::string& strPath, const std::vector<unsigned char>& bytes) {
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (!pFile) return false;
    bool bOk = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // The close comes first in the condition so that it happens even after a short write. It also
    // flushes the buffer, so a full disk may show up here for the first time.
    return fclose(pFile) == 0 && bOk;
}

// An interface-like image: flat areas (long runs) broken by detailed stretches (raw packets).
std::vector<unsigned char> RunLengthPayload() {
    std::vector<unsigned char> out;
    // A fixed seed gives the same packets on every run, so results stay comparable between runs.
    unsigned uiSeed = 1;
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide;) {
            uiSeed = uiSeed * 1103515245u + 12345u;
            int n = 1 + (int)((uiSeed >> 16) % 128);
            // Clipping to the rest of the row keeps a packet from crossing into the next one: at x
            // = 2000 a drawn length of 100 becomes 48.
            if (n > kSide - x) n = kSide - x;
            if ((uiSeed >> 8) & 1) {
                // The top bit marks a run and the low seven bits hold the length less one, so 128
                // pixels give 0xFF. One pixel follows for the whole run, five bytes in total,
                // while a raw packet takes 1 + 4n.
                out.push_back((unsigned char)(0x80 | (n - 1)));
                out.insert(out.end(), {(unsigned char)y, (unsigned char)x, 90, 255});
            } else {
                out.push_back((unsigned char)(n - 1));
                for (int i = 0; i < n; i++) out.insert(out.end(), {(unsigned char)(x + i), (unsigned char)y, 30, 255});
            }
            x += n;
        }
    }
    return out;
}

bool MakeFiles() {
    const char* pstrBase = getenv("TMPDIR");
    std::string strTemplate = std::string(pstrBase && pstrBase[0] ? pstrBase : "/tmp") + "/tqbench-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return false;
    g_files.strDir = name.data();
    g_files.strTga = g_files.strDir + "/plain.tga";
    g_files.strRle = g_files.strDir + "/rle.tga";
    g_files.strArchive = g_files.strDir + "/viewer.exe";

    std::vector<unsigned char> tga = TgaHeader(2);
    for (int i = 0; i < kSide * kSide; i++) tga.insert(tga.end(), {(unsigned char)i, (unsigned char)(i >> 8), 7, 255});
    std::vector<unsigned char> rle = TgaHeader(10), payload = RunLengthPayload();
    rle.insert(rle.end(), payload.begin(), payload.end());
    // Both sizes include the 18-byte header; the plain file has 18 + 2048 * 2048 * 4 = 16777234
    // bytes.
    g_files.iTgaSize = (long long)tga.size();
    g_files.iRleSize = (long long)rle.size();

    // A viewer-sized archive: an image, 30 small resources, the directory and the trailer.
    std::vector<unsigned char> archive(200000, 0x90);
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 30; i++) {
        // Taken before the data is appended, so it is the resource's start counted from the
        // beginning of the file: 200000, 201000, 202037 and so on.
        offsets.push_back((uint32_t)archive.size());
        archive.insert(archive.end(), 1000 + 37 * i, (unsigned char)i);
    }
    for (int i = 0; i < 30; i++) {
        // Zeroed because the whole field is written, including what follows the name.
        unsigned char acName[TQ_ARCHIVE_NAME_SIZE] = {0};
        snprintf((char*)acName, sizeof(acName), "Resource%02d.bin", i);
        archive.insert(archive.end(), acName, acName + sizeof(acName));
        Put32(&archive, offsets[i]);
        Put32(&archive, 1000 + 37 * i);
    }
    Put32(&archive, 30);
    archive.insert(archive.end(), {'T', 'Q', 'R', 'S'});
    // Must match what was just appended: 30 entries of name, offset and size, then 8 bytes for the
    // count and the mark.
    g_files.iDirectoryBytes = 30 * TQ_ARCHIVE_ENTRY_SIZE + 8;
    return WriteFile(g_files.strTga, tga) && WriteFile(g_files.strRle, rle) && WriteFile(g_files.strArchive, archive);
}

void RemoveFiles() {
    unlink(g_files.strTga.c_str());
    unlink(g_files.strRle.c_str());
    unlink(g_files.strArchive.c_str());
    rmdir(g_files.strDir.c_str());
}

// The baseline: the file's bytes with one fread into a buffer of the decoded size.
void ReadWhole(benchmark::State& state, const std::string& strPath, long long iSize) {
    // Allocated outside the timed loop, so the allocation is not measured.
    std::vector<unsigned char> buffer((size_t)iSize);
    for (auto _ : state) {
        FILE* pFile = fopen(strPath.c_str(), "rb");
        size_t n = fread(buffer.data(), 1, buffer.size(), pFile);
        fclose(pFile);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * iSize);
}

void Decode(benchmark::State& state, const std::string& strPath, long long iFileSize) {
    // Holds 16777216 bytes; the product w * h * b passed below must not exceed that.
    std::vector<unsigned char> pixels((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        FILE* pFile = fopen(strPath.c_str(), "rb");
        int w = 0, h = 0, b = 0;
        // The data is read from where the header read left the file, and only if that succeeded.
        int bOk = tqTga_ReadHeader(pFile, &w, &h, &b) && tqTga_ReadData(pFile, w * h * b, pixels.data());
        fclose(pFile);
        if (!bOk) state.SkipWithError("decode failed");
        benchmark::ClobberMemory();
    }
    // Counts file bytes, not decoded ones, so the throughput compares directly with ReadWhole on
    // the same file.
    state.SetBytesProcessed(state.iterations() * iFileSize);
}

void BM_FreadTga(benchmark::State& state) { ReadWhole(state, g_files.strTga, g_files.iTgaSize); }
void BM_DecodeTga(benchmark::State& state) { Decode(state, g_files.strTga, g_files.iTgaSize); }
void BM_FreadRleTga(benchmark::State& state) { ReadWhole(state, g_files.strRle, g_files.iRleSize); }
void BM_DecodeRleTga(benchmark::State& state) { Decode(state, g_files.strRle, g_files.iRleSize); }

void BM_FreadDirectory(benchmark::State& state) {
    std::vector<unsigned char> buffer((size_t)g_files.iDirectoryBytes);
    for (auto _ : state) {
        FILE* pFile = fopen(g_files.strArchive.c_str(), "rb");
        // The size is signed, so its negation is a valid offset back from the end.
        fseeko(pFile, -g_files.iDirectoryBytes, SEEK_END);
        size_t n = fread(buffer.data(), 1, buffer.size(), pFile);
        fclose(pFile);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * g_files.iDirectoryBytes);
}

void BM_ArchiveLookup(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t uiSize = 0;
        FILE* pFile = tqCore_GetResourceExt("Resource29.bin", g_files.strArchive.c_str(), &uiSize);
        if (!pFile) {
            state.SkipWithError("lookup failed");
            break;
        }
        // The lookup hands over an open file; without this close each iteration would leak a
        // descriptor.
        fclose(pFile);
        benchmark::DoNotOptimize(uiSize);
    }
    state.SetBytesProcessed(state.iterations() * g_files.iDirectoryBytes);
}

// Registration runs before main, when the paths are still empty, so the functions read them when
// called. Both sides of each printed ratio share a time unit.
BENCHMARK(BM_FreadDirectory);
BENCHMARK(BM_ArchiveLookup);
BENCHMARK(BM_FreadTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadRleTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRleTga)->Unit(benchmark::kMillisecond);

// Keeps each run's time so that the ratios can be printed after the table.

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tqTimer_Init() || !tqCore_Init("Ambulor 2", "/nonexistent/bench.exe") || !TqMem_Init(0)) return 1;
    if (!MakeFiles()) {
        fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    tqRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatios against a plain fread of the same bytes, this run:\n");
    // The names must match the registered functions, and the reporter has times only after the run
    // above.
    reporter.PrintRatioOf("archive lookup (last of 30) / directory read", "BM_ArchiveLookup", "BM_FreadDirectory", "");
    reporter.PrintRatioOf("TGA 2048 x 2048 RGBA decode / fread", "BM_DecodeTga", "BM_FreadTga", "   (target below 3)");
    reporter.PrintRatioOf("run-length TGA decode / fread of its file", "BM_DecodeRleTga", "BM_FreadRleTga", "");
    // Sets run-length decoding against reading an uncompressed file of the same image dimensions.
    reporter.PrintRatioOf("run-length TGA decode / fread of a plain TGA", "BM_DecodeRleTga", "BM_FreadTga", "");
    RemoveFiles();
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
    return 0;
}
