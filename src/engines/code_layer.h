// Code layers (pattern type 50): the performer's own fragment shader in the
// single-function convention (mainImage(out vec4, in vec2) reading iTime,
// iResolution, iChannel0...). The text is wrapped in a fixed header, a
// compatibility library and a main() that maps the layer's zoom, pan and
// flip; its numeric constants become live parameters (uniforms "uSTP_" +
// name with a slider each). A layer in mode Signal or Base is rendered
// off-screen before the pattern passes and sampled by them; a layer in mode
// Post runs after them on the composited frame (iChannel0) and replaces it.
//
// The shader-building logic (parameters, warnings, rewrite, source
// assembly, error markers) is plain text work in code_layer_build.cpp and
// runs without GL. The program never compiles or draws the code itself: a
// child process does both (code_host.h), and the frame takes each layer's
// latest finished picture from it, waiting for the new one at most
// g_stPictureWaitMs; code_layer.cpp asks for the tries and the draws and
// makes the pictures textures, ui/code_layer_card.cpp is the card section.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct Jw;
struct JsonNode;

constexpr int ST_MAX_PARAMS = 32;
constexpr int ST_MAX_WARNINGS = 16;
constexpr int ST_MAX_PRERENDER = 3;
constexpr int ST_CODE_CAPACITY = 32767;  // characters of shaderCode
constexpr int ST_COMMON_CAPACITY = 8191; // characters of commonCode
constexpr int ST_TEMPLATE_COUNT = 8;
constexpr int ST_COMMON_LINE_BASE = 100000; // line numbers of the common code start above it

enum StShaderMode { ST_MODE_SIGNAL = 0, ST_MODE_BASE = 1, ST_MODE_POST = 2 };

// One constant of the code that became a live parameter.
struct ShaderParam {
    char name[48];            // the constant's identifier (at most 47 characters)
    char type[8];             // "float" or "int"
    float value;              // current value, sent to the shader every frame
    float defaultValue;       // the literal found in the code ("R" restores it)
    float minValue, maxValue; // slider range (stInferRange)
    float step;               // step of stInferRange (kept, the card does not use it)
    float reserved[4];
};

// A feature of the code that this system cannot serve.
struct ShaderWarning {
    char title[32];
    char message[128];
    int level; // 0 "[!]", 1 "[~]", 2 "[?]"
};

// A parameter value that a scene file brought for a layer's code.
struct StLoadedParam {
    char name[48]; // the parameter's identifier
    float value;
};

struct ShadertoyData {
    std::string shaderCode;  // user code (mainImage), at most ST_CODE_CAPACITY characters
    std::string commonCode;  // common code placed before it, at most ST_COMMON_CAPACITY
    char shaderName[64];     // display name
    int shaderMode;          // StShaderMode
    uint64_t program;        // the code host's program the layer draws (0 none)
    int programGeneration;   // the host's generation it lives in (another: it is gone)
    uint64_t programKey;     // the verdict key it was tried under (layers of one text share it)
    int programStage;        // the build stage it was made at (1 or 2)
    unsigned int tex;        // the latest picture of Signal and Base (GL_RGBA16F)
    int width, height;       // size of that texture
    bool hasPicture;         // tex holds a picture at that size
    uint64_t pictureProgram; // the program that drew it
    unsigned pictureImage;   // the image it read (its texture and change count; 0: none)
    unsigned pictureImageChange;
    bool compileRequested; // compile at the next pre-render
    bool compiled;         // program is drawable (tried from the code of the last finished compile)
    bool compileFailed;    // the last compile failed: no retry before a change
    int compileSerial;     // compiles and their outcomes (the card refreshes its markers)
    // A try of new code (or of the code drawn, once the host had to start
    // again): the frame goes on meanwhile, the layer showing its latest
    // picture with its previous program's parameters, and takes the new
    // program with its parameters when the try passed.
    bool compiling;
    bool reinstall;     // the try makes the drawn program again (its parameters stay)
    uint64_t tryKey;    // the verdict's key of the text being tried
    uint64_t tryTicket; // the host's try, 0 none (or another layer's try of the same key)
    int buildStage;     // 1: with its parameters as uniforms, 2: its constants kept as written
    bool announce;      // the Compile button asked: a toast tells the outcome
    // The machine kept the code from being judged (a wall clock ran out,
    // its checker was ended from outside): it is tried again, with the
    // parameter values it has, once the probe's clock (stProbeNow) reaches
    // retryAt, or at its next edit. 0: not waiting.
    double retryAt;
    uint64_t retryKey; // the key of the text that waits (told once)
    // The layer's image as its iChannel0 in the host: the texture sent and
    // its picture's change count (layerPictureChange), the host's
    // generation it went to, and the channel it holds it in (the layer index
    // then; ST_CHANNEL_DEFAULT: it could not be sent, the default picture
    // stands in).
    unsigned int imageSent;
    unsigned imageChange;
    int imageGeneration;
    int imageChannel;
    double drawSeconds;   // its last draw in the host (the renderer's work)
    char errorText[1024]; // last compile error, empty when none
    std::string buildLog; // the driver's whole answer to the last failed build (the console line)
    ShaderParam params[ST_MAX_PARAMS];
    int paramCount;
    ShaderParam pendingParams[ST_MAX_PARAMS]; // the parameters of the code being compiled
    int pendingParamCount;
    ShaderWarning warnings[ST_MAX_WARNINGS];
    int warningCount;
    int templateIndex; // last chosen template, -1 none
    // Parameter values of a scene load: the next extraction (the compile
    // after the load) gives the parameters of these names these values
    // instead of the code's literals, once.
    StLoadedParam loadedParams[ST_MAX_PARAMS];
    int loadedParamCount;
    bool codeEditorReload, commonEditorReload; // the card's editors reload their text
};

