// Code layers: the fixed GLSL texts (vertex stage, compatibility library)
// and the eight built-in templates.
#include "engines/code_layer.h"

// Holds the constant text from which code-layer shaders are put together: mode labels, a vertex
// stage, a library of GLSL helpers and a table of ready-made fragment programs. There is no C++
// logic here, only static strings reached through pointers. Each template defines mainImage and
// writes alpha 1.0, so its output is opaque. The templates read iResolution, iTime and iChannel0,
// and the library reads ST_PI, none of which these strings declare, so the declarations must
// precede them in the assembled fragment source. The library must also come before a template,
// since Voronoi calls st_hash22 and FBM Noise calls st_fbm2D.
const char* const ST_MODE_NAMES[3] = {"Signal", "Base", "Post"};
// Runs parallel to ST_MODE_NAMES: the same index must give the label and its description, so
// reorder or extend both arrays together.
const char* const ST_MODE_DESCS[3] = {
    "Pattern source. Receives KESTA transforms. Full layer integration.",
    "Full screen. Place at Layer 0 with Replace blend for background.",
    "Post-processing. Runs after main pass. Scene via iChannel0.",
};

// The #version directive has to be the first thing in a GLSL source, which is why the raw string
// opens directly with it and not with a newline. Positions are expected in clip space from -1 to 1
// and are mapped to 0 to 1, so (-1, -1) gives vUv (0, 0) and (1, 0) gives (1, 0.5).
const char* const ST_VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec2 position;
out vec2 vUv;
void main() {
    vUv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// The HLSL names are macros, so they also replace any later identifier spelled the same. In
// st_noise3D the lattice strides are 1, 157 and 113, so corner (0, 1, 1) hashes n + 270; change a
// stride and the corner sums must follow, or neighbouring cells stop matching. st_fbm2D halves its
// weight per octave: six octaves sum to at most 0.984, and a count of zero or less returns 0. GLSL
// fills matrices by column, so st_rot2(a) * v turns clockwise for positive a. The textureLod
// overload ignores lod. The #ifndef guards keep values defined earlier.
const char* const ST_COMPAT_LIBRARY = R"(// HLSL names
float saturate(float x) { return clamp(x, 0.0, 1.0); }
vec2 saturate(vec2 x) { return clamp(x, 0.0, 1.0); }
vec3 saturate(vec3 x) { return clamp(x, 0.0, 1.0); }
vec4 saturate(vec4 x) { return clamp(x, 0.0, 1.0); }
#define lerp mix
#define frac fract
#define atan2(y, x) atan(y, x)
#define mul(a, b) ((a) * (b))

// Hashes without trigonometry
float st_hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float st_hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
float st_hash13(vec3 p3) {
    p3 = fract(p3 * 0.1031);
    p3 += dot(p3, p3.zyx + 31.32);
    return fract((p3.x + p3.y) * p3.z);
}
vec2 st_hash21(float p) {
    vec3 p3 = fract(vec3(p) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.xx + p3.yz) * p3.zy);
}
vec2 st_hash22(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.xx + p3.yz) * p3.zy);
}
vec3 st_hash31(float p) {
    vec3 p3 = fract(vec3(p) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.xxy + p3.yzz) * p3.zyx);
}
vec3 st_hash33(vec3 p3) {
    p3 = fract(p3 * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yxz + 33.33);
    return fract((p3.xxy + p3.yxx) * p3.zyx);
}

