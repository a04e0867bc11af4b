// The keyframer on a camera of its own, over explicit frame times: takes and their key counts,
// pauses that make clips, playback with interpolation, the loop over the list's clips, resume,
// and a take that fills the recording buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "tests/support/test_support.h"
#include "tools/gallery.h"

namespace {
class KeyframerTest : public ::testing::Test {
  protected:
    void SetUp() override { Init(8400); }
    void TearDown() override { tqGallery_Shutdown(); }
    // Kept apart from SetUp so that a test can ask for a smaller buffer; the old record must be
    // shut down first.
    void Init(int iMaxKeys) {
        memset(&cam, 0, sizeof(cam));
        tqGalleryTargets t = {cam.vPos, &cam.fPitch, &cam.fOverPitch, cam.vOverCenter, &cam.fOverHalfWidth,
                              &cam.bOverview};
        ASSERT_EQ(1, tqGallery_InitRecord(iMaxKeys, 20, &t));
    }
    // Records a take of fSeconds at iFps with the camera moving 1 m/s along x; returns its keys.
    int Take(float fSeconds, int iFps) {
        // Recording mode starts paused, so the first toggle begins the take and the second turns
        // it into a clip. Stopping without that second toggle would drop the keys.
        tqGallery_StartRecording();
        tqGallery_RecTogglePause();
        // The half rounds to the nearest frame, so a product just under a whole number does not
        // lose one.
        int nFrames = (int)(fSeconds * (float)iFps + 0.5f);
        for (int i = 0; i < nFrames; i++) {
            // The camera moves before the update, so key 0 is one step from the start: 0.05 m at
            // 20 frames per second.
            cam.vPos[0] += 1.0f / (float)iFps;
            tqGallery_Update(1.0f / (float)iFps);
        }
        int nKeys = pGallery->iKeyIndex;
        tqGallery_RecTogglePause();
        tqGallery_StopRecording();
        return nKeys;
    }
    // Plays until the playback ends; returns the seconds it took at iFps.
    float PlayToEnd(int iFps) {
        int nFrames = 0;
        // The frame limit ends the test if playback loops instead of stopping.
        while (tqGallery_IsPlaying() && nFrames < 100000) {
            tqGallery_Update(1.0f / (float)iFps);
            nFrames++;
        }
        return (float)nFrames / (float)iFps;
    }
    tqGalleryItem* Clip(int iSlot) { return tqGallery_GetItem(iSlot); }

    tqTestEnv env;
    tqLogCapture log;
    tqCamera cam;
};
}  // namespace

TEST_F(KeyframerTest, TenSecondsAt60And10FramesPerSecond) {
    struct Case {
        int iFps;
        int iMinKeys, iMaxKeys;
        // At 60 frames per second a key is due every third frame, about 200 in ten seconds. At 10
        // a frame outlasts the 0.05 s key spacing but still gives one key, so 100 keys play their
        // 99 gaps in 4.95 s.
        float fMinPlay, fMaxPlay;
    } cases[] = {{60, 199, 202, 9.9f, 10.1f}, {10, 100, 100, 4.9f, 5.0f}};
    int iSlot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iFps);
        int nKeys = Take(10.0f, c.iFps);
        EXPECT_GE(nKeys, c.iMinKeys);
        EXPECT_LE(nKeys, c.iMaxKeys);
        // The clips of earlier cases stay in the list, so the slot moves on with each case.
        tqGalleryItem* it = Clip(iSlot++);
        ASSERT_NE(nullptr, it);
        ASSERT_EQ(nKeys, it->pClip->nKeys);
        char szName[64];
        // The length in the name comes from the key count, not from the time recorded: 100 keys
        // taken over ten seconds read 5.0 s.
        snprintf(szName, sizeof(szName), "FAILED(315) %.1f s", nKeys * 0.05);
        EXPECT_STREQ(szName, it->szItemName);
        // With the loop switch on, the clip would start over and PlayToEnd would run into its
        // frame limit.
        pGallery->bAutoNext = 0;
        tqGallery_PlayClip(it);
        float fPlayed = PlayToEnd(60);
        EXPECT_GE(fPlayed, c.fMinPlay);
        EXPECT_LE(fPlayed, c.fMaxPlay);
        EXPECT_NEAR(it->pClip->pKeys[nKeys - 1].vPos[0], cam.vPos[0], 0.2f) << "the camera stays at the clip's end";
    }
}

