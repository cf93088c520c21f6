// Scene files stand-in: the scene writer and readers are not built in yet,
// so saves and loads report failure and change nothing.
#include "scene/scene_file.h"

#include <cstdio>

char g_presetNameBuf[128] = {};
char g_presetCommentBuf[256] = {};
char g_presetFilenameBuf[128] = {};
char g_currentPresetPath[512] = {};
std::string g_lastSaveMsg;
float g_lastSaveMsgTime = 0.0f;
bool g_showSaveAs = false;

bool saveStateToJson(const char* path, const char* name, const char* comment)
{
    (void)name;
    (void)comment;
    printf("[Preset] Cannot save %s: scene files are not available in this build yet\n",
           path ? path : "(null)");
    return false;
}

bool loadStateFromJson(const char* path)
{
    printf("[Preset] Cannot load %s: scene files are not available in this build yet\n",
           path ? path : "(null)");
    return false;
}

bool loadMorphTarget(const char* path, MorphSnapshot& out)
{
    (void)path;
    (void)out;
    return false;
}

std::string safeFilename(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_';
        if (keep)
            out.push_back((char)c);
    }
    if (out.empty())
        out = "preset";
    return out;
}
