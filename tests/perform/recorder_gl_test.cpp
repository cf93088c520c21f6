// The recorder on the running render graph: a real ffmpeg encode checked
// with the real ffprobe, PNG sequences counted file by file, and ffmpeg
// missing from the search path or failing, and an encoder or a disk that
// stalls. Frames follow a program clock the test moves one frame interval at
// a time; nothing here is timed.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL_image.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/toast.h"
#include "perform/hotkeys.h"
#include "perform/perform_fixture.h"
#include "perform/recorder.h"
#include "platform/limited_child.h"
#include "render/render_fixture.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"
#include "support/log_capture.h"
#include "support/media_probe.h"
#include "support/runaway_guard.h"

namespace fs = std::filesystem;
using render_test::RenderEnv;

namespace {

uint32_t g_ms = 0;
bool g_ticking = false; // each read of the clock moves it on a millisecond (a wait on it ends)
uint32_t testClock() { return g_ticking ? g_ms++ : g_ms; }

std::vector<std::string> g_posted;
void toastPosted(const char* text, NotifyType) { g_posted.push_back(text); }

int timesSaid(const char* part)
{
    int n = 0;
    for (const std::string& s : g_posted)
        n += s.find(part) != std::string::npos;
    return n;
}
bool saidSomething(const char* part) { return timesSaid(part) > 0; }

std::vector<std::string> pngFiles(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".png")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first program of that name on PATH.
std::string onPath(const std::string& path, const char* name)
{
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find(':', from);
        if (to == std::string::npos)
            to = path.size();
        const std::string file = path.substr(from, to - from) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return file;
        from = to + 1;
    }
    return std::string();
}

int linesWith(const std::string& text, const char* part)
{
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(at, end - at).find(part) != std::string::npos)
            n++;
        at = end + 1;
    }
    return n;
}

void pngSize(const std::string& path, int* w, int* h)
{
    *w = *h = 0;
    if (SDL_Surface* s = IMG_Load(path.c_str())) {
        *w = s->w;
        *h = s->h;
        SDL_FreeSurface(s);
    }
}

// Frame k's colour: each channel one of four levels, so 64 frames are told
// apart after the encoder and the YUV round trip.
const float LEVELS[4] = {0.125f, 0.375f, 0.625f, 0.875f};
void indexColour(int k, float* rgb)
{
    rgb[0] = LEVELS[k % 4];
    rgb[1] = LEVELS[(k / 4) % 4];
    rgb[2] = LEVELS[(k / 16) % 4];
}
// The index a decoded 8-bit colour stands for (-1: white or a colour between levels).
int colourIndex(const unsigned char* rgb)
{
    int k = 0, scale = 1;
    for (int c = 0; c < 3; c++, scale *= 4) {
        int level = -1;
        for (int l = 0; l < 4; l++)
            if (std::abs((int)rgb[c] - (int)std::lround(LEVELS[l] * 255.0f)) <= 12)
                level = l;
        if (level < 0)
            return -1;
        k += level * scale;
    }
    return k;
}

// Every frame of a video as 8-bit RGB rows top-down, decoded by ffmpeg.
std::vector<std::vector<unsigned char>> decodeFrames(const std::string& file, int w, int h)
{
    std::vector<std::vector<unsigned char>> frames;
    const std::string cmd = "ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return frames;
    std::vector<unsigned char> f((size_t)w * h * 3);
    while (fread(f.data(), 1, f.size(), p) == f.size())
        frames.push_back(f);
    pclose(p);
    return frames;
}

// A PNG frame as 8-bit RGB rows top-down (empty when it cannot be read).
std::vector<unsigned char> pngRgb(const std::string& path, int w, int h)
{
    std::vector<unsigned char> out;
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s)
        return out;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (c && c->w == w && c->h == h) {
        out.resize((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            memcpy(&out[(size_t)y * w * 3], static_cast<unsigned char*>(c->pixels) + (size_t)y * c->pitch,
                   (size_t)w * 3);
    }
    SDL_FreeSurface(c);
    return out;
}

// Runs `release` should the test not be over within the runaway guard, so a
// wait that would never end fails the test instead of hanging it.
class Release {
public:
    explicit Release(std::function<void()> release)
        : thread_([this, release] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, std::chrono::seconds(runawayGuardSeconds(RUNAWAY_GUARD_SECONDS)),
                               [this] { return over_; }))
                  return;
              fired_ = true;
              release();
          })
    {
    }
    ~Release() { end(); }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool over_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Writes a line into each pipe without waiting for a reader; the pipes stay
// open (fds) so the line waits there for one.
void sayInto(const std::vector<std::string>& pipes, std::vector<int>* fds)
{
    for (const std::string& p : pipes) {
        const int fd = open(p.c_str(), O_RDWR);
        if (fd >= 0 && write(fd, "go\n", 3) == 3)
            fds->push_back(fd);
    }
}

// Opens each pipe for reading and reads it to its end: a writer stuck
// opening one goes on (one nobody opened reads as ended at once).
void drainPipes(const std::vector<std::string>& pipes)
{
    RunawayGuard guard;
    for (const std::string& p : pipes) {
        const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || guard.expired())
                break;
            if (n < 0) {
                pollfd pf{fd, POLLIN, 0};
                poll(&pf, 1, guard.remainingMs());
            }
        }
        close(fd);
    }
}

