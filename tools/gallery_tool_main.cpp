// tq_gallery_tool: writes a gallery file from a text listing of views and clips, for the
// galleries the build packages (the sample viewer's).
//
//   tq_gallery_tool LISTING OUT
//
// Listing lines ("#" starts a comment):
//   loop 0|1                                        the loop switch (1 when not given)
//   view X Y Z PITCH YAW FOV ELEVATION AZIMUTH NAME  a walking view with the sun's angles
//   clip SECONDS NAME                                a clip of SECONDS at the gallery's rate,
//   key X Y Z PITCH YAW                              ... through these poses, evenly spaced
// Exit status 0 when the file was written, 1 otherwise (the reason on standard error).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "platform/timer.h"
#include "tools/gallery.h"

namespace {
struct Pose {
    float x, y, z, fPitch, fYaw;
};

struct PendingClip {
    bool bOpen = false;
    float fSeconds = 0.0f;
    std::string strName;
    std::vector<Pose> poses;
};

float Mix(float a, float b, float f) { return a + (b - a) * f; }

// The clip's keys through its poses at the gallery's key rate, into the recording buffer.
bool AddClip(const PendingClip& c) {
    tqGalleryRecord* g = pGallery;
    int n = (int)lroundf(c.fSeconds * (float)g->iKeyRate) + 1;
    if (c.poses.size() < 2 || n < 2 || n > g->iMaxKeys) {
        fprintf(stderr, "tq_gallery_tool: clip '%s' needs two poses and 0.1 to %d s\n", c.strName.c_str(),
                g->iMaxKeys / g->iKeyRate);
        return false;
    }
    int nSpans = (int)c.poses.size() - 1;
    for (int i = 0; i < n; i++) {
        float t = (float)i / (float)(n - 1) * (float)nSpans;
        int s = t >= (float)nSpans ? nSpans - 1 : (int)t;
        float f = t - (float)s;
        const Pose& a = c.poses[(size_t)s];
        const Pose& b = c.poses[(size_t)s + 1];
        tqGalleryKey& k = g->pRecKeys[i];
        memset(&k, 0, sizeof(k));
        k.vPos[0] = Mix(a.x, b.x, f);
        k.vPos[1] = Mix(a.y, b.y, f);
        k.vPos[2] = Mix(a.z, b.z, f);
        k.fPitch = Mix(a.fPitch, b.fPitch, f);
        k.fYaw = Mix(a.fYaw, b.fYaw, f);
        k.fOverPitch = 45.0f;
        k.fOverHalfWidth = 16.0f;
    }
    g->nPlayKeys = n;
    return tqGallery_AddClip(c.strName.c_str()) == 1;
}

bool ReadListing(const char* pstrPath) {
    FILE* f = fopen(pstrPath, "r");
    if (!f) {
        fprintf(stderr, "tq_gallery_tool: cannot read '%s'\n", pstrPath);
        return false;
    }
    char szLine[1024];
    int iLine = 0;
    bool bOk = true;
    PendingClip clip;
    while (bOk && fgets(szLine, sizeof(szLine), f)) {
        iLine++;
        char* p = strchr(szLine, '#');
        if (p) *p = 0;
        p = szLine + strlen(szLine);
        while (p > szLine && (p[-1] == '\n' || p[-1] == '\r' || p[-1] == ' ')) *--p = 0;
        char szWord[16] = {};
        int iUsed = 0;
        if (sscanf(szLine, " %15s %n", szWord, &iUsed) != 1) continue;
        const char* pRest = szLine + iUsed;
        if (strcmp(szWord, "key") != 0 && clip.bOpen) {
            bOk = AddClip(clip);
            clip = PendingClip();
            if (!bOk) break;
        }
        if (strcmp(szWord, "loop") == 0) {
            pGallery->bAutoNext = atoi(pRest) != 0;
        } else if (strcmp(szWord, "view") == 0) {
            float v[6];
            int aiSun[2], iName = 0;
            if (sscanf(pRest, "%f %f %f %f %f %f %d %d %n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &aiSun[0],
                       &aiSun[1], &iName) < 8 || !pRest[iName]) {
                bOk = false;
            } else {
                const float afAngles[3] = {v[3], v[4], 0.0f}, afOver[3] = {45.0f, v[4], 0.0f};
                const float afCenter[3] = {v[0], 0.0f, v[2]};
                bOk = tqGallery_AddAngle(v, afAngles, afOver, afCenter, 16.0f, v[5], 0, 1, aiSun[0], aiSun[1],
                                         pRest + iName) == 1;
            }
        } else if (strcmp(szWord, "clip") == 0) {
            int iName = 0;
            clip.bOpen = true;
            bOk = sscanf(pRest, "%f %n", &clip.fSeconds, &iName) >= 1 && pRest[iName];
            clip.strName = pRest + iName;
        } else if (strcmp(szWord, "key") == 0 && clip.bOpen) {
            Pose pose;
            bOk = sscanf(pRest, "%f %f %f %f %f", &pose.x, &pose.y, &pose.z, &pose.fPitch, &pose.fYaw) == 5;
            clip.poses.push_back(pose);
        } else {
            bOk = false;
        }
        if (!bOk) fprintf(stderr, "tq_gallery_tool: %s line %d: '%s' is not a listing line\n", pstrPath, iLine, szLine);
    }
    if (bOk && clip.bOpen) bOk = AddClip(clip);
    fclose(f);
    return bOk;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tq_gallery_tool LISTING OUT\n");
        return 1;
    }
    if (!tqTimer_Init() || !tqCore_Init("tq_gallery_tool", argv[0]) || !TqMem_Init(1)) return 1;
    int iStatus = 1;
    if (tqGallery_InitRecord(8400, 20, nullptr)) {
        if (ReadListing(argv[1]) && tqGallery_GetItemCount() > 0 && tqGallery_Save(argv[2])) {
            printf("tq_gallery_tool: %d items written to %s\n", tqGallery_GetItemCount(), argv[2]);
            iStatus = 0;
        } else {
            fprintf(stderr, "tq_gallery_tool: no gallery written\n");
        }
    }
    tqGallery_Shutdown();
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
    return iStatus;
}
