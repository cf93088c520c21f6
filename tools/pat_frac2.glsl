// KESTA pattern family: fractals b ("frac2").
// 27 "ifs": an iterated function system of up to three affine maps (rotation,
// scale, shift from the card), drawn by folding each point back through the
// map that contracts it best; with the flame engine on, the flame's display
// texture is shown instead.

// ==== line engines: fractal flame display (27 with flame on) ====
// The flame engine leaves its tone-mapped density image at the render size
// in uFlameTexture: (colour x density, density) with the density 0..1. It is
// drawn in screen space with the flame's own camera (uFlameScale,
// uFlameOffset, uFlameAspect), so it is read at the fragment's screen
// position (the folded IFS below is drawn only with the flame off).
uniform sampler2D uFlameTexture;
uniform float uFlameScale;
uniform vec2  uFlameOffset;
uniform float uFlameAspect;

bool flameDisplay(in Layer L, in Pat P, out float v) {
    v = 0.0;
    if ((slotI(L.idx, 175) & 256) == 0) return false;
    vec4 c = texture(uFlameTexture, P.uv);
    float a = clamp(c.a, 0.0, 1.0);
    g_direct = vec4(c.rgb / max(a, 1e-3), a);
    g_span = a * 4.0;
    v = a;
    return true;
}
// ==== end of fractal flame display ====

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float flame;
    if (flameDisplay(L, P, flame)) return flame;
    int nt = clamp(slotI(i, 172), 2, 3);
    vec2 q = P.w / max(L.size * 3.0, 0.1);
    float scaleAcc = 1.0, trap = 1e9, orbit = 0.0;
    int depth = clamp(L.iter / 8, 6, 24);
    for (int k = 0; k < depth; ++k) {
        float best = 1e9;
        vec2 bq = q;
        float bs = 1.0;
        for (int m = 0; m < nt; ++m) {
            float rot = slotF(i, 76 + m * 4), scl = slotF(i, 77 + m * 4);
            vec2 tr = vec2(slotF(i, 78 + m * 4), slotF(i, 79 + m * 4));
            if (scl == 0.0) { scl = 0.5; rot = 0.0; tr = 0.5 * vec2(cos(TAU * float(m) / 3.0 + 1.57), sin(TAU * float(m) / 3.0 + 1.57)); }
            rot += 0.05 * sin(t * 0.3 + float(m));
            vec2 inv = rot2(-rot) * (q - tr) / scl;
            float d = dot(inv, inv);
            if (d < best) { best = d; bq = inv; bs = abs(scl); }
        }
        q = bq;
        scaleAcc *= bs;
        trap = min(trap, length(q));
        orbit += 1.0;
    }
    float d = (length(q) - 1.0) * scaleAcc;
    float v = exp(-max(d, 0.0) / (P.pxw / max(L.size * 3.0, 0.1) * 2.0 + 0.002));
    g_span = trap * 3.0;
    return clamp(v * (0.6 + 0.4 * cos(trap * 8.0 - t)), 0.0, 1.0);
}
