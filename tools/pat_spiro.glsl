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
    float fill = ty == 93 || ty == 95 ? 2.5 : 4.5;
    float scale = max(L.size * fill, 0.05);
    vec2 tuv = P.w / scale * 0.5 + 0.5;
    float pxT = P.pxw / scale * 0.5;
    if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) { g_direct = vec4(0.0); return 0.0; }
    vec4 c = vec4(0.0);
    if (ty == 93) c = lineTargetTaps(uHyperTex, tuv, pxT);
    else if (ty == 94) c = lineTargetTaps(uMaurer4dTex, tuv, pxT);
    else if (ty == 95) c = lineTargetTaps(uHarmo4dTex, tuv, pxT);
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
    int engine = clamp(slotI(i, 180), 0, 3);
    int dist = clamp(slotI(i, 181), 0, 2);
    int grid = clamp(slotI(i, 182), 0, 3);
    int samples = clamp(slotI(i, 183), 2, 8);
    float lambda = max(slotF(i, 272), 0.1);
    vec2 res = max(vec2(slotF(i, 273), slotF(i, 274)), vec2(0.001));
    float quant = slotF(i, 275);
    vec2 drift = vec2(slotF(i, 276), slotF(i, 277));
    vec2 axis = vec2(slotF(i, 278), slotF(i, 279));
    float glitch = max(slotF(i, 280), 0.0);
    float slice = max(slotF(i, 281), 0.001);
    float prism = max(slotF(i, 282), 0.0);
    float gamma = slotF(i, 283) > 0.0 ? slotF(i, 283) : 1.0;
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

#ifdef HAS_EXTENDED_3D
// ---- 80 "3d solid", 82 "3d ring" ------------------------------------------------------
// Object space: the solid fits the unit ball. Distances of the eleven solids.
float sdSolid(int shape, vec3 p, float expo, float squash) {
    p.y /= max(squash, 0.05);
    float k = min(1.0, max(squash, 0.05));
    if (shape == 0) return (length(p) - 0.9) * k;
    if (shape == 1) { vec3 q = abs(p) - 0.62; return (length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - 0.06) * k; }
    if (shape == 2) return (max(max(-p.x - p.y - p.z, p.x + p.y - p.z), max(-p.x + p.y + p.z, p.x - p.y + p.z)) / 1.732 - 0.36) * k;
    if (shape == 3) return ((abs(p.x) + abs(p.y) + abs(p.z) - 1.0) * 0.577) * k;
    if (shape == 4 || shape == 5) {
        // dodecahedron / icosahedron as the intersection of face planes
        float g = 1.618034;
        vec3 n1 = normalize(vec3(g, 1.0, 0.0)), n2 = normalize(vec3(0.0, g, 1.0)), n3 = normalize(vec3(1.0, 0.0, g));
        vec3 a = abs(p);
        float d = max(max(dot(a, n1), dot(a, n2)), dot(a, n3));
        if (shape == 5) d = max(d, dot(a, normalize(vec3(1.0))));
        return (d - 0.72) * k;
    }
    if (shape == 6) {
        float e = clamp(expo, 0.3, 8.0);
        vec3 a = abs(p) / 0.85;
        float n = pow(pow(a.x, e) + pow(a.y, e) + pow(a.z, e), 1.0 / e);
        return (n - 1.0) * 0.85 * min(1.0, 0.6 + 0.2 / e) * k;
    }
    if (shape == 7) { // square pyramid
        vec3 q = p + vec3(0.0, 0.55, 0.0);
        float side = max(abs(q.x), abs(q.z)) * 0.894 + q.y * 0.447 - 0.6;
        return max(side, -q.y) * k;
    }
    if (shape == 8) { // cone
        vec3 q = p + vec3(0.0, 0.6, 0.0);
        float side = length(q.xz) * 0.857 + q.y * 0.514 - 0.6;
        return max(side, max(-q.y, q.y - 1.3)) * k;
    }
    if (shape == 9) { vec3 q = p; q.y -= clamp(q.y, -0.45, 0.45); return (length(q) - 0.42) * k; }
    vec2 dc = abs(vec2(length(p.xz), p.y)) - vec2(0.6, 0.7); // cylinder
    return (min(max(dc.x, dc.y), 0.0) + length(max(dc, 0.0))) * k;
}

