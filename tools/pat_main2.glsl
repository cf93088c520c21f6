// KESTA pattern family: pattern extension b ("pat-bext2").
// Draws the geometric types 10..19 (sine, radial, noise, cellular, binary and
// the spiral/truchet/gyroid/checker/energy group) when their blend mode is one
// of 10..16: Smoke, Glass, Diffract, Subtract, Graft, LED, ASCII. The base
// types share their code with the main program; types 15..19 are drawn with
// the compact renditions below.

float patGeoB(in Layer L, in Pat P) {
    int ty = L.type;
    vec2 p = P.p;
    float t = P.t;
    if (ty == 15) { // spiral arms
        float a = atan(p.y, p.x) / TAU, r = length(p);
        float arms = max(floor(L.mirrors + 0.5), 1.0);
        float s = fract(a * arms + r - t * 0.2);
        g_span = r;
        return ampShape(cos(s * TAU), L.amp);
    }
    if (ty == 16) { // truchet quarter arcs
        vec2 c = floor(p), f = fract(p) - 0.5;
        if (hash12(c + floor(t * 0.2)) > 0.5) f.x = -f.x;
        float d = min(abs(length(f - 0.5) - 0.5), abs(length(f + 0.5) - 0.5));
        g_span = hash12(c) * 4.0;
        return 1.0 - smoothstep(0.08, 0.12 + P.px, d);
    }
    if (ty == 17) { // gyroid slice moving through depth
        vec3 q = vec3(p * 1.2, t * 0.2);
        float g = dot(sin(q * TAU), cos(q.yzx * TAU));
        g_span = g;
        return 1.0 - smoothstep(0.0, 0.35 + P.px, abs(g));
    }
    if (ty == 18) { // checkerboard, gently warped
        vec2 q = p + 0.05 * sin(t * 0.5 + p.yx * 1.3);
        vec2 c = floor(q);
        g_span = c.x + c.y;
        vec2 f = abs(fract(q) - 0.5);
        float edge = smoothstep(0.5 - P.px, 0.5, max(f.x, f.y));
        return mix(mod(c.x + c.y, 2.0), 0.5, edge);
    }
    // 19: energy -- interfering radial pulses
    float e = 0.0;
    for (int k = 0; k < 3; ++k) {
        vec2 c = 1.5 * vec2(cos(t * 0.3 + float(k) * 2.1), sin(t * 0.4 + float(k) * 2.1));
        e += cos(TAU * length(p - c * P.df) - t * 2.0);
    }
    g_span = e;
    return ampShape(e / 3.0, L.amp);
}

float familyValue(in Layer L, in Pat P) {
    if (L.type >= 15 && L.type <= 19) return patGeoB(L, P);
    return basePatternValue(L, P);
}