// Value noise
float st_noise2D(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = st_hash12(i), b = st_hash12(i + vec2(1.0, 0.0));
    float c = st_hash12(i + vec2(0.0, 1.0)), d = st_hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float st_noise3D(vec3 x) {
    vec3 i = floor(x), f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    float n = i.x + i.y * 157.0 + 113.0 * i.z;
    return mix(mix(mix(st_hash11(n), st_hash11(n + 1.0), f.x),
                   mix(st_hash11(n + 157.0), st_hash11(n + 158.0), f.x), f.y),
               mix(mix(st_hash11(n + 113.0), st_hash11(n + 114.0), f.x),
                   mix(st_hash11(n + 270.0), st_hash11(n + 271.0), f.x), f.y), f.z);
}

// 2D simplex noise
vec3 st_permute(vec3 x) { return mod((34.0 * x + 1.0) * x, 289.0); }
float snoise(vec2 v) {
    const vec4 C = vec4(0.211324865405187, 0.366025403784439, -0.577350269189626, 0.024390243902439);
    vec2 i = floor(v + dot(v, C.yy));
    vec2 x0 = v - i + dot(i, C.xx);
    vec2 i1 = x0.x > x0.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec4 x12 = x0.xyxy + C.xxzz;
    x12.xy -= i1;
    i = mod(i, 289.0);
    vec3 p = st_permute(st_permute(i.y + vec3(0.0, i1.y, 1.0)) + i.x + vec3(0.0, i1.x, 1.0));
    vec3 m = max(0.5 - vec3(dot(x0, x0), dot(x12.xy, x12.xy), dot(x12.zw, x12.zw)), 0.0);
    m = m * m;
    m = m * m;
    vec3 x = 2.0 * fract(p * C.www) - 1.0;
    vec3 h = abs(x) - 0.5;
    vec3 a0 = x - floor(x + 0.5);
    m *= 1.79284291400159 - 0.85373472095314 * (a0 * a0 + h * h);
    vec3 g = vec3(a0.x * x0.x + h.x * x0.y, a0.yz * x12.xz + h.yz * x12.yw);
    return 130.0 * dot(m, g);
}

// Fractal sum of value noise, up to 8 octaves
float st_fbm2D(vec2 p, int octaves) {
    float v = 0.0, a = 0.5;
    for (int i = 0; i < 8; i++) {
        if (i >= octaves) break;
        v += a * st_noise2D(p);
        p *= 2.0;
        a *= 0.5;
    }
    return v;
}

// Distance functions
float st_sdSphere(vec3 p, float r) { return length(p) - r; }
float st_sdBox(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float st_sdTorus(vec3 p, vec2 t) { return length(vec2(length(p.xz) - t.x, p.y)) - t.y; }

// Rotations
mat2 st_rot2(float a) { float c = cos(a), s = sin(a); return mat2(c, -s, s, c); }
mat3 st_rotX(float a) { float c = cos(a), s = sin(a); return mat3(1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c); }
mat3 st_rotY(float a) { float c = cos(a), s = sin(a); return mat3(c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c); }
mat3 st_rotZ(float a) { float c = cos(a), s = sin(a); return mat3(c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0); }

// A direction looked up in a 2D texture as an equirectangular map
vec4 textureLod(sampler2D s, vec3 dir, float lod) {
    vec3 d = normalize(dir);
    vec2 uv = vec2(atan(d.z, d.x) / (2.0 * ST_PI) + 0.5, asin(clamp(d.y, -1.0, 1.0)) / ST_PI + 0.5);
    return texture(s, uv);
}

// Fallbacks of common ray-marching constants
#ifndef STEPS
#define STEPS 64
#endif
#ifndef MAX_DIST
#define MAX_DIST 100.0
#endif
#ifndef MIN_DIST
#define MIN_DIST 0.001
#endif
)";

// ---------------------------------------------------------------------------
// Templates (no #define or const numbers, so they start without parameters)
// ---------------------------------------------------------------------------

namespace {

const char* const TPL_PLASMA = R"(// Plasma: four sine fields summed, coloured with 120 degree phase offsets
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float t = iTime;
    float v = sin(p.x * 10.0 + t);
    v += sin(10.0 * (p.x * sin(t * 0.5) + p.y * cos(t * 0.33)) + t);
    vec2 c = p + 0.5 * vec2(sin(t * 0.2), cos(t * 0.33));
    v += sin(sqrt(100.0 * dot(c, c) + 1.0) + t);
    v += sin((p.x + p.y) * 8.0 - t * 1.3);
    vec3 col = 0.5 + 0.5 * cos(v * 1.5 + vec3(0.0, 2.094, 4.189));
    fragColor = vec4(col, 1.0);
}
)";

// Cells are square, with eight over the height and about 14.2 across at 16:9. Each point swings
// 0.4 around its cell centre and so stays between 0.1 and 0.9 of its own cell; a larger swing
// would let points leave it and weaken the 3 x 3 search. The offset o is added to pt because f is
// measured from the current cell. The start value 8.0 exceeds any distance the loop can produce.
const char* const TPL_VORONOI = R"(// Voronoi: distance to the nearest moving point of an 8 x 8 grid
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec2 g = uv * 8.0;
    g.x *= iResolution.x / iResolution.y;
    vec2 cell = floor(g), f = fract(g);
    float d = 8.0;
    for (int y = -1; y <= 1; y++) {
        for (int x = -1; x <= 1; x++) {
            vec2 o = vec2(float(x), float(y));
            vec2 h = st_hash22(cell + o);
            vec2 pt = o + 0.5 + 0.4 * sin(iTime + 6.2831 * h);
            d = min(d, length(pt - f));
        }
    }
    fragColor = vec4(vec3(d), 1.0);
}
)";

