// Shader assembly, the program-binary cache and reload.
#include "render/shaders.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"
#include "core/toast.h"
#include "platform/platform.h"
#include "render/gl_setup.h"
#include "render/preprocess.h"
#include "render/tool_manager.h"

// Turns the tool files into shader text, and that text into GL programs held in g_programs. A
// reload reads the GLSL dialect, then for each family joins the shared files, the family file and
// its defines, looks the sources up in the binary cache by hash, and compiles and stores them on a
// miss. New programs stay in locals until the core ones are known to be good, and only then
// replace the globals. Families left for later are marked pending by row and come in through
// shaderInstallFamily. Everything that builds, loads or deletes a program needs a current GL
// context.
ShaderAssembler g_shaderAssembler;

ShaderPrograms g_programs;

// Set when a reload fails, or when a main program left for later fails to build. A failure of
// another family only fills shaderWarningMsg. Both messages are cut to 255 characters plus the
// terminator.
bool shaderError = false;
char shaderErrorMsg[256] = {};
char shaderWarningMsg[256] = {};
unsigned int fragCompileTime = 0, postCompileTime = 0;
// Goes up by one at the end of a successful reload and in shadersDeleteAll. A reload that fails
// leaves it alone, because the programs in use have not changed.
int g_shaderGeneration = 0;
// Written by shaderDialectInit and read by shaderVersionLines, so the dialect must be known before
// family text is assembled. Until then the text keeps the version line of the tool file.
bool g_shaderFineDerivatives = false;
ShaderProgressFn g_shaderProgressFn = nullptr;
// Called with the program's name before the cache is looked up, so it runs for programs loaded
// from the cache as well as for compiled ones. It may be null.
void (*g_shaderBuildHook)(const char* name) = nullptr;

bool g_shaderCacheEnabled = true;
// Restarted at 0 by each reload. Callers that pass their own ProgramBuildCounts are counted there
// instead, and with the cache off neither number moves.
int g_cacheHits = 0, g_cacheMisses = 0;
const char* SHADER_CACHE_DIR = "shader_cache";

namespace {

// The steady clock keeps a change of the system time during a build from giving a wrong or
// negative duration.
unsigned int msSince(std::chrono::steady_clock::time_point start)
{
    return (unsigned int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// ---------------------------------------------------------------------------
// Family table
// ---------------------------------------------------------------------------

struct FamilyRow {
    // The number that ShaderKey carries. Rows are found by this value and not by their position,
    // so the table may be reordered, but a type must appear only once because the first match
    // wins.
    int type;
    const char* name;
    const char* file; // "" when none
};

// Two types may share a file and differ only in their defines: 0 and 12 both read pat_main.glsl,
// and 12 gets HAS_RAIN_BLEND on top. The extended variant of type 0 has no row here;
// shaderFamilyName and shaderFamilyFile answer for it before they look in the table.
const FamilyRow FAMILIES[] = {
    {0, "pat", "pat_main.glsl"},
    {1, "frac", "pat_frac.glsl"},
    {2, "fx", "pat_fx.glsl"},
    {3, "unknown", ""},
    {4, "sym", "pat_sym.glsl"},
    {5, "alg", "pat_alg.glsl"},
    {6, "spiro", "pat_spiro.glsl"},
    {7, "lic", "pat_lic.glsl"},
    {8, "cym", "pat_cym.glsl"},
    {9, "vol", "pat_vol.glsl"},
    {10, "frac2", "pat_frac2.glsl"},
    {11, "lic2", "pat_lic2.glsl"},
    {12, "rain", "pat_main.glsl"},
    {13, "post", "post.glsl"},
    {14, "frac3", "pat_frac3.glsl"},
    {15, "sym2", "pat_sym2.glsl"},
    {16, "pat-bext2", "pat_main2.glsl"},
    {17, "pat-b", "pat_main_b.glsl"},
    {18, "sier", "pat_sier.glsl"},
    {19, "sier2", "pat_sier2.glsl"},
    {20, "sier3", "pat_sier3.glsl"},
    {21, "sier4", "pat_sier4.glsl"},
    {22, "spiro2", "pat_spiro2.glsl"},
    {23, "polar", "pat_polar.glsl"},
    {24, "pfield", "pat_pfield.glsl"},
    {25, "pfield2", "pat_pfield2.glsl"},
    {26, "branch", "pat_branch.glsl"},
};
constexpr int FAMILY_COUNT = (int)(sizeof(FAMILIES) / sizeof(FAMILIES[0]));

// The 24 families of a reload, in build order, with their progress text and
// the program global each fills.
struct BuildRow {
    int type;
    const char* message;
    GLuint* program;
};

// The position in this list is the row number used by the arrays in reloadPrograms and by
// s_familyPending. The first three rows must stay pat, frac and fx, since a reload treats exactly
// those as the core programs. Each row holds the address of its global, which also serves as the
// identity of the family in familyRowOf.
const BuildRow BUILD_LIST[24] = {
    {0, "Compiling patterns...", &g_programs.mainProgram},
    {1, "Compiling fractals...", &g_programs.fracProgram},
    {2, "Compiling effects...", &g_programs.extProgram},
    {5, "Compiling algebraic...", &g_programs.algProgram},
    {6, "Compiling spirolattice...", &g_programs.spiroProgram},
    {7, "Compiling LIC/field...", &g_programs.licProgram},
    {4, "Compiling symmetry...", &g_programs.symProgram},
    {8, "Compiling cymatic...", &g_programs.cymProgram},
    {9, "Compiling volumetric...", &g_programs.volProgram},
    {10, "Compiling fractals-b...", &g_programs.frac2Program},
    {12, "Compiling rain blend...", &g_programs.rainProgram},
    {14, "Compiling fractals-c...", &g_programs.frac3Program},
    {15, "Compiling symmetry-b...", &g_programs.sym2Program},
    {16, "Compiling pat-bext2...", &g_programs.patBext2Program},
    {17, "Compiling patterns-b...", &g_programs.patBProgram},
    {18, "Compiling sierpinski...", &g_programs.sierpProgram},
    {19, "Compiling sierpinski-b...", &g_programs.sierp2Program},
    {20, "Compiling sierpinski-c...", &g_programs.sierp3Program},
    {21, "Compiling sierpinski-d...", &g_programs.sierp4Program},
    {22, "Compiling spiro-b...", &g_programs.spiro2Program},
    {23, "Compiling polar field...", &g_programs.polarProgram},
    {24, "Compiling param field...", &g_programs.pFieldProgram},
    {25, "Compiling param field 2...", &g_programs.pField2Program},
    {26, "Compiling monkey tree...", &g_programs.branchProgram},
};

// Returns null for a type without a row; the callers turn that into "unknown" or an empty file
// name.
const FamilyRow* familyRow(int type)
{
    for (int i = 0; i < FAMILY_COUNT; i++)
        if (FAMILIES[i].type == type)
            return &FAMILIES[i];
    return nullptr;
}

} // namespace

const char* shaderFamilyName(const ShaderKey& key)
{
    if (key.type == 0 && key.ext)
        return "pat-bext";
    const FamilyRow* row = familyRow(key.type);
    return row ? row->name : "unknown";
}

const char* shaderFamilyFile(const ShaderKey& key)
{
    if (key.type == 0 && key.ext)
        return "pat_bext.glsl";
    const FamilyRow* row = familyRow(key.type);
    return row ? row->file : "";
}

// The order is fixed: reloadPrograms picks its files by index, 0 for post up to 4 for fluid, so
// moving an entry would put a program into the wrong global.
const char* const SHADER_FILE_PROGRAMS[SHADER_FILE_PROGRAM_COUNT] = {"post.glsl", "advect.glsl", "rd_creature.glsl",
                                                                     "creature_mask.glsl", "fluid.glsl"};

// Gives the families in row order with pat-bext last, 25 keys in all. A smaller capacity cuts the
// list from the end, and the return value counts only the keys written.
int shaderReloadFamilies(ShaderKey* out, int capacity)
{
    int n = 0;
    for (const BuildRow& row : BUILD_LIST)
        if (n < capacity)
            out[n++] = ShaderKey{row.type, false};
    if (n < capacity)
        out[n++] = ShaderKey{0, true}; // pat-bext
    return n;
}

// ---------------------------------------------------------------------------
// GLSL dialect
// ---------------------------------------------------------------------------

bool shaderDialectHasFineDerivatives(const char* glslVersion, bool derivativeControl)
{
    // The version text starts with the number and may go on with driver text. "4.60 ..." reads as
    // 4 and 60, giving 460, which passes the test against 400; "3.30" gives 330 and does not. Text
    // that does not start with a number reads as no support.
    int major = 0, minor = 0;
    if (!glslVersion || sscanf(glslVersion, "%d.%d", &major, &minor) != 2)
        return false;
    return derivativeControl && major * 100 + minor >= 400;
}

void shaderDialectInit()
{
    const char* version = (const char*)glGetString(GL_SHADING_LANGUAGE_VERSION);
    bool derivativeControl = false;
    GLint count = 0;
    // Extensions are asked for one by one because a core profile no longer gives them as a single
    // string. The loop ends as soon as the extension is found.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count && !derivativeControl; i++) {
        const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
        derivativeControl = e && strcmp(e, "GL_ARB_derivative_control") == 0;
    }
    g_shaderFineDerivatives = shaderDialectHasFineDerivatives(version, derivativeControl);
    logInfo(LOG_CH_SHADERS, "[shaders] GLSL %s: %s\n", version ? version : "unknown",
            g_shaderFineDerivatives ? "fine derivatives (family programs declare 4.00)"
                                    : "no fine derivatives (family programs declare 3.30)");
}

std::string shaderVersionLines(const std::string& toolVersionLine)
{
    // The copy without the carriage return serves only the comparison, so a tool file with Windows
    // line ends is recognised too. When nothing is to be changed, the line goes back as it came.
    std::string line = toolVersionLine;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!g_shaderFineDerivatives || line != "#version 330 core")
        return toolVersionLine;
    // Three lines with no newline at the end, which the callers add. #version has to be the first
    // of them, and #extension must stand before any real GLSL code.
    return "#version 400 core\n#extension GL_ARB_derivative_control : enable\n#define FINE_DERIVATIVES";
}

