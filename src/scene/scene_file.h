// Scene files: the full save, the full load, and the load as a morph target.
#pragma once
#include <string>
#include "scene/morph_snapshot.h"
#include "scene/scene_layer.h"

extern char g_presetNameBuf[128];     // name of the scene last loaded or saved
extern char g_presetCommentBuf[256];  // its comment
extern char g_presetFilenameBuf[128]; // its file name without ".json"
extern char g_currentPresetPath[512]; // its path; empty for a new scene
extern std::string g_lastSaveMsg;
extern float g_lastSaveMsgTime; // seconds (the scene clock)
extern bool g_showSaveAs;       // the menu bar shows its save dialog
// Counts the scene files written (every save, a preset's rename), so what
// failed to find a scene file may look again after one.
extern int g_sceneSaveGeneration;

// Largest scene file either reader accepts (50 MiB).
constexpr long long SCENE_FILE_MAX_BYTES = 52428800;

// Writes the current scene to path (through a temporary file renamed into
// place). False, with a "[Preset]" log line and the old file untouched, when
// the file cannot be written; changes nothing in the scene.
bool saveStateToJson(const char* path, const char* name, const char* comment);
// The full load: replaces the live scene with a scene file after pushing one
// undo entry. False, with nothing changed and no undo entry, when the file
// cannot be read, is empty or above 50 MiB, or its root is not an object.
bool loadStateFromJson(const char* path);
// Reads a scene file into out without touching the live scene. False, with
// out untouched, under the same conditions as loadStateFromJson.
bool loadMorphTarget(const char* path, MorphSnapshot& out);
// Reads a scene object (a scene file's root, or a scene kept inside another
// file) into out, zeroed first: view, post record, layer count limited to
// 1..16 and up to 16 layer objects, in the morph-target or snapshot form.
// A node that is not an object gives the defaults.
void sceneReadSnapshot(const JsonNode& obj, MorphSnapshot& out, SceneReadMode mode);

// Letters, digits, spaces, '-' and '_' of text, in order; "preset" when empty.
std::string safeFilename(const std::string& text);

// The float a scene file's control-slot path drives ("%d:%s": a layer 0..15
// with "freq", "amp", ...; -1 with a post field; -2 "zoom"; -3 "macroA".."D"),
// with its hard range and log flag; nullptr when the table has no such
// path (names are case-sensitive; the number is read as atoi reads it).
float* sceneResolveSlotPath(const char* paramId, float* hardMin, float* hardMax, bool* logScale);