// Each step advances by the distance to the nearest surface, so the ray cannot jump through one. A
// ray that passes 40 units or uses up its 64 steps shows the sky. The normal comes from central
// differences, six sceneDist calls per hit. The ground lies at y = -1, and the -0.99 test picks
// its checker colours, so move both together. Fog covers about 18 percent at t = 10 and 96 percent
// at t = 40, which hides the cut-off.
const char* const TPL_RAYMARCH = R"(// Raymarch Spheres: three spheres over a ground plane
float sceneDist(vec3 p) {
    float d = p.y + 1.0;
    for (int i = 0; i < 3; i++) {
        float a = iTime * 0.6 + float(i) * 2.094;
        vec3 c = vec3(1.7 * cos(a), 0.3 * sin(iTime * 1.3 + float(i)), 1.7 * sin(a));
        d = min(d, length(p - c) - 0.7);
    }
    return d;
}
vec3 sceneNormal(vec3 p) {
    vec2 e = vec2(0.001, 0.0);
    return normalize(vec3(sceneDist(p + e.xyy) - sceneDist(p - e.xyy),
                          sceneDist(p + e.yxy) - sceneDist(p - e.yxy),
                          sceneDist(p + e.yyx) - sceneDist(p - e.yyx)));
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    vec3 ro = vec3(0.0, 1.2, -5.5);
    vec3 rd = normalize(vec3(uv.x, uv.y - 0.2, 1.5));
    vec3 sky = vec3(0.08, 0.1, 0.18) + 0.15 * uv.y;
    float t = 0.0;
    bool hit = false;
    for (int i = 0; i < 64; i++) {
        float d = sceneDist(ro + rd * t);
        if (d < 0.001) { hit = true; break; }
        t += d;
        if (t > 40.0) break;
    }
    vec3 col = sky;
    if (hit) {
        vec3 p = ro + rd * t;
        vec3 n = sceneNormal(p);
        float dif = max(dot(n, normalize(vec3(0.6, 0.8, -0.5))), 0.0);
        vec3 base = p.y < -0.99 ? vec3(0.35 + 0.25 * mod(floor(p.x) + floor(p.z), 2.0))
                                : 0.55 + 0.45 * cos(vec3(0.0, 2.0, 4.0) + atan(p.z, p.x) * 1.5);
        col = base * (0.2 + dif);
        col = mix(col, sky, 1.0 - exp(-0.002 * t * t));
    }
    fragColor = vec4(col, 1.0);
}
)";

// The shift grows with the square of the distance from the centre. At the middle of the right edge
// d is (0.5, 0) and r is 0.5, so red is read 0.02 further out, at 1.02, and blue at 0.98; beyond
// the border the texture's wrap mode decides the colour. In the corners r is 0.707 and the
// vignette leaves about 20 percent brightness.
const char* const TPL_CHROMATIC = R"(// Chromatic Blur (Post): red and blue pulled apart towards the edges, vignette
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec2 d = uv - 0.5;
    float r = length(d);
    vec2 off = d * r * 0.08;
    vec3 col = vec3(texture(iChannel0, uv + off).r, texture(iChannel0, uv).g, texture(iChannel0, uv - off).b);
    col *= 1.0 - smoothstep(0.35, 0.85, r);
    fragColor = vec4(col, 1.0);
}
)";

// The lower limit on r keeps 0.35 / r finite at the centre. The angle a jumps by 2 where atan
// wraps; 18.850 is 6 pi, so that jump is six whole sine periods and no seam appears. Another
// factor must also be a whole multiple of pi. fwidth widens the checker edges as the pattern gets
// denser, which limits aliasing.
const char* const TPL_TUNNEL = R"(// Tunnel: a sine checker on a polar tunnel, darker towards the rim
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float r = max(length(p), 0.001);
    float a = atan(p.y, p.x) / 3.14159265;
    vec2 q = vec2(0.35 / r + iTime * 0.6, a + iTime * 0.04);
    float s = sin(q.x * 12.566) * sin(q.y * 18.850);
    float aa = fwidth(s) + 0.02;
    float v = smoothstep(-aa, aa, s);
    v = mix(0.5, v, smoothstep(0.03, 0.2, r)); // the far end blurs into its mean
    vec3 col = mix(vec3(0.1, 0.2, 0.55), vec3(1.0, 0.65, 0.25), v);
    col *= 1.0 - smoothstep(0.15, 0.95, r);
    fragColor = vec4(col, 1.0);
}
)";

