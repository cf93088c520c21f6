// Code layers in scene files: the performer's code, common code, name, mode
// and parameter values as members of the layer object.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engines/code_layer.h"
#include "json/json.h"

namespace {

bool validLayer(int layer) { return layer >= 0 && layer < 16; }

// The text of a string member into out; false when missing or not a string.
bool readText(const JsonNode& node, const char* key, std::string& out)
{
    const JsonNode* n = node.get(key);
    if (!n || n->kind != JSON_STRING)
        return false;
    out.assign(n->text());
    return true;
}

} // namespace

void stSaveLayer(Jw& w, int layer)
{
    if (!validLayer(layer))
        return;
    const ShadertoyData& d = g_shadertoy[layer];
    char name[sizeof d.shaderName + 1];
    std::snprintf(name, sizeof name, "%.*s", (int)sizeof d.shaderName - 1, d.shaderName);
    w.ks("shaderCode", d.shaderCode.c_str());
    w.ks("commonCode", d.commonCode.c_str());
    w.ks("shaderName", name);
    w.ki("shaderMode", d.shaderMode);
    // Values a load brought and no compile has taken yet are still the
    // layer's values.
    w.arrOpen("shaderParams");
    // (While new code builds on the compile worker, the layer's parameters
    // are those of its program still drawn: the new code's go to the file.)
    const bool pending = d.loadedParamCount > 0;
    const ShaderParam* params = d.compiling ? d.pendingParams : d.params;
    const int count = pending ? d.loadedParamCount : (d.compiling ? d.pendingParamCount : d.paramCount);
    for (int k = 0; k < count && k < ST_MAX_PARAMS; k++) {
        const char* pname = pending ? d.loadedParams[k].name : params[k].name;
        float value = pending ? d.loadedParams[k].value : params[k].value;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.*s", (int)sizeof buf - 1, pname);
        w.objOpen();
        w.ks("name", buf);
        w.kf("value", std::isfinite(value) ? value : 0.0f);
        w.objClose();
    }
    w.arrClose();
}

void stLoadLayer(const JsonNode& node, int layer)
{
    if (!validLayer(layer) || !node.isObject())
        return;
    ShadertoyData& d = g_shadertoy[layer];
    std::string text;
    if (readText(node, "shaderCode", text)) {
        stSetCode(layer, text);
        d.templateIndex = -1; // the file's own code
        d.compileFailed = false;
        d.paramCount = 0; // until the compile finds them in the new code
        d.loadedParamCount = 0;
        d.codeEditorReload = true;
    }
    if (readText(node, "commonCode", text)) {
        stSetCommonCode(layer, text);
        d.compileFailed = false;
        d.commonEditorReload = true;
    }
    if (readText(node, "shaderName", text)) {
        std::memset(d.shaderName, 0, sizeof d.shaderName);
        std::snprintf(d.shaderName, sizeof d.shaderName, "%.*s", (int)sizeof d.shaderName - 1, text.c_str());
    }
    if (const JsonNode* m = node.get("shaderMode"); m && m->kind == JSON_NUMBER && std::isfinite(m->number)) {
        const double v = m->number;
        d.shaderMode = v < 0.0 ? (int)ST_MODE_SIGNAL : (v > 2.0 ? (int)ST_MODE_POST : (int)v);
    }
    if (const JsonNode* arr = node.get("shaderParams"); arr && arr->isArray()) {
        d.loadedParamCount = 0;
        for (const JsonNode& e : arr->items()) {
            if (d.loadedParamCount >= ST_MAX_PARAMS)
                break;
            const JsonNode* v = e.get("value");
            if (!readText(e, "name", text) || text.empty() || text.size() >= sizeof d.loadedParams[0].name || !v ||
                v->kind != JSON_NUMBER || !(std::fabs(v->number) <= FLT_MAX))
                continue;
            StLoadedParam& p = d.loadedParams[d.loadedParamCount++];
            std::memset(p.name, 0, sizeof p.name);
            std::memcpy(p.name, text.data(), text.size());
            p.value = (float)v->number;
        }
        // The parameters found in code that has compiled already take them
        // at its next compile.
        if (d.loadedParamCount > 0)
            d.compileRequested = true;
    }
}
