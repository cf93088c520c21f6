// The code host: the child that tries and draws the code layers, its
// requests and answers, and the shared memory its pictures come through.
#include "engines/code_host.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/limited_child.h"

namespace {

// The probe clock as the last poll read it (once a poll: a test's clock
// moves at every reading).
double s_now = 0.0;
double probeNow() { return s_now; }

double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The wall time a try's draws may take: the sizes it draws grow while the
// next is expected to take at most half the limit.
double drawAllowance(float limit) { return 2.0 * limit + ST_PROBE_DRAW_GRACE_SECONDS; }

// The child's exit code when one of a frame's draws ran past the limit.
constexpr int EXIT_RUNAWAY = 5;

// A try killed from outside (not near its memory limit) is tried again in
// a new child this many times before it is given up as not checkable.
constexpr int TRY_KILLS = 3;

struct Try {
    uint64_t ticket = 0;  // 0: the slot is free
    std::string job;      // its text, until it is sent
    float drawLimit = 0;  // the job's runaway limit
    bool sent = false;    // in the child's hands
    bool ended = false;   // result holds its verdict, not yet taken
    bool dropped = false; // nobody wants the result: a program it leaves is freed
    int kills = 0;        // children killed from outside during it
    StProbeResult result;
};

struct Batch {
    int state = ST_BATCH_IDLE;
    int w = 0, h = 0;
    int count = 0;
    bool sent = false;
    StHostFailure failure;
    double seconds[ST_PICTURE_SLOTS] = {};
};

// Why the host stopped the child.
enum Stop { STOP_NONE = 0, STOP_TRY_WALL, STOP_TRY_DRAWS, STOP_DRAW_WALL, STOP_ASKED };

// The child's threads, as its crash line names them.
enum Role { ROLE_NONE = 0, ROLE_TRY = 1, ROLE_DRAW = 2 };

LimitedChild s_child;
int s_generation = 0;
int s_starts = 0;
int s_triesAsked = 0;
int s_threads = 0;
bool s_ready = false;
Try s_tries[ST_HOST_TRIES];
uint64_t s_nextTicket = 1;
Batch s_batches[ST_BATCH_KINDS];
int s_serial = 0;
long s_peakKb = 0; // its address space at its highest, as it said
int s_diedRole = ROLE_NONE;
int s_stop = STOP_NONE;

// The child tries and draws side by side: the try in its hands (one at a
// time) and what it said of it,
uint64_t s_tryTicket = 0;
double s_trySince = 0.0;     // its answer is awaited since (probe clock)
StProbeAnswer s_answer;      // what the child said of it
double s_tryDrawsSince = -1; // its draws began (probe clock), -1 not yet
// and the batches in its hands, in the order sent (drawn in that order).
int s_sentBatches[ST_BATCH_KINDS];
int s_sentCount = 0;
double s_batchSince = 0.0; // the first of them, or its last line (probe clock)
int s_drawing = -1;        // its draw begun and not yet ended, -1 none
bool s_runaway = false;    // the child said a draw ran past the limit
double s_runawaySeconds = 0;

// The layer images: the one being filled, and what the running child holds.
struct Filling {
    int channel = -1; // -1: none
    int fd = -1;
    unsigned char* map = nullptr;
    size_t bytes = 0;
    int w = 0, h = 0, levels = 0;
};
Filling s_filling;
long long s_imageHeld[16] = {};
int s_imagesTaking = 0; // sent (or forgotten) and not yet taken

// The shared memory of the pictures.
int s_shmFd = -1;
unsigned char* s_shm = nullptr;
size_t s_shmBytes = 0, s_slotBytes = 0;
int s_shmW = 0, s_shmH = 0;
bool s_shmToSend = false; // the child has not been given this memory yet

char s_line[256 + ST_DRAW_LINE_MAX * ST_PICTURE_SLOTS];

void send(const char* data, size_t n) { limitedChildSend(s_child, data, n); }

bool running() { return s_child.state == LIMITED_CHILD_RUNNING; }

// The memory's descriptor goes before any batch that uses it.
bool sendShm()
{
    if (!s_shmToSend || !running())
        return !s_shmToSend;
    const int n = snprintf(s_line, sizeof s_line, "shm %zu %zu 0\n", s_shmBytes, s_slotBytes);
    if (!limitedChildSendFd(s_child, s_shmFd, s_line, (size_t)n))
        return false;
    s_shmToSend = false;
    return true;
}

bool startChild()
{
    if (running())
        return true;
    const char* program = stProbeProgram();
    if (!program[0] || access(program, X_OK) != 0)
        return false;
    LimitedChildLimits limits;
    limits.addressSpaceMb = g_stProbeMemoryMb;
    limits.persistent = true;
    const char* argv[] = {program, nullptr};
    s_now = stProbeNow();
    if (!limitedChildStart(s_child, argv, limits, std::string(), probeNow())) {
        logError(LOG_CH_CODE, "[Shadertoy] The code checker %s cannot be started: %s\n", program, s_child.error);
        return false;
    }
    s_generation++;
    s_starts++;
    s_ready = false;
    s_threads = 0;
    s_tryTicket = 0;
    s_sentCount = 0;
    s_trySince = s_batchSince = probeNow();
    s_drawing = -1;
    s_runaway = false;
    s_peakKb = 0;
    s_diedRole = ROLE_NONE;
    s_stop = STOP_NONE;
    for (long long& held : s_imageHeld)
        held = 0;
    s_imagesTaking = 0;
    s_shmToSend = s_shmFd >= 0;
    sendShm();
    logInfo(LOG_CH_CODE, "[Shadertoy] Code host started (%s)\n", program);
    return true;
}

// The try in the child's hands has its answer.
void tryAnswered()
{
    s_tryTicket = 0;
    s_answer = StProbeAnswer();
    s_tryDrawsSince = -1.0;
}

// The first batch in the child's hands is done with.
void popBatch()
{
    for (int k = 1; k < s_sentCount; k++)
        s_sentBatches[k - 1] = s_sentBatches[k];
    if (s_sentCount > 0)
        s_sentCount--;
    s_batchSince = probeNow();
    s_drawing = -1;
}

Try* findTry(uint64_t ticket)
{
    for (Try& t : s_tries)
        if (ticket && t.ticket == ticket)
            return &t;
    return nullptr;
}

void freeProgram(uint64_t program)
{
    if (!running() || !program)
        return;
    const int n = snprintf(s_line, sizeof s_line, "free %llx 0\n", (unsigned long long)program);
    send(s_line, (size_t)n);
}

// A try has its verdict.
void endTry(uint64_t ticket, const StProbeResult& r)
{
    Try* t = findTry(ticket);
    if (!t)
        return;
    if (t->dropped) {
        if (r.verdict == ST_PROBE_OK)
            freeProgram(ticket);
        *t = Try();
        return;
    }
    t->ended = true;
    t->sent = false;
    t->result = r;
}

// The child's address space at its highest, as it last said.
long childPeakKb() { return s_answer.peakKb > s_peakKb ? s_answer.peakKb : s_peakKb; }

// Its memory was near its limit: an end it did not say is the memory's.
bool nearMemoryLimit()
{
    const int memoryMb = g_stProbeMemoryMb;
    return memoryMb > 0 && childPeakKb() >= (long)memoryMb * 1024 * 3 / 4;
}

// The reason a batch's draw ended the child.
void drawFailure(StHostFailure& f, int state, int code)
{
    const int memoryMb = g_stProbeMemoryMb;
    f.draw = s_drawing;
    if (s_stop == STOP_DRAW_WALL)
        snprintf(f.reason, sizeof f.reason, "its draw did not end within %d s", ST_PROBE_DRAW_WALL_SECONDS);
    else if (s_runaway || (state == LIMITED_CHILD_EXITED && code == EXIT_RUNAWAY))
        snprintf(f.reason, sizeof f.reason, "its draw took more than %.1f s", s_runaway ? s_runawaySeconds : 0.0);
    else if (state == LIMITED_CHILD_SIGNALLED && nearMemoryLimit())
        snprintf(f.reason, sizeof f.reason, "its draw needed more than %d MB", memoryMb);
    else if (state == LIMITED_CHILD_SIGNALLED)
        snprintf(f.reason, sizeof f.reason, "the driver crashed drawing this code");
    else if (s_answer.fail[0])
        snprintf(f.reason, sizeof f.reason, "the code could not be drawn (%s)", s_answer.fail);
    else
        snprintf(f.reason, sizeof f.reason, "the code host ended (code %d)", code);
    if (s_drawing < 0 && s_stop != STOP_DRAW_WALL)
        f.draw = -1; // (not one of its draws: nobody to blame)
}

// What ended the child: its try (ROLE_TRY), a frame's draw (ROLE_DRAW), or
// neither (ROLE_NONE: a stop asked, or a kill from outside while its
// memory was not near its limit).
int whatEnded(bool signalled, int code)
{
    if (s_stop == STOP_TRY_WALL || s_stop == STOP_TRY_DRAWS)
        return ROLE_TRY;
    if (s_stop == STOP_DRAW_WALL || s_runaway || (s_child.state == LIMITED_CHILD_EXITED && code == EXIT_RUNAWAY))
        return ROLE_DRAW;
    if (s_stop == STOP_ASKED || (signalled && code == SIGKILL && !nearMemoryLimit()))
        return ROLE_NONE;
    if (signalled && code == SIGXCPU)
        return ROLE_TRY; // (the limits of a try's compile and draws)
    if (s_diedRole != ROLE_NONE)
        return s_diedRole;
    return s_tryTicket ? ROLE_TRY : ROLE_DRAW; // (the compiles are what ends it unasked)
}

// The child has ended: the try and the batches in its hands get their
// ends. What ended it is refused or switched off; a try it did not end
// goes to the next child, and so does one the system ended (a kill from
// outside, its memory far from its limit), a few times.
void childEnded()
{
    const int state = s_stop == STOP_TRY_WALL ? LIMITED_CHILD_TIMED_OUT : s_child.state;
    const bool signalled = s_child.state == LIMITED_CHILD_SIGNALLED;
    const int code = signalled ? s_child.signal : s_child.exitCode;
    const int blame = whatEnded(signalled, code);
    const bool outside = blame == ROLE_NONE && s_stop != STOP_ASKED;
    if (Try* t = findTry(s_tryTicket)) {
        StProbeResult result;
        if (blame == ROLE_TRY) {
            StProbeAnswer answer = s_answer;
            answer.peakKb = childPeakKb();
            stProbeJudge(answer, state, code, s_stop == STOP_TRY_DRAWS ? drawAllowance(t->drawLimit) : 0.0, &result);
            result.peakKb = answer.peakKb;
            endTry(t->ticket, result);
        } else if (s_stop == STOP_ASKED) {
            snprintf(result.reason, sizeof result.reason, "the code could not be checked (stopped)");
            endTry(t->ticket, result);
        } else if (outside && ++t->kills >= TRY_KILLS) {
            snprintf(result.reason, sizeof result.reason, "its checker was ended %d times from outside", t->kills);
            result.retry = true; // (the kills may stop)
            endTry(t->ticket, result);
        } else {
            t->sent = false; // (tried again by the next child)
        }
    }
    for (int k = 0; k < s_sentCount; k++) {
        Batch& b = s_batches[s_sentBatches[k]];
        b.state = ST_BATCH_FAILED;
        b.failure = StHostFailure();
        if (k == 0 && blame == ROLE_DRAW)
            drawFailure(b.failure, s_child.state, code);
        else
            snprintf(b.failure.reason, sizeof b.failure.reason, "%s",
                     outside ? "the code host was ended from outside" : "the code host ended");
    }
    if (!s_tryTicket && s_sentCount == 0 && s_answer.fail[0])
        logError(LOG_CH_CODE, "[Shadertoy] The code host could not run: %s\n", s_answer.fail);
    else if (s_stop != STOP_ASKED)
        logWarn(LOG_CH_CODE, "[Shadertoy] Code host ended (%s %d%s)\n", signalled ? "signal" : "code", code,
                outside ? ", from outside" : "");
    s_tryTicket = 0;
    s_sentCount = 0;
    s_answer = StProbeAnswer();
    s_ready = false;
    s_drawing = -1;
    s_tryDrawsSince = -1.0;
    s_imagesTaking = 0;
    s_child = LimitedChild();
    s_generation++; // (its programs are gone)
}

void stopChild(int why)
{
    s_stop = why;
    limitedChildKill(s_child);
    childEnded();
}

// A line about the try in the child's hands.
void takeTryLine(const char* word, const char* line, size_t len, const char* log, size_t logBytes)
{
    if (!s_tryTicket)
        return;
    stProbeAnswerLine(line, len, &s_answer);
    if (!strcmp(word, "stage") && s_answer.stage == ST_STAGE_DRAW && s_tryDrawsSince < 0.0)
        s_tryDrawsSince = probeNow();
    if (!strcmp(word, "error"))
        s_answer.log.assign(log, logBytes);
    if (s_answer.ok || s_answer.error) {
        StProbeResult result;
        stProbeJudge(s_answer, LIMITED_CHILD_RUNNING, 0, 0.0, &result);
        result.peakKb = s_answer.peakKb;
        const uint64_t ticket = s_tryTicket;
        tryAnswered();
        endTry(ticket, result);
    }
}

// A line about the first batch in the child's hands.
void takeBatchLine(const char* word, const char* rest)
{
    if (s_sentCount == 0)
        return;
    s_batchSince = probeNow();
    Batch& b = s_batches[s_sentBatches[0]];
    int k = -1;
    double seconds = 0.0;
    if (!strcmp(word, "begin") && sscanf(rest, "%d", &k) == 1) {
        s_drawing = k;
    } else if (!strcmp(word, "drew") && sscanf(rest, "%d %lf", &k, &seconds) == 2) {
        if (k >= 0 && k < ST_PICTURE_SLOTS)
            b.seconds[k] = seconds;
        s_drawing = -1;
    } else if (!strcmp(word, "runaway") && sscanf(rest, "%lf", &seconds) == 1) {
        s_runaway = true;
        s_runawaySeconds = seconds;
    } else if (!strcmp(word, "done")) {
        b.state = ST_BATCH_DONE;
        popBatch();
    }
}

// One line the child said (and an error's log after it).
void takeLine(const char* line, size_t len, const char* log, size_t logBytes)
{
    char word[16] = {};
    size_t w = 0;
    while (w < len && w + 1 < sizeof word && line[w] != ' ')
        word[w] = line[w], w++;
    char text[256];
    const size_t n = len < sizeof text - 1 ? len : sizeof text - 1;
    memcpy(text, line, n);
    text[n] = '\0';
    const char* rest = text + w;
    long peak = 0;
    if (!strcmp(word, "ready")) {
        sscanf(rest, "%d", &s_threads);
        s_ready = true;
        s_trySince = s_batchSince = probeNow();
    } else if (!strcmp(word, "peak")) {
        if (sscanf(rest, "%ld", &peak) == 1 && peak > s_peakKb)
            s_peakKb = peak;
    } else if (!strcmp(word, "died") || !strcmp(word, "fail")) {
        stProbeAnswerLine(line, len, &s_answer); // (the end follows)
        int signal = 0, role = ROLE_NONE;
        if (sscanf(rest, "%d %ld %d", &signal, &peak, &role) == 3 && role >= ROLE_NONE && role <= ROLE_DRAW)
            s_diedRole = role;
    } else if (!strcmp(word, "took")) {
        if (s_imagesTaking > 0)
            s_imagesTaking--;
        s_batchSince = probeNow();
    } else if (!strcmp(word, "begin") || !strcmp(word, "drew") || !strcmp(word, "runaway") || !strcmp(word, "done")) {
        takeBatchLine(word, rest);
    } else {
        takeTryLine(word, line, len, log, logBytes);
    }
}

// Takes the whole lines the child has written.
void readLines()
{
    std::string& out = s_child.output;
    size_t at = 0;
    for (;;) {
        const size_t end = out.find('\n', at);
        if (end == std::string::npos)
            break;
        const size_t logBytes = stProbeLogBytes(out.data() + at, end - at);
        if (end + 1 + logBytes > out.size())
            break; // (its log is still on the way)
        takeLine(out.data() + at, end - at, out.data() + end + 1, logBytes);
        at = end + 1 + logBytes;
    }
    out.erase(0, at);
}

// Sends the oldest try waiting, when none is in the child's hands.
void sendTries()
{
    if (s_tryTicket)
        return;
    Try* next = nullptr;
    for (Try& t : s_tries)
        if (t.ticket && !t.sent && !t.ended && !t.dropped && (!next || t.ticket < next->ticket))
            next = &t;
    // (a dropped try that never went needs no answer)
    for (Try& t : s_tries)
        if (t.ticket && t.dropped && !t.sent)
            t = Try();
    if (!next || !startChild())
        return;
    const int n = snprintf(s_line, sizeof s_line, "try %llx %zu\n", (unsigned long long)next->ticket, next->job.size());
    send(s_line, (size_t)n);
    send(next->job.data(), next->job.size());
    next->sent = true;
    s_tryTicket = next->ticket;
    s_trySince = probeNow();
    s_answer = StProbeAnswer();
    s_tryDrawsSince = -1.0;
}

// Stops a child whose answer is overdue.
void checkClocks()
{
    if (!running())
        return;
    const double now = probeNow();
    if (!s_ready) {
        if (now - s_child.started > g_stProbeWallSeconds)
            stopChild(STOP_TRY_WALL); // (it never came up)
        return;
    }
    if (const Try* t = findTry(s_tryTicket)) {
        if (s_tryDrawsSince >= 0.0 && t->drawLimit > 0.0f && now - s_tryDrawsSince > drawAllowance(t->drawLimit)) {
            stopChild(STOP_TRY_DRAWS);
            return;
        }
        if (now - s_trySince > g_stProbeWallSeconds) {
            stopChild(STOP_TRY_WALL);
            return;
        }
    }
    if (s_sentCount > 0 && now - s_batchSince > ST_PROBE_DRAW_WALL_SECONDS)
        stopChild(STOP_DRAW_WALL);
}

} // namespace

