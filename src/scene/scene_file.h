// Scene files: full save, full load, and load as a morph target.
#pragma once
#include <string>
#include "scene/morph_snapshot.h"

extern char g_presetNameBuf[128];
extern char g_presetCommentBuf[256];
extern char g_presetFilenameBuf[128];
extern char g_currentPresetPath[512];
extern std::string g_lastSaveMsg;
extern float g_lastSaveMsgTime; // seconds (SDL ticks / 1000)
extern bool g_showSaveAs;       // the menu bar shows its save dialog

bool saveStateToJson(const char* path, const char* name, const char* comment);
bool loadStateFromJson(const char* path);
bool loadMorphTarget(const char* path, MorphSnapshot& out);
// Letters, digits, spaces, '-' and '_' of text, in order; "preset" when empty.
std::string safeFilename(const std::string& text);
