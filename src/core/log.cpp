// KESTA: the log (see log.h).
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

// Filters log lines by channel and level, writes those that pass to stdout and hands them to an
// optional sink. The first check of a valid channel sets the state of all channels from the
// KESTA_LOG environment variable, unless logConfigure came first; a later logConfigure replaces
// that state. The writing functions end in logWriteV, which formats a line before it takes the
// write lock. Once configured, filtering reads atomics without a lock. An entry's position in this
// table is its LogChannel value and its index in s_state, so the order matters.
const LogChannelInfo LOG_CHANNELS[LOG_CHANNEL_COUNT] = {
    {"app", "[KESTA] [TestDrive] [Splash] [FONT] [TTF] [IMG] [input]", true},
    {"files", "the writer's own tag ([Preset], [Timeline], [MIDI], ...) on safe writes", true},
    {"palettes", "user palettes", true},
    {"engines", "[Engines], engine shader build failures", true},
    {"control", "[Control]", true},
    {"midi", "[MIDI] [MIDI DEBUG] [ROT]", true},
    {"audio", "[Audio]", true},
    {"video", "[Video] [Video:n] [Video Audio]", true},
    {"flame", "[Flame]", true},
    {"image", "[Image]", true},
    {"text", "[MSDF] [TEXT] [TTF]", true},
    {"scope", "[scope] [osc]", true},
    {"debruijn", "[DB63]", true},
    {"penrose", "[Penrose] [DIAG]", true},
    {"attractor", "[Attr4D]", true},
    {"curves", "[spiro] [JFA] [curves]", true},
    {"code", "[Shadertoy n]", true},
    {"milkdrop", "[MilkDrop]", true},
    {"line4d", "[Hyper] [Maurer4D] [Harmo4D] [Spiro4D] [Guillo4D] [Line4D]", true},
    {"render", "render targets, textures, simulations", true},
    {"creature", "[CR]", true},
    {"shaders", "[shaders] [ShaderAssembler] [ToolManager] [preprocess] [loadToolShader] [reloadShaders]", true},
    {"shader-cache", "[shader-cache]", true},
    {"warmup", "[warmup]", true},
    {"spec", "[spec] (specialised programs)", true},
    {"compile-worker", "[compile-worker]", true},
    {"vol-diag", "[VOL-DIAG]", true},
    {"scene", "[Preset]", true},
    {"timeline", "[Timeline]", true},
    {"recorder", "[Recorder]", true},
    {"screenshot", "[Screenshot]", true},
    {"library", "[Packs] [Library] [Thumbs]", true},
    {"ui", "[Places] [UI]", true},
    {"frame", "[frame] (each frame's passes and their times)", true},
};

namespace {

// Bits of a channel's state.
constexpr unsigned char STATE_ON = 1;    // info, warn and error lines
constexpr unsigned char STATE_DEBUG = 2; // debug lines

// All zero, so every channel is off, until applyList has run; logEnabled therefore configures
// before it reads.
std::atomic<unsigned char> s_state[LOG_CHANNEL_COUNT];
std::atomic<bool> s_configured{false};
std::mutex s_configMutex; // guards configuring
std::mutex s_writeMutex;  // guards writing a line and the sink
LogSinkFn s_sink = nullptr;
void* s_sinkUser = nullptr;
// Per thread, so a line from another thread waits for s_writeMutex instead of being dropped.
thread_local bool t_inSink = false; // in the sink: what it logs is dropped

// Applies a KESTA_LOG-style list over the defaults. The first name that is
// no channel goes to unknown (empty when all were known).
void applyList(const char* list, char* unknown, size_t unknownBytes)
{
    unknown[0] = 0;
    for (int c = 0; c < LOG_CHANNEL_COUNT; c++)
        s_state[c].store(LOG_CHANNELS[c].on ? STATE_ON : 0, std::memory_order_relaxed);
    if (!list)
        return;
    const char* p = list;
    // Entries apply from left to right and later ones win: "none,midi" turns every channel off and
    // then midi on, while "-midi" alone leaves the others at their defaults.
    while (*p) {
        while (*p == ',' || *p == ' ' || *p == '\t')
            p++;
        const char* start = p;
        while (*p && *p != ',' && *p != ' ' && *p != '\t')
            p++;
        size_t len = (size_t)(p - start);
        if (len == 0)
            continue;
        const bool off = start[0] == '-';
        if (off) {
            start++;
            len--;
        }
        // Naming a channel also turns on its debug lines, which the defaults leave off; a minus
        // clears both bits.
        const unsigned char state = off ? 0 : (STATE_ON | STATE_DEBUG);
        if ((len == 3 && strncasecmp(start, "all", 3) == 0) || (len == 4 && strncasecmp(start, "none", 4) == 0)) {
            const unsigned char all = (len == 4) ? 0 : state;
            for (int c = 0; c < LOG_CHANNEL_COUNT; c++)
                s_state[c].store(all, std::memory_order_relaxed);
            continue;
        }
        int found = -1;
        // The lengths are compared first because strncasecmp over len characters alone would
        // accept a prefix, such as "pen" for "penrose".
        for (int c = 0; c < LOG_CHANNEL_COUNT && found < 0; c++)
            if (strlen(LOG_CHANNELS[c].name) == len && strncasecmp(LOG_CHANNELS[c].name, start, len) == 0)
                found = c;
        if (found >= 0)
            s_state[found].store(state, std::memory_order_relaxed);
        else if (!unknown[0] && len > 0)
            snprintf(unknown, unknownBytes, "%.*s", (int)len, start);
    }
}

// Applies list; with firstOnly, only when nothing configured the log yet.
void configure(const char* list, bool firstOnly)
{
    char unknown[64];
    {
        std::lock_guard<std::mutex> lock(s_configMutex);
        // Checked again under the lock: two threads may both find the log unconfigured, and the
        // later one must not overwrite what the first, or a logConfigure, has set.
        if (firstOnly && s_configured.load(std::memory_order_relaxed))
            return;
        applyList(list, unknown, sizeof(unknown));
        // Stored after the channel states with release order, so a thread that sees true through
        // the acquire load in ensureConfigured also sees those states.
        s_configured.store(true, std::memory_order_release);
    }
    // Warned about only after the lock is gone: the line runs the sink, and a sink that called
    // logConfigure would otherwise wait on s_configMutex forever. The warning passes the filter
    // like any line, so "-app" in the list hides it.
    if (unknown[0])
        logWarn(LOG_CH_APP, "[KESTA] KESTA_LOG names no channel \"%s\"", unknown);
}

void ensureConfigured()
{
    if (!s_configured.load(std::memory_order_acquire))
        configure(std::getenv("KESTA_LOG"), true);
}

} // namespace