// Reads each pipe to its end on a thread of its own, once a writer opens it
// (the threads wait for the writers, however late they come); end() lets
// any reader still waiting go, should a writer never come.
class PipeReaders {
public:
    explicit PipeReaders(const std::vector<std::string>& pipes) : pipes_(pipes)
    {
        for (const std::string& p : pipes_)
            threads_.emplace_back([p] {
                const int fd = open(p.c_str(), O_RDONLY);
                if (fd < 0)
                    return;
                char buf[65536];
                ssize_t n;
                while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
                }
                close(fd);
            });
    }
    ~PipeReaders() { end(); }
    void end()
    {
        for (const std::string& p : pipes_) {
            // (a writer of our own: a reader still waiting opens, and then
            // reads to the end once it is closed again)
            const int fd = open(p.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    std::vector<std::string> pipes_;
    std::vector<std::thread> threads_;
};

class Recorder : public ::testing::Test {
protected:
    static constexpr int W = 160, H = 96;

    // One context and one set of programs for the whole suite.
    static void SetUpTestSuite()
    {
        env_ = new RenderEnv(W, H);
        if (!env_->ok())
            return;
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
    }
    static void TearDownTestSuite()
    {
        delete env_;
        env_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(env_ && env_->ok());
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        take_ = std::make_unique<TempDir>();
        layerCount = 1;
        layers[0].type = 10;
        layers[0].freq = 6.0f;
        syncLayerToUBO(0);
        resolutionMultiplier = 1;
        recInit();
        g_rec.resolutionPreset = 0; // the viewport
        g_rec.fps = 30;
        savedDir_ = g_recordingsDir;
        g_recordingsDir = (take_->path() / "recordings").string();
        recSetLocalTime(performtest::fixedLocalTime);
        g_ms = 10000;
        sceneSetClock(testClock);
        g_posted.clear();
        ToastSetPostedHook(toastPosted);
        g_ticking = false;
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override
    {
        if (g_rec.active)
            recStop();
        setenv("PATH", savedPath_.c_str(), 1);
        ToastSetPostedHook(nullptr);
        sceneSetClock(nullptr);
        recSetLocalTime(nullptr);
        g_recordingsDir = savedDir_;
        recInit();
        take_.reset();
    }

    // A take begun from a drawn viewport, its frames going to ffmpeg (the
    // system's or the test's own). Fatal when not: call it through
    // ASSERT_NO_FATAL_FAILURE.
    void startVideoTake()
    {
        renderToViewport(W, H);
        recStart();
        ASSERT_TRUE(g_rec.active);
        ASSERT_EQ(g_rec.output, 1) << "ffmpeg must be on PATH for this test";
    }

    // Frame k of the take: the program clock at k frame intervals after the
    // start (rounded up to whole milliseconds), a moving picture, a capture.
    void frame(int k, int w = W, int h = H)
    {
        g_ms = g_rec.startMs + (uint32_t)std::ceil(k * 1000.0 / g_rec.fps);
        pausedTime = 1.0f + (float)k / (float)g_rec.fps;
        renderToViewport(w, h);
        recCaptureFrame();
    }

    // The output of a w x h render at schedule slot `slot` made into frame
    // k's picture: its colour below, white in the top quarter; then a capture.
    void colourFrame(int k, int slot, int w, int h)
    {
        g_ms = g_rec.startMs + (uint32_t)std::ceil(slot * 1000.0 / g_rec.fps);
        renderToViewport(w, h);
        float rgb[3];
        indexColour(k, rgb);
        glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
        glViewport(0, 0, w, h);
        glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h - h / 4, w, h / 4);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        recCaptureFrame();
    }

    // Frames 0 to n-1 while the writers stall, on a clock each read moves
    // on (so a capture's wait for a buffer ends): every frame goes on and is
    // counted, and the performer is told once that the recording falls
    // behind (cause: whom the log names).
    void framesThroughAStall(int n, const LogCapture& log, const char* cause)
    {
        g_ticking = true;
        for (int k = 0; k < n; k++)
            frame(k);
        g_ticking = false;
        EXPECT_TRUE(g_rec.active);
        EXPECT_EQ(g_rec.frameCount, n);
        EXPECT_EQ(timesSaid("Recording falls behind"), 1);
        EXPECT_EQ(log.count((std::string("The recording falls behind (") + cause).c_str()), 1) << log.text();
    }

    // The frames of a quit on the program clock, 50 ms apart, while it waits
    // for the take; returns how long it waited until it left the take (-1:
    // it never did).
    int quitFrames()
    {
        const uint32_t quitMs = g_ms;
        int leftAfter = -1;
        for (int k = 0; k < 1000 && recQuitWaiting(); k++) {
            if (g_rec.leftUnfinished && leftAfter < 0)
                leftAfter = (int)(g_ms - quitMs);
            g_ms += 50;
        }
        EXPECT_FALSE(recQuitWaiting()) << "the quit went on waiting";
        return leftAfter;
    }

    // The frame loop's frames on the program clock, 50 ms apart, while the
    // stopped take is being finished, up to two of REC_LEAVE_GRACE_MS after
    // it was left (ffmpeg is killed by then); returns how long after the
    // stop it left the take (-1: it never did).
    int loopFrames()
    {
        const uint32_t stopMs = g_ms;
        int leftAfter = -1;
        for (int k = 0; k < 1000 && g_rec.finishing; k++, g_ms += 50) {
            recPoll();
            if (g_rec.leftUnfinished && leftAfter < 0)
                leftAfter = (int)(g_ms - stopMs);
            if (leftAfter >= 0 && (int)(g_ms - stopMs) >= leftAfter + 2 * REC_LEAVE_GRACE_MS)
                break;
        }
        return leftAfter;
    }

    // A folder of PATH that holds only what the test puts there.
    std::string privateBin()
    {
        fs::path bin = take_->path() / "bin";
        fs::create_directories(bin);
        return bin.string();
    }

    // An ffmpeg of the test's own first on PATH.
    void fakeFfmpeg(const std::string& script)
    {
        const std::string bin = privateBin();
        {
            std::ofstream fake(bin + "/ffmpeg");
            fake << script;
        }
        chmod((bin + "/ffmpeg").c_str(), 0755);
        setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);
    }

    // Starts a take of PNG frames (no encoder): false when none started.
    bool startPngTake()
    {
        g_rec.ffmpegAvailable = false;
        renderToViewport(W, H);
        recStart();
        return g_rec.active && g_rec.output == 0;
    }

    // A PNG take's frames first..first+count-1 written into pipes nobody
    // reads yet (their files lead there): the writers wait as on a stalled
    // disk. The pipes, for drainPipes.
    std::vector<std::string> pngFramesIntoPipes(const std::string& dir, int first, int count)
    {
        std::vector<std::string> pipes;
        for (int k = first; k < first + count; k++) {
            pipes.push_back((take_->path() / ("frame" + std::to_string(k))).string());
            EXPECT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
            char name[40];
            snprintf(name, sizeof(name), "/frame_%06d.png.tmp", k);
            EXPECT_EQ(symlink(pipes.back().c_str(), (dir + name).c_str()), 0);
        }
        return pipes;
    }

    static inline RenderEnv* env_ = nullptr;
    std::unique_ptr<TempDir> take_; // this test's recordings and programs
    std::string savedDir_, savedPath_;
};

} // namespace

