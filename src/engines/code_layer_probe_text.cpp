// The code probe's texts: a try's job and answer, a frame's draw lines and
// the default channel picture, read and written by the program and by the
// child alike (the child's program compiles this file on its own, without
// the rest of the program).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/code_layer_probe.h"

namespace {

// Two words joined by one space. stProbeJobRead scans them apart and puts them together again
// before comparing, so a new value needs the same form, with at most 31 characters before the
// space and 7 after it.
constexpr const char* JOB_MAGIC = "kesta-code-probe 2";
constexpr int JOB_MAX_SIDE = 16384;
constexpr size_t JOB_MAX_SOURCE = 1u << 20;
// Largest log an error line may announce, 65536 bytes. stProbeLogBytes answers 0 for a bigger
// count, and the reader then skips nothing.
constexpr size_t LOG_MAX_BYTES = 1u << 16;

// The first word of a line and where the rest starts.
bool firstWord(const char* line, size_t len, char* word, size_t cap, const char** rest)
{
    // Leading spaces are dropped, and a word longer than cap - 1 characters is cut there, with
    // rest starting inside the word. Otherwise rest starts at the space after the word or at the
    // end of the line. An empty or blank line gives false.
    size_t k = 0;
    while (k < len && line[k] == ' ')
        k++;
    size_t n = 0;
    while (k < len && line[k] != ' ' && n + 1 < cap)
        word[n++] = line[k++];
    word[n] = '\0';
    *rest = line + k;
    return n > 0;
}

} // namespace

bool stProbeNextLine(const std::string& text, size_t& at, std::string& line)
{
    // The end test is >= because at can stand one past the text. For "a\nb" the calls leave at on
    // 2 and then on 4, while the size is 3, and the third call returns false. A final newline
    // yields no extra empty line.
    if (at >= text.size())
        return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
        end = text.size();
    line.assign(text, at, end - at);
    at = end + 1;
    return true;
}

std::string stProbeJobText(const StProbeJob& job)
{
    // The header carries the number of parameter lines and the byte size of both sources. The
    // sources follow unescaped and without a separator, so only those two sizes tell the reader
    // where the vertex text ends and the fragment text begins.
    char line[200];
    snprintf(line, sizeof line, "%s %d %d %.9g %d %d %d %zu %zu\n", JOB_MAGIC, job.width, job.height,
             (double)job.drawLimit, job.cpuSeconds, job.post ? 1 : 0, job.paramCount, job.vertex.size(),
             job.fragment.size());
    std::string text = line;
    for (int k = 0; k < job.paramCount && k < 32; k++) {
        const StProbeParam& p = job.params[k];
        // The name is cut at 47 characters to fit the reader's %47s, and it must be a single word
        // because the reader splits at white space. Nine significant digits bring a float back
        // unchanged. A value that is not finite goes out as 0, since the reader would refuse the
        // whole job over it.
        snprintf(line, sizeof line, "%.47s %s %.9g\n", p.name, p.isInt ? "int" : "float",
                 std::isfinite(p.value) ? (double)p.value : 0.0);
        text += line;
    }
    return text + job.vertex + job.fragment;
}

bool stProbeJobRead(const std::string& text, StProbeJob* out)
{
    size_t at = 0;
    std::string line;
    if (!stProbeNextLine(text, at, line))
        return false;
    // The job is built in a local and moved to out at the very end, so a text refused halfway
    // leaves the caller's job as it was.
    StProbeJob job;
    char magic[32], version[8];
    double limit = 0.0;
    int post = 0;
    size_t vBytes = 0, fBytes = 0;
    if (sscanf(line.c_str(), "%31s %7s %d %d %lf %d %d %d %zu %zu", magic, version, &job.width, &job.height, &limit,
               &job.cpuSeconds, &post, &job.paramCount, &vBytes, &fBytes) != 10 ||
        std::string(magic) + " " + version != JOB_MAGIC)
        return false;
    // The limit is tested as "not inside the range" so that NaN is refused too. paramCount must be
    // checked before the loop below, which uses it to index the 32 entries of params.
    if (job.width < 1 || job.height < 1 || job.width > JOB_MAX_SIDE || job.height > JOB_MAX_SIDE ||
        !(limit >= 0.0 && limit < 1e6) || job.cpuSeconds < 0 || job.cpuSeconds > 100000 || (post != 0 && post != 1) ||
        job.paramCount < 0 || job.paramCount > 32 || vBytes > JOB_MAX_SOURCE || fBytes > JOB_MAX_SOURCE)
        return false;
    job.drawLimit = (float)limit;
    job.post = post == 1;
    for (int k = 0; k < job.paramCount; k++) {
        if (!stProbeNextLine(text, at, line))
            return false;
        StProbeParam& p = job.params[k];
        char type[8];
        double value = 0.0;
        if (sscanf(line.c_str(), "%47s %7s %lf", p.name, type, &value) != 3 || !std::isfinite(value))
            return false;
        p.isInt = !strcmp(type, "int");
        p.value = (float)value;
    }
    // The rest must be exactly the two sources, with no byte missing or left over. If the last
    // line had no newline, at is one past the end and the subtraction wraps to a huge number,
    // which cannot equal two sizes of at most 1 MiB each.
    if (text.size() - at != vBytes + fBytes)
        return false;
    job.vertex.assign(text, at, vBytes);
    job.fragment.assign(text, at + vBytes, fBytes);
    *out = std::move(job);
    return true;
}

