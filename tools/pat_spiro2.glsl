// KESTA pattern family: line engines b ("spiro2").
// 98 "guilloche 4d" and 99 "attractor 4d" show their engines' targets. Any
// other type routed here gets a guilloche rosette engraved in the shader: a
// band of wave-modulated circles, as on banknotes, slowly turning.

// ==== line engines: guilloche 4D target (98) and attractor target (99) ====
// The guilloche engine draws its projected figure additively into a square
// half-float target (+y up), normalised so that no rotation can leave it (the
// rosette fills about a third of it). The target's edge lies 8 x SIZE world
// units out (uv = P.w / (8 SIZE) * 0.5 + 0.5). AMP is its brightness; bright
// crossings ease into white; four taps across a minified pixel keep the fine
// engraving smooth.
uniform sampler2D uGuillo4dTex;
uniform sampler2D uAttr4dTex;

vec4 lineTargetTaps(sampler2D tex, vec2 tuv, float pxT) {
    vec2 o = vec2(0.25, 0.75) * pxT * 0.5;
    return 0.25 * (texture(tex, tuv + vec2(o.x, o.y)) + texture(tex, tuv + vec2(-o.y, o.x))
                 + texture(tex, tuv - vec2(o.x, o.y)) + texture(tex, tuv + vec2(o.y, -o.x)));
}

float guillocheTarget(in Layer L, in Pat P) {
    float scale = max(L.size * 8.0, 0.05);
    vec2 tuv = P.w / scale * 0.5 + 0.5;
    if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) return 0.0;
    vec4 c = lineTargetTaps(uGuillo4dTex, tuv, P.pxw / scale * 0.5);
    vec3 col = 1.0 - exp(-c.rgb * max(L.amp, 0.0) * 0.7);
    float a = clamp(max(c.a, luma(col) * 1.5), 0.0, 1.0);
    g_direct = vec4(col / max(a, 0.05), a);
    g_span = luma(col) * 4.0;
    return a;
}
// The attractor engine draws its strands the same way (they fill about the
// inner third of the target); its edge lies 5 x SIZE world units out. THRESH
// and SOFT (slots 337, 338) sharpen the strands: with a threshold above 0,
// strand strength fades in between THRESH - SOFT and THRESH + SOFT.
float attractorTarget(in Layer L, in Pat P) {
    float scale = max(L.size * 5.0, 0.05);
    vec2 tuv = P.w / scale * 0.5 + 0.5;
    if (any(lessThan(tuv, vec2(0.0))) || any(greaterThan(tuv, vec2(1.0)))) return 0.0;
    vec4 c = lineTargetTaps(uAttr4dTex, tuv, P.pxw / scale * 0.5);
    vec3 col = 1.0 - exp(-c.rgb * max(L.amp, 0.0) * 3.0);
    float s = clamp(luma(col) * 1.5, 0.0, 1.0);
    float thr = slotF(L.idx, LB_ATTR4D_THRESHOLD), soft = max(slotF(L.idx, LB_ATTR4D_LINE_SOFT), 0.001);
    float a = thr > 0.0 ? smoothstep(max(thr - soft, 0.0), thr + soft, s) : s;
    g_direct = vec4(col / max(luma(col), 0.05) * 0.8, a);
    g_span = s * 4.0;
    return a;
}
// ==== end of engine targets ====

float familyValue(in Layer L, in Pat P) {
    float t = P.t;
    if (L.type == LT_GUILLOCHE_4D) return guillocheTarget(L, P);
    if (L.type == LT_ATTRACTOR_4D) return attractorTarget(L, P);
    vec2 q = P.w / max(L.size * 2.0, 0.1);
    float r = length(q), a = atan(q.y, q.x);
    float lines = 0.0;
    for (int k = 0; k < OPAQUE(12); ++k) {
        float fk = float(k);
        float rr = 0.55 + fk * 0.03 + 0.08 * sin(7.0 * a + fk * 0.5 + t * 0.2) * sin(3.0 * a - t * 0.1);
        lines += exp(-abs(r - rr) / (0.004 + P.pxw));
    }
    g_span = a / TAU * 7.0;
    return clamp(lines, 0.0, 1.0);
}
