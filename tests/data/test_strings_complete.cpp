// The string tables hold every text the viewer asks for, in the room its place gives it.
//
// kUses lists each number the viewer's code looks up, with where the text appears and how
// many pixels it may take there in fonts 0 and 1 (the table's face at its height). Widths are
// measured with FreeType on the face fontconfig picks for the table's face name, as the
// viewer's text drawing does; without that face the width part is skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include "resources/string_table.h"
#include "tests/data/data_test.h"
#include "tests/support/test_support.h"

namespace {

// Room for a text, in pixels, by where it is drawn.
enum {
    // The values are ceilings for TextMeasure::Width, and a text of exactly that width still
    // passes. They sit a little below the real space: on a bar, 8 pixels in from 169 leaves 161,
    // and 150 keeps 11 of those free at the right edge.
    kBar = 150,        // label, tab or button on a 169-pixel bar, 8 pixels in
    kListItem = 145,   // item of a value list and its drop-down box
    kUnit = 40,        // unit after a number in a 169-pixel value
    kStatus = 515,     // status on the 526-pixel bar of the lighting page
    kMessage = 470,    // message box, 490 pixels wide
    kHelpLine = 580,   // help panel, 600 pixels wide
    kEditHelp = 230,   // help box beside an edited value
    kPanelLabel = 90,  // label column of the element panel (values 100 pixels in)
    kStatLabel = 105,  // label column of the statistics panel (values 110 pixels in)
    kMeasureLabel = 150,
    kMeasureLine = 330,
    kTypeName = 230,   // value column of the element panel
    kCaption = 250,    // gallery caption, a 257-pixel container
    kFree = 600,
};

// One lookup to check. The same number may appear in several rows with different widths; each row
// is then tested on its own, so the narrowest place decides.
struct Use {
    int iNumber;
    // Goes into failure messages only, so that a failing number can be traced to its place on
    // screen. No check depends on the wording.
    const char* pstrRole;
    // Largest accepted width in pixels, inclusive.
    int iMaxWidth;
};

// The order of the rows has no effect, since both tests that use them walk the whole list. A text
// newly looked up by the viewer needs a row here, or its absence and its width go unnoticed. Key
// guide labels and element type names are left out because AllUses() appends them.
const Use kUses[] = {
    {1, "program title: window caption, loading screen, information page", 300},
    {8, "loading screen: progress label before the percentage", 200},
    {14, "default project name, information page", kStatus},
    {100, "tab File; title of the message box", kBar},
    {101, "tab Settings", kBar},
    {102, "tab Global illumination", kBar},
    {103, "tab Layers", kBar},
    {104, "tab Gallery", kBar},
    {105, "tab Key guide", kBar},
    {106, "tab Information", kBar},
    {107, "tab Exit (drawn red when hovered)", kBar},
    {110, "file page: label of the current model", kBar},
    {112, "file page: open button", kBar},
    {114, "message: an export is being written", kMessage},
    {115, "open and save dialogs: description of Windows viewers", 300},
    {116, "file page: save Windows viewer button", kBar},
    {117, "file page: save macOS viewer button", kBar},
    {118, "save dialog: description of macOS viewers", 300},
    {119, "message: model file older than the loader accepts", kMessage},
    {111, "file page: save Linux viewer button", kBar},
    {113, "save dialog: description of Linux viewers", 300},
    {450, "message: the chosen file is no viewer or package", kMessage},
    {451, "message: an export failed, the destination is unchanged", kMessage},
    {452, "message: the export's template is missing", kMessage},
    {453, "message: the model opened without its light", kMessage},
    {454, "message: an export was written", kMessage},
    {455, "file page: an export without its template", kBar},
    {456, "message: a model file the converter did not convert", kMessage},
    {457, "file page: label of the Windows export without its template", kBar},
    {458, "file page: label of the macOS export without its template", kBar},
    {459, "file page: label of the Linux export without its template", kBar},
    {120, "settings: field of view", kBar},
    {121, "settings: speed", kBar},
    {122, "settings: mouse sensitivity", kBar},
    {123, "settings: inverted mouse", kBar},
    {124, "settings: eye height", kBar},
    {125, "settings: step height", kBar},
    {126, "settings: stereo mode", kBar},
    {128, "settings: help panel at start", kBar},
    {129, "settings: sun elevation", kBar},
    {130, "settings: sun azimuth", kBar},
    {131, "settings: sun strength (shadow parameter)", kBar},
    {132, "settings: shadow filtering", kBar},
    {134, "settings: background", kBar},
    {135, "settings: alpha of untextured materials", kBar},
    {137, "settings: sun light type", kBar},
    {138, "list: sun light tinted by the material", kListItem},
    {139, "list: sun light not tinted", kListItem},
    {140, "settings: units", kBar},
    {141, "list: metres", kListItem},
    {142, "list: feet", kListItem},
    {143, "unit of lengths in metres", kUnit},
    {144, "unit of lengths in feet", kUnit},
    {145, "unit of the element's size product in metres", kUnit},
    {146, "unit of the element's size product in feet", kUnit},
    {148, "settings: lens flare", kBar},
    {150, "render mode: no lights", kListItem},
    {154, "render mode: global illumination", kListItem},
    {155, "lighting status: lighting available, not prepared", kStatus},
    {156, "lighting status: graphics card cannot compute lighting", kStatus},
    {157, "lighting status: lighting must be initialised", kStatus},
    {158, "lighting status: initialising", kStatus},
    {159, "lighting status: initialisation failed", kStatus},
    {160, "lighting status: initialised", kStatus},
    {161, "lighting status: light incomplete", kStatus},
    {162, "list: sampling precision low", kListItem},
    {163, "list: sampling precision high", kListItem},
    {164, "settings: render mode", kBar},
    {165, "render mode: Gouraud shading", kListItem},
    {166, "render mode: headlight", kListItem},
    {167, "render mode: metal", kListItem},
    {168, "render mode: hidden line", kListItem},
    {170, "list: off; stereo off; zero value", kListItem},
    {171, "list: on", kListItem},
    {172, "list: mouse normal", kListItem},
    {173, "list: mouse inverted", kListItem},
    {174, "list: stereo red/cyan", kListItem},
    {175, "list: stereo left/right", kListItem},
    {177, "list: fifth stereo label", kListItem},
    {180, "list: background black", kListItem},
    {181, "list: background grey", kListItem},
    {182, "list: background white", kListItem},
    {183, "list: background sky box", kListItem},
    {187, "value locked (state 2)", kBar},
    {188, "value locked (state 3)", kBar},
    {189, "value locked (state 4)", kBar},
    {190, "list: background gradient", kListItem},
    {200, "lighting page: video memory", kBar},
    {201, "lighting page: system memory", kBar},
    {202, "lighting page: sampling precision", kBar},
    {203, "lighting page: status", kBar},
    {204, "lighting page: light the view button", kBar},
    {205, "lighting page: light the whole model button", kBar},
    {206, "lighting page: initialise button", kBar},
    {208, "lighting page: progress percentage", kBar},
    {209, "lighting page: time left", kBar},
    {210, "lighting page: samples in total", kBar},
    {211, "lighting page: samples done", kBar},
    {212, "lighting page: samples per second", kBar},
    {213, "lighting status: computing", kStatus},
    {214, "lighting page: rate and time while estimating", kBar},
    {215, "time unit: hours", 80},
    {216, "time unit: minutes", 80},
    {217, "time unit: seconds", 80},
    {218, "lighting status: stopped", kStatus},
    {219, "lighting status: complete", kStatus},
    {221, "lighting page: occlusion range", kBar},
    {222, "lighting page: lightmap quality", kBar},
    {223, "list: lightmap quality low", kListItem},
    {224, "list: lightmap quality medium", kListItem},
    {225, "list: lightmap quality high", kListItem},
    {240, "layers page: previous page button", kBar},
    {241, "layers page: next page button", kBar},
    {301, "gallery: delete", kBar},
    {302, "gallery: move earlier", kBar},
    {303, "gallery: move later", kBar},
    {304, "gallery: play at start", kBar},
    {305, "gallery: play when idle", kBar},
    {306, "gallery: single playback", kBar},
    {307, "gallery: loop", kBar},
    {308, "gallery: previous", kBar},
    {309, "gallery: next", kBar},
    {312, "gallery caption: no items", kCaption},
    {313, "gallery caption: press F4 to store a view", kCaption},
    {314, "gallery: default view name", 100},
    {315, "gallery: default clip name before its length", 100},
    {340, "information page: version", kBar},
    {342, "information page: triangles", kBar},
    {343, "information page: memory", kBar},
    {344, "information page: video memory", kBar},
    {345, "statistics panel: title", 320},
    {346, "statistics panel: frames per second", kStatLabel},
    {347, "statistics panel: world statistics", kStatLabel},
    {348, "statistics panel: collision statistics", kStatLabel},
    {349, "information page: project", kBar},
    {380, "element panel: type", kPanelLabel},
    {381, "element panel: layer", kPanelLabel},
    {382, "element panel: dimensions", kPanelLabel},
    {383, "element panel: product of the dimensions", kPanelLabel},
    {384, "element panel: floor", kPanelLabel},
    {400, "measure: distance from the eye", kMeasureLabel},
    {401, "measure: measured distance", kMeasureLabel},
    {402, "measure: prompt for the start point", kMeasureLine},
    {403, "measure: prompt for the end point", kMeasureLine},
    {404, "measure: title", kMeasureLine},
    {420, "help panel: line 1", kHelpLine},
    {421, "help panel: line 2", kHelpLine},
    {422, "help panel: line 3 (indented by two spaces)", kHelpLine - 10},
    {423, "help panel: line 4", kHelpLine},
    {430, "value help box: line 1", kEditHelp},
    {431, "value help box: line 2", kEditHelp},
    {432, "value help box: line 3", kEditHelp},
    {433, "help panel and value help box: title", kEditHelp},
};

// Key guide: action labels and key labels, all on bars.
const int kKeyGuide[] = {460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 470, 471, 472, 474,
                         476, 477, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 488, 489,
                         490, 491};

// Joins the three sources of numbers into one list, so the presence test and the width test cover
// the same set. The list is built anew on each call; the role pointers stay valid because they
// point to string literals.
std::vector<Use> AllUses() {
    std::vector<Use> uses(std::begin(kUses), std::end(kUses));
    // These labels share one role and one width, which is why they are kept as bare numbers
    // instead of rows.
    for (int n : kKeyGuide) uses.push_back({n, "key guide", kBar});
    // Element type names: 250 + type for every type of the model file, 0 to 42.
    for (int t = 0; t <= 42; t++) uses.push_back({250 + t, "element type name", kTypeName});
    // The type loop has added 250 (type 0) to 292 (type 42), a range that kUses leaves free, so no
    // type name is checked twice.
    return uses;
}

// The folder and the relative path are joined without a separator, so tqDataTest_DistDir() has to
// end in one.
std::string TablePath(bool bAlt) {
    return tqDataTest_DistDir() + (bAlt ? "Data/Strings/Alt/Strings.bin" : "Data/Strings/Strings.bin");
}

// Fills the string table that the tqStrings_ functions share, so callers run tqStrings_Init()
// first and tqStrings_Shutdown() before the next table. A file that cannot be opened and one the
// loader rejects both give false; the callers print or imply the path themselves.
bool LoadTable(const std::string& strPath) {
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) return false;
    int r = tqStrings_Load(pFile);
    fclose(pFile);
    return r == 1;
}

