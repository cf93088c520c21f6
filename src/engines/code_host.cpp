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

double readClock()
{
    if (g_stProbeClock)
        return g_stProbeClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

struct Try {
    uint64_t ticket = 0;  // 0: the slot is free
    std::string job;      // its text, until it is sent
    float drawLimit = 0;  // the job's runaway limit
    bool sent = false;    // in the child's hands
    bool ended = false;   // result holds its verdict, not yet taken
    bool dropped = false; // nobody wants the result: a program it leaves is freed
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

// What the child has been asked and has yet to answer, in the order asked.
enum RequestKind { REQ_TRY, REQ_BATCH };
struct Request {
    int kind;
    uint64_t ticket; // REQ_TRY
    int batch;       // REQ_BATCH: its kind
};
constexpr int REQUESTS = 4;

// Why the host stopped the child.
enum Stop { STOP_NONE = 0, STOP_TRY_WALL, STOP_TRY_DRAWS, STOP_DRAW_WALL, STOP_ASKED };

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
Request s_requests[REQUESTS];
int s_requestCount = 0;
double s_headSince = 0.0;    // the answer to the oldest request is awaited since (probe clock)
double s_lastLine = 0.0;     // the child last said something (probe clock)
StProbeAnswer s_answer;      // what the child said of the try it runs
double s_tryDrawsSince = -1; // that try's draws began (probe clock), -1 not yet
int s_drawing = -1;          // the batch draw begun and not yet ended, -1 none
bool s_runaway = false;      // the child said a draw ran past the limit
double s_runawaySeconds = 0;
int s_stop = STOP_NONE;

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
    s_now = readClock();
    if (!limitedChildStart(s_child, argv, limits, std::string(), probeNow())) {
        logError(LOG_CH_CODE, "[Shadertoy] The code checker %s cannot be started: %s\n", program, s_child.error);
        return false;
    }
    s_generation++;
    s_starts++;
    s_ready = false;
    s_threads = 0;
    s_requestCount = 0;
    s_lastLine = s_headSince = probeNow();
    s_drawing = -1;
    s_runaway = false;
    s_stop = STOP_NONE;
    s_shmToSend = s_shmFd >= 0;
    sendShm();
    logInfo(LOG_CH_CODE, "[Shadertoy] Code host started (%s)\n", program);
    return true;
}

void popRequest()
{
    for (int k = 1; k < s_requestCount; k++)
        s_requests[k - 1] = s_requests[k];
    if (s_requestCount > 0)
        s_requestCount--;
    s_headSince = probeNow();
    s_answer = StProbeAnswer();
    s_tryDrawsSince = -1.0;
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

// The reason a batch's draw ended the child.
void drawFailure(StHostFailure& f, int state, int code)
{
    const int memoryMb = g_stProbeMemoryMb;
    const bool memory = memoryMb > 0 && s_answer.peakKb >= (long)memoryMb * 1024 * 3 / 4;
    f.draw = s_drawing;
    if (s_stop == STOP_DRAW_WALL)
        snprintf(f.reason, sizeof f.reason, "its draw did not end within %d s", ST_PROBE_DRAW_WALL_SECONDS);
    else if (s_runaway || (state == LIMITED_CHILD_EXITED && code == EXIT_RUNAWAY))
        snprintf(f.reason, sizeof f.reason, "its draw took more than %.1f s", s_runaway ? s_runawaySeconds : 0.0);
    else if (state == LIMITED_CHILD_SIGNALLED && memory)
        snprintf(f.reason, sizeof f.reason, "its draw needed more than %d MB", memoryMb);
    else if (state == LIMITED_CHILD_SIGNALLED && code == SIGKILL)
        snprintf(f.reason, sizeof f.reason, "its draw needed more memory than there is");
    else if (state == LIMITED_CHILD_SIGNALLED)
        snprintf(f.reason, sizeof f.reason, "the driver crashed drawing this code");
    else if (s_answer.fail[0])
        snprintf(f.reason, sizeof f.reason, "the code could not be drawn (%s)", s_answer.fail);
    else
        snprintf(f.reason, sizeof f.reason, "the code host ended (code %d)", code);
    if (s_drawing < 0 && s_stop != STOP_DRAW_WALL)
        f.draw = -1; // (not one of its draws: nobody to blame)
}

// The child has ended: every request gets its end, the tries not yet
// answered go to the next child.
void childEnded()
{
    const int state = s_stop == STOP_TRY_WALL ? LIMITED_CHILD_TIMED_OUT : s_child.state;
    const int code = s_child.state == LIMITED_CHILD_SIGNALLED ? s_child.signal : s_child.exitCode;
    for (int k = 0; k < s_requestCount; k++) {
        const Request& r = s_requests[k];
        if (r.kind == REQ_TRY) {
            if (k == 0) {
                StProbeResult result;
                stProbeJudge(s_answer, state, code,
                             s_stop == STOP_TRY_DRAWS
                                 ? drawAllowance(findTry(r.ticket) ? findTry(r.ticket)->drawLimit : 0.0f)
                                 : 0.0,
                             &result);
                result.peakKb = s_answer.peakKb;
                if (s_stop == STOP_ASKED) {
                    result = StProbeResult();
                    snprintf(result.reason, sizeof result.reason, "the code could not be checked (stopped)");
                }
                endTry(r.ticket, result);
            } else if (Try* t = findTry(r.ticket)) {
                t->sent = false; // (tried again by the next child)
            }
        } else {
            Batch& b = s_batches[r.batch];
            b.state = ST_BATCH_FAILED;
            b.failure = StHostFailure();
            if (k == 0)
                drawFailure(b.failure, s_child.state, code);
            else
                snprintf(b.failure.reason, sizeof b.failure.reason, "the code host ended");
        }
    }
    if (s_requestCount == 0 && s_answer.fail[0])
        logError(LOG_CH_CODE, "[Shadertoy] The code host could not run: %s\n", s_answer.fail);
    else if (s_stop != STOP_ASKED)
        logWarn(LOG_CH_CODE, "[Shadertoy] Code host ended (%s %d)\n",
                s_child.state == LIMITED_CHILD_SIGNALLED ? "signal" : "code", code);
    s_requestCount = 0;
    s_answer = StProbeAnswer();
    s_ready = false;
    s_drawing = -1;
    s_tryDrawsSince = -1.0;
    s_child = LimitedChild();
    s_generation++; // (its programs are gone)
}

void stopChild(int why)
{
    s_stop = why;
    limitedChildKill(s_child);
    childEnded();
}

// One line the child said (and an error's log after it).
void takeLine(const char* line, size_t len, const char* log, size_t logBytes)
{
    s_lastLine = probeNow();
    char word[16] = {};
    size_t w = 0;
    while (w < len && w + 1 < sizeof word && line[w] != ' ')
        word[w] = line[w], w++;
    char text[256];
    const size_t n = len < sizeof text - 1 ? len : sizeof text - 1;
    memcpy(text, line, n);
    text[n] = '\0';
    const char* rest = text + w;
    if (!strcmp(word, "ready")) {
        sscanf(rest, "%d", &s_threads);
        s_ready = true;
        s_headSince = probeNow();
        return;
    }
    if (!strcmp(word, "died") || !strcmp(word, "fail")) {
        stProbeAnswerLine(line, len, &s_answer); // (the end follows)
        return;
    }
    if (s_requestCount == 0)
        return;
    const Request head = s_requests[0];
    if (head.kind == REQ_TRY) {
        stProbeAnswerLine(line, len, &s_answer);
        if (!strcmp(word, "stage") && s_answer.stage == ST_STAGE_DRAW && s_tryDrawsSince < 0.0)
            s_tryDrawsSince = probeNow();
        if (!strcmp(word, "error"))
            s_answer.log.assign(log, logBytes);
        if (s_answer.ok || s_answer.error) {
            StProbeResult result;
            stProbeJudge(s_answer, LIMITED_CHILD_RUNNING, 0, 0.0, &result);
            result.peakKb = s_answer.peakKb;
            const uint64_t ticket = head.ticket;
            popRequest();
            endTry(ticket, result);
        }
        return;
    }
    Batch& b = s_batches[head.batch];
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
        popRequest();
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
    for (int k = 0; k < s_requestCount; k++)
        if (s_requests[k].kind == REQ_TRY)
            return;
    Try* next = nullptr;
    for (Try& t : s_tries)
        if (t.ticket && !t.sent && !t.ended && !t.dropped && (!next || t.ticket < next->ticket))
            next = &t;
    // (a dropped try that never went needs no answer)
    for (Try& t : s_tries)
        if (t.ticket && t.dropped && !t.sent)
            t = Try();
    if (!next || s_requestCount >= REQUESTS || !startChild())
        return;
    const int n = snprintf(s_line, sizeof s_line, "try %llx %zu\n", (unsigned long long)next->ticket, next->job.size());
    send(s_line, (size_t)n);
    send(next->job.data(), next->job.size());
    next->sent = true;
    if (s_requestCount == 0)
        s_headSince = probeNow();
    s_requests[s_requestCount++] = Request{REQ_TRY, next->ticket, 0};
}

// Stops a child whose answer is overdue.
void checkClocks()
{
    if (!running())
        return;
    const double now = probeNow();
    if (!s_ready && now - s_child.started > g_stProbeWallSeconds) {
        stopChild(STOP_TRY_WALL); // (it never came up)
        return;
    }
    if (s_requestCount == 0 || !s_ready)
        return;
    const Request& head = s_requests[0];
    if (head.kind == REQ_TRY) {
        const Try* t = findTry(head.ticket);
        const float limit = t ? t->drawLimit : 0.0f;
        if (s_tryDrawsSince >= 0.0 && limit > 0.0f && now - s_tryDrawsSince > drawAllowance(limit))
            stopChild(STOP_TRY_DRAWS);
        else if (now - s_headSince > g_stProbeWallSeconds)
            stopChild(STOP_TRY_WALL);
    } else if (now - s_lastLine > ST_PROBE_DRAW_WALL_SECONDS && now - s_headSince > ST_PROBE_DRAW_WALL_SECONDS) {
        stopChild(STOP_DRAW_WALL);
    }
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

void stHostImage(int channel, int w, int h, const unsigned char* rgba)
{
    if (channel < 0 || channel >= 16 || !running())
        return;
    const size_t bytes = rgba && w > 0 && h > 0 ? (size_t)w * h * 4 : 0;
    const int n = snprintf(s_line, sizeof s_line, "image %d %d %d %zu\n", channel, bytes ? w : 0, bytes ? h : 0, bytes);
    send(s_line, (size_t)n);
    if (bytes)
        send((const char*)rgba, bytes);
}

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
    if (b.state != ST_BATCH_IDLE || !s_shm || (size_t)w * h * 8 > s_slotBytes || s_requestCount >= REQUESTS)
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
    if (s_requestCount == 0)
        s_headSince = probeNow();
    s_requests[s_requestCount++] = Request{REQ_BATCH, 0, kind};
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
    s_now = readClock();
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
    for (Batch& b : s_batches)
        if (b.state == ST_BATCH_BUSY)
            b.state = ST_BATCH_FAILED;
}

int stHostStarts() { return s_starts; }
int stHostTriesAsked() { return s_triesAsked; }
bool stHostRunning() { return running(); }
int stHostDrawThreads() { return s_threads; }
