// The table of specialised programs, their builds and the scene warm-up.
#include "render/program_cache.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "render/batching.h"
#include "render/compile_worker.h"
#include "render/gl_setup.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "state/ubo.h"
#include "state/layer_fields.h"
#include "state/morph_snapshot.h"
#include "state/layer_state.h"
#include "state/post_params.h"

bool g_specialisePrograms = true;
bool g_compositeRuns = true;
bool g_crossFamilyRuns = true;
ProgramBuildMode g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
ProgramCacheStats g_programCacheStats = {};
bool g_costlyFamily[PROGRAM_FAMILY_COUNT] = {
    false, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true,  true, true, true, true, true, true, true, true, true, true, true, true, true,
};

bool g_cheapRunsWaitForNewCode = true;

bool programFamilyCostly(const ShaderKey& family)
{
    const int k = family.type == 0 && family.ext ? PROGRAM_FAMILY_EXT : family.type;
    return k >= 0 && k < PROGRAM_FAMILY_COUNT && g_costlyFamily[k];
}

namespace {

SpecProgram s_entries[PROGRAM_CACHE_CAPACITY];
int s_generation = -1; // shader generation the entries belong to
uint64_t s_nextTicket = 1;
uint32_t s_frame = 0; // polls so far (frames)
int s_arrivals = 0;   // programCacheArrivals
SDL_Window* s_window = nullptr;
SDL_GLContext s_mainContext = nullptr;
bool s_workerTried = false;
const ProgramSamplerUnit* s_patternSamplers = nullptr;
int s_patternSamplerCount = 0;
const ProgramSamplerUnit* s_postSamplers = nullptr;
int s_postSamplerCount = 0;

struct Deferred {
    uint64_t ticket;
    CompileJob job;
};
std::vector<Deferred> s_deferred; // urgent jobs first, as in the worker's queue
size_t s_deferredUrgent = 0;      // how many of the first jobs are urgent
bool s_buildsHeld = false;        // background builds wait in s_deferred (programCacheHoldBuilds)

// The builds of family programs a start-up left pending (queued once each;
// installed into their globals when done).
struct FamilyBuild {
    GLuint* global;
    uint64_t ticket;
    bool counted;    // among the warm-up's requests
    GLuint replaces; // a warm copy of this program (programCacheWarmFamilies), or 0: a pending family
    int generation;  // shader generation of the program it replaces
};
constexpr int FAMILY_BUILD_CAPACITY = 32;
FamilyBuild s_familyBuilds[FAMILY_BUILD_CAPACITY];
int s_familyBuildCount = 0;

// Pending families the warm-up built into the caches only (not queued
// again by programCacheBuildFamilies).
GLuint* s_familyWarmed[FAMILY_BUILD_CAPACITY];
int s_familyWarmedCount = 0;

// The builds the picture on screen waits for (programCacheWaitedFor): the
// tickets frames named since the picture was last whole that are not in
// yet, those the frame being drawn names, and how many named ones came in.
constexpr int PICTURE_WAITS = 64;
uint64_t s_waitedSinceWhole[PICTURE_WAITS];
int s_waitedSinceWholeCount = 0;
uint64_t s_waitedNow[PICTURE_WAITS];
int s_waitedNowCount = 0;
int s_waitsDone = 0;

bool ticketIn(const uint64_t* tickets, int count, uint64_t ticket)
{
    for (int k = 0; k < count; k++)
        if (tickets[k] == ticket)
            return true;
    return false;
}

// Takes a ticket out of a list; false when it was not there.
bool ticketOut(uint64_t* tickets, int* count, uint64_t ticket)
{
    for (int k = 0; k < *count; k++)
        if (tickets[k] == ticket) {
            tickets[k] = tickets[--*count];
            return true;
        }
    return false;
}

void clearPictureWaits()
{
    s_waitedSinceWholeCount = s_waitedNowCount = s_waitsDone = 0;
    g_programCacheStats.buildsDone = g_programCacheStats.buildsLeft = 0;
}

// A named build came in: done, unless the warm-up lane built it only into
// the caches before a frame's urge reached it (the frame asks for it again).
void pictureWaitIn(uint64_t ticket, bool disposable)
{
    ticketOut(s_waitedNow, &s_waitedNowCount, ticket);
    if (ticketOut(s_waitedSinceWhole, &s_waitedSinceWholeCount, ticket) && !disposable)
        g_programCacheStats.buildsDone = ++s_waitsDone;
}

bool familyWarmed(const GLuint* global)
{
    for (int k = 0; k < s_familyWarmedCount; k++)
        if (s_familyWarmed[k] == global)
            return true;
    return false;
}

FamilyBuild* familyBuildOf(const GLuint* global)
{
    for (int k = 0; k < s_familyBuildCount; k++)
        if (s_familyBuilds[k].global == global)
            return &s_familyBuilds[k];
    return nullptr;
}

void dropFamilyBuild(FamilyBuild* f) { *f = s_familyBuilds[--s_familyBuildCount]; }

void warmUpOneDone()
{
    if (++g_programCacheStats.warmUpDone == g_programCacheStats.warmUpRequested)
        logInfo(LOG_CH_WARMUP, "[warmup] %d specialised programs built in the background\n",
                g_programCacheStats.warmUpDone);
}

// Draws of generic programs on the frame's thread (programCacheGenericDrawn):
// the program, its draw buffers and the textures on the units it samples.
struct GenericDraw {
    GLuint program = 0;
    bool post = false;
    int targets = 0;
    int generation = 0; // g_shaderGeneration then
    uint64_t units = 0; // the units the program samples
    WarmBindings bound;
};
GenericDraw s_genericDraws[GENERIC_DRAWS_KEPT];
int s_genericDrawNext = 0; // the slot the next draw takes (the oldest)
GenericDraw s_genericNow;  // the last look (programCacheGenericKnown), reused by the draw after it

void forgetGenericDraws(GLuint program)
{
    for (GenericDraw& d : s_genericDraws)
        if (d.program == program)
            d = GenericDraw();
    if (s_genericNow.program == program)
        s_genericNow = GenericDraw();
}

// A finished build of a family program: true when the ticket was one.
bool finishFamily(uint64_t ticket, GLuint program, bool disposable)
{
    for (int k = 0; k < s_familyBuildCount; k++) {
        FamilyBuild& f = s_familyBuilds[k];
        if (f.ticket != ticket)
            continue;
        GLuint* global = f.global;
        const bool counted = f.counted;
        const GLuint replaces = f.replaces;
        const int generation = f.generation;
        dropFamilyBuild(&f);
        if (disposable) {
            // The warm-up built it into the caches only: the family stays
            // pending, and a frame that needs it has it built from them.
            if (program)
                glDeleteProgram(program);
            if (!familyWarmed(global) && s_familyWarmedCount < FAMILY_BUILD_CAPACITY)
                s_familyWarmed[s_familyWarmedCount++] = global;
            g_programCacheStats.warmedAway++;
            if (counted)
                warmUpOneDone();
            return true;
        }
        if (replaces) {
            // Unless a reload replaced the program meanwhile.
            if (program && *global == replaces && generation == g_shaderGeneration) {
                forgetGenericDraws(replaces);
                glDeleteProgram(replaces);
                *global = program;
            } else if (program) {
                glDeleteProgram(program);
            }
            return true;
        }
        shaderInstallFamily(global, program);
        if (counted)
            warmUpOneDone();
        return true;
    }
    return false;
}

void deleteEntry(SpecProgram& e)
{
    if (e.program)
        glDeleteProgram(e.program);
    e = SpecProgram();
}

void countStates()
{
    ProgramCacheStats& st = g_programCacheStats;
    st.ready = st.queued = st.failed = 0;
    for (const SpecProgram& e : s_entries) {
        if (!e.used)
            continue;
        if (e.state == SPEC_READY)
            st.ready++;
        else if (e.state == SPEC_QUEUED)
            st.queued++;
        else
            st.failed++;
    }
}

// A free slot; when none is free, the ready program used longest ago (and
// not this frame) is deleted to make one.
SpecProgram* freeSlot()
{
    SpecProgram* oldest = nullptr;
    for (SpecProgram& e : s_entries) {
        if (!e.used)
            return &e;
        if (e.state != SPEC_QUEUED && e.lastFrame != s_frame && (!oldest || e.lastFrame < oldest->lastFrame))
            oldest = &e;
    }
    if (oldest)
        deleteEntry(*oldest);
    return oldest;
}

void finish(uint64_t ticket, GLuint program, const ProgramBuildCounts& counts, bool disposable = false,
            bool warmed = false, bool inCaches = false)
{
    if (!disposable)
        s_arrivals++;
    pictureWaitIn(ticket, disposable);
    if (finishFamily(ticket, program, disposable))
        return;
    for (SpecProgram& e : s_entries) {
        if (!e.used || e.ticket != ticket || e.state != SPEC_QUEUED)
            continue;
        if (disposable) {
            // A warm-up build that only filled the caches: the program goes
            // (a frame that asks for it later builds it from them).
            g_programCacheStats.built++;
            g_programCacheStats.cacheHits += counts.cacheHits;
            g_programCacheStats.cacheMisses += counts.cacheMisses;
            g_programCacheStats.warmedAway++;
            if (e.warmUp)
                warmUpOneDone();
            if (!program && !inCaches)
                logWarn(LOG_CH_SPECIALISED, "[spec] %s failed to build\n",
                        e.post ? "post" : programKeyName(e.key).c_str());
            if (program)
                glDeleteProgram(program);
            e = SpecProgram();
            countStates();
            return;
        }
        e.program = program;
        e.state = program ? SPEC_READY : SPEC_FAILED;
        e.warmed = warmed;
        g_programCacheStats.built++;
        e.buildOrder = g_programCacheStats.built;
        if (e.warmUp)
            warmUpOneDone();
        g_programCacheStats.cacheHits += counts.cacheHits;
        g_programCacheStats.cacheMisses += counts.cacheMisses;
        if (!program)
            logError(LOG_CH_SPECIALISED, "[spec] %s failed to build: its layers keep the family program\n",
                     e.post ? "post" : programKeyName(e.key).c_str());
        countStates();
        return;
    }
    if (program) // nobody waits for it any more (a reload cleared the table)
        glDeleteProgram(program);
}

// Whether this driver stores a float in a half-float target by cutting the
// bits off (toward zero) rather than rounding to nearest: 1 + 0.75 of a
// half step drawn into one, read back (probed once; needs the context).
bool halfTargetsTruncate()
{
    static int s_truncate = -1;
    if (s_truncate >= 0)
        return s_truncate == 1;
    s_truncate = 0;
    const char* vs = "#version 330 core\nlayout(location = 0) in vec2 aPos;\n"
                     "void main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";
    const char* fs = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0 + 3.0 / 4096.0); }\n";
    GLuint v = compileShader(vs, GL_VERTEX_SHADER, "half-probe");
    GLuint f = compileShader(fs, GL_FRAGMENT_SHADER, "half-probe");
    GLuint prog = glCreateProgram(), fbo = 0, tex = 0, vao = 0, vbo = 0;
    if (v && f) {
        glAttachShader(prog, v);
        glAttachShader(prog, f);
        glLinkProgram(prog);
    }
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    GLint oldFbo = 0, oldProgram = 0, oldVao = 0, oldBuffer = 0, oldTexture = 0, viewport[4];
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture); // (of the active unit: createFBO binds there)
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &oldBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (linked) {
        createFBO(&fbo, &tex, 1, 1, true, GL_RGBA16F);
        const float tri[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(tri), tri, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 1, 1);
        glUseProgram(prog);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        float px[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, px);
        s_truncate = px[0] == 1.0f ? 1 : 0; // nearest: 1 + 1/1024
        logInfo(LOG_CH_SPECIALISED, "[spec] half-float targets store %s\n", s_truncate ? "toward zero" : "to nearest");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, oldFbo);
    glUseProgram(oldProgram);
    glBindVertexArray(oldVao);
    glBindBuffer(GL_ARRAY_BUFFER, oldBuffer);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, (GLuint)oldTexture);
    glDeleteProgram(prog);
    glDeleteShader(v);
    glDeleteShader(f);
    return s_truncate == 1;
}

