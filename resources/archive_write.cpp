// Archive writer and directory listing.
//
// The writer keeps the directory in memory while the data go out, so a resource's offset is
// simply where the stream stood when its first byte was written. Nothing is published until
// tqArchive_Finish has written the trailer: a created archive is written beside its target and
// renamed over it only then, so a failed one is removed and whatever was there before stays.
#include "resources/archive_write.h"

#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "core/bytes.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

// Writes archives in the layout that the lookup reads, and lists the directory of existing ones. A
// writer is opened by tqArchive_Create or tqArchive_Attach, takes image bytes before any resource,
// and ends in tqArchive_Finish or tqArchive_Abandon; tqArchive_Write runs that whole sequence.
// Data bytes pass through Put, which keeps iPos equal to the stream position, and offsets and
// sizes are derived from iPos. A failed write or a refused entry sets bFailed, after which Usable
// turns down further steps and tqArchive_Finish abandons the archive.
const char* const kMagic = "TQRS";
// Offsets and sizes are stored in 32 bits. Because iPos may reach this value but not pass it, the
// casts to uint32_t further down lose nothing.
const long long kMaxOffset = 0xFFFFFFFFLL;
// Caps the directory at 1048576 entries, or 545259520 bytes at 520 bytes each, and bounds the
// allocations made from a caller's limit or a file's count.
const int kMaxEntriesLimit = 1 << 20;

// A plain file name: not empty, below the field size, no folder part.
int ValidName(const char* pstrName) {
    if (!pstrName || !pstrName[0]) return 0;
    // The bounded scan stops after 512 bytes even if no NUL comes. The longest name accepted has
    // 511 characters, which leaves room for the terminator in the field.
    size_t n = strnlen(pstrName, TQ_ARCHIVE_NAME_SIZE);
    if (n >= TQ_ARCHIVE_NAME_SIZE) return 0;
    return strchr(pstrName, '/') == nullptr && strchr(pstrName, '\\') == nullptr;
}

// Expects a zeroed writer. The stream is stored only after both allocations and the position query
// have succeeded, so after a failure pFile is still null and Usable refuses the writer.
int Open(tqArchiveWriter* w, FILE* pFile, int iMaxEntries, const char* pstrName) {
    w->pEntries = (tqArchiveEntry*)tqMem_Alloc((size_t)iMaxEntries * sizeof(tqArchiveEntry),
                                               "pArchive->pEntries");
    if (!w->pEntries) {
        tqCore_LogError(pstrName, "!malloc : pArchive->pEntries\n");
        return 0;
    }
    w->pPiece = (unsigned char*)tqMem_Alloc(TQ_ARCHIVE_PIECE_SIZE, "pArchive->pPiece");
    if (!w->pPiece) {
        tqCore_LogError(pstrName, "!malloc : pArchive->pPiece\n");
        tqMem_Free(w->pEntries);
        w->pEntries = nullptr;
        return 0;
    }
    off_t iPos = ftello(pFile);
    if (iPos < 0) {
        tqCore_LogError(pstrName, "!ftell\n");
        tqMem_Free(w->pEntries);
        tqMem_Free(w->pPiece);
        w->pEntries = nullptr;
        w->pPiece = nullptr;
        return 0;
    }
    w->pFile = pFile;
    // Counting starts where the stream stands, not at 0, so offsets are absolute in the file even
    // when data precede the archive.
    w->iStart = w->iPos = (long long)iPos;
    w->iMaxEntries = iMaxEntries;
    return 1;
}

// Frees the memory only; the stream and the write target are left to the callers. Clearing the
// pointers makes a second call harmless and makes Usable refuse the writer from then on.
void Release(tqArchiveWriter* w) {
    if (w->pEntries) tqMem_Free(w->pEntries);
    if (w->pPiece) tqMem_Free(w->pPiece);
    w->pEntries = nullptr;
    w->pPiece = nullptr;
    w->nEntries = 0;
}

