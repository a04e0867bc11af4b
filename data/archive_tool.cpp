// tq_archive: lists, extracts and adds the resources of an archive - the one appended to a
// viewer executable, or a ".tqp" package.
//
//   tq_archive list ARCHIVE
//   tq_archive extract ARCHIVE NAME [OUT]       the resource a viewer would find under NAME
//   tq_archive extract-all ARCHIVE FOLDER       every resource a viewer can find
//   tq_archive add ARCHIVE [--replace] [--as NAME] FILE ...
//   tq_archive create OUT [--image FILE [--master]] [--as NAME] FILE ...
//
// "add" keeps the executable image and the existing entries byte for byte, appends the files
// after them and writes a fresh directory; it works on a copy that replaces the archive only
// when it is complete. A name already in the archive is refused unless --replace drops the old
// entry. "create" writes a new archive after the image of FILE (with an entry "Master" over
// that image when asked). Resources are named after the file unless --as names the next one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/tool_env.h"
#include "core/log.h"
#include "resources/archive_write.h"
#include "core/bytes.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

const char* const kTool = "tq_archive";

int Usage() {
    fprintf(stderr,
            "usage: tq_archive list ARCHIVE\n"
            "       tq_archive extract ARCHIVE NAME [OUT]\n"
            "       tq_archive extract-all ARCHIVE FOLDER\n"
            "       tq_archive add ARCHIVE [--replace] [--as NAME] FILE ...\n"
            "       tq_archive create OUT [--image FILE [--master]] [--as NAME] FILE ...\n");
    return 2;
}

struct NewResource {
    std::string strName;
    std::string strPath;
};

std::string BaseName(const std::string& strPath) {
    size_t i = strPath.find_last_of("/\\");
    return i == std::string::npos ? strPath : strPath.substr(i + 1);
}

// A name that can be stored in a directory and used as a file name in a folder.
bool PlainName(const std::string& s) {
    return !s.empty() && s.size() < TQ_ARCHIVE_NAME_SIZE && s.find_first_of("/\\") == std::string::npos &&
           s != "." && s != "..";
}

// Parses "[--as NAME] FILE ..." from argv[i] on; other options are handed to pfnOption.
template <typename F>
int ParseResources(int argc, char** argv, int i, std::vector<NewResource>* pOut, F option) {
    std::string strNextName;
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--as") {
            if (++i >= argc) return 0;
            strNextName = argv[i];
            continue;
        }
        int iUsed = option(argc, argv, i);
        if (iUsed < 0) return 0;
        if (iUsed > 0) {
            i += iUsed - 1;
            continue;
        }
        NewResource r;
        r.strPath = a;
        r.strName = strNextName.empty() ? BaseName(a) : strNextName;
        strNextName.clear();
        if (!PlainName(r.strName)) {
            fprintf(stderr, "%s: '%s' is not a plain resource name\n", kTool, r.strName.c_str());
            return 0;
        }
        pOut->push_back(r);
    }
    if (!strNextName.empty()) return 0;
    return 1;
}

int List(const char* pstrArchive) {
    tqArchiveDirectory dir;
    if (!tqArchive_ReadDirectory(pstrArchive, 0, &dir)) return 1;
    long long iData = 0;
    for (int i = 0; i < dir.nEntries; i++) iData += dir.pEntries[i].uiSize;
    printf("%s: %d entries, %lld bytes in entries, directory at %lld, file %lld bytes\n", pstrArchive,
           dir.nEntries, iData, dir.iDirectoryOffset, dir.iFileSize);
    printf("%5s %12s %12s  %s\n", "entry", "offset", "size", "name");
    for (int i = 0; i < dir.nEntries; i++) {
        const tqArchiveEntry* e = &dir.pEntries[i];
        const char* pstrNote = "";
        int iFirst = -1;
        for (int j = 0; j < i && iFirst < 0; j++) {
            if (dir.pEntries[j].uiSize && strcmp(dir.pEntries[j].szName, e->szName) == 0) iFirst = j;
        }
        char szNote[64] = "";
        if (e->uiSize == 0) {
            pstrNote = "  (size 0: never found)";
        } else if (!tqArchive_EntryInside(&dir, e)) {
            pstrNote = "  (outside the data: never found)";
        } else if (iFirst >= 0) {
            snprintf(szNote, sizeof(szNote), "  (hidden by entry %d)", iFirst);
            pstrNote = szNote;
        }
        printf("%5d %12u %12u  %s%s\n", i, e->uiOffset, e->uiSize, e->szName, pstrNote);
    }
    tqArchive_FreeDirectory(&dir);
    return 0;
}