extern ShadertoyData g_shadertoy[16];

// Layers pre-rendered this frame (layer indices, in order).
extern int g_stPreRenderCount;
extern int g_stPreRenderUnits[ST_MAX_PRERENDER];
// The layer whose Post program runs this frame, -1 for none.
extern int g_stPostLayer;
// The post-pass target (GL_RGBA16F at render size).
extern unsigned int g_stPostFBO, g_stPostTex;
// Compiles attempted since start-up (tests, the debug overlay).
extern int g_stCompileCount;
// A compile asks the host for a try and the frames go on; until its verdict
// the layer keeps its previous program. Off (tests): stCompileLayer waits
// for the verdict.
extern bool g_stBackgroundCompile;
// The most a frame waits for the code layers' new pictures, at the
// pre-render and at the Post pass each (a picture not in by then is shown
// by the frame after; meanwhile the latest finished one is).
constexpr int ST_PICTURE_WAIT_MS = 40;
extern int g_stPictureWaitMs;

// The runaway limit: a draw of a code layer that takes its renderer more
// than this (its own work in the host, not the wall clock, so a busy
// machine does not inflate it) ends the host, and the layer is switched off
// with a toast naming it; a new text whose try says its draw would take
// more is refused. 0 turns the limit off.
extern float g_stRunawaySeconds; // 1 s
// Code-layer draws the host finished (pre-renders and Post passes) since start-up.
extern int g_stDrawCount;
// Layers switched off by the limit (or a crash of their draw) since start-up.
extern int g_stSwitchedOff;

struct StTemplate {
    const char* name;
    int mode;
    const char* code;
};
extern const StTemplate ST_TEMPLATES[ST_TEMPLATE_COUNT];
extern const char* const ST_MODE_NAMES[3];
extern const char* const ST_MODE_DESCS[3];
// The vertex stage shared by every code layer.
extern const char* const ST_VERTEX_SOURCE;
// The compatibility library inserted after the header.
extern const char* const ST_COMPAT_LIBRARY;

// --- What the renderer hands the code layer -------------------------------------

// The renderer's services, registered by it at start-up (stSetRenderServices).
// An entry left null: the renderer has none of it.
struct StRenderServices {
    // The cache key of a code-layer program of these sources on this driver.
    uint64_t (*programKey)(const char* vertex, const std::string& fragment);
    // The main target the pattern passes draw: its framebuffer and texture.
    unsigned int (*mainFramebuffer)();
    unsigned int (*mainTexture)();
};
void stSetRenderServices(const StRenderServices& services);

// --- Record life (code_layer.cpp) --------------------------------------------

ShadertoyData& stInitData(int layer);
void stInitAll();
void stCleanupLayer(int layer);
void stCleanupAll();
// Copies template k into the layer's record (code, mode, name, index) and
// asks for a compile and an editor reload.
void stApplyTemplate(int layer, int k);
// A new text for the layer's code (or common code): stored (capped), a
// compile requested.
void stSetCode(int layer, const std::string& code);
void stSetCommonCode(int layer, const std::string& code);
// A duplicated layer: dst takes src's code, common code, name, mode and
// template (its GL objects stay its own) and compiles on its next frame.
void stCopyContent(int dst, int src);

// --- Scene files (code_layer_io.cpp, no GL) -----------------------------------

