// Shared set-up of the scene tests: a fresh default scene, file helpers and
// a parsed view of a written scene.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "input/tempo.h"
#include "input/video.h"
#include "json/json.h"
#include "perform/morph.h"
#include "scene/scene_file.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "support/temp_dir.h"

namespace scenetest {

// The start-up scene: 16 default layers (layer 0 enabled), one in use, the
// initial post record, view, tempo, macros and morph length; no slots,
// locks, undo entries or preset identity.
inline void resetScene()
{
    for (int i = 0; i < MAX_LAYERS; i++) {
        videoClose(i);
        initDefaultLayer(i);
    }
    layerCount = 1;
    selectedLayer = 0;
    soloLayer = -1;
    postParamsReset();
    viewStateReset();
    g_controlSlots.clear();
    g_lockedParams.clear();
    for (float& m : g_macroValues)
        m = 0.0f;
    g_bpm = 120.0f;
    g_bpmEnabled = false;
    g_morphDuration = 2.0f;
    g_lockPostFX = false;
    g_undoStack.clear();
    g_redoStack.clear();
    g_presetNameBuf[0] = g_presetCommentBuf[0] = g_presetFilenameBuf[0] = 0;
    g_currentPresetPath[0] = 0;
}

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// A file of exactly `size` bytes that starts with `head` (the rest are zero
// bytes, which end the text the JSON reader sees). Sparse, so cheap.
inline void writeSizedFile(const std::filesystem::path& p, const std::string& head, long long size)
{
    writeFile(p, head);
    std::filesystem::resize_file(p, (uintmax_t)size);
}

// Writes text (as long as the file is) over a file in place and puts its
// times back: a file whose size, time and identity say it did not change.
inline void rewriteKeepingStamp(const std::filesystem::path& p, const std::string& text)
{
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    ASSERT_EQ((size_t)st.st_size, text.size());
    FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Moves a file's modification time by seconds.
inline void shiftFileTime(const std::filesystem::path& p, int seconds)
{
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(seconds));
}

// Saves the live scene and returns the file's bytes.
inline std::string saveToText(const std::filesystem::path& p, const char* name = "n", const char* comment = "")
{
    EXPECT_TRUE(saveStateToJson(p.string().c_str(), name, comment));
    return readFile(p);
}

// Keys of an object node, in file order.
inline std::vector<std::string> keysOf(const JsonNode& obj)
{
    std::vector<std::string> keys;
    for (const auto& m : obj.members())
        keys.emplace_back(m.first);
    return keys;
}

class SceneTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { resetScene(); }
    void TearDown() override { resetScene(); }
    std::filesystem::path file(const char* name) const { return dir.path() / name; }
    // Writes text to a file of the temp folder and returns its path.
    std::string scene(const char* name, const std::string& text) const
    {
        writeFile(file(name), text);
        return file(name).string();
    }
};

} // namespace scenetest
