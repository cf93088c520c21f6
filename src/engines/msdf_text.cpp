// Text layers stand-in: font slots and settings exist; font loading and text
// rendering are not built in yet.
#include "engines/msdf_text.h"

#include <GL/glew.h>
#include <cstdio>

MsdfFont g_msdfFonts[MSDF_MAX_FONTS];
bool g_useMSDF = false;
std::string g_fontDir = "fonts";
TTF_Font* g_defaultFont = nullptr;

int scanFontFolder() { return 0; }

void updateTextLayerTexture(int layer) { (void)layer; }

void msdfShutdownAtlases()
{
    for (int i = 0; i < 2; i++) {
        if (g_msdfFonts[i].atlasTexture) {
            glDeleteTextures(1, &g_msdfFonts[i].atlasTexture);
            g_msdfFonts[i].atlasTexture = 0;
        }
    }
}