TEST_F(Recorder, TwoSecondsOfVideoAsFfprobeSeesThem)
{
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    EXPECT_EQ(g_rec.targetWidth, W);
    EXPECT_EQ(g_rec.targetHeight, H);
    for (int k = 0; k < 60; k++)
        frame(k, k < 40 ? W : W - 40); // a narrower viewport is scaled to the told size
    EXPECT_EQ(g_rec.frameCount, 60);
    const std::string dir = g_rec.dir;
    recStop();
    recFinish();
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_TRUE(saidSomething("Video saved (60 frames)"));

    auto info = probeVideo(dir + "/output.mp4");
    EXPECT_EQ(info["codec_name"], "h264");
    EXPECT_EQ(info["width"], "160");
    EXPECT_EQ(info["height"], "96");
    EXPECT_EQ(info["nb_read_frames"], "60");
    EXPECT_EQ(info["r_frame_rate"], "30/1");
    EXPECT_NEAR(atof(info["duration"].c_str()), 2.0, 0.05);
    EXPECT_TRUE(pngFiles(dir).empty());
}

TEST_F(Recorder, EveryRecordedFrameIsTheFrameRenderedForItsSlotInOrder)
{
    // Frames whose colour tells their index, captured every `step` slots,
    // decoded back from the file: frame j of the take must show the last
    // capture at or before slot j, the right way up, to the take's end.
    struct Case {
        const char* name;
        bool video;
        int preW;        // a render before the take (0: none)
        int w;           // the output at the start: the recording's width
        int renderW[2];  // the render's width for the first four captures, then for the rest
        int pictureW[2]; // the width of what the render's targets hold then
        int step;        // slots between captures
        bool between;    // a frame of the scene drawn after each capture, not captured (a faster loop)
        bool onLoop;     // frames read on the frame loop, not by the reader thread
    };
    const Case cases[] = {
        {"every slot", true, 0, W, {W, W}, {W, W}, 1, false, false},
        {"a loop at a third of the rate", true, 0, W, {W, W}, {W, W}, 3, false, false},
        {"a width the vector path does not fill", true, 0, W + 10, {W + 10, W + 10}, {W + 10, W + 10}, 1, false, false},
        {"a narrower output, scaled with bars", true, 0, W, {W, W - 40}, {W, W - 40}, 2, false, false},
        {"an output two pixels wider than its targets", true, W, W + 2, {W + 2, W + 2}, {W, W}, 1, false, false},
        {"PNG frames", false, 0, W, {W, W - 40}, {W, W - 40}, 2, false, false},
        {"frames drawn between the captures", true, 0, W, {W, W - 40}, {W, W - 40}, 2, true, false},
        {"read on the frame loop", true, 0, W, {W, W - 40}, {W, W - 40}, 1, false, true},
    };
    constexpr int SLOTS = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.video)
            g_rec.ffmpegAvailable = false;
        recSetBackgroundRead(!c.onLoop);
        if (c.preW)
            renderToViewport(c.preW, H);
        renderToViewport(c.w, H);
        recStart();
        recSetBackgroundRead(true);
        ASSERT_TRUE(g_rec.active);
        ASSERT_EQ(g_rec.output, c.video ? 1 : 0);
        ASSERT_EQ(g_rec.targetWidth, c.w);
        ASSERT_EQ(g_rec.backgroundRead, !c.onLoop);
        std::vector<int> shown; // the index each slot must show
        int k = 0;
        for (int slot = 0; slot < SLOTS; slot += c.step, k++) {
            colourFrame(k, slot, c.renderW[k < 4 ? 0 : 1], H);
            if (c.between)
                renderToViewport(c.renderW[k < 4 ? 0 : 1], H); // (the scene: no frame's colour)
            for (int j = slot; j < std::min(slot + c.step, SLOTS); j++)
                shown.push_back(k);
        }
        g_ms = g_rec.startMs + SLOTS * 1000u / (uint32_t)g_rec.fps;
        const std::string dir = g_rec.dir;
        recStop();
        recFinish();
        EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
        EXPECT_EQ(g_rec.frameCount, SLOTS);

        std::vector<std::vector<unsigned char>> frames;
        if (c.video) {
            frames = decodeFrames(dir + "/output.mp4", c.w, H);
        } else {
            for (int j = 0; j < SLOTS; j++) {
                char name[32];
                snprintf(name, sizeof(name), "/frame_%06d.png", j);
                frames.push_back(pngRgb(dir + name, c.w, H));
            }
        }
        ASSERT_EQ((int)frames.size(), SLOTS);
        for (int j = 0; j < SLOTS; j++) {
            const std::vector<unsigned char>& f = frames[(size_t)j];
            ASSERT_EQ(f.size(), (size_t)c.w * H * 3) << "frame " << j;
            auto at = [&](int x, int y) { return &f[((size_t)y * c.w + x) * 3]; };
            // A narrower picture keeps its shape: black bars beside it.
            const int bar = (c.w - c.pictureW[shown[(size_t)j] < 4 ? 0 : 1]) / 2;
            for (int x : {bar + 1, c.w / 2, c.w - bar - 2}) {
                EXPECT_EQ(colourIndex(at(x, H * 3 / 4)), shown[(size_t)j]) << "frame " << j << " column " << x;
                EXPECT_GT(at(x, H / 8)[0], 235) << "frame " << j << ": the top quarter is white";
            }
            // (Beside the white quarter: the chroma a one-pixel bar shares
            // with its neighbour is grey there.)
            for (int x : {0, c.w - 1}) {
                if (bar > 0) {
                    EXPECT_LT(at(x, H / 8)[0], 60) << "frame " << j << ": the bar at column " << x << " is black";
                }
            }
        }
        g_rec.ffmpegAvailable = true;
    }
}