// Writes the layer's code, common code, name, mode and parameter values as
// members of the layer object w has open: "shaderCode", "commonCode",
// "shaderName", "shaderMode" and "shaderParams" (an array of {"name",
// "value"}).
void stSaveLayer(Jw& w, int layer);
// Reads those members of a layer object into the layer's record. Each one
// present replaces its part; a missing one leaves the record's as it was, so
// files without them load as before. New code compiles on the next frame,
// and that compile gives its parameters the file's values.
void stLoadLayer(const JsonNode& node, int layer);

// --- Building (code_layer_build.cpp, no GL) -----------------------------------

// Rebuilds the layer's parameters from its code (values: the literals, or
// once after a scene load the file's values of the same names).
void stExtractParams(int layer);
void stDetectWarnings(int layer);
// Fills out (up to cap) from the code; returns the count.
int stExtractParamsFrom(const std::string& code, ShaderParam* out, int cap);
int stDetectWarningsIn(const std::string& code, ShaderWarning* out, int cap);
bool stIsAssignedTo(const char* code, const char* name);
void stInferRange(const char* name, float value, bool isFloat, float* min, float* max, float* step);
bool stIsBlacklisted(const char* name);
// The user code with the parameters turned into uniforms and PI lines
// commented out (line count unchanged).
std::string stRewriteUserCode(const std::string& code, const ShaderParam* params, int count);
// The whole fragment source of a code layer. The user code is numbered from
// line 1 and the common code from ST_COMMON_LINE_BASE + 1, so the driver's
// messages name the performer's own lines.
std::string stBuildFragmentSource(const std::string& userCode, const std::string& commonCode, const ShaderParam* params,
                                  int count);
// Error markers from a driver log: "0:12:", "0:12(5):" and "0(12)" forms
// (source string 0 or 1); lines above ST_COMMON_LINE_BASE belong to the
// common code. Line -> message, several messages of one line joined by
// newlines. Returns the number found.
int stParseErrorMarkers(const char* log, std::map<int, std::string>* code, std::map<int, std::string>* common);

// --- The source check (code_layer_check.cpp, no GL) ------------------------------

// What a code layer's text may cost the driver's compiler. A few lines of
// macros can expand to gigabytes (forty defines that each name the one
// before twice), and a long enough expression or nesting makes the
// compiler recurse off its stack; measured on llvmpipe: a chain of 20,000
// additions in one statement crashes it, 16,000 compile in 0.2 s; 70,000
// tokens in all build in 3 s, 280,000 in 54 s at 360 MB. So the text, its
// macros expanded, must keep within this budget before the driver sees it:
constexpr int ST_CHECK_MAX_TOKENS = 131072;   // tokens of the whole text (library, common code, code)
constexpr int ST_CHECK_MAX_STATEMENT = 8192;  // tokens of one statement (between ";", "{" and "}")
constexpr int ST_CHECK_MAX_NESTING = 128;     // nesting of (), [] and {} (everyday code: under 30)
constexpr int ST_CHECK_MAX_MACRO_DEPTH = 256; // macro calls inside calls and their arguments
constexpr long ST_CHECK_MAX_WORK = 1000000;   // steps of the check itself (about 20 ms; everyday code: thousands)
// and each text within its record's capacity (ST_CODE_CAPACITY,
// ST_COMMON_CAPACITY). A macro that alone expands beyond the budget is
// refused where it is defined, used or not. Each fragment source the driver
// may be given is read (a code with parameters has two), each within
// ST_CHECK_MAX_WORK. Not priced here, as measured on llvmpipe: functions
// inlined into each other (20 levels each calling the one before twice
// crash its linker) and long chains of dependent statements (1,000 of
// "x = sin(x);" take 18 s to draw the first time); a compile under limits
// has to find those.
//
// What the driver's code generation makes of the text, measured on
// llvmpipe (one core's time; a loaded machine takes up to twice as long):
// an array indexed at run time (a[i], i not a constant) costs about 1 ms
// and 33 KB per value it holds (2048 floats: 1.6 s and 150 MB; 4096: 3.8 s
// and 220 MB; 100,000: 146 s and 3.4 GB, and more than the memory there is
// kills the process), and whole copies of one (b = a) grow with the square
// of its length (4096 values: 2.4 s; 10,000: 11 s; 100,000: over 14
// minutes); a chain of choices in one statement (a ? b : c ? d : ...)
// grows with its square too (512: 0.7 s; 1024: 4.4 s; 1600: 14 s). Arrays
// only ever read at constant places cost next to nothing. So:
constexpr int ST_CHECK_MAX_ARRAY = 4096;   // values one array holds (its sizes times its type's: vec4 4, mat3 9)
constexpr int ST_CHECK_MAX_ARRAYS = 16384; // values all the arrays of the text hold together
constexpr int ST_CHECK_MAX_INDEXED = 2048; // values of the arrays indexed at run time, together (const ones aside)
constexpr int ST_CHECK_MAX_CHOICES = 512;  // "?" in one statement
// A size is read where it is a number, a macro or a const int of them
// (with + - * / % << >> & | ^ ~ and brackets); an array whose size the
// check cannot read is refused, as is any index it cannot read as a number
// counted as one at run time. Struct members count in each variable of
// the struct; names are not scoped (an array indexed at run time anywhere
// counts every array of its name); every branch of a condition counts.