bool workerAvailable()
{
    if (compileWorkerRunning())
        return true;
    if (s_workerTried)
        return false;
    s_workerTried = true;
    return compileWorkerStart(s_window, s_mainContext);
}

// Hands a job to the worker, the deferred queue or (immediate mode, or no
// worker) builds it now. While builds are held, a job a frame waits for
// (urgent) still goes to the worker at once.
void queueJob(CompileJob&& job, bool urgent)
{
    const uint64_t ticket = job.ticket;
    if (g_programBuildMode == PROGRAM_BUILD_BACKGROUND && s_buildsHeld && !(urgent && workerAvailable())) {
        // (handed to the worker when the hold ends, in this order)
        if (urgent)
            s_deferred.insert(s_deferred.begin() + (long)s_deferredUrgent++, Deferred{ticket, std::move(job)});
        else
            s_deferred.push_back(Deferred{ticket, std::move(job)});
    } else if (g_programBuildMode == PROGRAM_BUILD_BACKGROUND && workerAvailable()) {
        compileWorkerSubmit(std::move(job), urgent);
    } else if (g_programBuildMode == PROGRAM_BUILD_DEFERRED) {
        if (urgent)
            s_deferred.insert(s_deferred.begin() + (long)s_deferredUrgent++, Deferred{ticket, std::move(job)});
        else
            s_deferred.push_back(Deferred{ticket, std::move(job)});
    } else {
        ProgramBuildCounts counts;
        GLuint p = compileJobBuild(job, false, &counts);
        finish(ticket, p, counts);
    }
}

