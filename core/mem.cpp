// Memory manager: block headers, the running total, the temp buffer and the leak report.
#include "core/mem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/log.h"

tqMemRecord* g_pMem = nullptr;

namespace {

// Blocks may be made and released from more than one thread at a time; what they share is the
// running total, the track list and the test hook's label. The heap calls stay outside it.
std::mutex s_shared;
// Whether the hook holds a label, readable without the lock on every block.
std::atomic<bool> s_bFailArmed{false};

const unsigned char kChunkMarker = 0x74;
const size_t kMaxLabel = 32;
const size_t kAlign = 16;
// The two track-list links sit right before the label length, one pointer each.
const size_t kLinkSize = sizeof(void*);
const size_t kPrevOffset = 6 + 2 * kLinkSize;
const size_t kNextOffset = 6 + kLinkSize;
// Everything of a header but the label and the padding: the label's terminator, the links,
// the label length, the user size and the marker.
const size_t kFixedHeader = 1 + 2 * kLinkSize + 6;

// Bytes between the label's terminator and the first link, so that the user data that follows
// the header lands on a 16-byte boundary of a 16-aligned block.
size_t PaddingFor(size_t iLabelLength) {
    size_t iHeader = iLabelLength + kFixedHeader;
    return (kAlign - iHeader % kAlign) % kAlign;
}

size_t HeaderSize(size_t iLabelLength) {
    return iLabelLength + kFixedHeader + PaddingFor(iLabelLength);
}

// The text is formatted when it is read: formatting it on every allocation cost a few per cent
// of a large model's load.
void RefreshUsageText() {
    tqCore_GroupDigits(g_pMem->iAllocated, g_pMem->szUsageText);
}

int HasMarker(const void* pData) {
    return ((const unsigned char*)pData)[-1] == kChunkMarker;
}

uint32_t ReadUserSize(const unsigned char* p) {
    return (uint32_t)p[-5] | ((uint32_t)p[-4] << 8) | ((uint32_t)p[-3] << 16) |
           ((uint32_t)p[-2] << 24);
}

unsigned char* BlockStart(unsigned char* p) {
    return p - HeaderSize(p[-6]);
}

// The links are unaligned whenever the label is not a multiple of 16 bytes long, hence memcpy.
unsigned char* GetLink(const unsigned char* p, size_t iOffset) {
    unsigned char* pLink;
    memcpy(&pLink, p - iOffset, kLinkSize);
    return pLink;
}

void SetLink(unsigned char* p, size_t iOffset, unsigned char* pLink) {
    memcpy(p - iOffset, &pLink, kLinkSize);
}

// Appends at the end, so that the list reads in allocation order.
void Track(unsigned char* p) {
    unsigned char* pLast = (unsigned char*)g_pMem->pTrackLast;
    SetLink(p, kPrevOffset, pLast);
    if (pLast) {
        SetLink(pLast, kNextOffset, p);
    } else {
        g_pMem->pTrackFirst = p;
    }
    g_pMem->pTrackLast = p;
}

void Untrack(unsigned char* p) {
    unsigned char* pPrev = GetLink(p, kPrevOffset);
    unsigned char* pNext = GetLink(p, kNextOffset);
    if (pPrev) {
        SetLink(pPrev, kNextOffset, pNext);
    } else {
        g_pMem->pTrackFirst = pNext;
    }
    if (pNext) {
        SetLink(pNext, kPrevOffset, pPrev);
    } else {
        g_pMem->pTrackLast = pPrev;
    }
}

// A heap block starting on a 16-byte boundary, zero-filled when bZero. Where the heap already
// aligns that far, calloc hands out fresh pages without writing them a second time.
// The Windows C runtime has no aligned_alloc, and its calloc aligns to 8 bytes on 32-bit
// systems whatever max_align_t says: blocks come from its own aligned allocator there.
unsigned char* AllocBlock(size_t iSize, int bZero) {
    size_t iRounded = (iSize + kAlign - 1) / kAlign * kAlign;
#ifdef _WIN32
    unsigned char* pBlock = (unsigned char*)_aligned_malloc(iRounded, kAlign);
#else
    if (alignof(std::max_align_t) >= kAlign) return (unsigned char*)(bZero ? calloc(1, iSize) : malloc(iSize));
    unsigned char* pBlock = (unsigned char*)aligned_alloc(kAlign, iRounded);
#endif
    if (pBlock && bZero) memset(pBlock, 0, iRounded);
    return pBlock;
}

void FreeBlock(void* pBlock) {
#ifdef _WIN32
    _aligned_free(pBlock);
#else
    free(pBlock);
#endif
}

}  // namespace