// ---------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------

std::string ShaderAssembler::buildDefineString(const ShaderKey& key) const
{
    // Type 0 without ext gives HAS_PAT_BASE_ONLY, HAS_DROSTE_COMPLEX and HAS_PATTERN_TYPES, each
    // as a #define line ending in a newline. The same string goes into the shader text and, in
    // buildFamily, to the cache key and the preprocessing, so all three agree on which code is
    // switched on.
    const int t = key.type;
    std::string s;
    auto add = [&s](const char* name) {
        s += "#define ";
        s += name;
        s += "\n";
    };
    if (t == 0 && !key.ext)
        add("HAS_PAT_BASE_ONLY");
    if ((t == 0 && key.ext) || t == 16)
        add("HAS_PAT_EXT_ONLY");
    // The three fractal types go without this define; the other types get it, including those that
    // match no case below.
    if (t != 1 && t != 10 && t != 14)
        add("HAS_DROSTE_COMPLEX");
    switch (t) {
    case 0:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        // Type 15 is the one type of this group that takes the symmetry code as well. It ends up
        // with the same defines as type 4, and only its family file differs.
        if (t == 15)
            add("HAS_SYMMETRY_TYPES");
        add("HAS_PATTERN_TYPES");
        break;
    case 1:
    case 10:
    case 14: add("HAS_FRACTAL_TYPES"); break;
    case 2: add("HAS_FX_TYPES"); break;
    case 4:
        add("HAS_SYMMETRY_TYPES");
        add("HAS_PATTERN_TYPES");
        break;
    case 5: add("HAS_ALGEBRAIC_TYPES"); break;
    case 6:
        add("HAS_SPIRO_TYPES");
        add("HAS_EXTENDED_3D");
        break;
    case 7:
    case 11: add("HAS_LIC_TYPES"); break;
    case 8: add("HAS_CYM_TYPES"); break;
    case 9: add("HAS_VOL_TYPES"); break;
    case 12:
        add("HAS_RAIN_BLEND");
        add("HAS_PATTERN_TYPES");
        break;
    case 22: add("HAS_SPIRO_TYPES"); break;
    case 23: add("HAS_POLAR_TYPES"); break;
    case 24: add("HAS_PFIELD_TYPES"); break;
    case 25: add("HAS_PFIELD2_TYPES"); break;
    case 26: add("HAS_BRANCH_TYPES"); break;
    default: break;
    }
    return s;
}

// The union of the families' defines, in order of first appearance. For types 0 and 4, the first
// gives its three lines and the second adds only HAS_SYMMETRY_TYPES, as its other two are already
// there.
std::string ShaderAssembler::buildDefineString(const ShaderKey* families, int count) const
{
    std::string s;
    for (int f = 0; f < count; f++) {
        const std::string lines = buildDefineString(families[f]);
        for (size_t at = 0; at < lines.size();) {
            size_t end = lines.find('\n', at);
            end = end == std::string::npos ? lines.size() : end + 1;
            const std::string line = lines.substr(at, end - at);
            // The line is compared with its newline, so a name that is only the beginning of a
            // longer one does not count as already present.
            if (s.find(line) == std::string::npos)
                s += line;
            at = end;
        }
    }
    return s;
}

