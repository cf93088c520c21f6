// What the code layer takes from the renderer: the program-binary cache, the
// compile worker for its warm twins, and the main target.
#include "render/code_layer_services.h"

#include <string>

#include "engines/code_layer.h"
#include "render/compile_worker.h"
#include "render/preprocess.h"
#include "render/render_graph.h"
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

GLuint codeLoadCached(uint64_t key, const char* name) { return tryLoadCachedProgram(key, name); }
void codeSaveCached(GLuint program, uint64_t key, const char* name) { saveProgramToCache(program, key, name); }

uint64_t codeSubmitWarmTwin(const char* name, const char* vertex, const std::string& fragment)
{
    CompileJob job;
    job.ticket = s_nextCodeTicket++;
    job.name = name;
    job.vertex = vertex;
    job.fragment = fragment;
    job.reduce = false;
    job.samplers = ST_CHANNEL_UNITS;
    job.samplerCount = 4;
    job.targets = 1;
    warmBindingsCapture(job.warm);
    const uint64_t ticket = job.ticket;
    compileWorkerSubmit(std::move(job));
    return ticket;
}

int codeCollectWarmTwins(StWarmProgram* out, int capacity)
{
    CompileResult results[8];
    const int n = compileWorkerCollectRange(results, capacity < 8 ? capacity : 8, COMPILE_TICKETS_CLIENT_BASE,
                                            UINT64_MAX);
    for (int k = 0; k < n; k++)
        out[k] = StWarmProgram{results[k].ticket, results[k].program};
    return n;
}

GLuint codeMainFramebuffer() { return fboMain; }
GLuint codeMainTexture() { return texMain; }

} // namespace

void renderRegisterCodeLayerServices()
{
    StRenderServices services = {};
    services.programKey = codeProgramKey;
    services.loadCachedProgram = codeLoadCached;
    services.saveProgramToCache = codeSaveCached;
    services.workerRunning = compileWorkerRunning;
    services.submitWarmTwin = codeSubmitWarmTwin;
    services.collectWarmTwins = codeCollectWarmTwins;
    services.mainFramebuffer = codeMainFramebuffer;
    services.mainTexture = codeMainTexture;
    stSetRenderServices(services);
}
