// Shader assembly from tool files, the program globals, the program-binary
// cache and reload (the warm-up that draws the programs: render/warmup.h).
#pragma once
#include <GL/glew.h>
#include <SDL.h>
#include <cstdint>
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
    std::string name;               // family short name (logs, cache lines)
    bool ok = false;                // both sources non-empty
    std::vector<std::string> files; // tool files found, in lookup order
};

// Builds the vertex and fragment texts of a family from the tool files:
// common_core's version line, the define lines, the rest of common_core,
// common_header, blend_standard, the family file and main_template.
class ShaderAssembler {
public:
    const ToolManager* tools = nullptr; // non-owning; set at start-up
    AssembledShader assemble(const ShaderKey& key);
    AssembledShader assembleToolbelt(const ShaderKey& key, AssembledShader& shader);
    // The same with a define block of the caller's (a specialised program:
    // the family's lines, then its switches); log: the "Assembled" line.
    AssembledShader assembleWithDefines(const ShaderKey& key, const std::string& defines, bool log,
                                        AssembledShader& shader);
    std::string buildDefineString(const ShaderKey& key) const;
    // A program of several families' layers in one pass: the union of their
    // define lines (each line once, in the order of first appearance).
    std::string buildDefineString(const ShaderKey* families, int count) const;
    // Its fragment: as a family's, with every family file in turn, each
    // file's familyValue and FAMILY_DIRECT renamed to the family's own
    // (familyValue_k1 for family 1, ...), then the familyValue that calls
    // the drawn layer's family by KS_FAMILY_OF(L.idx) (a constant for each
    // drawn layer, so each draws its own family's code only).
    AssembledShader assembleFamilies(const ShaderKey* families, int count, const std::string& defines,
                                     AssembledShader& shader);
    // One tool file: its contents (recorded in shader.files) or "" with a
    // warning when missing or empty; "" silently while tools is unset.
    std::string getToolFile(const std::string& name, AssembledShader& shader);
    // The vertex shader of a program with this define block: vertex.glsl, or
    // for a program that names its layers (KS_FLAT) the vertex stage of
    // common_core.glsl (the flat slots its fragments read).
    std::string vertexSourceFor(const std::string& defines, AssembledShader& shader);
};

extern ShaderAssembler g_shaderAssembler;

// The vertex shader of a specialised post program: post.glsl itself, with
// the program's defines and KP_VERTEX after its version line (its vertex
// stage hands the fragments their settings as flat values), or `vertex`
// (vertex.glsl) for a post.glsl without that stage.
std::string postVertexSource(const std::string& post, const std::string& vertex, const std::string& defines);

// Fine derivatives (dFdxFine, dFdyFine) for the family programs, where the
// driver offers GLSL 4.00 and GL_ARB_derivative_control (they share the
// gradient samples of a pixel quad). With them a family fragment declares
// "#version 400 core" in place of the tool files' "#version 330 core",
// enables the extension and defines FINE_DERIVATIVES; without, it stays
// 3.30 and its gradient blends take their samples one by one.
extern bool g_shaderFineDerivatives;
// Sets g_shaderFineDerivatives from the current context (one log line).
void shaderDialectInit();
// Whether a driver of this GLSL version (GL_SHADING_LANGUAGE_VERSION, "4.50
// ...") that does or does not list GL_ARB_derivative_control offers them.
bool shaderDialectHasFineDerivatives(const char* glslVersion, bool derivativeControl);
// The lines that open a family fragment, given the tool file's version line
// (without its newline): that line, or the 4.00 lines above when fine
// derivatives are on and the line is "#version 330 core".
std::string shaderVersionLines(const std::string& toolVersionLine);

// Short name ("pat", "pat-bext", "frac", ... "unknown") and family file
// ("" when none; "post.glsl" for type 13) of a key.
const char* shaderFamilyName(const ShaderKey& key);
const char* shaderFamilyFile(const ShaderKey& key);

// What a reload builds: the family programs in build order ("pat-bext"
// last; returns the count, at most capacity), and the whole-file programs
// (vertex.glsl and the one file, compiled as it is).
int shaderReloadFamilies(ShaderKey* out, int capacity);
constexpr int SHADER_FILE_PROGRAM_COUNT = 5;
extern const char* const SHADER_FILE_PROGRAMS[SHADER_FILE_PROGRAM_COUNT];

// The programs built from the tool files, in one set (0 = none): written
// only by reloadShaders and by the family builds a start-up leaves for later
// (shaderInstallFamily); the passes that draw with them read it.
struct ShaderPrograms {
    // The pattern programs: the main program and one per family.
    GLuint mainProgram = 0, fracProgram = 0, extProgram = 0, algProgram = 0, spiroProgram = 0, licProgram = 0,
           symProgram = 0, cymProgram = 0, volProgram = 0, frac2Program = 0, rainProgram = 0, frac3Program = 0,
           sym2Program = 0, patBext2Program = 0, patBProgram = 0, sierpProgram = 0, sierp2Program = 0,
           sierp3Program = 0, sierp4Program = 0, spiro2Program = 0, polarProgram = 0, pFieldProgram = 0,
           pField2Program = 0, branchProgram = 0, patBextProgram = 0, lic2Program = 0;
    // The post pass and the simulation passes (whole tool files).
    GLuint postProgram = 0, advectProgram = 0, rdProgram = 0, crMaskProgram = 0, fluidProgram = 0;
};
extern ShaderPrograms g_programs;