void submit(SpecProgram& e, CompileJob&& job, bool urgent)
{
    e.ticket = job.ticket = s_nextTicket++;
    e.state = SPEC_QUEUED;
    queueJob(std::move(job), urgent);
    countStates();
}

// Moves a queued job among the urgent ones. One that waits for the end of
// a hold goes to the worker now, warmed with the textures of the frame that
// waits for it (warm; null: those bound now), which used receives when
// given: it was asked for before that frame bound them (the warm-up asks
// first), and nothing has built it yet.
void urgeTicket(uint64_t ticket, const WarmBindings* warm, WarmBindings* used)
{
    if (compileWorkerRunning() && compileWorkerPromote(ticket))
        return;
    const bool toWorker = s_buildsHeld && g_programBuildMode == PROGRAM_BUILD_BACKGROUND && workerAvailable();
    for (size_t k = toWorker ? 0 : s_deferredUrgent; k < s_deferred.size(); k++) {
        if (s_deferred[k].ticket != ticket)
            continue;
        Deferred d = std::move(s_deferred[k]);
        s_deferred.erase(s_deferred.begin() + (long)k);
        if (!toWorker) {
            s_deferred.insert(s_deferred.begin() + (long)s_deferredUrgent++, std::move(d));
            return;
        }
        if (k < s_deferredUrgent)
            s_deferredUrgent--;
        if (warm)
            d.job.warm = *warm;
        else
            warmBindingsCapture(d.job.warm);
        if (used)
            *used = d.job.warm;
        compileWorkerSubmit(std::move(d.job), true); // (for keeps)
        return;
    }
}

// The build job of a family program (false when its tool files are missing).
bool familyJob(GLuint* global, const WarmBindings& warm, CompileJob& job)
{
    ShaderKey key;
    if (!shaderFamilyOfProgram(global, &key))
        return false;
    AssembledShader shader = g_shaderAssembler.assemble(key);
    if (!shader.ok)
        return false;
    job.name = shader.name;
    job.vertex = std::move(shader.vertexSource);
    job.fragment = std::move(shader.fragmentSource);
    job.defines = g_shaderAssembler.buildDefineString(key);
    job.reduce = true;
    job.samplers = s_patternSamplers;
    job.samplerCount = s_patternSamplerCount;
    job.targets = 2; // a family program always leaves the frame state
    job.warm = warm;
    return true;
}

// Queues the build of a pending family program (urgent: a frame waits).
void queueFamily(GLuint* global, const WarmBindings& warm, bool urgent)
{
    CompileJob job;
    if (!familyJob(global, warm, job)) {
        shaderInstallFamily(global, 0);
        return;
    }
    if (s_familyBuildCount >= FAMILY_BUILD_CAPACITY)
        return;
    FamilyBuild& f = s_familyBuilds[s_familyBuildCount++];
    f = FamilyBuild{};
    f.global = global;
    f.ticket = job.ticket = s_nextTicket++;
    f.counted = !urgent;
    // The warm-up's (not urgent) only fill the caches on the lane: a family
    // nobody draws stays pending (its generic program is large, and the
    // driver keeps what its code generation made for as long as the context
    // that drew it lives); a frame that needs it urges it, and the worker
    // builds it for keeps.
    job.background = job.disposable = !urgent;
    g_programCacheStats.warmUpRequested += f.counted ? 1 : 0;
    logDebug(LOG_CH_SPECIALISED, "[spec] requested family program %s%s\n", job.name.c_str(),
             urgent ? " (a frame waits)" : "");
    queueJob(std::move(job), urgent);
}

void checkGeneration()
{
    if (s_generation != g_shaderGeneration) {
        programCacheClear();
        s_generation = g_shaderGeneration;
    }
}

} // namespace

