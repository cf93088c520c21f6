// KESTA pattern family: algebraic forms ("alg").
// 60 "implicit": level sets of classic algebraic curves (folium, lemniscate,
//    cassini ovals, heart, ...), drawn as glowing bands that breathe;
// 61 "optics": interference fringes of a wavefront with defocus, astigmatism,
//    coma, trefoil and spherical aberration;
// 62 "tonal topography": a drifting landscape drawn as contour bands;
// 63 "de bruijn": the multigrid bake when its engine produced one, otherwise a
//    five-fold pentagrid drawn here.
// Compact renditions; the pattern library completes each card.

uniform sampler2D uDB63Tex;

float implicitField(int eq, vec2 p, float a, float b, float t) {
    float x = p.x, y = p.y;
    if (eq == 1) return (x * x + y * y) * (x * x + y * y) - 2.0 * a * a * (x * x - y * y);     // lemniscate
    if (eq == 2) return (x * x + y * y) * (x * x + y * y) - 2.0 * a * a * (x * x - y * y) - (pow(b, 4.0) - pow(a, 4.0)); // cassini
    if (eq == 3) { float q = x * x + y * y - 1.0; return q * q * q - x * x * y * y * y * b; } // heart
    if (eq == 4) return sin(x * a * 3.0) * cos(y * b * 3.0) + 0.3 * sin(t * 0.5);            // egg crate
    return x * x * x + y * y * y - 3.0 * a * x * y;                                           // folium
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    int ty = L.type;
    float t = P.t;
    if (ty == 63) {
        vec4 c = texture(uDB63Tex, P.uv);
        if (max(c.r, max(c.g, c.b)) > 0.0) { g_direct = vec4(c.rgb, 1.0); return luma(c.rgb); }
        // pentagrid: five families of parallel lines
        float s = 0.0;
        for (int k = 0; k < OPAQUE(5); ++k) {
            float a = float(k) * TAU / 5.0 + t * 0.01;
            float d = dot(P.p * 0.4, vec2(cos(a), sin(a))) + 0.2 * float(k);
            s += 1.0 - smoothstep(0.0, 0.06 + fwidth(d), abs(fract(d) - 0.5));
        }
        g_span = s;
        return clamp(s * 0.5, 0.0, 1.0);
    }
    if (ty == 61) {
        vec2 p = P.w / max(L.size * 3.0, 0.1);
        float r2 = dot(p, p), th = atan(p.y, p.x);
        float wfe = slotF(i, 134) * r2 + slotF(i, 135) * r2 * cos(2.0 * th) + slotF(i, 136) * pow(r2, 1.5) * cos(th)
                  + slotF(i, 137) * pow(r2, 1.5) * cos(3.0 * th) + slotF(i, 138) * r2 * r2
                  + slotF(i, 139) * r2 * cos(max(float(slotFI(i, 142)), 1.0) * th);
        float fr = max(slotF(i, 133), 1.0);
        float v = 0.5 + 0.5 * cos(TAU * fr * wfe + t * 0.8);
        v *= smoothstep(1.05, 0.95, sqrt(r2));
        g_span = wfe * fr;
        return ampShape(v * 2.0 - 1.0, L.amp);
    }
    if (ty == 62) {
        vec2 p = P.p * 0.1;
        float h = fbm(p + vec2(t * 0.03, -t * 0.02), 4) * 1.6;
        float bands = max(slotF(i, 129), 1.0);
        float lv = h * bands;
        float dl = abs(fract(lv + 0.5) - 0.5);
        float wl = fwidth(lv) * 1.2 + 0.01;
        float line = 1.0 - smoothstep(wl * 0.5, wl, dl);
        g_span = lv;
        return clamp(0.35 * (0.5 + 0.5 * h) + line, 0.0, 1.0);
    }
    // 60 implicit curves
    vec2 p = P.w / max(L.size * 2.0, 0.1);
    float a = slotF(i, 130), b = slotF(i, 131);
    float f = implicitField(slotI(i, 176), p, a == 0.0 ? 1.0 : a, b == 0.0 ? 1.0 : b, t);
    float g = max(fwidth(f), 1e-5);
    float w = max(slotF(i, 128), 0.002) * 40.0;
    float line = exp(-abs(f) / (g * w * (1.0 + 0.2 * sin(t * 1.5))));
    float bands = max(slotF(i, 129), 1.0);
    float fillv = slotI(i, 177) == 1 ? 0.0 : 0.25 * (0.5 + 0.5 * cos(f * bands - t));
    g_span = f * 0.5;
    return clamp(line + (L.fill != 0 ? fillv : 0.0), 0.0, 1.0);
}
