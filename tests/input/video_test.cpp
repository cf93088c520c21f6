// Video decoder slots on real files made by the ffmpeg program: opening and
// refusing, frames in order, loop modes, the out point, exact seeks, frame
// steps, a persistent read error, slot moves, and the sound of a clip
// played through SDL's disk audio driver. The main-thread step runs with
// injected ticks and without GL.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/media_budget.h"
#include "core/toast.h"
#include "input/video_fixtures.h"
#include "state/layer_state.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;

namespace {

class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mixer runs on SDL's dummy device meanwhile, as it does in the program.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        videoSystemInit();
    }
    void TearDown() override
    {
        videoSystemShutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_mediaMemoryBudget = savedBudget; // (tests lower it)
    }

    VideoDecoder& slot(int i) { return g_videoDecoders[i]; }

    // Takes frames one frame time apart (10 fps clips) and returns their
    // ramp numbers.
    std::vector<int> play(int s, int count, double* now)
    {
        std::vector<int> seen;
        for (int k = 0; k < count; k++) {
            TakenFrame f;
            if (!takeFrame(s, *now, &f))
                break;
            EXPECT_EQ(f.frame, (int)std::lround(f.pts * 10.0)) << "picture and time disagree";
            seen.push_back(f.frame);
            *now += 100.0;
        }
        return seen;
    }

    TempDir dir;
    const long long savedBudget = g_mediaMemoryBudget;
};

} // namespace