// Width of a text of the table (its code page) in the face at iHeight pixels, by advances.
class TextMeasure {
  public:
    // Nothing is thrown on failure: whatever could not be set up keeps its "none" value, and
    // Ready() reports it. The object can be destroyed after any of these exits.
    TextMeasure(const char* pstrFace, int iHeight) {
        if (FT_Init_FreeType(&m_library)) return;
        FcInit();
        FcPattern* pPattern = FcNameParse((const FcChar8*)pstrFace);
        // Both substitutions have to come before FcFontMatch: the first applies the configured
        // aliases and rules for the name, the second fills in the properties still unset.
        FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
        FcDefaultSubstitute(pPattern);
        FcResult result;
        // fontconfig answers with the closest font it knows, which need not carry the requested
        // name. The measured widths belong to that font, which is why failure messages print
        // File().
        FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
        FcChar8* pFile = nullptr;
        if (pMatch && FcPatternGetString(pMatch, FC_FILE, 0, &pFile) == FcResultMatch) {
            // The string returned by FcPatternGetString belongs to pMatch, so it is copied before
            // the pattern is destroyed below.
            m_strFile = (const char*)pFile;
            if (FT_New_Face(m_library, m_strFile.c_str(), 0, &m_face) == 0) {
                // A width of 0 means "same as the height", so the glyphs are not stretched.
                FT_Set_Pixel_Sizes(m_face, 0, iHeight);
            } else {
                // Ready() and the destructor both judge by this pointer, so a failed open has to
                // leave it null.
                m_face = nullptr;
            }
        }
        // pMatch may be null when no font was found, unlike pPattern, which has been in use since
        // it was parsed.
        if (pMatch) FcPatternDestroy(pMatch);
        FcPatternDestroy(pPattern);
        // Naming the byte order keeps iconv from putting a byte order mark in front, which Width()
        // would otherwise measure as a character. The output is read straight as uint32_t, so this
        // relies on a little-endian machine.
        m_cd = iconv_open("UTF-32LE", "CP1252");
    }
    // Each handle is released only if it was obtained, because the constructor can stop at any
    // stage.
    ~TextMeasure() {
        // The face goes before the library: FT_Done_FreeType also destroys the faces still open,
        // and releasing one after that would touch freed memory.
        if (m_face) FT_Done_Face(m_face);
        if (m_library) FT_Done_FreeType(m_library);
        // iconv_open signals failure with (iconv_t)-1, not null, so that value marks "no
        // converter" throughout the class.
        if (m_cd != (iconv_t)-1) iconv_close(m_cd);
        // Releases fontconfig's configuration and caches, which the leak checker would report.
        FcFini();
    }
    // Has to be true before Width() is called, since Width() uses the face and the converter
    // without checking them.
    bool Ready() const { return m_face && m_cd != (iconv_t)-1; }
    const std::string& File() const { return m_strFile; }
    // Converts the bytes to code points and adds up the glyph advances. The two CP1252 bytes of
    // "m\xb3" get a buffer of 3 codes, 12 bytes; the conversion leaves 4 of them, so n = (12 - 4)
    // / 4 = 2 glyphs are summed. An empty text gives 0.
    int Width(const char* pstrText) {
        std::string strIn = pstrText;
        // One CP1252 byte becomes one code, so this is always enough room; the extra element keeps
        // the buffer non-empty for an empty text.
        std::vector<uint32_t> codes(strIn.size() + 1);
        char* pIn = &strIn[0];
        size_t nIn = strIn.size();
        char* pOut = (char*)codes.data();
        size_t nOut = codes.size() * 4;
        // Puts the converter back in its initial state, as the same one serves every text and an
        // earlier call may have stopped on an error.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // A text that cannot be converted gets a width above every limit in use, so the comparison
        // fails and names it instead of passing as 0 pixels.
        if (iconv(m_cd, &pIn, &nIn, &pOut, &nOut) == (size_t)-1) return 100000;
        // iconv lowers nOut by the bytes it wrote, so the difference is the output size, at 4
        // bytes per code.
        size_t n = (codes.size() * 4 - nOut) / 4;
        int iWidth = 0;
        for (size_t i = 0; i < n; i++) {
            // FreeType gives advances in 1/64 pixel, so 448 >> 6 is 7 pixels. Kerning between
            // pairs is not counted, and a glyph that fails to load adds nothing. A character the
            // face lacks still counts, with the width of its missing-glyph box.
            if (FT_Load_Char(m_face, codes[i], FT_LOAD_DEFAULT) == 0) iWidth += (int)(m_face->glyph->advance.x >> 6);
        }
        return iWidth;
    }