TEST_F(Recorder, PngSequenceWritesEveryCapturedFrameBeforeTheStopReturns)
{
    g_recFfmpegProgram = "kesta-test-no-such-ffmpeg";
    renderToViewport(W + 1, H + 1); // an odd size records one pixel smaller
    recStart();
    g_recFfmpegProgram = "ffmpeg";
    ASSERT_TRUE(g_rec.active);
    ASSERT_EQ(g_rec.output, 0);
    EXPECT_FALSE(g_rec.ffmpegAvailable);
    EXPECT_TRUE(saidSomething("FFmpeg not found"));
    EXPECT_EQ(g_rec.targetWidth, W);
    EXPECT_EQ(g_rec.targetHeight, H);
    // A loop at half the recording rate, then a stall of six slots: the
    // slots the loop misses repeat the frame captured before them, so the
    // sequence keeps the recording's rate and each picture its time.
    for (int k = 0; k < 20; k += 2)
        frame(k, W + 1, H + 1);
    EXPECT_EQ(g_rec.frameCount, 19);
    for (int k = 25; k < 30; k++)
        frame(k, W + 1, H + 1);
    ASSERT_EQ(g_rec.frameCount, 30);
    const std::string dir = g_rec.dir;
    recStop();
    recFinish();
    EXPECT_EQ(g_rec.pendingPngWrites.load(), 0);
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_TRUE(saidSomething("PNG sequence saved (30 frames)"));
    std::vector<std::string> files = pngFiles(dir);
    ASSERT_EQ(files.size(), 30u);
    EXPECT_EQ(files.front(), "frame_000000.png");
    EXPECT_EQ(files.back(), "frame_000029.png");
    for (const char* name : {"frame_000000.png", "frame_000018.png", "frame_000029.png"}) {
        int w, h;
        pngSize(dir + "/" + name, &w, &h);
        EXPECT_EQ(w, W) << name;
        EXPECT_EQ(h, H) << name;
    }
    auto px = [&](int k) {
        char name[32];
        snprintf(name, sizeof(name), "/frame_%06d.png", k);
        return fileBytes(dir + name);
    };
    EXPECT_EQ(px(1), px(0));
    EXPECT_NE(px(2), px(0));
    for (int k = 19; k < 25; k++)
        EXPECT_EQ(px(k), px(18)) << k;
    EXPECT_NE(px(25), px(18));

    // A second take in the same second gets a folder of its own; ffmpeg
    // stays given up on for the run.
    recStart();
    ASSERT_TRUE(g_rec.active);
    EXPECT_EQ(g_rec.output, 0);
    EXPECT_NE(g_rec.dir, dir);
    EXPECT_EQ(fs::path(g_rec.dir).filename(), "KESTA_20260304_050607_2");
    frame(0);
    recStop();
    recFinish();
    EXPECT_EQ(pngFiles(dir).size(), 30u);
}

