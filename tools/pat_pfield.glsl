// KESTA pattern family: parametric field ("pfield").
// 65 "param field" (families 0..2): level lines of the superellipse field
// |x|^L + |y|^R with a cross term, folded outward and warped, breathing.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float pl = slotF(i, 378), pr = slotF(i, 379);
    pl = pl <= 0.0 ? 2.0 : pl; pr = pr <= 0.0 ? 2.0 : pr;
    float cross = slotF(i, 380), warp = slotF(i, 377);
    float sc = slotF(i, 382); sc = sc <= 0.0 ? 1.0 : sc;
    vec2 q = P.w / max(L.size * 2.0, 0.1) * sc;
    q += warp * 0.2 * vec2(sin(q.y * 3.0 + t * 0.4), sin(q.x * 3.0 - t * 0.3));
    float f = pow(abs(q.x), pl) + pow(abs(q.y), pr) + cross * q.x * q.y;
    f = log(1.0 + f) * 3.0 + slotF(i, 372) - t * 0.2;
    float width = slotF(i, 374); width = width <= 0.0 ? 0.08 : width;
    float line = 1.0 - smoothstep(width, width + fwidth(f) * 1.5, abs(fract(f) - 0.5));
    g_span = f;
    return line;
}