  private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    // Starts as iconv's failure value, because the constructor can return before iconv_open is
    // reached.
    iconv_t m_cd = (iconv_t)-1;
    std::string m_strFile;
};

}  // namespace

// Every number the viewer asks for has a text in both tables: nothing shows "FAILED".
TEST(StringTables, EveryUsedNumberHasAText) {
    // The tables are loaded one after the other into the same shared storage, so each round has
    // its own init and shutdown.
    for (bool bAlt : {false, true}) {
        tqTestEnv env;
        ASSERT_EQ(1, tqStrings_Init());
        ASSERT_TRUE(LoadTable(TablePath(bAlt))) << TablePath(bAlt);
        for (const Use& u : AllUses()) {
            const char* pstrText = tqStrings_Get(u.iNumber);
            // Looks for the word anywhere in the text, so a real text containing "FAILED" in
            // capitals would be reported too.
            EXPECT_EQ(nullptr, strstr(pstrText, "FAILED")) << u.iNumber << " (" << u.pstrRole << ")"
                                                            << (bAlt ? " in the alternative table" : "");
            // An entry can exist and still be empty, which the search above would let through.
            EXPECT_NE(0u, strlen(pstrText)) << u.iNumber << " (" << u.pstrRole << ")";
        }
        // Texts are shown through "%s", never used as formats, but a stray percent sign would
        // still mislead a translator; none is needed.
        for (int i = 1; i < TQ_STRINGS_CAPACITY; i++) {
            // Covers the whole number range, not just the numbers in AllUses(); numbers without a
            // text read "FAILED", which holds no percent sign.
            EXPECT_EQ(nullptr, strchr(tqStrings_Get(i), '%')) << i;
        }
        tqStrings_Shutdown();
    }
}