TEST_F(VideoDecoderTest, OpensWhatItCanPlayAndRefusesTheRest)
{
    std::string ramp = rampClip(dir, "ramp.mp4");
    ASSERT_FALSE(ramp.empty());
    std::string bytes;
    {
        std::ifstream in(ramp, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The index of this MP4 is at its end: cut, the file has none.
    writeRawFile(dir, "truncated.mp4", bytes.data(), bytes.size() / 2);
    writeRawFile(dir, "fake.mp4", "just some text\n", 15);
    fs::create_directory(dir.path() / "folder.mp4");
    // A concatenation list that would read another file.
    std::string list = "ffconcat version 1.0\nfile ramp.mp4\n";
    writeRawFile(dir, "list.mp4", list.data(), list.size());
    // A GIF of a few bytes whose screen is 16000 x 16000 (a gigabyte a frame).
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x80, 0x3E, 0x80, 0x3E, 0,    0, 0, 0x2C, 0,
                                 0,   0,   0,   1,   0,   1,   0,    0,    2,    2,    0x44, 1, 0, 0x3B};
    writeRawFile(dir, "screen.gif", gif, sizeof gif);

    struct Case {
        std::string path;
        bool opens;
        int w, h;
        bool sound;
        const char* line; // a line the open prints
    } cases[] = {
        {ramp, true, 64, 48, true, "Audio stream: ch=1, rate=44100"},
        {makeClip(dir, "mpeg4.avi", "-f lavfi -i testsrc2=s=96x64:r=10:d=0.5 -c:v mpeg4"), true, 96, 64, false,
         "[Video:0] No audio stream (video-only playback)"},
        {makeClip(dir, "uhd.mp4", "-f lavfi -i color=c=gray:s=3840x2160:r=10:d=0.2 -c:v libx264 -preset ultrafast"),
         true, 1920, 1080, false, "3840x2160 -> 1920x1080"},
        {makeClip(dir, "tall.mp4", "-f lavfi -i color=c=gray:s=1000x3000:r=10:d=0.2 -c:v libx264 -preset ultrafast"),
         true, 360, 1080, false, "1000x3000 -> 360x1080"},
        {makeClip(dir, "odd.mkv", "-f lavfi -i testsrc=s=641x481:r=10:d=0.2 -c:v ffv1 -pix_fmt bgr0"), true, 641, 481,
         false, "641x481 -> 641x481"},
        {makeClip(dir, "raw.h264", "-f lavfi -i testsrc2=s=64x48:r=10:d=0.5 -c:v libx264 -preset ultrafast -f h264"),
         true, 64, 48, false, "0.0s, 10.0fps, 0 frames"},
        {(dir.path() / "truncated.mp4").string(), false, 0, 0, false, "Failed to open"},
        {(dir.path() / "fake.mp4").string(), false, 0, 0, false, "Failed to open"},
        {(dir.path() / "folder.mp4").string(), false, 0, 0, false, "not a regular file"},
        {(dir.path() / "list.mp4").string(), false, 0, 0, false, "Failed to open"},
        {(dir.path() / "missing.mp4").string(), false, 0, 0, false, "file not found"},
        {(dir.path() / "screen.gif").string(), false, 0, 0, false, "16000x16000 is more than the 32 megapixels"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty()) << "ffmpeg could not make a fixture";
        const bool wasOpen = slot(0).open;
        LogCapture log;
        bool ok = videoOpenNow(0, c.path.c_str());
        std::string out = log.text();
        EXPECT_EQ(ok, c.opens) << c.path << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.path << "\n" << out;
        if (wasOpen) {
            EXPECT_LT(out.find("[Video:0] Closing"), out.find("[Video:0] Opening")) << "the old file closes first";
        }
        EXPECT_EQ(videoIsOpen(0), c.opens);
        EXPECT_EQ(slot(0).threadActive.load(), c.opens) << "no thread is left for a refused file";
        EXPECT_EQ(videoGetWidth(0), c.w);
        EXPECT_EQ(videoGetHeight(0), c.h);
        EXPECT_EQ(videoHasAudio(0), c.sound);
        EXPECT_STREQ(videoGetPath(0), c.opens ? c.path.c_str() : "");
        if (c.opens) {
            EXPECT_TRUE(videoIsPlaying(0));
        }
    }
    // The refused concatenation list did not read the clip it names.
    EXPECT_FALSE(videoIsOpen(0));
    ASSERT_TRUE(videoOpenNow(0, ramp.c_str()));
    EXPECT_NEAR(videoGetDuration(0), 2.0, 0.05) << "the container's, sound included";
    EXPECT_DOUBLE_EQ(videoGetFPS(0), 10.0);
    EXPECT_EQ(slot(0).totalFrames, 20);
}

TEST_F(VideoDecoderTest, RawStreamHasNoDurationButPlays)
{
    std::string raw = makeClip(dir, "raw.h264",
                               "-f lavfi -i \"nullsrc=s=64x48:r=10:d=1,format=rgb24,geq=r='N*10':g='N*10':b='N*10'\" "
                               "-c:v libx264 -preset ultrafast -f h264");
    ASSERT_TRUE(videoOpenNow(0, raw.c_str()));
    EXPECT_EQ(videoGetDuration(0), 0.0);
    EXPECT_EQ(slot(0).totalFrames, 0);
    double now = 1000.0;
    // Without timestamps the pictures still come one frame time apart, and
    // the clip loops back to its start.
    EXPECT_EQ(play(0, 14, &now), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3}));
}

