// glTF's WebP textures (the EXT_texture_webp extension), which assimp passes over: a small JSON
// reader finds, for each material, the WebP picture its base colour texture names, as a file
// reference or as bytes of the binary chunk of a .glb file.
//
// Limits: only what the extension needs is read (textures, images, materials, buffer views of
// the first buffer of a .glb); pictures in data: URIs are left to the caller's warning.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "authoring/auth_buffer.h"
#include "authoring/import.h"
#include "core/bytes.h"

namespace {

// ReadValue calls itself for nested values, so this bounds the stack it can use. The root has
// depth 0, and a value at depth 65 makes the whole read fail.
const int kMaxDepth = 64;

// One value of any kind. Only the field that belongs to iKind is filled and the others keep their
// defaults, so Get on something that is no object, or At on something that is no array, finds
// nothing and returns null.
struct tqJson {
    enum { NONE, NUMBER, TEXT, ARRAY, OBJECT, OTHER } iKind = NONE;
    double fNumber = 0.0;
    std::string strText;
    std::vector<tqJson> items;                             // of an array
    std::vector<std::pair<std::string, tqJson>> members;  // of an object

    // When a key occurs twice, the first one wins. The pointer leads into this value and holds
    // only while its members are left unchanged.
    const tqJson* Get(const char* pstrKey) const {
        for (const auto& m : members) {
            if (m.first == pstrKey) return &m.second;
        }
        return nullptr;
    }
    const tqJson* At(double fIndex) const {
        // Written as a negation so that NaN is refused too. The default of -1 that callers pass
        // for a missing index also ends here as null.
        if (!(fIndex >= 0.0) || fIndex >= (double)items.size()) return nullptr;
        return &items[(size_t)fIndex];
    }
};

// The text between p and pEnd need not end in a zero, so each read has to compare p with pEnd
// first.
struct tqJsonReader {
    const char* p;
    const char* pEnd;
};

void SkipSpace(tqJsonReader* r) {
    while (r->p < r->pEnd && (*r->p == ' ' || *r->p == '\t' || *r->p == '\n' || *r->p == '\r')) r->p++;
}

// On success p stands just after the closing quote. Returns 0 when there is no opening quote or
// the text ends before the closing one; pOut may then hold part of the text.
int ReadText(tqJsonReader* r, std::string* pOut) {
    if (r->p >= r->pEnd || *r->p != '"') return 0;
    r->p++;
    while (r->p < r->pEnd && *r->p != '"') {
        char c = *r->p++;
        // The character after a backslash is taken here, before the loop looks for a quote, so \"
        // does not end the text and \/ gives a plain slash.
        if (c == '\\') {
            if (r->p >= r->pEnd) return 0;
            c = *r->p++;
            if (c == 'u') {
                // Names and URIs here are plain ASCII; other characters are kept as '?'.
                if (r->pEnd - r->p < 4) return 0;
                r->p += 4;
                c = '?';
            } else if (c == 'n') {
                c = '\n';
            } else if (c == 't') {
                c = '\t';
            }
        }
        *pOut += c;
    }
    if (r->p >= r->pEnd) return 0;
    r->p++;
    return 1;
}

// Reads one value by recursive descent and leaves p just after it. A 0 from a nested value is
// handed straight up, so one error ends the whole read and leaves pOut partly filled.
int ReadValue(tqJsonReader* r, tqJson* pOut, int iDepth) {
    SkipSpace(r);
    if (r->p >= r->pEnd || iDepth > kMaxDepth) return 0;
    char c = *r->p;
    if (c == '"') {
        pOut->iKind = tqJson::TEXT;
        return ReadText(r, &pOut->strText);
    }
    if (c == '[' || c == '{') {
        bool bObject = c == '{';
        pOut->iKind = bObject ? tqJson::OBJECT : tqJson::ARRAY;
        r->p++;
        SkipSpace(r);
        // Empty containers are settled here, because the loop below starts by reading an element
        // or a key.
        if (r->p < r->pEnd && *r->p == (bObject ? '}' : ']')) {
            r->p++;
            return 1;
        }
        for (;;) {
            SkipSpace(r);
            if (bObject) {
                std::string strKey;
                if (!ReadText(r, &strKey)) return 0;
                SkipSpace(r);
                if (r->p >= r->pEnd || *r->p++ != ':') return 0;
                // The member is added first and filled in place. The recursion only grows the new
                // value's own lists, so the reference to it stays valid.
                pOut->members.emplace_back(std::move(strKey), tqJson());
                if (!ReadValue(r, &pOut->members.back().second, iDepth + 1)) return 0;
            } else {
                pOut->items.emplace_back();
                if (!ReadValue(r, &pOut->items.back(), iDepth + 1)) return 0;
            }
            SkipSpace(r);
            if (r->p >= r->pEnd) return 0;
            char d = *r->p++;
            if (d == (bObject ? '}' : ']')) return 1;
            if (d != ',') return 0;
        }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        // strtod needs text that ends in a zero, which the JSON chunk of a .glb does not promise,
        // hence the copy.
        std::string strNumber;
        while (r->p < r->pEnd && strchr("+-.eE0123456789", *r->p)) strNumber += *r->p++;
        pOut->iKind = tqJson::NUMBER;
        pOut->fNumber = strtod(strNumber.c_str(), nullptr);
        return 1;
    }
    // true, false, null
    while (r->p < r->pEnd && *r->p >= 'a' && *r->p <= 'z') r->p++;
    pOut->iKind = tqJson::OTHER;
    return 1;
}

// A null object, a missing key and a value of another kind all give the default, which lets the
// caller chain lookups without testing each step.
double Number(const tqJson* pValue, const char* pstrKey, double fDefault) {
    const tqJson* p = pValue ? pValue->Get(pstrKey) : nullptr;
    return p && p->iKind == tqJson::NUMBER ? p->fNumber : fDefault;
}

}  // namespace

