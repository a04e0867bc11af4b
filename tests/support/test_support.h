// Test helpers shared by every folder's tests.
//
// tqTestEnv brings up what most modules stand on (timer, core record with a log file in a
// fresh temporary folder, memory manager with tracking) and takes it down again, failing the
// test when blocks leak. tqLogCapture records every log line written meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tqCapturedLine {
    std::string strName;
    std::string strMessage;
};

class tqLogCapture {
  public:
    tqLogCapture();
    ~tqLogCapture();
    const std::vector<tqCapturedLine>& Lines() const { return m_lines; }
    // 1 when some line under pstrName (any name when null) equals pstrMessage exactly.
    bool Has(const char* pstrName, const char* pstrMessage) const;
    // 1 when some line contains the text.
    bool Contains(const char* pstrText) const;
    std::string All() const;
    void Clear() { m_lines.clear(); }

  private:
    static void Callback(const char* pstrName, const char* pstrMessage, void* pUser);
    std::vector<tqCapturedLine> m_lines;
};

// A fresh folder under the system's temporary folder, removed with everything inside when the
// object goes. Path() ends in "/".
class tqTempDir {
  public:
    tqTempDir();
    ~tqTempDir();
    const std::string& Path() const { return m_strPath; }
    std::string File(const char* pstrName) const { return m_strPath + pstrName; }

  private:
    std::string m_strPath;
};

class tqTestEnv {
  public:
    // pstrSource: the resource source for the core record (may be a path that does not exist).
    explicit tqTestEnv(const char* pstrSource = nullptr, int bTrack = 1);
    ~tqTestEnv();
    const tqTempDir& Dir() const { return m_dir; }
    std::string LogPath() const { return m_dir.File("Amb2_Log.txt"); }
    // Bytes still allocated through the memory manager.
    long long Allocated() const;

  private:
    tqTempDir m_dir;
};

// Whole file as bytes; empty when missing.
std::vector<unsigned char> tqTest_ReadFile(const std::string& strPath);
bool tqTest_WriteFile(const std::string& strPath, const std::vector<unsigned char>& bytes);

// Builds archive bytes as the viewer reads them: an image, the data back to back, the
// directory, the count and the magic. Offsets and sizes can be overridden per entry to make
// hostile directories.
struct tqTestResource {
    std::string strName;
    std::vector<unsigned char> data;
    long long iOffsetOverride = -1;  // absolute offset written instead of the real one
    long long iSizeOverride = -1;    // size written instead of the real one
};
std::vector<unsigned char> tqTest_BuildArchive(const std::vector<unsigned char>& image,
                                               const std::vector<tqTestResource>& resources,
                                               long long iCountOverride = -1);

// The bytes of a C string, without its terminator.
std::vector<unsigned char> tqTest_Bytes(const char* pstrText);
// The resource pstrName as the viewer's lookup finds it in the archive file strArchive, or the
// bytes of "<none>" when it finds nothing ("<short>" when the file ends early).
std::vector<unsigned char> tqTest_ReadResource(const char* pstrName, const std::string& strArchive);

// Points XDG_DOCUMENTS_DIR at a fresh temporary folder while it lives, and puts the previous
// value back afterwards. Path() ends in "/".
class tqDocumentsScope {
  public:
    tqDocumentsScope();
    ~tqDocumentsScope();
    const std::string& Path() const { return m_dir.Path(); }
    std::string File(const char* pstrName) const { return m_dir.File(pstrName); }

  private:
    tqTempDir m_dir;
    bool m_bHadValue = false;
    std::string m_strOldValue;
};

// A clock that moves by a fixed step every time the timer reads it (once per update), so that
// frame times are exact: tqTimer_SetCounterSource(&tqSteppingClock::Read, &clock, 1000) for
// steps in milliseconds.
struct tqSteppingClock {
    int64_t iNow = 1000000;
    int64_t iStep = 125;
    static int64_t Read(void* pUser);
};

// One start-up of a packaged viewer (the path of its executable) for a whole test suite: its
// own documents folder, the log captured, the timer on a stepping clock of iTicksPerSecond
// advanced by iStep a read, the keyboard and mouse rather than a script. The destructor shuts
// the viewer down and checks that it gave back every block it held.
class tqViewerRun {
  public:
    tqViewerRun(const char* pstrViewer, int64_t iTicksPerSecond, int64_t iStep);
    ~tqViewerRun();
    bool Started() const { return m_bStarted; }
    tqLogCapture& Log() { return m_log; }
    tqSteppingClock& Clock() { return m_clock; }

  private:
    tqDocumentsScope m_docs;
    tqLogCapture m_log;
    tqSteppingClock m_clock;
    bool m_bStarted = false;
};

// A full disk while it lives: every commit of a file written through tqFile_BeginWrite fails
// once the file is longer than iBytes.
class tqFullDiskScope {
  public:
    explicit tqFullDiskScope(long long iBytes = 0);
    ~tqFullDiskScope();
};
// The names in a folder, sorted, without "." and "..": shows left-over temporary files.
std::vector<std::string> tqTest_FolderNames(const std::string& strFolder);

// Runs the program args[0] (looked up on PATH when it holds no "/") with the other arguments
// through the platform's process runner, never a shell. environment: changes to ours, where
// "NAME=value" sets a variable and a bare "NAME" removes it. Standard output and error go
// together into *pOutput when it is given, else to ours. Returns the exit status, or -1 when
// the program could not start, was ended by a signal or ran past iTimeoutSeconds.
int tqTest_Run(const std::vector<std::string>& args, std::string* pOutput,
               const std::vector<std::string>& environment = {}, int iTimeoutSeconds = 60);

// The 18-byte header of an uncompressed, bottom-up TGA of iChannels bytes a pixel (type 3
// for one channel, 8 alpha bits for four).
std::vector<unsigned char> tqTest_TgaHeader(int iWidth, int iHeight, int iChannels);
