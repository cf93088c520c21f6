// A real MSDF font atlas for the text tests: DejaVu Sans run through the
// msdf-bmfont-xml generator that scripts/setup.sh installs from the npm
// registry, written once into the build folder ("test-fonts").
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

// The folder holding DejaVuSans.json and DejaVuSans.png, or "" with the
// reason in *why when the generator is not installed or failed.
inline std::string testMsdfAtlasDir(std::string* why)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::path(KESTA_BINARY_DIR) / "test-fonts";
    std::error_code ec;
    if (fs::exists(out / "DejaVuSans.json", ec) && fs::exists(out / "DejaVuSans.png", ec))
        return out.string();
    const fs::path modules = fs::path(KESTA_SOURCE_DIR) / "build-tools/msdf/node_modules";
    if (!fs::exists(modules / "msdf-bmfont-xml/package.json", ec)) {
        *why = "msdf-bmfont-xml is not installed (scripts/setup.sh fetches it from the npm registry, "
               "which could not be reached)";
        return "";
    }
    std::string font;
    for (int i = 0; i < PLATFORM_FONT_PATH_COUNT && font.empty(); i++)
        if (fs::exists(PLATFORM_FONT_PATHS[i], ec))
            font = PLATFORM_FONT_PATHS[i];
    if (font.empty()) {
        *why = "no DejaVu Sans font on this machine (package fonts-dejavu-core)";
        return "";
    }
    // Generated into a folder of this process, then moved into place, so test
    // programs running side by side never read half a file.
    const fs::path mine = out.string() + "." + std::to_string((long)getpid());
    const std::string cmd = "NODE_PATH='" + modules.string() + "' node '" + KESTA_SOURCE_DIR +
                            "/scripts/msdf_atlas.js' '" + font + "' '" + mine.string() + "' DejaVuSans >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        fs::remove_all(mine, ec);
        *why = "the msdf-bmfont-xml generator failed on " + font;
        return "";
    }
    fs::create_directories(out, ec);
    fs::rename(mine / "DejaVuSans.png", out / "DejaVuSans.png", ec);
    fs::rename(mine / "DejaVuSans.json", out / "DejaVuSans.json", ec);
    fs::remove_all(mine, ec);
    return fs::exists(out / "DejaVuSans.json", ec) ? out.string() : "";
}