// Returns 0 when the file cannot be read, its JSON chunk is longer than the file, or the JSON is
// broken. Returns 1 with an empty list when the extension is not mentioned; otherwise pOut has one
// entry per material, in the order of the file.
int tqImport_GltfWebpImages(const char* pstrPath, std::vector<tqGltfWebpImage>* pOut) {
    pOut->clear();
    tqAuthBuffer file;
    if (!tqAuthFile_Read(pstrPath, &file)) return 0;
    const char* pJson = (const char*)file.pucData;
    size_t nJson = file.iSize;
    const unsigned char* pucBinary = nullptr;
    size_t nBinary = 0;
    // A .glb: a 12-byte header, the JSON chunk, then an optional binary chunk.
    if (file.iSize >= 20 && memcmp(file.pucData, "glTF", 4) == 0) {
        uint32_t uiJson = tqLe_GetU32(file.pucData + 12);
        // The length is compared with what is left after the 20 header bytes, so a huge value
        // cannot wrap around as it might in a sum.
        if (uiJson > file.iSize - 20) {
            tqAuthBuffer_Free(&file);
            return 0;
        }
        pJson = (const char*)file.pucData + 20;
        nJson = uiJson;
        size_t iBinary = 20 + (size_t)uiJson;
        // Each chunk starts with its length and its type, 4 bytes each. Without a fitting binary
        // chunk pucBinary stays null, and pictures in buffer views get no bytes.
        if (iBinary + 8 <= file.iSize && memcmp(file.pucData + iBinary + 4, "BIN", 4) == 0) {
            uint32_t uiBinary = tqLe_GetU32(file.pucData + iBinary);
            if (uiBinary <= file.iSize - iBinary - 8) {
                pucBinary = file.pucData + iBinary + 8;
                nBinary = uiBinary;
            }
        }
    }
    // This quick search spares most of the work for files without the extension. The copy supplies
    // the closing zero strstr needs.
    if (!strstr(std::string(pJson, nJson).c_str(), "EXT_texture_webp")) {
        tqAuthBuffer_Free(&file);
        return 1;
    }
    tqJson root;
    tqJsonReader reader = {pJson, pJson + nJson};
    int bOk = ReadValue(&reader, &root, 0);
    const tqJson* pMaterials = bOk ? root.Get("materials") : nullptr;
    const tqJson* pTextures = root.Get("textures");
    const tqJson* pImages = root.Get("images");
    const tqJson* pViews = root.Get("bufferViews");
    for (size_t m = 0; pMaterials && m < pMaterials->items.size(); m++) {
        tqGltfWebpImage image;
        const tqJson* pPbr = pMaterials->items[m].Get("pbrMetallicRoughness");
        const tqJson* pBase = pPbr ? pPbr->Get("baseColorTexture") : nullptr;
        // Follows the indices from material to picture: with index 2 and source 5 it goes through
        // textures[2] and its extension to images[5]. A gap at any step leaves pImage null.
        const tqJson* pTexture = pTextures ? pTextures->At(Number(pBase, "index", -1)) : nullptr;
        const tqJson* pExtensions = pTexture ? pTexture->Get("extensions") : nullptr;
        const tqJson* pWebp = pExtensions ? pExtensions->Get("EXT_texture_webp") : nullptr;
        const tqJson* pImage = pImages ? pImages->At(Number(pWebp, "source", -1)) : nullptr;
        if (pImage) {
            const tqJson* pUri = pImage->Get("uri");
            const tqJson* pView = pViews ? pViews->At(Number(pImage, "bufferView", -1)) : nullptr;
            if (pUri && pUri->iKind == tqJson::TEXT) {
                image.strUri = pUri->strText;
            } else if (pView && pucBinary) {
                double fOffset = Number(pView, "byteOffset", 0), fLength = Number(pView, "byteLength", 0);
                // The sum is made in doubles, so large values cannot wrap around: offset 100 with
                // length 50 needs a chunk of at least 150 bytes.
                if (fOffset >= 0 && fLength > 0 && fOffset + fLength <= (double)nBinary) {
                    image.bytes.assign(pucBinary + (size_t)fOffset, pucBinary + (size_t)(fOffset + fLength));
                }
            }
            // Set even if neither a URI nor bytes were found, which tells a WebP picture that
            // could not be fetched from a material that names none.
            image.bNamed = 1;
        }
        // Materials without a WebP picture get an entry too, so that entry m belongs to material
        // m.
        pOut->push_back(std::move(image));
    }
    // The file can go only now: the reader and pucBinary point into it, while the entries hold
    // copies.
    tqAuthBuffer_Free(&file);
    return bOk;
}