size_t stProbeLogBytes(const char* line, size_t len)
{
    // Gives the size of the raw log that follows an "error" line, or 0 for other lines, malformed
    // ones and counts over the limit. The numbers are scanned up to a NUL, so the text behind line
    // has to be terminated even though len is passed.
    char word[16];
    const char* rest = nullptr;
    if (!firstWord(line, len, word, sizeof word, &rest) || strcmp(word, "error"))
        return 0;
    long peak = 0;
    size_t bytes = 0;
    return sscanf(rest, "%ld %zu", &peak, &bytes) == 2 && bytes <= LOG_MAX_BYTES ? bytes : 0;
}

void stProbeAnswerLine(const char* line, size_t len, StProbeAnswer* a)
{
    // Each call updates just the fields its line speaks of, so the answer builds up over several
    // lines and a later line overrides an earlier one. Lines with an unknown first word change
    // nothing.
    char word[16];
    const char* rest = nullptr;
    // (a line is read as a text of its own: the child's lines are short)
    char text[512];
    // At most 511 characters are kept, which leaves room for the terminator that the scans below
    // rely on.
    const size_t n = len < sizeof text - 1 ? len : sizeof text - 1;
    memcpy(text, line, n);
    text[n] = '\0';
    if (!firstWord(text, n, word, sizeof word, &rest))
        return;
    if (!strcmp(word, "stage")) {
        char stage[16] = {};
        double seconds = 0.0;
        // Only the draw stage's time is stored: "stage draw 0.25" sets codeSeconds to 0.25. The
        // stage name is scanned again below, so a line without a time still moves the stage on,
        // and an unknown name keeps the stage reached before.
        if (sscanf(rest, "%15s %lf", stage, &seconds) == 2 && !strcmp(stage, "draw") && std::isfinite(seconds) &&
            seconds >= 0.0)
            a->codeSeconds = seconds;
        if (sscanf(rest, "%15s", stage) == 1)
            a->stage = !strcmp(stage, "compile") ? ST_STAGE_COMPILE
                       : !strcmp(stage, "link")  ? ST_STAGE_LINK
                       : !strcmp(stage, "code")  ? ST_STAGE_CODE
                       : !strcmp(stage, "draw")  ? ST_STAGE_DRAW
                                                 : a->stage;
    } else if (!strcmp(word, "draw")) {
        sscanf(rest, "%d %d", &a->drawW, &a->drawH);
    } else if (!strcmp(word, "ok")) {
        double spm = -1.0;
        int w = 0, h = 0;
        double seconds = 0.0;
        // The first two numbers are enough for a success. A speed that is negative or not finite
        // is stored as -1, which marks it as unmeasured, while ok stays true.
        if (sscanf(rest, "%ld %lf %d %d %lf", &a->peakKb, &spm, &w, &h, &seconds) >= 2) {
            a->ok = true;
            a->secondsPerMegapixel = std::isfinite(spm) && spm >= 0.0 ? spm : -1.0;
        }
    } else if (!strcmp(word, "error")) {
        size_t bytes = 0;
        if (sscanf(rest, "%ld %zu", &a->peakKb, &bytes) == 2)
            a->error = true;
    } else if (!strcmp(word, "died")) {
        sscanf(rest, "%d %ld", &a->died, &a->peakKb);
    } else if (!strcmp(word, "fail")) {
        // One space after the word is skipped, the rest is the message. An empty message becomes
        // "unknown", so that a fail line leaves text behind in fail.
        snprintf(a->fail, sizeof a->fail, "%s", rest[0] == ' ' ? rest + 1 : rest);
        if (!a->fail[0])
            snprintf(a->fail, sizeof a->fail, "unknown");
    }
}

void stProbeReadAnswer(const std::string& output, StProbeAnswer* out)
{
    StProbeAnswer a;
    size_t at = 0;
    std::string line;
    while (stProbeNextLine(output, at, line)) {
        stProbeAnswerLine(line.data(), line.size(), &a);
        // The log is raw text and has to be stepped over, or a log line such as "ok 1 2" would be
        // read as an answer. With "error 2048 5\nhello\n" at is 13 after the first line, the log
        // is "hello" and at moves to 18. The newline left there reads as an empty line and is
        // ignored.
        if (const size_t bytes = stProbeLogBytes(line.data(), line.size())) {
            // at may be one past the end here, and assign throws for a start beyond the size,
            // hence the clamp. A log cut short gives what there is.
            a.log.assign(output, at < output.size() ? at : output.size(), bytes);
            at += bytes;
        }
    }
    *out = std::move(a);
}