TEST_F(VideoDecoderTest, FramesComeInOrderAtTheirTime)
{
    ASSERT_TRUE(videoOpenNow(0, rampClip(dir, "ramp.mp4").c_str()));
    EXPECT_EQ(videoGetTexture(0), 0u) << "no frame shown yet";
    double now = 1000.0;
    EXPECT_EQ(play(0, 6, &now), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NEAR(videoGetPosition(0), 0.5, 1e-6);
    // A frame is not shown before its time.
    TakenFrame f;
    EXPECT_FALSE(videoTakeFrameAt(0, now - 150.0, recordFrame, &f));
    EXPECT_NEAR(slot(0).luminance, 50.0 / 255.0, 0.02) << "the shown frame's grey";
}

TEST_F(VideoDecoderTest, EndOfClipByLoopMode)
{
    std::string clip = rampClip(dir, "ramp1s.mp4", 1.0, 10, 5, false);
    struct Case {
        int mode;
        bool loops;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
        videoSetLoopMode(0, c.mode);
        videoSetInPoint(0, 0.5f);
        double now = 1000.0;
        std::vector<int> seen = play(0, c.loops ? 14 : 10, &now);
        std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        if (c.loops)
            want.insert(want.end(), {5, 6, 7, 8}); // back at the in point
        EXPECT_EQ(seen, want) << "mode " << c.mode;
        if (!c.loops) {
            // The clock stops with the last frame on the layer.
            EXPECT_TRUE(untilDecoded(0, [&] { return !videoIsPlaying(0); })) << "mode " << c.mode;
            TakenFrame f;
            EXPECT_FALSE(videoTakeFrameAt(0, now + 1000.0, recordFrame, &f));
            EXPECT_NEAR(videoGetPosition(0), 0.9, 1e-6);
            // Play starts it again from the in point (at the tick it noted).
            videoPlay(0);
            ASSERT_TRUE(takeFrame(0, slot(0).lastTicks, &f));
            EXPECT_EQ(f.frame, 5) << "mode " << c.mode;
        }
    }
}

TEST_F(VideoDecoderTest, OutPointIsNeverShown)
{
    ASSERT_TRUE(videoOpenNow(0, rampClip(dir, "ramp1s.mp4", 1.0, 10, 5, false).c_str()));
    videoSetOutPoint(0, 0.7f);
    double now = 1000.0;
    EXPECT_EQ(play(0, 16, &now), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1}));

    // One-Shot keeps the picture at the out point and stops.
    videoSetLoopMode(0, 2);
    EXPECT_EQ(play(0, 6, &now), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(untilDecoded(0, [&] { return !videoIsPlaying(0); }));
}

TEST_F(VideoDecoderTest, SeekLandsOnTheExactFrame)
{
    ASSERT_TRUE(videoOpenNow(0, rampClip(dir, "ramp.mp4").c_str()));
    double now = 1000.0;
    ASSERT_EQ(play(0, 2, &now).size(), 2u);
    videoPause(0); // the clock stays where each seek puts it
    struct Case {
        double target;
        int frame;
    } cases[] = {
        {1.3, 13},  // between key frames (one every 0.5 s)
        {0.7, 7},   // backwards
        {1.0, 10},  // on a key frame
        {1.95, 19}, // after the last frame: the last frame
        {5.0, 19},  // beyond the duration: clamped to it
    };
    for (const Case& c : cases) {
        videoSeek(0, c.target);
        // The clock reads the target at once.
        EXPECT_NEAR(slot(0).clock.load(), std::min(c.target, videoGetDuration(0)), 1e-9);
        TakenFrame f;
        ASSERT_TRUE(takeFrame(0, now, &f)) << c.target;
        EXPECT_EQ(f.frame, c.frame) << "seek to " << c.target;
        // With the frame the clock takes its time.
        EXPECT_NEAR(slot(0).clock.load(), c.frame / 10.0, 1e-6) << "seek to " << c.target;
    }
    // Paused on the last frame, the clip stays there; played, it loops.
    TakenFrame f;
    EXPECT_FALSE(takeFrame(0, now + 1000.0, &f)) << "frame " << f.frame << " while paused at the end";
    EXPECT_NEAR(videoGetPosition(0), 1.9, 1e-6);
    videoPlay(0);
    ASSERT_TRUE(takeFrame(0, slot(0).lastTicks, &f));
    EXPECT_EQ(f.frame, 0);
}

