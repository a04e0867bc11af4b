// The system resources a bare viewer needs to start (version, string table, interface
// images, the sun sprites and the exposure table), built in code, and viewer copies that carry them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

// A string table file with the texts start-up and the loading screen use.
std::vector<unsigned char> tqFixture_StringTable();
// Writes that table into strFolder and loads it as the string table. Returns 1/0.
int tqFixture_LoadStringTable(const std::string& strFolder);
// An uncompressed 32-bit TGA of w x h (pixels blue, green, red, alpha; a diagonal so that a
// wrong row order shows).
std::vector<unsigned char> tqFixture_Tga(int iWidth, int iHeight, int iChannels = 4);
// The resources of the bare application; names listed in pstrOmit (comma-separated) are left
// out, and uiBuild goes into "Version.bin".
std::vector<tqTestResource> tqFixture_SystemResources(const char* pstrOmit = "", unsigned uiBuild = 7);
// Writes pstrDir + "Ambulor2": the viewer binary with the archive appended, executable.
bool tqFixture_WriteViewer(const std::string& strViewerBinary, const std::string& strDir,
                           const std::vector<tqTestResource>& resources);
