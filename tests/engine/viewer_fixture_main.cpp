// Writes a runnable bare viewer: the given viewer binary with the system resources appended,
// as <out dir>/Ambulor2. Used by scripts/run.sh until the packaged resources exist.
#include <cstdio>
#include <string>

#include "tests/engine/viewer_fixture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <viewer binary> <out dir>\n", argv[0]);
        return 2;
    }
    std::string strDir = argv[2];
    if (strDir.empty() || strDir.back() != '/') strDir += '/';
    if (!tqFixture_WriteViewer(argv[1], strDir, tqFixture_SystemResources())) {
        fprintf(stderr, "%s: cannot write %sAmbulor2 from %s\n", argv[0], strDir.c_str(), argv[1]);
        return 1;
    }
    printf("%sAmbulor2\n", strDir.c_str());
    return 0;
}
