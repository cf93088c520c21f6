// KESTA: parameter paths, locks, macros and modulation links.
//
// A parameter path is "%d:%s" from a layer number (0..15, or a group: -1 the
// post-processing record, -2 a view value, -3 a macro) and a slider label,
// written into a 64-byte buffer, so it holds at most 63 characters.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

constexpr int PARAM_PATH_SIZE = 64;

// Parameter-path groups besides the layer numbers.
enum {
    PARAM_GROUP_POST = -1,
    PARAM_GROUP_VIEW = -2,
    PARAM_GROUP_MACRO = -3,
};

// Writes the path into out (at most size bytes with the terminator).
void paramPath(char* out, size_t size, int layer, const char* name);

// Modulation link of a slider, set from its context menu.
struct ModLink {
    int source = 0;     // 0 none, 1 "LFO 1", 2 "LFO 2", 3 "Audio"
    float depth = 0.5f; // 0.5 when set from the menu
};

// Locked parameter paths (ascending byte order); saved as the scene's "locked"
// array. Lookups by const char* do not allocate.
extern std::set<std::string, std::less<>> g_lockedParams;
// Modulation links by parameter path; not saved, not part of undo.
extern std::map<std::string, ModLink, std::less<>> g_modLinks;
// Macros A..D (0..1): control-slot sources 6..9, the scene's "macros" object.
extern float g_macroValues[4];
extern const char* const MACRO_NAMES[4];
// When set, a slider driven by an active control slot ignores drags.
extern bool g_controlPanelLocked;

// Removes the path from g_lockedParams when present, otherwise inserts it.
void toggleParamLock(int layer, const char* name);
// True when the path is in g_lockedParams. (The sliders' full lock test also
// consults g_controlPanelLocked and the control slots.)
bool isParamLocked(int layer, const char* name);

// The link stored under the path, or nullptr.
ModLink* getModLink(int layer, const char* name);
// Stores {source, 0.5} under the path; source 0 removes the link and a
// source outside 0..3 changes nothing.
void setModLink(int layer, const char* name, int source);

// ---- layer paths under layer list operations ------------------------------

// The layer of a path that starts with a layer number 0..15 written in
// decimal ("3:AMP"), else -1 (groups, other texts).
int paramPathLayer(std::string_view path);
// Rewrites the layer number of a layer path by newIndex (16 entries: the
// layer's index afterwards, -1 when it is gone). False when the path's layer
// is gone; other paths are kept as they are.
bool paramPathRemap(std::string& path, const int newIndex[16]);
// Locks and modulation links follow their layer; a deleted layer's go.
void paramPathsRemapLayers(const int newIndex[16]);
// Layer dst takes layer src's locks and links (its own are dropped first).
void paramPathsCopyLayer(int src, int dst);