// Both tables carry the standard font header and the same numbers.
TEST(StringTables, HeaderAndSameNumbers) {
    // Index 0 collects the numbers of the standard table, index 1 those of the alternative one.
    // They outlive the loop because each table is gone after its round.
    std::set<int> numbers[2];
    for (int t = 0; t < 2; t++) {
        tqTestEnv env;
        ASSERT_EQ(1, tqStrings_Init());
        ASSERT_TRUE(LoadTable(TablePath(t == 1)));
        EXPECT_STREQ("Arial", tqStrings_GetFontName());
        EXPECT_EQ(0, tqStrings_GetCharset());
        EXPECT_EQ(10, tqStrings_GetFontHeight());
        EXPECT_EQ(0, tqStrings_GetFontOption());
        for (int i = 1; i < TQ_STRINGS_CAPACITY; i++) {
            // The lookup has no separate "missing" result, so a number counts as present when its
            // text is not exactly the placeholder.
            if (strcmp(tqStrings_Get(i), "FAILED") != 0) numbers[t].insert(i);
        }
        // Compares the loader's own count with what the lookups found. They part if an entry
        // cannot be reached under a number from 1 to TQ_STRINGS_CAPACITY - 1, or if its text is
        // the placeholder itself.
        EXPECT_EQ((int)numbers[t].size(), tqStrings_GetCount());
        tqStrings_Shutdown();
    }
    // Compares the sets, not just their sizes, so a number missing from one table is not balanced
    // by an extra one in the other.
    EXPECT_EQ(numbers[0], numbers[1]);
    // The first bytes are read straight from the file, for the standard table only.
    std::vector<unsigned char> bytes = tqTest_ReadFile(TablePath(false));
    // An assertion, not an expectation: the test has to end here on a short file, before the bytes
    // below are indexed.
    ASSERT_GT(bytes.size(), 9u);
    EXPECT_EQ('S', bytes[0]);
    // The four bytes are put together lowest first: 11000 is 0x2AF8, stored as F8 2A 00 00. The
    // top byte is cast before its shift, since shifting a value of 128 or more by 24 would not fit
    // in an int.
    EXPECT_EQ(11000u, (uint32_t)(bytes[1] | bytes[2] << 8 | bytes[3] << 16 | (uint32_t)bytes[4] << 24));
}