TEST_F(Recorder, ASlowLoopStillRecordsInRealTime)
{
    // The loop draws two frames a second; ten seconds at 30 fps are 300
    // frames that play ten seconds.
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    const uint32_t start = g_rec.startMs;
    for (int k = 0; k < 20; k++) {
        g_ms = start + 500u * (uint32_t)k;
        pausedTime = 1.0f + 0.5f * (float)k;
        renderToViewport(W, H);
        recCaptureFrame();
    }
    g_ms = start + 10000u;
    const std::string dir = g_rec.dir;
    LogCapture log;
    recStop();
    recFinish();
    const std::string out = log.text();
    EXPECT_EQ(g_rec.frameCount, 300);
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_NE(out.find("280 frames repeat"), std::string::npos) << out;

    auto info = probeVideo(dir + "/output.mp4");
    EXPECT_EQ(info["nb_read_frames"], "300");
    EXPECT_NEAR(atof(info["duration"].c_str()), 10.0, 1.0 / 30.0);
}

TEST_F(Recorder, FfmpegMissingFromThePathFallsBackToPng)
{
    setenv("PATH", privateBin().c_str(), 1);
    renderToViewport(W, H);
    recStart();
    ASSERT_TRUE(g_rec.active);
    EXPECT_EQ(g_rec.output, 0);
    EXPECT_FALSE(g_rec.ffmpegAvailable);
    EXPECT_TRUE(saidSomething("FFmpeg not found"));
    for (int k = 0; k < 4; k++)
        frame(k);
    const std::string dir = g_rec.dir;
    recStop();
    recFinish();
    EXPECT_FALSE(saidSomething("Video saved"));
    EXPECT_EQ(pngFiles(dir).size(), 4u);
}

TEST_F(Recorder, FfmpegThatFailsIsReportedAndTheFramesAreKept)
{
    fakeFfmpeg("#!/bin/sh\necho 'Unknown encoder' >&2\nexit 3\n");
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    for (int k = 0; k < 10; k++)
        frame(k);
    const std::string dir = g_rec.dir;
    const int frames = g_rec.frameCount;
    recStop(); // no SIGPIPE ended the program on the way here
    recFinish();
    EXPECT_EQ(frames, 10);
    EXPECT_FALSE(g_rec.lastResultOk);
    EXPECT_NE(g_rec.lastResult.find("exit status 3"), std::string::npos) << g_rec.lastResult;
    EXPECT_NE(g_rec.lastResult.find("ffmpeg.log"), std::string::npos) << g_rec.lastResult;
    EXPECT_NE(fileBytes(dir + "/ffmpeg.log").find("Unknown encoder"), std::string::npos);
    EXPECT_FALSE(saidSomething("Video saved"));
    EXPECT_TRUE(g_rec.ffmpegAvailable); // the program is there; the next take tries again
    // What ffmpeg did not take is in the PNG sequence.
    EXPECT_EQ((int)pngFiles(dir).size(), g_rec.pngFrameIndex);
}

TEST_F(Recorder, AFirstFrameThatComesLateFillsTheStartOfTheTake)
{
    // The loop's first frame after the start comes 200 ms late, as on a
    // loaded machine: the six slots before it are that frame, so the file
    // holds every frame the take counts.
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    for (int k = 6; k < 16; k++)
        frame(k);
    g_ms = g_rec.startMs + 16 * 1000 / 30 + 1;
    const std::string dir = g_rec.dir;
    recStop();
    recFinish();
    EXPECT_EQ(g_rec.frameCount, 16);
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_EQ(probeVideo(dir + "/output.mp4")["nb_read_frames"], "16");
    EXPECT_TRUE(saidSomething("Video saved (16 frames)")) << g_rec.lastResult;
}

TEST_F(Recorder, TheMessageGivesTheFramesTheFileHolds)
{
    // This ffmpeg writes only the first six frames it is sent and takes the
    // rest without a word, as frames lost on their way would be: the result
    // counts the file, not what went into the pipe.
    const std::string real = onPath(savedPath_, "ffmpeg");
    ASSERT_FALSE(real.empty()) << "ffmpeg must be on PATH for this test";
    const int frameBytes = W * H * 3 / 2;
    fakeFfmpeg("#!/bin/sh\n(head -c " + std::to_string(6 * frameBytes) + " | '" + real +
               "' \"$@\")\ncat > /dev/null\n");
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    for (int k = 0; k < 10; k++)
        frame(k);
    g_ms = g_rec.startMs + 10 * 1000 / 30;
    const std::string dir = g_rec.dir;
    LogCapture log;
    recStop();
    recFinish();
    const std::string out = log.text();
    // The stop's own line, then the finishing on a line of its own.
    EXPECT_NE(out.find("Recording stopped: 10 frames, 0.3s\n"), std::string::npos) << out;
    EXPECT_LT(out.find("Recording stopped: 10 frames"), out.find("[Recorder] Finishing the take in ")) << out;
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_EQ(probeVideo(dir + "/output.mp4")["nb_read_frames"], "6");
    EXPECT_TRUE(saidSomething("Video saved (6 frames)")) << g_rec.lastResult;
    EXPECT_NE(out.find("holds 6 of the 10 frames ffmpeg was given"), std::string::npos) << out;
}

