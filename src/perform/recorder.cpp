// Recorder: the post-processed output to an MP4 through an ffmpeg pipe, or
// to a numbered PNG sequence.
#include "perform/recorder.h"

#include <GL/glew.h>
#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <SDL_image.h>

#include "core/toast.h"
#include "perform/screenshot.h"
#include "platform/platform.h"
#include "render/render_graph.h"
#include "state/view_state.h"

extern char** environ;

RecorderState g_rec;
bool g_showRecordPanel = false;
std::string g_recFfmpegProgram = "ffmpeg";
std::string g_recordingsDir = "recordings";

namespace {

SDL_Window* s_window = nullptr; // the window ghost mode fills the screen with

void defaultLocalTime(struct tm* out)
{
    time_t now = time(nullptr);
    localtime_r(&now, out);
}
RecLocalTimeFn s_localTime = defaultLocalTime;

int s_framesScheduled = 0;           // slots of the capture schedule given a frame so far
int s_ffmpegStatus = -1;             // exit status of the last ffmpeg (-1: none or a signal)
int s_slotsRepeated = 0;             // slots the loop missed, filled with the frame before them
std::atomic<int> s_writeErr{0};      // errno of the first PNG frame that could not be written
GLuint s_scaleFbo = 0, s_scaleTex = 0; // a target of the recording size
int s_scaleW = 0, s_scaleH = 0;

void ignoreSigpipe()
{
    // A write into a pipe whose reader has gone must fail, not end the program.
    signal(SIGPIPE, SIG_IGN);
}

// ---- PNG writers ------------------------------------------------------------------------
// A few threads take frames from a bounded queue. The capture waits while
// the queue is full, so memory stays bounded and every frame is written.

struct PngJob {
    std::shared_ptr<std::vector<unsigned char>> pixels; // shared by repeated frames
    std::string path;
    int w = 0, h = 0;
};

std::mutex s_qMutex;
std::condition_variable s_qWork;  // a job or the stop request arrived
std::condition_variable s_qSpace; // a job left the queue
std::deque<PngJob> s_queue;
std::vector<std::thread> s_writers;
bool s_writersStop = false;
size_t s_queueCap = 8;

void writerLoop()
{
    for (;;) {
        PngJob job;
        {
            std::unique_lock<std::mutex> lock(s_qMutex);
            s_qWork.wait(lock, [] { return s_writersStop || !s_queue.empty(); });
            if (s_queue.empty())
                return; // stop requested and nothing left
            job = std::move(s_queue.front());
            s_queue.pop_front();
        }
        s_qSpace.notify_one();
        // After the first failure the take is ending: what is still queued
        // is counted, not tried (on a full disk each try fails the same way).
        int err = 0;
        if (s_writeErr.load() != 0 || !recWritePNG(job.path, job.pixels->data(), job.w, job.h, &err)) {
            g_rec.failedPngWrites.fetch_add(1);
            int none = 0;
            if (err != 0 && s_writeErr.compare_exchange_strong(none, err))
                printf("[Recorder] Cannot write %s: %s; the take stops\n", job.path.c_str(), strerror(err));
        }
        g_rec.pendingPngWrites.fetch_sub(1);
    }
}

void writersStart(size_t frameBytes)
{
    if (!s_writers.empty())
        return;
    // About 256 MB of frames in flight at most, between 2 and 16 of them.
    size_t cap = frameBytes ? (256u << 20) / frameBytes : 16;
    s_queueCap = cap < 2 ? 2 : (cap > 16 ? 16 : cap);
    unsigned hw = std::thread::hardware_concurrency();
    unsigned n = hw > 2 ? hw / 2 : 1;
    if (n > 4)
        n = 4;
    s_writersStop = false;
    for (unsigned k = 0; k < n; k++)
        s_writers.emplace_back(writerLoop);
}

void writersEnqueue(PngJob job)
{
    std::unique_lock<std::mutex> lock(s_qMutex);
    s_qSpace.wait(lock, [] { return s_queue.size() < s_queueCap; });
    g_rec.pendingPngWrites.fetch_add(1);
    s_queue.push_back(std::move(job));
    lock.unlock();
    s_qWork.notify_one();
}

void writersFinish()
{
    int pending = g_rec.pendingPngWrites.load();
    if (pending > 0)
        printf("Waiting for %d PNG writes to complete...\n", pending);
    {
        std::lock_guard<std::mutex> lock(s_qMutex);
        s_writersStop = true;
    }
    s_qWork.notify_all();
    for (std::thread& t : s_writers)
        t.join();
    s_writers.clear();
    s_writersStop = false;
}

// ---- ffmpeg -----------------------------------------------------------------------------

// Closes the pipe and waits for ffmpeg; true when it wrote its file and
// exited with status 0. *status gets the exit status (-1: ended by a signal).
bool ffmpegClose(int* status)
{
    if (g_rec.ffmpegPipe) {
        fclose(g_rec.ffmpegPipe);
        g_rec.ffmpegPipe = nullptr;
    }
    *status = -1;
    if (g_rec.ffmpegPid <= 0)
        return false;
    int st = 0;
    pid_t r;
    do {
        r = waitpid((pid_t)g_rec.ffmpegPid, &st, 0);
    } while (r < 0 && errno == EINTR);
    g_rec.ffmpegPid = 0;
    if (r < 0 || !WIFEXITED(st))
        return false;
    *status = WEXITSTATUS(st);
    return *status == 0;
}

// ---- the pipe writer ---------------------------------------------------------------------
// One thread feeds ffmpeg, so the frame loop only reads the frame back and
// hands it over while ffmpeg encodes at its own pace. A few read-back
// buffers circulate; the capture waits for a free one when ffmpeg falls
// behind. A failed write stops the thread; the frames it could not send
// come back to the main thread, which records them as PNG frames.

struct PipeJob {
    std::vector<unsigned char>* pixels = nullptr;
    int copies = 0; // times the frame is sent
};

constexpr int PIPE_BUFFERS = 4; // one held back until the next capture gives its length
std::vector<unsigned char> s_pipeBufs[PIPE_BUFFERS];
std::vector<std::vector<unsigned char>*> s_pipeFree; // buffers ready for a read-back
std::deque<PipeJob> s_pipeQueue;                     // frames waiting for the pipe
std::deque<PipeJob> s_pipeUnsent;                    // frames the pipe did not take
std::mutex s_pipeMutex;
std::condition_variable s_pipeWork; // a frame or the stop request arrived
std::condition_variable s_pipeDone; // a buffer came back, or the pipe failed
std::thread s_pipeThread;
bool s_pipeStop = false;
std::atomic<int> s_pipeErr{0}; // errno of the failed write, 0 while the pipe works
size_t s_pipeBytes = 0;

void pipeLoop()
{
    for (;;) {
        PipeJob job;
        {
            std::unique_lock<std::mutex> lock(s_pipeMutex);
            s_pipeWork.wait(lock, [] { return s_pipeStop || !s_pipeQueue.empty(); });
            if (s_pipeQueue.empty())
                return;
            job = s_pipeQueue.front();
            s_pipeQueue.pop_front();
        }
        int sent = 0;
        if (s_pipeErr.load() == 0) {
            for (; sent < job.copies; sent++) {
                errno = 0;
                if (fwrite(job.pixels->data(), 1, s_pipeBytes, g_rec.ffmpegPipe) != s_pipeBytes) {
                    s_pipeErr.store(errno ? errno : EPIPE);
                    break;
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(s_pipeMutex);
            if (sent < job.copies)
                s_pipeUnsent.push_back(PipeJob{job.pixels, job.copies - sent});
            else
                s_pipeFree.push_back(job.pixels);
        }
        s_pipeDone.notify_all();
    }
}

void pipeWriterStart(size_t bytes)
{
    s_pipeBytes = bytes;
    s_pipeErr = 0;
    s_pipeStop = false;
    s_pipeFree.clear();
    s_pipeQueue.clear();
    s_pipeUnsent.clear();
    for (std::vector<unsigned char>& b : s_pipeBufs) {
        b.assign(bytes, 0);
        s_pipeFree.push_back(&b);
    }
    s_pipeThread = std::thread(pipeLoop);
    platformExitGuard([] { return s_pipeThread.joinable(); }, "Recorder");
}

// Sends what is queued (unless the pipe failed), then ends the thread.
void pipeWriterFinish()
{
    if (!s_pipeThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(s_pipeMutex);
        s_pipeStop = true;
    }
    s_pipeWork.notify_all();
    s_pipeThread.join();
}

void pngEnqueueFrame(const std::shared_ptr<std::vector<unsigned char>>& pixels, int copies);

// The last captured frame waits here until the next capture (or the stop)
// tells how many slots of the schedule it fills: the slots the loop misses
// repeat the picture that was on screen during them.
struct HeldFrame {
    std::vector<unsigned char>* pipeBuf = nullptr;   // a pipe buffer, or
    std::shared_ptr<std::vector<unsigned char>> png; // a PNG frame
    int slot = -1;                                   // its first slot; -1 when none is held
};
HeldFrame s_held;

// Hands the held frame on for the slots from its own up to slotEnd
// (exclusive; at least its own slot).
void heldRelease(int slotEnd)
{
    if (s_held.slot < 0)
        return;
    const int copies = std::max(1, slotEnd - s_held.slot);
    s_slotsRepeated += copies - 1;
    if (s_held.pipeBuf) {
        {
            std::lock_guard<std::mutex> lock(s_pipeMutex);
            s_pipeQueue.push_back(PipeJob{s_held.pipeBuf, copies});
        }
        s_pipeWork.notify_one();
    } else if (s_held.png) {
        pngEnqueueFrame(s_held.png, copies);
    }
    s_held = HeldFrame();
}

// Drops the held frame (the take ends on a failure); a pipe buffer goes back.
void heldDrop()
{
    if (s_held.pipeBuf) {
        std::lock_guard<std::mutex> lock(s_pipeMutex);
        s_pipeFree.push_back(s_held.pipeBuf);
    }
    s_held = HeldFrame();
}

// ffmpeg stopped taking frames: say so once, reap it, and record the frames
// it did not take and the rest of the take as PNG frames in the same folder.
void pipeBroke()
{
    pipeWriterFinish();
    g_rec.pipeFailed = true;
    int status = -1;
    ffmpegClose(&status);
    s_ffmpegStatus = status;
    printf("[Recorder] ffmpeg stopped taking frames (%s, exit status %d); recording PNG frames from here\n",
           strerror(s_pipeErr.load()), status);
    Notify("FFmpeg stopped: the rest is recorded as PNG frames", NOTIFY_ERROR);
    g_rec.output = 0;
    for (const PipeJob& job : s_pipeUnsent)
        pngEnqueueFrame(std::make_shared<std::vector<unsigned char>>(*job.pixels), job.copies);
    s_pipeUnsent.clear();
    if (s_held.pipeBuf) {
        s_held.png = std::make_shared<std::vector<unsigned char>>(*s_held.pipeBuf);
        s_held.pipeBuf = nullptr;
    }
}

void pipeBuffersRelease()
{
    for (std::vector<unsigned char>& b : s_pipeBufs) {
        b.clear();
        b.shrink_to_fit();
    }
    s_pipeFree.clear();
}

// ---- read-back ----------------------------------------------------------------------------

void ensureScaleTarget(int w, int h)
{
    if (s_scaleFbo && s_scaleW == w && s_scaleH == h)
        return;
    if (s_scaleFbo)
        glDeleteFramebuffers(1, &s_scaleFbo);
    if (s_scaleTex)
        glDeleteTextures(1, &s_scaleTex);
    glGenTextures(1, &s_scaleTex);
    glBindTexture(GL_TEXTURE_2D, s_scaleTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &s_scaleFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_scaleFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scaleTex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_scaleW = w;
    s_scaleH = h;
}

void releaseScaleTarget()
{
    if (s_scaleFbo)
        glDeleteFramebuffers(1, &s_scaleFbo);
    if (s_scaleTex)
        glDeleteTextures(1, &s_scaleTex);
    s_scaleFbo = s_scaleTex = 0;
    s_scaleW = s_scaleH = 0;
}

// Reads the output (w x h) into out at the recording size: as it is when the
// sizes agree, else scaled to fit and centred on black. The picture goes
// through an 8-bit target first: converting the float output there is one
// parallel pass, where reading it back as bytes directly converts it pixel
// by pixel on the way out.
void readFrame(int w, int h, unsigned char* out)
{
    const int tw = g_rec.targetWidth, th = g_rec.targetHeight;
    ensureScaleTarget(tw, th);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scaleFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fboViewport);
    if (w == tw && h == th) {
        glBlitFramebuffer(0, 0, w, h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        float s = std::min((float)tw / (float)w, (float)th / (float)h);
        int dw = (int)((float)w * s + 0.5f), dh = (int)((float)h * s + 0.5f);
        int dx = (tw - dw) / 2, dy = (th - dh) / 2;
        glViewport(0, 0, tw, th);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, w, h, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s_scaleFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int sanitizedFps(int fps) { return fps == 24 || fps == 60 ? fps : 30; }

void restoreGhost()
{
    if (!g_rec.ghostActive)
        return;
    if (s_window) {
        SDL_SetWindowFullscreen(s_window, 0);
        SDL_SetWindowPosition(s_window, g_rec.savedWindowX, g_rec.savedWindowY);
        SDL_SetWindowSize(s_window, g_rec.savedWindowW, g_rec.savedWindowH);
    }
    resolutionMultiplier = g_rec.savedResolutionMultiplier;
    g_rec.ghostActive = false;
}

void setResult(bool ok, const std::string& text)
{
    g_rec.lastResultOk = ok;
    g_rec.lastResult = text;
}

} // namespace

void recSetWindow(SDL_Window* window) { s_window = window; }

void recSetLocalTime(RecLocalTimeFn localTime) { s_localTime = localTime ? localTime : defaultLocalTime; }

void recInit()
{
    ignoreSigpipe();
    g_rec.active = false;
    g_rec.mode = 0;
    g_rec.output = 1;
    g_rec.resolutionPreset = 2;
    g_rec.fps = 30;
    g_rec.frameCount = 0;
    g_rec.ffmpegPipe = nullptr;
    g_rec.ffmpegPid = 0;
    g_rec.ffmpegAvailable = true;
    g_rec.pipeFailed = false;
    g_rec.ghostActive = false;
    g_rec.pendingPngWrites = 0;
    g_rec.failedPngWrites = 0;
    g_rec.lastResult.clear();
    g_rec.lastResultOk = true;
}

void recGetTargetSize(int* width, int* height)
{
    int w, h;
    switch (g_rec.resolutionPreset) {
    case 1: w = 1280, h = 720; break;
    case 2: w = 1920, h = 1080; break;
    case 3: w = 3840, h = 2160; break;
    default: w = currentRenderWidth, h = currentRenderHeight; break;
    }
    w &= ~1;
    h &= ~1;
    *width = w < 2 ? 0 : w;
    *height = h < 2 ? 0 : h;
}

std::string recGenerateDir()
{
    std::error_code ec;
    std::filesystem::create_directories(g_recordingsDir, ec);
    struct tm lt = {};
    s_localTime(&lt);
    // A second recording within the same second gets its own folder.
    for (int k = 1; k <= 1000; k++) {
        const std::string name = outputFileName(lt, k, "");
        std::string path = g_recordingsDir + "/" + name;
        if (mkdir(path.c_str(), 0755) == 0)
            return path;
        if (errno != EEXIST) {
            printf("[Recorder] Cannot create %s: %s\n", path.c_str(), strerror(errno));
            return std::string();
        }
    }
    return std::string();
}

bool recStartFFmpeg(int w, int h)
{
    ignoreSigpipe();
    g_rec.dir = recGenerateDir();
    if (g_rec.dir.empty())
        return false;
    const std::string out = g_rec.dir + "/output.mp4";
    const std::string log = g_rec.dir + "/ffmpeg.log";
    char size[32], rate[16];
    snprintf(size, sizeof(size), "%dx%d", w, h);
    snprintf(rate, sizeof(rate), "%d", sanitizedFps(g_rec.fps));
    const char* args[] = {g_recFfmpegProgram.c_str(),
                          "-y", "-loglevel", "error",
                          "-f", "rawvideo", "-pixel_format", "rgba", "-video_size", size, "-framerate", rate,
                          "-i", "-", "-vf", "vflip",
                          "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p",
                          out.c_str(), nullptr};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        printf("[Recorder] Cannot make a pipe: %s\n", strerror(errno));
        g_rec.ffmpegAvailable = false;
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20); // fewer stalls at large frames; a refusal is fine
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        printf("[Recorder] Cannot start %s: %s\n", args[0], strerror(rc));
        g_rec.ffmpegAvailable = false;
        return false;
    }
    g_rec.ffmpegPipe = fdopen(fds[1], "wb");
    if (!g_rec.ffmpegPipe) {
        close(fds[1]);
        int status;
        g_rec.ffmpegPid = (int)pid;
        ffmpegClose(&status);
        g_rec.ffmpegAvailable = false;
        return false;
    }
    setvbuf(g_rec.ffmpegPipe, nullptr, _IONBF, 0);
    g_rec.ffmpegPid = (int)pid;
    return true;
}

void recStart()
{
    if (g_rec.active)
        return;
    g_rec.fps = sanitizedFps(g_rec.fps);
    recGetTargetSize(&g_rec.targetWidth, &g_rec.targetHeight);
    if (g_rec.targetWidth <= 0 || g_rec.targetHeight <= 0) {
        printf("[Recorder] Nothing to record yet (no frame rendered)\n");
        Notify("Recording: nothing rendered yet", NOTIFY_WARNING);
        return;
    }
    if (g_rec.mode == 1) {
        g_rec.ghostActive = true;
        g_rec.savedResolutionMultiplier = resolutionMultiplier;
        if (s_window) {
            SDL_GetWindowPosition(s_window, &g_rec.savedWindowX, &g_rec.savedWindowY);
            SDL_GetWindowSize(s_window, &g_rec.savedWindowW, &g_rec.savedWindowH);
            SDL_SetWindowFullscreen(s_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }
    g_rec.dir.clear();
    g_rec.pipeFailed = false;
    s_ffmpegStatus = -1;
    if (g_rec.ffmpegAvailable && recStartFFmpeg(g_rec.targetWidth, g_rec.targetHeight)) {
        g_rec.output = 1;
        pipeWriterStart((size_t)g_rec.targetWidth * (size_t)g_rec.targetHeight * 4);
    } else {
        if (!g_rec.ffmpegAvailable) {
            printf("FFmpeg not found, falling back to PNG sequence\n");
            Notify("FFmpeg not found: recording a PNG sequence", NOTIFY_WARNING);
        }
        g_rec.output = 0;
        if (g_rec.dir.empty())
            g_rec.dir = recGenerateDir();
    }
    if (g_rec.dir.empty()) {
        restoreGhost();
        setResult(false, "Recording failed: no folder for it");
        Notify("Recording failed: cannot create its folder", NOTIFY_ERROR);
        return;
    }
    g_rec.active = true;
    g_rec.frameCount = 0;
    g_rec.pngFrameIndex = 0;
    g_rec.startMs = sceneClockMs();
    g_rec.startTime = (float)g_rec.startMs / 1000.0f;
    g_rec.lastCaptureTime = g_rec.startTime;
    g_rec.frameInterval = 1.0f / (float)g_rec.fps;
    g_rec.pendingPngWrites = 0;
    g_rec.failedPngWrites = 0;
    s_framesScheduled = 0;
    s_slotsRepeated = 0;
    s_writeErr = 0;
    s_held = HeldFrame();
    printf("Recording started: %dx%d @ %dfps (%s) -> %s\n", g_rec.targetWidth, g_rec.targetHeight, g_rec.fps,
           g_rec.output ? "FFmpeg" : "PNG Seq", g_rec.dir.c_str());
}

void recCaptureFrame()
{
    if (!g_rec.active)
        return;
    if (s_writeErr.load() != 0) {
        recStop(); // frames cannot be written: the take ends here
        return;
    }
    const uint32_t nowMs = sceneClockMs();
    const uint64_t elapsed = (uint32_t)(nowMs - g_rec.startMs);
    // Slots begun by now; this frame takes the last of them. A slot that
    // already has a frame leaves this one out (a loop faster than fps).
    const int due = (int)(elapsed * (uint64_t)g_rec.fps / 1000u) + 1;
    if (due <= s_framesScheduled)
        return;
    const int w = currentRenderWidth, h = currentRenderHeight;
    if (w <= 0 || h <= 0 || !fboViewport)
        return;
    g_rec.lastCaptureTime = (float)nowMs / 1000.0f;

    const size_t bytes = (size_t)g_rec.targetWidth * (size_t)g_rec.targetHeight * 4;
    if (g_rec.output == 1 && s_pipeErr.load() != 0)
        pipeBroke();
    if (g_rec.output == 1 && g_rec.ffmpegPipe) {
        std::vector<unsigned char>* buf = nullptr;
        {
            std::unique_lock<std::mutex> lock(s_pipeMutex);
            s_pipeDone.wait(lock, [] { return !s_pipeFree.empty() || s_pipeErr.load() != 0; });
            if (!s_pipeFree.empty()) {
                buf = s_pipeFree.back();
                s_pipeFree.pop_back();
            }
        }
        if (buf && s_pipeErr.load() == 0) {
            readFrame(w, h, buf->data());
            heldRelease(due - 1);
            s_held.pipeBuf = buf;
            s_held.slot = due - 1;
            s_framesScheduled = due;
            g_rec.frameCount = due;
            return;
        }
        if (buf) {
            std::lock_guard<std::mutex> lock(s_pipeMutex);
            s_pipeFree.push_back(buf);
        }
        pipeBroke(); // this frame goes to the PNG sequence as well
    }
    auto pixels = std::make_shared<std::vector<unsigned char>>(bytes, 0);
    readFrame(w, h, pixels->data());
    heldRelease(due - 1);
    s_held.png = std::move(pixels);
    s_held.slot = due - 1;
    s_framesScheduled = due;
    g_rec.frameCount = due;
}

namespace {

// Hands one frame to the PNG writers `copies` times, numbered in order.
void pngEnqueueFrame(const std::shared_ptr<std::vector<unsigned char>>& pixels, int copies)
{
    writersStart(pixels->size());
    for (int k = 0; k < copies; k++) {
        char name[32];
        snprintf(name, sizeof(name), "/frame_%06d.png", g_rec.pngFrameIndex++);
        writersEnqueue(PngJob{pixels, g_rec.dir + name, g_rec.targetWidth, g_rec.targetHeight});
    }
}

} // namespace

namespace {

// An SDL stream over an open file that keeps the errno of its first failed
// write, which the PNG encoder's own error path would not preserve.
struct PngSink {
    FILE* f = nullptr;
    int err = 0;
};

size_t pngSinkWrite(SDL_RWops* rw, const void* data, size_t size, size_t n)
{
    PngSink* sink = static_cast<PngSink*>(rw->hidden.unknown.data1);
    errno = 0;
    const size_t done = fwrite(data, size, n, sink->f);
    if (done < n && sink->err == 0)
        sink->err = errno ? errno : EIO;
    return done;
}
size_t pngSinkRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
Sint64 pngSinkSize(SDL_RWops*) { return -1; }
Sint64 pngSinkSeek(SDL_RWops*, Sint64, int) { return -1; }
int pngSinkClose(SDL_RWops*) { return 0; }

} // namespace

bool recWritePNG(const std::string& path, const unsigned char* pixels, int width, int height, int* err)
{
    int e = 0;
    SDL_Surface* surf = pixels && width > 0 && height > 0
                            ? SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888)
                            : nullptr;
    if (!surf) {
        if (err)
            *err = ENOMEM;
        return false;
    }
    const size_t row = (size_t)width * 4;
    for (int k = 0; k < height; k++) {
        unsigned char* dst = static_cast<unsigned char*>(surf->pixels) + (size_t)k * (size_t)surf->pitch;
        memcpy(dst, pixels + (size_t)(height - 1 - k) * row, row);
        for (size_t a = 3; a < row; a += 4)
            dst[a] = 255; // the output's alpha is not part of the picture
    }
    const std::string tmp = path + ".tmp";
    PngSink sink;
    sink.f = fopen(tmp.c_str(), "wb");
    if (!sink.f) {
        e = errno ? errno : EIO;
    } else {
        SDL_RWops* rw = SDL_AllocRW();
        if (rw) {
            rw->type = SDL_RWOPS_UNKNOWN;
            rw->size = pngSinkSize;
            rw->seek = pngSinkSeek;
            rw->read = pngSinkRead;
            rw->write = pngSinkWrite;
            rw->close = pngSinkClose;
            rw->hidden.unknown.data1 = &sink;
            if (IMG_SavePNG_RW(surf, rw, 0) != 0 && sink.err == 0)
                sink.err = EIO;
            SDL_FreeRW(rw);
        } else {
            sink.err = ENOMEM;
        }
        errno = 0;
        if (fflush(sink.f) != 0 && sink.err == 0)
            sink.err = errno ? errno : EIO;
        if (fclose(sink.f) != 0 && sink.err == 0)
            sink.err = errno ? errno : EIO;
        e = sink.err;
        if (e == 0 && rename(tmp.c_str(), path.c_str()) != 0)
            e = errno ? errno : EIO;
        if (e != 0)
            remove(tmp.c_str());
    }
    SDL_FreeSurface(surf);
    if (err)
        *err = e;
    return e == 0;
}

void recStop()
{
    if (!g_rec.active)
        return;
    g_rec.active = false;
    // The take's length on the program clock, before ffmpeg drains its queue.
    const uint32_t elapsedMs = (uint32_t)(sceneClockMs() - g_rec.startMs);
    const float seconds = (float)elapsedMs / 1000.0f;
    const bool hadPipe = g_rec.ffmpegPid > 0 || g_rec.pipeFailed;
    if (s_writeErr.load() == 0) {
        // The last frame lasts to the stop, so the file plays as long as the
        // take ran (to the nearest slot).
        const int slots = (int)(((uint64_t)elapsedMs * (uint64_t)g_rec.fps + 500u) / 1000u);
        if (s_held.slot >= 0) {
            const int end = std::max(slots, s_held.slot + 1);
            heldRelease(end);
            g_rec.frameCount = end;
        }
    } else {
        heldDrop();
    }
    pipeWriterFinish(); // every queued frame reaches ffmpeg first
    if (g_rec.output == 1 && s_pipeErr.load() != 0)
        pipeBroke();
    int status = s_ffmpegStatus;
    bool videoOk = false;
    if (g_rec.ffmpegPid > 0)
        videoOk = ffmpegClose(&status);
    writersFinish();
    releaseScaleTarget();
    pipeBuffersRelease();
    restoreGhost();

    printf("Recording stopped: %d frames, %.1fs\n", g_rec.frameCount, seconds);
    if (s_slotsRepeated > 0)
        printf("[Recorder] The frame loop ran slower than %d fps: %d frames repeat the one before them\n", g_rec.fps,
               s_slotsRepeated);
    const int writeErr = s_writeErr.load();
    const int pngFrames = g_rec.pngFrameIndex;
    const int failed = g_rec.failedPngWrites.load();
    const int videoFrames = g_rec.frameCount - pngFrames;
    char msg[256];
    if (hadPipe) {
        std::error_code ec;
        const std::string out = g_rec.dir + "/output.mp4";
        videoOk = videoOk && !g_rec.pipeFailed && std::filesystem::file_size(out, ec) > 0 && !ec;
        if (videoOk) {
            printf("Video saved: %s/output.mp4\n", g_rec.dir.c_str());
            snprintf(msg, sizeof(msg), "Video saved (%d frames)", videoFrames);
            NotifyF(NOTIFY_SUCCESS, "%s", msg);
            setResult(true, msg);
        } else {
            // ffmpeg's messages are named only when it left some (on a
            // full disk it could not write them either).
            const std::string log = g_rec.dir + "/ffmpeg.log";
            const bool logged = std::filesystem::file_size(log, ec) > 0 && !ec;
            if (!logged)
                std::filesystem::remove(log, ec);
            printf("[Recorder] Video failed: ffmpeg %s %d%s%s\n",
                   g_rec.pipeFailed ? "stopped early, exit status" : "exit status", status,
                   logged ? "; its messages are in " : "; it left no messages", logged ? log.c_str() : "");
            if (writeErr == 0) {
                snprintf(msg, sizeof(msg), "Video failed: ffmpeg exit status %d%s", status,
                         logged ? " (see ffmpeg.log)" : "");
                Notify(msg, NOTIFY_ERROR);
                setResult(false, msg);
            }
        }
    }
    if (pngFrames > 0 || !hadPipe) {
        if (failed < pngFrames || pngFrames == 0) {
            printf("PNG sequence in: %s\n", g_rec.dir.c_str());
            printf("Stitch with: ffmpeg -framerate %d -i \"%s/frame_%%06d.png\" -c:v libx264 -crf 18 output.mp4\n",
                   g_rec.fps, g_rec.dir.c_str());
        }
        if (failed > 0) {
            printf("[Recorder] %d of %d PNG frames could not be written\n", failed, pngFrames);
            const int written = pngFrames - failed + (videoOk ? videoFrames : 0);
            if (writeErr == ENOSPC || writeErr == EDQUOT)
                snprintf(msg, sizeof(msg), "Recording stopped: the disk is full (%d frames written)", written);
            else
                snprintf(msg, sizeof(msg), "Recording stopped: %d of %d frames could not be written (%s)", failed,
                         pngFrames, strerror(writeErr ? writeErr : EIO));
            Notify(msg, NOTIFY_ERROR);
            setResult(false, msg);
        } else if (!hadPipe || videoOk) {
            snprintf(msg, sizeof(msg), "PNG sequence saved (%d frames)", pngFrames);
            NotifyF(NOTIFY_SUCCESS, "%s", msg);
            setResult(true, msg);
        } else {
            printf("[Recorder] %d frames after the failure are in the PNG sequence\n", pngFrames);
        }
    }
}

void recToggle()
{
    if (g_rec.active)
        recStop();
    else
        recStart();
}