TEST_F(VideoDecoderTest, StepsMoveOneFrameWhilePaused)
{
    ASSERT_TRUE(videoOpenNow(0, rampClip(dir, "ramp.mp4").c_str()));
    double now = 1000.0;
    ASSERT_EQ(play(0, 4, &now).size(), 4u); // shows frame 3
    videoPause(0);
    TakenFrame f;
    for (int want : {4, 5, 6}) {
        videoStepFrame(0, 1);
        ASSERT_TRUE(takeFrame(0, now, &f));
        EXPECT_EQ(f.frame, want);
        now += 500.0; // time passes; paused, the clock does not
    }
    videoStepFrame(0, -1);
    ASSERT_TRUE(takeFrame(0, now, &f));
    EXPECT_EQ(f.frame, 5) << "one back";
    EXPECT_FALSE(videoIsPlaying(0));

    videoSeek(0, 0.0);
    ASSERT_TRUE(takeFrame(0, now, &f));
    EXPECT_EQ(f.frame, 0);
    videoStepFrame(0, -1);
    ASSERT_TRUE(takeFrame(0, now, &f));
    EXPECT_EQ(f.frame, 0) << "a step back from 0 stays at 0";
    EXPECT_EQ(videoGetPosition(0), 0.0);
}

TEST_F(VideoDecoderTest, BeatRetriggerAndScrub)
{
    std::string clip = rampClip(dir, "ramp1s.mp4", 1.0, 10, 5, false);
    layerCount = 1;
    layers[0].type = 33;
    layers[0].videoBeatSync = 0;
    layers[0].videoScrubPos = 0.0f;
    layers[0].videoScrubLast = -1.0f;
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    videoSetLoopMode(0, 2);
    videoSetInPoint(0, 0.3f);
    double now = 1000.0;
    ASSERT_EQ(play(0, 10, &now).size(), 10u);
    ASSERT_TRUE(untilDecoded(0, [&] { return !videoIsPlaying(0); })) << "One-Shot: played to its end";

    videoBeatAndScrub(true);
    EXPECT_FALSE(slot(0).seekRequest.load()) << "not beat-synced";
    EXPECT_EQ(layers[0].videoScrubLast, 0.0f) << "the first frame only notes the scrub position";

    // A beat sends a beat-synced layer to its in point.
    layers[0].videoBeatSync = 1;
    videoBeatAndScrub(false);
    EXPECT_FALSE(slot(0).seekRequest.load()) << "no beat";
    videoBeatAndScrub(true);
    EXPECT_NEAR(slot(0).clock.load(), 0.3, 1e-6);
    EXPECT_TRUE(videoIsPlaying(0)) << "a One-Shot clip at its end plays again";
    TakenFrame f;
    ASSERT_TRUE(takeFrame(0, slot(0).lastTicks, &f));
    EXPECT_EQ(f.frame, 3);

    // The scrub position seeks when it moves by more than 0.005.
    layers[0].videoBeatSync = 0;
    layers[0].videoScrubPos = 0.004f;
    videoBeatAndScrub(false);
    EXPECT_NEAR(slot(0).clock.load(), 0.3, 0.05) << "a tiny move does not seek";
    layers[0].videoScrubPos = 0.7f;
    videoBeatAndScrub(false);
    EXPECT_NEAR(slot(0).clock.load(), 0.7 * videoGetDuration(0), 1e-6);
    EXPECT_EQ(layers[0].videoScrubLast, 0.7f);
}

