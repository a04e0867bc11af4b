// Helpers of the data tests: where the build put the system resources, and running a tool.
#pragma once

#include <string>
#include <vector>

// The data folder the build made ("<build>/dist/"), ending in "/".
std::string tqDataTest_DistDir();
// Runs the program args[0] with the other arguments (no shell) and an optional environment
// (NAME=value entries added to the current one); its standard output and error are collected
// into *pOutput. Returns the exit code, or -1 when it could not run or was killed.
int tqDataTest_Run(const std::vector<std::string>& args, std::string* pOutput,
                   const std::vector<std::string>& environment = {}, int iTimeoutSeconds = 60);
// Reads an image through the viewer's TGA reader; false when it does not read.
bool tqDataTest_ReadTga(const std::string& strPath, int* piWidth, int* piHeight, int* piBytes,
                        std::vector<unsigned char>* pPixels);