// ---------------------------------------------------------------------------
// Tries
// ---------------------------------------------------------------------------

uint64_t stHostTry(const StProbeJob& job, StProbeResult* out)
{
    StProbeResult r;
    r.verdict = ST_PROBE_UNCHECKED;
    const char* program = stProbeProgram();
    if (!program[0] || access(program, X_OK) != 0) {
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (kesta-code-probe missing)");
        *out = std::move(r);
        return 0;
    }
    Try* t = nullptr;
    for (Try& q : s_tries)
        if (!q.ticket) {
            t = &q;
            break;
        }
    if (!t) {
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (too many at once)");
        *out = std::move(r);
        return 0;
    }
    *t = Try();
    s_triesAsked++;
    t->ticket = s_nextTicket++;
    t->job = stProbeJobText(job);
    t->drawLimit = job.drawLimit;
    stHostPoll();
    return t->ticket;
}

bool stHostTryPoll(uint64_t ticket, StProbeResult* out)
{
    stHostPoll();
    Try* t = findTry(ticket);
    if (!t) {
        // (Not one of ours, or dropped: its asker never waits in vain.)
        StProbeResult r;
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (no such check)");
        *out = std::move(r);
        return true;
    }
    if (!t->ended) {
        // A try whose child could not be started ends at once.
        if (!t->sent && !running() && !startChild()) {
            StProbeResult r;
            snprintf(r.reason, sizeof r.reason, "the code could not be checked (kesta-code-probe %.60s)",
                     s_child.error[0] ? s_child.error : "missing");
            *out = std::move(r);
            *t = Try();
            return true;
        }
        return false;
    }
    *out = std::move(t->result);
    *t = Try();
    return true;
}