TEST_F(VideoDecoderTest, PersistentReadErrorStopsTheClipAndSaysSo)
{
    // Noise, so the file is far larger than what the reader buffers.
    std::string clip = makeClip(dir, "noise.mp4",
                                "-f lavfi -i \"nullsrc=s=192x128:r=10:d=3,geq=random(1)*255:128:128\" "
                                "-c:v libx264 -preset ultrafast -qp 0");
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    double now = 1000.0;
    TakenFrame f;
    ASSERT_TRUE(takeFrame(0, now, &f));
    // The disk "fails": the decoder's file descriptor now reads a folder.
    int fd = -1;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == fs::path(clip))
            fd = std::stoi(e.path().filename().string());
    }
    ASSERT_GE(fd, 0);
    int folder = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(dup2(folder, fd), fd);
    close(folder);

    ToastClear();
    EXPECT_TRUE(untilDecoded(0, [&] {
        now += 100.0;
        videoTakeFrameAt(0, now, nullptr, nullptr);
        return slot(0).readFailed.load();
    })) << "the thread never gave up";
    videoTakeFrameAt(0, now, nullptr, nullptr);
    videoTakeFrameAt(0, now + 100.0, nullptr, nullptr);
    ASSERT_EQ(g_toastCount, 1) << "one toast";
    EXPECT_EQ(g_toasts[0].type, NOTIFY_ERROR);
    EXPECT_NE(std::string(g_toasts[0].text).find("noise.mp4"), std::string::npos) << g_toasts[0].text;
    EXPECT_FALSE(videoIsPlaying(0));
    EXPECT_TRUE(slot(0).threadActive.load()) << "the thread waits for a seek or the close";
    videoClose(0);
    EXPECT_FALSE(slot(0).threadActive.load());
}

TEST_F(VideoDecoderTest, SlotsMoveAndCopyWithTheirClips)
{
    std::string ramp = rampClip(dir, "ramp.mp4");
    std::string other = makeClip(dir, "other.avi", "-f lavfi -i testsrc2=s=96x64:r=10:d=1 -c:v mpeg4");
    ASSERT_TRUE(videoOpenNow(0, ramp.c_str()));
    ASSERT_TRUE(videoOpenNow(1, other.c_str()));
    double now = 1000.0;
    ASSERT_EQ(play(0, 3, &now).size(), 3u);
    videoSetSpeed(0, 0.5f);
    videoSetLoopMode(0, 2);
    videoSetInPoint(0, 0.2f);
    videoSetVolume(0, 0.3f);

    videoSwapSlots(0, 1);
    EXPECT_STREQ(videoGetPath(1), ramp.c_str());
    EXPECT_STREQ(videoGetPath(0), other.c_str());
    EXPECT_EQ(videoGetWidth(0), 96);
    EXPECT_EQ(slot(1).speed.load(), 0.5f);
    EXPECT_TRUE(slot(0).threadActive && slot(1).threadActive);
    // The moved clip goes on where it was, on its new slot's thread.
    TakenFrame f;
    ASSERT_TRUE(takeFrame(1, now + 200.0, &f)); // speed 0.5: one frame on
    EXPECT_EQ(f.frame, 3);

    videoCopySlot(2, 1);
    EXPECT_STREQ(videoGetPath(2), ramp.c_str());
    EXPECT_EQ(slot(2).speed.load(), 0.5f);
    EXPECT_EQ(slot(2).loopMode.load(), 2);
    EXPECT_EQ(slot(2).inPoint.load(), 0.2f);
    EXPECT_EQ(videoGetVolume(2), 0.3f);
    ASSERT_TRUE(takeFrame(2, now, &f));
    EXPECT_EQ(f.frame, 3) << "the copy starts where the original is";

    videoCopySlot(2, 5); // a closed source closes the target
    EXPECT_FALSE(videoIsOpen(2));
}

namespace {

// Opens that failed, as the frame is told of them.
std::vector<std::pair<int, std::string>> s_notOpened;
void notOpened(int slot, const char* path) { s_notOpened.emplace_back(slot, path); }

} // namespace