// Each text fits where it is drawn.
TEST(StringTables, TextsFitTheirPlaces) {
    // Face and height are written out here and not taken from the loaded table. They have to match
    // the values HeaderAndSameNumbers expects, or the widths are measured for a different font
    // than the tables ask for.
    TextMeasure measure("Arial", 10);
    // A machine without a usable font skips the test, since the widths then say nothing about the
    // texts. This comes before any table is loaded, so nothing is left to shut down.
    if (!measure.Ready()) GTEST_SKIP() << "no font for the face 'Arial' (fontconfig and FreeType)";
    for (bool bAlt : {false, true}) {
        tqTestEnv env;
        ASSERT_EQ(1, tqStrings_Init());
        ASSERT_TRUE(LoadTable(TablePath(bAlt)));
        for (const Use& u : AllUses()) {
            const char* pstrText = tqStrings_Get(u.iNumber);
            // A text of 150 pixels passes on a bar and one of 151 fails. Being an expectation, it
            // lets the loop go on, so one run lists every text that is too wide.
            EXPECT_LE(measure.Width(pstrText), u.iMaxWidth)
                << u.iNumber << " '" << pstrText << "' (" << u.pstrRole << ") in " << measure.File()
                << (bAlt ? ", alternative table" : "");
        }
        tqStrings_Shutdown();
    }
}
