// KESTA: parameter paths, locks, macros and modulation links.
#include "state/param_paths.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

// Keeps parameter locks and modulation links in two ordered containers keyed by one text path per
// slider. Toggling, testing and linking a slider build that key through paramPath, so they agree
// on it. When the layer list changes, the stored paths are parsed back to a layer number and then
// rewritten through an index table or dropped. Paths of the negative groups fail that parse, so a
// remap leaves them as they are.
std::set<std::string, std::less<>> g_lockedParams;
std::map<std::string, ModLink, std::less<>> g_modLinks;
float g_macroValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const char* const MACRO_NAMES[4] = {"A", "B", "C", "D"};
bool g_controlPanelLocked = false;

void paramPath(char* out, size_t size, int layer, const char* name)
{
    if (!out || size == 0)
        return;
    // snprintf cuts a long name so that the whole path fits the buffer.
    std::snprintf(out, size, "%d:%s", layer, name ? name : "");
}

void toggleParamLock(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    // The stored key is the cut path, and lookups cut the same way, so a long label still finds
    // its entry. With layer 3 the prefix "3:" leaves 61 characters; labels that differ only after
    // those share one entry.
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
    // The pointer goes straight into the map node. It stays valid while other links come and go,
    // but not after this link is removed or a layer remap clears the map.
    return it == g_modLinks.end() ? nullptr : &it->second;
}

void setModLink(int layer, const char* name, int source)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name);
    if (source < 0 || source > 3)
        return;
    if (source == 0) {
        auto it = g_modLinks.find(std::string_view(path));
        if (it != g_modLinks.end())
            g_modLinks.erase(it);
        return;
    }
    // Creates the entry or reuses the existing one; either way the depth goes back to 0.5, even
    // when only the source changes.
    ModLink& link = g_modLinks[path];
    link.source = source;
    link.depth = 0.5f;
}

// ---------------------------------------------------------------------------
// Layer paths under layer list operations
// ---------------------------------------------------------------------------

int paramPathLayer(std::string_view path)
{
    size_t i = 0;
    int n = 0;
    // Stops after three digits, so n stays at or below 999 and cannot overflow. "12:AMP" gives 12,
    // "16:AMP" fails the range test below, and "-1:AMP" stops at once with i == 0.
    while (i < path.size() && i < 3 && path[i] >= '0' && path[i] <= '9')
        n = n * 10 + (path[i++] - '0');
    if (i == 0 || i >= path.size() || path[i] != ':' || n >= 16)
        return -1;
    if (i > 1 && path[0] == '0') // "03:..." is not how paths are written
        return -1;
    return n;
}

bool paramPathRemap(std::string& path, const int newIndex[16])
{
    const int from = paramPathLayer(path);
    if (from < 0)
        return true;
    const int to = newIndex[from];
    if (to < 0)
        return false;
    if (to != from) {
        char prefix[16];
        std::snprintf(prefix, sizeof(prefix), "%d", to);
        // Replaces only the digits before the colon, so the length may change: with newIndex[9] =
        // 10, "9:AMP" becomes "10:AMP".
        path.replace(0, path.find(':'), prefix);
    }
    return true;
}

// Locks and links whose path passes `keep` (which may rewrite it), the
// others dropped; `add` appends instead of replacing.
template <typename Keep> static void editLayerPaths(Keep keep, bool add)
{
    // Results are gathered in separate lists first, because the set and map must not change while
    // they are iterated and set keys cannot be edited in place.
    std::vector<std::string> locks;
    for (const std::string& path : g_lockedParams) {
        std::string p = path;
        if (keep(p))
            locks.push_back(std::move(p));
    }
    std::vector<std::pair<std::string, ModLink>> links;
    for (const auto& [path, link] : g_modLinks) {
        std::string p = path;
        if (keep(p))
            links.emplace_back(std::move(p), link);
    }
    if (!add) {
        g_lockedParams.clear();
        g_modLinks.clear();
    }
    g_lockedParams.insert(locks.begin(), locks.end());
    for (auto& [path, link] : links)
        g_modLinks[path] = link;
}

void paramPathsRemapLayers(const int newIndex[16])
{
    editLayerPaths([newIndex](std::string& p) { return paramPathRemap(p, newIndex); }, false);
}

void paramPathsCopyLayer(int src, int dst)
{
    if (src < 0 || src >= 16 || dst < 0 || dst >= 16 || src == dst)
        return;
    // Two passes, for example with src 2 and dst 5: drop removes the paths of layer 5 and keeps
    // the rest, then move turns copies of "2:AMP" into "5:AMP" while the originals stay.
    int drop[16], move[16];
    for (int k = 0; k < 16; k++) {
        drop[k] = k == dst ? -1 : k;
        move[k] = k == src ? dst : k;
    }
    paramPathsRemapLayers(drop);
    editLayerPaths([&move, src](std::string& p) { return paramPathLayer(p) == src && paramPathRemap(p, move); }, true);
}
