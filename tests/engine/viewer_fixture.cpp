/*
 * Builds in memory the resources a viewer needs to start, namely a version number, a string table,
 * generated pictures and a raw table, and joins them with a viewer binary into a runnable file.
 * tqFixture_SystemResources gathers the pieces, and tqFixture_WriteViewer appends them to the
 * binary as an archive. tqFixture_LoadStringTable instead loads the same string table into the
 * test's own process. Folder arguments must end in a slash, because file names are added to them
 * directly.
 */
#include "tests/engine/viewer_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "resources/string_table.h"

namespace {
// Appends the lowest byte first whatever the host's byte order: 11000 becomes F8 2A 00 00.
void Put32(std::vector<unsigned char>* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p->push_back((unsigned char)(v >> (8 * i)));
}

struct Text {
    int iNumber;
    const char* pstrText;
};

// The entries need not be sorted, since each is written with its own number: 111 follows 144 here.
const Text kTexts[] = {
    {1, "Ambulor 2"},      {8, "Loading"},   {14, "Untitled project"}, {100, "File"},
    {101, "Settings"}, {102, "Global illumination"}, {103, "Layers"}, {104, "Gallery"},
    {105, "Key guide"}, {106, "Information"}, {107, "Exit"},
    {114, "Saving viewer..."}, {115, "Viewer executable"}, {118, "macOS application"},
    {119, "Model file too old"}, {143, "m"},  {144, "ft"},
    {111, "Save Linux viewer"}, {112, "Open viewer"}, {113, "Linux viewer"}, {116, "Save Windows viewer"},
    {117, "Save macOS viewer"}, {450, "Not a viewer"}, {451, "Not written"}, {455, "No template"},
    {161, "The lighting is not complete."}, {213, "Computing the lighting... (hold Esc to stop)"},
    {214, "Estimating..."}, {215, "hours"}, {216, "minutes"}, {217, "seconds"},
    {218, "Lighting stopped; the part computed is kept."}, {219, "The lighting is complete."},
    {204, "Light the view"}, {205, "Light whole model"}, {206, "Initialize lighting"},
};
}  // namespace

// The layout is one letter, four 32-bit numbers, a 512-byte font name and the entry count, so the
// count is at byte 529 and the first entry at 533.
std::vector<unsigned char> tqFixture_StringTable() {
    std::vector<unsigned char> out;
    out.push_back('S');
    Put32(&out, 11000);
    Put32(&out, 0);   // Western character set
    Put32(&out, 10);  // font height
    Put32(&out, 0);   // font option (text offset)
    // The name field has a fixed width; zeros fill it up after the five letters and also end the
    // string.
    unsigned char acFace[512] = {0};
    memcpy(acFace, "Arial", 5);
    out.insert(out.end(), acFace, acFace + 512);
    Put32(&out, sizeof(kTexts) / sizeof(kTexts[0]));
    for (const Text& t : kTexts) {
        Put32(&out, (uint32_t)t.iNumber);
        // The length leaves out the terminating zero, which is not written either. "Exit" takes 12
        // bytes: number, length 4 and four letters.
        Put32(&out, (uint32_t)strlen(t.pstrText));
        out.insert(out.end(), t.pstrText, t.pstrText + strlen(t.pstrText));
    }
    return out;
}

int tqFixture_LoadStringTable(const std::string& strFolder) {
    std::string strTable = strFolder + "Strings.bin";
    // The table is written before the string module is initialized, so a failed write returns 0
    // without touching that module.
    if (!tqTest_WriteFile(strTable, tqFixture_StringTable()) || !tqStrings_Init()) return 0;
    FILE* pFile = fopen(strTable.c_str(), "rb");
    if (!pFile) return 0;
    int bLoaded = tqStrings_Load(pFile);
    fclose(pFile);
    return bLoaded;
}

std::vector<unsigned char> tqFixture_Tga(int iWidth, int iHeight, int iChannels) {
    std::vector<unsigned char> out = tqTest_TgaHeader(iWidth, iHeight, iChannels);
    for (int y = 0; y < iHeight; y++) {
        for (int x = 0; x < iWidth; x++) {
            // Draws a white diagonal over a ramp from left to right: at width 32, column 8 gives 8
            // * 255 / 31 = 65. The inner test avoids a division by zero for a picture one pixel
            // wide.
            unsigned char v = x == y ? 255 : (unsigned char)(x * 255 / (iWidth > 1 ? iWidth - 1 : 1));
            // Each further colour channel is darker, so 65 is followed by 32 and 21, which makes
            // swapped channels visible. The fourth channel is always opaque.
            for (int c = 0; c < iChannels; c++) out.push_back(c == 3 ? 255 : (unsigned char)(v / (c + 1)));
        }
    }
    return out;
}

std::vector<tqTestResource> tqFixture_SystemResources(const char* pstrOmit, unsigned uiBuild) {
    // Commas on both sides let the search below match whole names only. Several names can be given
    // with commas and no spaces between them; a null argument matches nothing and keeps every
    // resource.
    std::string strOmit = std::string(",") + (pstrOmit ? pstrOmit : "") + ",";
    std::vector<unsigned char> version;
    Put32(&version, uiBuild);
    std::vector<tqTestResource> all = {
        {"Version.bin", version},
        {"Strings.bin", tqFixture_StringTable()},
        {"Plane.tga", tqFixture_Tga(32, 32)},
        {"Rec.tga", tqFixture_Tga(16, 16)},
        {"Pause.tga", tqFixture_Tga(16, 16)},
        {"Flare.tga", tqFixture_Tga(64, 64)},
        {"Cursor.tga", tqFixture_Tga(32, 32)},
        {"Check.tga", tqFixture_Tga(16, 16)},
        {"Cross.tga", tqFixture_Tga(16, 16)},
        {"Cross2.tga", tqFixture_Tga(16, 16)},
        {"Gallery.tga", tqFixture_Tga(256, 128)},
        {"Null.tga", tqFixture_Tga(32, 32)},
        {"Clip.tga", tqFixture_Tga(32, 32)},
        {"Camera.tga", tqFixture_Tga(32, 32)},
        {"Flare2.tga", tqFixture_Tga(64, 64, 3)},
        {"Exposure8.raw", std::vector<unsigned char>(16384, 128)},
    };
    std::vector<tqTestResource> kept;
    for (const auto& r : all) {
        if (strOmit.find("," + r.strName + ",") == std::string::npos) kept.push_back(r);
    }
    return kept;
}

bool tqFixture_WriteViewer(const std::string& strViewerBinary, const std::string& strDir,
                           const std::vector<tqTestResource>& resources) {
    std::vector<unsigned char> image = tqTest_ReadFile(strViewerBinary);
    // An empty result covers a missing or unreadable binary, so no file is written in that case.
    if (image.empty()) return false;
    std::string strPath = strDir + "Ambulor2";
    if (!tqTest_WriteFile(strPath, resources.empty() ? image : tqTest_BuildArchive(image, resources))) return false;
    // The new file needs its execute permission set explicitly, or the tests could not start it.
    return chmod(strPath.c_str(), 0755) == 0;
}
