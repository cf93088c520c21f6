// KESTA pattern family: polar field ("polar").
// 64 "polar field": iso-lines of a polar equation, COPIES rotated copies,
// each line a soft band WIDTH pixels wide whose light adds up where lines
// cross. The value is dark on the lines (the type starts inverted: bright
// lines on dark). Modes:
//   0 Rose     r^P = A sin(N t)
//   1 Ring     r^P = B + A sin(N t)
//   2 Web      COPIES chords of the circle of radius A, chord k joining the
//              angles a and N a (string art: their crossings weave caustics)
//   3 Radial   r^P sin(N t) = A, spokes cut off by CLIP
//   4 Tan      r^P cos(N t) = A sin(N t), a pole sweep cut off by CLIP
//   5 Elliptic a bounded star polygon whose cusps sharpen with M
// WARP bends the angle (t + WARP sin(K t)); PHASE and the clock turn it;
// ANGLE tilts each copy further.

float polarCurve(int mode, vec2 q, float N, float A, float B, float M, float P, float warp, float K, float ph) {
    float r = max(length(q), 1e-6);
    float th = atan(q.y, q.x);
    th += warp * sin(K * th + ph * 0.5);
    float rp = pow(r, P);
    float a = N * th + ph;
    if (mode == 0) return rp - A * sin(a);
    if (mode == 1) return rp - (B + A * sin(a));
    if (mode == 3) return rp * sin(a) - A;
    if (mode == 4) return rp * cos(a) - A * sin(a);
    float m = clamp(M, 0.0, 0.99);
    return rp - A * (1.0 - m) / (1.0 - m * abs(cos(a * 0.5)));
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int mode = clamp(ksPolarMode(i), 0, 5);
    float N = max(slotF(i, LB_POLAR_N), 0.1);
    float A = max(slotF(i, LB_POLAR_A), 0.0);
    float B = slotF(i, LB_POLAR_B);
    float M = slotF(i, LB_POLAR_M);
    float ph = slotF(i, LB_POLAR_PHASE) + t * 0.15;
    float pw = clamp(slotF(i, LB_POLAR_POWER) > 0.0 ? slotF(i, LB_POLAR_POWER) : 1.0, 0.1, 3.0);
    float warp = max(slotF(i, LB_POLAR_WARP), 0.0);
    float K = max(slotF(i, LB_POLAR_K), 1.0);
    float clip = clamp(slotF(i, LB_POLAR_CLIP), 0.0, 1.0);
    float width = max(slotF(i, LB_POLAR_WIDTH), 0.001);
    int copies = clamp(int(slotF(i, LB_POLAR_COPIES) + 0.5), 1, 200);
    float tilt = slotF(i, LB_POLAR_ANGLE);
    float sc = 0.05 * max(L.freq, 0.01) / max(L.size, 0.05);
    vec2 q = P.w * sc;
    float h = max(P.pxw * sc, 1e-6);       // one pixel in curve units
    float linePx = 0.6 + width;            // half-width of a line, pixels
    float glow = 0.0;
    if (mode == 2) {
        // string art: chords between the angles a and N a on the circle of radius A
        float R = max(A, 0.05);
        for (int k = 0; k < OPAQUE(200); ++k) {
            if (k >= copies) break;
            float a = TAU * float(k) / float(copies) + ph;
            float b = N * a + tilt;
            a += warp * 0.3 * sin(K * a + ph);
            vec2 p0 = R * vec2(cos(a), sin(a)), p1 = R * vec2(cos(b), sin(b));
            float d = sdSegment(q, p0, p1) / h;
            glow += exp(-sq(d / linePx));
        }
        // the circle itself, faint
        glow += 0.5 * exp(-sq(abs(length(q) - R) / h / linePx));
    } else {
        float rmax = mix(4.0, 1.1, clip) * pow(max(A, 0.05), 1.0 / pw) + 0.2;
        bool clipped = mode == 3 || mode == 4;
        for (int k = 0; k < OPAQUE(200); ++k) {
            if (k >= copies) break;
            float rotk = float(k) * (TAU / (float(copies) * max(N, 1.0)) + tilt * 0.1);
            vec2 qk = rot2(-rotk) * q;
            float f0 = polarCurve(mode, qk, N, A, B, M, pw, warp, K, ph);
            // the smaller of the one-sided differences, so the angle's seam
            // (a jump, not a slope) draws no line; the taps run in a loop so
            // the program holds one copy of the curves
            vec2 dp = vec2(0.0), dn = vec2(0.0);
            for (int j = 0; j < OPAQUE(4); ++j) {
                vec2 o = j == 0 ? vec2(h, 0.0) : (j == 1 ? vec2(-h, 0.0) : (j == 2 ? vec2(0.0, h) : vec2(0.0, -h)));
                float fd = polarCurve(mode, qk + o, N, A, B, M, pw, warp, K, ph) - f0;
                if (j == 0) dp.x = fd; else if (j == 1) dn.x = -fd; else if (j == 2) dp.y = fd; else dn.y = -fd;
            }
            float g = length(vec2(abs(dp.x) < abs(dn.x) ? dp.x : dn.x, abs(dp.y) < abs(dn.y) ? dp.y : dn.y));
            float d = abs(f0) / max(g, 1e-7);
            float line = exp(-sq(d / linePx));
            if (clipped) line *= 1.0 - smoothstep(rmax * 0.8, rmax, length(q));
            glow += line;
        }
    }
    g_span = length(q) * 1.5;
    return exp(-glow * 0.4);
}