void programCacheInit(SDL_Window* window, SDL_GLContext mainContext)
{
    s_window = window;
    s_mainContext = mainContext;
    s_workerTried = false;
    GLint outputs = 0, inputs = 0;
    glGetIntegerv(GL_MAX_VERTEX_OUTPUT_COMPONENTS, &outputs);
    glGetIntegerv(GL_MAX_FRAGMENT_INPUT_COMPONENTS, &inputs);
    if (outputs > 0 && inputs > 0) {
        g_varyingComponents = std::min(outputs, inputs);
        if (g_varyingComponents < PROGRAM_FLAT_COMPONENTS)
            logInfo(LOG_CH_SPECIALISED,
                    "[spec] The driver carries %d varying components (%d wanted): layers read their slots from the "
                    "block\n",
                    g_varyingComponents, PROGRAM_FLAT_COMPONENTS);
    }
    // The probe builds and draws a small program: here, before the frame
    // loop, so that no frame builds one on this thread.
    halfTargetsTruncate();
}

bool programCacheShutdown(bool quitting)
{
    const bool stopped = compileWorkerStop(quitting ? COMPILE_WORKER_QUIT_GRACE_MS : -1);
    // A quit that leaves a build in the driver ends the process next: the
    // programs go with it, and deleting one would wait for the renderer.
    if (stopped || !quitting)
        programCacheClear();
    s_deferred.clear();
    s_deferredUrgent = 0;
    s_buildsHeld = false;
    s_window = nullptr;
    s_mainContext = nullptr;
    s_workerTried = false;
    return stopped;
}

void programCacheSetSamplers(const ProgramSamplerUnit* pattern, int patternCount, const ProgramSamplerUnit* post,
                             int postCount)
{
    s_patternSamplers = pattern;
    s_patternSamplerCount = patternCount;
    s_postSamplers = post;
    s_postSamplerCount = postCount;
}

SpecProgram* programCacheFind(const ProgramKey& key)
{
    checkGeneration();
    const uint64_t h = programKeyHash(key);
    for (SpecProgram& e : s_entries)
        if (e.used && !e.post && e.hash == h && e.key == key) {
            e.lastFrame = s_frame;
            return &e;
        }
    return nullptr;
}

SpecProgram* programCacheFindPost(uint64_t postKey)
{
    checkGeneration();
    for (SpecProgram& e : s_entries)
        if (e.used && e.post && e.postKey == postKey) {
            e.lastFrame = s_frame;
            return &e;
        }
    return nullptr;
}

bool programKeySources(const ProgramKey& key, bool halfTrunc, CompileJob& job)
{
    job.name = programKeyName(key);
    ShaderKey families[32];
    const int familyCount = programKeyFamilies(key, families, 32);
    std::string defines = g_shaderAssembler.buildDefineString(families, familyCount) + programKeyDefines(key);
    if (key.cuts && halfTrunc)
        defines += "#define KS_HALF_TRUNC\n";
    AssembledShader shader;
    g_shaderAssembler.assembleFamilies(families, familyCount, defines, shader);
    if (!shader.ok)
        return false;
    job.vertex = std::move(shader.vertexSource);
    job.fragment = std::move(shader.fragmentSource);
    job.defines = std::move(defines);
    job.reduce = true;
    return true;
}

bool postKeySources(uint64_t postKey, CompileJob& job)
{
    const ToolManager* tools = g_shaderAssembler.tools;
    static const std::string none;
    const std::string& vertex = tools ? tools->getFileContents("vertex.glsl") : none;
    const std::string& fragment = tools ? tools->getFileContents("post.glsl") : none;
    if (vertex.empty() || fragment.empty())
        return false;
    job.name = postKeyName(postKey);
    job.defines = postKeyDefines(postKey);
    // The switches go right after the version line, as a family's defines do.
    const size_t nl = fragment.find('\n');
    job.fragment = nl == std::string::npos ? fragment + "\n" + job.defines
                                           : fragment.substr(0, nl + 1) + job.defines + fragment.substr(nl + 1);
    job.vertex = postVertexSource(fragment, vertex, job.defines); // post.glsl's own vertex stage
    job.reduce = false;
    return true;
}

SpecProgram* programCacheRequest(const ProgramKey& key, const WarmBindings* warm, bool urgent)
{
    if (SpecProgram* e = programCacheFind(key))
        return e;
    SpecProgram* e = freeSlot();
    if (!e)
        return nullptr;
    *e = SpecProgram();
    e->used = true;
    e->warmUp = !urgent;
    e->key = key;
    e->hash = programKeyHash(key);
    e->lastFrame = s_frame;
    e->uniformFrame = -1;

    CompileJob job;
    // The warm-up's builds (not urgent) run at the lowest priority and only
    // fill the caches.
    job.background = job.disposable = !urgent;
    if (!programKeySources(key, key.cuts && halfTargetsTruncate(), job)) {
        g_programCacheStats.warmUpDone += e->warmUp ? 1 : 0;
        e->state = SPEC_FAILED;
        countStates();
        return e;
    }
    job.samplers = s_patternSamplers;
    job.samplerCount = s_patternSamplerCount;
    // A program that leaves no frame state draws to the colour alone once
    // every pass above it has its own program; a graded one draws the
    // viewport target (one attachment).
    job.targets = key.graded ? 1 : 2;
    job.firstTargetToo = (key.features & KF_STATE) == 0 && !key.graded;
    if (warm)
        job.warm = *warm;
    else if (g_programBuildMode == PROGRAM_BUILD_BACKGROUND)
        warmBindingsCapture(job.warm);
    e->warm = job.warm;
    logDebug(LOG_CH_SPECIALISED, "[spec] requested %s\n", job.name.c_str());
    submit(*e, std::move(job), urgent);
    return e;
}

