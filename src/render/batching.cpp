// Layer batching of the pattern passes.
#include "render/batching.h"

#include "render/gl_setup.h"
#include "render/shaders.h"
#include "state/layer_state.h"

int layerLicVariant(const LayerState& layer)
{
    if (layer.type != 45)
        return 0;
    const float m = layer.shapeInner;
    if (m > 3.5f)
        return 5;
    if (m > 2.5f)
        return 4;
    if (m > 1.5f)
        return 3;
    return (int)(m * 2.99f);
}

int layerPass(const LayerState& layer)
{
    if (!layer.enabled)
        return 0;
    return getShaderPass(layer.type, layer.blendMode, layerLicVariant(layer), layer.sierpShape,
                         layer.pfldFamily);
}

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
    const GLuint progs[] = {fracProgram,    frac2Program,   frac3Program,  extProgram,     symProgram,
                            sym2Program,    spiroProgram,   spiro2Program, licProgram,     lic2Program,
                            volProgram,     rainProgram,    patBextProgram, patBext2Program, sierpProgram,
                            sierp2Program,  sierp3Program,  sierp4Program, polarProgram,   pFieldProgram,
                            pField2Program, branchProgram};
    for (GLuint p : progs)
        if (p)
            return true;
    return false;
}

GLuint programForPass(int pass)
{
    GLuint p = 0;
    switch (pass) {
    case 1: p = fracProgram; break;
    case 2: p = extProgram; break;
    case 4: p = symProgram; break;
    case 5: p = algProgram; break;
    case 6: p = spiroProgram; break;
    case 7: p = licProgram; break;
    case 8: p = cymProgram; break;
    case 9: p = volProgram; break;
    case 10: p = frac2Program; break;
    case 11: p = lic2Program; break;
    case 15: p = frac3Program; break;
    case 16: p = patBextProgram; break;
    case 17: p = sym2Program; break;
    case 18: p = patBext2Program; break;
    case 19: p = patBProgram; break;
    case 20: p = sierpProgram; break;
    case 21: p = sierp2Program; break;
    case 22: p = sierp3Program; break;
    case 23: p = sierp4Program; break;
    case 24: p = spiro2Program; break;
    case 25: p = polarProgram; break;
    case 26: p = pFieldProgram; break;
    case 27: p = pField2Program; break;
    case 28: p = rainProgram; break;
    case 29: p = branchProgram; break;
    default: p = mainProgram; break; // 0, 3, 12, 13, 14
    }
    return p ? p : mainProgram;
}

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
    add(mainProgram);
    for (int i = 0; i < count; i++)
        if (layers[i].enabled)
            add(programForPass(layerPass(layers[i])));
    return n;
}

int batchTarget(int k, int n, int* readAcc)
{
    *readAcc = k == 0 ? -1 : ((k & 1) ? 0 : 1);
    if (k == n - 1)
        return 2;
    return (k & 1) ? 1 : 0;
}