TEST_F(VideoDecoderTest, FilesAreOpenedOffTheMainThreadAndFailuresToldByTheFrame)
{
    const std::string ramp = rampClip(dir, "ramp.mp4");
    writeRawFile(dir, "fake.mp4", "just some text\n", 15);
    const std::string fake = (dir.path() / "fake.mp4").string();
    s_notOpened.clear();

    // The slot is open at once; what the transport is given meanwhile
    // holds once the file is in (a seek included).
    ASSERT_TRUE(videoOpen(0, ramp.c_str(), notOpened));
    ASSERT_TRUE(videoOpen(1, fake.c_str(), notOpened));
    EXPECT_TRUE(videoIsOpen(0) && videoIsOpen(1));
    videoSetSpeed(0, 2.0f);
    videoSetLoopMode(0, 2);
    videoSeek(0, 0.5);

    // A file that does not open is told by the frame that takes it in, and
    // its slot closes.
    {
        VideoDecoder& d = slot(1);
        std::unique_lock<std::mutex> lock(d.mutex);
        d.progressCond.wait(lock, [&] { return !d.threadActive; });
    }
    EXPECT_TRUE(s_notOpened.empty()) << "not before the frame takes it in";
    EXPECT_TRUE(videoIsOpen(1));
    videoCollectOpens();
    ASSERT_EQ(s_notOpened.size(), 1u);
    EXPECT_EQ(s_notOpened[0], std::make_pair(1, fake));
    EXPECT_FALSE(videoIsOpen(1));
    EXPECT_FALSE(slot(1).thread.joinable());

    EXPECT_TRUE(videoOpenWait(0));
    EXPECT_FALSE(videoIsOpening(0));
    EXPECT_EQ(videoGetWidth(0), 64);
    EXPECT_EQ(slot(0).speed.load(), 2.0f);
    EXPECT_EQ(slot(0).loopMode.load(), 2);
    TakenFrame f;
    ASSERT_TRUE(takeFrame(0, 1000.0, &f));
    EXPECT_EQ(f.frame, 5) << "the seek asked for while opening";

    // A close or a layer move while the file opens: the open is given up,
    // or goes on in the slot it moved to; nothing is held for a closed one.
    for (int round = 0; round < 5; round++) {
        ASSERT_TRUE(videoOpen(2, ramp.c_str(), notOpened));
        videoClose(2);
        EXPECT_FALSE(slot(2).threadActive.load());
        EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(2)), 0);
        ASSERT_TRUE(videoOpen(3, ramp.c_str(), notOpened));
        videoSwapSlots(3, 4);
        EXPECT_FALSE(videoIsOpen(3));
        EXPECT_TRUE(videoOpenWait(4));
        EXPECT_EQ(videoGetWidth(4), 64);
        EXPECT_GT(mediaBudgetHeld(mediaClipOwner(4)), 0);
        EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(3)), 0);
        videoClose(4);
    }
    EXPECT_EQ(s_notOpened.size(), 1u);
}