// ---------------------------------------------------------------------------
// Draw lines
// ---------------------------------------------------------------------------

int stHostDrawLine(const StHostDraw& d, char* out, size_t cap)
{
    // Values that are not finite are written as 0, so the line holds plain numbers only.
    auto finite = [](float v) { return std::isfinite(v) ? (double)v : 0.0; };
    int n = snprintf(out, cap,
                     "%llx %d %d %.9g %.9g %d %.9g %.9g %.9g %.9g %.9g %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g "
                     "%d %d",
                     (unsigned long long)d.program, d.picture, d.channel, finite(d.time), finite(d.timeDelta), d.frame,
                     finite(d.sampleRate), finite(d.mouse[0]), finite(d.mouse[1]), finite(d.mouse[2]),
                     finite(d.mouse[3]), d.haveDate ? 1 : 0, finite(d.date[0]), finite(d.date[1]), finite(d.date[2]),
                     finite(d.date[3]), finite(d.zoom), finite(d.panX), finite(d.panY), finite(d.vflip),
                     d.channelResolution ? 1 : 0, d.paramCount);
    // snprintf returns the length it wanted, not what it wrote, so once n reaches cap the buffer
    // is full and the loop must stop before cap - n wraps.
    for (int k = 0; k < d.paramCount && k < 32 && n > 0 && (size_t)n < cap; k++)
        n += snprintf(out + n, cap - (size_t)n, " %.9g", finite(d.params[k]));
    // Both the newline and the terminator must still fit. With cap 100 a text of 98 characters
    // passes and one of 99 gives 0, so a line is delivered whole or not at all.
    if (n <= 0 || (size_t)n + 1 >= cap)
        return 0;
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

bool stHostDrawRead(const char* line, StHostDraw* out)
{
    StHostDraw d;
    unsigned long long program = 0;
    int haveDate = 0, chanRes = 0, used = 0;
    // The 22 fields must keep the order and number used in stHostDrawLine. %n does not count as a
    // field; it records where the parameters start.
    if (sscanf(line, "%llx %d %d %f %f %d %f %f %f %f %f %d %f %f %f %f %f %f %f %f %d %d%n", &program, &d.picture,
               &d.channel, &d.time, &d.timeDelta, &d.frame, &d.sampleRate, &d.mouse[0], &d.mouse[1], &d.mouse[2],
               &d.mouse[3], &haveDate, &d.date[0], &d.date[1], &d.date[2], &d.date[3], &d.zoom, &d.panX, &d.panY,
               &d.vflip, &chanRes, &d.paramCount, &used) != 22)
        return false;
    if (d.picture < 0 || d.picture >= ST_PICTURE_SLOTS || d.channel < ST_CHANNEL_DEFAULT ||
        d.channel > ST_CHANNEL_POST || d.paramCount < 0 || d.paramCount > 32)
        return false;
    const char* at = line + used;
    for (int k = 0; k < d.paramCount; k++) {
        char* end = nullptr;
        d.params[k] = strtof(at, &end);
        // strtof leaves end at its start when it finds no number, which means fewer values than
        // paramCount promised.
        if (end == at)
            return false;
        at = end;
    }
    d.program = program;
    d.haveDate = haveDate != 0;
    d.channelResolution = chanRes != 0;
    *out = d;
    return true;
}

long long stImageBytes(int w, int h, int levels)
{
    long long bytes = 0;
    for (int k = 0; k < levels && w > 0 && h > 0; k++) {
        // Four bytes a pixel, summed over the levels, with each side halved, rounded down and held
        // at 1. For 4 x 2 and three levels that is 32 + 8 + 4 = 44. The long long factor comes
        // first so that the product is not formed in int.
        bytes += 4LL * w * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes;
}

void stChannelPicture(unsigned char* px, int n)
{
    // px must hold n * n * 4 bytes, RGBA by rows. Three sine waves at different angles give each
    // channel its own slope, so a shifted or flipped picture can be told apart.
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const float u = (float)x / n, v = (float)y / n;
            const float r = 0.5f + 0.5f * std::sin(6.2831853f * (u * 2.0f + v * 0.5f));
            const float g = 0.5f + 0.5f * std::sin(6.2831853f * (v * 3.0f - u) + 2.1f);
            const float b = 0.5f + 0.5f * std::sin(6.2831853f * (u + v) * 1.5f + 4.2f);
            // Grid lines two pixels wide every 32 pixels. They are 240 grey while the waves reach
            // 230 at most, so they stay brighter than the pattern.
            const bool line = (x % 32) < 2 || (y % 32) < 2;
            unsigned char* p = &px[((size_t)y * n + x) * 4];
            p[0] = (unsigned char)(line ? 240 : r * 230.0f);
            p[1] = (unsigned char)(line ? 240 : g * 230.0f);
            p[2] = (unsigned char)(line ? 240 : b * 230.0f);
            p[3] = 255;
        }
}
