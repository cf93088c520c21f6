// KESTA pattern family: line engines ("spiro").
// Layers whose picture comes from an engine drawn off-screen earlier in the
// frame: 49 oscilloscope (shown as it is), 93 Lissajous 4D, 94 Maurer rose
// 4D, 95 harmonograph 4D, 96 spirolattice 4D. Drawn here directly: 48 "static"
// (TV static with a choice of hash, distribution, grid, drift, axis lock,
// glitch slicing, quantising, palette gamma and prism split), 80 "3d solid"
// and 82 "3d ring" (ray-marched solids, tilted and spinning, lit with a
// Fresnel rim and a depth tint, their surface textured with the picture of
// the layers below on Graft, or with the layer's own colours otherwise).

uniform sampler2D uScopeTex;

// The scope target seen through a pixel of pxT target uv: one tap while a
// pixel covers about a texel, else a grid of taps across the pixel, leaning
// toward the brightest tap so that a thin stroke stays a whole line about a
// pixel wide in a small view instead of breaking into dots or fading.
vec4 scopeTaps(vec2 tuv, float pxT) {
    int n = int(clamp(ceil(pxT * 2048.0 / 2.5), 1.0, 6.0));
    if (n == 1) return texture(uScopeTex, tuv);
    vec4 sum = vec4(0.0), top = vec4(0.0);
    for (int y = 0; y < 6; ++y) {
        if (y >= n) break;
        for (int x = 0; x < 6; ++x) {
            if (x >= n) break;
            vec4 c = texture(uScopeTex, tuv + (vec2(x, y) + 0.5 - 0.5 * float(n)) * (pxT / float(n)));
            sum += c;
            top = max(top, c);
        }
    }
    return mix(sum / float(n * n), top, 0.6);
}

float engineTexture(vec4 c) {
    g_direct = vec4(c.rgb, max(c.a, max(c.r, max(c.g, c.b))));
    return luma(c.rgb);
}

// ==== line engines: 4D line targets 93, 94, 95, 96 ====
// Each engine draws its projected figure additively into a square half-float
// target (+y up) normalised so that no rotation can leave it: a figure
// usually fills its inner half. The target's edge lies k x SIZE world units
// out (uv = P.w / (k SIZE) * 0.5 + 0.5, k by how much of the target the
// engine's figure fills) and it turns with ROT; AMP is its
// brightness and bright crossings are eased into white. Where the target is
// minified, four taps across the pixel keep fine lines smooth.
uniform sampler2D uHyperTex;
uniform sampler2D uMaurer4dTex;
uniform sampler2D uHarmo4dTex;
uniform sampler2D uSpiro4dTex;

vec4 lineTargetTaps(sampler2D tex, vec2 tuv, float pxT) {
    vec2 o = vec2(0.25, 0.75) * pxT * 0.5;
    return 0.25 * (texture(tex, tuv + vec2(o.x, o.y)) + texture(tex, tuv + vec2(-o.y, o.x))
                 + texture(tex, tuv - vec2(o.x, o.y)) + texture(tex, tuv + vec2(o.y, -o.x)));
}

float lineTarget4D(in Layer L, in Pat P, vec4 c) {
    vec3 col = 1.0 - exp(-c.rgb * max(L.amp, 0.0) * 4.0);
    float a = clamp(max(c.a, luma(col) * 1.5), 0.0, 1.0);
    g_direct = vec4(col / max(a, 0.05), a);
    g_span = luma(col) * 4.0;
    return a;
}

float engineLines4D(in Layer L, in Pat P) {
    int ty = L.type;
    float fill = ty == LT_LISSAJOUS_4D || ty == LT_HARMONOGRAPH_4D ? 2.5 : 4.5;
    float scale = max(L.size * fill, 0.05);
    vec2 tuv = P.w / scale * 0.5 + 0.5;
    float pxT = P.pxw / scale * 0.5;
    if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) { g_direct = vec4(0.0); return 0.0; }
    vec4 c = vec4(0.0);
    if (ty == LT_LISSAJOUS_4D) c = lineTargetTaps(uHyperTex, tuv, pxT);
    else if (ty == LT_MAURER_ROSE_4D) c = lineTargetTaps(uMaurer4dTex, tuv, pxT);
    else if (ty == LT_HARMONOGRAPH_4D) c = lineTargetTaps(uHarmo4dTex, tuv, pxT);
    else c = lineTargetTaps(uSpiro4dTex, tuv, pxT);
    return lineTarget4D(L, P, c);
}
// ==== end of 4D line targets ====