// Copies the resource pstrName, found as the viewer finds it, into pstrOut.
int ExtractOne(const char* pstrArchive, const char* pstrName, const char* pstrOut) {
    uint32_t uiSize = 0;
    FILE* pIn = tqCore_GetResourceExt(pstrName, pstrArchive, &uiSize);
    if (!pIn) {
        fprintf(stderr, "%s: no resource '%s' in '%s'\n", kTool, pstrName, pstrArchive);
        return 0;
    }
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrOut)) {
        fprintf(stderr, "%s: cannot create '%s'\n", kTool, pstrOut);
        fclose(pIn);
        return 0;
    }
    FILE* pOut = out.pFile;
    std::vector<unsigned char> piece(TQ_ARCHIVE_PIECE_SIZE);
    int bOk = 1;
    for (uint32_t uiLeft = uiSize; bOk && uiLeft > 0;) {
        size_t n = uiLeft > piece.size() ? piece.size() : uiLeft;
        bOk = fread(piece.data(), 1, n, pIn) == n && fwrite(piece.data(), 1, n, pOut) == n;
        uiLeft -= (uint32_t)n;
    }
    fclose(pIn);
    if (bOk) {
        bOk = tqFile_CommitWrite(&out);
    } else {
        tqFile_AbandonWrite(&out);
    }
    if (!bOk) {
        fprintf(stderr, "%s: cannot copy '%s' to '%s'\n", kTool, pstrName, pstrOut);
        return 0;
    }
    printf("%s: %u bytes\n", pstrOut, uiSize);
    return 1;
}

int ExtractAll(const char* pstrArchive, const std::string& strFolder) {
    tqArchiveDirectory dir;
    if (!tqArchive_ReadDirectory(pstrArchive, 0, &dir)) return 1;
    int bOk = 1;
    for (int i = 0; bOk && i < dir.nEntries; i++) {
        const tqArchiveEntry* e = &dir.pEntries[i];
        if (e->uiSize == 0 || !tqArchive_EntryInside(&dir, e)) continue;
        bool bSeen = false;
        for (int j = 0; j < i && !bSeen; j++) bSeen = strcmp(dir.pEntries[j].szName, e->szName) == 0 && dir.pEntries[j].uiSize;
        if (bSeen) continue;
        // Names come from the file: one with a folder part must not write outside the folder.
        if (!PlainName(e->szName)) {
            fprintf(stderr, "%s: skipping entry %d, '%s' is not a plain file name\n", kTool, i, e->szName);
            continue;
        }
        std::string strOut = strFolder + "/" + e->szName;
        bOk = ExtractOne(pstrArchive, e->szName, strOut.c_str());
    }
    tqArchive_FreeDirectory(&dir);
    return bOk ? 0 : 1;
}

// Copies the first iSize bytes of pIn into pOut.
int CopyHead(FILE* pIn, FILE* pOut, long long iSize) {
    std::vector<unsigned char> piece(TQ_ARCHIVE_PIECE_SIZE);
    if (fseeko(pIn, 0, SEEK_SET) != 0) return 0;
    while (iSize > 0) {
        size_t n = iSize > (long long)piece.size() ? piece.size() : (size_t)iSize;
        if (fread(piece.data(), 1, n, pIn) != n || fwrite(piece.data(), 1, n, pOut) != n) return 0;
        iSize -= (long long)n;
    }
    return 1;
}

int Add(const std::string& strArchive, const std::vector<NewResource>& add, int bReplace) {
    tqArchiveDirectory dir;
    if (!tqArchive_ReadDirectory(strArchive.c_str(), 1, &dir)) return 1;
    if (dir.nEntries == 0 && dir.iDirectoryOffset == dir.iFileSize) {
        printf("%s: no archive yet; the whole file is kept as the image\n", strArchive.c_str());
    }
    std::vector<int> keep;
    int bOk = 1;
    for (int i = 0; i < dir.nEntries; i++) {
        const tqArchiveEntry* e = &dir.pEntries[i];
        if (!tqArchive_EntryInside(&dir, e)) {
            fprintf(stderr, "%s: entry %d ('%s') lies outside the data; the archive is damaged\n", kTool, i,
                    e->szName);
            bOk = 0;
        }
        bool bDrop = false;
        for (const NewResource& r : add) bDrop = bDrop || r.strName == e->szName;
        if (bDrop && !bReplace) {
            fprintf(stderr, "%s: '%s' is already in the archive (lookups would keep finding the old "
                            "entry); --replace drops it\n", kTool, e->szName);
            bOk = 0;
        }
        if (!bDrop) keep.push_back(i);
    }
    for (size_t i = 0; bOk && i < add.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (add[i].strName == add[j].strName) {
                fprintf(stderr, "%s: '%s' is given twice\n", kTool, add[i].strName.c_str());
                bOk = 0;
            }
        }
    }
    if (!bOk) {
        tqArchive_FreeDirectory(&dir);
        return 1;
    }

    // The copy is made beside the archive and takes its place only once complete.
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, strArchive.c_str())) {
        fprintf(stderr, "%s: cannot write beside '%s'\n", kTool, strArchive.c_str());
        tqArchive_FreeDirectory(&dir);
        return 1;
    }
    FILE* pIn = fopen(strArchive.c_str(), "rb");
    if (!pIn) {
        fprintf(stderr, "%s: cannot read '%s': %s\n", kTool, strArchive.c_str(), strerror(errno));
        tqFile_AbandonWrite(&out);
        tqArchive_FreeDirectory(&dir);
        return 1;
    }
    // The image and the existing resources stay where they are; the old directory goes.
    bOk = CopyHead(pIn, out.pFile, dir.iDirectoryOffset);
    fclose(pIn);
    if (!bOk) fprintf(stderr, "%s: cannot copy '%s'\n", kTool, strArchive.c_str());
    tqArchiveWriter w;
    if (bOk) bOk = tqArchive_Attach(&w, out.pFile, (int)(keep.size() + add.size()));
    if (bOk) {
        for (int i : keep) {
            const tqArchiveEntry* e = &dir.pEntries[i];
            if (bOk) bOk = tqArchive_AddEntry(&w, e->szName, e->uiOffset, e->uiSize);
        }
        for (const NewResource& r : add) {
            tqArchiveSource s = {};
            s.pstrName = r.strName.c_str();
            s.iKind = TQ_ARCHIVE_FROM_FILE;
            s.pstrPath = r.strPath.c_str();
            long long iStart = w.iPos;
            if (bOk) bOk = tqArchive_AddResource(&w, &s);
            if (bOk) {
                printf("added '%s': %lld bytes%s\n", r.strName.c_str(), w.iPos - iStart,
                       w.iPos == iStart ? " (an entry of size 0 is never found)" : "");
            }
        }
        if (bOk) {
            bOk = tqArchive_Finish(&w);
        } else {
            tqArchive_Abandon(&w);
        }
    }
    tqArchive_FreeDirectory(&dir);
    if (bOk) {
        bOk = tqFile_CommitWrite(&out);
    } else {
        tqFile_AbandonWrite(&out);
    }
    if (!bOk) {
        fprintf(stderr, "%s: '%s' left unchanged\n", kTool, strArchive.c_str());
        return 1;
    }
    return 0;
}