// The outcome of a check: where the text passes the budget and how.
struct StSourceCheck {
    bool ok = true;
    bool inCommon = false; // the place is in the common code
    int line = 0;          // its line (from 1) in that text
    char reason[128] = {}; // e.g. "macro B17 expands to more than 131072 tokens"
};
// Measures the fragment sources the driver is given for the code and
// common code (stBuildFragmentSource, with the parameters the code's
// compile turns into uniforms and without them) as the driver's
// preprocessor would expand them, without expanding them: the text read as
// the driver reads it (every form of line break, continuations, comments
// and quoted texts before directives, branches of conditions it can decide
// taken or skipped as the driver takes them). Where it cannot be sure how
// the driver reads a line, it refuses it. True when they keep within the
// budget.
bool stCheckSource(const std::string& code, const std::string& common, StSourceCheck* out);
// The record's error text of a refusal: "Source refused: 0:LINE: reason
// (code, line N)", LINE in the numbering of the error markers.
void stFormatRefusal(const StSourceCheck& check, char* out, size_t cap);

// --- Rendering (code_layer.cpp) ------------------------------------------------

// Extracts, checks and builds the fragment source, and asks the code host
// to try it (code_host.h): compiled, linked and drawn small in the child
// under its limits, the layer's draw judged at the last frame's size. The
// frames go on meanwhile (without g_stBackgroundCompile the call waits for
// the verdict); a text that several layers hold is tried once for them all.
// On success the layer's program is replaced. Code the try refuses (a
// crash, a limit, a draw that would take longer than g_stRunawaySeconds)
// switches the layer off with a toast and the reason in its error text
// ("Code refused: ..."), and waits for a change; so does code the driver
// reports errors in. Code the machine kept from being judged (a wall clock
// ran out, its checker was ended from outside again and again) leaves the
// layer on, says so ("Code not checked: ..."), and is tried again after
// ST_PROBE_RETRY_SECONDS or at its next edit. announce: a toast tells the
// outcome (the card's Compile button).
void stCompileLayer(int layer, bool announce = false);
// Takes in the verdicts the host has given (called by stPreRender).
void stCollectBuilds();
// Finds the layers to draw (the enabled Signal/Base code layers, at most 3,
// and the Post layer), compiling first where a change asks for it; takes in
// the pictures the host finished and asks it for this frame's, waiting for
// them at most g_stPictureWaitMs (not at all while the host is busy, nor
// for a batch with a program's first draw whose code takes longer). A
// layer's image goes to the host whole with its mip levels, a slice a frame
// (g_textureBytesPerFrame) once for every new picture; a layer whose image
// is not in the host yet keeps its latest picture. Returns the number of
// layers that have a picture to show.
int stPreRender(int width, int height, float time, float timeDelta, int frame);
// With the main program current: binds the pre-rendered textures and marks
// their layers in the uniform block (slot 0 = 50 + k, slot 149 = k); a code
// layer with no picture yet is marked as not available (slot 149 = -1,
// slot 0 its type).
void stBindPreRenderTextures();
// The Post layer's pass: the main target's picture goes to the host, and
// its latest finished output (this frame's when it comes within
// g_stPictureWaitMs) is copied into the main target.
void stRenderPost(int width, int height, float time, int frame);
// Ends the host and forgets every program it held (the end of the program;
// tests). The layers try their code again when they next draw.
void stStopHost();
// No try is in flight and every enabled code layer that runs shows a
// picture (a Post layer: its output is in the frame), drawn with its image
// as the layer has it now. Tests and screenshots wait for it.
bool stSettled();

// --- Card section (ui/code_layer_card.cpp) ---------------------------------------

void stDrawLayerUI(int layer);
// Layers a and b traded places: their editors trade too.
void stSwapEditors(int a, int b);
