// Resource archive: resources stored back to back after an executable image (or nothing, for
// a ".tqp" package), then a directory of 520-byte entries, the entry count and "TQRS".
//
// Directory entry: 512-byte NUL-padded name, absolute offset, size (unsigned 32-bit LE).
// Lookup reads only from the end of the file, so what comes before the resources may be
// anything. Names compare exactly and case-sensitively; the first match wins; entries of size
// 0 are never found. A directory whose count or entries point outside the file finds nothing.
#pragma once

#include <cstdint>
#include <cstdio>

enum { TQ_ARCHIVE_ENTRY_SIZE = 520, TQ_ARCHIVE_NAME_SIZE = 512 };

// Opens the resource pstrName of the resource source (the core record's source path). On
// success the stream ("rb") stands at the resource's first byte and *puiSize (optional) holds
// its size; the caller reads at most that many bytes and closes it. Null, silently, otherwise.
FILE* tqCore_GetResource(const char* pstrName, uint32_t* puiSize);
// The same on any archive file; logs "!fopen" when the file cannot be opened and "header not
// TQRS" when it carries no archive. A name that is not there returns null silently.
FILE* tqCore_GetResourceExt(const char* pstrName, const char* pstrArchivePath, uint32_t* puiSize);
// 1 when the resource source holds pstrName (the stream is opened and closed again).
int tqCore_HasResource(const char* pstrName);