SpecProgram* programCacheRequestPost(uint64_t postKey, const WarmBindings* warm, bool urgent)
{
    if (SpecProgram* e = programCacheFindPost(postKey))
        return e;
    SpecProgram* e = freeSlot();
    if (!e)
        return nullptr;
    *e = SpecProgram();
    e->used = true;
    e->warmUp = !urgent;
    e->post = true;
    e->postKey = postKey;
    e->lastFrame = s_frame;
    e->uniformFrame = -1;

    CompileJob job;
    job.background = job.disposable = !urgent;
    if (!postKeySources(postKey, job)) {
        g_programCacheStats.warmUpDone += e->warmUp ? 1 : 0;
        e->state = SPEC_FAILED;
        countStates();
        return e;
    }
    job.samplers = s_postSamplers;
    job.samplerCount = s_postSamplerCount;
    job.targets = 1;
    if (warm)
        job.warm = *warm;
    else if (g_programBuildMode == PROGRAM_BUILD_BACKGROUND)
        warmBindingsCapture(job.warm);
    e->warm = job.warm;
    logDebug(LOG_CH_SPECIALISED, "[spec] requested %s\n", job.name.c_str());
    submit(*e, std::move(job), urgent);
    return e;
}

void programCachePoll()
{
    checkGeneration();
    s_frame++;
    if (!compileWorkerRunning())
        return;
    CompileResult results[16];
    int n;
    while ((n = compileWorkerCollect(results, 16)) > 0)
        for (int k = 0; k < n; k++) {
            finish(results[k].ticket, results[k].program, results[k].counts, results[k].disposable, true,
                   results[k].inCaches);
            logDebug(LOG_CH_SPECIALISED, "[spec] build %llu done in %u ms%s\n", (unsigned long long)results[k].ticket,
                     results[k].ms, results[k].disposable ? " (into the caches)" : "");
        }
}

void programCacheUrge(SpecProgram* entry)
{
    if (!entry || entry->state != SPEC_QUEUED)
        return;
    urgeTicket(entry->ticket, nullptr, &entry->warm);
}

namespace {
double s_firstDrawCpuStart = 0.0; // thread CPU ms at programCacheFirstDrawBegin

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

// The worker draws a ready entry's program again with the textures bound
// now; the entry is queued until it is done (its program is held aside
// meanwhile: a clear of the table does not delete it, the result does).
bool drawAgainOnWorker(SpecProgram& e)
{
    if (g_programBuildMode != PROGRAM_BUILD_BACKGROUND || !compileWorkerRunning())
        return false;
    CompileJob job;
    job.name = (e.post ? std::string("post") : programKeyName(e.key)) + " (drawn again)";
    job.program = e.program;
    job.samplers = e.post ? s_postSamplers : s_patternSamplers;
    job.samplerCount = e.post ? s_postSamplerCount : s_patternSamplerCount;
    job.targets = e.post || e.key.graded ? 1 : 2;
    job.firstTargetToo = !e.post && (e.key.features & KF_STATE) == 0 && !e.key.graded;
    warmBindingsCapture(job.warm);
    e.warm = job.warm;
    e.program = 0;
    e.rewarmed = true;
    submit(e, std::move(job), true);
    return true;
}

// Units whose samplers a linked program declares (bit u: unit u).
uint64_t sampledUnits(GLuint program, const ProgramSamplerUnit* samplers, int count)
{
    uint64_t units = 0;
    for (int k = 0; k < count; k++)
        if (glGetUniformLocation(program, samplers[k].name) >= 0)
            for (int j = 0; j < samplers[k].count; j++)
                units |= 1ull << (samplers[k].unit + j);
    return units;
}

// The textures bound now on the units a generic program samples.
const GenericDraw& lookAtGenericDraw(GLuint program, bool post, int targets)
{
    GenericDraw& d = s_genericNow;
    if (d.program != program || d.post != post || d.generation != g_shaderGeneration)
        d.units = post ? sampledUnits(program, s_postSamplers, s_postSamplerCount)
                       : sampledUnits(program, s_patternSamplers, s_patternSamplerCount);
    d.program = program;
    d.post = post;
    d.targets = targets;
    d.generation = g_shaderGeneration;
    warmBindingsCapture(d.bound, d.units);
    return d;
}

} // namespace

bool programCacheGenericKnown(GLuint program, bool post, int targets)
{
    const GenericDraw& now = lookAtGenericDraw(program, post, targets);
    for (const GenericDraw& d : s_genericDraws)
        if (d.program == program && d.post == post && d.targets == targets && d.generation == now.generation &&
            warmBindingsFirstDifference(d.bound, now.bound, now.units) < 0)
            return true;
    return false;
}

void programCacheGenericDrawn(GLuint program, bool post, int targets)
{
    GenericDraw& now = s_genericNow;
    if (now.program != program || now.post != post || now.targets != targets || now.generation != g_shaderGeneration)
        lookAtGenericDraw(program, post, targets);
    for (const GenericDraw& d : s_genericDraws)
        if (d.program == program && d.post == post && d.targets == targets && d.generation == now.generation &&
            warmBindingsFirstDifference(d.bound, now.bound, now.units) < 0)
            return;
    s_genericDraws[s_genericDrawNext] = now;
    s_genericDrawNext = (s_genericDrawNext + 1) % GENERIC_DRAWS_KEPT;
}

namespace {

// The first unit whose texture bound now differs from those the worker drew
// the entry's program with (*bound: what is bound), or -1.
int firstDrawDifference(const SpecProgram* entry, WarmBindings* bound)
{
    const uint64_t units = entry->post ? sampledUnits(entry->program, s_postSamplers, s_postSamplerCount)
                                       : sampledUnits(entry->program, s_patternSamplers, s_patternSamplerCount);
    warmBindingsCapture(*bound, units);
    return warmBindingsFirstDifference(entry->warm, *bound, units);
}

} // namespace

