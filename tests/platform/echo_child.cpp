// A child for the Windows runner's tests, standing in for the shell the POSIX tests start:
// prints every argument in brackets on a line of its own to standard output, then what the
// options ask for, and exits with the status given.
//   --exit N      exit status N
//   --error TEXT  TEXT on standard error
//   --env NAME    "NAME=<value>" or "NAME unset"
//   --input       copies standard input to standard output
//   --folder      the working folder
//   --sleep MS    waits that long before exiting
//   --spam N      N times ten digits (more than a capture holds)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    int iStatus = 0;
    for (int i = 1; i < argc; i++) printf("[%s]\n", argv[i]);
    for (int i = 1; i < argc; i++) {
        const char* pstrOption = argv[i];
        int bValue = i + 1 < argc;
        if (strcmp(pstrOption, "--input") == 0) {
            int c;
            while ((c = getchar()) != EOF) putchar(c);
        } else if (strcmp(pstrOption, "--folder") == 0) {
            printf("folder=%s\n", std::filesystem::current_path().string().c_str());
        } else if (bValue && strcmp(pstrOption, "--exit") == 0) {
            iStatus = atoi(argv[++i]);
        } else if (bValue && strcmp(pstrOption, "--error") == 0) {
            fflush(stdout);
            fprintf(stderr, "%s\n", argv[++i]);
            fflush(stderr);
        } else if (bValue && strcmp(pstrOption, "--env") == 0) {
            const char* pstrValue = getenv(argv[++i]);
            if (pstrValue) printf("%s=%s\n", argv[i], pstrValue);
            else printf("%s unset\n", argv[i]);
        } else if (bValue && strcmp(pstrOption, "--sleep") == 0) {
            fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[++i])));
        } else if (bValue && strcmp(pstrOption, "--spam") == 0) {
            for (int n = atoi(argv[++i]); n > 0; n--) fputs("0123456789", stdout);
        }
    }
    fflush(stdout);
    return iStatus;
}
