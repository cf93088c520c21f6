// Recording of the rendered output through ffmpeg or as PNG frames.
//
// Video: ffmpeg is started from an argument vector (no shell) with a pipe on
// its standard input and fed raw YUV frames of the target size; a missing
// program, a write into a closed pipe and a failing exit status are all
// reported. PNG: frames go to a small pool of writer threads through a
// bounded queue, one job a frame however often it repeats.
// The frame loop only asks for frames to be read back into a ring of
// buffers (a reader thread reads them); the writer threads convert them and
// write them a frame later. A capture waits for a free buffer at most
// REC_SLOT_WAIT_MS: when ffmpeg or the disk falls behind (a stalled disk, a
// stopped encoder) the frame is left out, the frame before it fills its
// slots, and the performer is told once a take.
// Frames are captured on the recording's own schedule of 1/fps seconds on
// the program clock, so a take of T seconds plays T seconds: a loop faster
// than fps is thinned out, and the slots a slower one misses repeat the
// frame captured before them (counted and logged at the stop); those before
// the take's first frame repeat that frame. The result at the stop gives the
// frames the video file holds. A frame that
// cannot be written (a full disk) ends the take: its cause is logged once,
// the frames lost are counted, and a toast says so.
// A stopped take is finished (the frames still queued written, ffmpeg's pipe
// closed and ffmpeg waited for) on a thread of its own, which can take many
// seconds under load; meanwhile the frame loop goes on, g_rec.finishing is
// set and no new take starts. Once ffmpeg or the disk has taken nothing and
// ffmpeg has used no CPU time for REC_FINISH_STALL_MS (a stopped encoder, a
// stalled disk), the frame loop leaves the encoder (recPoll), and the take
// ends with what its file holds; a quit waits for the finish at most
// REC_QUIT_WAIT_MS, then does the same (recQuitWaiting).
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

struct RecorderState {
    bool active = false;         // a recording is running
    int mode = 0;                // 0 Straight, 1 Ghost
    int output = 1;              // 1 ffmpeg pipe, 0 PNG sequence
    int resolutionPreset = 2;    // 0 Viewport, 1 720p, 2 1080p, 3 4K
    int fps = 30;                // 24, 30 or 60
    int frameCount = 0;          // frames written to the pipe or handed to the writers
    float startTime = 0.0f;      // program-clock seconds at the start
    std::string dir;             // the recording's folder
    FILE* ffmpegPipe = nullptr;  // write end of the pipe to ffmpeg; null when none
    int ffmpegPid = 0;           // the ffmpeg process while one runs
    bool ffmpegAvailable = true; // cleared when ffmpeg cannot be started; stays cleared for the run
    bool pipeFailed = false;     // a write into the pipe failed (ffmpeg is gone)
    bool ghostActive = false;    // ghost mode holds the window
    int savedWindowX = 0, savedWindowY = 0;
    int savedWindowW = 0, savedWindowH = 0;
    int savedResolutionMultiplier = 0;
    int targetWidth = 0, targetHeight = 0; // size of every recorded frame
    bool backgroundRead = false;           // the take's frames are read by the reader thread
    float lastCaptureTime = 0.0f;          // program-clock seconds of the last capture
    float frameInterval = 0.0f;            // 1 / fps
    unsigned startMs = 0;                  // program clock (ms) the schedule counts from
    int pngFrameIndex = 0;                 // next PNG file number
    std::atomic<int> pendingPngWrites{0};  // PNG frames queued or being written
    std::atomic<int> failedPngWrites{0};   // PNG frames that could not be written
    std::string lastResult;                // what the last finished take reported
    bool lastResultOk = true;
    bool finishing = false;      // a stopped take is being finished off the frame loop (until recPoll tells it)
    bool leftUnfinished = false; // the finish stopped waiting for the take's encoder or disk: its file may be short
};

// The longest a capture waits (program clock) for a free read-back buffer
// while the writers hold them all; past it the frame is left out and its
// slots repeat the frame before them. While the take is behind, captures do
// not wait at all.
constexpr int REC_SLOT_WAIT_MS = 20;
// How long a quit waits for a stopped take's finish (program clock) before it
// leaves the encoder: no more frames go into ffmpeg's pipe, which closes, so
// ffmpeg can end its file with what it has.
constexpr int REC_QUIT_WAIT_MS = 5000;
// How long a stopped take's finish may go on without ffmpeg or the disk
// taking anything and without ffmpeg using CPU time (program clock) before
// the frame loop leaves the encoder as a quit does, so that a new take can
// start.
constexpr int REC_FINISH_STALL_MS = 5000;
// Once left, how long ffmpeg has to end before its process group is killed,
// and how long after that the quit waits before it ends without the finish.
constexpr int REC_LEAVE_GRACE_MS = 1000;

