// What the code layer takes from the renderer: the key of a program's
// sources on this driver (its verdicts are kept by it) and the main target.
#include "render/code_layer_services.h"

#include <string>

#include "engines/code_layer.h"
#include "render/preprocess.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"

namespace {

uint64_t codeProgramKey(const char* vertex, const std::string& fragment)
{
    uint64_t k = hashCombine(fnv1a64("code-layer"), fnv1a64(vertex));
    k = hashCombine(k, fnv1a64(fragment.c_str()));
    return hashCombine(k, fnv1a64(g_glDriverKey));
}

GLuint codeMainFramebuffer() { return g_renderTargets.fboMain; }
GLuint codeMainTexture() { return g_renderTargets.texMain; }

} // namespace

void renderRegisterCodeLayerServices()
{
    StRenderServices services = {};
    services.programKey = codeProgramKey;
    services.mainFramebuffer = codeMainFramebuffer;
    services.mainTexture = codeMainTexture;
    stSetRenderServices(services);
}
