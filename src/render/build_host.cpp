// The build host: the request it reads, the child it runs.
#include "render/build_host.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <mutex>

#include "core/log.h"
#include "platform/limited_child.h"
#include "render/preprocess.h"
#include "render/shaders.h"

namespace {

std::mutex s_programMutex;
std::string s_program; // the child's program (under s_programMutex)
std::atomic<int> s_built{0}, s_started{0};

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the request: "<field> <bytes>\n<bytes>\n" and "<field> <number>\n" lines ----

void putText(std::string& out, const char* field, const std::string& text)
{
    char head[64];
    snprintf(head, sizeof head, "%s %zu\n", field, text.size());
    out += head;
    out += text;
    out += '\n';
}

void putNumber(std::string& out, const char* field, long long n)
{
    char line[64];
    snprintf(line, sizeof line, "%s %lld\n", field, n);
    out += line;
}

struct Reader {
    const std::string& s;
    size_t at = 0;
    bool ok = true;

    // The next line's field name and number.
    long long number(const char* field)
    {
        const size_t len = strlen(field);
        if (!ok || s.compare(at, len, field) != 0 || at + len >= s.size() || s[at + len] != ' ') {
            ok = false;
            return 0;
        }
        char* end = nullptr;
        const long long n = strtoll(s.c_str() + at + len + 1, &end, 10);
        if (!end || *end != '\n') {
            ok = false;
            return 0;
        }
        at = (size_t)(end - s.c_str()) + 1;
        return n;
    }
    std::string text(const char* field)
    {
        const long long n = number(field);
        if (!ok || n < 0 || (size_t)n > s.size() - at || at + (size_t)n >= s.size() || s[at + (size_t)n] != '\n') {
            ok = false;
            return std::string();
        }
        std::string t = s.substr(at, (size_t)n);
        at += (size_t)n + 1;
        return t;
    }
};

} // namespace

bool buildHostDriverCacheOn()
{
    // (the driver reads its switch as a boolean: "true", "yes", "1")
    const char* off = getenv("MESA_SHADER_CACHE_DISABLE");
    return !off || !(strcmp(off, "1") == 0 || strcasecmp(off, "true") == 0 || strcasecmp(off, "yes") == 0);
}

std::string buildHostEncode(const CompileJob& job, const char* cacheDir)
{
    std::string out = "kesta-build 1\n";
    putText(out, "cache", cacheDir ? cacheDir : "");
    putText(out, "name", job.name);
    putText(out, "vertex", job.vertex);
    putText(out, "fragment", job.fragment);
    putText(out, "defines", job.defines);
    putNumber(out, "reduce", job.reduce ? 1 : 0);
    putNumber(out, "targets", job.targets);
    putNumber(out, "firstTargetToo", job.firstTargetToo ? 1 : 0);
    putNumber(out, "samplers", job.samplerCount);
    for (int k = 0; k < job.samplerCount; k++) {
        putText(out, "sampler", job.samplers[k].name);
        putNumber(out, "unit", job.samplers[k].unit);
        putNumber(out, "count", job.samplers[k].count);
    }
    for (const TextureSignature& t : job.warm.unit) {
        char line[160];
        snprintf(line, sizeof line, "tex %d %d %d %d %d %d %d %u %d\n", (int)t.internalFormat, t.potWidth ? 1 : 0,
                 t.potHeight ? 1 : 0, (int)t.minFilter, (int)t.magFilter, (int)t.wrapS, (int)t.wrapT,
                 (unsigned)t.target, t.mipmapped ? 1 : 0);
        out += line;
    }
    out += "end\n";
    return out;
}

