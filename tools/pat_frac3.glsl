// KESTA pattern family: fractals c ("frac3").
// 26 "fractal lab": escape-time iteration of z^power with an optional rotation
// per step, the pre/post folds and conjugation of the transform chain
// (|x|, |y|, conj, swap), and Julia mode with its constant.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float pw = slotF(i, 56);
    pw = pw < 1.0 ? 2.0 : pw;
    float rotStep = slotF(i, 57);
    int flags = slotI(i, 168);
    bool julia = slotI(i, 169) != 0;
    vec2 jc = vec2(slotF(i, 58), slotF(i, 59));
    if (julia && dot(jc, jc) == 0.0) jc = 0.7885 * vec2(cos(t * 0.1), sin(t * 0.1));
    vec2 c = P.w * max(L.freq, 0.01) * 0.3;
    vec2 z = julia ? c : vec2(0.0);
    vec2 k = julia ? jc : c;
    int maxIt = clamp(L.iter, 8, 2048);
    float n = 0.0;
    bool escaped = false;
    mat2 R = rot2(rotStep);
    for (int j = 0; j < maxIt; ++j) {
        if ((flags & 1) != 0) z.x = abs(z.x);
        if ((flags & 2) != 0) z.y = abs(z.y);
        if ((flags & 4) != 0) z.y = -z.y;
        if ((flags & 8) != 0) z = z.yx;
        z = (pw == 2.0 ? cmul(z, z) : cpow(z, pw));
        if ((flags & 16) != 0) z.x = abs(z.x);
        if ((flags & 32) != 0) z.y = abs(z.y);
        if ((flags & 64) != 0) z.y = -z.y;
        if ((flags & 128) != 0) z = z.yx;
        z = R * z + k;
        n += 1.0;
        if (dot(z, z) > 256.0) { escaped = true; break; }
    }
    if (!escaped) { g_span = 0.0; return 0.0; }
    float mu = n + 1.0 - log(max(log(dot(z, z)) * 0.5, 1e-6)) / log(max(pw, 1.01));
    g_span = sqrt(max(mu, 0.0));
    return 0.5 + 0.5 * cos(sqrt(max(mu, 0.0)) * 2.4 - t * 0.4);
}
