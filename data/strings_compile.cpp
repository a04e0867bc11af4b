// Compiles the readable string-table sources into "Strings.bin" files.
//
// A source is UTF-8 text: "@face", "@charset", "@height", "@option" and "@value" lines set the
// header, "#" lines are comments, every other line is a number and its text. Each text is
// stored in the code page of the table's character set, as the viewer's fonts expect it; a
// text that the code page cannot hold stops the build with the line that holds it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <iconv.h>

#include "data/data_build.h"
#include "core/log.h"
#include "resources/string_table.h"

namespace {

// Turns one or two text sources into a single binary string table. tqData_CompileStrings fills a
// Table from the standard source, lays the optional overrides on top with the same parser, and
// hands the result to WriteTable, which converts each text and passes the entries to
// tqStrings_WriteBin. What the second source gives replaces what the first gave, so the order of
// the two reads decides the result. A failure while reading or converting ends the run before
// tqStrings_WriteBin is called.
const char* const kName = "tqData_CompileStrings";

struct Table {
    tqStringsFileHeader header;
    std::map<int, std::string> texts;  // UTF-8, by number
};

// Code pages of the character sets a font can be created with.
const char* CodePage(uint32_t uiCharset) {
    switch (uiCharset) {
        case 0: return "CP1252";
        case 128: return "SHIFT_JIS";
        case 129: return "CP949";
        case 134: return "GBK";
        case 136: return "BIG5";
        case 161: return "CP1253";
        case 162: return "CP1254";
        case 163: return "CP1258";
        case 177: return "CP1255";
        case 178: return "CP1256";
        case 186: return "CP1257";
        case 204: return "CP1251";
        case 222: return "CP874";
        case 238: return "CP1250";
        // An unlisted character set is an error in WriteTable, not a fallback to some default code
        // page.
        default: return nullptr;
    }
}

// Takes the whole string or nothing: strtoul has to stop at the terminating zero, so "12x" fails.
// On failure *puiOut keeps its old value.
int ParseUnsigned(const std::string& s, uint32_t* puiOut) {
    if (s.empty()) return 0;
    char* pEnd = nullptr;
    errno = 0;
    unsigned long v = strtoul(s.c_str(), &pEnd, 10);
    // strtoul accepts a minus sign and wraps the value, hence the test of s[0]. The upper limit
    // matters where unsigned long has 64 bits: 4294967296 parses there without setting errno.
    if (errno || *pEnd || v > 0xFFFFFFFFul || s[0] == '-') return 0;
    *puiOut = (uint32_t)v;
    return 1;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    // Both ends are inclusive, hence the + 1: for " ab " a is 1 and b is 2, which gives two
    // characters.
    return s.substr(a, b - a + 1);
}

// Reads a source into pTable. With bOverrides every number must already be in the table.
int ReadSource(const char* pstrPath, int bOverrides, Table* pTable) {
    std::ifstream in(pstrPath, std::ios::binary);
    if (!in) {
        tqCore_LogError(kName, "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    // Lives for one call only, so a number given twice in one source is an error, while the
    // overrides may repeat a number of the standard source.
    std::map<int, int> seen;
    std::string strLine;
    int iLine = 0;
    while (std::getline(in, strLine)) {
        // Counted before blank lines and comments are skipped, so that the messages name the line
        // an editor shows.
        iLine++;
        if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
        std::string t = Trim(strLine);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '@') {
            size_t iSpace = t.find_first_of(" \t");
            // For "@height 16" iSpace is 7, and the six characters from index 1 are "height".
            std::string strKey = t.substr(1, iSpace == std::string::npos ? std::string::npos : iSpace - 1);
            std::string strValue = iSpace == std::string::npos ? "" : Trim(t.substr(iSpace));
            tqStringsFileHeader* h = &pTable->header;
            uint32_t uiValue = 0;
            int bOk = 1;
            if (strKey == "face") {
                // Strictly smaller than the field, which leaves room for the terminating zero; a
                // longer name is refused, not cut.
                bOk = !strValue.empty() && strValue.size() < sizeof(h->szFontName);
                if (bOk) {
                    // An earlier @face line or the standard source may have left a longer name,
                    // whose tail would otherwise remain behind the new one.
                    memset(h->szFontName, 0, sizeof(h->szFontName));
                    memcpy(h->szFontName, strValue.data(), strValue.size());
                }
            } else if (strKey == "charset" && ParseUnsigned(strValue, &uiValue)) {
                h->uiCharset = uiValue;
            } else if (strKey == "height" && ParseUnsigned(strValue, &uiValue)) {
                h->uiFontHeight = uiValue;
            } else if (strKey == "option" && ParseUnsigned(strValue, &uiValue)) {
                h->uiFontOption = uiValue;
            } else if (strKey == "value" && ParseUnsigned(strValue, &uiValue)) {
                h->uiUnused = uiValue;
            } else {
                // A known key with a bad number also ends here, because ParseUnsigned is part of
                // each condition.
                bOk = 0;
            }
            if (!bOk) {
                tqCore_LogError(kName, "!%s:%d: invalid header line '%s'\n", pstrPath, iLine, t.c_str());
                return 0;
            }
            continue;
        }
        // The number, then blanks, then the text up to the end of the line.
        size_t iDigits = 0;
        while (iDigits < t.size() && t[iDigits] >= '0' && t[iDigits] <= '9') iDigits++;
        uint32_t uiNumber = 0;
        // The length test comes before t[iDigits] is read. Trimming has already removed trailing
        // blanks, so a number without a text ends at t.size() and is refused. Leading zeros count
        // as digits: "0012 text" is number 12, "00012 text" is an error.
        if (iDigits == 0 || iDigits > 4 || !ParseUnsigned(t.substr(0, iDigits), &uiNumber) ||
            uiNumber < 1 || uiNumber >= TQ_STRINGS_CAPACITY || iDigits == t.size() ||
            (t[iDigits] != ' ' && t[iDigits] != '\t')) {
            tqCore_LogError(kName, "!%s:%d: expected a number from 1 to %d, blanks and a text\n",
                            pstrPath, iLine, TQ_STRINGS_CAPACITY - 1);
            return 0;
        }
        int iNumber = (int)uiNumber;
        std::string strText = Trim(t.substr(iDigits));
        if (seen.count(iNumber)) {
            tqCore_LogError(kName, "!%s:%d: number %d already given on line %d\n", pstrPath, iLine,
                            iNumber, seen[iNumber]);
            return 0;
        }
        seen[iNumber] = iLine;
        if (bOverrides && !pTable->texts.count(iNumber)) {
            tqCore_LogError(kName, "!%s:%d: number %d is not in the standard table\n", pstrPath, iLine,
                            iNumber);
            return 0;
        }
        pTable->texts[iNumber] = strText;
    }
    return 1;
}

// UTF-8 to the table's code page.
int Encode(iconv_t cd, const std::string& strIn, std::string* pOut) {
    pOut->clear();
    if (strIn.empty()) return 1;
    // Sized from the input, so that one call can convert the whole text: 3 bytes of UTF-8 get a
    // buffer of 20.
    std::string strBuffer(strIn.size() * 4 + 8, '\0');
    char* pIn = const_cast<char*>(strIn.data());
    size_t nIn = strIn.size();
    char* pOutBytes = &strBuffer[0];
    size_t nOut = strBuffer.size();
    // The same descriptor serves all texts; this puts it back into its initial state before each
    // one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call has no input and writes out what the converter still holds back, which would
    // otherwise be missing from the end of the text.
    if (iconv(cd, &pIn, &nIn, &pOutBytes, &nOut) == (size_t)-1 ||
        iconv(cd, nullptr, nullptr, &pOutBytes, &nOut) == (size_t)-1) {
        return 0;
    }
    // iconv lowers nOut by what it wrote: with 20 bytes of buffer and 18 left, the text is 2 bytes
    // long.
    pOut->assign(strBuffer.data(), strBuffer.size() - nOut);
    return 1;
}

int WriteTable(const Table& table, const char* pstrOut) {
    const char* pstrCodePage = CodePage(table.header.uiCharset);
    if (!pstrCodePage) {
        tqCore_LogError(kName, "!no code page known for character set %u\n", table.header.uiCharset);
        return 0;
    }
    iconv_t cd = iconv_open(pstrCodePage, "UTF-8");
    if (cd == (iconv_t)-1) {
        tqCore_LogError(kName, "!iconv_open : '%s'\n", pstrCodePage);
        return 0;
    }
    std::vector<std::string> encoded;
    encoded.reserve(table.texts.size());
    std::vector<tqStringsFileEntry> entries;
    int bOk = 1;
    for (const auto& kv : table.texts) {
        std::string s;
        if (!Encode(cd, kv.second, &s)) {
            tqCore_LogError(kName, "!string %d cannot be written in %s: '%s'\n", kv.first, pstrCodePage,
                            kv.second.c_str());
            // Leaves the loop instead of returning, so that iconv_close still runs.
            bOk = 0;
            break;
        }
        encoded.push_back(s);
    }
    iconv_close(cd);
    if (!bOk) return 0;
    size_t i = 0;
    // The entries point into the strings of encoded, so they are made in a second pass, when that
    // vector no longer grows, and encoded has to outlive the tqStrings_WriteBin call. Both loops
    // walk the same unchanged map, which keeps index i in step with kv.
    for (const auto& kv : table.texts) {
        tqStringsFileEntry e;
        e.iNumber = kv.first;
        e.pstrText = encoded[i].data();
        e.iLength = (int)encoded[i].size();
        entries.push_back(e);
        i++;
    }
    if (!tqStrings_WriteBin(pstrOut, &table.header, entries.data(), (int)entries.size())) {
        tqCore_LogError(kName, "!tqStrings_WriteBin : '%s'\n", pstrOut);
        return 0;
    }
    return 1;
}

}  // namespace

int tqData_CompileStrings(const char* pstrSource, const char* pstrOverrides, const char* pstrOut) {
    if (!pstrSource || !pstrOut) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    Table table;
    // Zero stands for a header line that was not given: without @charset the texts are written in
    // CP1252, and an empty font name shows that @face is missing.
    memset(&table.header, 0, sizeof(table.header));
    if (!ReadSource(pstrSource, 0, &table)) return 0;
    // Tested before the overrides are read, so a @face line there cannot stand in for one in the
    // standard source.
    if (!table.header.szFontName[0]) {
        tqCore_LogError(kName, "!%s: no @face line\n", pstrSource);
        return 0;
    }
    if (pstrOverrides && !ReadSource(pstrOverrides, 1, &table)) return 0;
    return WriteTable(table, pstrOut);
}