TEST_F(Recorder, TheStopLeavesTheFinishToAThreadAndTellsTheResultOnceDone)
{
    // This ffmpeg takes every frame, then waits for the test before it ends,
    // as a loaded machine's encoder holds a stopped take for many seconds:
    // the stop must not wait for it, and no new take may start meanwhile.
    const std::string gate = (take_->path() / "gate").string();
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    fakeFfmpeg("#!/bin/sh\nfor last; do :; done\ncat > \"$last\"\nread line < '" + gate + "'\nexit 0\n");
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    for (int k = 0; k < 10; k++)
        frame(k);
    const std::string dir = g_rec.dir;

    // Should the stop wait for ffmpeg after all, a guard lets ffmpeg end,
    // so the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool stopReturned = false;
    std::atomic<bool> guardOpened{false};
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(120), [&] { return stopReturned; }))
            return;
        guardOpened = true;
        std::ofstream(gate) << "guard\n";
    });
    recStop();
    {
        std::lock_guard<std::mutex> lock(m);
        stopReturned = true;
    }
    cv.notify_all();
    EXPECT_FALSE(guardOpened) << "the stop waited for ffmpeg";
    EXPECT_FALSE(g_rec.active);
    if (!guardOpened) {
        EXPECT_TRUE(g_rec.finishing);
        recPoll(); // (ffmpeg still waits: nothing to tell yet)
        EXPECT_TRUE(g_rec.finishing);
        EXPECT_FALSE(saidSomething("Video saved"));
        recStart();
        EXPECT_FALSE(g_rec.active) << "a new take started while the last one was finishing";
        EXPECT_TRUE(saidSomething("Still finishing the last take"));
        std::ofstream(gate) << "go\n"; // ffmpeg may end now
    }
    guard.join();
    recFinish();
    EXPECT_FALSE(g_rec.finishing);
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_TRUE(saidSomething("Video saved (10 frames)"));
    EXPECT_EQ(fs::file_size(dir + "/output.mp4"), (size_t)W * H * 3 / 2 * 10);

    // Once it is told, the next take starts.
    setenv("PATH", savedPath_.c_str(), 1);
    recStart();
    EXPECT_TRUE(g_rec.active);
    frame(0);
    recStop();
    recFinish();
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
}

TEST_F(Recorder, AFullDiskStopsTheTakeWithOneLineAndAToast)
{
    // The disk is full for the video, for ffmpeg's messages and for the PNG
    // frames the take falls back to: the real ffmpeg writes into /dev/full,
    // and the frames' temporary files lead there too.
    const std::string real = onPath(savedPath_, "ffmpeg");
    ASSERT_FALSE(real.empty());
    fakeFfmpeg("#!/bin/bash\nexec '" + real + "' \"${@:1:$#-1}\" -f mp4 /dev/full 2>/dev/full\n");
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    const std::string dir = g_rec.dir;
    for (int k = 0; k < 400; k++) {
        char name[40];
        snprintf(name, sizeof(name), "/frame_%06d.png.tmp", k);
        ASSERT_EQ(symlink("/dev/full", (dir + name).c_str()), 0);
    }
    // Every capture waits while the pipe and the writers are full, so the
    // failures reach the loop within a bounded number of frames.
    LogCapture log;
    int k = 0;
    for (; k < 300 && g_rec.active; k++)
        frame(k);
    if (g_rec.active)
        recStop();
    recFinish();
    const std::string out = log.text();
    EXPECT_LT(k, 300) << "the take went on writing onto a full disk";
    EXPECT_TRUE(saidSomething("disk is full"));
    EXPECT_FALSE(g_rec.lastResultOk);
    EXPECT_NE(g_rec.lastResult.find("disk is full"), std::string::npos) << g_rec.lastResult;
    EXPECT_EQ(linesWith(out, "No space left on device"), 1) << out;
    EXPECT_EQ(linesWith(out, "could not be written"), 1) << out;
    EXPECT_EQ(out.find("ffmpeg.log"), std::string::npos) << out;
    EXPECT_EQ(g_rec.lastResult.find("ffmpeg.log"), std::string::npos) << g_rec.lastResult;
    EXPECT_EQ(g_rec.pendingPngWrites.load(), 0);
}

TEST_F(Recorder, APngTakeOnAFullDiskSaysSoWhicheverWriteMeetsIt)
{
    // A loop at a third of the rate: each frame is written once and copied
    // for the two slots after it. Whether the frame's own file or a copy
    // finds the disk full (its temporary file leads to /dev/full), the take
    // says the same.
    struct Case {
        const char* name;
        int fullFile; // the first file whose temporary file is on the full disk
    };
    const Case cases[] = {{"a frame's own file", 0}, {"a copy of a repeated frame", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPngTake());
        for (int k = c.fullFile; k < 3; k++) {
            char name[40];
            snprintf(name, sizeof(name), "/frame_%06d.png.tmp", k);
            ASSERT_EQ(symlink("/dev/full", (g_rec.dir + name).c_str()), 0);
        }
        LogCapture log;
        frame(0);
        frame(3);
        recStop();
        recFinish();
        EXPECT_NE(g_rec.lastResult.find("Recording stopped: the disk is full ("), std::string::npos)
            << g_rec.lastResult;
        EXPECT_TRUE(saidSomething("the disk is full"));
        EXPECT_EQ(log.count("No space left on device"), 1) << log.text();
        g_posted.clear();
    }
}

