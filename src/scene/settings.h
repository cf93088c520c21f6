// Application settings file "kesta_settings.json": the preferences that
// persist across runs.
#pragma once

#include <string>

extern bool g_warmupShadersOnStartup; // draw every program once at start-up
extern float fineControlAmount;       // Shift fine-drag factor
extern bool autoQuality;              // the automatic quality controller runs (true at start)
extern std::string g_settingsFile;    // the settings file ("kesta_settings.json"; set at start-up)

// One preference of the file: its key, the kind of its value, the global
// that holds it, and the label of the Preferences control that edits it.
enum AppSettingKind { SETTING_BOOL, SETTING_FLOAT, SETTING_STRING };
struct AppSettingDesc {
    const char* key;
    AppSettingKind kind;
    void* value;         // bool*, float* or std::string*
    float fallback;      // written instead of a float that is not finite
    const char* control; // Preferences control label
};
// Every preference of the file, in writing order (after "version").
extern const AppSettingDesc APP_SETTINGS[];
extern const int APP_SETTING_COUNT;

// Read the settings file. A missing or empty file changes nothing; one that
// does not read whole (see loadAppSettingsFrom) gives what it can and is
// moved aside as "kesta_settings.json.bad-<time>" with a toast (the newest
// five such copies are kept), so no save can replace it, and what it gave
// is written in its place at once; while it could not be moved,
// saveAppSettings writes nothing.
void loadAppSettings();
// Write the settings file (temporary file renamed into place).
void saveAppSettings();
// The same on an explicit path; true when the file was read whole / written.
// A file that exists but does not read whole is false, with the reason in
// *unreadable when given (nullptr for a missing or empty file, or one that
// read whole): one cut short gives the preferences before the cut, one with
// text after its end those of its object; one that cannot be read, is
// larger than 1 MiB or holds no JSON object changes nothing.
bool loadAppSettingsFrom(const char* path, const char** unreadable = nullptr);
bool saveAppSettingsTo(const char* path);
