// KESTA pattern family: Sierpinski d ("sier4").
// 97 "sierpinski" with the remaining shapes (sierpShape 9 and up): a Koch
// snowflake, its edges folded outward generation by generation, pulsing.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(int(slotF(i, 317) > 0.0 ? slotF(i, 317) : 5.0), 1, 8);
    vec2 q = rot2(slotF(i, 316) + t * 0.03) * P.w / max(L.size * 3.0, 0.1);
    // six-fold symmetry, then the Koch fold on one edge
    float a = atan(q.y, q.x), seg = TAU / 6.0;
    a = abs(mod(a, seg) - seg * 0.5);
    q = length(q) * vec2(cos(a), sin(a));
    q.x -= 0.8;
    float s = 1.0;
    vec2 n = vec2(cos(PI / 3.0), sin(PI / 3.0));
    for (int k = 0; k < depth; ++k) {
        q *= 3.0; s *= 3.0;
        q.x -= 1.5;
        q.x = abs(q.x) - 0.5;
        q -= n * min(0.0, dot(q, n)) * 2.0;
    }
    float d = (q.y - 0.0) / s;
    float aa = P.pxw / max(L.size * 3.0, 0.1) * 1.5;
    g_span = q.x * 0.1 + slotF(i, 315) * 5.0;
    return (1.0 - smoothstep(-aa, aa, d)) * (0.7 + 0.3 * sin(t * 1.2 + length(P.w)));
}