int Create(const std::string& strOut, const std::string& strImage, int bMaster,
           const std::vector<NewResource>& add) {
    std::vector<tqArchiveSource> sources(add.size());
    for (size_t i = 0; i < add.size(); i++) {
        sources[i] = tqArchiveSource{};
        sources[i].pstrName = add[i].strName.c_str();
        sources[i].iKind = TQ_ARCHIVE_FROM_FILE;
        sources[i].pstrPath = add[i].strPath.c_str();
    }
    tqArchiveSource image = {};
    image.iKind = TQ_ARCHIVE_FROM_FILE;
    image.pstrPath = strImage.c_str();
    if (!tqArchive_Write(strOut.c_str(), strImage.empty() ? nullptr : &image, bMaster, sources.data(),
                         (int)sources.size())) {
        return 1;
    }
    // A viewer keeps its run bit when it carries its archive.
    if (!strImage.empty() && tqFile_IsExecutable(strImage.c_str())) tqFile_SetExecutable(strOut.c_str());
    printf("%s: %zu resources%s\n", strOut.c_str(), add.size(), bMaster ? " and Master" : "");
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string strCommand = argv[1];
    if (strCommand == "list" && argc == 3) return List(argv[2]);
    if (strCommand == "extract" && (argc == 4 || argc == 5)) {
        std::string strOut = argc == 5 ? argv[4] : argv[3];
        if (argc == 4 && !PlainName(strOut)) {
            fprintf(stderr, "%s: '%s' is not a plain file name; give an output path\n", kTool, argv[3]);
            return 1;
        }
        return ExtractOne(argv[2], argv[3], strOut.c_str()) ? 0 : 1;
    }
    if (strCommand == "extract-all" && argc == 4) return ExtractAll(argv[2], argv[3]);
    if (strCommand == "add") {
        std::vector<NewResource> add;
        int bReplace = 0;
        int bOk = ParseResources(argc, argv, 3, &add, [&](int, char** v, int i) {
            if (strcmp(v[i], "--replace") == 0) {
                bReplace = 1;
                return 1;
            }
            return v[i][0] == '-' && v[i][1] == '-' ? -1 : 0;
        });
        if (!bOk || add.empty()) return Usage();
        return Add(argv[2], add, bReplace);
    }
    if (strCommand == "create") {
        std::vector<NewResource> add;
        std::string strImage;
        int bMaster = 0;
        int bOk = ParseResources(argc, argv, 3, &add, [&](int n, char** v, int i) {
            if (strcmp(v[i], "--master") == 0) {
                bMaster = 1;
                return 1;
            }
            if (strcmp(v[i], "--image") == 0) {
                if (i + 1 >= n) return -1;
                strImage = v[i + 1];
                return 2;
            }
            return v[i][0] == '-' && v[i][1] == '-' ? -1 : 0;
        });
        if (!bOk || (bMaster && strImage.empty())) return Usage();
        return Create(argv[2], strImage, bMaster, add);
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (!tqDataTool_Begin(kTool, 1)) return 1;
    int iResult = Run(argc, argv);
    tqDataTool_End();
    return iResult;
}