bool programCacheFirstDrawPutOff(SpecProgram* entry)
{
    if (!entry || entry->drawn || entry->state != SPEC_READY || !entry->warmed || entry->rewarmed ||
        g_programBuildMode != PROGRAM_BUILD_BACKGROUND || !compileWorkerRunning())
        return false;
    WarmBindings bound;
    if (firstDrawDifference(entry, &bound) < 0)
        return false;
    return programCacheFirstDrawBegin(entry, true) == FIRST_DRAW_WAIT;
}

FirstDraw programCacheFirstDrawBegin(SpecProgram* entry, bool mayWait)
{
    if (!entry || entry->drawn || entry->state != SPEC_READY)
        return FIRST_DRAW_NONE;
    if (entry->warmed) {
        WarmBindings bound;
        const int u = firstDrawDifference(entry, &bound);
        if (u >= 0) {
            char here[128], there[128];
            textureSignatureText(bound.unit[u], here, sizeof(here));
            textureSignatureText(entry->warm.unit[u], there, sizeof(there));
            g_programCacheStats.firstDrawsOtherTextures++;
            const bool putOff = mayWait && !entry->rewarmed && drawAgainOnWorker(*entry);
            g_programCacheStats.firstDrawsPutOff += putOff ? 1 : 0;
            logInfo(LOG_CH_SPECIALISED,
                    "[spec] %s: first drawn with other textures than the worker drew it with (unit %d: %s; there "
                    "%s): %s\n",
                    entry->post ? "post" : programKeyName(entry->key).c_str(), u, here, there,
                    putOff ? "the worker draws it again with them first" : "its code is generated now");
            if (putOff)
                return FIRST_DRAW_WAIT;
        }
    }
    entry->drawn = true;
    g_programCacheStats.firstDraws++;
    s_firstDrawCpuStart = threadCpuMs();
    return FIRST_DRAW_NOW;
}

void programCacheFirstDrawEnd(SpecProgram* entry)
{
    const float ms = (float)(threadCpuMs() - s_firstDrawCpuStart);
    g_programCacheStats.firstDrawCpuMsMax = std::max(g_programCacheStats.firstDrawCpuMsMax, ms);
    logDebug(LOG_CH_SPECIALISED, "[spec] %s first drawn: %.1f ms CPU\n",
             entry->post ? "post" : programKeyName(entry->key).c_str(), ms);
}

int programCacheFamiliesToQueue()
{
    GLuint* pending[FAMILY_BUILD_CAPACITY];
    const int n = shaderPendingPrograms(pending, FAMILY_BUILD_CAPACITY);
    int unqueued = 0;
    for (int k = 0; k < n; k++)
        unqueued += familyBuildOf(pending[k]) || familyWarmed(pending[k]) ? 0 : 1;
    return unqueued;
}

int programCacheBuildFamilies(const WarmBindings& warm)
{
    GLuint* pending[FAMILY_BUILD_CAPACITY];
    const int n = shaderPendingPrograms(pending, FAMILY_BUILD_CAPACITY);
    int queued = 0;
    for (int k = 0; k < n; k++) {
        if (familyBuildOf(pending[k]) || familyWarmed(pending[k]))
            continue;
        queueFamily(pending[k], warm, false);
        queued++;
    }
    return queued;
}

void programCacheUrgeFamily(GLuint* global, const WarmBindings& warm)
{
    if (!shaderProgramPending(global))
        return;
    if (const FamilyBuild* f = familyBuildOf(global))
        urgeTicket(f->ticket, &warm, nullptr);
    else
        queueFamily(global, warm, true);
}

bool programCacheBuildFamilyNow(GLuint* global, const WarmBindings& warm)
{
    if (!shaderProgramPending(global))
        return *global != 0;
    bool counted = false;
    if (FamilyBuild* f = familyBuildOf(global)) {
        // Out of the deferred queue; a build already on the worker finishes
        // into nothing (its family is no longer pending then).
        for (size_t k = 0; k < s_deferred.size(); k++) {
            if (s_deferred[k].ticket != f->ticket)
                continue;
            s_deferred.erase(s_deferred.begin() + (long)k);
            if (k < s_deferredUrgent)
                s_deferredUrgent--;
            break;
        }
        counted = f->counted;
        dropFamilyBuild(f);
    }
    CompileJob job;
    GLuint p = 0;
    if (familyJob(global, warm, job)) {
        ProgramBuildCounts counts;
        p = compileJobBuild(job, false, &counts);
        compileReleaseFreeHeap();
    }
    shaderInstallFamily(global, p);
    if (counted)
        warmUpOneDone();
    return p != 0;
}

int programCacheWarmFamilies(GLuint* const* globals, int count, const WarmBindings& warm)
{
    checkGeneration();
    int queued = 0;
    for (int k = 0; k < count; k++) {
        GLuint* global = globals[k];
        if (!global || *global == 0 || shaderProgramPending(global) || familyBuildOf(global) ||
            s_familyBuildCount >= FAMILY_BUILD_CAPACITY)
            continue;
        CompileJob job;
        if (!familyJob(global, warm, job))
            continue;
        FamilyBuild& f = s_familyBuilds[s_familyBuildCount++];
        f = FamilyBuild{};
        f.global = global;
        f.ticket = job.ticket = s_nextTicket++;
        f.replaces = *global;
        f.generation = g_shaderGeneration;
        job.background = true; // (kept)
        logDebug(LOG_CH_SPECIALISED, "[spec] family program %s to be drawn once in the background\n", job.name.c_str());
        queueJob(std::move(job), false);
        queued++;
    }
    return queued;
}

