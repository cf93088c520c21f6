// KESTA pattern family: branching ("branch").
// 100 "monkey tree": a self-similar branching tree, grown by folding space
// about each fork; the branches sway in a slow wind.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(L.iter > 0 ? min(L.iter, 10) : 8, 3, 10);
    float spread = slotF(i, 307); spread = spread == 0.0 ? 0.55 : spread;
    float shrink = slotF(i, 310); shrink = shrink <= 0.0 ? 0.72 : shrink;
    vec2 q = P.w / max(L.size * 2.0, 0.1) + vec2(0.0, 1.0);
    float s = 1.0;
    float d = sdSegment(q, vec2(0.0, 0.0), vec2(0.0, 0.6)) - 0.04;
    for (int k = 0; k < depth; ++k) {
        q.y -= 0.6;
        q.x = abs(q.x);
        float sway = 0.08 * sin(t * 0.7 + float(k) * 0.9);
        q = rot2(spread + sway) * q;
        q /= shrink;
        s *= shrink;
        d = min(d, (sdSegment(q, vec2(0.0, 0.0), vec2(0.0, 0.6)) - 0.04) * s);
    }
    float aa = P.pxw / max(L.size * 2.0, 0.1) * 1.5;
    g_span = s * 10.0;
    return 1.0 - smoothstep(-aa, aa, d);
}