extern RecorderState g_rec;
extern bool g_showRecordPanel;

// The program ffmpeg is looked up as on the search path ("ffmpeg").
extern std::string g_recFfmpegProgram;
// The folder recordings go to ("recordings").
extern std::string g_recordingsDir;

// Sets the recorder's defaults (after finishing a take still being finished).
void recInit();
// Target size of the current preset (Viewport: the render size now), each
// side rounded down to an even number (H.264 in 4:2:0 needs it), at least 2.
void recGetTargetSize(int* width, int* height);
// Creates the recordings folder and a new folder named after the local time
// ("KESTA_YYYYMMDD_HHMMSS", "_2", "_3", ... when that second is taken).
// Empty when no folder could be made.
std::string recGenerateDir();
// A new folder in dir and ffmpeg started on a pipe for w x h frames; false,
// with ffmpegAvailable cleared, when the program cannot be started.
bool recStartFFmpeg(int width, int height);
// The encoder threads ffmpeg is given for w x h frames at fps: one for each
// 1920x1080 at 30 frames a second (1 to 8).
int recEncoderThreads(int w, int h, int fps);
// Captures the frames due at this moment (main loop, after the render).
void recCaptureFrame();
// Writes one PNG frame (rows bottom-up as read back) through a temporary
// file; the writers' body. Logs nothing: on failure *err (when given) holds
// the cause (ENOSPC on a full disk).
bool recWritePNG(const std::string& path, const unsigned char* pixels, int width, int height, int* err = nullptr);
// Whether a frame's write that failed with err failed for want of room, so
// that the take says the disk is full: ENOSPC and EDQUOT say so; EIO (a
// flush or a close onto a full disk, a copy cut short) does where the
// folder's file system has less room left than a frame of frameBytes takes
// (roomBytes; -1: unknown).
bool recWriteFailedForRoom(int err, long long roomBytes, long long frameBytes);
// The writers' conversion of a read-back frame (w x h half-float RGBA, rows
// bottom-up) into what ffmpeg is fed: planar YUV 4:2:0 (BT.601, limited
// range) of tw x th (even sizes), top-down, scaled to fit and centred on
// black when the sizes differ. vector: with the CPU's vector instructions
// where it has them (false: the plain code any CPU runs).
void recConvertToYuv(const uint16_t* pixels, int w, int h, int tw, int th, unsigned char* yuv, bool vector = true);
// Starts a take (nothing while one runs; refused with a toast while the
// last one is still being finished).
void recStart();
// Stops the running take: its last frame is handed on, ghost mode gives the
// window back, and the take is finished in the background (g_rec.finishing):
// the frames still queued reach ffmpeg or their PNG files, the pipe closes
// and ffmpeg is waited for. recPoll tells the result once it is done.
void recStop();
// Once a frame (frame loop): when the stopped take is finished, frees its
// read-back buffers, clears g_rec.finishing and tells the result (log,
// toast, lastResult). Until then it watches the finish on the program
// clock: once ffmpeg's pipe and the PNG files have taken nothing and ffmpeg
// has used no CPU time for REC_FINISH_STALL_MS, the encoder is left
// (leftUnfinished; logged): no more frames are written and ffmpeg's pipe
// closes; REC_LEAVE_GRACE_MS later a ffmpeg still running is killed with
// its process group, so the finish ends and the result tells what the file
// holds ("may be short").
void recPoll();
// Waits until the stopped take is finished, then as recPoll (quitting,
// tests). The wait is the quit's (recQuitWaiting): should the take be left
// for good, it returns without the finish.
void recFinish();
// Waits at most timeoutMs for the stopped take's finish (not telling it:
// recPoll does); true when it is finished or none is being finished.
bool recWaitFinished(int timeoutMs);
// Once a frame while a quit waits for the stopped take's finish: as recPoll,
// and whether to go on waiting. Past REC_QUIT_WAIT_MS on the program clock
// since the first call of this take (or sooner, as recPoll), the encoder is
// left as recPoll leaves it; REC_LEAVE_GRACE_MS after the kill the quit goes
// on without the finish (false).
bool recQuitWaiting();
void recToggle();

// The main window that ghost mode makes full-screen and gives back at the
// stop; the program hands it in at start-up. nullptr (the default): ghost
// mode leaves the window alone.
struct SDL_Window;
void recSetWindow(SDL_Window* window);

// Whether takes read their frames back on a thread of their own with a GL
// context shared with the current one (true, the default, where such a
// context can be made) or on the frame loop. Read at the start of a take.
void recSetBackgroundRead(bool on);

// The local time that names recording folders (default: localtime of now).
typedef void (*RecLocalTimeFn)(struct tm* out);
void recSetLocalTime(RecLocalTimeFn localTime);