namespace {

// text with every whole-word `name` replaced by `to`.
std::string renameWord(const std::string& text, const char* name, const std::string& to)
{
    // The underscore counts as part of a word, so a name that already has a suffix such as "_k5"
    // is not renamed a second time.
    auto word = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
    const size_t len = std::strlen(name);
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    // The search steps on by the length of the name, so the name must not be empty. A match inside
    // a longer word is passed over without moving `at`, and its text is then copied along with the
    // next piece.
    for (size_t k = text.find(name); k != std::string::npos; k = text.find(name, k + len)) {
        if ((k > 0 && word(text[k - 1])) || (k + len < text.size() && word(text[k + len])))
            continue;
        out.append(text, at, k - at);
        out += to;
        at = k + len;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// A program whose defines name its layers (KS_FLAT) hands its fragments the
// slots every layer reads in every pixel as flat values: its vertex shader
// is common_core.glsl with KS_VERTEX, under the same version lines and
// defines as its fragment, where the core has that stage; every other
// program keeps vertex.glsl.
bool flatVertexStage(const std::string& defines, const std::string& core)
{
    return defines.find("#define KS_FLAT ") != std::string::npos && core.find("#ifdef KS_VERTEX") != std::string::npos;
}

} // namespace

std::string ShaderAssembler::vertexSourceFor(const std::string& defines, AssembledShader& shader)
{
    static const std::string none;
    // Read straight from the tool manager and not through getToolFile, because the callers fetch
    // the core for the fragment anyway and would otherwise list it twice in shader.files. The
    // static empty string gives the reference something lasting to bind to when there are no
    // tools.
    const std::string& core = tools ? tools->getFileContents("common_core.glsl") : none;
    if (!flatVertexStage(defines, core))
        return getToolFile("vertex.glsl", shader);
    const size_t nl = core.find('\n');
    // An empty vertex source makes the callers report the shader as not ok, so nothing is compiled
    // from it.
    if (nl == std::string::npos)
        return std::string();
    // The core is split after its first line because #version must come first, while the defines
    // and KS_VERTEX must stand before the code that tests them.
    return shaderVersionLines(core.substr(0, nl)) + "\n" + defines + "\n#define KS_VERTEX\n" + core.substr(nl + 1);
}

// Returns the vertex stage held inside the post file when it has one, otherwise the given vertex
// text. No newline is put after the defines, so a non-empty string must end with one; without it
// KP_VERTEX would be glued to the last define.
std::string postVertexSource(const std::string& post, const std::string& vertex, const std::string& defines)
{
    const size_t nl = post.find('\n');
    if (nl == std::string::npos || post.find("#ifdef KP_VERTEX") == std::string::npos)
        return vertex;
    return post.substr(0, nl + 1) + defines + "#define KP_VERTEX\n" + post.substr(nl + 1);
}

// Builds one program that can draw layers of several families. Each family file gets its own
// suffix on the names they share, and a generated familyValue picks the right one for each layer.
// The suffix comes from the type number alone, so the types in the list must differ. With one
// family or none it falls back to the ordinary assembly.
AssembledShader ShaderAssembler::assembleFamilies(const ShaderKey* families, int count, const std::string& defines,
                                                  AssembledShader& shader)
{
    if (count <= 1)
        return assembleWithDefines(count == 1 ? families[0] : ShaderKey{}, defines, false, shader);
    shader.name.clear();
    for (int f = 0; f < count; f++)
        shader.name += std::string(f ? "+" : "") + shaderFamilyName(families[f]);
    shader.vertexSource = vertexSourceFor(defines, shader);
    std::string text = getToolFile("common_core.glsl", shader) + "\n\n" + getToolFile("common_header.glsl", shader);
    // A newline is certain to be found, since the two files are joined with blank lines. The
    // defines go in right after the version line, ahead of the code that depends on them.
    const size_t nl = text.find('\n');
    text = shaderVersionLines(text.substr(0, nl)) + "\n" + defines + "\n" + text.substr(nl + 1);
    text += "\n\n" + getToolFile("blend_standard.glsl", shader);
    std::string direct, dispatch;
    bool ok = true;
    for (int f = 0; f < count; f++) {
        const std::string own = "_k" + std::to_string(families[f].type);
        std::string file = getToolFile(shaderFamilyFile(families[f]), shader);
        // A missing family file makes the whole program not ok, because the generated dispatch
        // would call a function that does not exist.
        ok = ok && !file.empty();
        // Only files that define the macro take part in the joined condition. This is tested
        // before the renaming, while the name is still the plain one.
        if (file.find("#define FAMILY_DIRECT") != std::string::npos)
            direct += std::string(direct.empty() ? "" : " || ") + "FAMILY_DIRECT" + own + "(type)";
        // For type 5 the two names become FAMILY_DIRECT_k5 and familyValue_k5. Without this, two
        // family files in one text would define the same function twice.
        file = renameWord(renameWord(file, "FAMILY_DIRECT", "FAMILY_DIRECT" + own), "familyValue", "familyValue" + own);
        text += "\n\n" + file;
        const std::string call = "familyValue" + own + "(L, P);\n";
        // The last family returns without a test, so the generated function has a return on every
        // path. Types 0 and 5 give "if (fam == 0) return familyValue_k0(L, P);" followed by
        // "return familyValue_k5(L, P);".
        dispatch += f + 1 < count ? "    if (fam == " + std::to_string(families[f].type) + ") return " + call
                                  : "    return " + call;
    }
    // Each drawn layer's family is a constant: the calls of the others fold away.
    text += "\n\nfloat familyValue(in Layer L, in Pat P) {\n    int fam = KS_FAMILY_OF(L.idx);\n" + dispatch + "}\n";
    // If types 0 and 5 both define the macro, the joined one reads (FAMILY_DIRECT_k0(type) ||
    // FAMILY_DIRECT_k5(type)). If no family has it, it stays undefined, as in a program of one
    // such family.
    if (!direct.empty())
        text += "#define FAMILY_DIRECT(type) (" + direct + ")\n";
    text += "\n\n" + getToolFile("main_template.glsl", shader);
    shader.fragmentSource = std::move(text);
    shader.ok = ok && !shader.vertexSource.empty();
    return shader;
}

// Fetches a tool file and notes its name in shader.files. A missing or empty file is logged and
// comes back as an empty string, so the caller has to decide whether the shader can do without it.
std::string ShaderAssembler::getToolFile(const std::string& name, AssembledShader& shader)
{
    if (!tools)
        return std::string();
    const std::string& contents = tools->getFileContents(name);
    if (!contents.empty())
        shader.files.push_back(name);
    else
        logWarn(LOG_CH_SHADERS, "[ShaderAssembler] WARNING: Missing tool file: %s\n", name.c_str());
    return contents;
}

AssembledShader ShaderAssembler::assemble(const ShaderKey& key)
{
    AssembledShader shader;
    shader.name = shaderFamilyName(key);
    // The post program is a plain pair of files: no shared core, no family defines, and the
    // version line left as it is.
    if (key.type == 13) {
        shader.vertexSource = getToolFile("vertex.glsl", shader);
        shader.fragmentSource = getToolFile("post.glsl", shader);
        shader.ok = !shader.vertexSource.empty() && !shader.fragmentSource.empty();
        return shader;
    }
    return assembleToolbelt(key, shader);
}

AssembledShader ShaderAssembler::assembleToolbelt(const ShaderKey& key, AssembledShader& shader)
{
    return assembleWithDefines(key, buildDefineString(key), true, shader);
}

// Joins the fragment in the order core, header, blend code, family file, main template. GLSL needs
// a function declared before it is used, so a part may only rely on those ahead of it. The defines
// may be other than the family's usual ones, as assembleFamilies passes its own.
AssembledShader ShaderAssembler::assembleWithDefines(const ShaderKey& key, const std::string& defines, bool log,
                                                     AssembledShader& shader)
{
    shader.name = shaderFamilyName(key);
    shader.vertexSource = vertexSourceFor(defines, shader);
    std::string header = getToolFile("common_header.glsl", shader);
    std::string core = getToolFile("common_core.glsl", shader);
    std::string text = core + "\n\n" + header;
    // The version line is taken off, perhaps raised to 4.00, and put back in front of the defines.
    // The blank lines between the two files make sure there is a newline to find.
    const size_t nl = text.find('\n');
    text = shaderVersionLines(text.substr(0, nl)) + "\n" + (defines.empty() ? "" : defines + "\n") +
           text.substr(nl + 1);
    text += "\n\n" + getToolFile("blend_standard.glsl", shader);
    // Types without a family file (3, 13 here, unknown) look up "", which warns.
    const char* family = key.type == 13 ? "" : shaderFamilyFile(key);
    text += "\n\n" + getToolFile(family, shader);
    text += "\n\n" + getToolFile("main_template.glsl", shader);
    shader.fragmentSource = std::move(text);
    shader.ok = !shader.vertexSource.empty() && !shader.fragmentSource.empty();
    if (shader.ok && log)
        logInfo(LOG_CH_SHADERS, "[ShaderAssembler] Assembled '%s' from %d files (%zu bytes)\n", shader.name.c_str(),
                (int)shader.files.size(), shader.fragmentSource.size());
    return shader;
}

// ---------------------------------------------------------------------------
// Program-binary cache
// ---------------------------------------------------------------------------

bool shaderCacheFolderReady(const char* dir)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        if (!std::filesystem::create_directory(dir, ec) || ec) {
            logError(LOG_CH_SHADER_CACHE, "[shader-cache] Cannot create %s/ (%s) -- cache disabled\n", dir,
                     ec ? ec.message().c_str() : "a file of that name is in the way");
            return false;
        }
        logInfo(LOG_CH_SHADER_CACHE, "[shader-cache] Created %s/\n", dir);
    }
    // A folder that exists but takes no files would fail every program's
    // write: try one file now, once.
    const std::string probe = std::string(dir) + "/.write-test";
    FILE* f = fopen(probe.c_str(), "wb");
    if (!f) {
        logError(LOG_CH_SHADER_CACHE, "[shader-cache] Cannot write into %s/ (%s) -- cache disabled\n", dir,
                 strerror(errno));
        return false;
    }
    fclose(f);
    std::filesystem::remove(probe, ec);
    return true;
}

