// Library browser stand-in: the window frame; the preset cards come later.
#include "library/browser.h"

#include <imgui.h>

bool g_showLibraryBrowser = false;
std::string g_librarySelectedPack;
std::string g_libraryContextKey;

void DrawLibraryBrowser()
{
    if (!g_showLibraryBrowser)
        return;
    if (ImGui::Begin("\xef\x94\x98 Library Browser", &g_showLibraryBrowser))
        ImGui::TextDisabled("The preset library is not available in this build yet.");
    ImGui::End();
}
