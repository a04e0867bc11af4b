// Helpers of the data tests: where the build put the system resources, and running a tool.
#pragma once

#include <string>
#include <vector>

// The data folder the build made ("<build>/dist/"), ending in "/".
std::string tqDataTest_DistDir();
// tqTest_Run, with the environment given as NAME=value entries over the current one and the
// standard output and error dropped when pOutput is null. Returns the exit code, or -1 when it
// could not run or was killed.
int tqDataTest_Run(const std::vector<std::string>& args, std::string* pOutput,
                   const std::vector<std::string>& environment = {}, int iTimeoutSeconds = 60);
// Reads an image through the viewer's TGA reader; false when it does not read.
bool tqDataTest_ReadTga(const std::string& strPath, int* piWidth, int* piHeight, int* piBytes,
                        std::vector<unsigned char>* pPixels);