// The ring: a torus whose tube section runs from round to polygonal (SIDES).
float sdRing(vec3 p, float thick, float sides) {
    float R = 0.72;
    vec2 q = vec2(length(p.xz) - R, p.y);
    float r = clamp(thick, 0.05, 0.95) * 0.5;
    float n = max(sides, 0.5);
    float round = length(q) - r;
    float a = atan(q.y, q.x);
    float seg = TAU / max(n, 2.0);
    float poly = length(q) * cos(mod(a + seg * 0.5, seg) - seg * 0.5) - r * cos(seg * 0.5);
    return mix(round, poly * 0.9, clamp(n - 2.0, 0.0, 1.0));
}

float sdShape3(bool ring, int shape, vec3 p, float p1, float p2) {
    return ring ? sdRing(p, p1, p2) : sdSolid(shape, p, p1, p2);
}

// Graft remap drawn by the layer itself: rgb = the colour, a = cover (-1 none)
float pat3D(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    bool ring = L.type == 82 || L.type == 81;
    float p1 = slotF(i, 226), p2 = slotF(i, 227);
    int shape = clamp(ksSolidShape(i), 0, 10);
    float tilt = slotF(i, 229) + slotF(i, 238) * t;
    float spin = slotF(i, 230) + slotF(i, 239) * t;
    float light = clamp(slotF(i, 231), 0.0, 1.0);
    float fres = max(slotF(i, 232), 0.0);
    float depthTint = max(slotF(i, 233), 0.0);
    float laz = slotF(i, 234), lel = slotF(i, 235);
    vec2 scroll = vec2(slotF(i, 236), slotF(i, 237));
    int oob = slotFI(i, 225);

    vec2 s = P.w / max(L.size * 0.75, 0.05);
    vec3 ro = vec3(0.0, 0.0, 3.5);
    vec3 rd = normalize(vec3(s * 0.42, -1.0));
    // object rotation: tilt about x, then spin about the object's own axis
    mat2 rt = rot2(tilt), rs = rot2(spin);
    vec3 o = ro, dir = rd;
    o.yz = rt * o.yz; dir.yz = rt * dir.yz;
    o.xz = rs * o.xz; dir.xz = rs * dir.xz;
    float dist = 0.0, hit = -1.0;
    // the pixel's footprint per unit of ray length, for the silhouette's edge
    float pxRay = P.pxw / max(L.size * 0.75, 0.05) * 0.42;
    float minD = 1e9, minT = 0.0;
    // start at the bounding sphere
    float bq = dot(o, dir), cq = dot(o, o) - 1.8 * 1.8, hb = bq * bq - cq;
    if (hb > 0.0) {
        dist = max(-bq - sqrt(hb), 0.0);
        float far = -bq + sqrt(hb);
        for (int k = 0; k < OPAQUE(72); ++k) {
            float d = sdShape3(ring, shape, o + dir * dist, p1, p2);
            if (d < 0.0015 * dist) { hit = dist; break; }
            if (d / dist < minD) { minD = d / dist; minT = dist; }
            dist += d * 0.9;
            if (dist > far) break;
        }
    }
    // anti-aliased silhouette: a ray that passed within a pixel of the surface
    // is shaded there and covers part of the pixel
    float edge = 1.0;
    if (hit < 0.0 && minD < pxRay * 1.5) { edge = 1.0 - smoothstep(0.0, pxRay * 1.5, minD); hit = minT; }
    if (hit < 0.0) {
        if (L.blend == 14) {
            vec3 below = vec3(0.0);
            float cover = 1.0;
            if (oob == 1) cover = 0.0;
            else if (oob >= 2 && ksBelow()) {
                vec2 u = P.uv;
                if (oob == 3) u = fract(s * 0.25 + 0.5);
                else if (oob == 4) u = 1.0 - abs(1.0 - mod(s * 0.25 + 0.5, 2.0));
                below = texture(uPrevAcc, u).rgb;
            }
            g_graft = vec4(below, cover);
        }
        return 0.0;
    }
    vec3 p = o + dir * hit;
    // the normal from four taps in a loop (one copy of the shapes in the program)
    vec3 n = vec3(0.0);
    for (int j = 0; j < OPAQUE(4); ++j) {
        vec3 e = vec3((j == 0 || j == 3) ? 1.0 : -1.0, (j == 0 || j == 2) ? -1.0 : 1.0, (j == 0 || j == 1) ? -1.0 : 1.0);
        n += e * sdShape3(ring, shape, p + e * 0.0015, p1, p2);
    }
    n = normalize(n + 1e-7);
    // surface coordinates: around the axis, and over the body (or around the tube)
    vec2 st;
    if (ring) {
        float R = 0.72;
        vec2 q = vec2(length(p.xz) - R, p.y);
        st = vec2(atan(p.z, p.x) / TAU, atan(q.y, q.x) / TAU);
    } else if (shape == 0 || shape == 6 || shape >= 8) {
        st = vec2(atan(p.z, p.x) / TAU, acos(clamp(p.y / max(length(p), 1e-4), -1.0, 1.0)) / PI);
    } else {
        // faceted solids: each face takes the picture flat, from its main axis
        vec3 an = abs(n);
        st = an.x > an.y && an.x > an.z ? p.zy : (an.y > an.z ? p.xz : p.xy);
        st = st * 0.6 + 0.5;
    }
    st += scroll * t * 0.1 + scroll * 0.25;
    // light from azimuth L.AZ and elevation L.EL (in view space)
    vec3 ld = normalize(vec3(cos(lel) * sin(laz + 0.6), sin(lel) + 0.45, cos(lel) * cos(laz + 0.6)));
    vec3 nv = n;
    nv.xz = transpose(rs) * nv.xz; nv.yz = transpose(rt) * nv.yz;
    vec3 vv = -rd;
    float dif = max(dot(nv, ld), 0.0);
    float spec = pow(max(dot(reflect(-ld, nv), vv), 0.0), 32.0);
    float shade = mix(1.0, 0.25 + 0.85 * dif, light) + spec * light * 0.6;
    float rim = pow(1.0 - max(dot(nv, vv), 0.0), 3.0) * fres;
    float depth = clamp((hit - 2.4) / 2.0, 0.0, 1.0);
    shade *= 1.0 - depthTint * 0.4 * depth;
    g_span = st.x * 4.0 + st.y * 2.0;
    if (L.blend == 14) {
        vec3 tex;
        if (ksBelow()) tex = texture(uPrevAcc, fract(st * vec2(2.0, 1.0))).rgb;
        else tex = mix(L.c1, L.c2, 0.5 + 0.5 * cos(TAU * (st.x * 4.0 + st.y * 2.0)));
        vec3 c = tex * shade + rim * mix(vec3(1.0), L.c2, 0.3);
        c = mix(c, c * vec3(0.6, 0.75, 1.1), depthTint * 0.3 * depth);
        if (edge < 1.0 && oob != 0) {
            // the rim blends into what a miss shows there
            vec3 miss = oob >= 2 && ksBelow() ? texture(uPrevAcc, P.uv).rgb : vec3(0.0);
            if (oob == 1) { g_graft = vec4(c, edge); return edge; }
            c = mix(miss, c, edge);
        } else c *= edge;
        g_graft = vec4(c, 1.0);
        return edge;
    }
    float pattern = 0.62 + 0.38 * cos(TAU * st.x * 8.0) * cos(TAU * st.y * 4.0);
    return clamp(shade * pattern + rim, 0.0, 1.0) * edge;
}
#endif

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    if (ty == 49) {
        // The engine draws the trace into a square target around the view
        // centre: scope unit s lands at 0.5 + (s - centre) * 0.45 / b, with b
        // the view radius held to 1. The view shows r / 7 scope units either
        // side of its centre (r the view radius of slot 204), so the -1..1
        // trace fills most of the height at the neutral view and zooms with
        // the view; the layer's rotation turns it.
        float r = slotF(L.idx, 204);
        float b = r < 0.001 ? 1.0 : min(r, 1.0);
        float k = max(r, 0.001) / 7.0 / max(uSpan, 1e-30) * 0.45 / b; // world -> target uv
        vec2 tuv = 0.5 + rot2(-L.rot) * P.q * k;
        if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) { g_direct = vec4(0.0); return 0.0; }
        return engineTexture(scopeTaps(tuv, P.pxw * k));
    }
    if (ty >= 93 && ty <= 96) return engineLines4D(L, P);
    if (ty == 48) return patStatic(L, P);
#ifdef HAS_EXTENDED_3D
    if (ty == 80 || ty == 81 || ty == 82) return pat3D(L, P);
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
