// KESTA pattern family: Sierpinski gasket ("sier").
// 97 "sierpinski" with the triangle shapes (sierpShape 0..2): the gasket by
// repeated folding about the triangle's edges, a slow drift of its corners,
// and each generation a step further along the palette.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(int(slotF(i, 317) > 0.0 ? slotF(i, 317) : 7.0), 1, 12);
    vec2 q = rot2(slotF(i, 316) + t * 0.03) * P.w / max(L.size * 3.0, 0.1);
    q.y += 0.3;
    float s = 1.0, gen = 0.0;
    vec2 c1 = vec2(0.0, 1.0), c2 = vec2(-0.866, -0.5), c3 = vec2(0.866, -0.5);
    float drift = slotF(i, 312);
    for (int k = 0; k < depth; ++k) {
        float wob = 0.03 * drift * sin(t + float(k));
        vec2 a = c1, d = q - c1;
        if (dot(q - c2, q - c2) < dot(d, d)) { a = c2; d = q - c2; }
        if (dot(q - c3, q - c3) < dot(d, d)) { a = c3; d = q - c3; }
        q = a + (q - a) * (2.0 + wob);
        s *= 2.0 + wob;
        gen += 1.0;
    }
    // inside the base triangle after folding?
    float tri = max(max(dot(q, vec2(0.0, -1.0)) - 0.5, dot(q, vec2(0.866, 0.5)) - 0.5), dot(q, vec2(-0.866, 0.5)) - 0.5);
    float d = tri / s;
    float aa = P.pxw / max(L.size * 3.0, 0.1) * 1.5;
    float v = 1.0 - smoothstep(-aa, aa, d);
    g_span = length(q) * 0.3 + slotF(i, 315) * 5.0;
    return v * (0.6 + 0.4 * cos(length(q) * 2.0 - t));
}