namespace {
// Points at a string literal in each case, so the pointer stays valid. Empty means the cache is
// on, or that shaderCacheInit has not run yet.
const char* s_shaderCacheOffWhy = "";
} // namespace

const char* shaderCacheOffWhy() { return s_shaderCacheOffWhy; }

// Decides once whether the cache is used, and needs a current GL context for the driver queries.
// The folder is tested first, so its reason is the one reported when both conditions fail. With
// `announce` false only the success line drops to debug level; warnings and errors are logged as
// usual.
void shaderCacheInit(bool announce)
{
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    snprintf(g_glDriverKey, sizeof(g_glDriverKey), "%s|%s", renderer ? renderer : "unknown",
             version ? version : "unknown");
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    s_shaderCacheOffWhy = "";
    if (!shaderCacheFolderReady(SHADER_CACHE_DIR)) {
        g_shaderCacheEnabled = false;
        s_shaderCacheOffWhy = "the program cache folder cannot be written";
    } else if (formats < 1) {
        logWarn(LOG_CH_SHADER_CACHE, "[shader-cache] Driver reports 0 binary formats -- cache disabled\n");
        g_shaderCacheEnabled = false;
        s_shaderCacheOffWhy = "the driver keeps no program binaries";
    } else {
        g_shaderCacheEnabled = true;
        logWrite(LOG_CH_SHADER_CACHE, announce ? LOG_LEVEL_INFO : LOG_LEVEL_DEBUG,
                 "[shader-cache] Enabled (driver: %.60s, %d binary format(s))\n", g_glDriverKey, formats);
    }
}

void shaderCacheClear()
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(SHADER_CACHE_DIR, ec), end; !ec && it != end; it.increment(ec)) {
        // Errors on a single file go into their own code. Sharing `ec` would end the loop at the
        // first file that cannot be removed. A folder that does not exist sets `ec` at once, and
        // the loop does not run.
        std::error_code fe;
        if (it->path().extension() == ".bin" && !it->is_directory(fe))
            std::filesystem::remove(it->path(), fe);
    }
    logInfo(LOG_CH_SHADER_CACHE, "[shader-cache] Cache cleared\n");
}

std::string shaderCachePath(uint64_t key)
{
    char path[512];
    // The key is written as 16 hex digits with leading zeros, so key 0x2a becomes
    // shader_cache/000000000000002a.bin.
    snprintf(path, sizeof(path), "%s/%016llx.bin", SHADER_CACHE_DIR, (unsigned long long)key);
    return path;
}

