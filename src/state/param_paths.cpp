// KESTA: parameter paths, locks, macros and modulation links.
#include "state/param_paths.h"

#include <cstdio>
#include <string_view>

std::set<std::string, std::less<>> g_lockedParams;
std::map<std::string, ModLink, std::less<>> g_modLinks;
float g_macroValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const char* const MACRO_NAMES[4] = {"A", "B", "C", "D"};
bool g_controlPanelLocked = false;

void paramPath(char* out, size_t size, int layer, const char* name)
{
    if (!out || size == 0) return;
    // snprintf cuts a long name so that the whole path fits the buffer.
    std::snprintf(out, size, "%d:%s", layer, name ? name : "");
}

void toggleParamLock(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name);
    auto it = g_lockedParams.find(std::string_view(path));
    if (it != g_lockedParams.end())
        g_lockedParams.erase(it);
    else
        g_lockedParams.insert(path);
}

bool isParamLocked(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name);
    return g_lockedParams.find(std::string_view(path)) != g_lockedParams.end();
}

ModLink* getModLink(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name);
    auto it = g_modLinks.find(std::string_view(path));
    return it == g_modLinks.end() ? nullptr : &it->second;
}

void setModLink(int layer, const char* name, int source)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name);
    if (source < 0 || source > 3) return;
    if (source == 0) {
        auto it = g_modLinks.find(std::string_view(path));
        if (it != g_modLinks.end()) g_modLinks.erase(it);
        return;
    }
    ModLink& link = g_modLinks[path];
    link.source = source;
    link.depth = 0.5f;
}
