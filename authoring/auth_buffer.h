// Growing byte buffers, growing record arrays and whole-file input and output for the
// authoring tools.
//
// Every block comes from the memory manager, so a tool or test that forgets one sees it in the
// leak report. Writers put little-endian fields one by one; a buffer that could not grow marks
// itself failed and ignores further writes, so a writer checks once at the end. Output files are
// written beside their target under a temporary name and renamed into place only when complete:
// a failed write never leaves a partial file behind.
// Limits: a buffer or array holds at most 2 GiB (the memory manager's block limit).
#pragma once

#include <cstddef>
#include <cstdint>

struct tqAuthBuffer {
    unsigned char* pucData;
    size_t iSize;
    size_t iCapacity;
    int bFailed;  // set when the buffer could not grow; later writes are dropped
};

// Releases the bytes and clears the record.
void tqAuthBuffer_Free(tqAuthBuffer* pBuffer);
// Makes room for iMore further bytes. Returns 1; on 0 the buffer is marked failed.
int tqAuthBuffer_Reserve(tqAuthBuffer* pBuffer, size_t iMore);
// Little-endian field writers; each returns 1, or 0 once the buffer has failed.
int tqAuthBuffer_PutU8(tqAuthBuffer* pBuffer, uint8_t v);
int tqAuthBuffer_PutU16(tqAuthBuffer* pBuffer, uint16_t v);
int tqAuthBuffer_PutU32(tqAuthBuffer* pBuffer, uint32_t v);
int tqAuthBuffer_PutI32(tqAuthBuffer* pBuffer, int32_t v);
int tqAuthBuffer_PutF32(tqAuthBuffer* pBuffer, float f);
int tqAuthBuffer_PutF32s(tqAuthBuffer* pBuffer, const float* pf, int n);
int tqAuthBuffer_PutBytes(tqAuthBuffer* pBuffer, const void* pData, size_t n);
int tqAuthBuffer_PutZeros(tqAuthBuffer* pBuffer, size_t n);
// A text in a fixed field of iFieldSize bytes: cut to iFieldSize - 1 characters, always
// terminated, zero-padded.
int tqAuthBuffer_PutText(tqAuthBuffer* pBuffer, const char* pstrText, size_t iFieldSize);

// Grows *ppData (an array of iItemSize-byte records made by this function, or null) so that it
// holds at least nNeeded records; new records are zero. *pnCapacity is the record capacity.
// Returns 1; on 0 it has logged "!malloc : <label>" and the array is unchanged.
int tqAuth_GrowArray(void** ppData, int* pnCapacity, int nNeeded, size_t iItemSize,
                     const char* pstrLabel);

// Reads a whole file into a new buffer. Returns 1; on 0 it has logged the path and the system's
// reason ("!fopen : '%s' (%s)").
int tqAuthFile_Read(const char* pstrPath, tqAuthBuffer* pOut);
// Writes iSize bytes to pstrPath through a temporary file in the same folder that is renamed
// into place once every byte is on disk. Returns 1; on 0 it has logged why, and neither the
// temporary file nor a partial target exists.
int tqAuthFile_WriteAtomic(const char* pstrPath, const void* pData, size_t iSize);