// The size of an open cache file, -1 when it cannot be told.
static long long cacheFileSize(FILE* f)
{
    struct stat st;
    // Asks the open handle and not the path, so the size belongs to the file being read even if
    // another program renames a new one over it meanwhile.
    return fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
}

bool shaderCacheHolds(uint64_t key)
{
    struct stat st;
    // The same limits as in tryLoadCachedProgram: more than the 4 bytes of the format tag, and no
    // more than the largest binary. True says only that a plausible file is there; the driver may
    // still refuse it.
    return stat(shaderCachePath(key).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 4 &&
           st.st_size <= 4 + SHADER_CACHE_MAX_BINARY_BYTES;
}

// Returns a linked program that the caller owns, or 0 whenever the binary cannot be used, which
// the caller takes as a sign to build from source. `hits` null counts in g_cacheHits, and `said`
// only sets the level of the log line.
GLuint tryLoadCachedProgram(uint64_t key, const char* name, int* hits, bool said)
{
    if (!g_shaderCacheEnabled)
        return 0;
    std::string path = shaderCachePath(key);
    FILE* f = platformOpenRegularFile(path.c_str(), "rb");
    if (!f)
        return 0;
    const long long size = cacheFileSize(f);
    if (size > 4 + SHADER_CACHE_MAX_BINARY_BYTES) {
        // Not a binary of ours (a damaged disk, a file put there): it would
        // take its size in memory at every start. Gone, the program is built
        // and cached again.
        fclose(f);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        logWarn(LOG_CH_SHADER_CACHE,
                "[shader-cache] %s: %s holds %lld bytes, more than a program binary can take (%lld MB): %s, the "
                "program is built again\n",
                name, path.c_str(), size, SHADER_CACHE_MAX_BINARY_BYTES >> 20, ec ? "it cannot be removed" : "removed");
        return 0;
    }
    unsigned char fmtBytes[4];
    // The lower limit also catches the -1 of an unknown size. Past this point size - 4 is at least
    // 1, so the buffer is never empty or of a huge wrapped size.
    if (size < 5 || fread(fmtBytes, 1, 4, f) != 4) {
        fclose(f);
        return 0;
    }
    // The tag is stored low byte first whatever the machine: 0x1234 lies in the file as 34 12 00
    // 00. The widening before the shift keeps a high top byte from overflowing a signed int.
    GLenum format = (GLenum)((uint32_t)fmtBytes[0] | ((uint32_t)fmtBytes[1] << 8) | ((uint32_t)fmtBytes[2] << 16) |
                             ((uint32_t)fmtBytes[3] << 24));
    std::vector<unsigned char> binary((size_t)(size - 4));
    size_t got = fread(binary.data(), 1, binary.size(), f);
    fclose(f);
    // A short read leaves the file where it is. The build that follows writes the binary again and
    // renames it over this one.
    if (got != binary.size())
        return 0;
    GLuint program = glCreateProgram();
    glProgramBinary(program, format, binary.data(), (GLsizei)binary.size());
    GLint linked = GL_FALSE;
    // A driver that does not accept a binary, for instance after an update, reports it through the
    // link status. This is a normal case and not an error, so the file is dropped without a
    // warning and the program is built again.
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        ++*(hits ? hits : &g_cacheHits);
        logWrite(LOG_CH_SHADER_CACHE, said ? LOG_LEVEL_INFO : LOG_LEVEL_DEBUG,
                 "[shader-cache] HIT  %-12s (cached binary loaded)\n", name);
        return program;
    }
    glDeleteProgram(program);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}

// A failure here costs only the cache entry: the program stays usable, and the next start compiles
// it again. The miss is counted only once the file is in place, so a program that could not be
// stored does not show up in the figure.
void saveProgramToCache(GLuint program, uint64_t key, const char* name, int* misses)
{
    if (!g_shaderCacheEnabled)
        return;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) {
        logWarn(LOG_CH_SHADER_CACHE, "[shader-cache] WARNING: %s has 0-length binary, not caching\n", name);
        return;
    }
    if (length > SHADER_CACHE_MAX_BINARY_BYTES) {
        // (a load would refuse the file)
        logWarn(LOG_CH_SHADER_CACHE, "[shader-cache] WARNING: %s has a %d MB binary, larger than the cache takes\n",
                name, (int)(length >> 20));
        return;
    }
    std::vector<unsigned char> binary((size_t)length);
    GLsizei got = 0;
    GLenum format = 0;
    // The driver may write fewer bytes than it announced. Only `got` bytes go into the file, and
    // the loader takes the length from the file size.
    glGetProgramBinary(program, length, &got, &format, binary.data());
    if (got <= 0)
        return;
    std::string path = shaderCachePath(key);
    // Written to a temporary file and renamed, so a crash or a full disk
    // never leaves a truncated binary under the real name.
    // The process id keeps two writers of one key (two programs sharing the
    // folder) apart.
    std::string tmp = path + "." + std::to_string((long)getpid()) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        logWarn(LOG_CH_SHADER_CACHE, "[shader-cache] WARNING: Cannot write %s\n", path.c_str());
        return;
    }
    unsigned char fmtBytes[4] = {(unsigned char)(format & 0xff), (unsigned char)((format >> 8) & 0xff),
                                 (unsigned char)((format >> 16) & 0xff), (unsigned char)((format >> 24) & 0xff)};
    bool ok = fwrite(fmtBytes, 1, 4, f) == 4 && fwrite(binary.data(), 1, (size_t)got, f) == (size_t)got;
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    // fclose stands on the left so that the file is closed even when a write has already failed.
    ok = (fclose(f) == 0) && ok;
    std::error_code ec;
    // The rename replaces an older binary of the same key in one step, so a reader sees either the
    // old file or the new one in full.
    if (ok)
        std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(tmp, ec);
        logWarn(LOG_CH_SHADER_CACHE, "[shader-cache] WARNING: Cannot write %s\n", path.c_str());
        return;
    }
    ++*(misses ? misses : &g_cacheMisses);
    logInfo(LOG_CH_SHADER_CACHE, "[shader-cache] MISS %-12s (compiled + cached, %d KB)\n", name, (int)(got / 1024));
}

// ---------------------------------------------------------------------------
// Compile and link
// ---------------------------------------------------------------------------

// Prints the driver's info log of a shader or program as "<what> (name): log".
static void printInfoLog(PFNGLGETSHADERINFOLOGPROC getLog, GLuint object, const char* what, const char* name)
{
    char log[4096];
    GLsizei len = 0;
    getLog(object, sizeof(log), &len, log);
    // The length leaves out the terminator and may be 0 when there is no log. The clamp keeps the
    // write inside the buffer, and a log longer than the buffer is cut.
    log[len < (GLsizei)sizeof(log) ? len : (GLsizei)sizeof(log) - 1] = 0;
    logError(LOG_CH_SHADERS, "%s (%s): %s\n", what, name, log);
}