TEST_F(KeyframerTest, EachPauseMakesAClipAndStoppingWhileRecordingMakesNone) {
    tqGallery_StartRecording();
    EXPECT_EQ(1, tqGallery_IsPaused()) << "recording mode starts paused";
    // A whole second passes while paused and must leave no key.
    tqGallery_Update(1.0f);
    EXPECT_EQ(0, pGallery->iKeyIndex);
    for (int iTake = 0; iTake < 2; iTake++) {
        tqGallery_RecTogglePause();
        // The height marks the take: 10 for the first, 20 for the second. A key 0 left over from
        // the first take would read 10.
        cam.vPos[1] = 10.0f * (float)(iTake + 1);
        for (int i = 0; i < 10; i++) tqGallery_Update(0.05f);
        tqGallery_RecTogglePause();
    }
    ASSERT_EQ(2, tqGallery_GetItemCount());
    EXPECT_FLOAT_EQ(20.0f, Clip(1)->pClip->pKeys[0].vPos[1]) << "the second take starts with its own key 0";
    tqGallery_RecTogglePause();
    for (int i = 0; i < 10; i++) tqGallery_Update(0.05f);
    tqGallery_StopRecording();
    EXPECT_EQ(2, tqGallery_GetItemCount()) << "a take that was never paused is dropped";
    EXPECT_EQ(0, tqGallery_IsRecording());

    tqGallery_StartRecording();
    tqGallery_RecTogglePause();
    // The first update after the toggle stores a key at once, however short the frame, so this
    // take has exactly one.
    tqGallery_Update(0.01f);
    tqGallery_RecTogglePause();
    EXPECT_EQ(2, tqGallery_GetItemCount()) << "a take of one key cannot play";
    EXPECT_TRUE(log.Has("tqGallery_RecTogglePause", "Take of 1 keys is too short for a clip\n")) << log.All();
}

TEST_F(KeyframerTest, PlaybackInterpolatesBetweenKeys) {
    Take(1.0f, 20);
    pGallery->bAutoNext = 0;
    tqGallery_PlayClip(Clip(0));
    const tqGalleryKey* k = Clip(0)->pClip->pKeys;
    tqGallery_Update(0.025f);
    EXPECT_FLOAT_EQ(k[0].vPos[0], cam.vPos[0]) << "the first frame shows key 0 exactly";
    // The first update showed key 0 without using up its 0.025 s. This one moves half a key
    // spacing on, from 0.05 m to 0.075 m.
    tqGallery_Update(0.025f);
    EXPECT_NEAR(0.5f * (k[0].vPos[0] + k[1].vPos[0]), cam.vPos[0], 1e-5f);
}

TEST_F(KeyframerTest, TheListLoopsOverItsClipsAndResumesWhereItStopped) {
    // The list becomes a clip of 20 keys in slot 0, a view in slot 1 and a clip of 40 keys in slot
    // 2.
    Take(1.0f, 20);
    const float afPos[3] = {0, 0, 0}, afAngles[3] = {0, 0, 0};
    tqGallery_AddAngle(afPos, afAngles, afAngles, afPos, 1.0f, 60.0f, 0, 1, 0, 0, "view");
    Take(2.0f, 20);
    EXPECT_EQ(0, tqGallery_PlayNext());
    EXPECT_TRUE(log.Has("[error] tqGallery_PlayNext", "!Keyframer not playing\n"));

    ASSERT_EQ(1, tqGallery_PlayFromTop());
    EXPECT_EQ(Clip(0), pGallery->pPlayingItem);
    for (int i = 0; i < 20; i++) tqGallery_Update(0.05f);
    EXPECT_EQ(Clip(2), pGallery->pPlayingItem) << "the view between the clips is skipped";
    // Ten more frames go well into the second clip, so a resume that began at its first key would
    // show a different time.
    for (int i = 0; i < 10; i++) tqGallery_Update(0.05f);
    float fTime = pGallery->fTime;
    tqGallery_StopPlaying();
    ASSERT_EQ(1, tqGallery_Resume());
    EXPECT_FLOAT_EQ(fTime, pGallery->fTime) << "resumed at the key where it stopped";
    // About 30 of the clip's 40 keys remain, so 40 frames are enough to reach the wrap, and the
    // limit ends the loop if it never comes.
    for (int i = 0; i < 40 && pGallery->pPlayKeys != Clip(0)->pClip->pKeys; i++) tqGallery_Update(0.05f);
    EXPECT_EQ(Clip(0), pGallery->pPlayingItem) << "after the last clip the first one follows";
    EXPECT_EQ(1, tqGallery_IsPlaying());

    tqGallery_StopPlaying();
    tqGallery_PlayClip(Clip(2));
    tqGallery_StopPlaying();
    EXPECT_EQ(0, tqGallery_Resume()) << "a single clip started from the gallery cannot be resumed";

    // A single clip with the loop switch on repeats.
    tqGallery_Select(Clip(0));
    // This leaves the view and the clip in slot 2, so the search for a next clip has to come back
    // to the one just played.
    tqGallery_Delete();
    ASSERT_EQ(1, tqGallery_PlayFromTop());
    // Ten seconds are about five rounds of the two-second clip.
    for (int i = 0; i < 200; i++) tqGallery_Update(0.05f);
    EXPECT_EQ(1, tqGallery_IsPlaying());
    EXPECT_EQ(Clip(2), pGallery->pPlayingItem);
}

TEST_F(KeyframerTest, ATakeThatFillsTheBufferStopsThereAndBecomesAClip) {
    TearDown();
    // Fifty keys fill up after 2.5 s.
    Init(50);
    tqGallery_StartRecording();
    tqGallery_RecTogglePause();
    // The 150 frames after the buffer is full must neither write past it nor make a second clip.
    for (int i = 0; i < 200; i++) tqGallery_Update(0.05f);
    EXPECT_EQ(1, tqGallery_IsPaused());
    ASSERT_EQ(1, tqGallery_GetItemCount());
    EXPECT_EQ(50, Clip(0)->pClip->nKeys);
    EXPECT_EQ(1, tqGallery_IsRecording()) << "recording mode stays on, paused";
}
