// Settings file "kesta_settings.json": the preferences that persist across
// runs. Written through a temporary file renamed into place, so a failed
// write never damages the previous file.
#include "scene/settings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/toast.h"
#include "engines/msdf_text.h"
#include "json/json.h"
#include "perform/morph.h"
#include "state/control_slots.h"
#include "state/param_paths.h"
#include "ui/debug_overlay.h"

bool g_warmupShadersOnStartup = true;
float fineControlAmount = 0.1f;

static const char* SETTINGS_FILE = "kesta_settings.json";
static const long SETTINGS_MAX_BYTES = 1048576;

bool saveAppSettingsTo(const char* path)
{
    if (!path || !path[0])
        return false;
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        printf("[Settings] Cannot write %s\n", tmp.c_str());
        return false;
    }
    fputs("\n{", f);
    Jw w(f, 1);
    w.ki("version", 1);
    w.kb("warmupShaders", g_warmupShadersOnStartup);
    w.kb("autoQuality", autoQuality);
    w.kb("useMSDF", g_useMSDF);
    w.ks("fontDir", g_fontDir.c_str());
    w.kf("fineControlAmount", fineControlAmount);
    w.kb("controlImmediateStart", g_controlImmediateStart);
    w.kb("controlPanelLocked", g_controlPanelLocked);
    w.kf("morphDuration", g_morphDuration);
    w.kb("lockPostFX", g_lockPostFX);
    fputs("\n}", f);
    bool ok = fflush(f) == 0 && !ferror(f);
    ok = (fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        printf("[Settings] Failed to save %s\n", path);
        return false;
    }
    return true;
}

bool loadAppSettingsFrom(const char* path)
{
    if (!path)
        return false;
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 1 || size > SETTINGS_MAX_BYTES || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    std::vector<char> text((size_t)size + 1, 0);
    size_t got = fread(text.data(), 1, (size_t)size, f);
    fclose(f);
    text[got] = 0;
    JsonNode root = jsonParseText(text.data());
    if (!root.isObject())
        return false;
    g_warmupShadersOnStartup = root.b("warmupShaders", g_warmupShadersOnStartup);
    autoQuality = root.b("autoQuality", autoQuality);
    g_useMSDF = root.b("useMSDF", g_useMSDF);
    if (const JsonNode* dir = root.get("fontDir"))
        if (dir->kind == JSON_STRING && !dir->text.empty())
            g_fontDir = dir->text;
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