int Put(tqArchiveWriter* w, const void* pData, size_t n, const char* pstrName) {
    if (n == 0) return 1;
    // Tested before writing, so a refused piece leaves both the stream and iPos untouched.
    if (w->iPos + (long long)n > kMaxOffset) {
        tqCore_LogError(pstrName, "!archive data beyond 4 GiB\n");
        return 0;
    }
    if (fwrite(pData, 1, n, w->pFile) != n) {
        tqCore_LogError(pstrName, "!fwrite\n");
        return 0;
    }
    // Advances only after a full write. After a short one the stream may be ahead of iPos, which
    // is why the public callers then mark the writer as failed.
    w->iPos += (long long)n;
    return 1;
}

// Copies iSize bytes from the stream's position in pieces of the writer's buffer.
int CopyStream(tqArchiveWriter* w, FILE* pIn, long long iSize, const char* pstrWhat,
               const char* pstrName) {
    // The whole size is tested first, so a source that is too large is refused before any of its
    // bytes go out, not halfway through.
    if (w->iPos + iSize > kMaxOffset) {
        tqCore_LogError(pstrName, "!archive data beyond 4 GiB with '%s'\n", pstrWhat);
        return 0;
    }
    while (iSize > 0) {
        size_t n = iSize > TQ_ARCHIVE_PIECE_SIZE ? (size_t)TQ_ARCHIVE_PIECE_SIZE : (size_t)iSize;
        // A source that turns out shorter than its announced size fails here, so no entry is
        // recorded for a partial copy.
        if (fread(w->pPiece, 1, n, pIn) != n) {
            tqCore_LogError(pstrName, "!fread : '%s'\n", pstrWhat);
            return 0;
        }
        if (!Put(w, w->pPiece, n, pstrName)) return 0;
        iSize -= (long long)n;
    }
    return 1;
}

// Writes the bytes of a source at the current position.
int WriteSource(tqArchiveWriter* w, const tqArchiveSource* s, const char* pstrName) {
    if (s->iKind == TQ_ARCHIVE_FROM_MEMORY) {
        // A null pointer is accepted with size 0; the loop then writes nothing and the call
        // succeeds.
        if (!s->pData && s->uiSize) {
            tqCore_LogError(pstrName, "!pData\n");
            return 0;
        }
        const unsigned char* p = (const unsigned char*)s->pData;
        for (uint32_t uiDone = 0; uiDone < s->uiSize;) {
            uint32_t n = s->uiSize - uiDone;
            if (n > TQ_ARCHIVE_PIECE_SIZE) n = TQ_ARCHIVE_PIECE_SIZE;
            if (!Put(w, p + uiDone, n, pstrName)) return 0;
            uiDone += n;
        }
        return 1;
    }
    if (s->iKind == TQ_ARCHIVE_FROM_FILE) {
        if (!s->pstrPath) {
            tqCore_LogError(pstrName, "!pstrPath\n");
            return 0;
        }
        FILE* pIn = fopen(s->pstrPath, "rb");
        if (!pIn) {
            tqCore_LogError(pstrName, "!fopen : '%s'\n", s->pstrPath);
            return 0;
        }
        long long iSize = tqStream_Remaining(pIn);
        int bOk = iSize >= 0;
        if (!bOk) tqCore_LogError(pstrName, "!fseek : '%s'\n", s->pstrPath);
        if (bOk) bOk = CopyStream(w, pIn, iSize, s->pstrPath, pstrName);
        fclose(pIn);
        return bOk;
    }
    if (s->iKind == TQ_ARCHIVE_FROM_ARCHIVE) {
        // The name inside the source archive may differ from the one given to the new entry;
        // without pstrResource both are the same.
        const char* pstrResource = s->pstrResource ? s->pstrResource : s->pstrName;
        uint32_t uiSize = 0;
        FILE* pIn = s->pstrPath ? tqCore_GetResourceExt(pstrResource, s->pstrPath, &uiSize) : nullptr;
        if (!pIn) {
            tqCore_LogError(pstrName, "!tqCore_GetResourceExt : '%s'\n",
                            pstrResource ? pstrResource : "(null)");
            return 0;
        }
        // The lookup's size must bound the copy, because the stream itself runs on past the
        // resource into whatever follows it.
        int bOk = CopyStream(w, pIn, uiSize, pstrResource, pstrName);
        fclose(pIn);
        return bOk;
    }
    tqCore_LogError(pstrName, "!invalid source kind %d\n", s->iKind);
    return 0;
}

