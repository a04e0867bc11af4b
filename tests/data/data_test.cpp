// Helpers of the data tests.
#include "tests/data/data_test.h"

#include <cstdio>

#include "resources/image.h"
#include "tests/support/test_support.h"

std::string tqDataTest_DistDir() { return std::string(TQ_BINARY_DIR) + "/dist/"; }

int tqDataTest_Run(const std::vector<std::string>& args, std::string* pOutput,
                   const std::vector<std::string>& environment, int iTimeoutSeconds) {
    // Gives the runner somewhere to put output the caller does not want.
    std::string strDropped;
    return tqTest_Run(args, pOutput ? pOutput : &strDropped, environment, iTimeoutSeconds);
}

bool tqDataTest_ReadTga(const std::string& strPath, int* piWidth, int* piHeight, int* piBytes,
                        std::vector<unsigned char>* pPixels) {
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) return false;
    int w = 0, h = 0, b = 0;
    // The size checks keep a zero or negative dimension from reaching the allocation below.
    bool bOk = tqTga_ReadHeader(pFile, &w, &h, &b) == 1 && w > 0 && h > 0 && b > 0;
    if (bOk) {
        // The cast comes first so the product is not computed in int.
        pPixels->assign((size_t)w * h * b, 0);
        bOk = tqTga_ReadData(pFile, (int)pPixels->size(), pPixels->data()) == 1;
    }
    fclose(pFile);
    *piWidth = w;
    *piHeight = h;
    *piBytes = b;
    // Width, height and depth are set even when reading fails, but not when opening does.
    return bOk;
}