// ---- 48 static ------------------------------------------------------------------
// One random value per grid cell and frame, from the chosen hash.
float staticHash(int engine, vec3 c) {
    if (engine == 0) return fract(sin(dot(c, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
    if (engine == 2) {
        vec2 q = c.xy + 0.5;
        return fract(clamp(tan(distance(q * 1.61803399, q) * (c.z * 0.1 + 1.37)), -1e4, 1e4) * q.x);
    }
    if (engine == 3) {
        uvec3 v = uvec3(ivec3(c) + ivec3(65536));
        v = v * 1664525u + 1013904223u;
        v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
        v ^= v >> 16u;
        v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
        return float(v.x & 0xFFFFFFu) / 16777215.0;
    }
    vec3 p3 = fract(c * 0.1031);
    p3 += dot(p3, p3.zyx + 31.32);
    return fract((p3.x + p3.y) * p3.z);
}

float staticDraw(int engine, int dist, int samples, float lambda, vec2 cell, float frame) {
    float u = staticHash(engine, vec3(cell, frame));
    if (dist == 1) {          // Gaussian: the mean of several draws, spread by LAMBDA
        float sum = u;
        for (int k = 1; k < OPAQUE(8); ++k) {
            if (k >= samples) break;
            sum += staticHash(engine, vec3(cell + float(k) * 17.13, frame + float(k) * 3.7));
        }
        float m = sum / float(max(samples, 1));
        return clamp(0.5 + (m - 0.5) * sqrt(float(samples)) * (0.6 + 0.2 * lambda), 0.0, 1.0);
    }
    if (dist == 2) {          // exponential: sparse sparks, rarer as LAMBDA grows
        return clamp(-log(max(1.0 - u, 1e-6)) / max(lambda, 0.1) * 0.5, 0.0, 1.0);
    }
    return u;
}

float patStatic(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int engine = clamp(slotI(i, LB_ST_ENGINE), 0, 3);
    int dist = clamp(slotI(i, LB_ST_DIST), 0, 2);
    int grid = clamp(slotI(i, LB_ST_GRID), 0, 3);
    int samples = clamp(slotI(i, LB_ST_GAUSS_SAMPLES), 2, 8);
    float lambda = max(slotF(i, LB_ST_LAMBDA), 0.1);
    vec2 res = max(vec2(slotF(i, LB_ST_GRID_X), slotF(i, LB_ST_GRID_Y)), vec2(0.001));
    float quant = slotF(i, LB_ST_QUANT_STEPS);
    vec2 drift = vec2(slotF(i, LB_ST_ADVECT_X), slotF(i, LB_ST_ADVECT_Y));
    vec2 axis = vec2(slotF(i, LB_ST_STRETCH_X), slotF(i, LB_ST_STRETCH_Y));
    float glitch = max(slotF(i, LB_ST_GLITCH), 0.0);
    float slice = max(slotF(i, LB_ST_GLITCH_SLICE), 0.001);
    float prism = max(slotF(i, LB_ST_PRISM), 0.0);
    float gamma = slotF(i, LB_ST_PAL_GAMMA) > 0.0 ? slotF(i, LB_ST_PAL_GAMMA) : 1.0;
    float frame = floor(t * 30.0);
    // screen pixels, scaled by SIZE (grain), drifting, each axis stretched or locked
    vec2 px = P.uv * uRes / max(1.0, L.size * 2.0);
    px += drift * t;
    axis = mix(vec2(0.0), axis, step(vec2(0.005), abs(axis)));
    px = (px - uRes * 0.5 / max(1.0, L.size * 2.0)) * axis;
    // glitch: bands of SLICE height torn sideways, new tears a few times a second
    if (glitch > 0.0) {
        float band = floor(P.uv.y / (slice * 0.1));
        float tear = staticHash(3, vec3(band, floor(t * 6.0), 7.0));
        px.x += (tear - 0.5) * glitch * 8.0 * step(0.6, tear) + sin(band * 1.7 + t) * glitch * 0.5;
    }
    vec2 cell;
    vec2 uv = P.uv + drift * t / max(uRes, vec2(1.0));
    if (grid == 1) cell = floor(uv * res.x * vec2(uRes.x / max(uRes.y, 1.0), 1.0) * 0.5 + px * 0.0001);
    else if (grid == 2) cell = floor((uv - 0.5) * res * axis);
    else if (grid == 3) {
        vec2 c = abs(uv - 0.5) * res;
        cell = floor(mod(c * c * 0.02, vec2(61.0)) * 4.0);
    }
    else cell = floor(px);
    float v = staticDraw(engine, dist, samples, lambda, cell, frame);
    if (quant > 1.0) {
        float n = floor(quant);
        v = floor(v * n * 0.9999) / max(n - 1.0, 1.0);
    }
    v = pow(clamp(v, 0.0, 1.0), gamma);
    g_span = v * 3.0;
    if (prism > 0.0 && L.pal > 0) {
        // three oscillators: the palette read at offsets that grow with PRISM
        float pr = prism * 0.01;
        float vr = fract(v + pr * (1.0 + v * 3.0));
        float vb = fract(v - pr * (1.0 + (1.0 - v) * 5.0));
        vec3 c = vec3(paletteAt(L.pal, palFold(vr)).r, paletteAt(L.pal, palFold(v)).g, paletteAt(L.pal, palFold(vb)).b);
        g_direct = vec4(c * max(L.amp, 0.0), 1.0);
    }
    return v * max(L.amp, 0.0);
}

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    if (ty == LT_OSCILLOSCOPE) {
        // The engine draws the trace into a square target around the view
        // centre: scope unit s lands at 0.5 + (s - centre) * 0.45 / b, with b
        // the view radius held to 1. The view shows r / 7 scope units either
        // side of its centre (r the view radius of slot 204), so the -1..1
        // trace fills most of the height at the neutral view and zooms with
        // the view; the layer's rotation turns it.
        float r = slotF(L.idx, LB_CURVE_VIEW_RADIUS);
        float b = r < 0.001 ? 1.0 : min(r, 1.0);
        float k = max(r, 0.001) / 7.0 / max(uSpan, 1e-30) * 0.45 / b; // world -> target uv
        vec2 tuv = 0.5 + rot2(-L.rot) * P.q * k;
        if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) { g_direct = vec4(0.0); return 0.0; }
        return engineTexture(scopeTaps(tuv, P.pxw * k));
    }
    if (ty >= LT_LISSAJOUS_4D && ty <= LT_SPIROLATTICE_4D) return engineLines4D(L, P);
    if (ty == LT_STATIC) return patStatic(L, P);
#ifdef HAS_EXTENDED_3D
    if (ty == LT_3D_SOLID || ty == LT_3D_RING_2 || ty == LT_3D_RING) return pat3D(L, P);
#endif
    // anything else routed here: a Lissajous figure turning slowly
    vec2 q = P.w / max(L.size * 2.0, 0.2);
    float best = 1e9;
    vec2 prev = vec2(sin(t * 0.3), 0.0) * 0.9;
    for (int j = 1; j < OPAQUE(150); ++j) {
        float a = float(j) / 149.0 * TAU;
        vec2 pt = vec2(sin(3.0 * a + t * 0.3), sin(4.0 * a)) * 0.9;
        best = min(best, sdSegment(q, prev, pt));
        prev = pt;
    }
    g_span = length(q) * 3.0;
    return exp(-best / (0.015 + P.pxw * 2.0));
}