int Usable(tqArchiveWriter* w, const char* pstrName) {
    // pEntries is null after Release, so a finished or abandoned writer is refused here as well as
    // one that was not opened.
    if (!w || !w->pFile || !w->pEntries) {
        tqCore_LogError(pstrName, "!writer not open\n");
        return 0;
    }
    if (w->bFailed) {
        tqCore_LogError(pstrName, "!writer failed before\n");
        return 0;
    }
    return 1;
}

int Record(tqArchiveWriter* w, const char* pstrEntry, uint32_t uiOffset, uint32_t uiSize,
           const char* pstrName) {
    // tqArchive_AddEntry relies on this test, having none of its own; without it the next store
    // would run past the allocated entries.
    if (w->nEntries >= w->iMaxEntries) {
        tqCore_LogError(pstrName, "!more than %d entries\n", w->iMaxEntries);
        w->bFailed = 1;
        return 0;
    }
    tqArchiveEntry* e = &w->pEntries[w->nEntries++];
    // The whole field is cleared first because tqArchive_Finish copies all 512 bytes to the file.
    // The names come through ValidName, so at most 511 bytes are copied over the zeros.
    memset(e->szName, 0, sizeof(e->szName));
    memcpy(e->szName, pstrEntry, strlen(pstrEntry));
    e->uiOffset = uiOffset;
    e->uiSize = uiSize;
    return 1;
}

}  // namespace

int tqArchive_Create(tqArchiveWriter* pWriter, const char* pstrPath, int iMaxEntries) {
    const char* const kName = "tqArchive_Create";
    if (!pWriter || !pstrPath || iMaxEntries < 0 || iMaxEntries > kMaxEntriesLimit) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    memset(pWriter, 0, sizeof(*pWriter));
    tqFileWrite target;
    if (!tqFile_BeginWrite(&target, pstrPath)) {
        tqCore_LogError(kName, "!tqFile_BeginWrite : '%s'\n", pstrPath);
        return 0;
    }
    // A limit of 0 is raised to 1, so the allocation is not of size zero and a null result can
    // only mean failure.
    if (!Open(pWriter, target.pFile, iMaxEntries ? iMaxEntries : 1, kName)) {
        tqFile_AbandonWrite(&target);
        return 0;
    }
    // Copied in only after Open succeeds. On failure the local copy is abandoned above and the
    // writer's own target stays zeroed.
    pWriter->target = target;
    return 1;
}

int tqArchive_Attach(tqArchiveWriter* pWriter, FILE* pFile, int iMaxEntries) {
    const char* const kName = "tqArchive_Attach";
    if (!pWriter || !pFile || iMaxEntries < 0 || iMaxEntries > kMaxEntriesLimit) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    // The target stays zeroed for an attached stream. tqArchive_Finish recognises this by the null
    // target.pFile, skips the commit and leaves the stream open for its owner.
    memset(pWriter, 0, sizeof(*pWriter));
    return Open(pWriter, pFile, iMaxEntries ? iMaxEntries : 1, kName);
}

int tqArchive_WriteImage(tqArchiveWriter* pWriter, const tqArchiveSource* pSource) {
    const char* const kName = "tqArchive_WriteImage";
    if (!Usable(pWriter, kName)) return 0;
    // bResources is set by the first tqArchive_AddResource, so image bytes cannot land behind or
    // between resources.
    if (!pSource || pWriter->bResources) {
        tqCore_LogError(kName, "!the image must come before the resources\n");
        pWriter->bFailed = 1;
        return 0;
    }
    if (!WriteSource(pWriter, pSource, kName)) {
        pWriter->bFailed = 1;
        return 0;
    }
    return 1;
}