namespace {

// Whether a ticket is still being built for an entry or a family program.
bool ticketQueued(uint64_t ticket)
{
    for (const SpecProgram& e : s_entries)
        if (e.used && e.state == SPEC_QUEUED && e.ticket == ticket)
            return true;
    for (int k = 0; k < s_familyBuildCount; k++)
        if (s_familyBuilds[k].ticket == ticket)
            return true;
    return false;
}

void pictureWaitsFor(uint64_t ticket)
{
    if (!ticketIn(s_waitedNow, s_waitedNowCount, ticket) && s_waitedNowCount < PICTURE_WAITS)
        s_waitedNow[s_waitedNowCount++] = ticket;
    if (ticketIn(s_waitedSinceWhole, s_waitedSinceWholeCount, ticket))
        return;
    if (s_waitedSinceWholeCount == PICTURE_WAITS) {
        // Full of builds frames named (scenes changed while none was whole):
        // those no longer being built (cancelled) make room.
        for (int k = s_waitedSinceWholeCount - 1; k >= 0; k--)
            if (!ticketQueued(s_waitedSinceWhole[k]))
                s_waitedSinceWhole[k] = s_waitedSinceWhole[--s_waitedSinceWholeCount];
    }
    if (s_waitedSinceWholeCount < PICTURE_WAITS)
        s_waitedSinceWhole[s_waitedSinceWholeCount++] = ticket;
}

} // namespace

void programCacheWaitedFor(const SpecProgram* entry)
{
    if (entry && entry->used && entry->state == SPEC_QUEUED)
        pictureWaitsFor(entry->ticket);
}

void programCacheFamilyWaitedFor(const GLuint* global)
{
    if (const FamilyBuild* f = familyBuildOf(global))
        pictureWaitsFor(f->ticket);
}

void programCacheFrameEnd(bool pictureWhole)
{
    if (pictureWhole) {
        clearPictureWaits();
        return;
    }
    g_programCacheStats.buildsDone = s_waitsDone;
    g_programCacheStats.buildsLeft = s_waitedNowCount;
    s_waitedNowCount = 0;
}

bool programCacheBuildsHeld() { return s_buildsHeld; }

bool programCacheBuildsOnWorker() { return g_programBuildMode == PROGRAM_BUILD_BACKGROUND && workerAvailable(); }

bool programCacheBuildHeldNow(SpecProgram* entry)
{
    if (!entry || entry->state != SPEC_QUEUED || !s_buildsHeld)
        return entry && entry->state == SPEC_READY;
    for (size_t k = 0; k < s_deferred.size(); k++) {
        if (s_deferred[k].ticket != entry->ticket)
            continue;
        Deferred d = std::move(s_deferred[k]);
        s_deferred.erase(s_deferred.begin() + (long)k);
        if (k < s_deferredUrgent)
            s_deferredUrgent--;
        ProgramBuildCounts counts;
        GLuint p = compileJobBuild(d.job, false, &counts);
        finish(d.ticket, p, counts);
        compileReleaseFreeHeap();
        break;
    }
    return entry->state == SPEC_READY;
}

void programCacheHoldBuilds(bool hold)
{
    if (hold == s_buildsHeld)
        return;
    s_buildsHeld = hold;
    if (hold || g_programBuildMode != PROGRAM_BUILD_BACKGROUND || !workerAvailable())
        return;
    std::vector<Deferred> jobs;
    jobs.swap(s_deferred);
    const size_t urgent = s_deferredUrgent;
    s_deferredUrgent = 0;
    for (size_t k = 0; k < jobs.size(); k++)
        compileWorkerSubmit(std::move(jobs[k].job), k < urgent);
}

void programCacheBuildPending()
{
    std::vector<Deferred> jobs;
    jobs.swap(s_deferred);
    s_deferredUrgent = 0;
    for (Deferred& d : jobs) {
        ProgramBuildCounts counts;
        GLuint p = compileJobBuild(d.job, false, &counts);
        finish(d.ticket, p, counts);
    }
}

int programCacheBuildNext(int count)
{
    int built = 0;
    while (built < count && !s_deferred.empty()) {
        Deferred d = std::move(s_deferred.front());
        s_deferred.erase(s_deferred.begin());
        s_deferredUrgent = s_deferredUrgent > 0 ? s_deferredUrgent - 1 : 0;
        ProgramBuildCounts counts;
        GLuint p = compileJobBuild(d.job, false, &counts);
        finish(d.ticket, p, counts);
        built++;
    }
    return built;
}

void programCacheWaitIdle()
{
    if (compileWorkerRunning()) {
        compileWorkerWaitIdle();
        CompileResult results[16];
        int n;
        while ((n = compileWorkerCollect(results, 16)) > 0)
            for (int k = 0; k < n; k++)
                finish(results[k].ticket, results[k].program, results[k].counts, results[k].disposable, true,
                       results[k].inCaches);
    }
    programCacheBuildPending();
}

void programCacheClear()
{
    // Builds in flight finish into nothing: finish() deletes what nobody
    // waits for.
    for (SpecProgram& e : s_entries)
        if (e.used)
            deleteEntry(e);
    s_deferred.clear();
    s_deferredUrgent = 0;
    s_familyBuildCount = 0; // (their programs too finish into nothing)
    s_familyWarmedCount = 0;
    g_programCacheStats = ProgramCacheStats();
    clearPictureWaits(); // (its builds finish into nothing)
    s_arrivals++;
}

int programCacheArrivals() { return s_arrivals; }

