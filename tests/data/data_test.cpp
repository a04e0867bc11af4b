// Helpers of the data tests.
#include "tests/data/data_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "resources/image.h"

extern char** environ;

std::string tqDataTest_DistDir() { return std::string(TQ_BINARY_DIR) + "/dist/"; }

int tqDataTest_Run(const std::vector<std::string>& args, std::string* pOutput,
                   const std::vector<std::string>& environment, int iTimeoutSeconds) {
    if (pOutput) pOutput->clear();
    if (args.empty()) return -1;
    char szOut[] = "/tmp/tq_data_test_XXXXXX";
    int fdOut = mkstemp(szOut);
    if (fdOut < 0) return -1;
    unlink(szOut);
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        bool bReplaced = false;
        for (const std::string& s : environment) {
            size_t n = s.find('=');
            if (n != std::string::npos && strncmp(*e, s.c_str(), n + 1) == 0) bReplaced = true;
        }
        if (!bReplaced) env.push_back(*e);
    }
    for (const std::string& s : environment) env.push_back(s);
    std::vector<char*> envp;
    for (const std::string& s : env) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(fdOut);
        return -1;
    }
    if (pid == 0) {
        dup2(fdOut, 1);
        dup2(fdOut, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int iStatus = 0;
    int iWaited = 0;
    for (;;) {
        pid_t r = waitpid(pid, &iStatus, WNOHANG);
        if (r == pid) break;
        if (r < 0 || iWaited >= iTimeoutSeconds * 20) {
            kill(pid, SIGKILL);
            waitpid(pid, &iStatus, 0);
            iStatus = -1;
            break;
        }
        struct timespec ts = {0, 50 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        iWaited++;
    }
    if (pOutput) {
        lseek(fdOut, 0, SEEK_SET);
        char acBuffer[4096];
        ssize_t n;
        while ((n = read(fdOut, acBuffer, sizeof(acBuffer))) > 0) pOutput->append(acBuffer, (size_t)n);
    }
    close(fdOut);
    if (iStatus == -1 || !WIFEXITED(iStatus)) return -1;
    return WEXITSTATUS(iStatus);
}

bool tqDataTest_ReadTga(const std::string& strPath, int* piWidth, int* piHeight, int* piBytes,
                        std::vector<unsigned char>* pPixels) {
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) return false;
    int w = 0, h = 0, b = 0;
    bool bOk = tqTga_ReadHeader(pFile, &w, &h, &b) == 1 && w > 0 && h > 0 && b > 0;
    if (bOk) {
        pPixels->assign((size_t)w * h * b, 0);
        bOk = tqTga_ReadData(pFile, (int)pPixels->size(), pPixels->data()) == 1;
    }
    fclose(pFile);
    *piWidth = w;
    *piHeight = h;
    *piBytes = b;
    return bOk;
}
