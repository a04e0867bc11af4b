// Archive writer: resources stored back to back after an image (an executable, or nothing for a
// ".tqp" package), then one 520-byte directory entry per resource (NUL-padded name of 512 bytes,
// absolute offset, size), the entry count and the magic "TQRS", all integers unsigned 32-bit
// little-endian.
//
// Kept apart from the converter so that it can move to the resources folder unchanged once the
// viewer's own archive writer exists there.
// Limits: names up to 511 bytes without folders; the whole archive below 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "authoring/auth_buffer.h"

struct tqArchiveItem {
    const char* pstrName;
    const unsigned char* pucData;
    size_t iSize;
};

// Appends the archive to *pOut after iImageSize bytes of pucImage (none for a package).
// Returns 1; on 0 it has logged why (a name that is empty, too long or holds a folder, an
// archive of 4 GiB or more) and *pOut is as it was.
int tqArchive_WriteBuffer(const unsigned char* pucImage, size_t iImageSize,
                          const tqArchiveItem* pItems, int nItems, tqAuthBuffer* pOut);
// Writes the archive to pstrPath through a temporary file. Returns 1; on 0 it has logged why
// and nothing was written.
int tqArchive_WritePackage(const char* pstrPath, const unsigned char* pucImage, size_t iImageSize,
                           const tqArchiveItem* pItems, int nItems);
