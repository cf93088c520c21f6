// Settings file "kesta_settings.json": the preferences that persist across
// runs. Written through a temporary file renamed into place, so a failed
// write never damages the previous file.
#include "scene/settings.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/log.h"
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

bool loadAppSettingsFrom(const char* path, const char** unreadable)
{
    const char* why = nullptr;
    if (!unreadable)
        unreadable = &why;
    *unreadable = nullptr;
    std::string text;
    const FileReadResult r = fileReadWhole(path, SETTINGS_MAX_BYTES, text);
    if (r != FILE_READ_OK) {
        std::error_code ec;
        const bool regular = path && std::filesystem::is_regular_file(path, ec);
        const bool empty = regular && std::filesystem::file_size(path, ec) == 0 && !ec;
        if (r == FILE_READ_BAD_SIZE && !empty)
            *unreadable = "is larger than 1 MiB";
        else if (regular && !empty)
            *unreadable = "cannot be read";
        return false;
    }
    JsonParser jp(text.c_str());
    JsonNode root = jp.parse();
    const bool whole = root.isObject() && jsonParsedWhole(jp, text.c_str(), text.size());
    if (!whole) {
        *unreadable = jp.cutShort        ? "is cut short"
                      : !root.isObject() ? "is not a JSON object"
                                         : "has text after its end";
        if (!root.isObject())
            return false;
    }
    // A file that does not read whole gives the members before the damage,
    // never the one a cut runs through (a number or a name it shortened);
    // the file is moved aside all the same, so what it lost stays the
    // performer's.
    if (!whole && jp.wholeEnd) {
        std::string before(text.c_str(), (size_t)(jp.wholeEnd - text.c_str()));
        before += '}';
        root = jsonParseText(before.c_str());
    }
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
    return whole;
}

// A settings file that did not read and could not be moved aside: saves
// would replace it, so none is made this run.
static bool s_settingsSaveHeld = false;

void loadAppSettings()
{
    s_settingsSaveHeld = false;
    const char* why = nullptr;
    if (loadAppSettingsFrom(g_settingsFile.c_str(), &why) || !why)
        return;
    s_settingsSaveHeld = fileMoveAside(g_settingsFile, why, "Settings file", LOG_CH_SCENE, "Settings").empty();
    // What was read takes its place at once: a run that ends before its
    // save at quit (a signal during start-up, a crash) leaves a file.
    if (!s_settingsSaveHeld)
        saveAppSettings();
}

void saveAppSettings()
{
    if (s_settingsSaveHeld) {
        logWarn(LOG_CH_SCENE, "[Settings] Not saved: %s does not read and could not be moved aside\n",
                g_settingsFile.c_str());
        Notify("Settings not saved: the unreadable settings file is kept", NOTIFY_WARNING);
        return;
    }
    if (!saveAppSettingsTo(g_settingsFile.c_str()))
        Notify("Could not save the settings file", NOTIFY_ERROR);
}