void stHostTryCancel(uint64_t ticket)
{
    Try* t = findTry(ticket);
    if (!t)
        return;
    if (t->ended) {
        if (t->result.verdict == ST_PROBE_OK)
            freeProgram(ticket);
        *t = Try();
        return;
    }
    t->dropped = true;
    if (!t->sent)
        *t = Try();
}

void stHostFree(uint64_t program) { freeProgram(program); }

int stHostGeneration() { return s_generation; }

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

unsigned char* stHostImageMemory(int channel, int w, int h, int levels)
{
    stHostImageDrop();
    const long long bytes = stImageBytes(w, h, levels);
    if (channel < 0 || channel >= 16 || bytes <= 0)
        return nullptr;
    const int fd = memfd_create("kesta-code-image", MFD_CLOEXEC);
    void* map = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, (off_t)bytes) == 0)
        map = mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        logError(LOG_CH_CODE, "[Shadertoy] No shared memory for layer %d's image (%lld MB): %s\n", channel + 1,
                 bytes >> 20, strerror(errno));
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    s_filling.channel = channel;
    s_filling.fd = fd;
    s_filling.map = (unsigned char*)map;
    s_filling.bytes = (size_t)bytes;
    s_filling.w = w;
    s_filling.h = h;
    s_filling.levels = levels;
    return s_filling.map;
}

