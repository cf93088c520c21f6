// Pictures of the render tests: the viewport read back as floats, measures
// of a picture (spread, difference, finiteness) and PNG files kept under the
// build folder ("test-pictures/<folder>").
#pragma once

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace render_test {

constexpr int PW = 256, PH = 160;

struct Picture {
    std::vector<float> rgb; // PW * PH * 3, rows bottom-up as GL reads them
};

// Colour of one framebuffer attachment (w x h from pixel x, y; PW x PH from
// the corner unless told), rows bottom-up.
inline Picture grabTarget(GLuint fbo, GLenum attachment, int w = PW, int h = PH, int x = 0, int y = 0)
{
    Picture p;
    std::vector<float> rgba((size_t)w * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(attachment);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p.rgb.resize((size_t)w * h * 3);
    for (size_t k = 0; k < (size_t)w * h; k++)
        for (int c = 0; c < 3; c++)
            p.rgb[3 * k + c] = rgba[4 * k + c];
    return p;
}

// The post-processed frame.
inline Picture grab() { return grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0); }

// The composited layers before the post pass (where a NaN of a pattern
// still shows: the post pass may clamp it away).
inline Picture grabComposite() { return grabTarget(g_renderTargets.fboMain, GL_COLOR_ATTACHMENT0); }

// Fresh layers, one in use: layer 0 of this type with its type defaults.
inline void singleLayer(int type)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    layers[0].type = type;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
}

inline std::string pictureDir(const char* folder = "render")
{
    std::filesystem::path d = std::filesystem::path(KESTA_BINARY_DIR) / "test-pictures" / folder;
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d.string();
}

inline unsigned char toByte(float v)
{
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return (unsigned char)(v * 255.0f + 0.5f);
}

// Top-down RGB24 bytes of a picture.
inline std::vector<unsigned char> pictureBytes(const Picture& p)
{
    std::vector<unsigned char> bytes((size_t)PW * PH * 3);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++)
            for (int c = 0; c < 3; c++)
                bytes[3 * ((size_t)y * PW + x) + c] = toByte(p.rgb[3 * ((size_t)(PH - 1 - y) * PW + x) + c]);
    return bytes;
}

inline void savePng(const Picture& p, const std::string& name, const char* folder = "render")
{
    std::vector<unsigned char> bytes = pictureBytes(p);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), PW, PH, 24, PW * 3, SDL_PIXELFORMAT_RGB24);
    if (!s)
        return;
    IMG_SavePNG(s, (pictureDir(folder) + "/" + name + ".png").c_str());
    SDL_FreeSurface(s);
}

// Standard deviation of the luminance: 0 for a flat picture.
inline float spread(const Picture& p)
{
    double sum = 0, sum2 = 0;
    const size_t n = p.rgb.size() / 3;
    for (size_t k = 0; k < n; k++) {
        double l = 0.299 * p.rgb[3 * k] + 0.587 * p.rgb[3 * k + 1] + 0.114 * p.rgb[3 * k + 2];
        sum += l;
        sum2 += l * l;
    }
    double mean = sum / n;
    return (float)std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

// Mean luminance, values clamped to 0..1.
inline float meanLuma(const Picture& p)
{
    double sum = 0;
    const size_t n = p.rgb.size() / 3;
    for (size_t k = 0; k < n; k++) {
        float c[3];
        for (int j = 0; j < 3; j++)
            c[j] = std::min(std::max(p.rgb[3 * k + j], 0.0f), 1.0f);
        sum += 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    }
    return (float)(sum / n);
}

// Mean absolute difference per channel (values clamped to 0..1).
inline float difference(const Picture& a, const Picture& b)
{
    double d = 0;
    for (size_t k = 0; k < a.rgb.size(); k++) {
        float x = std::min(std::max(a.rgb[k], 0.0f), 1.0f), y = std::min(std::max(b.rgb[k], 0.0f), 1.0f);
        d += std::fabs(x - y);
    }
    return (float)(d / a.rgb.size());
}

// Pixels that are NaN or infinite in any channel.
inline int nonFinitePixels(const Picture& p)
{
    int n = 0;
    for (size_t k = 0; k < p.rgb.size(); k += 3)
        if (!std::isfinite(p.rgb[k]) || !std::isfinite(p.rgb[k + 1]) || !std::isfinite(p.rgb[k + 2]))
            n++;
    return n;
}

// Brightest channel value anywhere (0..1).
inline float brightest(const Picture& p)
{
    float m = 0.0f;
    for (float v : p.rgb)
        m = std::max(m, std::min(v, 1.0f));
    return m;
}

// Largest per-channel range (max - min, clamped values): 0 for one colour.
inline float colourRange(const Picture& p)
{
    float r = 0.0f;
    for (int c = 0; c < 3; c++) {
        float lo = 1.0f, hi = 0.0f;
        for (size_t k = c; k < p.rgb.size(); k += 3) {
            float v = std::min(std::max(p.rgb[k], 0.0f), 1.0f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        r = std::max(r, hi - lo);
    }
    return r;
}

// A grid of pictures, `cols` wide, each with its label drawn under it
// (DejaVu through SDL_ttf; without the font the labels are left out), as one
// PNG file.
inline void saveContactSheet(const std::vector<Picture>& pics, const std::vector<std::string>& labels,
                             const std::string& name, const char* folder = "render", int cols = 4)
{
    if (pics.empty())
        return;
    const int rows = ((int)pics.size() + cols - 1) / cols, gap = 2, labelH = labels.empty() ? 0 : 16;
    const int cellW = PW + gap, cellH = PH + labelH + gap;
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, cols * cellW, rows * cellH, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!sheet)
        return;
    SDL_FillRect(sheet, nullptr, SDL_MapRGB(sheet->format, 28, 28, 32));
    const bool ttfStarted = TTF_WasInit() == 0 && TTF_Init() == 0;
    TTF_Font* font = nullptr;
    for (int k = 0; k < PLATFORM_FONT_PATH_COUNT && !font && labelH > 0; k++)
        font = TTF_OpenFont(PLATFORM_FONT_PATHS[k], 11);
    for (size_t n = 0; n < pics.size(); n++) {
        const int ox = (int)(n % cols) * cellW, oy = (int)(n / cols) * cellH;
        std::vector<unsigned char> bytes = pictureBytes(pics[n]);
        SDL_Surface* tile = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), PW, PH, 24, PW * 3, SDL_PIXELFORMAT_RGB24);
        if (tile) {
            SDL_Rect at{ox, oy, PW, PH};
            SDL_BlitSurface(tile, nullptr, sheet, &at);
            SDL_FreeSurface(tile);
        }
        if (font && n < labels.size()) {
            SDL_Surface* text = TTF_RenderUTF8_Blended(font, labels[n].c_str(), SDL_Color{235, 235, 235, 255});
            if (text) {
                SDL_Rect at{ox + 3, oy + PH + 1, text->w, text->h};
                SDL_BlitSurface(text, nullptr, sheet, &at);
                SDL_FreeSurface(text);
            }
        }
    }
    if (font)
        TTF_CloseFont(font);
    if (ttfStarted)
        TTF_Quit();
    IMG_SavePNG(sheet, (pictureDir(folder) + "/" + name + ".png").c_str());
    SDL_FreeSurface(sheet);
}

} // namespace render_test
