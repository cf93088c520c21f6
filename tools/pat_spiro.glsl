// KESTA pattern family: line engines ("spiro").
// Layers whose picture comes from an engine drawn off-screen earlier in the
// frame: 49 oscilloscope (shown as it is), 93 Lissajous 4D, 94 Maurer rose
// 4D, 95 harmonograph 4D, 96 spirolattice 4D. Drawn here directly: 48 "static"
// (flickering TV snow), 80 "3d solid" (a lit, textured sphere) and 82 "3d ring"
// (a lit torus seen at a slant).

uniform sampler2D uScopeTex;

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

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    if (ty == 49) return engineTexture(texture(uScopeTex, P.uv));
    if (ty >= 93 && ty <= 96) return engineLines4D(L, P);
    if (ty == 48) {
        vec2 cell = floor(P.uv * uRes / max(1.0, 1.0 + L.size * 2.0));
        float n = hash12(cell + floor(t * 30.0) * 17.0);
        float roll = 0.8 + 0.2 * sin(P.uv.y * 6.0 - t * 4.0);
        g_span = n * 3.0;
        return n * roll * max(L.amp, 0.0);
    }
#ifdef HAS_EXTENDED_3D
    if (ty == 80 || ty == 81 || ty == 82) {
        vec2 q = P.w / max(L.size * 1.5, 0.1);
        vec3 ro = vec3(0.0, 0.0, 3.0), rd = normalize(vec3(q * 0.5, -1.5));
        float spin = t * 0.4;
        vec3 n;
        float hit = -1.0;
        if (ty == 80) {
            float bq = dot(ro, rd), cq = dot(ro, ro) - 1.0, h = bq * bq - cq;
            if (h > 0.0) { hit = -bq - sqrt(h); n = normalize(ro + rd * hit); }
        } else {
            // torus by sphere tracing, tilted toward the viewer
            float dist = 0.0;
            mat2 tilt = rot2(0.9);
            for (int k = 0; k < OPAQUE(48); ++k) {
                vec3 pp = ro + rd * dist;
                pp.yz = tilt * pp.yz;
                pp.xy = rot2(spin) * pp.xy;
                float dd = length(vec2(length(pp.xy) - 0.9, pp.z)) - 0.32;
                if (dd < 0.002) { hit = dist; break; }
                dist += dd;
                if (dist > 8.0) break;
            }
            if (hit > 0.0) {
                vec3 pp = ro + rd * hit;
                vec2 e = vec2(0.002, 0.0);
                pp.yz = tilt * pp.yz; pp.xy = rot2(spin) * pp.xy;
                vec2 a = vec2(length(pp.xy) - 0.9, pp.z);
                n = normalize(vec3(normalize(pp.xy) * a.x, a.y));
            }
        }
        if (hit < 0.0) return 0.0;
        vec3 ld = normalize(vec3(0.5, 0.7, 0.8));
        float dif = max(dot(n, ld), 0.0), spec = pow(max(dot(reflect(-ld, n), -rd), 0.0), 24.0);
        float u = atan(n.y, n.x) / TAU + spin * 0.1, v = acos(clamp(n.z, -1.0, 1.0)) / PI;
        float tex = 0.5 + 0.5 * cos(TAU * (u * 8.0 + v * 4.0));
        g_span = u * 4.0 + v;
        return clamp((0.25 + 0.75 * dif) * (0.6 + 0.4 * tex) + spec * 0.5, 0.0, 1.0);
    }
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