// Returns a compiled shader that the caller must delete, or 0 after the driver's log has been
// printed and the shader deleted. `name` is used only in the log.
GLuint compileShader(const char* source, GLenum stage, const char* name)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    printInfoLog(glGetShaderInfoLog, shader, "SHADER ERROR", name);
    glDeleteShader(shader);
    return 0;
}

// Takes over both shaders and deletes them whether or not the link succeeds, so the caller must
// not touch them afterwards.
static GLuint linkProgram(GLuint vs, GLuint fs, uint64_t key, const char* name, int* misses)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Has to be set before the link, since it tells the driver that the binary will be asked for
    // when it links.
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    // A shader marked for deletion lives on while it is attached. Detaching first lets the driver
    // free both now and not with the program.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        saveProgramToCache(program, key, name, misses);
        return program;
    }
    printInfoLog(glGetProgramInfoLog, program, "LINK ERROR", name);
    glDeleteProgram(program);
    return 0;
}

// The one path from source text to program: look in the cache, otherwise reduce if asked, compile,
// link and store. Returns 0 on any failure. With `counts` the hits and misses go to the caller's
// record and the line about the reduction is left out.
GLuint buildProgramFromSources(const std::string& vertex, const std::string& fragment, const char* defines,
                               const char* name, bool reduce, ProgramBuildCounts* counts)
{
    if (vertex.empty() || fragment.empty())
        return 0;
    if (g_shaderBuildHook)
        g_shaderBuildHook(name);
    int* hits = counts ? &counts->cacheHits : nullptr;
    int* misses = counts ? &counts->cacheMisses : nullptr;
    // The key is made from the full sources, before any reduction, so a cache hit saves the
    // preprocessing as well as the compile.
    uint64_t key = computeShaderHash(vertex.c_str(), fragment.c_str(), defines);
    if (GLuint cached = tryLoadCachedProgram(key, name, hits, !(counts && counts->builtOutside)))
        return cached;
    char* reduced = nullptr;
    if (reduce) {
        reduced = preprocessForHash(fragment.c_str(), defines);
        if (!reduced)
            return 0;
        if (!counts) {
            size_t reducedLen = strlen(reduced);
            // Reduction from 400 KB to 100 KB is logged as 75%. The division is sound because an
            // empty fragment was turned away at the top.
            logInfo(LOG_CH_SHADERS, "[preprocess] %-12s %luKB -> %luKB (%.0f%% reduction)\n", name,
                    (unsigned long)(fragment.size() / 1024), (unsigned long)(reducedLen / 1024),
                    (1.0 - (double)reducedLen / (double)fragment.size()) * 100.0);
        }
    }
    GLuint vs = compileShader(vertex.c_str(), GL_VERTEX_SHADER, "vert");
    GLuint fs = compileShader(reduced ? reduced : fragment.c_str(), GL_FRAGMENT_SHADER, name);
    // glShaderSource has copied the text by now, so the buffer can go. It is null when no
    // reduction was asked for, which free accepts.
    free(reduced);
    // Both stages are compiled even if the first fails, so one attempt logs the errors of both.
    // The one that did compile is deleted here, as linkProgram is not reached to do it.
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        return 0;
    }
    return linkProgram(vs, fs, key, name, misses);
}

GLuint loadShaderProgramFromSource(const std::string& vertex, const std::string& fragment, const char* defines,
                                   const char* name)
{
    return buildProgramFromSources(vertex, fragment, defines, name, true, nullptr);
}

// For programs that are complete in one file: no defines and no reduction, with vertex.glsl as the
// vertex stage.
GLuint loadToolShaderProgram(const char* fileName, const char* name)
{
    const ToolManager* tools = g_shaderAssembler.tools;
    static const std::string none;
    const std::string& vertex = tools ? tools->getFileContents("vertex.glsl") : none;
    const std::string& fragment = tools ? tools->getFileContents(fileName) : none;
    if (vertex.empty() || fragment.empty()) {
        logError(LOG_CH_SHADERS, "[loadToolShader] Missing tool file: %s or vertex.glsl\n", fileName);
        return 0;
    }
    return buildProgramFromSources(vertex, fragment, nullptr, name, false, nullptr);
}

// ---------------------------------------------------------------------------
// Reload
// ---------------------------------------------------------------------------

static void deleteProgram(GLuint& p)
{
    // Sets the variable to 0 as well, so deleting twice does no harm and no name is kept that GL
    // may hand out again.
    if (p)
        glDeleteProgram(p);
    p = 0;
}

static void progress(const char* message, int index)
{
    if (g_shaderProgressFn)
        g_shaderProgressFn(message, index, 24);
}

// The time covers assembly, cache lookup and build together, and is written even when the result
// is 0. A cached family therefore shows its load time.
static GLuint buildFamily(const ShaderKey& key, unsigned int* ms)
{
    auto start = std::chrono::steady_clock::now();
    AssembledShader shader = g_shaderAssembler.assemble(key);
    GLuint program = 0;
    if (shader.ok) {
        std::string defines = g_shaderAssembler.buildDefineString(key);
        program = loadShaderProgramFromSource(shader.vertexSource, shader.fragmentSource, defines.c_str(),
                                              shader.name.c_str());
    }
    *ms = msSince(start);
    return program;
}