bool logEnabled(LogChannel channel, LogLevel level)
{
    // Guards the index into s_state, as a caller may cast any int to LogChannel.
    if ((int)channel < 0 || (int)channel >= LOG_CHANNEL_COUNT)
        return false;
    ensureConfigured();
    const unsigned char state = s_state[channel].load(std::memory_order_relaxed);
    return (state & (level == LOG_LEVEL_DEBUG ? STATE_DEBUG : STATE_ON)) != 0;
}

void logWriteV(LogChannel channel, LogLevel level, const char* format, va_list args)
{
    if (!format || t_inSink || !logEnabled(channel, level))
        return;
    char buf[LOG_LINE_BYTES];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long line needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(buf, sizeof(buf), format, args);
    char* text = buf;
    char* heap = nullptr;
    if (n < 0) {
        va_end(again);
        return;
    }
    // n is the full length without the terminator, so a line of exactly LOG_LINE_BYTES characters
    // has already been cut.
    if (n >= (int)sizeof(buf)) {
        // A long line (a driver's whole compile log): formatted again in
        // full; without the memory it goes out cut at the buffer.
        heap = static_cast<char*>(std::malloc((size_t)n + 2));
        if (heap) {
            vsnprintf(heap, (size_t)n + 1, format, again);
            text = heap;
        } else {
            n = (int)sizeof(buf) - 1;
        }
    }
    va_end(again);
    size_t len = (size_t)n;
    // One trailing newline is dropped so that each line ends in exactly one: "hi" and "hi\n" both
    // give len 2.
    if (len > 0 && text[len - 1] == '\n')
        len--;
    {
        // One lock covers the output and the sink, so lines never mix and the sink gets them in
        // the order they were written.
        std::lock_guard<std::mutex> lock(s_writeMutex);
        // The newline takes the terminator's place for fwrite, which goes by length; the zero put
        // back afterwards gives the sink the text without a newline.
        text[len] = '\n';
        fwrite(text, 1, len + 1, stdout);
        text[len] = 0;
        if (s_sink) {
            // A line logged from inside the sink would lock s_writeMutex a second time on this
            // thread; the flag makes logWriteV return before that.
            t_inSink = true;
            s_sink(s_sinkUser, channel, level, text);
            t_inSink = false;
        }
    }
    std::free(heap);
}

void logWrite(LogChannel channel, LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logWriteV(channel, level, format, args);
    va_end(args);
}

// A disabled channel returns before any formatting; logWriteV repeats the check for those who call
// it directly.
#define KESTA_LOG_AT(fn, level)                                                                                        \
    void fn(LogChannel channel, const char* format, ...)                                                               \
    {                                                                                                                  \
        if (!logEnabled(channel, level))                                                                               \
            return;                                                                                                    \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        logWriteV(channel, level, format, args);                                                                       \
        va_end(args);                                                                                                  \
    }
KESTA_LOG_AT(logDebug, LOG_LEVEL_DEBUG)
KESTA_LOG_AT(logInfo, LOG_LEVEL_INFO)
KESTA_LOG_AT(logWarn, LOG_LEVEL_WARN)
KESTA_LOG_AT(logError, LOG_LEVEL_ERROR)
#undef KESTA_LOG_AT

void logConfigure(const char* list) { configure(list, false); }

int logChannelByName(const char* name)
{
    if (!name)
        return -1;
    for (int c = 0; c < LOG_CHANNEL_COUNT; c++)
        if (strcasecmp(LOG_CHANNELS[c].name, name) == 0)
            return c;
    return -1;
}

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LOG_LEVEL_DEBUG: return "debug";
    case LOG_LEVEL_INFO: return "info";
    case LOG_LEVEL_WARN: return "warn";
    case LOG_LEVEL_ERROR: return "error";
    }
    // Reached only by a value outside the enum, so the result is never null.
    return "info";
}

void logSetSink(LogSinkFn sink, void* user)
{
    // Waits for a running sink call to end, so the old user pointer is no longer in use on return.
    // A sink must not call this itself, as its thread already holds the mutex.
    std::lock_guard<std::mutex> lock(s_writeMutex);
    s_sink = sink;
    s_sinkUser = user;
}
