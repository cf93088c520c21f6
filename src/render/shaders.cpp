// Shader programs stand-in: the program globals, the cache switches and a
// reload that builds nothing yet (every program stays 0, so the renderer
// draws its plain background).
#include "render/shaders.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "render/tool_manager.h"

ShaderAssembler g_shaderAssembler;

GLuint mainProgram = 0, fracProgram = 0, extProgram = 0, algProgram = 0, spiroProgram = 0,
       licProgram = 0, symProgram = 0, cymProgram = 0, volProgram = 0, frac2Program = 0,
       rainProgram = 0, frac3Program = 0, sym2Program = 0, patBext2Program = 0, patBProgram = 0,
       sierpProgram = 0, sierp2Program = 0, sierp3Program = 0, sierp4Program = 0,
       spiro2Program = 0, polarProgram = 0, pFieldProgram = 0, pField2Program = 0,
       branchProgram = 0, patBextProgram = 0, postProgram = 0, advectProgram = 0, rdProgram = 0,
       crMaskProgram = 0, fluidProgram = 0, lic2Program = 0;

bool shaderError = false;
char shaderErrorMsg[256] = {};
unsigned int fragCompileTime = 0, postCompileTime = 0;
ShaderProgressFn g_shaderProgressFn = nullptr;

bool g_shaderCacheEnabled = true;
char g_glDriverKey[512] = {};
int g_cacheHits = 0, g_cacheMisses = 0;

static const char* SHADER_CACHE_DIR = "shader_cache";

AssembledShader ShaderAssembler::assemble(const ShaderKey& key)
{
    AssembledShader out;
    out.name = "unknown";
    (void)key;
    return out; // no assembly yet: ok stays false
}

std::string ShaderAssembler::buildDefineString(const ShaderKey& key) const
{
    (void)key;
    return "#define HAS_DROSTE_COMPLEX\n";
}

void shaderCacheInit()
{
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    snprintf(g_glDriverKey, sizeof(g_glDriverKey), "%s|%s", renderer ? renderer : "unknown",
             version ? version : "unknown");
    struct stat st;
    if (stat(SHADER_CACHE_DIR, &st) != 0) {
        std::error_code ec;
        std::filesystem::create_directory(SHADER_CACHE_DIR, ec);
        printf("[shader-cache] Created %s/\n", SHADER_CACHE_DIR);
    }
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats < 1) {
        printf("[shader-cache] Driver reports 0 binary formats -- cache disabled\n");
        g_shaderCacheEnabled = false;
    } else {
        printf("[shader-cache] Enabled (driver: %.60s, %d binary format(s))\n", g_glDriverKey, formats);
    }
}

void shaderCacheClear()
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(SHADER_CACHE_DIR, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->path().extension() == ".bin" && it->is_regular_file(fe))
            std::filesystem::remove(it->path(), fe);
    }
    printf("[shader-cache] Cache cleared\n");
}

void reloadShaders()
{
    printf("Reloading shaders...\n");
    shaderError = false;
    shaderErrorMsg[0] = 0;
    g_cacheHits = 0;
    g_cacheMisses = 0;
}

void warmupShaders(SDL_Window* window)
{
    (void)window;
    if (mainProgram == 0)
        return;
}