namespace {

// The family programs of a reload by row: the build list's 24, then
// "pat-bext". A row left for later (a start-up that builds only what its
// first frame draws) is pending until its program is installed.
constexpr int FAMILY_PROGRAM_ROWS = 25;
// Changed by a reload that succeeds, by shaderInstallFamily and by shadersDeleteAll. A failed
// reload leaves the flags as they were, like the programs they describe.
bool s_familyPending[FAMILY_PROGRAM_ROWS] = {};

// This and familyRowKey must agree on what a row means: 0 to 23 follow BUILD_LIST, and 24 is
// pat-bext.
GLuint* familyRowGlobal(int r) { return r < 24 ? BUILD_LIST[r].program : &g_programs.patBextProgram; }
ShaderKey familyRowKey(int r) { return r < 24 ? ShaderKey{BUILD_LIST[r].type, false} : ShaderKey{0, true}; }

// Compares the address of the global and not the program id, so it also works while the global
// holds 0. The post and simulation programs and lic2Program have no row and give -1.
int familyRowOf(const GLuint* global)
{
    for (int r = 0; r < FAMILY_PROGRAM_ROWS; r++)
        if (familyRowGlobal(r) == global)
            return r;
    return -1;
}

void appendFailed(std::string& failed, const char* name)
{
    failed += failed.empty() ? name : (std::string(", ") + name);
}

void setWarning(const std::string& failed)
{
    // shaderInstallFamily cuts the names back out of this text by its beginning and by " (drawn",
    // so the wording here and the parsing there must change together.
    snprintf(shaderWarningMsg, sizeof(shaderWarningMsg), "Shaders failed: %s (drawn by the main program)",
             failed.c_str());
    logWarn(LOG_CH_SHADERS, "[reloadShaders] WARNING: %s\n", shaderWarningMsg);
    Notify(shaderWarningMsg, NOTIFY_WARNING);
}

// The reload behind reloadShaders and reloadShadersFirst: with first, only
// the main program (unless mainLater) and the families among
// first[0..firstCount) are built (the others are left pending); without,
// every program. Returns how many families it left for later.
int reloadPrograms(GLuint* const* first, int firstCount, bool mainLater)
{
    logInfo(LOG_CH_SHADERS, "Reloading shaders...\n");
    auto start = std::chrono::steady_clock::now();
    shaderError = false;
    shaderErrorMsg[0] = 0;
    shaderWarningMsg[0] = 0;
    g_cacheHits = 0;
    g_cacheMisses = 0;

    const ToolManager* tools = g_shaderAssembler.tools;
    bool guardOk = tools != nullptr;
    if (guardOk) {
        const std::string& core = tools->getFileContents("common_core.glsl");
        const std::string& pat = tools->getFileContents("pat_main.glsl");
        // The core must have at least 1000 bytes and a version line, and pat_main.glsl at least
        // 501 bytes without the word "placeholder". This stops the reload before anything is built
        // or deleted, so the programs in use stay.
        guardOk = core.size() > 999 && core.find("#version") != std::string::npos && pat.size() > 500 &&
                  pat.find("placeholder") == std::string::npos;
    }
    if (!guardOk) {
        logError(LOG_CH_SHADERS, "[reloadShaders] ERROR: Tool files not loaded from ./tools/\n");
        shaderError = true;
        snprintf(shaderErrorMsg, sizeof(shaderErrorMsg), "Tool files missing from ./tools/");
        return 0;
    }

    // Must come before the first family is assembled, since the version lines depend on it.
    shaderDialectInit();
    // The new programs are kept here until the core ones have been checked; g_programs is not
    // touched before that.
    GLuint built[FAMILY_PROGRAM_ROWS] = {};
    unsigned int ms[FAMILY_PROGRAM_ROWS] = {};
    bool later[FAMILY_PROGRAM_ROWS] = {};
    int step = 0, laterCount = 0;
    for (int r = 0; r < FAMILY_PROGRAM_ROWS; r++) {
        // Row 0 follows `mainLater` alone, whether or not it is listed in `first`. With only the
        // frac global in `first` and `mainLater` false, rows 0 and 1 are built and the other 23
        // are left. With `first` null nothing is left for later.
        later[r] = first &&
                   (r > 0 ? std::find(first, first + firstCount, familyRowGlobal(r)) == first + firstCount : mainLater);
        laterCount += later[r] ? 1 : 0;
        if (later[r])
            continue;
        progress(r < 24 ? BUILD_LIST[r].message : "Compiling pat-bext...", ++step);
        built[r] = buildFamily(familyRowKey(r), &ms[r]);
    }

    progress("Compiling post-processing...", ++step);
    auto postStart = std::chrono::steady_clock::now();
    GLuint newPost = loadToolShaderProgram(SHADER_FILE_PROGRAMS[0], "post");
    unsigned int postMs = msSince(postStart);
    progress("Compiling advection...", ++step);
    GLuint newAdvect = loadToolShaderProgram(SHADER_FILE_PROGRAMS[1], "advect");
    progress("Compiling creatures...", ++step);
    GLuint newRd = loadToolShaderProgram(SHADER_FILE_PROGRAMS[2], "rd_creature");
    GLuint newMask = loadToolShaderProgram(SHADER_FILE_PROGRAMS[3], "creature_mask");
    progress("Compiling fluid sim...", ++step);
    GLuint newFluid = loadToolShaderProgram(SHADER_FILE_PROGRAMS[4], "fluid");

    // Rows 0, 1, 2 of the build list are pat, frac and fx (a family left
    // for later cannot fail yet; a main program left for later that fails
    // is reported as any other family's).
    auto ok = [&](int r) { return built[r] != 0 || later[r]; };
    if (!ok(0) || !ok(1) || !ok(2) || !newPost) {
        logError(LOG_CH_SHADERS, "Shader reload FAILED in TOOLBELT mode (pat=%s frac=%s fx=%s post=%s)\n",
                 ok(0) ? "OK" : "FAIL", ok(1) ? "OK" : "FAIL", ok(2) ? "OK" : "FAIL", newPost ? "OK" : "FAIL");
        shaderError = true;
        snprintf(shaderErrorMsg, sizeof(shaderErrorMsg), "Toolbelt compile failed (pat=%s frac=%s fx=%s)",
                 ok(0) ? "ok" : "fail", ok(1) ? "ok" : "fail", ok(2) ? "ok" : "fail");
        // All or nothing for the core: one failure throws away everything built in this run, the
        // good families included. The former programs and their pending flags remain in force.
        for (GLuint& p : built)
            deleteProgram(p);
        deleteProgram(newPost);
        deleteProgram(newAdvect);
        deleteProgram(newRd);
        deleteProgram(newMask);
        deleteProgram(newFluid);
        return laterCount;
    }

    // Core programs.
    for (int r = 0; r < 3; r++) {
        // A row left for later has 0 in `built`, so the former program is deleted and the global
        // stays 0 until shaderInstallFamily fills it.
        deleteProgram(*BUILD_LIST[r].program);
        *BUILD_LIST[r].program = built[r];
        s_familyPending[r] = later[r];
    }
    deleteProgram(g_programs.postProgram);
    g_programs.postProgram = newPost;

    // The other families, each on its own; a failure leaves 0 (its layers
    // fall back to the main program) and is named in shaderWarningMsg. One
    // left for later stays 0 and pending until it is installed.
    std::string failed;
    for (int r = 3; r < FAMILY_PROGRAM_ROWS; r++) {
        const char* name = shaderFamilyName(familyRowKey(r));
        deleteProgram(*familyRowGlobal(r));
        *familyRowGlobal(r) = built[r];
        s_familyPending[r] = later[r];
        if (later[r]) {
            logInfo(LOG_CH_SHADERS, "  %s shader left for later\n", name);
        } else if (built[r]) {
            logInfo(LOG_CH_SHADERS, "  %s shader OK (%u ms)\n", name, ms[r]);
        } else {
            logError(LOG_CH_SHADERS, "  %s shader compile failed\n", name);
            appendFailed(failed, name);
        }
    }
    logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG] volProgram after compile = %u\n", g_programs.volProgram);
    fflush(stdout);