TEST_F(Recorder, GhostModeHoldsUntilEscapeAndRestoresTheMultiplier)
{
    g_rec.ffmpegAvailable = false; // PNG frames: cheap, and enough here
    g_rec.mode = 1;
    resolutionMultiplier = 2;
    renderToViewport(W / 2, H / 2);
    EXPECT_FALSE(prodHandleKey(SDLK_ESCAPE, false, false, false)); // not recording: not taken
    recStart();
    ASSERT_TRUE(g_rec.active);
    EXPECT_TRUE(g_rec.ghostActive);
    frame(0, W / 2, H / 2);
    resolutionMultiplier = 1; // changed meanwhile
    frame(1, W / 2, H / 2);   // half the size now: scaled to the told one
    EXPECT_TRUE(prodHandleKey(SDLK_ESCAPE, false, false, false));
    EXPECT_FALSE(g_rec.active);
    EXPECT_FALSE(g_rec.ghostActive) << "the window is given back at once";
    EXPECT_EQ(resolutionMultiplier, 2);
    recFinish();
    int w, h;
    pngSize(g_rec.dir + "/frame_000001.png", &w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    resolutionMultiplier = 1;
}

TEST_F(Recorder, AnEncoderThatStopsReadingHoldsNeitherTheFramesNorTheQuitNorTheNextTake)
{
    // This ffmpeg encodes the first six frames it is sent, then reads no
    // more and does not end, as a stopped one or one writing to a stalled
    // disk: the frames go on, the performer is told once that the recording
    // falls behind, the take's finish leaves ffmpeg on the program clock
    // (a quit's bound, or the frame loop's once ffmpeg takes nothing), and
    // the result counts what its file holds. Then a new take starts.
    const std::string real = onPath(savedPath_, "ffmpeg");
    ASSERT_FALSE(real.empty()) << "ffmpeg must be on PATH for this test";
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "a quit waits" : "the frame loop goes on");
        g_posted.clear();
        const std::string tag = quit ? "-quit" : "-loop";
        const std::string encoded = (take_->path() / ("encoded" + tag)).string();
        const std::string gate = (take_->path() / ("gate" + tag)).string();
        ASSERT_EQ(mkfifo(encoded.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        const int frameBytes = 1280 * 720 * 3 / 2; // (more than the pipe holds)
        fakeFfmpeg("#!/bin/sh\nhead -c " + std::to_string(6 * frameBytes) + " | '" + real +
                   "' \"$@\"\necho encoded > '" + encoded + "'\nread line < '" + gate + "'\n");
        g_rec.resolutionPreset = 1; // 720p
        ASSERT_NO_FATAL_FAILURE(startVideoTake());
        std::vector<int> fds;
        Release release([&] { sayInto({encoded, gate}, &fds); });

        LogCapture log;
        framesThroughAStall(60, log, "ffmpeg");
        g_ms = g_rec.startMs + 2000;
        const std::string dir = g_rec.dir;
        recStop();
        EXPECT_TRUE(log.has("Recording stopped: 60 frames, 2.0s")) << log.text();
        EXPECT_TRUE(log.has("[Recorder] The recording fell behind: ")) << log.text();

        // Once its six frames are encoded, the finish waits for the rest.
        std::string word;
        std::ifstream(encoded) >> word;
        EXPECT_EQ(word, "encoded");
        if (quit) {
            EXPECT_EQ(quitFrames(), REC_QUIT_WAIT_MS);
        } else {
            // (ffmpeg may still take what the pipe holds at first)
            EXPECT_GE(loopFrames(), REC_FINISH_STALL_MS);
        }
        if (g_rec.finishing) {
            EXPECT_TRUE(recWaitFinished(runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000));
        }
        recPoll();
        release.end();
        for (int fd : fds)
            close(fd);
        EXPECT_FALSE(release.fired()) << "ffmpeg was not left";
        EXPECT_FALSE(g_rec.finishing);
        EXPECT_TRUE(log.has("leaving it, so")) << log.text();
        EXPECT_TRUE(log.has("its process group is killed")) << log.text();
        EXPECT_EQ(probeVideo(dir + "/output.mp4")["nb_read_frames"], "6");
        EXPECT_FALSE(g_rec.lastResultOk);
        EXPECT_EQ(g_rec.lastResult, "Video may be short: 6 of 60 frames saved");
        EXPECT_TRUE(saidSomething("Video may be short: 6 of 60 frames saved"));
        EXPECT_TRUE(log.has("output.mp4 holds 6 of the take's 60 frames")) << log.text();

        setenv("PATH", savedPath_.c_str(), 1);
        g_rec.resolutionPreset = 0;
        recStart();
        EXPECT_TRUE(g_rec.active) << "no new take after the one left";
        frame(0);
        recStop();
        recFinish();
        EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    }
}

TEST_F(Recorder, AnEncoderStillWorkingAfterThePipeClosedIsNotLeft)
{
    // This ffmpeg takes every frame, and once the pipe has closed it works on
    // (its CPU time grows, nothing more goes into the pipe or the disk) until
    // the test lets it end, as a loaded machine's encoder ends its file: the
    // program clock passes the stall's bound several times over meanwhile,
    // each second of it with CPU time used, and the take is not left.
    const std::string drained = (take_->path() / "drained").string();
    const std::string release = (take_->path() / "release").string();
    fakeFfmpeg("#!/bin/sh\nfor last; do :; done\ncat > \"$last\"\necho $$ > '" + drained + "'\nwhile [ ! -e '" +
               release + "' ]; do :; done\nexit 0\n");
    ASSERT_NO_FATAL_FAILURE(startVideoTake());
    for (int k = 0; k < 10; k++)
        frame(k);
    const std::string dir = g_rec.dir;
    Release guard([&] { std::ofstream(release) << "guard\n"; });
    LogCapture log;
    recStop();

    // The pipe has closed once the stand-in has read it all and says who it is.
    int pid = 0;
    for (RunawayGuard wait; pid <= 0 && !wait.expired();) {
        const std::string said = fileBytes(drained);
        if (!said.empty() && said.back() == '\n')
            pid = atoi(said.c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(pid, 0) << "the pipe never closed";
    double cpu = processCpuSeconds(pid);
    for (int waited = 0; waited <= 3 * REC_FINISH_STALL_MS && !g_rec.leftUnfinished; waited += 1000) {
        for (RunawayGuard wait; processCpuSeconds(pid) <= cpu && !wait.expired();)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        g_ms += 1000;
        recPoll();
        cpu = processCpuSeconds(pid);
    }
    EXPECT_TRUE(g_rec.finishing);
    EXPECT_FALSE(g_rec.leftUnfinished) << "a working encoder was left";

    std::ofstream(release) << "go\n";
    ASSERT_TRUE(recWaitFinished(runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000));
    recPoll();
    guard.end();
    EXPECT_FALSE(guard.fired()) << "the encoder was never released";
    EXPECT_FALSE(g_rec.finishing);
    EXPECT_TRUE(g_rec.lastResultOk) << g_rec.lastResult;
    EXPECT_TRUE(saidSomething("Video saved (10 frames)")) << g_rec.lastResult;
    EXPECT_FALSE(saidSomething("may be short"));
    EXPECT_FALSE(log.has("leaving it")) << log.text();
    EXPECT_EQ(fs::file_size(dir + "/output.mp4"), (size_t)W * H * 3 / 2 * 10);
}

TEST_F(Recorder, APngTakeOnAStalledDiskGoesOnAndTheQuitEndsWithoutIt)
{
    // From the fifth frame on the files lead into pipes nobody reads, as
    // onto a disk that has stalled, until every writer hangs there: the
    // frames go on, and the quit ends without the writers; once they are
    // let go, the result counts the files the folder holds.
    ASSERT_TRUE(startPngTake());
    const std::string dir = g_rec.dir;
    const std::vector<std::string> pipes = pngFramesIntoPipes(dir, 4, 4); // (at most four writers)
    Release release([&] { drainPipes(pipes); });

    LogCapture log;
    framesThroughAStall(70, log, "the disk");
    recStop();
    EXPECT_EQ(quitFrames(), REC_QUIT_WAIT_MS);
    EXPECT_TRUE(g_rec.finishing);
    EXPECT_TRUE(log.has("The take's finish is left running")) << log.text();
    recFinish(); // (the program's shutdown after the quit: it does not wait either)
    EXPECT_TRUE(g_rec.finishing);

    drainPipes(pipes);
    ASSERT_TRUE(recWaitFinished(runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000));
    recPoll();
    release.end();
    EXPECT_FALSE(release.fired()) << "a capture or the quit waited for the writers";
    const int files = (int)pngFiles(dir).size();
    EXPECT_GE(files, 4);
    EXPECT_LT(files, 70);
    EXPECT_EQ(g_rec.lastResult, "PNG sequence may be short: " + std::to_string(files) + " of 70 frames saved");
}

TEST_F(Recorder, TheStopSaysHowManyPngWritesItWaitsForBeforeItSaysTheTakeStopped)
{
    // The three frames' files lead into pipes nobody reads until the stop
    // has spoken, so none of them is written yet when it does.
    ASSERT_TRUE(startPngTake());
    const std::string dir = g_rec.dir;
    const std::vector<std::string> pipes = pngFramesIntoPipes(dir, 0, 3);
    LogCapture log;
    for (int k = 0; k < 3; k++)
        frame(k);
    g_ms = g_rec.startMs + 100;
    recStop();
    const std::string out = log.text();
    PipeReaders readers(pipes);
    recFinish();
    readers.end();
    EXPECT_NE(out.find("Waiting for 3 PNG writes to complete...\nRecording stopped: 3 frames, 0.1s\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(log.count("Waiting for"), 1) << log.text();
    EXPECT_EQ(g_rec.lastResult, "PNG sequence saved (3 frames)");
}
