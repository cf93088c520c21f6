// Settings file "kesta_settings.json": the preferences that persist across
// runs. Written through a temporary file renamed into place, so a failed
// write never damages the previous file.
#include "scene/settings.h"

#include <cstdio>
#include <string>

#include "app/toast.h"
#include "engines/msdf_text.h"
#include "json/json.h"
#include "perform/morph.h"
#include "scene/scene_io.h"
#include "state/control_slots.h"
#include "state/param_paths.h"
#include "ui/debug_overlay.h"

bool g_warmupShadersOnStartup = true;
float fineControlAmount = 0.1f;

static const char* SETTINGS_FILE = "kesta_settings.json";
static const long long SETTINGS_MAX_BYTES = 1048576;

bool saveAppSettingsTo(const char* path)
{
    SafeFile out;
    if (!safeFileBegin(out, path, "Settings"))
        return false;
    fputs("\n{", out.f);
    Jw w(out.f, 1);
    w.ki("version", 1);
    w.kb("warmupShaders", g_warmupShadersOnStartup);
    w.kb("autoQuality", autoQuality);
    w.kb("useMSDF", g_useMSDF);
    w.ks("fontDir", g_fontDir.c_str());
    w.kf("fineControlAmount", sceneFinite(fineControlAmount, 0.1f));
    w.kb("controlImmediateStart", g_controlImmediateStart);
    w.kb("controlPanelLocked", g_controlPanelLocked);
    w.kf("morphDuration", sceneFinite(g_morphDuration, 2.0f));
    w.kb("lockPostFX", g_lockPostFX);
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
    g_warmupShadersOnStartup = root.b("warmupShaders", g_warmupShadersOnStartup);
    autoQuality = root.b("autoQuality", autoQuality);
    g_useMSDF = root.b("useMSDF", g_useMSDF);
    if (const JsonNode* dir = root.get("fontDir"))
        if (dir->kind == JSON_STRING && !dir->text().empty())
            g_fontDir = dir->text();
    fineControlAmount = root.f("fineControlAmount", fineControlAmount);
    g_controlImmediateStart = root.b("controlImmediateStart", g_controlImmediateStart);
    g_controlPanelLocked = root.b("controlPanelLocked", g_controlPanelLocked);
    g_morphDuration = root.f("morphDuration", g_morphDuration);
    g_lockPostFX = root.b("lockPostFX", g_lockPostFX);
    return true;
}

void loadAppSettings() { loadAppSettingsFrom(SETTINGS_FILE); }

void saveAppSettings()
{
    if (!saveAppSettingsTo(SETTINGS_FILE))
        Notify("Could not save the settings file", NOTIFY_ERROR);
}
