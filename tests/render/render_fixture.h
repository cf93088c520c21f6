// GL test environment of the render tests: a context, a temporary working
// folder (the program cache lands there), the shared GL objects, and a small
// set of tool files whose families each paint one known colour.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cmath>
#include <filesystem>
#include <string>

#include "engines/attractor.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "engines/curves.h"
#include "engines/flame.h"
#include "engines/debruijn.h"
#include "engines/msdf_text.h"
#include "engines/penrose.h"
#include "engines/scope.h"
#include "engines/line4d.h"
#include "render/gl_setup.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "render/palette_textures.h"
#include "state/palettes.h"
#include "state/view_state.h"
#include "support/gl_context.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"

namespace render_test {

// Family file of the mini set: paints the colour (r, g, b) for every layer.
inline std::string familyFile(const char* tag, float r, float g, float b)
{
    char buf[256];
    snprintf(buf, sizeof(buf), "// family %s\nvec3 familyColor(int i, vec2 p) { return vec3(%.2f, %.2f, %.2f); }\n",
             tag, r, g, b);
    return buf;
}

// A complete, small tool set: every family of a reload, the post program
// and the four simulation programs.
inline void writeMiniTools(ToolManager& tm)
{
    tm.clear();
    tm.setFileContents("vertex.glsl", "#version 330 core\nlayout(location = 0) in vec2 aPos;\n"
                                      "void main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n");
    std::string core =
        "#version 330 core\n"
        "layout(std140) uniform LayerBlock { vec4 L[1536]; };\n"
        "uniform int uLayerStart; uniform int uLayerEnd; uniform int uLayerCount; uniform int uUsePrevAcc;\n"
        "uniform vec2 uRes;\n"
        "uniform sampler2D uPrevAcc; uniform sampler2D uPaletteTexture; uniform sampler2D uPenroseLookup;\n"
        "uniform sampler2D uAudioSpectrum; uniform sampler2D uTextures[4];\n"
        "out vec4 fragColor;\n"
        "float slotF(int i, int k) { return L[i * 96 + (k >> 2)][k & 3]; }\n";
    core += "// " + std::string(1000, '-') + "\n";
    tm.setFileContents("common_core.glsl", core);
    tm.setFileContents("common_header.glsl", "// header\n");
    tm.setFileContents("blend_standard.glsl", "vec3 blendOver(vec3 a, vec3 b) { return a + b; }\n");
    tm.setFileContents("main_template.glsl",
                       "void main() {\n"
                       "  vec2 p = gl_FragCoord.xy / max(uRes, vec2(1.0));\n"
                       "  vec3 c = uUsePrevAcc == 1 ? texture(uPrevAcc, p).rgb : vec3(0.0);\n"
                       "  int e = uLayerEnd < 0 ? uLayerCount - 1 : uLayerEnd;\n"
                       "  for (int i = uLayerStart; i <= e; i++)\n"
                       "    if (slotF(i, 1) > 0.5) c = blendOver(c, familyColor(i, p));\n"
                       "  if (uLayerCount < 0) c += texture(uPaletteTexture, p).rgb + texture(uPenroseLookup, p).rgb\n"
                       "      + texture(uAudioSpectrum, p).rgb + texture(uTextures[2], p).rgb;\n"
                       "  fragColor = vec4(c, 1.0);\n"
                       "}\n");
    std::string pat = familyFile("main", 0.5f, 0.0f, 0.0f);
    pat += "// " + std::string(600, '=') + "\n";
    tm.setFileContents("pat_main.glsl", pat);
    const struct {
        const char* file;
        float r, g, b;
    } fams[] = {
        {"pat_bext.glsl", 0.1f, 0.1f, 0.1f},     {"pat_frac.glsl", 0.0f, 0.5f, 0.0f},
        {"pat_fx.glsl", 0.0f, 0.0f, 0.5f},       {"pat_sym.glsl", 0.1f, 0.2f, 0.0f},
        {"pat_alg.glsl", 0.2f, 0.1f, 0.0f},      {"pat_spiro.glsl", 0.2f, 0.2f, 0.0f},
        {"pat_lic.glsl", 0.0f, 0.1f, 0.2f},      {"pat_cym.glsl", 0.0f, 0.2f, 0.1f},
        {"pat_vol.glsl", 0.0f, 0.2f, 0.2f},      {"pat_frac2.glsl", 0.3f, 0.0f, 0.1f},
        {"pat_frac3.glsl", 0.3f, 0.1f, 0.0f},    {"pat_sym2.glsl", 0.3f, 0.0f, 0.3f},
        {"pat_main2.glsl", 0.1f, 0.3f, 0.0f},    {"pat_main_b.glsl", 0.1f, 0.0f, 0.3f},
        {"pat_sier.glsl", 0.25f, 0.0f, 0.0f},    {"pat_sier2.glsl", 0.0f, 0.25f, 0.0f},
        {"pat_sier3.glsl", 0.0f, 0.0f, 0.25f},   {"pat_sier4.glsl", 0.25f, 0.25f, 0.0f},
        {"pat_spiro2.glsl", 0.0f, 0.25f, 0.25f}, {"pat_polar.glsl", 0.5f, 0.5f, 0.0f},
        {"pat_pfield.glsl", 0.25f, 0.0f, 0.25f}, {"pat_pfield2.glsl", 0.4f, 0.4f, 0.4f},
        {"pat_branch.glsl", 0.05f, 0.1f, 0.15f},
    };
    for (const auto& f : fams)
        tm.setFileContents(f.file, familyFile(f.file, f.r, f.g, f.b));
    tm.setFileContents("post.glsl", "#version 330 core\nuniform sampler2D uScene; uniform float uBrightness;\n"
                                    "out vec4 fragColor;\n"
                                    "void main() { fragColor = vec4(texelFetch(uScene, ivec2(gl_FragCoord.xy), 0).rgb"
                                    " * uBrightness, 1.0); }\n");
    for (const char* sim : {"advect.glsl", "rd_creature.glsl", "creature_mask.glsl", "fluid.glsl"})
        tm.setFileContents(sim, std::string("#version 330 core\nout vec4 fragColor;\n// ") + sim +
                                    "\nvoid main() { fragColor = vec4(0.0); }\n");
}

// One GL test's world: context, working folder, shared objects, fresh layers.
class RenderEnv {
public:
    explicit RenderEnv(int w = 320, int h = 200) : gl_(w, h)
    {
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        if (!gl_.ok())
            return;
        setupGL();
        shaderCacheInit();
        buildPaletteTexture();
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 1;
        soloLayer = -1;
        paused = 1;
        pausedTime = 1.0f;
        zoom = 1.0f;
        centerX = centerY = 0.0;
        g_shaderAssembler.tools = &tools;
        // The render tests draw with the family programs (the reference);
        // the tests of specialised programs switch them on.
        g_specialisePrograms = false;
        g_programBuildMode = PROGRAM_BUILD_IMMEDIATE;
        programCacheInit(gl_.window(), SDL_GL_GetCurrentContext());
        // Code layers are tried and drawn by the build's code host; a
        // render test waits for what it draws (a compile for its verdict, a
        // frame for the code layers' pictures), however slow the machine.
        stProbeSetProgram(KESTA_BINARY_DIR "/kesta-code-probe");
        g_stBackgroundCompile = false;
        g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
    }
    ~RenderEnv()
    {
        stStopHost();
        g_stBackgroundCompile = true;
        g_stPictureWaitMs = ST_PICTURE_WAIT_MS;
        if (gl_.ok()) {
            scopeShutdown(); // (its decodes end, its targets go while the context lives)
            curvesShutdown();
            line4dShutdown();
            attr4dShutdown();
            flameCleanup();
            penShutdown();
            db63Shutdown();
            msdfDeleteDecoder();
            renderGraphShutdown();
            shadersDeleteAll();
            shutdownGL();
            for (GLuint* t : {&texPalette, &texPaletteRows}) {
                if (*t)
                    glDeleteTextures(1, t);
                *t = 0;
            }
        }
        g_shaderAssembler.tools = nullptr;
        g_specialisePrograms = true;
        g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
        paused = 0;
        std::filesystem::current_path(oldCwd_);
    }
    bool ok() const { return gl_.ok(); }
    SDL_Window* window() const { return gl_.window(); }
    const TempDir& dir() const { return dir_; }

    ToolManager tools;

private:
    TempDir dir_;
    std::filesystem::path oldCwd_;
    GlTestContext gl_;
};

// RGBA float pixel of the viewport texture.
inline void viewportPixel(int x, int y, float out[4])
{
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, out);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Whether the driver can hand programs out as binaries. Mesa offers none
// while its own disk cache is off (MESA_SHADER_CACHE_DISABLE), and then the
// program cache rightly stays off: the tests of that cache skip.
inline bool driverOffersProgramBinaries()
{
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

#define KESTA_SKIP_WITHOUT_PROGRAM_BINARIES()                                                                          \
    do {                                                                                                               \
        if (!render_test::driverOffersProgramBinaries())                                                               \
            GTEST_SKIP() << "the driver offers no program binaries (its disk cache is off)";                           \
    } while (0)

} // namespace render_test