int TqMem_Init(int bTrack) {
    tqMemRecord* pMem = (tqMemRecord*)calloc(1, sizeof(tqMemRecord));
    if (!pMem) {
        tqCore_LogError("TqMem_Init", "!malloc : pMem\n");
        return 0;
    }
    pMem->bTrack = bTrack;
    pMem->iTempBufferSize = TQ_TEMP_BUFFER_SIZE;
    pMem->pTempbuffer = (unsigned char*)calloc(1, TQ_TEMP_BUFFER_SIZE);
    if (!pMem->pTempbuffer) {
        free(pMem);
        tqCore_LogError("TqMem_Init", "!malloc : pTempbuffer\n");
        return 0;
    }
    g_pMem = pMem;
    RefreshUsageText();
    return 1;
}

namespace {

void* NewBlock(size_t iSize, const char* pstrLabel, int bZero) {
    if (!g_pMem || iSize > 0x7fffffffu) return nullptr;
    size_t n = pstrLabel ? strnlen(pstrLabel, kMaxLabel) : 0;
    if (n && s_bFailArmed.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(s_shared);
        if (g_pMem->szFailLabel[0] && strncmp(g_pMem->szFailLabel, pstrLabel, kMaxLabel) == 0) {
            g_pMem->szFailLabel[0] = 0;
            s_bFailArmed.store(false, std::memory_order_relaxed);
            return nullptr;
        }
    }
    size_t iHeader = HeaderSize(n);
    unsigned char* pBlock = AllocBlock(iHeader + iSize, bZero);
    if (!pBlock) return nullptr;
    // The header's padding, label terminator and links start at zero either way.
    if (!bZero) memset(pBlock, 0, iHeader);
    if (n) memcpy(pBlock, pstrLabel, n);
    unsigned char* pUser = pBlock + iHeader;
    pUser[-6] = (unsigned char)n;
    uint32_t uiSize = (uint32_t)iSize;
    pUser[-5] = (unsigned char)(uiSize & 0xff);
    pUser[-4] = (unsigned char)((uiSize >> 8) & 0xff);
    pUser[-3] = (unsigned char)((uiSize >> 16) & 0xff);
    pUser[-2] = (unsigned char)((uiSize >> 24) & 0xff);
    pUser[-1] = kChunkMarker;
    std::lock_guard<std::mutex> lock(s_shared);
    g_pMem->iAllocated += (long long)iSize;
    if (g_pMem->bTrack) Track(pUser);
    return pUser;
}

}  // namespace

void* tqMem_Alloc(size_t iSize, const char* pstrLabel) { return NewBlock(iSize, pstrLabel, 1); }

void* tqMem_AllocUncleared(size_t iSize, const char* pstrLabel) { return NewBlock(iSize, pstrLabel, 0); }

int tqMem_Free(void* pData) {
    if (!pData || !g_pMem) return 0;
    unsigned char* p = (unsigned char*)pData;
    if (!HasMarker(p)) {
        tqCore_Log("tqMem_ExtractChunkFromPointer", "invalid chunk\n");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_shared);
        g_pMem->iAllocated -= (long long)ReadUserSize(p);
        if (g_pMem->bTrack) Untrack(p);
    }
    FreeBlock(BlockStart(p));
    return 1;
}