bool buildHostDecode(const std::string& text, BuildHostRequest& out)
{
    out = BuildHostRequest();
    const char* MAGIC = "kesta-build 1\n";
    if (text.compare(0, strlen(MAGIC), MAGIC) != 0)
        return false;
    Reader r{text, strlen(MAGIC)};
    CompileJob& job = out.job;
    out.cacheDir = r.text("cache");
    job.name = r.text("name");
    job.vertex = r.text("vertex");
    job.fragment = r.text("fragment");
    job.defines = r.text("defines");
    job.reduce = r.number("reduce") != 0;
    job.targets = (int)r.number("targets");
    job.firstTargetToo = r.number("firstTargetToo") != 0;
    const long long samplers = r.number("samplers");
    if (!r.ok || samplers < 0 || samplers > WARM_UNIT_COUNT)
        return false;
    for (long long k = 0; k < samplers && r.ok; k++) {
        out.names.push_back(r.text("sampler"));
        const int unit = (int)r.number("unit"), count = (int)r.number("count");
        if (unit < 0 || count < 1 || unit + count > WARM_UNIT_COUNT)
            return false;
        out.units.push_back({nullptr, unit, count});
    }
    for (size_t k = 0; k < out.units.size(); k++)
        out.units[k].name = out.names[k].c_str();
    job.samplers = out.units.data();
    job.samplerCount = (int)out.units.size();
    for (TextureSignature& t : job.warm.unit) {
        int f, pw, ph, minF, magF, ws, wt, mip, used = 0;
        unsigned target;
        if (!r.ok ||
            sscanf(text.c_str() + r.at, "tex %d %d %d %d %d %d %d %u %d\n%n", &f, &pw, &ph, &minF, &magF, &ws, &wt,
                   &target, &mip, &used) != 9 ||
            used == 0)
            return false;
        r.at += (size_t)used;
        t.internalFormat = f;
        t.potWidth = pw != 0;
        t.potHeight = ph != 0;
        t.minFilter = minF;
        t.magFilter = magF;
        t.wrapS = ws;
        t.wrapT = wt;
        t.target = target == GL_TEXTURE_1D_ARRAY ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_2D;
        t.mipmapped = mip != 0;
    }
    return r.ok && text.compare(r.at, std::string::npos, "end\n") == 0 && job.targets >= 1 && job.targets <= 2 &&
           !job.vertex.empty() && !job.fragment.empty();
}

void buildHostSetProgram(const char* path)
{
    std::lock_guard<std::mutex> lock(s_programMutex);
    s_program = path ? path : "";
}

std::string buildHostProgram()
{
    std::lock_guard<std::mutex> lock(s_programMutex);
    return s_program;
}

OutsideBuild buildHostBuild(const CompileJob& job, unsigned* ms)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto took = [&] {
        if (ms)
            *ms = (unsigned)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count();
    };
    took();
    const std::string program = buildHostProgram();
    // The child's work reaches this process only through the program-binary
    // cache (and the driver's own).
    if (program.empty() || job.program || !g_shaderCacheEnabled || !buildHostDriverCacheOn())
        return OUTSIDE_NOT_RUN;
    // (a program in the cache costs a load here, no build)
    const uint64_t key = computeShaderHash(job.vertex.c_str(), job.fragment.c_str(), job.defines.c_str());
    std::error_code ec;
    if (std::filesystem::is_regular_file(shaderCachePath(key), ec))
        return OUTSIDE_CACHED;
    const char* argv[] = {program.c_str(), nullptr};
    LimitedChild child;
    LimitedChildLimits limits;
    limits.wallSeconds = BUILD_HOST_WALL_SECONDS;
    if (!limitedChildStart(child, argv, limits, buildHostEncode(job, SHADER_CACHE_DIR), nowSeconds())) {
        logWarn(LOG_CH_WORKER, "[build-host] %s: no child (%s); built here\n", job.name.c_str(), child.error);
        return OUTSIDE_NOT_RUN;
    }
    s_started++;
    LimitedChild* const children[1] = {&child};
    // Its end, not only its answer: the driver writes its cache as the child ends.
    while (limitedChildPoll(child, nowSeconds()))
        limitedChildWait(children, 1, 200);
    took();
    // The child's answer is its output's first line; the rest of what it
    // says goes to the log.
    const bool answered = child.state == LIMITED_CHILD_EXITED;
    if (answered && child.output.compare(0, 18, "build-host: built\n") == 0) {
        s_built++;
        return OUTSIDE_BUILT;
    }
    if (answered && child.output.compare(0, 19, "build-host: failed\n") == 0)
        return OUTSIDE_FAILED;
    if (child.state == LIMITED_CHILD_TIMED_OUT)
        logWarn(LOG_CH_WORKER, "[build-host] %s: not built in %.0f s; built here\n", job.name.c_str(),
                BUILD_HOST_WALL_SECONDS);
    else
        logWarn(LOG_CH_WORKER, "[build-host] %s: the child ended without building it (%s %d); built here\n",
                job.name.c_str(), child.state == LIMITED_CHILD_SIGNALLED ? "signal" : "exit code",
                child.state == LIMITED_CHILD_SIGNALLED ? child.signal : child.exitCode);
    return OUTSIDE_NOT_RUN;
}

int buildHostBuilt() { return s_built; }
int buildHostStarted() { return s_started; }
