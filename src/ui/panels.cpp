// Visibility flags of the control panels' windows.
#include "ui/panels.h"

bool g_showKeyboardRef = false;
bool g_showAbout = false;
bool g_showQuickOverview = false;
bool g_showPostFXPanel = true;
bool g_showMidiPanel = false;
bool g_showPreferencesPanel = false;
bool g_showControlPanel = false;
bool g_uiCollapsed = false;
bool showGlobalOffsets = false;
int g_currentLayer = 0;
