// Per-frame values the renderer computes on the CPU.
#include "render/frame_patches.h"

#include <cmath>

#include "input/audio.h"
#include "state/ubo.h"
#include "state/layer_state.h"

namespace {

// Computes camera, view, colour and audio values from the arguments alone, keeping no state
// between calls. The compute functions fill plain outputs, while the patch functions write into a
// layer block the caller owns. patchPerspCamera copies the result of computePerspCamera into its
// slots. patchLayerView reads offset, frequency and colours back out of the block, so these must
// be in place before it runs.
struct V3 {
    float x, y, z;
};

V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Divides by the length only when it exceeds 0.0001.
V3 normalise(V3 v)
{
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0.0001f)
        return {v.x / len, v.y / len, v.z / len};
    // A vector this short comes back as it is, so a zero vector stays zero and does not become
    // NaN.
    return v;
}

// Expects f at unit length, as 0.98 is compared with its y. Close to the vertical the cross
// product with (0, 1, 0) would shrink towards zero, so the x axis takes its place. f = (0, 0, -1)
// gives r = (1, 0, 0) and u = (0, 1, 0), the same as the camera's starting values.
void deriveBasis(V3 f, V3& r, V3& u)
{
    V3 a = std::fabs(f.y) >= 0.98f ? V3{1, 0, 0} : V3{0, 1, 0};
    r = normalise(cross(f, a));
    u = normalise(cross(r, f));
}

} // namespace

void computePerspCamera(const LayerState& L, float t, float out[12])
{
    const float s = L.perspSpeed * t;
    const float D = L.perspDepth;
    const float px = L.perspPanX, py = L.perspPanY;
    float x = px, y = py;
    V3 f{0, 0, -1}, r{1, 0, 0}, u{0, 1, 0};
    if (L.perspMode == 1) {
        // 1.4 radians stops short of straight up or down: cos(p) stays at 0.17 or more, so the yaw
        // still turns the view. A positive pitch looks towards negative y.
        float p = L.perspPitch < -1.4f ? -1.4f : (L.perspPitch > 1.4f ? 1.4f : L.perspPitch);
        float q = L.perspYaw;
        f = normalise({std::sin(q) * std::cos(p), -std::sin(p), -std::cos(q) * std::cos(p)});
        deriveBasis(f, r, u);
    } else if (L.perspAutoMode == 0) { // Fly
        x = px + D * std::sin(0.7f * s);
        y = py + 0.7f * D * std::cos(0.5f * s);
    } else if (L.perspAutoMode == 1) { // Tumble
        // The three phases keep the sines from reaching zero together, so d has unit length, which
        // the rotation formula needs.
        V3 d = normalise({std::sin(0.31f * s - 0.6f), std::sin(0.31f * s + 0.4f), std::sin(0.31f * s + 0.2f)});
        float ang = 0.18f * s;
        V3 v{0, 0, -1};
        // Rodrigues: v cos + (d x v) sin + d (d.v)(1 - cos)
        V3 dv = cross(d, v);
        float dot = d.x * v.x + d.y * v.y + d.z * v.z;
        float c = std::cos(ang), sn = std::sin(ang);
        V3 rot{v.x * c + dv.x * sn + d.x * dot * (1 - c), v.y * c + dv.y * sn + d.y * dot * (1 - c),
               v.z * c + dv.z * sn + d.z * dot * (1 - c)};
        float len = std::sqrt(rot.x * rot.x + rot.y * rot.y + rot.z * rot.z);
        if (len > 0.0001f) {
            f = normalise(rot);
            deriveBasis(f, r, u);
        }
    } else if (L.perspAutoMode == 2) { // Orbit
        float a = 0.5f * s;
        // The orbit goes round the origin, so the pan in x and y is replaced, not added to.
        x = 2 * D * std::sin(a);
        y = 2 * D * std::cos(a);
        float len = std::sqrt(x * x + y * y);
        if (len > 0.0001f) {
            // Leans the view inward by half a unit, which leaves z = -sqrt(1 - 0.25) = -0.866, a
            // tilt of 30 degrees. With D = 0 there is no inward direction and the straight view
            // stays.
            f.x = -0.5f * x / len;
            f.y = -0.5f * y / len;
            float zz = 1 - f.x * f.x - f.y * f.y;
            f.z = -std::sqrt(zz > 0 ? zz : 0);
            deriveBasis(f, r, u);
        }
    } else { // Drift
        float v = 0.3f * s;
        x = px + 1.5f * D * std::sin(0.61f * v + 1.1f);
        y = py + 1.5f * D * std::sin(0.41f * v + 2.3f);
        float g = 0.6f * std::sin(0.23f * v);
        // f has no y part here, so the cross product with (0, 1, 0) cannot vanish and deriveBasis
        // is not needed.
        f = {std::sin(g), 0, -std::cos(g)};
        r = normalise(cross(f, {0, 1, 0}));
        u = normalise(cross(r, f));
    }
    out[0] = x;
    out[1] = y;
    out[2] = f.x;
    out[3] = f.y;
    out[4] = f.z;
    out[5] = r.x;
    out[6] = r.y;
    out[7] = r.z;
    out[8] = u.x;
    out[9] = u.y;
    out[10] = u.z;
    out[11] = 0;
}

