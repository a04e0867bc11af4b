// Fuzz entry points: one per reader, each running the reader over raw bytes as the viewer
// would run it over a resource, so that a fuzzer or the replay tool can feed it anything.
//
// Each returns the reader's result (1 accepted, 0 refused); refusing is a normal outcome, a
// crash, a sanitizer report or a block left allocated is the fault being looked for. The image
// and string-table entries need a running memory manager; images whose header asks for more
// than 64 MiB of pixels are refused before the data are read.
#pragma once

#include <cstddef>
#include <cstdio>

// A read-only stream over the bytes (null when none could be made); the caller closes it.
FILE* tqFuzz_OpenBytes(const unsigned char* pData, size_t iSize);
int tqTga_FuzzOne(const unsigned char* pData, size_t iSize);
int tqBmp_FuzzOne(const unsigned char* pData, size_t iSize);
int tqDxt_FuzzOne(const unsigned char* pData, size_t iSize);
// Decodes the bytes as a texture file through tqImage_Read; the first byte picks the kind
// (BMP, TGA or DDS), the rest is the file.
int tqImage_FuzzOne(const unsigned char* pData, size_t iSize);
// Loads the bytes as a string table, looks every number up, and shuts the table down.
int tqStrings_FuzzOne(const unsigned char* pData, size_t iSize);
// Writes the bytes to a temporary file and looks up, then reads, the viewer's resource names.
int tqArchive_FuzzOne(const unsigned char* pData, size_t iSize);
