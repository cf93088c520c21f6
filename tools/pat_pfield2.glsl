// KESTA pattern family: parametric field 2 ("pfield2").
// 65/66 "param field" (families 3 and up): interference of two superellipse
// fields turning against each other, shown as moire level bands.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float pl = slotF(i, 378), pr = slotF(i, 379);
    pl = pl <= 0.0 ? 2.0 : pl; pr = pr <= 0.0 ? 2.0 : pr;
    float sc = slotF(i, 382); sc = sc <= 0.0 ? 1.0 : sc;
    vec2 q = P.w / max(L.size * 2.0, 0.1) * sc;
    vec2 a = rot2(t * 0.05) * q, b = rot2(-t * 0.07) * q * 1.1;
    float f1 = pow(abs(a.x), pl) + pow(abs(a.y), pr);
    float f2 = pow(abs(b.x), pr) + pow(abs(b.y), pl);
    float m = cos(TAU * f1 * 3.0) * cos(TAU * f2 * 3.0);
    g_span = f1 + f2;
    return 0.5 + 0.5 * m;
}