void patchPerspCamera(LayerBlock& block, const LayerState& L, float t)
{
    float cam[12];
    computePerspCamera(L, t, cam);
    // Slot 307 is the tree's SPREAD as well as the camera's last value (0,
    // which no shader reads): the tree keeps its spread.
    const int count = L.type == LT_MONKEY_TREE ? 11 : 12;
    for (int k = 0; k < count; k++)
        block.s[LB_CAM_X + k].f = cam[k];
}

void computeCurveView(const LayerState& L, float zoom, double centerX, double centerY, float* radius, float* cx,
                      float* cy)
{
    // The frequency sum and the size are floored at 0.01, so neither a zero nor a negative one
    // turns the radius over. A sum of 2, size 1 and zoom 2 give 3 * 2 / 2 = 3.
    float fh = L.freq + L.homeFreq;
    float sz = L.size;
    float r = 3.0f * (fh > 0.01f ? fh : 0.01f) / ((sz > 0.01f ? sz : 0.01f) * zoom);
    *radius = r > 0.001f ? r : 0.001f;
    *cx = (float)centerX + L.offX;
    *cy = (float)centerY + L.offY;
}

void computeSpectrumTexels(const AudioState& a, unsigned char out[512])
{
    const int cap = (int)(sizeof(a.spectrum) / sizeof(a.spectrum[0]));
    const int N = a.spectrumSize < cap ? a.spectrumSize : cap;
    // Fades in from 0 at volume 0.01 to 1 at 0.06, so the spectrum does not jump in at the
    // threshold.
    float fade = (a.volume - 0.01f) / 0.05f;
    if (fade > 1.0f)
        fade = 1.0f;
    if (N < 1 || a.volume < 0.01f || a.spectrumMax < 0.0001f || fade < 0.001f) {
        for (int j = 0; j < 512; j++)
            out[j] = 0;
        return;
    }
    float g0 = a.volume * 3.0f;
    float g = std::sqrt(g0 < 1.0f ? g0 : 1.0f);
    for (int j = 0; j < 512; j++) {
        // Spreads N bins over 512 texels: with N = 256, texel 511 reads bin 511 * 256 / 512 = 255.
        // b stays below N.
        int b = (j * N) >> 9;
        float v;
        // The end bins lack a neighbour on one side and are taken unsmoothed, which keeps the
        // reads inside the array.
        if (b == 0 || b == N - 1)
            v = a.spectrum[b];
        else
            v = 0.6f * a.spectrum[b] + 0.2f * (a.spectrum[b - 1] + a.spectrum[b + 1]);
        // Maps -40..0 dB below the peak onto 0..1: a tenth of the peak is -20 dB and gives 0.5.
        // The small addend keeps log10 away from zero; silence lands at -1.5 and is cut to 0, as
        // pow of a negative base would give NaN.
        float level = (20.0f * std::log10(v / a.spectrumMax + 0.00001f) + 40.0f) / 40.0f;
        if (level < 0)
            level = 0;
        float x = std::pow(level, 0.7f) * g * fade;
        out[j] = (unsigned char)(int)(255.0f * (x < 1.0f ? x : 1.0f));
    }
}

// Truncates, so 0 becomes 127 and 1 becomes 255. Values beyond the range wrap and are not clamped:
// 1.01 gives 256, whose low byte is 0.
unsigned char waveformByte(float v) { return (unsigned char)((int)((v * 0.5f + 0.5f) * 255.0f) & 0xff); }

void patchLayerView(LayerBlock& block, const ViewInputs& view)
{
    LayerSlot* s = block.s;
    // as the shaders take the uniforms: span at least 1e-30, sizes at least 1
    const float span = view.span > 1e-30f ? view.span : 1e-30f;
    const float height = (float)(view.height > 1 ? view.height : 1);
    const double width = view.width > 1 ? view.width : 1;
    s[UBO_SLOT_VIEW_SCALE].f = (float)(2.0 * span * view.aspect / width);
    // the pixel's height as the shaders make it, in floats
    s[UBO_SLOT_VIEW_SCALE + 1].f = 2.0f * span / height;
    // Subtracted in double and rounded to float only at the end, so a small difference between
    // centre and offset survives.
    s[UBO_SLOT_VIEW_ORIGIN].f = (float)(view.centerX - s[LB_OFF_X].f - (double)span * view.aspect);
    s[UBO_SLOT_VIEW_ORIGIN + 1].f = (float)(view.centerY - s[LB_OFF_Y].f - span);
    const float px = s[UBO_SLOT_VIEW_SCALE + 1].f * std::fabs(s[LB_FREQ_REL].f);
    // The floor avoids 0 / 0 at frequency 0, where the gain comes out as practically 1. Half a
    // cycle per pixel gives sin(pi / 2) / (pi / 2) = 0.64.
    const double q = px > 1e-4f ? px : 1e-4f;
    double gain = 0.0;
    if (q < 1.0) {
        const double piQ = 3.14159265358979323846 * q;
        gain = std::sin(piQ) / piQ;
        gain = gain < 0.0 ? 0.0 : (gain > 1.0 ? 1.0 : gain);
    }
    s[UBO_SLOT_VIEW_WAVE_GAIN].f = (float)gain;
    // GLSL's mix(x, y, a) = x (1 - a) + y a
    const float colourGain = view.gain > 0.0f ? view.gain : 0.0f;
    const float a = s[LB_GRADIENT_MIX].f;
    for (int c = 0; c < 3; c++)
        s[UBO_SLOT_LAYER_COLOUR[c]].f = (s[LB_R + c].f * (1.0f - a) + s[LB_R2 + c].f * a) * colourGain;
}