bool stHostImageSend()
{
    if (s_filling.channel < 0 || !startChild() || !sendShm())
        return false;
    const int n = snprintf(s_line, sizeof s_line, "image %d %d %d %d 0\n", s_filling.channel, s_filling.w, s_filling.h,
                           s_filling.levels);
    if (!limitedChildSendFd(s_child, s_filling.fd, s_line, (size_t)n))
        return false;
    s_imageHeld[s_filling.channel] = (long long)s_filling.bytes;
    s_imagesTaking++;
    stHostImageDrop(); // (the child's now)
    return true;
}

void stHostImageDrop()
{
    if (s_filling.map)
        munmap(s_filling.map, s_filling.bytes);
    if (s_filling.fd >= 0)
        close(s_filling.fd);
    s_filling = Filling();
}

void stHostImageForget(int channel)
{
    if (channel < 0 || channel >= 16 || !s_imageHeld[channel] || !running())
        return;
    const int n = snprintf(s_line, sizeof s_line, "image %d 0 0 0 0\n", channel);
    send(s_line, (size_t)n);
    s_imageHeld[channel] = 0;
    s_imagesTaking++;
}

long long stHostImageHeld(int channel) { return channel >= 0 && channel < 16 && running() ? s_imageHeld[channel] : 0; }

