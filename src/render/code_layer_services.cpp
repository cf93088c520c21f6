// What the code layer takes from the renderer: the program-binary cache, the
// compile worker for its builds, and the main target.
#include "render/code_layer_services.h"

#include <string>

#include "engines/code_layer.h"
#include "render/compile_worker.h"
#include "render/preprocess.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"

namespace {

const ProgramSamplerUnit ST_CHANNEL_UNITS[4] = {
    {"iChannel0", 0, 1}, {"iChannel1", 1, 1}, {"iChannel2", 2, 1}, {"iChannel3", 3, 1}};
uint64_t s_nextCodeTicket = COMPILE_TICKETS_CLIENT_BASE;

uint64_t codeProgramKey(const char* vertex, const std::string& fragment)
{
    uint64_t k = hashCombine(fnv1a64("code-layer"), fnv1a64(vertex));
    k = hashCombine(k, fnv1a64(fragment.c_str()));
    return hashCombine(k, fnv1a64(g_glDriverKey));
}

// (Counted apart from the cache's own figures: these run on the worker too.)
GLuint codeLoadCached(uint64_t key, const char* name)
{
    int hits = 0;
    return tryLoadCachedProgram(key, name, &hits);
}
void codeSaveCached(GLuint program, uint64_t key, const char* name)
{
    int misses = 0;
    saveProgramToCache(program, key, name, &misses);
}

// The code layer's own build on the worker's thread.
GLuint codeBuild(const CompileJob& job, std::string* log)
{
    char error[2200]; // (the driver's log is at most 2,048 characters)
    const GLuint p = stBuildProgram(job.fragment, job.name.c_str(), error, sizeof error);
    if (!p)
        *log = error;
    return p;
}

uint64_t codeSubmitBuild(const char* name, const std::string& fragment, double (*clock)())
{
    CompileJob job;
    job.ticket = s_nextCodeTicket++;
    job.name = name;
    job.vertex = ST_VERTEX_SOURCE;
    job.fragment = fragment;
    job.reduce = false;
    job.samplers = ST_CHANNEL_UNITS;
    job.samplerCount = 4;
    job.targets = 1;
    job.build = codeBuild;
    job.timeDraw = true;
    job.clock = clock;
    job.mayBeLeft = true; // (the performer's code: quitting never waits for it)
    warmBindingsCapture(job.warm);
    const uint64_t ticket = job.ticket;
    compileWorkerSubmit(std::move(job));
    return ticket;
}

void codeCancelBuild(uint64_t ticket) { compileWorkerCancel(ticket); }

int codeCollectBuilds(StBuiltProgram* out, int capacity)
{
    CompileResult results[8];
    const int n = compileWorkerCollectRange(results, capacity < 8 ? capacity : 8, COMPILE_TICKETS_CLIENT_BASE,
                                            UINT64_MAX);
    for (int k = 0; k < n; k++) {
        out[k].ticket = results[k].ticket;
        out[k].program = results[k].program;
        out[k].error = std::move(results[k].log);
        out[k].drawSeconds = results[k].drawSeconds;
    }
    return n;
}

GLuint codeMainFramebuffer() { return g_renderTargets.fboMain; }
GLuint codeMainTexture() { return g_renderTargets.texMain; }

} // namespace

void renderRegisterCodeLayerServices()
{
    StRenderServices services = {};
    services.programKey = codeProgramKey;
    services.loadCachedProgram = codeLoadCached;
    services.saveProgramToCache = codeSaveCached;
    services.workerRunning = compileWorkerRunning;
    services.submitBuild = codeSubmitBuild;
    services.cancelBuild = codeCancelBuild;
    services.collectBuilds = codeCollectBuilds;
    services.mainFramebuffer = codeMainFramebuffer;
    services.mainTexture = codeMainTexture;
    stSetRenderServices(services);
}
