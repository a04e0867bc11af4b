/*
 * Scope objects here set up process-wide state in their constructors and undo it in their
 * destructors: the log callback, a temporary folder, an environment variable, the timer's counter
 * source and the file write limit. Larger scopes hold smaller ones as members, so a member is
 * ready before the outer constructor body runs and outlives the outer destructor body. The free
 * functions beside them read and write whole files, build archive and TGA bytes in memory, and run
 * child processes.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "core/mem.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/input.h"
#include "engine/lifecycle.h"
#include "resources/archive.h"
#include "core/core.h"

// The object registers its own address, so it must stay in place while it captures. The destructor
// sets a null callback and does not put an earlier one back.
tqLogCapture::tqLogCapture() { tqCore_SetLogCallback(&tqLogCapture::Callback, this); }
tqLogCapture::~tqLogCapture() { tqCore_SetLogCallback(nullptr, nullptr); }

void tqLogCapture::Callback(const char* pstrName, const char* pstrMessage, void* pUser) {
    static_cast<tqLogCapture*>(pUser)->m_lines.push_back({pstrName, pstrMessage});
}

bool tqLogCapture::Has(const char* pstrName, const char* pstrMessage) const {
    for (const auto& line : m_lines) {
        if ((!pstrName || line.strName == pstrName) && line.strMessage == pstrMessage) return true;
    }
    return false;
}

bool tqLogCapture::Contains(const char* pstrText) const {
    for (const auto& line : m_lines) {
        if (line.strMessage.find(pstrText) != std::string::npos) return true;
    }
    return false;
}

// Nothing is added between entries, so they stand on separate lines only where the messages bring
// their own line breaks.
std::string tqLogCapture::All() const {
    std::string strAll;
    for (const auto& line : m_lines) strAll += line.strName + ": " + line.strMessage;
    return strAll;
}

#ifdef _WIN32
// The Windows C runtime has neither mkdtemp nor setenv; these stand in for the tests.
namespace {
// _mktemp_s replaces the X characters in the caller's buffer and takes a size that counts the
// terminator. It only makes a name, so _mkdir must still create the folder.
char* mkdtemp(char* pstrTemplate) {
    if (_mktemp_s(pstrTemplate, strlen(pstrTemplate) + 1) != 0 || _mkdir(pstrTemplate) != 0) return nullptr;
    return pstrTemplate;
}
int setenv(const char* pstrName, const char* pstrValue, int) { return _putenv_s(pstrName, pstrValue); }
// An empty value makes _putenv_s remove the variable.
int unsetenv(const char* pstrName) { return _putenv_s(pstrName, ""); }
}  // namespace
#endif

tqTempDir::tqTempDir() {
    const char* pstrBase = getenv("TMPDIR");
    std::string strTemplate = std::string(pstrBase && pstrBase[0] ? pstrBase : "/tmp") + "/tqtest-XXXXXX";
    // mkdtemp writes the final name over its argument, so it needs a writable, terminated copy
    // rather than the string itself.
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    m_strPath = std::string(buffer.data()) + "/";
}

tqTempDir::~tqTempDir() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}

tqTestEnv::tqTestEnv(const char* pstrSource, int bTrack) {
    EXPECT_EQ(1, tqTimer_Init());
    std::string strSource = pstrSource ? pstrSource : m_dir.File("Ambulor2.exe");
    EXPECT_EQ(1, tqCore_Init("Ambulor 2", strSource.c_str()));
    tqCore_SetLogPath(LogPath().c_str());
    tqCore_SetDataDir(m_dir.Path().c_str());
    tqCore_SetUserDir(m_dir.Path().c_str());
    EXPECT_EQ(1, TqMem_Init(bTrack));
}

tqTestEnv::~tqTestEnv() {
    // The count is read before tqMem_Shutdown, because Allocated() answers 0 once g_pMem is null
    // and a leak would go unseen. The rest goes down in the reverse order of the constructor, and
    // m_dir deletes the folder after this body.
    EXPECT_EQ(0, Allocated()) << "blocks leaked through the memory manager";
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
}

long long tqTestEnv::Allocated() const { return g_pMem ? g_pMem->iAllocated : 0; }

std::vector<unsigned char> tqTest_ReadFile(const std::string& strPath) {
    std::vector<unsigned char> bytes;
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) return bytes;
    unsigned char acBuffer[65536];
    size_t n;
    while ((n = fread(acBuffer, 1, sizeof(acBuffer), pFile)) > 0) bytes.insert(bytes.end(), acBuffer, acBuffer + n);
    fclose(pFile);
    return bytes;
}

bool tqTest_WriteFile(const std::string& strPath, const std::vector<unsigned char>& bytes) {
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (!pFile) return false;
    // An empty vector's data() may be null, which fwrite must not see.
    bool bOk = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    fclose(pFile);
    return bOk;
}

// With a 100-byte image and resources of 10 and 20 bytes, the data lies at 100 and 110 and the
// directory starts at 130. Each entry takes 512 + 4 + 4 = 520 bytes, so the count is at 1170, the
// magic at 1174 and the whole is 1178 bytes long.
std::vector<unsigned char> tqTest_BuildArchive(const std::vector<unsigned char>& image,
                                               const std::vector<tqTestResource>& resources,
                                               long long iCountOverride) {
    std::vector<unsigned char> out = image;
    std::vector<uint32_t> offsets;
    for (const auto& r : resources) {
        offsets.push_back((uint32_t)out.size());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    // Lowest byte first on any host: 0x01020304 goes out as 04 03 02 01.
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back((unsigned char)((v >> (8 * i)) & 0xff));
    };
    for (size_t i = 0; i < resources.size(); i++) {
        const auto& r = resources[i];
        unsigned char acName[512] = {0};
        // At most 511 bytes are copied into the zeroed field, so even a cut name ends in a zero.
        memcpy(acName, r.strName.data(), std::min<size_t>(r.strName.size(), 511));
        out.insert(out.end(), acName, acName + 512);
        // Only a negative override means the real value; 0 is written as given.
        put32(r.iOffsetOverride >= 0 ? (uint32_t)r.iOffsetOverride : offsets[i]);
        put32(r.iSizeOverride >= 0 ? (uint32_t)r.iSizeOverride : (uint32_t)r.data.size());
    }
    put32(iCountOverride >= 0 ? (uint32_t)iCountOverride : (uint32_t)resources.size());
    out.insert(out.end(), {'T', 'Q', 'R', 'S'});
    return out;
}

std::vector<unsigned char> tqTest_Bytes(const char* pstrText) {
    return std::vector<unsigned char>(pstrText, pstrText + strlen(pstrText));
}

std::vector<unsigned char> tqTest_ReadResource(const char* pstrName, const std::string& strArchive) {
    uint32_t uiSize = 0;
    FILE* pFile = tqCore_GetResourceExt(pstrName, strArchive.c_str(), &uiSize);
    if (!pFile) return tqTest_Bytes("<none>");
    std::vector<unsigned char> data(uiSize);
    // An empty resource skips the read and comes back as an empty vector, not as "<short>".
    size_t n = uiSize ? fread(data.data(), 1, uiSize, pFile) : 0;
    fclose(pFile);
    return n == uiSize ? data : tqTest_Bytes("<short>");
}

tqDocumentsScope::tqDocumentsScope() {
    const char* p = getenv("XDG_DOCUMENTS_DIR");
    // Kept apart from the string so that a variable set to an empty value differs from one that
    // was not set.
    m_bHadValue = p != nullptr;
    if (p) m_strOldValue = p;
    setenv("XDG_DOCUMENTS_DIR", m_dir.Path().c_str(), 1);
}

tqDocumentsScope::~tqDocumentsScope() {
    if (m_bHadValue) {
        setenv("XDG_DOCUMENTS_DIR", m_strOldValue.c_str(), 1);
    } else {
        unsetenv("XDG_DOCUMENTS_DIR");
    }
}

int64_t tqSteppingClock::Read(void* pUser) {
    tqSteppingClock* c = static_cast<tqSteppingClock*>(pUser);
    // The step is added before the return, so with the defaults the first read gives 1000125.
    c->iNow += c->iStep;
    return c->iNow;
}

tqViewerRun::tqViewerRun(const char* pstrViewer, int64_t iTicksPerSecond, int64_t iStep) {
    m_clock.iStep = iStep;
    // The clock goes in before the engine starts, so start-up already runs on stepped time. At
    // 1000 ticks a second a step of 125 is 0.125 s.
    tqTimer_SetCounterSource(&tqSteppingClock::Read, &m_clock, iTicksPerSecond);
    tqInput_SetScriptFile(nullptr);
    char szFailure[512];
    m_bStarted = tqFile_Exists(pstrViewer) && tqEngine_Startup(pstrViewer, szFailure);
}

tqViewerRun::~tqViewerRun() {
    tqEngine_Shutdown();
    // Checked after the shutdown so that lines logged during it count too; m_log is still
    // capturing here. The counter source is then reset before m_clock, which it points to, is
    // destroyed.
    EXPECT_FALSE(m_log.Contains("Leaking")) << "the viewer gives back what it holds";
    tqTimer_SetCounterSource(nullptr, nullptr, 0);
}

std::vector<unsigned char> tqTest_TgaHeader(int iWidth, int iHeight, int iChannels) {
    std::vector<unsigned char> out(18, 0);
    out[2] = iChannels == 1 ? 3 : 2;
    // Sizes are stored low byte first: a width of 300 becomes 44 and 1.
    out[12] = (unsigned char)(iWidth & 0xff);
    out[13] = (unsigned char)(iWidth >> 8);
    out[14] = (unsigned char)(iHeight & 0xff);
    out[15] = (unsigned char)(iHeight >> 8);
    out[16] = (unsigned char)(iChannels * 8);
    out[17] = iChannels == 4 ? 8 : 0;
    return out;
}

int tqTest_Run(const std::vector<std::string>& args, std::string* pOutput,
               const std::vector<std::string>& environment, int iTimeoutSeconds) {
    if (pOutput) pOutput->clear();
    std::vector<const char*> argv, envp;
    // argv and envp only borrow the strings' characters, so args and environment must stay
    // unchanged until the run returns. Each list ends with a null pointer.
    for (const std::string& s : args) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    for (const std::string& s : environment) envp.push_back(s.c_str());
    envp.push_back(nullptr);
    // Tools and the viewer write a few kilobytes at most; a cut output is said so.
    std::vector<char> capture(pOutput ? 4u << 20 : 1);
    tqProcess process = {};
    process.ppArguments = argv.data();
    process.ppEnvironment = envp.data();
    process.iOutput = pOutput ? TQ_PROCESS_CAPTURE : TQ_PROCESS_INHERIT;
    process.iErrors = process.iOutput;
    process.pCapture = capture.data();
    process.iCaptureSize = capture.size();
    process.iTimeoutMs = iTimeoutSeconds * 1000;
    int iStatus = tqProcess_Run(&process);
    if (pOutput) {
        pOutput->assign(capture.data(), process.nCaptured);
        if (process.bCaptureCut) *pOutput += "\n[output cut]\n";
    }
    // Every negative status becomes -1, so callers need to test for one value only.
    return iStatus < 0 ? -1 : iStatus;
}

tqFullDiskScope::tqFullDiskScope(long long iBytes) { tqFile_SetWriteLimit(iBytes); }
// A limit of 0 is a real one, the constructor's default, so -1 is what lifts it.
tqFullDiskScope::~tqFullDiskScope() { tqFile_SetWriteLimit(-1); }

std::vector<std::string> tqTest_FolderNames(const std::string& strFolder) {
    std::vector<std::string> names;
    std::error_code error;
    // If the folder cannot be opened, the error code is set and the loop has nothing to visit, so
    // the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(strFolder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}
