// Application settings file "kesta_settings.json": the preferences that
// persist across runs.
#pragma once

extern bool g_warmupShadersOnStartup; // draw every program once at start-up
extern float fineControlAmount;       // Shift fine-drag factor

// Read the settings file (missing, empty or oversized files change nothing).
void loadAppSettings();
// Write the settings file (temporary file renamed into place).
void saveAppSettings();
// The same on an explicit path; true when the file was read / written.
bool loadAppSettingsFrom(const char* path);
bool saveAppSettingsTo(const char* path);
