// User palette files (.gpl and .hex) from any bytes, read through the folder
// scan the program runs at start-up, then drawn into the palette image: the
// palette keeps its colours' count and a row of its own, and the image is
// written only inside its rows.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "state/palettes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the format; the rest is the file.
    const std::string dir = fuzzDir() + "/palettes";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directory(dir, ec);
    const std::string name = (data[0] & 1) ? "palettes/Fuzz_Palette.hex" : "palettes/Fuzz_Palette.gpl";
    if (fuzzWrite(name.c_str(), data + 1, size - 1).empty())
        return 0;
    scanUserPalettes(dir.c_str());
    if (g_userPalettes.size() > 1 || g_userPalInfos.size() != g_userPalettes.size())
        fuzzFail("one file gave several palettes");
    for (const UserPalette& p : g_userPalettes) {
        if (p.colorCount != (int)p.colors.size() || p.colorCount < 1)
            fuzzFail("palette colour count does not match its colours");
        if (p.row != PALETTE_USER_FIRST)
            fuzzFail("palette row out of place");
        for (const RGB& c : p.colors)
            if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b))
                fuzzFail("palette colour not finite");
    }
    static std::vector<unsigned char> image((size_t)PALETTE_ROW_BYTES * PALETTE_TEX_ROWS);
    buildPaletteImage(image.data());
    return 0;
}