bool stHostReserve(int w, int h)
{
    if (w <= 0 || h <= 0)
        return false;
    const size_t picture = (size_t)w * h * 8;
    if (s_shm && picture <= s_slotBytes) {
        s_shmW = w;
        s_shmH = h;
        return true;
    }
    for (const Batch& b : s_batches)
        if (b.state == ST_BATCH_BUSY || b.state == ST_BATCH_DONE)
            return false; // (its pictures are still to be read from this memory)
    // A quarter more than asked, so a window pulled wider does not make it
    // again at every step.
    const size_t page = 4096;
    const size_t slot = ((picture + picture / 4) + page - 1) / page * page;
    const size_t bytes = slot * ST_PICTURE_SLOTS;
    const int fd = memfd_create("kesta-code-pictures", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) {
        logError(LOG_CH_CODE, "[Shadertoy] No shared memory for the code layers' pictures (%zu MB): %s\n", bytes >> 20,
                 strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        logError(LOG_CH_CODE, "[Shadertoy] The code layers' pictures cannot be mapped (%zu MB): %s\n", bytes >> 20,
                 strerror(errno));
        close(fd);
        return false;
    }
    if (s_shm)
        munmap(s_shm, s_shmBytes);
    if (s_shmFd >= 0)
        close(s_shmFd);
    s_shmFd = fd;
    s_shm = (unsigned char*)map;
    s_shmBytes = bytes;
    s_slotBytes = slot;
    s_shmW = w;
    s_shmH = h;
    s_shmToSend = true;
    sendShm();
    return true;
}

bool stHostBatchSubmit(int kind, int w, int h, float limit, const StHostDraw* draws, int count)
{
    if (kind < 0 || kind >= ST_BATCH_KINDS || count <= 0 || count > ST_PICTURE_SLOTS)
        return false;
    Batch& b = s_batches[kind];
    if (b.state != ST_BATCH_IDLE || !s_shm || (size_t)w * h * 8 > s_slotBytes)
        return false;
    if (!startChild() || !sendShm())
        return false;
    // The header, then the draws (each line at most ST_DRAW_LINE_MAX).
    char* lines = s_line + 128;
    size_t used = 0;
    for (int k = 0; k < count; k++) {
        const int n = stHostDrawLine(draws[k], lines + used, sizeof s_line - 128 - used);
        if (n <= 0)
            return false;
        used += (size_t)n;
    }
    char header[128];
    const int hn = snprintf(header, sizeof header, "draw %d %d %d %d %.9g %zu\n", ++s_serial, w, h, count,
                            (double)limit, used);
    send(header, (size_t)hn);
    send(lines, used);
    b = Batch();
    b.state = ST_BATCH_BUSY;
    b.w = w;
    b.h = h;
    b.count = count;
    b.sent = true;
    if (s_sentCount == 0)
        s_batchSince = probeNow();
    s_sentBatches[s_sentCount++] = kind;
    return true;
}

int stHostBatchState(int kind) { return kind >= 0 && kind < ST_BATCH_KINDS ? s_batches[kind].state : ST_BATCH_IDLE; }

const StHostFailure& stHostBatchFailure(int kind)
{
    static const StHostFailure none;
    return kind >= 0 && kind < ST_BATCH_KINDS ? s_batches[kind].failure : none;
}

double stHostDrawSeconds(int kind, int draw)
{
    if (kind < 0 || kind >= ST_BATCH_KINDS || draw < 0 || draw >= ST_PICTURE_SLOTS)
        return 0.0;
    return s_batches[kind].seconds[draw];
}

void stHostBatchTaken(int kind)
{
    if (kind >= 0 && kind < ST_BATCH_KINDS && s_batches[kind].state != ST_BATCH_BUSY)
        s_batches[kind] = Batch();
}

const void* stHostPicture(int slot)
{
    if (!s_shm || slot < 0 || slot >= ST_PICTURE_SLOTS)
        return nullptr;
    return s_shm + (size_t)slot * s_slotBytes;
}

void* stHostPostInput()
{
    if (!s_shm || s_batches[ST_BATCH_POST].state == ST_BATCH_BUSY)
        return nullptr;
    return s_shm + (size_t)ST_PICTURE_POST_IN * s_slotBytes;
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

void stHostPoll()
{
    s_now = stProbeNow();
    if (running()) {
        const bool alive = limitedChildPoll(s_child, probeNow());
        readLines();
        if (!alive && s_child.state != LIMITED_CHILD_RUNNING && s_child.state != LIMITED_CHILD_NONE)
            childEnded();
        else
            sendShm();
    }
    checkClocks();
    sendTries();
}

void stHostWait(double seconds)
{
    if (!running() || seconds <= 0.0)
        return;
    LimitedChild* children[1] = {&s_child};
    limitedChildWait(children, 1, (int)std::ceil(seconds * 1000.0));
}

bool stHostWaitBatch(int kind, double seconds)
{
    const double until = steadyNow() + seconds;
    for (;;) {
        stHostPoll();
        if (stHostBatchState(kind) != ST_BATCH_BUSY)
            return true;
        const double left = until - steadyNow();
        if (left <= 0.0)
            return false;
        stHostWait(left < 0.25 ? left : 0.25);
    }
}

void stHostStop()
{
    if (running())
        stopChild(STOP_ASKED);
    for (Try& t : s_tries)
        if (t.ticket && !t.ended) {
            t.ended = true;
            t.sent = false;
            t.result = StProbeResult();
            snprintf(t.result.reason, sizeof t.result.reason, "the code could not be checked (stopped)");
        }
    for (Try& t : s_tries)
        if (t.dropped)
            t = Try();
    if (s_shm)
        munmap(s_shm, s_shmBytes);
    if (s_shmFd >= 0)
        close(s_shmFd);
    s_shm = nullptr;
    s_shmFd = -1;
    s_shmBytes = s_slotBytes = 0;
    stHostImageDrop();
    for (Batch& b : s_batches)
        if (b.state == ST_BATCH_BUSY)
            b.state = ST_BATCH_FAILED;
}

int stHostStarts() { return s_starts; }
int stHostTriesAsked() { return s_triesAsked; }
bool stHostRunning() { return running(); }
bool stHostBusy()
{
    // (a try's draws have the renderer to themselves)
    return running() && (!s_ready || s_imagesTaking > 0 || (s_tryTicket && s_answer.stage == ST_STAGE_DRAW));
}
int stHostDrawThreads() { return s_threads; }
