// The code probe's job and answer as text: read and written by the program
// and by the child alike (the child's program compiles this file on its own,
// without the rest of the program).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engines/code_layer_probe.h"

namespace {

constexpr const char* JOB_MAGIC = "kesta-code-probe 1";
constexpr int JOB_MAX_SIDE = 16384;
constexpr size_t JOB_MAX_SOURCE = 1u << 20;

} // namespace

bool stProbeNextLine(const std::string& text, size_t& at, std::string& line)
{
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
    char line[160];
    snprintf(line, sizeof line, "%s %d %d %.9g %d %zu %zu\n", JOB_MAGIC, job.width, job.height, (double)job.drawLimit,
             job.paramCount, job.vertex.size(), job.fragment.size());
    std::string text = line;
    for (int k = 0; k < job.paramCount && k < 32; k++) {
        const StProbeParam& p = job.params[k];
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
    StProbeJob job;
    char magic[32], version[8];
    double limit = 0.0;
    size_t vBytes = 0, fBytes = 0;
    if (sscanf(line.c_str(), "%31s %7s %d %d %lf %d %zu %zu", magic, version, &job.width, &job.height, &limit,
               &job.paramCount, &vBytes, &fBytes) != 8 ||
        std::string(magic) + " " + version != JOB_MAGIC)
        return false;
    if (job.width < 1 || job.height < 1 || job.width > JOB_MAX_SIDE || job.height > JOB_MAX_SIDE ||
        !(limit >= 0.0 && limit < 1e6) || job.paramCount < 0 || job.paramCount > 32 || vBytes > JOB_MAX_SOURCE ||
        fBytes > JOB_MAX_SOURCE)
        return false;
    job.drawLimit = (float)limit;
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
    if (text.size() - at != vBytes + fBytes)
        return false;
    job.vertex.assign(text, at, vBytes);
    job.fragment.assign(text, at + vBytes, fBytes);
    *out = std::move(job);
    return true;
}

void stProbeReadAnswer(const std::string& output, StProbeAnswer* out)
{
    StProbeAnswer a;
    size_t at = 0;
    std::string line;
    while (stProbeNextLine(output, at, line)) {
        char word[16] = {};
        if (sscanf(line.c_str(), "%15s", word) != 1)
            continue;
        const char* rest = line.c_str() + strlen(word);
        if (!strcmp(word, "stage")) {
            char stage[16] = {};
            if (sscanf(rest, "%15s", stage) == 1)
                a.stage = !strcmp(stage, "compile") ? ST_STAGE_COMPILE
                          : !strcmp(stage, "link")  ? ST_STAGE_LINK
                          : !strcmp(stage, "code")  ? ST_STAGE_CODE
                          : !strcmp(stage, "draw")  ? ST_STAGE_DRAW
                                                    : a.stage;
        } else if (!strcmp(word, "draw")) {
            sscanf(rest, "%d %d", &a.drawW, &a.drawH);
        } else if (!strcmp(word, "ok")) {
            double spm = -1.0;
            int w = 0, h = 0;
            double seconds = 0.0;
            if (sscanf(rest, "%ld %lf %d %d %lf", &a.peakKb, &spm, &w, &h, &seconds) >= 2) {
                a.ok = true;
                a.secondsPerMegapixel = std::isfinite(spm) && spm >= 0.0 ? spm : -1.0;
            }
        } else if (!strcmp(word, "error")) {
            size_t bytes = 0;
            if (sscanf(rest, "%ld %zu", &a.peakKb, &bytes) == 2) {
                a.error = true;
                a.log.assign(output, at < output.size() ? at : output.size(), bytes);
                at += bytes;
            }
        } else if (!strcmp(word, "died")) {
            sscanf(rest, "%d %ld", &a.died, &a.peakKb);
        } else if (!strcmp(word, "fail")) {
            snprintf(a.fail, sizeof a.fail, "%s", rest[0] == ' ' ? rest + 1 : rest);
            if (!a.fail[0])
                snprintf(a.fail, sizeof a.fail, "unknown");
        }
    }
    *out = std::move(a);
}