int tqArchive_AddResource(tqArchiveWriter* pWriter, const tqArchiveSource* pSource) {
    const char* const kName = "tqArchive_AddResource";
    if (!Usable(pWriter, kName)) return 0;
    if (!pSource || !ValidName(pSource->pstrName)) {
        tqCore_LogError(kName, "!invalid resource name '%s'\n",
                        pSource && pSource->pstrName ? pSource->pstrName : "(null)");
        pWriter->bFailed = 1;
        return 0;
    }
    // Record tests the limit too, but only after the data are out. Testing here avoids writing
    // bytes that no entry would describe.
    if (pWriter->nEntries >= pWriter->iMaxEntries) {
        tqCore_LogError(kName, "!more than %d entries\n", pWriter->iMaxEntries);
        pWriter->bFailed = 1;
        return 0;
    }
    pWriter->bResources = 1;
    // The size is taken from how far iPos moves, so each kind of source is measured the same way.
    // With iPos at 1000, a source of 300 bytes gives offset 1000 and size 300. An empty source is
    // recorded with size 0, which the lookup skips.
    long long iOffset = pWriter->iPos;
    if (!WriteSource(pWriter, pSource, kName)) {
        tqCore_LogError(kName, "!'%s'\n", pSource->pstrName);
        pWriter->bFailed = 1;
        return 0;
    }
    return Record(pWriter, pSource->pstrName, (uint32_t)iOffset, (uint32_t)(pWriter->iPos - iOffset),
                  kName);
}

// Adds a directory entry without writing data, so several entries may cover the same bytes. The
// range is tested only in tqArchive_Finish, which lets an entry name data that are written after
// this call.
int tqArchive_AddEntry(tqArchiveWriter* pWriter, const char* pstrName, uint32_t uiOffset,
                       uint32_t uiSize) {
    const char* const kName = "tqArchive_AddEntry";
    if (!Usable(pWriter, kName)) return 0;
    if (!ValidName(pstrName)) {
        tqCore_LogError(kName, "!invalid resource name '%s'\n", pstrName ? pstrName : "(null)");
        pWriter->bFailed = 1;
        return 0;
    }
    return Record(pWriter, pstrName, uiOffset, uiSize, kName);
}

int tqArchive_Finish(tqArchiveWriter* pWriter) {
    const char* const kName = "tqArchive_Finish";
    // A writer that failed earlier is cleaned up here, so the caller needs no separate
    // tqArchive_Abandon after a 0. A null writer is tolerated by both calls.
    if (!Usable(pWriter, kName)) {
        tqArchive_Abandon(pWriter);
        return 0;
    }
    int bOk = 1;
    // Every entry must point into the data, or lookups would refuse it.
    for (int i = 0; bOk && i < pWriter->nEntries; i++) {
        const tqArchiveEntry* e = &pWriter->pEntries[i];
        // The sum is made in 64 bits so that it cannot wrap. With data ending at 1000, an entry at
        // 900 of size 200 ends at 1100 and is refused.
        if ((long long)e->uiOffset + e->uiSize > pWriter->iPos) {
            tqCore_LogError(kName, "!entry '%s' (%u, %u) lies past the data end %lld\n", e->szName,
                            e->uiOffset, e->uiSize, pWriter->iPos);
            bOk = 0;
        }
    }
    unsigned char acEntry[TQ_ARCHIVE_ENTRY_SIZE];
    // Entries go straight to the stream and not through Put, so iPos keeps marking the end of the
    // data and the 4 GiB limit does not count the directory.
    for (int i = 0; bOk && i < pWriter->nEntries; i++) {
        const tqArchiveEntry* e = &pWriter->pEntries[i];
        memcpy(acEntry, e->szName, TQ_ARCHIVE_NAME_SIZE);
        tqLe_PutU32(acEntry + 512, e->uiOffset);
        tqLe_PutU32(acEntry + 516, e->uiSize);
        bOk = fwrite(acEntry, 1, sizeof(acEntry), pWriter->pFile) == sizeof(acEntry);
        if (!bOk) tqCore_LogError(kName, "!fwrite\n");
    }
    if (bOk) {
        unsigned char acTrailer[8];
        tqLe_PutU32(acTrailer, (uint32_t)pWriter->nEntries);
        memcpy(acTrailer + 4, kMagic, 4);
        // The flush brings out errors of bytes still buffered while the archive can still be
        // abandoned, and comes before the file's length is set.
        bOk = fwrite(acTrailer, 1, sizeof(acTrailer), pWriter->pFile) == sizeof(acTrailer) &&
              fflush(pWriter->pFile) == 0;
        if (!bOk) tqCore_LogError(kName, "!fwrite\n");
    }
    if (bOk) {
        // A stream written over an older archive must end at the new trailer, because the
        // directory is found from the end of the file.
        long long iEnd = pWriter->iPos + (long long)pWriter->nEntries * TQ_ARCHIVE_ENTRY_SIZE + 8;
        // With data ending at 1000 and two entries, the file must end at 1000 + 1040 + 8 = 2048.
        if (!tqFile_Truncate(pWriter->pFile, iEnd)) {
            tqCore_LogError(kName, "!tqFile_Truncate\n");
            bOk = 0;
        }
    }
    if (!bOk) {
        tqArchive_Abandon(pWriter);
        return 0;
    }
    // A failed commit changes only the result; the writer is released below either way and cannot
    // be used again.
    if (pWriter->target.pFile && !tqFile_CommitWrite(&pWriter->target)) {
        tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", pWriter->target.szPath);
        bOk = 0;
    }
    Release(pWriter);
    pWriter->pFile = nullptr;
    return bOk;
}

