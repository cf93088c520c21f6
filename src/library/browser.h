// Library browser window: factory, user, quicksave and pack presets.
#pragma once
#include <string>

extern bool g_showLibraryBrowser;
extern std::string g_librarySelectedPack;
extern std::string g_libraryContextKey;

void DrawLibraryBrowser();