    struct Sim {
        GLuint* global;
        GLuint fresh;
        const char* line;
    } sims[4] = {{&g_programs.advectProgram, newAdvect, "  advect.glsl OK"},
                 {&g_programs.rdProgram, newRd, "  rd_creature.glsl OK"},
                 {&g_programs.crMaskProgram, newMask, "  creature_mask.glsl OK"},
                 {&g_programs.fluidProgram, newFluid, "  fluid.glsl OK"}};
    // Unlike the families, a simulation program that fails to build leaves the former one in
    // place, and its name does not go into the warning.
    for (Sim& s : sims) {
        if (!s.fresh)
            continue;
        deleteProgram(*s.global);
        *s.global = s.fresh;
        logInfo(LOG_CH_SHADERS, "%s\n", s.line);
    }

    fragCompileTime = ms[0];
    postCompileTime = postMs;
    // Raised only after the globals hold the new programs, so whoever sees the new number also
    // finds the new programs.
    g_shaderGeneration++;

    if (!failed.empty())
        setWarning(failed);
    logInfo(LOG_CH_SHADERS,
            "Shaders reloaded in %u ms (pat: %u, frac: %u, fx: %u, cry: %u, cym: %u, post: %u) "
            "[cache: %d hit, %d miss] [TOOLBELT]%s\n",
            msSince(start), ms[0], ms[1], ms[2], ms[3], ms[8], postMs, g_cacheHits, g_cacheMisses,
            first ? " [first frame's families]" : "");
    return laterCount;
}

} // namespace

void reloadShaders() { reloadPrograms(nullptr, 0, false); }

int reloadShadersFirst(GLuint* const* first, int firstCount, bool mainLater)
{
    return reloadPrograms(first, firstCount, mainLater);
}

// Tells a family that is still to come from one that failed: both have 0 in their global, but only
// the first is pending. Globals without a row are never pending.
bool shaderProgramPending(const GLuint* global)
{
    const int r = familyRowOf(global);
    return r >= 0 && s_familyPending[r];
}

// With `out` null it returns the full number; otherwise it returns the number of entries written.
// With 5 pending and a capacity of 3 the answers are 5 and 3.
int shaderPendingPrograms(GLuint** out, int capacity)
{
    int n = 0;
    for (int r = 0; r < FAMILY_PROGRAM_ROWS; r++) {
        if (!s_familyPending[r])
            continue;
        if (out && n < capacity)
            out[n] = familyRowGlobal(r);
        n++;
    }
    return out && n > capacity ? capacity : n;
}

bool shaderFamilyOfProgram(const GLuint* global, ShaderKey* key)
{
    const int r = familyRowOf(global);
    if (r < 0)
        return false;
    *key = familyRowKey(r);
    return true;
}

// Takes over `program` in each case: it is either installed or deleted. A program of 0 means the
// build failed, which still ends the wait. The return value says whether the result was taken, not
// whether the build succeeded.
bool shaderInstallFamily(GLuint* global, GLuint program)
{
    const int r = familyRowOf(global);
    // Also reached after shadersDeleteAll, which clears the flags, so a build that ends late is
    // not put into an emptied table.
    if (r < 0 || !s_familyPending[r]) {
        // A reload built it meanwhile: this build is of older files.
        deleteProgram(program);
        return false;
    }
    s_familyPending[r] = false;
    const char* name = shaderFamilyName(familyRowKey(r));
    deleteProgram(*global);
    *global = program;
    if (program) {
        logInfo(LOG_CH_SHADERS, "  %s shader OK (built after the first frame)\n", name);
        return true;
    }
    logError(LOG_CH_SHADERS, "  %s shader compile failed\n", name);
    if (r == 0) {
        // Without the main program nothing draws, as when a reload fails.
        logError(LOG_CH_SHADERS, "Shader reload FAILED in TOOLBELT mode (pat=FAIL, built after the first frame)\n");
        shaderError = true;
        snprintf(shaderErrorMsg, sizeof(shaderErrorMsg), "Toolbelt compile failed (pat=fail)");
        return true;
    }
    std::string failed;
    if (shaderWarningMsg[0]) {
        // "Shaders failed: a, b (drawn by the main program)": one more name.
        const char* from = shaderWarningMsg + strlen("Shaders failed: ");
        // The closing words may be missing when the list was long enough to be cut off in the
        // buffer. The rest of the text is then taken as names.
        const char* to = strstr(from, " (drawn");
        failed.assign(from, to ? (size_t)(to - from) : strlen(from));
    }
    appendFailed(failed, name);
    setWarning(failed);
    return true;
}

// Covers the programs a reload fills and lic2Program, which has no row in the build list. Must run
// while the GL context still exists.
void shadersDeleteAll()
{
    GLuint* all[] = {
        &g_programs.mainProgram,    &g_programs.fracProgram,     &g_programs.extProgram,     &g_programs.algProgram,
        &g_programs.spiroProgram,   &g_programs.licProgram,      &g_programs.symProgram,     &g_programs.cymProgram,
        &g_programs.volProgram,     &g_programs.frac2Program,    &g_programs.rainProgram,    &g_programs.frac3Program,
        &g_programs.sym2Program,    &g_programs.patBext2Program, &g_programs.patBProgram,    &g_programs.sierpProgram,
        &g_programs.sierp2Program,  &g_programs.sierp3Program,   &g_programs.sierp4Program,  &g_programs.spiro2Program,
        &g_programs.polarProgram,   &g_programs.pFieldProgram,   &g_programs.pField2Program, &g_programs.branchProgram,
        &g_programs.patBextProgram, &g_programs.postProgram,     &g_programs.advectProgram,  &g_programs.rdProgram,
        &g_programs.crMaskProgram,  &g_programs.fluidProgram,    &g_programs.lic2Program};
    for (GLuint* p : all)
        deleteProgram(*p);
    // With no row pending, a build that finishes later is deleted by shaderInstallFamily and not
    // installed.
    std::fill(std::begin(s_familyPending), std::end(s_familyPending), false);
    g_shaderGeneration++;
}
