// Memory manager: labelled, size-prefixed blocks with a running total and a leak report, and
// one shared 16 MiB scratch buffer lent to one user at a time.
//
// Block layout (from the heap, the header zero-filled): label (cut to 32 characters), a 0, padding so that
// user data sits on a 16-byte boundary, the previous and the next block on the track list (one
// pointer each, unaligned, to the user data; null at the ends, and unused without tracking),
// the label length (1 byte), the user size (4 bytes, little-endian, unaligned) and the marker
// 0x74 right before the user data. From a user pointer p with 8-byte pointers: marker at p-1,
// size at p-5, label length at p-6, next block at p-14, previous block at p-22.
// The track list is threaded through the headers so that a release unlinks its block in
// constant time, however many blocks are live.
// Limits: blocks may be made and released from several threads at once (the total, the list and
// the test hook are shared under a lock); the temp buffer, the listings, TqMem_Init and
// tqMem_Shutdown belong to one thread at a time. Blocks made before TqMem_Init or after
// tqMem_Shutdown do not exist.
// Releasing a block twice is not detected: a released block's header is never read again.
#pragma once

#include <cstddef>

struct tqMemRecord {
    int bTrack;
    unsigned char* pTempbuffer;
    int iTempBufferSize;
    long long iAllocated;    // sum of the user sizes of all live blocks (past 2 GiB too)
    char szUsageText[256];   // iAllocated with grouped digits, formatted when read
    void* pTrackFirst;       // oldest live block (user pointer), only when bTrack
    void* pTrackLast;        // newest live block, where the next one is linked
    char szFailLabel[33];    // test hook: the next block with this label is refused
};

extern tqMemRecord* g_pMem;

enum { TQ_TEMP_BUFFER_SIZE = 16777216 };

// Creates the record and the zero-filled temp buffer. Returns 1; on 0 it has logged why.
int TqMem_Init(int bTrack);
// Zero-filled block of iSize bytes labelled pstrLabel (the variable's name); null on failure,
// without a log line (the caller writes "!malloc : <name>"). Release with tqMem_Free.
void* tqMem_Alloc(size_t iSize, const char* pstrLabel);
// As tqMem_Alloc, but the user data is left as the heap hands it out: for large working blocks
// whose every byte is written before it is read, where clearing would be a pass of its own.
void* tqMem_AllocUncleared(size_t iSize, const char* pstrLabel);
// Releases a block of tqMem_Alloc or tqMem_AllocUncleared. Returns 1; 0 for null, or for a pointer without the marker
// ("invalid chunk", nothing released). A block already released is no longer a block.
int tqMem_Free(void* pData);
// The temp buffer, its first iSize bytes cleared when bZero; iSize 0 means all of it. Null when
// iSize is above the capacity or the manager is not running.
void* tqMem_GetTempBuffer(int iSize, int bZero);
// The grouped byte total for the information panel.
const char* tqMem_GetRamUsageText();
// Logs the total and, when tracking, every live block above iMinSize (all for 0). Returns 1/0.
int tqMem_List(int iMinSize);
// Logs the leak report, frees the temp buffer and the record; leaked blocks stay on the heap.
// Returns 1.
int tqMem_Shutdown();

// Label and user size of a live block (for tests and listings); null / 0 when not a block.
const char* tqMem_GetLabel(const void* pData);
size_t tqMem_GetSize(const void* pData);
// Number of blocks on the track list, walked from its start (for tests); 0 without tracking.
int tqMem_CountTracked();
// Test hook for the error paths: the next allocation labelled pstrLabel (compared on its
// first 32 characters) returns null, once. Null clears it.
void tqMem_FailNextAllocation(const char* pstrLabel);
