// Settings file "kesta_settings.json": the preferences that persist across
// runs. Written through a temporary file renamed into place, so a failed
// write never damages the previous file.
#include "scene/settings.h"

#include <cstdio>
#include <string>

#include "core/toast.h"
#include "engines/msdf_text.h"
#include "input/midi.h"
#include "json/json.h"
#include "scene/morph_snapshot.h"
#include "core/scene_io.h"
#include "state/control_slots.h"
#include "state/param_paths.h"

bool g_warmupShadersOnStartup = true;
float fineControlAmount = 0.1f;
bool autoQuality = true;

std::string g_settingsFile = "kesta_settings.json";
static const long long SETTINGS_MAX_BYTES = 1048576;

const AppSettingDesc APP_SETTINGS[] = {
    {"warmupShaders", SETTING_BOOL, &g_warmupShadersOnStartup, 0.0f, "Pre-warm Shaders on Startup"},
    {"autoQuality", SETTING_BOOL, &autoQuality, 0.0f, "Auto Quality"},
    {"useMSDF", SETTING_BOOL, &g_useMSDF, 0.0f, "Use MSDF Fonts"},
    {"fontDir", SETTING_STRING, &g_fontDir, 0.0f, "##fontdir"},
    {"fineControlAmount", SETTING_FLOAT, &fineControlAmount, 0.1f, "Shift Sensitivity"},
    {"controlImmediateStart", SETTING_BOOL, &g_controlImmediateStart, 0.0f, "Immediate Start"},
    {"controlPanelLocked", SETTING_BOOL, &g_controlPanelLocked, 0.0f, "Lock Base Values"},
    {"morphDuration", SETTING_FLOAT, &g_morphDuration, 2.0f, "Morph Duration"},
    {"lockPostFX", SETTING_BOOL, &g_lockPostFX, 0.0f, "Lock Post FX"},
};
const int APP_SETTING_COUNT = (int)(sizeof(APP_SETTINGS) / sizeof(APP_SETTINGS[0]));

bool saveAppSettingsTo(const char* path)
{
    SafeFile out;
    if (!safeFileBegin(out, path, "Settings"))
        return false;
    fputs("\n{", out.f);
    Jw w(out.f, 1);
    w.ki("version", 1);
    for (const AppSettingDesc& d : APP_SETTINGS) {
        if (d.kind == SETTING_BOOL)
            w.kb(d.key, *static_cast<const bool*>(d.value));
        else if (d.kind == SETTING_FLOAT)
            w.kf(d.key, sceneFinite(*static_cast<const float*>(d.value), d.fallback));
        else
            w.ks(d.key, static_cast<const std::string*>(d.value)->c_str());
    }
    // The MIDI device the performer chose last in the MIDI window, if any.
    if (!g_midiChosenDevice.empty())
        w.ks("midiDevice", g_midiChosenDevice.c_str());
    fputs("\n}", out.f);
    return safeFileCommit(out);
}

bool loadAppSettingsFrom(const char* path)
{
    std::string text;
    if (fileReadWhole(path, SETTINGS_MAX_BYTES, text) != FILE_READ_OK)
        return false;
    JsonNode root = jsonParseText(text.c_str());
    if (!root.isObject())
        return false;
    for (const AppSettingDesc& d : APP_SETTINGS) {
        if (d.kind == SETTING_BOOL) {
            bool* v = static_cast<bool*>(d.value);
            *v = root.b(d.key, *v);
        } else if (d.kind == SETTING_FLOAT) {
            float* v = static_cast<float*>(d.value);
            *v = root.f(d.key, *v);
        } else if (const JsonNode* n = root.get(d.key)) {
            if (n->kind == JSON_STRING && !n->text().empty())
                *static_cast<std::string*>(d.value) = n->text();
        }
    }
    if (const JsonNode* n = root.get("midiDevice"))
        if (n->kind == JSON_STRING)
            g_midiChosenDevice = n->text().substr(0, MIDI_DEVICE_NAME_SIZE - 1);
    return true;
}

void loadAppSettings() { loadAppSettingsFrom(g_settingsFile.c_str()); }

void saveAppSettings()
{
    if (!saveAppSettingsTo(g_settingsFile.c_str()))
        Notify("Could not save the settings file", NOTIFY_ERROR);
}
