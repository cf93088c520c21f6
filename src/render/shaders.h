// Shader assembly from tool files, the program globals, the program-binary
// cache switches, reload and warm-up.
#pragma once
#include <GL/glew.h>
#include <SDL.h>
#include <string>
#include <vector>

class ToolManager;

struct ShaderKey {
    int type = 0;     // family 0..26
    bool ext = false; // with type 0: the "pat-bext" program
};

struct AssembledShader {
    std::string vertexSource;
    std::string fragmentSource;
    std::string name;
    bool ok = false;
    std::vector<std::string> files;
};

class ShaderAssembler {
public:
    const ToolManager* tools = nullptr; // non-owning; set at start-up
    AssembledShader assemble(const ShaderKey& key);
    std::string buildDefineString(const ShaderKey& key) const;
};

extern ShaderAssembler g_shaderAssembler;

// Program globals (0 = none); written only by reloadShaders.
extern GLuint mainProgram, fracProgram, extProgram, algProgram, spiroProgram,
    licProgram, symProgram, cymProgram, volProgram, frac2Program, rainProgram,
    frac3Program, sym2Program, patBext2Program, patBProgram, sierpProgram,
    sierp2Program, sierp3Program, sierp4Program, spiro2Program, polarProgram,
    pFieldProgram, pField2Program, branchProgram, patBextProgram, postProgram,
    advectProgram, rdProgram, crMaskProgram, fluidProgram, lic2Program;

extern bool shaderError;
extern char shaderErrorMsg[256];
extern unsigned int fragCompileTime, postCompileTime; // ms

// Progress of a shader build: (message, index, total); null when none.
typedef void (*ShaderProgressFn)(const char* message, int index, int total);
extern ShaderProgressFn g_shaderProgressFn;

// Program-binary cache.
extern bool g_shaderCacheEnabled;
extern char g_glDriverKey[512];
extern int g_cacheHits, g_cacheMisses;

// Start-up of the program cache: driver key, "shader_cache" folder, binary
// formats (needs the GL context).
void shaderCacheInit();
// Delete every "*.bin" of the cache folder.
void shaderCacheClear();

void reloadShaders();
void warmupShaders(SDL_Window* window);
