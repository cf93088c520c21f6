// Layer batching of the pattern passes.
#include "render/batching.h"

#include <algorithm>

#include "render/gl_setup.h"
#include "render/shaders.h"
#include "state/layer_state.h"

// The thresholds lie halfway between the stored modes, so small float errors do not change the
// result: 2, 3 and 4 give variants 3, 4 and 5.
int layerLicVariant(const LayerState& layer)
{
    if (layer.type != LT_VECTOR_FIELD)
        return 0;
    const float m = layer.shapeInner;
    if (m > 3.5f)
        return 5;
    if (m > 2.5f)
        return 4;
    if (m > 1.5f)
        return 3;
    // Truncation separates the low modes: 0 gives 0, 0.5 gives 1.495 and so 1, and 1 gives 2.99
    // and so 2.
    return (int)(m * 2.99f);
}

int layerPass(const LayerState& layer)
{
    // A disabled layer can join a neighbouring run of pass 0, but it cuts a run of any other pass
    // in two.
    if (!layer.enabled)
        return 0;
    return getShaderPass(layer.type, layer.blendMode, layerLicVariant(layer), layer.sierpShape, layer.pfldFamily);
}

// A disabled layer does not split, whatever its blend mode.
static bool splits(const LayerState& layer)
{
    return layer.enabled && (layer.blendMode == 14 || layer.blendMode == 17);
}

int buildLayerBatches(const LayerState* layers, int count, LayerBatch* out)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        const int pass = layerPass(layers[i]);
        const bool split = splits(layers[i]);
        const bool afterSplit = i > 0 && splits(layers[i - 1]);
        if (n == 0 || pass != out[n - 1].pass || split || afterSplit)
            out[n++] = LayerBatch{i, i, pass};
        else
            out[n - 1].end = i;
    }
    return n;
}

bool anyFamilyPass(const LayerState* layers, int count)
{
    for (int i = 0; i < count; i++)
        if (layers[i].enabled && layerPass(layers[i]) != 0)
            return true;
    return false;
}

bool anyBatchFamilyProgram()
{
    // The programs of passes 5, 8 and 19 are not in this list, so their existence alone gives
    // false.
    const GLuint progs[] = {
        g_programs.fracProgram,    g_programs.frac2Program,    g_programs.frac3Program, g_programs.extProgram,
        g_programs.symProgram,     g_programs.sym2Program,     g_programs.spiroProgram, g_programs.spiro2Program,
        g_programs.licProgram,     g_programs.lic2Program,     g_programs.volProgram,   g_programs.rainProgram,
        g_programs.patBextProgram, g_programs.patBext2Program, g_programs.sierpProgram, g_programs.sierp2Program,
        g_programs.sierp3Program,  g_programs.sierp4Program,   g_programs.polarProgram, g_programs.pFieldProgram,
        g_programs.pField2Program, g_programs.branchProgram};
    for (GLuint p : progs)
        if (p)
            return true;
    return false;
}

namespace {

// The program global of a pass (mainProgram for the passes it draws).
GLuint* passProgramGlobal(int pass)
{
    // Returns the variable's address, never null, because callers need more than its value:
    // shaderProgramPending takes the address, and the scene lists use it to tell programs apart
    // while their values are still 0.
    switch (pass) {
    case 1: return &g_programs.fracProgram;
    case 2: return &g_programs.extProgram;
    case 4: return &g_programs.symProgram;
    case 5: return &g_programs.algProgram;
    case 6: return &g_programs.spiroProgram;
    case 7: return &g_programs.licProgram;
    case 8: return &g_programs.cymProgram;
    case 9: return &g_programs.volProgram;
    case 10: return &g_programs.frac2Program;
    case 11: return &g_programs.lic2Program;
    case 15: return &g_programs.frac3Program;
    case 16: return &g_programs.patBextProgram;
    case 17: return &g_programs.sym2Program;
    case 18: return &g_programs.patBext2Program;
    case 19: return &g_programs.patBProgram;
    case 20: return &g_programs.sierpProgram;
    case 21: return &g_programs.sierp2Program;
    case 22: return &g_programs.sierp3Program;
    case 23: return &g_programs.sierp4Program;
    case 24: return &g_programs.spiro2Program;
    case 25: return &g_programs.polarProgram;
    case 26: return &g_programs.pFieldProgram;
    case 27: return &g_programs.pField2Program;
    case 28: return &g_programs.rainProgram;
    case 29: return &g_programs.branchProgram;
    default: return &g_programs.mainProgram; // 0, 3, 12, 13, 14
    }
}

} // namespace

GLuint programForPass(int pass)
{
    const GLuint p = *passProgramGlobal(pass);
    // 0 covers both a failed and a pending program; callers that must tell them apart ask
    // passProgramPending.
    return p ? p : g_programs.mainProgram;
}

bool passProgramPending(int pass) { return shaderProgramPending(passProgramGlobal(pass)); }

GLuint* passProgramGlobalOf(int pass) { return passProgramGlobal(pass); }

bool passDrawsMainFamily(int pass)
{
    // The fallback makes a pending program look like the main one, hence the second test.
    return programForPass(pass) == g_programs.mainProgram && !passProgramPending(pass);
}

int scenePendingPrograms(const LayerState* layers, int count, GLuint** out, int cap)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (!layers[i].enabled)
            continue;
        GLuint* global = passProgramGlobal(layerPass(layers[i]));
        // Duplicates are found by address, so two different programs that are both still 0 remain
        // two entries.
        if (!shaderProgramPending(global) || std::find(out, out + n, global) != out + n)
            continue;
        // Once cap is reached, further globals are dropped and the result stays at cap.
        if (n < cap)
            out[n++] = global;
    }
    return n;
}

int sceneProgramGlobals(const LayerState* layers, int count, GLuint** out, int cap)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (!layers[i].enabled)
            continue;
        GLuint* global = passProgramGlobal(layerPass(layers[i]));
        if (std::find(out, out + n, global) == out + n && n < cap)
            out[n++] = global;
    }
    return n;
}

// Compares program ids, unlike the two functions above, so several passes that fall back to
// mainProgram add one entry. mainProgram is added first even if no layer uses it, and an id of 0
// is left out.
int sceneFamilyPrograms(const LayerState* layers, int count, GLuint* out, int cap)
{
    int n = 0;
    auto add = [&](GLuint p) {
        for (int k = 0; k < n; k++)
            if (out[k] == p)
                return;
        if (p && n < cap)
            out[n++] = p;
    };
    add(g_programs.mainProgram);
    for (int i = 0; i < count; i++)
        if (layers[i].enabled)
            add(programForPass(layerPass(layers[i])));
    return n;
}

// The batches alternate between two targets, each reading what the one before wrote. For n = 3,
// batch 0 reads none and writes 0, batch 1 reads 0 and writes 1, and batch 2 reads 1 and writes 2.
// A single batch reads none and writes 2 directly.
int batchTarget(int k, int n, int* readAcc)
{
    *readAcc = k == 0 ? -1 : ((k & 1) ? 0 : 1);
    if (k == n - 1)
        return 2;
    return (k & 1) ? 1 : 0;
}