TEST_F(VideoDecoderTest, ClipsAreKeptSmallerOrRefusedWithinTheMediaBudget)
{
    const std::string clip = makeClip(dir, "grey.mp4",
                                      "-f lavfi -i color=c=gray:s=320x240:r=10:d=0.5 -c:v libx264 -preset ultrafast "
                                      "-pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    // A 320 x 240 clip of 4:2:0 pictures: the budget holds it once at its
    // size and once at half.
    const long long picture = 320 * 240 * 3 / 2;
    g_mediaMemoryBudget = videoClipBytes(320, 240, picture) + videoClipBytes(160, 120, picture) + 100;
    LogCapture log;
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    EXPECT_EQ(videoGetWidth(0), 320);
    ASSERT_TRUE(videoOpenNow(1, clip.c_str()));
    EXPECT_EQ(videoGetWidth(1), 160);
    EXPECT_EQ(videoGetHeight(1), 120);
    EXPECT_TRUE(log.has("[Video:1] Decoded at 160x120, not 320x240")) << log.text();
    TakenFrame f;
    ASSERT_TRUE(takeFrame(1, 1000.0, &f)) << "it plays at that size";
    EXPECT_EQ(slot(1).frames[0].width, 160);

    // No room even at a sixteenth, short of it by a byte: refused, and told
    // by its own toast; the line gives the cost and what the budget left
    // apart (rounded up and down).
    int w16 = 0, h16 = 0;
    videoReducedSize(320, 240, VIDEO_MAX_HALVINGS, &w16, &h16);
    const long long smallest = videoClipBytes(w16, h16, picture);
    g_mediaMemoryBudget = mediaBudgetHeldAll() + smallest - 1;
    s_notOpened.clear();
    ToastClear();
    ASSERT_TRUE(videoOpen(2, clip.c_str(), notOpened));
    EXPECT_FALSE(videoOpenWait(2));
    EXPECT_TRUE(s_notOpened.empty());
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_NE(strstr(g_toasts[0].text, "Video 3: grey.mp4 refused - it takes more than the"), nullptr)
        << g_toasts[0].text;
    char budget[32], said[200];
    mediaBudgetText(budget, sizeof budget);
    snprintf(said, sizeof said,
             "[Video:2] Refused: the clip takes %lld KB even at %dx%d, more than the %s media budget leaves (%lld KB)",
             (smallest + 1023) / 1024, w16, h16, budget, (smallest - 1) / 1024);
    EXPECT_TRUE(log.has(said)) << said << "\n" << log.text();
    EXPECT_LE(mediaBudgetHeldAll(), g_mediaMemoryBudget);

    // A closed clip gives its share back.
    videoClose(0);
    ASSERT_TRUE(videoOpenNow(2, clip.c_str()));
    EXPECT_EQ(videoGetWidth(2), 320);
}

namespace {

// The size of the frame a take handed over.
void recordSize(const VideoFrame& f, void* user)
{
    int* size = static_cast<int*>(user);
    size[0] = f.width;
    size[1] = f.height;
}

} // namespace

// A clip is charged the pictures its stream says its decoder keeps: an
// H.264 stream of sixteen references and a pyramid of B pictures more than
// one of a single reference, in an MP4 file and in a transport stream.
TEST_F(VideoDecoderTest, AClipIsChargedThePicturesItsDecoderKeeps)
{
    const std::string x264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params ";
    const struct {
        const char* file;
        const char* params;
        int pictures;
    } CASES[] = {
        {"one.mp4", "ref=1:bframes=0", VIDEO_CODEC_PICTURES},
        {"many.mp4", "ref=16:bframes=3:b-pyramid=normal", 22},
        {"many.ts", "ref=16:bframes=3:b-pyramid=normal", 22},
    };
    const long long picture = 64 * 48 * 3 / 2;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.file);
        const std::string clip = makeClip(dir, c.file, "-f lavfi -i testsrc2=s=64x48:r=10:d=1" + x264 + c.params);
        ASSERT_FALSE(clip.empty());
        ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
        EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(0)), videoClipBytes(64, 48, picture, c.pictures));
        videoClose(0);
    }
}