// The warp runs in stages: q displaces the lookups for r, and r displaces the final one. The
// constant offsets make the two components of each vector sample different areas, otherwise the
// warp would run mostly along one diagonal. Five st_fbm2D calls of six octaves cost 30 noise
// evaluations per pixel, so the octave count is the main lever on speed.
const char* const TPL_FBM = R"(// FBM Noise: domain-warped six-octave value noise
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = fragCoord / iResolution.y * 3.0;
    vec2 q = vec2(st_fbm2D(p + 0.1 * iTime, 6), st_fbm2D(p + vec2(5.2, 1.3), 6));
    vec2 r = vec2(st_fbm2D(p + 4.0 * q + vec2(1.7, 9.2) + 0.15 * iTime, 6),
                  st_fbm2D(p + 4.0 * q + vec2(8.3, 2.8) - 0.12 * iTime, 6));
    float v = st_fbm2D(p + 4.0 * r, 6);
    fragColor = vec4(vec3(smoothstep(0.15, 0.85, v)), 1.0);
}
)";

// Both ripple terms read the old uv, because the right side is evaluated before the addition;
// splitting it into two statements would change the pattern. Lookups can reach 0.03 beyond the
// image, where the wrap mode applies. The tint stays between 0.2 and 1.0, so it never brightens.
const char* const TPL_TEXTURE_WARP = R"(// Texture Warp: the layer's image (iChannel0) rippled and tinted
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    uv += 0.03 * vec2(sin(uv.y * 12.0 + iTime * 1.3), cos(uv.x * 10.0 + iTime * 1.1));
    vec3 tex = texture(iChannel0, uv).rgb;
    vec3 tint = 0.6 + 0.4 * cos(iTime * 0.7 + vec3(0.0, 2.094, 4.189));
    fragColor = vec4(tex * tint, 1.0);
}
)";

// GLSL mod gives a non-negative result here even for negative angles: -0.5 becomes 0.547, and
// folding around half a wedge (0.524) leaves 0.024. The last uv step is a mirrored repeat, turning
// 1.3 into 0.3 and 2.3 into 0.7, so lookups stay within 0 to 1 and the scroll shows no jump,
// whatever the wrap mode.
const char* const TPL_KALEIDO = R"(// Kaleidoscope: six mirrored wedges of iChannel0, scrolling, with a vignette
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float r = length(p);
    float seg = 6.2831853 / 6.0;
    float a = mod(atan(p.y, p.x), seg);
    a = abs(a - 0.5 * seg);
    vec2 uv = vec2(cos(a), sin(a)) * r + vec2(0.05, 0.03) * iTime;
    uv = abs(mod(uv, 2.0) - 1.0);
    vec3 col = texture(iChannel0, uv).rgb;
    col *= 1.0 - smoothstep(0.45, 0.9, r);
    fragColor = vec4(col, 1.0);
}
)";

} // namespace

// Each row gives the display name, the mode and the source, and the mode must suit what the source
// reads: Chromatic Blur needs the rendered scene in iChannel0, while Texture Warp and Kaleidoscope
// expect the layer's own image there. Keep ST_TEMPLATE_COUNT equal to the number of rows; too few
// rows would leave null pointers at the end, and too many do not compile.
const StTemplate ST_TEMPLATES[ST_TEMPLATE_COUNT] = {
    {"Plasma", ST_MODE_SIGNAL, TPL_PLASMA},
    {"Voronoi", ST_MODE_SIGNAL, TPL_VORONOI},
    {"Raymarch Spheres", ST_MODE_BASE, TPL_RAYMARCH},
    {"Chromatic Blur (Post)", ST_MODE_POST, TPL_CHROMATIC},
    {"Tunnel", ST_MODE_SIGNAL, TPL_TUNNEL},
    {"FBM Noise", ST_MODE_SIGNAL, TPL_FBM},
    {"Texture Warp", ST_MODE_SIGNAL, TPL_TEXTURE_WARP},
    {"Kaleidoscope", ST_MODE_SIGNAL, TPL_KALEIDO},
};