void* tqMem_GetTempBuffer(int iSize, int bZero) {
    if (!g_pMem || iSize < 0 || iSize > g_pMem->iTempBufferSize) return nullptr;
    if (iSize == 0) iSize = g_pMem->iTempBufferSize;
    if (bZero) memset(g_pMem->pTempbuffer, 0, (size_t)iSize);
    return g_pMem->pTempbuffer;
}

const char* tqMem_GetRamUsageText() {
    if (!g_pMem) return "0";
    RefreshUsageText();
    return g_pMem->szUsageText;
}

const char* tqMem_GetLabel(const void* pData) {
    if (!pData || !HasMarker(pData)) return nullptr;
    const unsigned char* p = (const unsigned char*)pData;
    return (const char*)(p - HeaderSize(p[-6]));
}

size_t tqMem_GetSize(const void* pData) {
    if (!pData || !HasMarker(pData)) return 0;
    return ReadUserSize((const unsigned char*)pData);
}

int tqMem_CountTracked() {
    if (!g_pMem) return 0;
    int iCount = 0;
    for (unsigned char* p = (unsigned char*)g_pMem->pTrackFirst; p; p = GetLink(p, kNextOffset)) {
        iCount++;
    }
    return iCount;
}

int tqMem_List(int iMinSize) {
    if (!g_pMem) return 0;
    tqCore_Log("tqMem_List", "RAM usage %s bytes\n", tqMem_GetRamUsageText());
    if (!g_pMem->bTrack) return 1;
    if (iMinSize == 0) {
        tqCore_Log("tqMem_List", "Listing all allocations\n");
    } else {
        tqCore_Log("tqMem_List", "Listing allocations > %d bytes\n", iMinSize);
    }
    long long iSum = 0;
    for (unsigned char* p = (unsigned char*)g_pMem->pTrackFirst; p; p = GetLink(p, kNextOffset)) {
        // A write before the start of a block shows here first: its marker is gone.
        if (!HasMarker(p)) {
            tqCore_LogError("tqMem_List", "invalid chunk\n");
            return 0;
        }
        int iSize = (int)ReadUserSize(p);
        if (iMinSize == 0 || iSize > iMinSize) {
            tqCore_Log("tqMem_List", "'%s' : %d\n", tqMem_GetLabel(p), iSize);
            iSum += iSize;
        }
    }
    char szSum[32];
    tqCore_GroupDigits(iSum, szSum);
    tqCore_Log("tqMem_List", "Listed %s bytes\n", szSum);
    return 1;
}

int tqMem_Shutdown() {
    if (!g_pMem) return 1;
    char szText[32];
    tqCore_Log("tqMem_Shutdown", "Shutting down\n");
    tqCore_GroupDigits(g_pMem->iTempBufferSize, szText);
    tqCore_Log("tqMem_Shutdown", "Freeing %s bytes used by temp buffer\n", szText);
    free(g_pMem->pTempbuffer);
    g_pMem->pTempbuffer = nullptr;
    if (g_pMem->iAllocated != 0) {
        tqCore_GroupDigits(g_pMem->iAllocated, szText);
        tqCore_Log("tqMem_Shutdown", "Leaking %s bytes\n", szText);
        tqMem_List(0);
    }
    // The list lives in the blocks' own headers, so there is nothing left to free; the line
    // stays because readers of the log look for it.
    if (g_pMem->bTrack) tqCore_Log("tqMem_Shutdown", "Freeing track list\n");
    free(g_pMem);
    g_pMem = nullptr;
    return 1;
}

void tqMem_FailNextAllocation(const char* pstrLabel) {
    if (!g_pMem) return;
    std::lock_guard<std::mutex> lock(s_shared);
    g_pMem->szFailLabel[0] = 0;
    if (pstrLabel) strncat(g_pMem->szFailLabel, pstrLabel, sizeof(g_pMem->szFailLabel) - 1);
    s_bFailArmed.store(g_pMem->szFailLabel[0] != 0, std::memory_order_relaxed);
}