// Can be called again after a failure, as Release clears what it frees. pFile is only forgotten
// here, without an fclose.
void tqArchive_Abandon(tqArchiveWriter* pWriter) {
    if (!pWriter) return;
    tqFile_AbandonWrite(&pWriter->target);
    pWriter->pFile = nullptr;
    Release(pWriter);
}

int tqArchive_Write(const char* pstrPath, const tqArchiveSource* pImage, int bMaster,
                    const tqArchiveSource* pSources, int nSources) {
    const char* const kName = "tqArchive_Write";
    if (nSources < 0 || (nSources && !pSources) || (bMaster && !pImage)) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    tqArchiveWriter w;
    // One slot more is reserved for the "Master" entry, which shares the directory with the
    // resources.
    if (!tqArchive_Create(&w, pstrPath, nSources + (bMaster ? 1 : 0))) {
        tqCore_LogError(kName, "!tqArchive_Create\n");
        return 0;
    }
    int bOk = 1;
    if (pImage) bOk = tqArchive_WriteImage(&w, pImage);
    // The image spans offset 0 up to where the resources begin.
    if (bOk && bMaster) bOk = tqArchive_AddEntry(&w, "Master", 0, (uint32_t)w.iPos);
    // Order matters for equal names: the lookup takes the first match, so "Master" for the image
    // wins over a source of that name, and an earlier source wins over a later one.
    for (int i = 0; bOk && i < nSources; i++) bOk = tqArchive_AddResource(&w, &pSources[i]);
    if (!bOk) {
        tqArchive_Abandon(&w);
        tqCore_LogError(kName, "!'%s' not written\n", pstrPath);
        return 0;
    }
    // tqArchive_Finish has already abandoned or released the writer when it returns 0, so no
    // cleanup follows here.
    if (!tqArchive_Finish(&w)) {
        tqCore_LogError(kName, "!tqArchive_Finish\n");
        return 0;
    }
    return 1;
}