int programCacheCount()
{
    int n = 0;
    for (const SpecProgram& e : s_entries)
        n += e.used ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Warm-up
// ---------------------------------------------------------------------------

int sceneProgramKeys(const LayerState* sceneLayers, int count, const ShaderKey* passFamily, ProgramKey* keys,
                     ProgramKey* cross, int* crossCount, bool* crossTop)
{
    if (crossCount)
        *crossCount = 0;
    if (crossTop)
        *crossTop = false;
    if (count < 0)
        count = 0;
    if (count > MAX_LAYERS)
        count = MAX_LAYERS;
    std::unique_ptr<LayerBlock[]> blocks(new LayerBlock[MAX_LAYERS]);
    std::unique_ptr<LayerState> copy(new LayerState);
    int media = 0, skins = 0;
    for (int i = 0; i < count; i++) {
        *copy = sceneLayers[i];
        packLayerBlock(*copy, i, -1, blocks[i]);
        // The frame's patches: media pictures and skins get their index in
        // layer order, at most four of each.
        const int type = sceneLayers[i].type;
        if (type == LT_IMAGE || type == LT_TEXT || type == LT_VIDEO)
            blocks[i].s[LB_MEDIA].i = media < 4 ? media++ : -1;
        const bool skin = sceneLayers[i].skinTexture != 0 || sceneLayers[i].skinPath[0] != 0;
        blocks[i].s[LB_SKIN].i = skin && skins < 4 ? skins++ : -1;
    }
    LayerBatch batches[MAX_LAYERS];
    const int nb = buildLayerBatches(sceneLayers, count, batches);
    ProgramRun runs[MAX_LAYERS];
    const int n = buildProgramRuns(blocks.get(), batches, nb, ProgramFrameInputs(), passFamily, runs, g_compositeRuns);
    for (int k = 0; k < n; k++)
        keys[k] = runs[k].key;
    if (cross && crossCount && g_crossFamilyRuns && g_compositeRuns) {
        ProgramRun merged[MAX_LAYERS];
        int covered[MAX_LAYERS];
        const int m = buildCrossFamilyRuns(blocks.get(), runs, n, ProgramFrameInputs(), merged, covered);
        int below = 0;
        for (int j = 0; j < m; j++) {
            below += covered[j];
            if (covered[j] < 2)
                continue;
            cross[(*crossCount)++] = merged[j].key;
            if (crossTop)
                *crossTop = below == n;
        }
    }
    return n;
}

static WarmUpSceneFn s_warmUpScene = nullptr;
static int s_warmUpSceneCount = 0;

void programCacheSetWarmUpScenes(WarmUpSceneFn scene, int count)
{
    s_warmUpScene = scene;
    s_warmUpSceneCount = scene && count > 0 ? count : 0;
}

std::vector<WarmUpRequest> programCacheWarmUpList(const ShaderKey* passFamily)
{
    std::vector<WarmUpRequest> list;
    auto add = [&list](const WarmUpRequest& r) {
        for (const WarmUpRequest& o : list)
            if (o.post == r.post && (r.post ? o.postKey == r.postKey : o.key == r.key))
                return;
        list.push_back(r);
    };
    auto program = [](const ProgramKey& key) {
        WarmUpRequest r;
        r.key = key;
        return r;
    };
    std::unique_ptr<MorphSnapshot> scene(new MorphSnapshot);
    const int GRADED_CAPACITY = s_warmUpSceneCount + 1;
    std::unique_ptr<ProgramKey[]> graded(new ProgramKey[GRADED_CAPACITY]);
    int gradedCount = 0;
    std::vector<ProgramKey> merged;
    // -1: the default scene, then every registered scene (the factory presets).
    for (int index = -1; index < s_warmUpSceneCount; index++) {
        if (index < 0) {
            std::memset((void*)scene->layers, 0, sizeof(scene->layers));
            for (int i = 0; i < MAX_LAYERS; i++) {
                layerApplyFieldDefaults(scene->layers[i]);
                scene->layers[i].enabled = i == 0;
                scene->layers[i].type = LT_RADIAL;
            }
            scene->layerCount = 1;
            scene->post = g_defaultPost;
        } else if (!s_warmUpScene(index, *scene)) {
            continue;
        }
        ProgramKey keys[MAX_LAYERS], cross[MAX_LAYERS];
        int crossCount = 0;
        bool crossTop = false;
        const int n = sceneProgramKeys(scene->layers, scene->layerCount, passFamily, keys, cross, &crossCount,
                                       &crossTop);
        for (int k = 0; k < n; k++)
            add(program(keys[k]));
        int creatures = 0;
        for (int i = 0; i < scene->layerCount && i < MAX_LAYERS; i++)
            creatures += scene->layers[i].enabled && scene->layers[i].crEnabled ? 1 : 0;
        const uint64_t postKey = postKeyOf(scene->post, creatures > 4 ? 4 : creatures);
        WarmUpRequest post;
        post.post = true;
        post.postKey = postKey;
        add(post);
        // With no post effect on, the top run draws the picture itself.
        if (!postKeyNeedsPass(postKey) && n > 0 && gradedCount < GRADED_CAPACITY) {
            graded[gradedCount] = keys[n - 1];
            graded[gradedCount++].graded = gradedBitsOf(scene->post);
        }
        // The cross-family runs (the top one graded as above) come after
        // everything else: the runs they merge draw while they build.
        for (int k = 0; k < crossCount; k++) {
            ProgramKey key = cross[k];
            if (!postKeyNeedsPass(postKey) && crossTop && k == crossCount - 1)
                key.graded = gradedBitsOf(scene->post);
            merged.push_back(key);
        }
    }
    // The graded programs last: until one is in, its scene draws with the
    // plain program and the post pass, so those come first.
    for (int k = 0; k < gradedCount; k++)
        add(program(graded[k]));
    for (const ProgramKey& key : merged)
        add(program(key));
    return list;
}

int programCacheWarmUpScenes()
{
    ShaderKey passFamily[PASS_COUNT];
    for (int p = 0; p < PASS_COUNT; p++)
        passFamily[p] = passDrawsMainFamily(p) ? ShaderKey{0, false} : familyOfPass(p);
    int requested = 0;
    for (const WarmUpRequest& r : programCacheWarmUpList(passFamily)) {
        if (r.post ? programCacheFindPost(r.postKey) != nullptr : programCacheFind(r.key) != nullptr)
            continue;
        // (after whatever a frame asks for)
        if (r.post)
            programCacheRequestPost(r.postKey, nullptr, false);
        else
            programCacheRequest(r.key, nullptr, false);
        requested++;
    }
    g_programCacheStats.warmUpRequested += requested;
    logInfo(LOG_CH_WARMUP, "[warmup] %d specialised programs requested for the default scene and the factory presets\n",
            requested);
    return requested;
}
