// Archive writer: the executable image (or nothing, for a package), the resources back to back
// in directory order, the 520-byte directory entries, the count and "TQRS" - the layout the
// lookup of resources/archive.h reads from the end of a file.
//
// Entry points: tqArchive_Create / tqArchive_Attach open a writer; tqArchive_WriteImage,
// tqArchive_AddResource and tqArchive_AddEntry fill it; tqArchive_Finish writes the directory
// (tqArchive_Abandon gives up). tqArchive_Write does all of it in one call.
// tqArchive_ReadDirectory lists what an archive holds.
// Resources come from memory, from a file or from another archive's resource and are copied in
// pieces of at most 4 MiB through one block of the memory manager, so the manager must run.
// Limits: names are plain file names (no folder separators) below 512 bytes; every resource
// must end below 4 GiB, as offsets and sizes are 32-bit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/system.h"
#include "resources/archive.h"

enum {
    TQ_ARCHIVE_FROM_MEMORY = 1,
    TQ_ARCHIVE_FROM_FILE = 2,
    TQ_ARCHIVE_FROM_ARCHIVE = 3,
    TQ_ARCHIVE_PIECE_SIZE = 4194304,
};

// Where one resource's bytes come from.
struct tqArchiveSource {
    const char* pstrName;      // in: name stored in the directory
    int iKind;                 // in: TQ_ARCHIVE_FROM_*
    const void* pData;         // in (memory): the bytes
    uint32_t uiSize;           // in (memory): their count
    const char* pstrPath;      // in (file): the file, copied whole; (archive): the archive file
    const char* pstrResource;  // in (archive): the resource looked up there; null: pstrName
};

struct tqArchiveEntry {
    char szName[TQ_ARCHIVE_NAME_SIZE];
    uint32_t uiOffset;  // absolute file offset of the first byte
    uint32_t uiSize;
};

// Work record of one archive being written; the caller owns it, the writer fills it.
struct tqArchiveWriter {
    FILE* pFile;
    tqFileWrite target;         // the file tqArchive_Create writes; target.pFile null when attached
    long long iStart;           // position of the first byte this writer wrote
    long long iPos;             // absolute position of the next byte
    int bResources;             // a resource was written (no image may follow)
    tqArchiveEntry* pEntries;   // block "pArchive->pEntries"
    int nEntries;
    int iMaxEntries;
    unsigned char* pPiece;      // block "pArchive->pPiece", TQ_ARCHIVE_PIECE_SIZE bytes
    int bFailed;                // a step failed; Finish then refuses
};

// Starts an archive of at most iMaxEntries entries for pstrPath, written beside it and put in
// its place by tqArchive_Finish: until then, and after any failure, an existing file at
// pstrPath stays as it was. Returns 1; on 0 it has logged why under tqArchive_Create and
// nothing is left open or allocated.
int tqArchive_Create(tqArchiveWriter* pWriter, const char* pstrPath, int iMaxEntries);
// Writes into a stream the caller opened (and closes), from its current position on: data
// already in the file before it (a copied executable image) stays. Returns 1/0 (logged).
int tqArchive_Attach(tqArchiveWriter* pWriter, FILE* pFile, int iMaxEntries);
// Copies the bytes of pSource as the image, without a directory entry; only before the first
// resource. Returns 1; on 0 it has logged why under tqArchive_WriteImage.
int tqArchive_WriteImage(tqArchiveWriter* pWriter, const tqArchiveSource* pSource);
// Appends the bytes of pSource right after what was written and records its entry under
// pSource->pstrName. A source of 0 bytes gets an entry of size 0, which lookups never find.
// Returns 1; on 0 it has logged why under tqArchive_AddResource.
int tqArchive_AddResource(tqArchiveWriter* pWriter, const tqArchiveSource* pSource);
// Records an entry over bytes already in the file ("Master" over the image at offset 0, or an
// entry kept from an older directory). Checked against the written data by tqArchive_Finish.
// Returns 1; on 0 it has logged why under tqArchive_AddEntry.
int tqArchive_AddEntry(tqArchiveWriter* pWriter, const char* pstrName, uint32_t uiOffset,
                       uint32_t uiSize);
// Writes the directory, the count and "TQRS", cuts the file right after them (an attached
// stream may hold an older, longer archive), closes a created file and releases the blocks.
// Returns 1; on 0 it has logged why under tqArchive_Finish, and a created file is removed.
int tqArchive_Finish(tqArchiveWriter* pWriter);
// Releases the blocks; a created file is closed and removed. Tolerates a cleared record.
void tqArchive_Abandon(tqArchiveWriter* pWriter);

// One call: pstrPath gets the image of pImage (none: a package), an entry "Master" spanning it
// from offset 0 when bMaster is set, then the nSources resources in order. Returns 1; on 0 it
// has logged why and removed the file.
int tqArchive_Write(const char* pstrPath, const tqArchiveSource* pImage, int bMaster,
                    const tqArchiveSource* pSources, int nSources);

// What an archive holds, in directory order, size-0 entries included.
struct tqArchiveDirectory {
    long long iFileSize;
    long long iDirectoryOffset;  // first byte of the directory = end of the resource data
    tqArchiveEntry* pEntries;    // block "pDirectory->pEntries"
    int nEntries;
};
// Reads the directory of pstrPath. A file without "TQRS" returns 1 with no entries and the
// whole file as data when bAllowNone is set (a plain executable), else 0 ("header not TQRS").
// Returns 1; on 0 it has logged why under tqArchive_ReadDirectory. Free with
// tqArchive_FreeDirectory.
int tqArchive_ReadDirectory(const char* pstrPath, int bAllowNone, tqArchiveDirectory* pOut);
void tqArchive_FreeDirectory(tqArchiveDirectory* pDirectory);
// 1 when the entry's bytes lie inside the resource data of the directory.
int tqArchive_EntryInside(const tqArchiveDirectory* pDirectory, const tqArchiveEntry* pEntry);
