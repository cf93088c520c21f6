// KESTA pattern family: fractals c ("frac3").
// 26 "fractal lab": an escape-time fractal built per step as
//   z <- post(rot(pre(z))^POWER) + c     (c = the point, or C in Julia mode)
// with the pre and post folds (|x|, |y|, conjugate, swap), a rotation per
// step (ROT/ITER), and the Markov switch: a three-state chain (continue, S1,
// S2) whose transition weights pick, step by step, whether one of the two
// extra operations (foldX, foldY, foldXY, conj, swap, cube, negX, negY) is
// applied. The chain's dice are the same for every pixel, so the hybrid
// stays one coherent shape; different weights give a different sequence.
// Colour from the smooth escape count through the palette, the interior
// from an orbit trap; the rotation and C breathe slowly.

vec2 flOp(int op, vec2 z) {
    if (op == 0) z.x = abs(z.x);
    else if (op == 1) z.y = abs(z.y);
    else if (op == 2) z = abs(z);
    else if (op == 3) z.y = -z.y;
    else if (op == 4) z = z.yx;
    else if (op == 5) z = cmul(z, cmul(z, z));
    else if (op == 6) z.x = -z.x;
    else if (op == 7) z.y = -z.y;
    return z;
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float pw = clamp(slotF(i, LB_FL_POWER), 1.0, 8.0);
    float rotStep = slotF(i, LB_FL_ROTATION) + 0.03 * sin(t * 0.21);
    int flags = slotI(i, LB_FL_FOLD_BITS);
    bool julia = slotI(i, LB_FL_JULIA_MODE) != 0;
    vec2 jc = vec2(slotF(i, LB_FL_JULIA_REAL), slotF(i, LB_FL_JULIA_IMAG)) + 0.012 * vec2(cos(t * 0.31), sin(t * 0.23));
    int mk = slotI(i, LB_FL_MARKOV_BITS);
    bool markov = (mk & 256) != 0;
    int op1 = mk & 7, op2 = (mk >> 4) & 7;
    vec3 w0 = vec3(slotF(i, LB_FL_MKV00), slotF(i, LB_FL_MKV01), 0.0);
    vec3 w1 = vec3(slotF(i, LB_FL_MKV10), slotF(i, LB_FL_MKV11), 0.0);
    vec3 w2 = vec3(slotF(i, LB_FL_MKV20), slotF(i, LB_FL_MKV21), 0.0);
    // the view: the set fills the height at the default FREQ/HOME, centred on its body
    float zoomK = 1.27 * max(L.freq, 1e-6) / max(L.home, 0.01);
    vec2 c = P.w / max(zoomK, 1e-6);
    if (!julia) c.x -= 0.5 / max(pw - 1.0, 0.5);
    vec2 z = julia ? c : vec2(0.0);
    vec2 k = julia ? jc : c;
    int maxIt = clamp(L.iter, 8, 2048);
    float n = 0.0;
    bool escaped = false;
    mat2 R = rot2(rotStep);
    float trap = 1e9;
    int state = 0;
    float bail = 256.0;
    for (int j = 0; j < maxIt; ++j) {
        if ((flags & 1) != 0) z.x = abs(z.x);
        if ((flags & 2) != 0) z.y = abs(z.y);
        if ((flags & 4) != 0) z.y = -z.y;
        if ((flags & 8) != 0) z = z.yx;
        z = R * z;
        z = pw == 2.0 ? cmul(z, z) : cpow(z, pw);
        if ((flags & 16) != 0) z.x = abs(z.x);
        if ((flags & 32) != 0) z.y = abs(z.y);
        if ((flags & 64) != 0) z.y = -z.y;
        if ((flags & 128) != 0) z = z.yx;
        if (markov) {
            // one step of the chain: the row of the current state gives the
            // chances of going to state 0 (continue), 1 (S1) and the rest to 2 (S2)
            vec3 row = state == 0 ? w0 : (state == 1 ? w1 : w2);
            float u = hash11(float(j) * 0.61803 + 0.137);
            state = u < row.x ? 0 : (u < row.x + row.y ? 1 : 2);
            if (state == 1) z = flOp(op1, z);
            else if (state == 2) z = flOp(op2, z);
        }
        z += k;
        trap = min(trap, length(z - vec2(0.25 * cos(t * 0.2), 0.25 * sin(t * 0.2))));
        n += 1.0;
        if (dot(z, z) > bail) { escaped = true; break; }
    }
    if (!escaped) {
        // inside: a dim glow from the orbit trap (with fill on)
        g_span = trap * 3.0;
        return L.fill != 0 ? 0.18 * exp(-trap * 3.0) : 0.0;
    }
    float mu = n + 1.0 - log(max(log(dot(z, z)) * 0.5, 1e-6)) / log(max(pw, 1.01));
    float sm = sqrt(max(mu, 0.0));
    g_span = sm;
    float v = 0.5 + 0.5 * cos(sm * 2.4 - t * 0.4);
    // bands finer than a pixel fade to their mean instead of sparkling
    v = mix(v, 0.5, smoothstep(0.6, 1.6, fwidth(sm * 2.4)));
    return v * clamp(L.amp, 0.0, 2.0);
}