extern bool shaderError;
extern char shaderErrorMsg[256];
// Families that failed in the last reload that otherwise succeeded (their
// layers draw with the main program): "Shaders failed: polar, sier2"; empty
// when every program built.
extern char shaderWarningMsg[256];
extern unsigned int fragCompileTime, postCompileTime; // ms
// Incremented whenever reloadShaders installs programs; the renderer redoes
// its per-program set-up (block binding, sampler units, locations) on change.
extern int g_shaderGeneration;

// Progress of a shader build: (message, index, total); null when none.
typedef void (*ShaderProgressFn)(const char* message, int index, int total);
extern ShaderProgressFn g_shaderProgressFn;

// Program-binary cache.
extern bool g_shaderCacheEnabled;
// (The driver identity g_glDriverKey that the keys hash: render/preprocess.h.)
extern int g_cacheHits, g_cacheMisses;
extern const char* SHADER_CACHE_DIR; // "shader_cache"

// Start-up of the program cache: driver key, "shader_cache" folder, binary
// formats (needs the GL context). The cache is off when the folder cannot be
// created or written, or the driver offers no binary format. announce: the
// "Enabled" line is logged (a build child, whose lines reach the program's
// log, says nothing of it: the program said it once).
void shaderCacheInit(bool announce = true);
// Why the last shaderCacheInit left the cache off, as a performer reads it
// ("" while it is on).
const char* shaderCacheOffWhy();
// Creates the cache folder when missing and checks that it takes files;
// false, with one log line, when it cannot be created or written.
bool shaderCacheFolderReady(const char* dir);
// Delete every "*.bin" of the cache folder.
void shaderCacheClear();
// Path "shader_cache/%016llx.bin" of a key.
std::string shaderCachePath(uint64_t key);
// The largest program binary the cache keeps (a cache file holds 4 bytes of
// format before it). The largest family program's binary takes some 160 KB
// on llvmpipe and a few MB on other drivers: a file larger than this is no
// binary of ours, and is never read.
constexpr long long SHADER_CACHE_MAX_BINARY_BYTES = 64LL << 20;
// Whether the cache holds a file for key that a load would read (a regular
// file of a size a binary can have).
bool shaderCacheHolds(uint64_t key);
// A linked program from the cache file of key, or 0 (a file the driver
// refuses, or of a size no binary has, is deleted: the program is built
// again).
// hits / misses: counters to add to instead of g_cacheHits / g_cacheMisses
// (a build off the main thread). said: the hit's line is logged (false: only
// at debug level, where the build child's line told of this program's build).
GLuint tryLoadCachedProgram(uint64_t key, const char* name, int* hits = nullptr, bool said = true);
void saveProgramToCache(GLuint program, uint64_t key, const char* name, int* misses = nullptr);

// Compile one stage; 0 with "SHADER ERROR (name): log" on failure.
GLuint compileShader(const char* source, GLenum stage, const char* name);
// A family program: cache lookup, else the fragment reduced by the defines,
// compiled, linked and cached. 0 on failure.
GLuint loadShaderProgramFromSource(const std::string& vertex, const std::string& fragment, const char* defines,
                                   const char* name);
// "vertex.glsl" + one whole tool file. 0 on failure.
GLuint loadToolShaderProgram(const char* fileName, const char* name);

// Cache counts of one build made away from a reload (specialised programs).
struct ProgramBuildCounts {
    int cacheHits = 0, cacheMisses = 0;
    bool builtOutside = false; // (in) a build child built it just now and logged it: its hit here is not
};
// The build behind both loaders: cache lookup, else compile (the fragment
// reduced by the defines when reduce is set), link and cache. With counts
// the cache counts go there and the "[preprocess]" line is left out; safe
// on a thread with its own shared context then.
GLuint buildProgramFromSources(const std::string& vertex, const std::string& fragment, const char* defines,
                               const char* name, bool reduce, ProgramBuildCounts* counts);

// Build every program from the tool files; installs the new generation only
// when pat, frac, fx and post all built. Outcome in shaderError /
// shaderErrorMsg / shaderWarningMsg.
void reloadShaders();
// Start-up: the same, but of the family programs only the main program and
// those among first[0..firstCount) (the globals the first frame draws with)
// are built now; every other family is left pending (its global 0) until a
// build after the first frame installs it (shaderInstallFamily). With
// mainLater the main program too is left pending (the first frame's
// specialised programs draw its layers; a frame that needs the generic one
// waits for it or has it built, as for any family). Returns how many it
// left for later (also when the build failed: the progress skipped them). A
// later reloadShaders builds everything again.
int reloadShadersFirst(GLuint* const* first, int firstCount, bool mainLater = false);
// Whether the family program of this global waits for its build (a frame
// must not draw its layers with the main program meanwhile).
bool shaderProgramPending(const GLuint* global);
// The globals of the pending families, in build order (out may be null:
// the count).
int shaderPendingPrograms(GLuint** out, int capacity);
// The family a family-program global holds (false for other globals).
bool shaderFamilyOfProgram(const GLuint* global, ShaderKey* key);
// Installs the program built for a pending family (0: its build failed, so
// its layers draw with the main program and it is named in
// shaderWarningMsg). A program for a family no longer pending (a reload
// came first) is deleted; returns false then.
bool shaderInstallFamily(GLuint* global, GLuint program);
// Tests: called with the name of every program built from sources or
// loaded from the binary cache, on whichever thread builds it.
extern void (*g_shaderBuildHook)(const char* name);

// Delete every program (GL context shutdown, tests).
void shadersDeleteAll();