int tqArchive_ReadDirectory(const char* pstrPath, int bAllowNone, tqArchiveDirectory* pOut) {
    const char* const kName = "tqArchive_ReadDirectory";
    if (!pOut) return 0;
    // Cleared before any other test, so tqArchive_FreeDirectory may follow a failed call as well.
    memset(pOut, 0, sizeof(*pOut));
    if (!pstrPath) {
        tqCore_LogError(kName, "!pstrPath\n");
        return 0;
    }
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) {
        tqCore_LogError(kName, "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    long long iSize = tqStream_Remaining(pFile);
    unsigned char acTrailer[8];
    int bArchive = iSize >= 8 && fseeko(pFile, (off_t)(iSize - 8), SEEK_SET) == 0 &&
                   fread(acTrailer, 1, 8, pFile) == 8 && memcmp(acTrailer + 4, kMagic, 4) == 0;
    pOut->iFileSize = iSize < 0 ? 0 : iSize;
    if (!bArchive) {
        fclose(pFile);
        // A file without a trailer can be listed as an empty archive. The directory offset is then
        // the file size, so the whole file counts as data.
        if (bAllowNone && iSize >= 0) {
            pOut->iDirectoryOffset = iSize;
            return 1;
        }
        tqCore_LogError(kName, "header not TQRS\n");
        return 0;
    }
    uint32_t uiCount = tqLe_GetU32(acTrailer);
    long long iDirectorySize = (long long)uiCount * TQ_ARCHIVE_ENTRY_SIZE;
    if (iDirectorySize > iSize - 8 || uiCount > (uint32_t)kMaxEntriesLimit) {
        tqCore_LogError(kName, "!directory count %u too large for the file\n", uiCount);
        fclose(pFile);
        return 0;
    }
    pOut->iDirectoryOffset = iSize - 8 - iDirectorySize;
    // An archive with no entries succeeds with pEntries null, so readers must go by nEntries.
    if (uiCount) {
        pOut->pEntries = (tqArchiveEntry*)tqMem_Alloc(uiCount * sizeof(tqArchiveEntry),
                                                      "pDirectory->pEntries");
        if (!pOut->pEntries) {
            tqCore_LogError(kName, "!malloc : pDirectory->pEntries\n");
            fclose(pFile);
            return 0;
        }
    }
    int bOk = fseeko(pFile, (off_t)pOut->iDirectoryOffset, SEEK_SET) == 0;
    unsigned char acEntry[TQ_ARCHIVE_ENTRY_SIZE];
    for (uint32_t i = 0; bOk && i < uiCount; i++) {
        bOk = fread(acEntry, 1, sizeof(acEntry), pFile) == sizeof(acEntry);
        if (!bOk) break;
        tqArchiveEntry* e = &pOut->pEntries[i];
        memcpy(e->szName, acEntry, TQ_ARCHIVE_NAME_SIZE);
        // A name filling the whole field is never found by a lookup; listed cut, it stays
        // printable.
        e->szName[TQ_ARCHIVE_NAME_SIZE - 1] = 0;
        e->uiOffset = tqLe_GetU32(acEntry + 512);
        e->uiSize = tqLe_GetU32(acEntry + 516);
    }
    fclose(pFile);
    if (!bOk) {
        tqCore_LogError(kName, "!fread : '%s'\n", pstrPath);
        tqArchive_FreeDirectory(pOut);
        return 0;
    }
    // Set only after each entry has been read, so a partly read directory does not report any
    // entries.
    pOut->nEntries = (int)uiCount;
    return 1;
}

// Resets the entries and their count; the file size and directory offset keep their values.
void tqArchive_FreeDirectory(tqArchiveDirectory* pDirectory) {
    if (!pDirectory) return;
    if (pDirectory->pEntries) tqMem_Free(pDirectory->pEntries);
    pDirectory->pEntries = nullptr;
    pDirectory->nEntries = 0;
}

int tqArchive_EntryInside(const tqArchiveDirectory* pDirectory, const tqArchiveEntry* pEntry) {
    if (!pDirectory || !pEntry) return 0;
    // An entry may end exactly where the directory starts: with the directory at 1000, offset 900
    // and size 100 is inside, size 101 is not. The 64-bit sum keeps large values from wrapping
    // into range.
    return (long long)pEntry->uiOffset + pEntry->uiSize <= pDirectory->iDirectoryOffset;
}