TEST_F(VideoDecoderTest, AStreamThatGrowsMidWayIsChargedAgainAndKeptSmallerOrClosed)
{
    // One MPEG-TS file of two segments: 64 x 36 for a second, then 320 x 180.
    const char* codec = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    const std::string small = makeClip(dir, "a.ts", std::string("-f lavfi -i color=c=gray:s=64x36:r=10:d=1") + codec);
    const std::string large = makeClip(dir, "b.ts", std::string("-f lavfi -i color=c=gray:s=320x180:r=10:d=1") + codec);
    ASSERT_FALSE(small.empty() || large.empty());
    const std::string grown = (dir.path() / "grow.ts").string();
    {
        std::ofstream out(grown, std::ios::binary);
        for (const std::string& part : {small, large}) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }
    const long long smallPicture = 64 * 36 * 3 / 2, largePicture = 320 * 180 * 3 / 2;
    const struct {
        const char* what;
        long long budget;
        int width, height; // of the grown stream's frames; 0: the clip is closed
    } cases[] = {
        {"room at half its size", videoClipBytes(160, 90, largePicture) + 100, 160, 90},
        {"no room even at a sixteenth", 2 * videoClipBytes(64, 36, smallPicture), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_mediaMemoryBudget = c.budget;
        LogCapture log;
        ToastClear();
        ASSERT_TRUE(videoOpenNow(0, grown.c_str()));
        EXPECT_EQ(videoGetWidth(0), 64);
        EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(0)), videoClipBytes(64, 36, smallPicture));
        // Frames one frame time apart until the grown stream's come, or
        // none comes any more.
        int size[2] = {0, 0};
        for (int n = 0; n < 30 && (size[0] != c.width || !c.width); n++)
            if (!untilDecoded(0, [&] { return videoTakeFrameAt(0, 1000.0 + 100.0 * n, recordSize, size); }))
                break;
        videoCollectOpens();
        EXPECT_TRUE(log.has("[Video:0] The stream's pictures are 320x180 now, not 64x36")) << log.text();
        EXPECT_LE(mediaBudgetHeldAll(), g_mediaMemoryBudget);
        if (c.width) {
            EXPECT_EQ(size[0], c.width);
            EXPECT_EQ(size[1], c.height);
            EXPECT_TRUE(log.has("[Video:0] Decoded at 160x90, not 320x180")) << log.text();
            EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(0)), videoClipBytes(160, 90, largePicture));
            EXPECT_TRUE(videoIsOpen(0));
            EXPECT_EQ(g_toastCount, 0);
        } else {
            EXPECT_EQ(size[0], 64) << "only the first size's frames came";
            EXPECT_TRUE(log.has("[Video:0] Refused: the clip takes")) << log.text();
            EXPECT_FALSE(videoIsOpen(0));
            EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(0)), 0);
            ASSERT_EQ(g_toastCount, 1);
            EXPECT_NE(strstr(g_toasts[0].text, "Video 1: grow.ts closed - it takes more than the"), nullptr)
                << g_toasts[0].text;
        }
        videoClose(0);
    }
}

// The sound of a clip through SDL's disk audio driver: the callback really
// runs on SDL's thread and what it wrote is read back from the file.
TEST(VideoSound, PlaysTheClipSoundThroughTheDevice)
{
    TempDir dir;
    // 2 frames a second: the frame ring holds the whole clip's sound ahead.
    std::string clip = rampClip(dir, "tone.mp4", 3.0, 2, 2, true);
    ASSERT_FALSE(clip.empty());
    std::string raw = (dir.path() / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    videoSystemInit();
    ASSERT_TRUE(g_videoAudioReady);
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    videoSetVolume(0, 0.5f);

    // Wait (bounded) until half a second of sound has been written.
    auto loud = [&] {
        std::ifstream in(raw, std::ios::binary);
        std::vector<float> s;
        float v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            s.push_back(v);
        return s;
    };
    auto count = [](const std::vector<float>& s) {
        size_t n = 0;
        for (float v : s)
            n += std::fabs(v) > 0.01f;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return count(loud()) > 44100; }));
    videoSystemShutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    unsetenv("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::vector<float> s = loud();
    size_t first = 0;
    while (first < s.size() && std::fabs(s[first]) < 0.01f)
        first++;
    first &= ~(size_t)1;
    const size_t frames = 22050; // 0.5 s
    ASSERT_GE(s.size(), first + 2 * frames);
    int crossings = 0;
    float peak = 0.0f, lrDiff = 0.0f;
    for (size_t k = 1; k < frames; k++) {
        float a = s[first + 2 * (k - 1)], b = s[first + 2 * k];
        crossings += (a < 0.0f) != (b < 0.0f);
        peak = std::max(peak, std::fabs(b));
        lrDiff = std::max(lrDiff, std::fabs(b - s[first + 2 * k + 1]));
    }
    EXPECT_NEAR(crossings / 2.0 / 0.5, 440.0, 15.0) << "the clip's 440 Hz tone";
    EXPECT_NEAR(peak, 0.5f * 0.5f, 0.05f) << "half-scale tone at volume 0.5";
    EXPECT_LT(lrDiff, 0.02f) << "mono sound on both channels";
}
